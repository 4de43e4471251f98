// The one kind of failure the command reports: a message for one line of standard error.
#ifndef SORVANE_TOOL_TOOL_ERROR_H
#define SORVANE_TOOL_TOOL_ERROR_H

#include <stdexcept>
#include <string>

struct tool_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#endif
