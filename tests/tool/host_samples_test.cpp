#include <gtest/gtest.h>

#include <cstdlib>

#include "tool/conversion/host_samples.h"

namespace {

video_format format_of(int depth, bool full_range)
{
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
        EXPECT_EQ(luma.to_host_luma(code), ((code * 1197) >> 6) - 299) << code;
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
            const int black = full ? 0 : 16 << extra, white = full ? (1 << depth) - 1 : 235 << extra;
            const int mid = 128 << extra;
            const double luma_half_step = 4.0 * (white - black) / 4096;
            const double chroma_half_step = 4.0 * (full ? (1 << depth) - 1 : 224 << extra) / 4096;
            const auto filtered = [](int host) { return (host >> 3) * 8; };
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
    EXPECT_EQ(back.plane[1][0], 17);
    EXPECT_EQ(back.plane[1][1], 240);
    EXPECT_EQ(back.plane[2], frame.plane[2]);
}

}  // namespace
