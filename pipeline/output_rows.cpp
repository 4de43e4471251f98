#include "pipeline/output_rows.h"

#include <algorithm>

#include "cpu/simd_level.h"
#include "pipeline/frame_cache.h"
#include "pipeline/output_rescale.h"

namespace {

// Interior cells of image row y of a plane.
const PIXEL_YC* interior_row(const PIXEL_YC* plane, int y)
{
    return plane + static_cast<long long>(y + 2) * padded_w + 2;
}

band_rows rows_of(PIXEL_YC* const planes[CACHE_SLOTS], const slot_choice& slots, int y)
{
    const int partner = (y & 1) ? y - 1 : y + 1;
    return {interior_row(planes[slots.cur_slot], y), interior_row(planes[slots.prev_slot], y),
            interior_row(planes[slots.next_slot], y), interior_row(planes[slots.cur_slot], partner),
            interior_row(planes[slots.prev_slot], partner)};
}

// A pair of rows reads both its rows of the current and the previous frame's planes. Each row
// prefetches the rows two further down while it computes, so that the next pair's reading is
// spread over the two rows before it and memory and arithmetic overlap. It also prefetches the
// image row that the next frame's split lays out next, when that split runs beside the passes.
rows_ahead ahead_of(const slot_split& next_split, const slot_choice& slots, int y, int rows)
{
    rows_ahead ahead{};
    if (const PIXEL_YC* image_row = image_row_ahead(next_split))
        ahead.rows[ahead.count++] = image_row;
    if (y + 2 >= rows)
        return ahead;
    for (PIXEL_YC* const* planes : {low_band, high_band}) {
        ahead.rows[ahead.count++] = interior_row(planes[slots.cur_slot], y + 2);
        ahead.rows[ahead.count++] = interior_row(planes[slots.prev_slot], y + 2);
        if (!next_split.image)
            ahead.rows[ahead.count++] = interior_row(planes[slots.next_slot], y + 2);
    }
    return ahead;
}

}  // namespace

void write_output_rows(const output_area& out, const slot_choice& slots, const pass_settings& settings,
                       slot_split& next_split, int first, int end)
{
    auto* const samples = reinterpret_cast<int16_t*>(out.ycp_edit);
    // Offsets in 64 bits: a 32-bit size_t wraps at the largest frames.
    const long long row_samples = 3LL * out.max_w;
    const long long rescaled = row_samples * out.h / 16 * 16;
    for (int y = first; y < std::min(end, out.rows); ++y) {
        const long long row_start = row_samples * y;
        const long long written_end = row_start + 3LL * out.width;
        const bool rescale_with_pass = written_end <= rescaled;
        band_rows low = rows_of(low_band, slots, y), high = rows_of(high_band, slots, y);
        if (next_split.image) {
            // Row y of the next frame is read from where it was just kept, not from its plane.
            split_next_row(next_split, true);
            low.next = next_split.scratch->kept_low_row;
            high.next = next_split.scratch->kept_high_row;
        }
        band_pass_row(simd_level, out.ycp_edit + row_start / 3, low, high, out.width, settings, rescale_with_pass,
                      ahead_of(next_split, slots, y, out.rows));
        // The rest of the row below the limit: cells past the filtered width, or the last
        // row's samples before the tail.
        const long long from = rescale_with_pass ? written_end : row_start;
        const long long to = std::min(row_start + row_samples, rescaled);
        if (to > from)
            rescale_samples(simd_level, samples + from, static_cast<size_t>(to - from));
    }
    finish_slot_split(next_split);
}
