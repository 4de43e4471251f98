// The command line.
#ifndef SORVANE_TOOL_OPTIONS_H
#define SORVANE_TOOL_OPTIONS_H

#include <string>
#include <vector>

#include "tool/run/runner.h"

struct command_line {
    enum { FILTER, DEMO, HELP, VERSION } action = FILTER;
    run_request request;
    std::string demo_directory;
};

// Throws tool_error with a one-line message for anything it cannot take.
command_line parse_command_line(const std::vector<std::string>& args);

std::string usage();

#endif
