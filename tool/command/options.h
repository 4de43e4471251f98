// The command line.
#ifndef SORVANE_TOOL_OPTIONS_H
#define SORVANE_TOOL_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "tool/run/runner.h"

struct command_line {
    enum { FILTER, DEMO, HELP, VERSION } action = FILTER;
    run_request request;
    std::string demo_directory;
    // FFmpeg's -i, -ss, -to and -t, in seconds: made the input and the range once all are read.
    std::optional<std::string> input;
    std::optional<double> start, stop, duration;
    bool range_given = false;  // --range, which the FFmpeg spellings may not be mixed with
};

// Throws tool_error with a one-line message for anything it cannot take.
command_line parse_command_line(const std::vector<std::string>& args);

std::string usage();

#endif
