/*
 * Checks the YUV4MPEG2 code in both directions: header lines are parsed into a format and written
 * back unchanged, unreadable ones must throw tool_error, and one frame is read from memory. The
 * frame test takes the header line from the stream first, because the frame reader needs its
 * format and carries on from the same stream position.
 */
#include <gtest/gtest.h>

#include "tool/y4m/y4m.h"
#include "tool/tool_error.h"

namespace {

TEST(Y4mHeader, KeepsEveryTagInItsOrder)
{
    const std::string line = "YUV4MPEG2 W720 H480 F30000:1001 It A10:11 C422p10 XCOLORRANGE=FULL XSOMETHING=1";
    const y4m_header h = parse_y4m_header(line);
    EXPECT_EQ(h.format.width, 720);
    EXPECT_EQ(h.format.height, 480);
    EXPECT_EQ(h.format.chroma, chroma_layout::c422);
    EXPECT_EQ(h.format.depth, 10);
    EXPECT_TRUE(h.format.full_range);
    EXPECT_EQ(format_y4m_header(h), line + "\n");
}

struct colorspace_case {
    // Appended straight after "H4", so each tag brings its own leading space; the empty one stands
    // for a header without a C tag, which must give 8-bit 4:2:0.
    const char* tag;
    chroma_layout chroma;
    int depth;
};

TEST(Y4mHeader, ColourSpaces)
{
    const colorspace_case cases[] = {
        {"", chroma_layout::c420, 8},          {" C420jpeg", chroma_layout::c420, 8},
        {" C420mpeg2", chroma_layout::c420, 8}, {" C420paldv", chroma_layout::c420, 8},
        {" C420", chroma_layout::c420, 8},      {" C422", chroma_layout::c422, 8},
        {" C444", chroma_layout::c444, 8},      {" Cmono", chroma_layout::mono, 8},
        {" C420p12", chroma_layout::c420, 12},  {" C444p16", chroma_layout::c444, 16},
        {" Cmono16", chroma_layout::mono, 16},
    };
    for (const colorspace_case& c : cases) {
        const y4m_header h = parse_y4m_header(std::string("YUV4MPEG2 W4 H4") + c.tag);
        EXPECT_EQ(h.format.chroma, c.chroma) << c.tag;
        EXPECT_EQ(h.format.depth, c.depth) << c.tag;
    }
}

TEST(Y4mHeader, RefusesWhatItCannotRead)
{
    const char* bad[] = {
        "YUV4MPEG W4 H4",          "YUV4MPEG2 H4",        "YUV4MPEG2 W4",       "YUV4MPEG2 Wx H4",
        "YUV4MPEG2 W4 H4 C411",    "YUV4MPEG2 W4 H4 C420p7", "YUV4MPEG2 W4 H4 C444alpha",
        "YUV4MPEG2 W4 H4 Q1",      "YUV4MPEG2 W0 H4",     "YUV4MPEG2 W4 H4 XCOLORRANGE=HALF",
    };
    for (const char* line : bad)
        EXPECT_THROW(parse_y4m_header(line), tool_error) << line;
}

// Bits above a sample's depth would index past the conversion tables.
TEST(Y4mFrames, SamplesAboveTheirDepthAreTakenAsTheLargest)
{
    std::string data = "YUV4MPEG2 W2 H2 C444p10\nFRAME\n";
    // 1024 is the first value past 10 bits. Masking would turn 0x8001 into 1 and 0xFC00 into 0, so
    // expecting 1023 for both tells clamping from masking.
    const uint16_t samples[12] = {0, 1023, 1024, 0xFFFF, 512, 0x8001, 1, 2, 3, 4, 0xFC00, 1022};
    data.append(reinterpret_cast<const char*>(samples), sizeof samples);
    // The stream reads data's own buffer, so data must stay unchanged until fclose.
    std::FILE* in = fmemopen(data.data(), data.size(), "rb");
    ASSERT_NE(in, nullptr);
    const y4m_header header = parse_y4m_header(read_y4m_header_line(in));
    y4m_frame_reader frames(in, header.format);
    planar_frame frame;
    ASSERT_TRUE(frames.read(frame, 0));
    const uint16_t expected[12] = {0, 1023, 1023, 1023, 512, 1023, 1, 2, 3, 4, 1023, 1022};
    // Four samples to a plane: i = 9 is sample 1 of plane 2, expected 4.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(sample_at(frame.plane[i / 4], i % 4, 2), expected[i]) << i;
    std::fclose(in);
}

}  // namespace
