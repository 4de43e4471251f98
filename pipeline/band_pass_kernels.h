// Row kernels of the two band passes. Every pointer is the first interior cell of its row;
// a row holds `width` pixels. The thresholds are per channel: y, cb, cr. The scalar forms are
// the reference; each vector form gives their result bit for bit.
//
// Value ranges: a threshold is any int16_t (the sliders' low 16 bits reach the kernels
// unclamped; zero and negative ones accept no neighbour), and so is any sample, saturation
// being part of the definition. From the band split, low-band samples lie in -2048..2047 and
// high-band samples in -6143..6143. The count of a mean is 1 to 5, so the reciprocal estimate
// is only ever taken of 1, 2, 3, 4 and 5.
#ifndef SORVANE_PIPELINE_BAND_PASS_KERNELS_H
#define SORVANE_PIPELINE_BAND_PASS_KERNELS_H

#include <cstdint>

#include "host/interface/filter.h"

// The rows of the three frames one output row is filtered from.
struct band_rows {
    const PIXEL_YC* cur;
    const PIXEL_YC* prev;
    const PIXEL_YC* next;
    const PIXEL_YC* cur_partner;   // the other row of the pair, current frame
    const PIXEL_YC* prev_partner;  // the same row of the previous frame
};

// Overwrites out with the thresholded mean of the low band.
void low_band_pass_row_scalar(PIXEL_YC* out, const band_rows& rows, int width, const int16_t threshold[3]);

// Adds the thresholded mean of the high band to out, saturating. Without `strong` only the
// previous and next frame are neighbours.
void high_band_pass_row_scalar(PIXEL_YC* out, const band_rows& rows, int width, const int16_t threshold[3],
                               bool strong);

// The thresholds of both passes, per channel y, cb, cr, and the high band's variant.
struct pass_settings {
    int16_t low_threshold[3];
    int16_t high_threshold[3];
    bool strong;
};

// Rows that a later output row reads from memory: a vector kernel prefetches them while it
// computes this row, so that the two overlap. A hint only; results never depend on it.
constexpr int MAX_ROWS_AHEAD = 10;
struct rows_ahead {
    const PIXEL_YC* rows[MAX_ROWS_AHEAD];
    int count;
};

// Both passes for one output row: the low band's mean plus the high band's, saturating, then
// multiplied by 8 (modulo 2^16) when `rescale`. Reads low and high only (the rows ahead are
// only prefetched); writes `width` pixels.
void band_pass_row_scalar(PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                          const pass_settings& s, bool rescale);
void band_pass_row_sse2(PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                        const pass_settings& s, bool rescale, const rows_ahead& ahead);
void band_pass_row_avx2(PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                        const pass_settings& s, bool rescale, const rows_ahead& ahead);
void band_pass_row_avx512(PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                          const pass_settings& s, bool rescale, const rows_ahead& ahead);
void band_pass_row(int level, PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                   const pass_settings& s, bool rescale, const rows_ahead& ahead);

#endif
