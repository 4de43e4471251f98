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

// Fills low_band[s] and high_band[s] from the image, under the current working geometry.
// Samples the host's buffer does not hold (a buffer narrower than aligned_w or shorter than
// aligned_h) are taken as zero.
void prepare_slot(const PIXEL_YC* image, const frame_source& source, int s);

#endif
