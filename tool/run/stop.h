// How a run ends while its stages are under way: waiting for them, or, after a stop signal,
// finishing what the writer was handed and ending the process.
#ifndef SORVANE_TOOL_STOP_H
#define SORVANE_TOOL_STOP_H

#include <optional>
#include <string>
#include <thread>

#include "tool/run/flow.h"
#include "tool/run/progress.h"
#include "tool/writing/output_file.h"
#include "tool/writing/output_kind.h"
#include "tool/writing/video_sink.h"

// What a stop finishes, as far as the writer got.
struct run_outputs {
    const std::string& name;  // the output's, as asked
    output_kind kind;
    video_sink& sink;
    std::optional<output_file>& output;   // none for numbered pictures and the null format
    std::optional<output_file>& picture;  // --compare's
    const std::string& picture_bytes;     // the writer's, once the compared frame is written
};

// Waits for the writer, then the reader, to be done and joins them. A stop signal before both
// are ends the process instead, with the outputs finished as far as they can be.
void join_stages(run_flow& flow, progress_meter& progress, std::thread& reader, std::thread& writer,
                 const run_outputs& outputs);

#endif
