// The largest frame the plug-in filters: the working size (width rounded up to 4, height to 2)
// is kept within 16 bits by masking with these, so beyond them it no longer covers the image
// and the frame passes through. The fewest rows it filters is 3.
#ifndef SORVANE_HOST_INTERFACE_FRAME_LIMITS_H
#define SORVANE_HOST_INTERFACE_FRAME_LIMITS_H

constexpr int MAX_FRAME_W = 0xFFFC;  // 65532, the largest multiple of 4 in 16 bits
constexpr int MAX_FRAME_H = 0xFFFE;  // 65534, the largest multiple of 2 in 16 bits
constexpr int MIN_FRAME_H = 3;

#endif
