// The output, row by row: each row's two band passes and its return to the host's scale, with
// the next frame's band split run a row ahead of them so that its new rows are read while
// they are still in the caches.
#ifndef SORVANE_PIPELINE_OUTPUT_ROWS_H
#define SORVANE_PIPELINE_OUTPUT_ROWS_H

#include "host/interface/filter.h"
#include "pipeline/band_pass_kernels.h"
#include "pipeline/band_split.h"

struct slot_choice {
    int cur_slot;
    int prev_slot;  // cur_slot on the first frame
    int next_slot;  // cur_slot on the last frame
};

struct output_area {
    PIXEL_YC* ycp_edit;
    int max_w;
    int h;
    int width;  // pixels filtered per row: min(aligned_w, max_w)
    int rows;   // rows filtered: min(aligned_h, max_h)
};

// For rows [first, end) of the output: splits the next frame's row (when next_split was
// started, over the same rows), overwrites the filtered rectangle with both passes' result,
// then multiplies by 8 every sample of the first h rows that lies in a whole block of 16
// counted from the image's start; finishes the split. Rows of one frame may be written at
// once by several callers, each with its own split.
void write_output_rows(const output_area& out, const slot_choice& slots, const pass_settings& settings,
                       slot_split& next_split, int first, int end);

#endif
