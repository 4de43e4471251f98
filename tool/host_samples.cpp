/*
 * Converts planar frames of integer codes to the host's interleaved Y, Cb, Cr pixels and back. The
 * two mapping functions choose fixed-point constants from bit depth and range; sample_mapping's
 * methods apply them forward in integers and backward in doubles. The image functions walk the
 * pixels, repeating subsampled chroma on the way to the host and averaging it on the way back.
 */
#include "tool/host_samples.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t floor_div(int64_t a, int64_t b)
{
    // Integer division truncates toward zero, so one is taken off when the signs differ and
    // something remains: -5 / 2 gives -3.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int16_t clamp16(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// Full range: 0..2^depth - 1 spread over the host's 4096 steps, in 16 fractional bits.
int64_t full_range_scale(int depth)
{
    return std::llround(4096.0 * 65536.0 / ((1 << depth) - 1));
}

uint16_t to_code(double code, int max_code)
{
    return static_cast<uint16_t>(std::clamp<double>(std::floor(code + 0.5), 0, max_code));
}

}  // namespace

sample_mapping luma_mapping(const video_format& f)
{
    const int extra = f.depth - 8;
    const int max_code = (1 << f.depth) - 1;
    if (f.full_range)
        return {full_range_scale(f.depth), 1 << 15, 16, 0, 0, max_code};
    // At 8 bits, code 16 gives 16 * 1197 / 64 = 299, less 299 is 0, and code 235 gives 4395 - 299
    // = 4096. Each further bit of depth adds one to the shift, so 10-bit code 64 gives 0 too.
    return {1197, 0, 6 + extra, 299, 0, max_code};
}

sample_mapping chroma_mapping(const video_format& f)
{
    const int extra = f.depth - 8;
    const int max_code = (1 << f.depth) - 1;
    const int64_t mid = int64_t{128} << extra;
    if (f.full_range)
        return {full_range_scale(f.depth), 1 << 15, 16, 0, mid, max_code};
    // At 8 bits, codes 16 and 240 land on -2048 and 2048: 112 * 4681 + 164 = 524436, and over 256
    // that is 2048.
    return {4681, int64_t{164} << extra, 8 + extra, 0, mid, max_code};
}

int16_t sample_mapping::to_host_luma(int code) const
{
    return clamp16(floor_div(code * scale + round, int64_t{1} << shift) - offset);
}

int16_t sample_mapping::to_host_chroma(int code) const
{
    return clamp16(floor_div((code - mid) * scale + round, int64_t{1} << shift));
}

// Host values within 7 below the forward value come back to the same code: 3.5 centres that
// band before the division.
uint16_t sample_mapping::from_host_luma(int host) const
{
    // Host 0 in 8-bit limited range: 302.5 * 64 / 1197 = 16.17, which to_code rounds to 16.
    return to_code(((host + offset + 3.5) * static_cast<double>(int64_t{1} << shift) - round) / scale, max_code);
}

uint16_t sample_mapping::from_host_chroma(int host) const
{
    return to_code(((host + 3.5) * static_cast<double>(int64_t{1} << shift) - round) / scale + mid, max_code);
}

void to_host_image(const video_format& f, const planar_frame& frame, PIXEL_YC* image, int stride)
{
    const sample_mapping luma = luma_mapping(f), chroma = chroma_mapping(f);
    const bool has_chroma = f.chroma != chroma_layout::mono;
    // A shift of 1 maps two luma columns or rows to one chroma sample: x = 4 and x = 5 both read
    // column 2.
    const int sx = f.chroma_width() == f.width ? 0 : 1;
    const int sy = f.chroma_height() == f.height ? 0 : 1;
    const int cw = f.chroma_width();
    for (int y = 0; y < f.height; ++y) {
        PIXEL_YC* row = image + static_cast<size_t>(y) * stride;
        const uint16_t* luma_row = frame.plane[0].data() + static_cast<size_t>(y) * f.width;
        for (int x = 0; x < f.width; ++x) {
            row[x].y = luma.to_host_luma(luma_row[x]);
            if (has_chroma) {
                const size_t c = static_cast<size_t>(y >> sy) * cw + (x >> sx);
                row[x].cb = chroma.to_host_chroma(frame.plane[1][c]);
                row[x].cr = chroma.to_host_chroma(frame.plane[2][c]);
            } else {
                row[x].cb = row[x].cr = 0;
            }
        }
    }
}

void from_host_image(const video_format& f, const PIXEL_YC* image, int stride, planar_frame& frame)
{
    const sample_mapping luma = luma_mapping(f), chroma = chroma_mapping(f);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            frame.plane[0][static_cast<size_t>(y) * f.width + x] = luma.from_host_luma(image[static_cast<size_t>(y) * stride + x].y);
    if (f.chroma == chroma_layout::mono)
        return;
    const int sx = f.chroma_width() == f.width ? 0 : 1;
    const int sy = f.chroma_height() == f.height ? 0 : 1;
    for (int cy = 0; cy < f.chroma_height(); ++cy) {
        for (int cx = 0; cx < f.chroma_width(); ++cx) {
            int64_t cb = 0, cr = 0;
            int n = 0;
            // The bounds cut the block at an odd edge: with width 5, column 2 covers x = 4 alone,
            // and n counts just the pixels added.
            for (int y = cy << sy; y < std::min(f.height, (cy + 1) << sy); ++y) {
                for (int x = cx << sx; x < std::min(f.width, (cx + 1) << sx); ++x, ++n) {
                    cb += image[static_cast<size_t>(y) * stride + x].cb;
                    cr += image[static_cast<size_t>(y) * stride + x].cr;
                }
            }
            const size_t c = static_cast<size_t>(cy) * f.chroma_width() + cx;
            // Rounded means stay within the span of the values averaged.
            frame.plane[1][c] = chroma.from_host_chroma(static_cast<int>(floor_div(2 * cb + n, 2 * n)));
            // Adding n before dividing by 2n rounds to nearest, halves upward: cr = -3 with n = 2
            // gives floor(-4 / 4) = -1.
            frame.plane[2][c] = chroma.from_host_chroma(static_cast<int>(floor_div(2 * cr + n, 2 * n)));
        }
    }
}
