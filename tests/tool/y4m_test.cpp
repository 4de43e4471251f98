#include <gtest/gtest.h>

#include "tool/tool_error.h"
#include "tool/y4m.h"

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

}  // namespace
