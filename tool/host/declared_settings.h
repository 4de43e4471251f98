// The plug-in's settings as its registration table declares them, read through GetFilterTable
// as a host reads them: names, ranges and defaults, with our own word for each and what it
// does, which every front-end shows (the command's --luma-low, the element's luma-low).
#ifndef SORVANE_TOOL_DECLARED_SETTINGS_H
#define SORVANE_TOOL_DECLARED_SETTINGS_H

#include <string>
#include <vector>

struct declared_setting {
    std::string key;      // our word for it, luma-low
    std::string meaning;  // what it does, in our words
    std::string name;     // the editor's name for it, as UTF-8
    int start, end, default_value;
};

// The sliders, in the table's order, then the check box (range 0 to 1).
const std::vector<declared_setting>& declared_sliders();
const declared_setting& declared_check();

// The values the host hands the plug-in.
struct filter_settings {
    std::vector<int> track;  // one per slider
    int check = 0;
};

filter_settings default_settings();

#endif
