/*
 * Checks the conversion between decoded video planes and the PIXEL_YC image the filter works on,
 * in both directions. The first tests take the luma and chroma mappings alone, code by code, and
 * pin their values and the error a round trip may add. The later ones send whole frames through
 * to_host_image and from_host_image and use those same mappings as the reference for the pixels.
 * The last test takes an unstriped conversion as the reference and asks for identical results from
 * striped ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "tool/frames/cache_aligned.h"
#include "tool/conversion/host_samples.h"

namespace {

video_format format_of(int depth, bool full_range)
{
    // The mappings are tested one sample at a time, so a 2x2 size is enough; only the depth and
    // the range differ between calls.
    video_format f;
    f.width = 2;
    f.height = 2;
    f.depth = depth;
    f.full_range = full_range;
    return f;
}

TEST(HostSamples, EightBitLimitedRangeIsTheHostsOwnConversion)
{
    const sample_mapping luma = luma_mapping(format_of(8, false)), chroma = chroma_mapping(format_of(8, false));
    for (int code = 0; code < 256; ++code) {
        // Luma 235 gives 281295 >> 6 = 4395, less 299 is 4096.
        EXPECT_EQ(luma.to_host_luma(code), ((code * 1197) >> 6) - 299) << code;
        // The shift rounds down for negative values too: code 16 gives -524108 / 256 = -2047.3,
        // which becomes -2048. A division would cut it to -2047.
        EXPECT_EQ(chroma.to_host_chroma(code), ((code - 128) * 4681 + 164) >> 8) << code;
    }
    EXPECT_EQ(luma.to_host_luma(16), 0);
    EXPECT_EQ(luma.to_host_luma(235), 4096);
    EXPECT_EQ(chroma.to_host_chroma(16), -2048);
    EXPECT_EQ(chroma.to_host_chroma(240), 2048);
}

// At zero strength the filter keeps each sample's working value: the host value with its
// lowest three bits cleared. Every 8-bit code must survive that.
TEST(HostSamples, EightBitCodesComeBackFromAnyValueTheirWorkingValueGives)
{
    for (bool full : {false, true}) {
        const sample_mapping luma = luma_mapping(format_of(8, full)), chroma = chroma_mapping(format_of(8, full));
        for (int code = 0; code < 256; ++code) {
            const int y = luma.to_host_luma(code), c = chroma.to_host_chroma(code);
            // The shift rounds towards minus infinity, so luma code 0 in limited range goes from
            // -299 to -304. Neighbouring limited-range luma codes lie about 18.7 host units apart,
            // so losing up to 7 still leaves the code recognisable.
            for (int cleared : {y, (y >> 3) * 8})
                ASSERT_EQ(luma.from_host_luma(cleared), code) << "full " << full << " luma " << code;
            for (int cleared : {c, (c >> 3) * 8})
                ASSERT_EQ(chroma.from_host_chroma(cleared), code) << "full " << full << " chroma " << code;
        }
    }
}

// Past 8-bit limited range the filter keeps fewer steps than the input has codes: at zero
// strength a sample comes back within half a step (4 host units) of its code, and black,
// neutral chroma and the smallest codes land where they were.
TEST(HostSamples, HighDepthsComeBackWithinHalfAStepAndBlackStaysBlack)
{
    for (int depth : {9, 10, 12, 16}) {
        for (bool full : {false, true}) {
            const video_format f = format_of(depth, full);
            const sample_mapping luma = luma_mapping(f), chroma = chroma_mapping(f);
            const int extra = depth - 8;
            // At 10 bits the limited range runs from 64 to 940.
            const int black = full ? 0 : 16 << extra, white = full ? (1 << depth) - 1 : 235 << extra;
            const int mid = 128 << extra;
            // Four host units expressed in codes: 4 * 876 / 4096 = 0.86 at 10-bit limited range,
            // about 64 at 16-bit full range. The checks add 0.5 for rounding to a whole code.
            const double luma_half_step = 4.0 * (white - black) / 4096;
            const double chroma_half_step = 4.0 * (full ? (1 << depth) - 1 : 224 << extra) / 4096;
            // Clearing can lose 7 units while the bound allows 4, so the two directions together
            // have to centre the loss; always coming back at the low end of the step would fail at
            // 16 bits.
            const auto filtered = [](int host) { return (host >> 3) * 8; };
            // Takes every code while the range is below 3000 and a sample of them above: 16-bit
            // limited range spans 56064 codes and is walked in steps of 19.
            for (int code = black; code <= white; code += 1 + (white - black) / 3000) {
                ASSERT_LE(std::abs(luma.from_host_luma(filtered(luma.to_host_luma(code))) - code), luma_half_step + 0.5)
                    << depth << " full " << full << " luma " << code;
            }
            const int chroma_low = full ? 0 : 16 << extra, chroma_high = full ? (1 << depth) - 1 : 240 << extra;
            for (int code = chroma_low; code <= chroma_high; code += 1 + (1 << depth) / 3000) {
                ASSERT_LE(std::abs(chroma.from_host_chroma(filtered(chroma.to_host_chroma(code))) - code),
                          chroma_half_step + 0.5)
                    << depth << " full " << full << " chroma " << code;
            }
            EXPECT_EQ(luma.from_host_luma(filtered(luma.to_host_luma(black))), black) << depth << " full " << full;
            EXPECT_EQ(chroma.from_host_chroma(filtered(chroma.to_host_chroma(mid))), mid) << depth << " full " << full;
            // The ends are rounded separately, so their distance may miss 4096 by one.
            EXPECT_NEAR(luma.to_host_luma(white) - luma.to_host_luma(black), 4096, 1) << depth << " full " << full;
        }
    }
}

TEST(HostSamples, ChromaIsSpreadOverItsPixelsAndAveragedBack)
{
    video_format f;
    f.width = 3;
    f.height = 3;  // odd: the last chroma sample covers fewer pixels
    planar_frame frame = blank_frame(f);
    frame.plane[0] = {16, 50, 100, 150, 200, 235, 16, 16, 16};
    frame.plane[1] = {16, 240, 128, 100};
    frame.plane[2] = {128, 128, 60, 200};
    std::vector<PIXEL_YC> image(4 * 4);
    const sample_tables tables(f);
    // The image is four pixels wide for a three-pixel frame, so index 4 starts the second row and
    // index 8 the third.
    to_host_image(f, tables, frame, image.data(), 4);
    EXPECT_EQ(image[0].cb, -2048);
    EXPECT_EQ(image[1].cb, -2048);
    EXPECT_EQ(image[4].cb, -2048);
    EXPECT_EQ(image[2].cb, 2048);
    EXPECT_EQ(image[8].cr, chroma_mapping(f).to_host_chroma(60));
    // Two pixels of one chroma sample disagree: their mean decides.
    image[0].cb = -2048 + 2 * 18;
    planar_frame back = blank_frame(f);
    from_host_image(f, tables, image.data(), 4, back);
    EXPECT_EQ(back.plane[0], frame.plane[0]);
    // One pixel of four was raised by 36, so the mean rises by 9 to -2039. That is midway between
    // code 16 (-2048) and code 17 (-2030), and the tie goes up.
    EXPECT_EQ(back.plane[1][0], 17);
    // This sample covers two pixels, not four. Dividing their sum by four would halve 2048 and
    // lose code 240.
    EXPECT_EQ(back.plane[1][1], 240);
    EXPECT_EQ(back.plane[2], frame.plane[2]);
}

// 8-bit 4:2:0 through the row kernels the processor runs (within SORVANE_SIMD), chained as a
// frame meets them: rows that start on a cache line and rows that do not (strides of an odd
// number of 16 pixels), rows of whole vector steps and rows with pixels left over.
TEST(HostSamples, EightBitFramesConvertByTheMappingAtEveryWidth)
{
    std::mt19937 rng(5);
    for (int width = 1; width <= 100; ++width) {
        video_format f;
        f.width = width;
        // Three rows give one chroma row that covers two luma rows and one that covers a single
        // row.
        f.height = 3;
        // Width 33 gives a stride of 48, an odd number of 16 pixels, so with three 16-bit values a
        // pixel the second row starts in the middle of a 64-byte cache line.
        const int stride = (width + 15) / 16 * 16;
        const sample_mapping luma = luma_mapping(f), chroma = chroma_mapping(f);
        const sample_tables tables(f);
        planar_frame frame = blank_frame(f);
        for (auto& plane : frame.plane)
            for (auto& v : plane)
                v = static_cast<uint8_t>(rng());
        std::vector<PIXEL_YC, cache_aligned<PIXEL_YC>> image(static_cast<size_t>(stride) * f.height);
        to_host_image(f, tables, frame, image.data(), stride);
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < width; ++x) {
                const PIXEL_YC& p = image[static_cast<size_t>(y) * stride + x];
                const size_t c = static_cast<size_t>(y / 2) * f.chroma_width() + x / 2;
                ASSERT_EQ(p.y, luma.to_host_luma(frame.plane[0][static_cast<size_t>(y) * width + x])) << width;
                ASSERT_EQ(p.cb, chroma.to_host_chroma(frame.plane[1][c])) << width;
                ASSERT_EQ(p.cr, chroma.to_host_chroma(frame.plane[2][c])) << width;
            }
        }
        // The 8-bit codes reach from -299 to 4470 in luma and from -2340 to 2322 in chroma, so
        // this range goes past both ends and exercises the clamping. The padding right of the
        // width is filled as well, so averaging it in by mistake would show.
        std::uniform_int_distribution<int> host(-600, 4700);
        for (PIXEL_YC& p : image)
            p = {static_cast<int16_t>(host(rng)), static_cast<int16_t>(host(rng) - 2048),
                 static_cast<int16_t>(host(rng) - 2048)};
        // Passed in without planes: from_host_image has to size them, as they are indexed right
        // after.
        planar_frame back;
        from_host_image(f, tables, image.data(), stride, back);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(back.plane[0][static_cast<size_t>(y) * width + x],
                          luma.from_host_luma(image[static_cast<size_t>(y) * stride + x].y))
                    << width;
        for (int cy = 0; cy < f.chroma_height(); ++cy) {
            for (int cx = 0; cx < f.chroma_width(); ++cx) {
                double sum_cb = 0, sum_cr = 0;
                int n = 0;
                // The limits cut the 2x2 block at the right and bottom edges, and n counts what is
                // left: 4, 2 or 1 pixels.
                for (int y = 2 * cy; y < std::min(2 * cy + 2, f.height); ++y) {
                    for (int x = 2 * cx; x < std::min(2 * cx + 2, width); ++x) {
                        sum_cb += image[static_cast<size_t>(y) * stride + x].cb;
                        sum_cr += image[static_cast<size_t>(y) * stride + x].cr;
                        ++n;
                    }
                }
                const size_t c = static_cast<size_t>(cy) * f.chroma_width() + cx;
                // Halves round up for negative means too: -1.5 becomes -1, where std::round would
                // give -2.
                ASSERT_EQ(back.plane[1][c], chroma.from_host_chroma(static_cast<int>(std::floor(sum_cb / n + 0.5))))
                    << width;
                ASSERT_EQ(back.plane[2][c], chroma.from_host_chroma(static_cast<int>(std::floor(sum_cr / n + 0.5))))
                    << width;
            }
        }
    }
}

// Stripes run last first, as threads may: each must touch its own rows only.
class backward_stripes final : public row_stripes {
public:
    explicit backward_stripes(int stripes) : n(stripes) {}
    int count() const override { return n; }
    void run(int stripes, const std::function<void(int)>& part) override
    {
        // Everything runs on the calling thread, so a failure repeats. A stripe that relied on
        // something the one above it had left behind would not find it here.
        for (int i = stripes - 1; i >= 0; --i)
            part(i);
    }

private:
    int n;
};

// Cut into any number of stripes, more than there are rows too, a frame converts as it does
// whole, both ways, by the row kernels and by the tables.
TEST(HostSamples, FramesConvertTheSameInAnyNumberOfStripes)
{
    struct layout {
        chroma_layout chroma;
        int depth;
        bool full_range;
    };
    std::mt19937 rng(11);
    for (const layout l : {layout{chroma_layout::c420, 8, false}, {chroma_layout::c422, 8, false},
                           {chroma_layout::c420, 10, false}, {chroma_layout::c444, 8, true},
                           {chroma_layout::mono, 16, true}}) {
        // At 130x2 the stripe counts 3 and 8 exceed the rows, and in 4:2:0 both rows share one
        // chroma row.
        for (const auto& [width, height] : {std::pair{99, 37}, {35, 5}, {130, 2}}) {
            video_format f;
            f.width = width;
            f.height = height;
            f.chroma = l.chroma;
            f.depth = l.depth;
            f.full_range = l.full_range;
            const std::string what = std::to_string(width) + "x" + std::to_string(height) + " depth " +
                                     std::to_string(l.depth) + " layout " + std::to_string(static_cast<int>(l.chroma));
            const int stride = (width + 15) / 16 * 16;
            const sample_tables tables(f);
            // The samples are the top bits of a 32-bit random number: depth 10 shifts by 22 and
            // gives 0 to 1023.
            planar_frame frame = blank_frame(f);
            for (int p = 0; p < f.planes(); ++p)
                for (size_t i = 0; i < f.plane_samples(p); ++i)
                    set_sample(frame.plane[p], i, f.bytes_per_sample(), static_cast<uint16_t>(rng() >> (32 - l.depth)));
            using image = std::vector<PIXEL_YC, cache_aligned<PIXEL_YC>>;
            image whole(static_cast<size_t>(stride) * height);
            to_host_image(f, tables, frame, whole.data(), stride);
            planar_frame whole_back;
            from_host_image(f, tables, whole.data(), stride, whole_back);
            for (const int n : {2, 3, 8}) {
                backward_stripes stripes(n);
                image striped(whole.size());
                to_host_image(f, tables, frame, striped.data(), stride, &stripes);
                // The comparison covers the whole buffer, so the padding past the width has to
                // agree too.
                ASSERT_TRUE(std::equal(whole.begin(), whole.end(), striped.begin(), [](PIXEL_YC a, PIXEL_YC b) {
                    return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
                })) << what << ", " << n << " stripes";
                // A new frame for each count, so rows left from an earlier one cannot hide a row
                // that was not written.
                planar_frame back;
                // Starts from the unstriped image, so a fault in one direction does not show up as
                // one in the other.
                from_host_image(f, tables, whole.data(), stride, back, &stripes);
                for (int p = 0; p < 3; ++p)
                    ASSERT_EQ(back.plane[p], whole_back.plane[p]) << what << ", " << n << " stripes, plane " << p;
            }
        }
    }
}

}  // namespace
