// --range in times: what is read as a time, and the frames a time range gives.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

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
        {"1:30.5-2:00", 90.5, 120},
        {"90.5-", 90.5, -1},
        {"-0:02", 0, 2},
        {"1:00:00-1:00:01.25", 3600, 3601.25},
        {"0-0", 0, 0},
        {"2.5-2.5", 2.5, 2.5},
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
    EXPECT_EQ(frame_at(0.2, {25, 1}), 5);  // 0.2 * 25 is 5.000000000000001 in doubles
    EXPECT_EQ(frame_at(0.21, {25, 1}), 6);
    EXPECT_EQ(frame_at(1.001, {30000, 1001}), 30);
    EXPECT_EQ(frame_at(1.0, {30000, 1001}), 30);
}

class TimeRangeCommand : public command_fixture {
protected:
    // Frames that stop at 1.96 s and start again at 4.00 s, with audio throughout.
    std::string gap_clip()
    {
        const std::string in = path("in.mkv");
        EXPECT_EQ(shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x48:r=25:d=6 -f lavfi -i sine=d=6 -vf "
                        "\"setpts='if(gt(N,49),PTS+2/TB,PTS)'\" -fps_mode vfr -t 6 -c:v ffv1 -c:a flac " + in)
                      .status,
                  0);
        return in;
    }
    // A stream's packet times, in order.
    std::string times(const std::string& file, const char* stream)
    {
        shell(std::string("ffprobe -v error -select_streams ") + stream +
              " -show_entries packet=pts_time -of csv=p=0 " + file + " | sort -n > " + path("times.txt"));
        return read(path("times.txt"));
    }
};

