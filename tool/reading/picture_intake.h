// The decoded pictures as the command's planar frames: the nearest planar format to the
// stream's, its range as FFmpeg's scaler reads it, and the conversion into it.
#ifndef SORVANE_TOOL_PICTURE_INTAKE_H
#define SORVANE_TOOL_PICTURE_INTAKE_H

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "tool/frames/video_format.h"

struct SwsContext;

// What the format says of its range, where the input does not.
bool full_by_format(AVPixelFormat format);
bool is_full_range(AVPixelFormat format, AVColorRange range);

// The planar format the stream's frames are read in. Throws tool_error for an unknown one.
video_format nearest_format(const AVCodecParameters* p);

// Pictures of any format and size into frames of `f`.
class picture_intake {
public:
    explicit picture_intake(const video_format& f) : format(f) {}
    ~picture_intake();
    picture_intake(const picture_intake&) = delete;
    picture_intake& operator=(const picture_intake&) = delete;

    // `index` names the frame in messages. Throws tool_error when it cannot be converted.
    void convert(const AVFrame& picture, long long index, planar_frame& frame);

private:
    video_format format;
    SwsContext* scaler = nullptr;
    bool size_changed = false;
};

#endif
