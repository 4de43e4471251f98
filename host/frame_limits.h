// The largest frame the plug-in filters: beyond these the working size (width rounded up to 4,
// height to 2, within 16 bits) no longer covers the image, and the frame passes through.
// The fewest rows it filters is 3.
#ifndef SORVANE_HOST_FRAME_LIMITS_H
#define SORVANE_HOST_FRAME_LIMITS_H

constexpr int MAX_FRAME_W = 65532;
constexpr int MAX_FRAME_H = 65534;
constexpr int MIN_FRAME_H = 3;

#endif