TEST_F(TimeRangeCommand, ATimeRangeGivesTheFramesOfTheSameFrameRange)
{
    ASSERT_EQ(
        shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x48:r=25:d=2 -c:v libx264 " + path("in.mkv")).status,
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

// A compared frame before a part in times is refused where the part is found to begin, before
// any frame is filtered, as in frames; one after it where the reading leaves the part (only the
// frames' own times say where it ends), before the output is finished, with the same words.
TEST_F(TimeRangeCommand, ACompareFrameOutsideAPartInTimesIsRefused)
{
    ASSERT_EQ(
        shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x48:r=25:d=2 -c:v libx264 " + path("in.mkv")).status,
        0);
    struct outside {
        const char* range;
        const char* frame;
    };
    // After: a frame past the part's end, and the frame of context read at its end.
    for (const outside& c : {outside{"1-1.5", "3"}, {"0.4-0.8", "9"}, {"1-1.5", "40"}, {"0.4-0.8", "20"}}) {
        const outcome o = sorvane("--quiet --range " + std::string(c.range) + " --compare " + c.frame + " " +
                                  path("look.png") + " " + path("in.mkv") + " " + path("out.mkv"));
        EXPECT_EQ(o.status, 1) << c.range << " " << c.frame;
        EXPECT_EQ(o.err, std::string("sorvane: --compare ") + c.frame + ": the output has no such frame\n");
        EXPECT_FALSE(fs::exists(path("out.mkv"))) << c.range << " " << c.frame;
        EXPECT_FALSE(fs::exists(path("look.png"))) << c.range << " " << c.frame;
    }
    // The part's first and last frames.
    for (const char* frame : {"10", "19"}) {
        fs::remove(path("look.png"));
        const outcome inside = sorvane("--quiet --overwrite --range 0.4-0.8 --compare " + std::string(frame) + " " +
                                       path("look.png") + " " + path("in.mkv") + " " + path("out.mkv"));
        EXPECT_EQ(inside.status, 0) << frame << ": " << inside.err;
        EXPECT_TRUE(fs::exists(path("look.png"))) << frame;
    }
}

// On a clip of 15 frames a second for 10 s and then 30 a second, a time range holds the frames
// FFmpeg's command keeps for -ss and -to after its input, where the average rate would put it
// elsewhere.
TEST_F(TimeRangeCommand, ATimeRangeOfAVariableRateClipHoldsTheFramesFFmpegKeeps)
{
    const std::string in = path("in.mkv");
    ASSERT_EQ(shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x48:r=30:d=15 -vf "
                    "\"setpts='if(lt(N,150),N*2,150+N)/(30*TB)'\" -fps_mode passthrough -c:v libx264 -g 30 " +
                    in)
                  .status,
              0);
    // Each frame's time after the first, in seconds.
    const auto times = [&](const std::string& file) {
        shell("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " + file + " > " +
              path("times.txt"));
        std::istringstream lines(read(path("times.txt")));
        std::vector<double> t;
        double first = 0;
        for (double v; lines >> v;) {
            if (t.empty())
                first = v;
            t.push_back(v - first);
        }
        return t;
    };
    for (const auto& [from, to] : {std::pair{"15", "16"}, std::pair{"3", "4.5"}, std::pair{"9.9", "10.5"},
                                   std::pair{"9.95", "10.2"}, std::pair{"19.5", ""}}) {
        const std::string range = std::string(from) + "-" + to;
        const outcome o = sorvane("--quiet -y --codec ffv1 --range " + range + " " + in + " " + path("ours.mkv"));
        ASSERT_EQ(o.status, 0) << range << ": " << o.err;
        ASSERT_EQ(shell("ffmpeg -nostdin -v error -y -i " + in + " -ss " + std::string(from) +
                        (*to ? " -to " + std::string(to) : "") + " -c:v ffv1 " + path("theirs.mkv"))
                      .status,
                  0);
        const std::vector<double> ours = times(path("ours.mkv")), theirs = times(path("theirs.mkv"));
        EXPECT_GT(theirs.size(), 5U) << range;
        ASSERT_EQ(ours.size(), theirs.size()) << range;
        for (size_t n = 0; n < ours.size(); ++n)
            EXPECT_NEAR(ours[n], theirs[n], 0.0015) << range << ", frame " << n;  // the files' milliseconds
    }
}

// On a clip whose frames stop at 1.96 s and start again at 4.00 s, with audio throughout, a part
// in times holds the frames and the audio packets whose times lie in it, at the times FFmpeg's
// command gives them with the same options after its input (not counted from the first frame
// found), whether given as -ss/-to/-t or as --range.
TEST_F(TimeRangeCommand, APartOfAClipWithAGapHoldsWhatLiesBetweenItsTimes)
{
    const std::string in = gap_clip();
    for (const auto& [ffmpeg_part, ours] :
         {std::pair{"-ss 3 -to 5", "-ss 3 -to 5"}, std::pair{"-ss 3 -to 5", "--range 3-5"},
          std::pair{"-ss 3 -t 2", "-ss 3 -t 2"}, std::pair{"-ss 1.9 -to 4.1", "--range 1.9-4.1"},
          std::pair{"-ss 0 -to 3", "--range 0-3"}, std::pair{"-ss 3", "--range 3-"}}) {
        const outcome o = sorvane(std::string("--quiet -y --codec ffv1 ") + ours + " " + in + " " + path("ours.mkv"));
        ASSERT_EQ(o.status, 0) << ours << ": " << o.err;
        ASSERT_EQ(shell("ffmpeg -nostdin -v error -y -i " + in + " " + ffmpeg_part + " -c:v ffv1 -c:a copy " +
                        path("theirs.mkv"))
                      .status,
                  0);
        const std::string video = times(path("theirs.mkv"), "v");
        EXPECT_GT(std::count(video.begin(), video.end(), '\n'), 3) << ffmpeg_part;
        EXPECT_EQ(times(path("ours.mkv"), "v"), video) << ours;
        EXPECT_EQ(times(path("ours.mkv"), "a"), times(path("theirs.mkv"), "a")) << ours;
    }
}

// Parts of frames that meet at the gap, joined as docs/command.md joins them, hold what the whole
// run holds: the gap, and the audio in it, which the part before it keeps up to the next frame.
TEST_F(TimeRangeCommand, PartsOfFramesJoinedAcrossAGapKeepItAndItsAudio)
{
    const std::string in = gap_clip();
    for (const auto& [part, name] : {std::pair{"0:50", "part-1.mkv"}, std::pair{"50:", "part-2.mkv"}}) {
        const outcome o = sorvane(std::string("--quiet --codec ffv1 --range ") + part + " " + in + " " + path(name));
        ASSERT_EQ(o.status, 0) << part << ": " << o.err;
    }
    std::ofstream(path("parts.txt")) << "file 'part-1.mkv'\nfile 'part-2.mkv'\n";
    ASSERT_EQ(shell("ffmpeg -nostdin -v error -f concat -safe 0 -i " + path("parts.txt") + " -c copy " +
                    path("joined.mkv"))
                  .status,
              0);
    ASSERT_EQ(sorvane("--quiet --codec ffv1 " + in + " " + path("whole.mkv")).status, 0);
    EXPECT_EQ(times(path("joined.mkv"), "v"), times(path("whole.mkv"), "v"));
    EXPECT_EQ(times(path("joined.mkv"), "a"), times(path("whole.mkv"), "a"));
}

}  // namespace
