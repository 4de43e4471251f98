/*
 * Filters one output row pixel by pixel and channel by channel, as the sum of two thresholded
 * means. The low band's mean overwrites the row, the high band's is added to it, and the optional
 * rescale comes last, over the finished sum.
 */
#include "pipeline/band_pass_kernels.h"
#include "pipeline/output_rescale.h"
#include "pipeline/sample_math.h"

void low_band_pass_row_scalar(PIXEL_YC* out, const band_rows& rows, int width, const int16_t threshold[3])
{
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < 3; ++k) {
            const int16_t candidates[4] = {sample_at(rows.prev[x], k), sample_at(rows.next[x], k),
                                           sample_at(rows.cur_partner[x], k), sample_at(rows.prev_partner[x], k)};
            sample_at(out[x], k) = thresholded_mean(sample_at(rows.cur[x], k), threshold[k], candidates, 4);
        }
    }
}

void high_band_pass_row_scalar(PIXEL_YC* out, const band_rows& rows, int width, const int16_t threshold[3],
                               bool strong)
{
    // The previous and next frame come first in the array, so a count of 2 leaves out both partner
    // rows.
    const int n_neighbours = strong ? 4 : 2;
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < 3; ++k) {
            const int16_t neighbours[4] = {sample_at(rows.prev[x], k), sample_at(rows.next[x], k),
                                           sample_at(rows.cur_partner[x], k), sample_at(rows.prev_partner[x], k)};
            const int16_t q = thresholded_mean(sample_at(rows.cur[x], k), threshold[k], neighbours, n_neighbours);
            // out must already hold the low band's result, because this reads it back.
            sample_at(out[x], k) = add_sat(sample_at(out[x], k), q);
        }
    }
}

void band_pass_row_scalar(PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                          const pass_settings& s, bool rescale)
{
    low_band_pass_row_scalar(out, low, width, s.low_threshold);
    high_band_pass_row_scalar(out, high, width, s.high_threshold, s.strong);
    // Counted in samples, three per pixel: 720 pixels make 2160.
    if (rescale)
        rescale_samples_scalar(reinterpret_cast<int16_t*>(out), 3 * static_cast<size_t>(width));
}
