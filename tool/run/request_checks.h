// The checks of a request that refuse it before any frame is filtered.
#ifndef SORVANE_TOOL_REQUEST_CHECKS_H
#define SORVANE_TOOL_REQUEST_CHECKS_H

#include "tool/reading/video_source.h"
#include "tool/run/part.h"
#include "tool/run/runner.h"
#include "tool/writing/output_kind.h"

// What needs no input: refused before it is opened.
void check_request(const run_request& r, output_kind kind);

// Once the input is open: frames the filter cannot take, a part that holds none, a compared
// frame the output will not have where the input's count tells, and streams asked for that it
// does not have. Frames too small to filter pass unfiltered, said once.
void check_input(const run_request& r, const input_part& part, const video_source& source);

#endif
