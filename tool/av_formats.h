// The FFmpeg pixel format that holds a video_format's samples.
#ifndef SORVANE_TOOL_AV_FORMATS_H
#define SORVANE_TOOL_AV_FORMATS_H

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "tool/video_format.h"

AVPixelFormat pixel_format_of(const video_format& f);

#endif
