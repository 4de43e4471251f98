// What FFmpeg's demuxer and decoder say of the video beyond its samples, as the command carries
// it to the output.
#ifndef SORVANE_TOOL_AV_STREAM_PROPERTIES_H
#define SORVANE_TOOL_AV_STREAM_PROPERTIES_H

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
}

#include "tool/ffmpeg/video_properties.h"

struct AVStream;

// As the stream states them; its field order may still be unknown.
video_properties properties_of(const AVStream& stream);

// Where the probe ended before a frame was decoded: the format, as the first frame has it.
void take_format_of(const AVFrame& first, AVCodecParameters& p);

// As the frame has it: whether it is interlaced, and how.
AVFieldOrder field_order_of(const AVFrame& frame);

#endif
