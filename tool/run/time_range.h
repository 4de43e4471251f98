// --range given in times (1:30.5-2:00) rather than frame numbers.
#ifndef SORVANE_TOOL_TIME_RANGE_H
#define SORVANE_TOOL_TIME_RANGE_H

#include <string>

extern "C" {
#include <libavutil/rational.h>
}

struct time_range {
    double begin = 0;  // seconds from the output's start
    double end = -1;   // -1: to the end
};

// True when `text` is written as times, T1-T2, rather than frame numbers.
bool is_time_range(const std::string& text);
// Each side [[H:]M:]S[.fraction], either may be left out. Throws tool_error for a time it
// cannot read, or a range that ends before it begins.
time_range parse_time_range(const std::string& text);

// The first frame at or after `seconds`, at the given rate.
long long frame_at(double seconds, AVRational rate);

#endif
