// The side data of a decoded frame that FFmpeg's command hands its encoder and the encoders
// write again: a picture's ICC profile (PNG, APNG) and ATSC closed captions (H.264, HEVC, MPEG-2).
#ifndef SORVANE_TOOL_FRAME_SIDE_DATA_H
#define SORVANE_TOOL_FRAME_SIDE_DATA_H

extern "C" {
#include <libavutil/frame.h>
}

#include "tool/frames/video_format.h"

// Those of the picture into the frame, in place of what it held.
void keep_side_data(const AVFrame& picture, planar_frame& frame);
// The frame's onto the picture to encode, in place of another frame's. Throws tool_error("out
// of memory") when it cannot.
void attach_side_data(const planar_frame& frame, AVFrame& picture);

#endif
