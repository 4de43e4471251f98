#include "pipeline/band_split.h"

#include <algorithm>
#include <cstring>

#include "pipeline/band_split_kernels.h"
#include "pipeline/frame_cache.h"

void prepare_slot(const PIXEL_YC* image, const frame_source& source, int s)
{
    PIXEL_YC* const padded = high_band[s];
    PIXEL_YC* const low = low_band[s];
    const auto row = [](PIXEL_YC* plane, int p) { return plane + static_cast<long long>(p) * padded_w; };

    // Only whole blocks of 16 samples are brought to working scale; the tail keeps host scale.
    const long long convert_limit = 3LL * source.max_w * source.h / 16 * 16;
    const int readable_w = std::min(source.max_w, aligned_w);
    for (int r = 0; r < aligned_h; ++r) {
        const PIXEL_YC* image_row = r < source.max_h ? image + static_cast<long long>(r) * source.max_w : nullptr;
        pad_row_scalar(row(padded, r + 2), image_row, 3LL * r * source.max_w, convert_limit, readable_w, aligned_w);
    }

    // Top: each field mirrored about its first row. Bottom: image rows aligned_h - 3 and
    // aligned_h - 2, each landing in the other field's position.
    const size_t row_bytes = static_cast<size_t>(padded_w) * sizeof(PIXEL_YC);
    std::memcpy(row(padded, 0), row(padded, 2 + 2), row_bytes);
    std::memcpy(row(padded, 1), row(padded, 3 + 2), row_bytes);
    std::memcpy(row(padded, aligned_h + 2), row(padded, aligned_h - 3 + 2), row_bytes);
    std::memcpy(row(padded, aligned_h + 3), row(padded, aligned_h - 2 + 2), row_bytes);

    for (int r = 0; r < aligned_h; ++r)
        low_band_row_scalar(row(low, r + 2) + 2, row(padded, r), row(padded, r + 2), row(padded, r + 4), aligned_w);
    for (int r = 0; r < aligned_h; ++r)
        high_band_row_scalar(row(padded, r + 2) + 2, row(low, r + 2) + 2, aligned_w);
}
