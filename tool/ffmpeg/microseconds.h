// FFmpeg's time base of AV_TIME_BASE ticks a second, in which a file's start and duration are
// given: AV_TIME_BASE_Q, which C++ cannot spell (a compound literal).
#ifndef SORVANE_TOOL_MICROSECONDS_H
#define SORVANE_TOOL_MICROSECONDS_H

extern "C" {
#include <libavutil/avutil.h>
}

constexpr AVRational MICROSECONDS{1, AV_TIME_BASE};

#endif
