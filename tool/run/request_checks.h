// The checks of a request that refuse it before any frame is filtered.
#ifndef SORVANE_TOOL_REQUEST_CHECKS_H
#define SORVANE_TOOL_REQUEST_CHECKS_H

#include "tool/frames/video_format.h"
#include "tool/run/part.h"
#include "tool/run/runner.h"
#include "tool/writing/output_kind.h"

// What needs no input: refused before it is opened.
void check_request(const run_request& r, output_kind kind);

// Frames the filter takes: too large ones are refused, too small ones pass unfiltered (said once).
void check_size(const video_format& f);

// Where the input says how many frames it has (`frames`, else -1), a run that would write none,
// or not the compared frame, is refused before anything is written.
void check_frames(const run_request& r, const input_part& part, long long frames);

#endif
