// The low-band and high-band passes over one output frame.
#ifndef SORVANE_PIPELINE_BAND_PASSES_H
#define SORVANE_PIPELINE_BAND_PASSES_H

#include <cstdint>

#include "host/filter.h"

struct slot_choice {
    int cur_slot;
    int prev_slot;  // cur_slot on the first frame
    int next_slot;  // cur_slot on the last frame
};

// Chosen from the frame numbers alone: the tags are not consulted.
slot_choice choose_slots(int frame, int frame_n);

// The part of the working rectangle that lies inside the host's image.
struct output_area {
    PIXEL_YC* ycp_edit;
    int max_w;
    int width;  // min(aligned_w, max_w)
    int rows;   // min(aligned_h, max_h)
};

void low_band_pass(const FILTER* fp, const output_area& out, const slot_choice& slots);
void high_band_pass(const FILTER* fp, const output_area& out, const slot_choice& slots);

#endif
