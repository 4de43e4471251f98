#include "pipeline/band_split_kernels.h"
#include "pipeline/sample_math.h"

void pad_row_scalar(PIXEL_YC* padded_row, const PIXEL_YC* image_row, long long first_sample,
                    long long convert_limit, int readable_w, int width)
{
    PIXEL_YC* interior = padded_row + 2;
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < 3; ++k) {
            int16_t v = 0;
            if (image_row && x < readable_w) {
                v = sample_at(image_row[x], k);
                if (first_sample + 3LL * x + k < convert_limit)
                    v = static_cast<int16_t>(v >> 3);
            }
            sample_at(interior[x], k) = v;
        }
    }
    // Mirrored about the first and last column without repeating them.
    padded_row[0] = interior[2];
    padded_row[1] = interior[1];
    interior[width] = interior[width - 2];
    interior[width + 1] = interior[width - 3];
}

void low_band_row_scalar(PIXEL_YC* low, const PIXEL_YC* above, const PIXEL_YC* centre,
                         const PIXEL_YC* below, int width)
{
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < 3; ++k) {
            // Order matters: every addition saturates.
            int16_t sum = sample_at(above[x], k);
            for (int i = 1; i < 5; ++i)
                sum = add_sat(sum, sample_at(above[x + i], k));
            for (int i = 0; i < 5; ++i) {
                sum = add_sat(sum, sample_at(centre[x + i], k));
                if (i == 2)
                    sum = add_sat(sum, sample_at(centre[x + i], k));
            }
            for (int i = 0; i < 5; ++i)
                sum = add_sat(sum, sample_at(below[x + i], k));
            sample_at(low[x], k) = static_cast<int16_t>(sum >> 4);
        }
    }
}

void high_band_row_scalar(PIXEL_YC* padded, const PIXEL_YC* low, int width)
{
    for (int x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k)
            sample_at(padded[x], k) = sub_sat(sample_at(padded[x], k), sample_at(low[x], k));
}
