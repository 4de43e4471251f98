// 8-bit limited-range video with chroma halved across (4:2:0, 4:2:2), converted row by row
// with the editor's own formulas. Each vector form does the whole multiples of its width and
// returns how many pixels that was; the scalar form does any number.
#ifndef SORVANE_TOOL_SAMPLE_KERNELS_H
#define SORVANE_TOOL_SAMPLE_KERNELS_H

#include <cstdint>

#include "host/interface/filter.h"

// One row of pixels from its luma row and the chroma row that covers it (one sample per two
// pixels).
void limited8_to_host_row_scalar(PIXEL_YC* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int width);
int limited8_to_host_row_avx2(PIXEL_YC* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                              int width);
int limited8_to_host_row_avx512(PIXEL_YC* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                                int width);

// A pair of rows back: the luma of both (of the first alone when luma1 is null) and one chroma
// row, each sample the rounded mean of the four host values it covers. A single row is passed
// as both r0 and r1, which gives the mean of its two. Host values may be anything.
void limited8_from_host_rows_scalar(uint8_t* luma0, uint8_t* luma1, uint8_t* cb, uint8_t* cr,
                                    const PIXEL_YC* r0, const PIXEL_YC* r1, int width);
int limited8_from_host_rows_avx2(uint8_t* luma0, uint8_t* luma1, uint8_t* cb, uint8_t* cr, const PIXEL_YC* r0,
                                 const PIXEL_YC* r1, int width);
int limited8_from_host_rows_avx512(uint8_t* luma0, uint8_t* luma1, uint8_t* cb, uint8_t* cr, const PIXEL_YC* r0,
                                   const PIXEL_YC* r1, int width);

// Host values beyond these come back as code 0 or 255: the vector forms clamp to them first,
// so that their arithmetic stays exact.
constexpr int LUMA_FROM_HOST_MIN = -311, LUMA_FROM_HOST_MAX = 4458;
constexpr int CHROMA_FROM_HOST_MIN = -2352, CHROMA_FROM_HOST_MAX = 2311;

#endif
