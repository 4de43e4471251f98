// The FFmpeg pixel format that holds a video_format's samples.
#ifndef SORVANE_TOOL_AV_FORMATS_H
#define SORVANE_TOOL_AV_FORMATS_H

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "tool/frames/video_format.h"

struct AVFrame;

// The three planes the filter sees.
AVPixelFormat pixel_format_of(const video_format& f);
// With the alpha plane after them; AV_PIX_FMT_NONE where FFmpeg has no such planar format.
AVPixelFormat pixel_format_with_alpha(const video_format& f);

// The limited-range twin of a yuvj format, which FFmpeg names apart for its full range
// (yuvj420p: yuv420p); any other format as it is.
AVPixelFormat without_jpeg_range(AVPixelFormat f);
inline bool is_yuvj(AVPixelFormat f)
{
    return without_jpeg_range(f) != f;
}

// Alpha between a picture of any pixel format and a frame's alpha plane of another depth, by
// shifts, so that the two ways undo each other (FFmpeg's conversion widens 8 bits by 257 and
// narrows by rounding, which moves half the values by one). Nothing when the depths agree.
void alpha_from_picture(const AVFrame& picture, const video_format& f, planar_frame& frame);
void alpha_into_picture(const planar_frame& frame, const video_format& f, AVFrame& picture);

#endif
