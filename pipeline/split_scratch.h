// The band split's own memory: for each stripe of rows split at once, a ring of padded image
// rows, a row of column sums, and the rows of the next frame's two bands kept for the passes.
#ifndef SORVANE_PIPELINE_SPLIT_SCRATCH_H
#define SORVANE_PIPELINE_SPLIT_SCRATCH_H

#include "host/interface/filter.h"

// Per stripe, padded_w cells a row: the last PADDED_RING padded rows, then one row of column
// sums; and where the next frame's newest row of each band is kept. Each stripe's scratch
// starts on a cache line of its own.
constexpr int PADDED_RING = 8;
struct split_scratch {
    PIXEL_YC* padded_rows;
    PIXEL_YC* kept_low_row;
    PIXEL_YC* kept_high_row;
};
// The most stripes a frame is cut into, whatever the host's thread count.
constexpr int MOST_STRIPES = 64;
extern split_scratch stripe_scratch[MOST_STRIPES];
extern int scratch_stripes;  // how many stripes have scratch: 1 or more once fitted

// Makes the scratch anew when the working width has changed since it was made, for as many
// stripes as before or at least one. False when not even one stripe's could be had: there is
// then none.
bool fit_split_scratch();

// Makes scratch for up to `stripes` stripes (1 to MOST_STRIPES) under the current working
// geometry, where it can be had; returns how many stripes have scratch.
int prepare_stripes(int stripes);

void release_split_scratch();

#endif
