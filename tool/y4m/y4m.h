// YUV4MPEG2 streams: the header, the frames, and the tags carried from input to output.
#ifndef SORVANE_TOOL_Y4M_H
#define SORVANE_TOOL_Y4M_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "tool/frames/video_format.h"

struct y4m_header {
    video_format format;
    std::vector<std::string> tags;  // every tag, W, H and C included, in the stream's order
};

// Parses the header line (without its newline). Throws tool_error naming what is wrong.
y4m_header parse_y4m_header(const std::string& line);
std::string format_y4m_header(const y4m_header& h);

// Reads frames from a stream positioned after the header.
class y4m_frame_reader {
public:
    y4m_frame_reader(std::FILE* stream, const video_format& f) : in(stream), format(f) {}
    // False at a clean end of the stream; throws on a broken frame. `index` names it in messages.
    bool read(planar_frame& frame, long long index);
    // Skips one frame without decoding its samples; false at the end.
    bool skip(long long index);

private:
    bool read_marker(long long index);
    bool read_pieces(long long index, std::initializer_list<std::vector<uint8_t>*> pieces);
    std::FILE* in;
    video_format format;
    std::vector<uint8_t> skipped;
};

// Reads the header line of a stream (at most a few kilobytes).
std::string read_y4m_header_line(std::FILE* in, std::string already_read = {});

void write_y4m_frame(std::FILE* out, const video_format& format, const planar_frame& frame);

#endif
