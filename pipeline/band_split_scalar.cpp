/*
 * Scales samples down and splits padded rows into a low band, the weighted mean of a 5 by 3
 * window, and a high band, what the centre sample has beyond it. The range check tells the caller
 * whether window sums could saturate.
 */
#include "pipeline/band_split_kernels.h"

#include <algorithm>
#include <cstring>

#include "pipeline/sample_math.h"

bool convert_samples_scalar(int16_t* dst, const int16_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<int16_t>(src[i] >> 3);
    // The shift alone leaves -4096..4095, so this can still fail: 20000 becomes 2500.
    return samples_in_range_scalar(dst, n);
}

void split_row_scalar(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre, const PIXEL_YC* below,
                      int width)
{
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < 3; ++k) {
            // Order matters: every addition saturates.
            int16_t sum = sample_at(above[x], k);
            for (int i = 1; i < 5; ++i)
                sum = add_sat(sum, sample_at(above[x + i], k));
            for (int i = 0; i < 5; ++i) {
                sum = add_sat(sum, sample_at(centre[x + i], k));
                // The centre sample counts twice, making 5 + 6 + 5 = 16 weights, so the shift by 4
                // divides by their total. A flat area of 100 sums to 1600, giving low 100 and high
                // 0.
                if (i == 2)
                    sum = add_sat(sum, sample_at(centre[x + i], k));
            }
            for (int i = 0; i < 5; ++i)
                sum = add_sat(sum, sample_at(below[x + i], k));
            // The shift rounds down, so a sum of -1 gives -1, not 0.
            const int16_t low_value = static_cast<int16_t>(sum >> 4);
            sample_at(out.low[x], k) = low_value;
            sample_at(out.high[x], k) = sub_sat(sample_at(centre[x + 2], k), low_value);
        }
    }
    if (out.kept_low) {
        std::memcpy(out.kept_low, out.low, width * sizeof(PIXEL_YC));
        std::memcpy(out.kept_high, out.high, width * sizeof(PIXEL_YC));
    }
}

bool samples_in_range_scalar(const int16_t* samples, size_t n)
{
    // The extremes, without an early exit: rows are nearly always in range, and this loop the
    // compiler can vectorise.
    int16_t lowest = 0, highest = 0;
    for (size_t i = 0; i < n; ++i) {
        lowest = std::min(lowest, samples[i]);
        highest = std::max(highest, samples[i]);
    }
    return lowest >= -2048 && highest <= 2047;
}
