// Turns a fetched frame into its slot's low band and high band.
#ifndef SORVANE_PIPELINE_BAND_SPLIT_H
#define SORVANE_PIPELINE_BAND_SPLIT_H

#include "host/interface/filter.h"
#include "pipeline/split_scratch.h"

// Where a fetched image lies in the host's memory and how much of it is the frame.
struct frame_source {
    int max_w;  // pixels per row, and the most a row can be read
    int max_h;  // rows in the host's buffer
    int h;      // rows of the frame
};

// A split of band rows [first, end) of one image into slot s's bands that runs a row at a
// time, so that the band passes can use each row of the next frame while it is still in the
// caches. Splits of different rows of one image may run at once, each with its own scratch.
// Samples the host's buffer does not hold (a buffer narrower than aligned_w or shorter than
// aligned_h) are taken as zero.
struct slot_split {
    const PIXEL_YC* image = nullptr;  // null: nothing to split
    frame_source source{};
    int slot = -1;
    const split_scratch* scratch = nullptr;
    int next_row = 0;  // the band row split next
    int end_row = 0;
    int laid_out = 0;  // image rows laid out in the ring so far
    bool in_range[PADDED_RING] = {};  // of each ring row: its window sums cannot saturate
};

slot_split start_slot_split(const PIXEL_YC* image, const frame_source& source, int s, int first, int end,
                            const split_scratch& scratch);

// Splits the next band row, also into the scratch's kept rows when `keep`. A caller that keeps
// rows computes other work between calls, and prefetches image_row_ahead() meanwhile;
// otherwise each call prefetches the image row after the next itself.
void split_next_row(slot_split& split, bool keep);

// The image row the next call lays out first, if it comes from the host's buffer; else null.
const PIXEL_YC* image_row_ahead(const slot_split& split);

// Splits the rows still to do.
void finish_slot_split(slot_split& split);

// Lays one image row out as a padded row at working scale: two mirrored border cells each side.
// The row's first sample has storage number first_sample; samples numbered convert_limit or
// more keep the host's value. Pixels from readable_w on (all of them when image_row is null)
// are outside the host's buffer and enter as zero. True when every sample of the padded row
// lies in -2048..2047.
bool pad_row(PIXEL_YC* padded_row, const PIXEL_YC* image_row, long long first_sample, long long convert_limit,
             int readable_w, int width);

#endif
