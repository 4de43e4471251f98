/*
 * Makes a frame with the format's planes allocated and zeroed.
 */
#include "tool/video_format.h"

planar_frame blank_frame(const video_format& f)
{
    planar_frame frame;
    for (int p = 0; p < f.planes(); ++p)
        frame.plane[p].assign(f.plane_samples(p), 0);
    return frame;
}
