#include <gtest/gtest.h>

#include "tool/host_samples.h"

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

TEST(HostSamples, HighDepthsComeBackWithinTheHostsPrecision)
{
    for (int depth : {10, 12, 16}) {
        const video_format f = format_of(depth, false);
        const sample_mapping luma = luma_mapping(f);
        const int step = 1 << (depth - 8);
        for (int code = 16 * step; code <= 235 * step; code += 7)
            ASSERT_NEAR(luma.from_host_luma(luma.to_host_luma(code)), code, step / 4 + 1) << depth << " " << code;
        EXPECT_EQ(luma.to_host_luma(16 * step), 0);
        EXPECT_EQ(luma.to_host_luma(235 * step), 4096);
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
