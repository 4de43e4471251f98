// Turns a fetched frame into its slot's low band and high band.
#ifndef SORVANE_PIPELINE_BAND_SPLIT_H
#define SORVANE_PIPELINE_BAND_SPLIT_H

#include "host/filter.h"

// Where a fetched image lies in the host's memory and how much of it is the frame.
struct frame_source {
    int max_w;  // pixels per row, and the most a row can be read
    int max_h;  // rows in the host's buffer
    int h;      // rows of the frame
};

// Fills low_band[s] and high_band[s] (their interior cells) from the image, under the current
// working geometry. Samples the host's buffer does not hold (a buffer narrower than aligned_w
// or shorter than aligned_h) are taken as zero.
void prepare_slot(const PIXEL_YC* image, const frame_source& source, int s);

// Lays one image row out as a padded row at working scale: two mirrored border cells each side.
// The row's first sample has storage number first_sample; samples numbered convert_limit or
// more keep the host's value. Pixels from readable_w on (all of them when image_row is null)
// are outside the host's buffer and enter as zero.
void pad_row(PIXEL_YC* padded_row, const PIXEL_YC* image_row, long long first_sample, long long convert_limit,
             int readable_w, int width);

#endif
