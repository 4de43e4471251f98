#include "pipeline/band_split.h"

#include <algorithm>
#include <cstring>

#include <xmmintrin.h>

#include "cpu/simd_level.h"
#include "pipeline/band_split_kernels.h"
#include "pipeline/frame_cache.h"

bool pad_row(PIXEL_YC* padded_row, const PIXEL_YC* image_row, long long first_sample, long long convert_limit,
             int readable_w, int width)
{
    PIXEL_YC* const interior = padded_row + 2;
    const int copied = image_row ? std::min(readable_w, width) : 0;
    const size_t samples = 3 * static_cast<size_t>(copied);
    const size_t converted = static_cast<size_t>(std::clamp<long long>(convert_limit - first_sample, 0, samples));
    bool in_range = true;  // the zeros are, and the border cells copy interior ones
    if (copied > 0) {
        auto* dst = reinterpret_cast<int16_t*>(interior);
        const auto* src = reinterpret_cast<const int16_t*>(image_row);
        in_range = convert_samples(simd_level, dst, src, converted);
        std::memcpy(dst + converted, src + converted, (samples - converted) * sizeof(int16_t));
        in_range = samples_in_range(simd_level, dst + converted, samples - converted) && in_range;
    }
    std::memset(static_cast<void*>(interior + copied), 0, (width - copied) * sizeof(PIXEL_YC));
    // Mirrored about the first and last column without repeating them.
    padded_row[0] = interior[2];
    padded_row[1] = interior[1];
    interior[width] = interior[width - 2];
    interior[width + 1] = interior[width - 3];
    return in_range;
}

namespace {

// The image row each padded row shows. At the top each field is mirrored about its own first
// row; the two rows below the image hold rows aligned_h - 3 and aligned_h - 2.
int image_row_of(int padded_row)
{
    if (padded_row < 2)
        return padded_row + 2;
    if (padded_row >= aligned_h + 2)
        return padded_row - 5;
    return padded_row - 2;
}

// The host's image is read a row at a time between bursts of other work, too little for the
// processor to see a stream: the row after next is prefetched ahead of its turn.
void prefetch_row(const PIXEL_YC* row, int pixels)
{
    const char* const end = reinterpret_cast<const char*>(row + pixels);
    for (const char* p = reinterpret_cast<const char*>(row); p < end; p += 64)
        _mm_prefetch(p, _MM_HINT_T0);
}

}  // namespace

slot_split start_slot_split(const PIXEL_YC* image, const frame_source& source, int s, int first, int end,
                            const split_scratch& scratch)
{
    slot_split split;
    split.image = image;
    split.source = source;
    split.slot = s;
    split.scratch = &scratch;
    split.next_row = first;
    split.end_row = end;
    // The first row's field window reaches two image rows up at most (none above row 0).
    split.laid_out = std::max(first - 2, 0);
    return split;
}

// Each image row is laid out once into a small ring of padded rows, and both bands of a row
// are written as soon as its field window is complete.
void split_next_row(slot_split& split, bool keep)
{
    const frame_source& source = split.source;
    const long long convert_limit = 3LL * source.max_w * source.h / 16 * 16;
    const int readable_w = std::min(source.max_w, aligned_w);
    PIXEL_YC* const padded_rows = split.scratch->padded_rows;
    const auto ring = [padded_rows](int image_row) {
        return padded_rows + static_cast<long long>(image_row % PADDED_RING) * padded_w;
    };
    const auto interior = [](PIXEL_YC* plane, int r) { return plane + static_cast<long long>(r + 2) * padded_w + 2; };
    int16_t* const column_sums =
        reinterpret_cast<int16_t*>(padded_rows + static_cast<long long>(PADDED_RING) * padded_w);
    PIXEL_YC* const kept_low = keep ? split.scratch->kept_low_row : nullptr;
    PIXEL_YC* const kept_high = keep ? split.scratch->kept_high_row : nullptr;

    const int r = split.next_row++;
    const int above = image_row_of(r), centre = image_row_of(r + 2), below = image_row_of(r + 4);
    for (const int needed = std::max({above, centre, below}); split.laid_out <= needed; ++split.laid_out) {
        const int laid_out = split.laid_out;
        const PIXEL_YC* row =
            laid_out < source.max_h ? split.image + static_cast<long long>(laid_out) * source.max_w : nullptr;
        PIXEL_YC* const padded = ring(laid_out);
        split.in_range[laid_out % PADDED_RING] =
            pad_row(padded, row, 3LL * laid_out * source.max_w, convert_limit, readable_w, aligned_w);
    }
    if (!kept_low && split.laid_out + 1 < std::min(aligned_h, source.max_h))
        prefetch_row(split.image + static_cast<long long>(split.laid_out + 1) * source.max_w, readable_w);
    const split_target out{interior(low_band[split.slot], r), interior(high_band[split.slot], r), kept_low, kept_high};
    const bool* const in_range = split.in_range;
    if (in_range[above % PADDED_RING] && in_range[centre % PADDED_RING] && in_range[below % PADDED_RING])
        split_row_in_range(simd_level, out, ring(above), ring(centre), ring(below), aligned_w, column_sums);
    else
        split_row(simd_level, out, ring(above), ring(centre), ring(below), aligned_w);
}

const PIXEL_YC* image_row_ahead(const slot_split& split)
{
    if (!split.image || split.next_row >= split.end_row || split.laid_out >= std::min(aligned_h, split.source.max_h))
        return nullptr;
    return split.image + static_cast<long long>(split.laid_out) * split.source.max_w;
}

void finish_slot_split(slot_split& split)
{
    if (!split.image)
        return;
    while (split.next_row < split.end_row)
        split_next_row(split, false);
    split.image = nullptr;
}
