#include "tool/frames/video_format.h"

void size_frame(const video_format& f, planar_frame& frame)
{
    for (int p = 0; p < 3; ++p)
        frame.plane[p].resize(p < f.planes() ? f.plane_samples(p) * f.bytes_per_sample() : 0);
    frame.alpha.resize(f.alpha ? f.plane_samples(0) * f.bytes_per_sample() : 0);
}

planar_frame blank_frame(const video_format& f)
{
    planar_frame frame;
    size_frame(f, frame);
    return frame;
}
