// Between the command's planar frames and FFmpeg's pictures (AVFrame): one picture made with
// its own buffers, and the planes copied into and out of it, or lent to FFmpeg's scaler.
#ifndef SORVANE_TOOL_AV_PICTURE_H
#define SORVANE_TOOL_AV_PICTURE_H

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <memory>

#include "tool/frames/video_format.h"

struct av_frame_free_deleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using av_picture = std::unique_ptr<AVFrame, av_frame_free_deleter>;

// Throws tool_error("out of memory") when it cannot.
av_picture make_picture(AVPixelFormat format, int width, int height);

// The frame's planes, and its alpha plane when the format has one, row for row into the
// picture's planes 0 to 3; the picture has the format's own layout.
void planes_into_picture(const video_format& f, const planar_frame& frame, AVFrame& picture);
void planes_from_picture(const video_format& f, const AVFrame& picture, planar_frame& frame);

// The frame's planes as FFmpeg's scaler takes them, alpha fourth when the format has it: to
// read from, or to write into. The frame must be sized for the format and outlive them.
template <class Byte>
struct plane_pointers {
    Byte* data[4] = {};
    int linesize[4] = {};
};
plane_pointers<const uint8_t> planes_of(const video_format& f, const planar_frame& frame);
plane_pointers<uint8_t> planes_of(const video_format& f, planar_frame& frame);

#endif
