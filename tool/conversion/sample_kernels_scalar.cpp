#include <algorithm>

#include "tool/conversion/sample_kernels.h"

namespace {

int16_t luma_to_host(int code)
{
    return static_cast<int16_t>(((code * 1197) >> 6) - 299);
}

int16_t chroma_to_host(int code)
{
    return static_cast<int16_t>(((code - 128) * 4681 + 164) >> 8);
}

// The code whose rounded place a host value is nearest, counting the three low bits the filter
// clears: floor((host + offset + 3.5) * 2^shift / scale + 0.5) in whole numbers.
uint8_t luma_from_host(int host)
{
    const int h = std::clamp(host, LUMA_FROM_HOST_MIN, LUMA_FROM_HOST_MAX);
    return static_cast<uint8_t>((128 * h + 39917) / 2394);
}

uint8_t chroma_from_host(int mean)
{
    const int m = std::clamp(mean, CHROMA_FROM_HOST_MIN, CHROMA_FROM_HOST_MAX);
    return static_cast<uint8_t>((512 * m + 1204481) / 9362);
}

}  // namespace

void limited8_to_host_row_scalar(PIXEL_YC* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                                 int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = {luma_to_host(luma[x]), chroma_to_host(cb[x >> 1]), chroma_to_host(cr[x >> 1])};
}

void limited8_from_host_rows_scalar(uint8_t* luma0, uint8_t* luma1, uint8_t* cb, uint8_t* cr,
                                    const PIXEL_YC* r0, const PIXEL_YC* r1, int width)
{
    for (int x = 0; x < width; ++x) {
        luma0[x] = luma_from_host(r0[x].y);
        if (luma1)
            luma1[x] = luma_from_host(r1[x].y);
    }
    for (int cx = 0; cx < (width + 1) / 2; ++cx) {
        // An odd last column is counted twice, which leaves its mean as it is.
        const int x0 = 2 * cx, x1 = std::min(x0 + 1, width - 1);
        const int sum_cb = r0[x0].cb + r0[x1].cb + r1[x0].cb + r1[x1].cb;
        const int sum_cr = r0[x0].cr + r0[x1].cr + r1[x0].cr + r1[x1].cr;
        cb[cx] = chroma_from_host((sum_cb + 2) >> 2);
        cr[cx] = chroma_from_host((sum_cr + 2) >> 2);
    }
}
