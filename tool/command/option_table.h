// Every option of the command, in the order --help lists them, in groups: the filter's settings,
// the part written, the output, the other streams, the input and the run.
#ifndef SORVANE_TOOL_OPTION_TABLE_H
#define SORVANE_TOOL_OPTION_TABLE_H

#include <functional>
#include <string>
#include <vector>

#include "tool/command/options.h"

// One option: its names, the words of its value (none for a switch), its line of help, and
// what it does with its values.
struct option_entry {
    std::string name, short_name;
    std::vector<std::string> values;
    std::string help;
    std::function<void(command_line&, const std::vector<std::string>&)> apply;
    std::vector<std::string> ffmpeg_names = {};  // FFmpeg's spellings of the same
};

const std::vector<option_entry>& options();

// By its name, its short name or one of FFmpeg's spellings; null for none.
const option_entry* find_option(const std::string& name);

#endif
