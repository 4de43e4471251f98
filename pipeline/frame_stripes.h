// One frame's band split, or the output's rows written beside the next frame's split, cut
// by rows into stripes and run on the host's threads through its thread service, or on the
// calling thread where the host has none. The stripes give the same output however many
// threads run them.
#ifndef SORVANE_PIPELINE_FRAME_STRIPES_H
#define SORVANE_PIPELINE_FRAME_STRIPES_H

#include "host/interface/filter.h"
#include "pipeline/band_split.h"
#include "pipeline/output_rows.h"

struct frame_job {
    const PIXEL_YC* image;  // split into `slot` row by row; null: no split
    frame_source source;
    int slot;
    const output_area* out;  // the output rows written beside the split; null: the split alone
    slot_choice slots;
    pass_settings settings;
};

// Runs the whole job before it returns. Calls no host service but the thread service.
void run_frame_job(FILTER* fp, const frame_job& job);

#endif
