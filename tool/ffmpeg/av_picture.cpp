#include "tool/ffmpeg/av_picture.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "tool/tool_error.h"

av_picture make_picture(AVPixelFormat format, int width, int height)
{
    av_picture p(av_frame_alloc());
    if (!p)
        throw tool_error("out of memory");
    p->format = format;
    p->width = width;
    p->height = height;
    if (av_frame_get_buffer(p.get(), 0) < 0)
        throw tool_error("out of memory");
    return p;
}

namespace {

// Plane p of a frame, 3 for its alpha plane, and its size in samples.
template <class Frame>
auto& samples_of(Frame& frame, int p)
{
    return p == 3 ? frame.alpha : frame.plane[p];
}

int width_of(const video_format& f, int p)
{
    return p == 3 ? f.width : f.plane_width(p);
}

int height_of(const video_format& f, int p)
{
    return p == 3 ? f.height : f.plane_height(p);
}

int planes_with_alpha(const video_format& f)
{
    return f.alpha ? 4 : f.planes();
}

template <class Byte, class Frame>
plane_pointers<Byte> pointers(const video_format& f, Frame& frame)
{
    plane_pointers<Byte> made;
    for (int p = 0; p < planes_with_alpha(f); ++p) {
        made.data[p] = samples_of(frame, p).data();
        made.linesize[p] = width_of(f, p) * static_cast<int>(f.bytes_per_sample());
    }
    return made;
}

}  // namespace

void planes_into_picture(const video_format& f, const planar_frame& frame, AVFrame& picture)
{
    for (int p = 0; p < planes_with_alpha(f); ++p) {
        const size_t row = static_cast<size_t>(width_of(f, p)) * f.bytes_per_sample();
        for (int y = 0; y < height_of(f, p); ++y)
            std::memcpy(picture.data[p] + static_cast<ptrdiff_t>(y) * picture.linesize[p],
                        samples_of(frame, p).data() + y * row, row);
    }
}

void planes_from_picture(const video_format& f, const AVFrame& picture, planar_frame& frame)
{
    for (int p = 0; p < planes_with_alpha(f); ++p) {
        const size_t row = static_cast<size_t>(width_of(f, p)) * f.bytes_per_sample();
        for (int y = 0; y < height_of(f, p); ++y)
            std::memcpy(samples_of(frame, p).data() + y * row,
                        picture.data[p] + static_cast<ptrdiff_t>(y) * picture.linesize[p], row);
    }
}

plane_pointers<const uint8_t> planes_of(const video_format& f, const planar_frame& frame)
{
    return pointers<const uint8_t>(f, frame);
}

plane_pointers<uint8_t> planes_of(const video_format& f, planar_frame& frame)
{
    return pointers<uint8_t>(f, frame);
}
