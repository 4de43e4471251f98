// A planar video format as the command reads and writes it.
#ifndef SORVANE_TOOL_VIDEO_FORMAT_H
#define SORVANE_TOOL_VIDEO_FORMAT_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

enum class chroma_layout { c420, c422, c444, mono };

struct video_format {
    int width = 0, height = 0;
    chroma_layout chroma = chroma_layout::c420;
    int depth = 8;            // bits per sample, 8 to 16
    bool full_range = false;  // samples span 0..2^depth - 1 instead of 16..235 (scaled)
    bool alpha = false;       // a plane of opacity beside the three, which only passes the filter by

    int chroma_width() const { return chroma == chroma_layout::c444 ? width : (width + 1) / 2; }
    int chroma_height() const { return chroma == chroma_layout::c420 ? (height + 1) / 2 : height; }
    int planes() const { return chroma == chroma_layout::mono ? 1 : 3; }
    int plane_width(int p) const { return p == 0 ? width : chroma_width(); }
    int plane_height(int p) const { return p == 0 ? height : chroma_height(); }
    size_t plane_samples(int p) const { return static_cast<size_t>(plane_width(p)) * plane_height(p); }
    size_t bytes_per_sample() const { return depth > 8 ? 2 : 1; }
    size_t frame_bytes() const
    {
        size_t samples = 0;
        for (int p = 0; p < planes(); ++p)
            samples += plane_samples(p);
        return samples * bytes_per_sample();
    }
};

// YUV4MPEG2 and the pixel formats the command uses store 16-bit samples little end first.
static_assert(std::endian::native == std::endian::little);

// One frame's samples, plane by plane, as the pixel format stores them (a byte each at 8 bits,
// a 16-bit word in the machine's order above), so that files and FFmpeg's pictures are copied
// rather than converted; and when it is shown.
struct planar_frame {
    std::vector<uint8_t> plane[3];
    std::vector<uint8_t> alpha;  // full size, the depth of luma; when the format has it
    int64_t pts = 0;       // in the stream's time base
    int64_t duration = 0;  // 0: unknown
    // What the decoder gave beside the samples for the encoder to write again (an ICC profile,
    // closed captions): each with its kind, as FFmpeg numbers them.
    std::vector<std::pair<int, std::vector<uint8_t>>> side_data;
};

// Sizes the planes for the format; what they held is left.
void size_frame(const video_format& f, planar_frame& frame);
planar_frame blank_frame(const video_format& f);

// Sample i of a plane stored with `bytes` bytes a sample.
inline uint16_t sample_at(const std::vector<uint8_t>& plane, size_t i, size_t bytes)
{
    if (bytes == 1)
        return plane[i];
    uint16_t v;
    std::memcpy(&v, plane.data() + 2 * i, 2);
    return v;
}

inline void set_sample(std::vector<uint8_t>& plane, size_t i, size_t bytes, uint16_t v)
{
    if (bytes == 1)
        plane[i] = static_cast<uint8_t>(v);
    else
        std::memcpy(plane.data() + 2 * i, &v, 2);
}

#endif
