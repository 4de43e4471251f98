// --range in times: what is read as a time, and the frames a time range gives.
#include <gtest/gtest.h>

#include "tests/tool/command_fixture.h"
#include "tool/run/time_range.h"
#include "tool/tool_error.h"

namespace {

struct time_case {
    const char* text;
    double begin, end;
};

TEST(TimeRange, TimesAreReadAsFFmpegsUsersWriteThem)
{
    const time_case cases[] = {
        {"1:30.5-2:00", 90.5, 120}, {"90.5-", 90.5, -1},     {"-0:02", 0, 2},
        {"1:00:00-1:00:01.25", 3600, 3601.25}, {"0-0", 0, 0}, {"2.5-2.5", 2.5, 2.5},
    };
    for (const time_case& c : cases) {
        ASSERT_TRUE(is_time_range(c.text)) << c.text;
        const time_range r = parse_time_range(c.text);
        EXPECT_DOUBLE_EQ(r.begin, c.begin) << c.text;
        EXPECT_DOUBLE_EQ(r.end, c.end) << c.text;
    }
    for (const char* frames : {"10:20", "5:", ":7"})
        EXPECT_FALSE(is_time_range(frames)) << frames;
    for (const char* bad : {"1:2:3:4-5", "1.5.3-2", "0:60-1", "1:-", "a-2", ".5-1", "1.-2", "3-1", "1::2-3"})
        EXPECT_THROW(parse_time_range(bad), tool_error) << bad;
}

TEST(TimeRange, ATimeFallsOnTheFirstFrameAtOrAfterIt)
{
    EXPECT_EQ(frame_at(0, {25, 1}), 0);
    EXPECT_EQ(frame_at(0.2, {25, 1}), 5);   // 0.2 * 25 is 5.000000000000001 in doubles
    EXPECT_EQ(frame_at(0.21, {25, 1}), 6);
    EXPECT_EQ(frame_at(1.001, {30000, 1001}), 30);
    EXPECT_EQ(frame_at(1.0, {30000, 1001}), 30);
}

class TimeRangeCommand : public command_fixture {};

TEST_F(TimeRangeCommand, ATimeRangeGivesTheFramesOfTheSameFrameRange)
{
    ASSERT_EQ(shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x48:r=25:d=2 -c:v libx264 " + path("in.mkv"))
                  .status,
              0);
    const auto frames = [&](const std::string& range, const std::string& out) {
        const outcome o = sorvane("--quiet --codec ffv1 --range " + range + " " + path("in.mkv") + " " + path(out));
        EXPECT_EQ(o.status, 0) << range << ": " << o.err;
        EXPECT_EQ(o.err, "") << range;
        shell("ffmpeg -v error -i " + path(out) + " -f framemd5 - | grep -v '^#' | cut -d, -f3- > " +
              path(out + ".md5"));
        return read(path(out + ".md5"));
    };
    const std::string by_time = frames("0.4-0:00.8", "time.mkv"), by_frame = frames("10:20", "frame.mkv");
    EXPECT_EQ(std::count(by_time.begin(), by_time.end(), '\n'), 10);
    EXPECT_EQ(by_time, by_frame);
    EXPECT_EQ(frames("1.5-", "tail.mkv"), frames("38:", "tail2.mkv"));
}

}  // namespace
