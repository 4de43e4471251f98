/*
 * Runs each band's pass over the output area, row by row. A slot choice picks the planes of the
 * current, previous and next frame, from which the row pointers for the scalar kernels are built.
 * The low pass must run before the high pass, which adds to what the output already holds.
 */
#include "pipeline/band_passes.h"

#include "pipeline/band_pass_kernels.h"
#include "pipeline/frame_cache.h"

slot_choice choose_slots(int frame, int frame_n)
{
    slot_choice slots;
    slots.cur_slot = slot_of(frame);
    slots.prev_slot = frame <= 0 ? slots.cur_slot : slot_of(frame - 1LL);
    // The long long arithmetic keeps frame + 1 and frame_n - 1 from overflowing at the ends of
    // int.
    slots.next_slot = frame >= frame_n - 1LL ? slots.cur_slot : slot_of(frame + 1LL);
    return slots;
}

namespace {

// Interior cells of image row y of a plane.
const PIXEL_YC* interior_row(const PIXEL_YC* plane, int y)
{
    // Skips two border rows and two border cells: with padded_w 724, row 0 starts at cell 1450.
    return plane + static_cast<long long>(y + 2) * padded_w + 2;
}

band_rows rows_of(PIXEL_YC* const planes[CACHE_SLOTS], const slot_choice& slots, int y)
{
    // Rows pair as 0 with 1, 2 with 3: row 4 gives 5 and row 5 gives 4.
    const int partner = (y & 1) ? y - 1 : y + 1;
    return {interior_row(planes[slots.cur_slot], y), interior_row(planes[slots.prev_slot], y),
            interior_row(planes[slots.next_slot], y), interior_row(planes[slots.cur_slot], partner),
            interior_row(planes[slots.prev_slot], partner)};
}

PIXEL_YC* output_row(const output_area& out, int y)
{
    return out.ycp_edit + static_cast<long long>(y) * out.max_w;
}

}  // namespace

void low_band_pass(const FILTER* fp, const output_area& out, const slot_choice& slots)
{
    const int16_t threshold[3] = {static_cast<int16_t>(fp->track[0]), static_cast<int16_t>(fp->track[2]),
                                  static_cast<int16_t>(fp->track[2])};
    for (int y = 0; y < out.rows; ++y)
        low_band_pass_row_scalar(output_row(out, y), rows_of(low_band, slots, y), out.width, threshold);
}

// A luma setting of 20000 doubles to 40000, which becomes -25536 as int16_t and so accepts no
// neighbour.
void high_band_pass(const FILTER* fp, const output_area& out, const slot_choice& slots)
{
    // Luma is doubled within 16 bits.
    const int16_t threshold[3] = {static_cast<int16_t>(static_cast<uint16_t>(fp->track[1]) * 2u),
                                  static_cast<int16_t>(fp->track[3]), static_cast<int16_t>(fp->track[3])};
    const bool strong = fp->check[0] == 1;
    for (int y = 0; y < out.rows; ++y)
        high_band_pass_row_scalar(output_row(out, y), rows_of(high_band, slots, y), out.width, threshold, strong);
}
