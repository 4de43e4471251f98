// Kernels of the band split, in a plain scalar form (the reference) and one form per vector
// instruction set. Each vector form gives the scalar form's result bit for bit.
#ifndef SORVANE_PIPELINE_BAND_SPLIT_KERNELS_H
#define SORVANE_PIPELINE_BAND_SPLIT_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "host/interface/filter.h"

// dst = src >> 3 (arithmetic), n samples: the host's scale to working scale. True when every
// dst sample lies in -2048..2047 (see samples_in_range), found on the way.
bool convert_samples_scalar(int16_t* dst, const int16_t* src, size_t n);
bool convert_samples_sse2(int16_t* dst, const int16_t* src, size_t n);
bool convert_samples_avx2(int16_t* dst, const int16_t* src, size_t n);
bool convert_samples_avx512(int16_t* dst, const int16_t* src, size_t n);
bool convert_samples(int level, int16_t* dst, const int16_t* src, size_t n);

// Where one row of both bands goes: its row of each band plane (first interior cell), and, when
// kept_low is not null, also kept_low and kept_high, rows the caller reads again at once. The
// planes' copies may be written with non-temporal (streaming) stores; the kept rows stay in
// the caches.
struct split_target {
    PIXEL_YC* low;
    PIXEL_YC* high;
    PIXEL_YC* kept_low;
    PIXEL_YC* kept_high;
};

// One row of both bands from the three padded rows of its field window (each starting at its
// first border cell): low is the weighted window sum over 16, high the centre minus low.
// width is in pixels.
void split_row_scalar(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre, const PIXEL_YC* below,
                      int width);
void split_row_sse2(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre, const PIXEL_YC* below,
                    int width);
void split_row_avx2(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre, const PIXEL_YC* below,
                    int width);
void split_row_avx512(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre, const PIXEL_YC* below,
                      int width);
void split_row(int level, const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
               const PIXEL_YC* below, int width);

// True when every one of the n samples lies in -2048..2047: then no sum of sixteen of them
// can saturate, and the order of the additions no longer matters.
bool samples_in_range_scalar(const int16_t* samples, size_t n);
bool samples_in_range_sse2(const int16_t* samples, size_t n);
bool samples_in_range_avx2(const int16_t* samples, size_t n);
bool samples_in_range_avx512(const int16_t* samples, size_t n);
bool samples_in_range(int level, const int16_t* samples, size_t n);

// split_row for three padded rows whose samples are all in range: the window is summed as
// column sums (kept in column_sums, width + 4 cells) and then across, in fewer additions.
// Gives split_row_scalar's result whenever its rows are in range. No scalar form: the
// scalar level uses split_row_scalar.
void split_row_in_range_sse2(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
                             const PIXEL_YC* below, int width, int16_t* column_sums);
void split_row_in_range_avx2(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
                             const PIXEL_YC* below, int width, int16_t* column_sums);
void split_row_in_range_avx512(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
                               const PIXEL_YC* below, int width, int16_t* column_sums);
void split_row_in_range(int level, const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
                        const PIXEL_YC* below, int width, int16_t* column_sums);

#endif
