// The words of an option's value, read as the command takes them: each throws tool_error naming
// the option (`what`) and what it takes (`wanted`).
#ifndef SORVANE_TOOL_OPTION_VALUES_H
#define SORVANE_TOOL_OPTION_VALUES_H

#include <string>
#include <utility>

#include "tool/run/runner.h"

long long whole_number(const std::string& text, const std::string& what, const std::string& wanted);
std::string not_empty(const std::string& text, const std::string& what, const std::string& wanted);

// A time as FFmpeg's command reads it: [-][HH:]MM:SS[.m...] or [-]S+[.m...][s|ms|us].
double ffmpeg_time(const std::string& text, const std::string& what);

// KEY=VALUE, for an encoder's or a format's own options.
std::pair<std::string, std::string> key_value(const std::string& text, const std::string& what);

double crf_value(const std::string& text);

// --range's A:B in frames, or T1-T2 in times, into the request.
void parse_range(run_request& r, const std::string& v);

#endif
