// One run of the command: read, filter through the plug-in, write; each on its own thread.
#ifndef SORVANE_TOOL_RUNNER_H
#define SORVANE_TOOL_RUNNER_H

#include <optional>
#include <string>

#include "tool/host/filter_host.h"
#include "tool/run/flow.h"
#include "tool/run/time_range.h"
#include "tool/writing/video_sink.h"

struct run_request {
    std::string input = "-", output = "-";
    filter_settings settings = default_settings();
    long long range_begin = 0;
    long long range_end = -1;  // -1: to the end
    std::optional<time_range> range_times;  // when given, sets the range above once the rate is known
    long long compare_frame = -1;
    std::string compare_path;
    bool quiet = false;
    bool dry_run = false;  // the streams' plan printed, nothing written
    bool timings = false;  // say where the time went
    bool overwrite = false;  // an existing OUTPUT (and picture) may be replaced
    bool strict = false;  // a damaged input fails the run
    reading_choice reading;
    sink_choice sink;
    int threads = 0;  // the plug-in's thread service; 0: one per processor
    converting_side converts_back = converting_side::whichever_is_free;
};

struct run_summary {
    long long frames;
    double seconds;
    std::string stages;  // each stage's time per frame, one line
};

// Throws tool_error (name_taken when a file took the output's name) with the one-line message
// on failure, and what else a stage threw (out of memory, say) as it was. After a stop signal
// it finishes what it can and ends the process itself.
run_summary run(const run_request& request);

#endif
