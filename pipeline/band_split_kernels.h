// Row kernels of the band split. Rows are padded rows: two border cells either side.
#ifndef SORVANE_PIPELINE_BAND_SPLIT_KERNELS_H
#define SORVANE_PIPELINE_BAND_SPLIT_KERNELS_H

#include "host/filter.h"

// Lays one image row out as a padded row at working scale. The image row's first sample has
// storage number first_sample; samples numbered convert_limit or more keep the host's value.
// Pixels from readable_w on (and all of them when image_row is null) are outside the host's
// buffer and enter as zero.
void pad_row_scalar(PIXEL_YC* padded_row, const PIXEL_YC* image_row, long long first_sample,
                    long long convert_limit, int readable_w, int width);

// Low band of one row of interior cells from the three padded rows of its field window.
void low_band_row_scalar(PIXEL_YC* low, const PIXEL_YC* above, const PIXEL_YC* centre,
                         const PIXEL_YC* below, int width);

// Replaces the padded frame's interior cells with padded minus low.
void high_band_row_scalar(PIXEL_YC* padded, const PIXEL_YC* low, int width);

#endif
