// Between a YUV4MPEG2 header's tags and a stream's properties, as FFmpeg's own YUV4MPEG2 reader
// and writer map them: F, A, I, the C tag's chroma siting and XCOLORRANGE.
#ifndef SORVANE_TOOL_Y4M_PROPERTIES_H
#define SORVANE_TOOL_Y4M_PROPERTIES_H

#include <string>
#include <vector>

#include "tool/ffmpeg/video_properties.h"
#include "tool/y4m/y4m.h"

video_properties y4m_properties(const y4m_header& h);

// The tags of a YUV4MPEG2 stream of frames of `f` with these properties, in a header's order.
std::vector<std::string> y4m_tags(const video_format& f, const video_properties& p);

// The C tag of a format: for 8-bit 4:2:0 its chroma siting chooses 420jpeg (centre, and when
// unknown), 420mpeg2 (left) or 420paldv (top left).
std::string y4m_colorspace_tag(const video_format& f, AVChromaLocation siting);

// The I tag: It for top field first, Ib for bottom field first, else Ip.
std::string y4m_interlace_tag(AVFieldOrder order);

#endif
