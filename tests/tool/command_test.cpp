// The sorvane command end to end: real and made-up clips through files and pipes, and every
// kind of bad input it must refuse with one clear line.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "tests/tool/command_fixture.h"
#include "tool/run/progress.h"
#include "tool/run/runner.h"

namespace {

class Command : public command_fixture {};

constexpr const char* QUIET_ZERO_REPLACING = "--quiet -y --luma-low 0 --luma-high 0 --chroma-low 0 --chroma-high 0 ";

struct y4m_layout {
    const char* colorspace;
    int num, den;  // samples per pixel
};

TEST_F(Command, ZeroStrengthReturnsEightBitInputUnchanged)
{
    for (const char* colorspace : {"C420jpeg", "C420mpeg2", "C422", "C444", "Cmono"}) {
        for (auto [w, h] : {std::pair{64, 48}, std::pair{37, 21}}) {  // odd sizes round chroma up
            const std::string in = make_clip("in.y4m", w, h, colorspace, 4);
            const outcome o = sorvane(std::string(QUIET_ZERO_REPLACING) + in + " " + path("out.y4m"));
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(read(path("out.y4m")), read(in)) << colorspace << " " << w << "x" << h;
        }
    }
}

TEST_F(Command, RealClipsGoThroughFilesAndPipes)
{
    const std::string clip = SORVANE_SAMPLE_CLIP;
    for (const char* pix_fmt : {"yuv420p", "yuv444p", "yuv420p10le", "yuv444p10le"}) {
        const std::string in = path(std::string(pix_fmt) + ".y4m");
        ASSERT_EQ(shell("ffmpeg -v error -i " + clip + " -vsync passthrough -pix_fmt " + pix_fmt +
                        " -strict -1 -f yuv4mpegpipe " + in).status, 0);
        const outcome file_run = sorvane("--quiet -y " + in + " " + path("file.y4m"));
        ASSERT_EQ(file_run.status, 0) << file_run.err;
        const outcome pipe_run = shell("cat " + in + " | " + SORVANE_COMMAND + " --quiet - - > " + path("pipe.y4m"));
        ASSERT_EQ(pipe_run.status, 0) << pipe_run.err;
        const std::string original = read(in), filtered = read(path("file.y4m"));
        EXPECT_EQ(filtered, read(path("pipe.y4m"))) << pix_fmt << ": a stream of unknown length filters the same";
        EXPECT_EQ(filtered.size(), original.size()) << pix_fmt;
        EXPECT_EQ(filtered.substr(0, filtered.find('\n')), original.substr(0, original.find('\n'))) << pix_fmt;
        EXPECT_NE(filtered, original) << pix_fmt << ": the noise was reduced";
    }
    // Any other file is decoded with FFmpeg and gives what its YUV4MPEG2 form gives.
    ASSERT_EQ(sorvane("--quiet " + clip + " " + path("decoded.y4m")).status, 0);
    ASSERT_EQ(sorvane("--quiet " + path("yuv420p.y4m") + " " + path("from_y4m.y4m")).status, 0);
    const std::string decoded = read(path("decoded.y4m")), from_y4m = read(path("from_y4m.y4m"));
    EXPECT_EQ(decoded.substr(decoded.find('\n')), from_y4m.substr(from_y4m.find('\n')));
}

TEST_F(Command, AdjacentRangesJoinIntoTheWholeRun)
{
    const std::string in = make_clip("in.y4m", 40, 30, "C420jpeg", 11);
    ASSERT_EQ(sorvane("--quiet " + in + " " + path("whole.y4m")).status, 0);
    std::string joined;
    for (const char* range : {"0:1", "1:5", "5:6", "6:11"}) {
        ASSERT_EQ(sorvane(std::string("--quiet -y --range ") + range + " " + in + " " + path("part.y4m")).status, 0);
        const std::string part = read(path("part.y4m"));
        joined += joined.empty() ? part : part.substr(part.find('\n') + 1);
    }
    EXPECT_EQ(joined, read(path("whole.y4m")));
}

// Two TS clips joined byte after byte: the second's own times go back 1 s, into the first's.
// A range in it holds the frames a whole run gives, not those whose own times match.
TEST_F(Command, ARangeAfterATimeJumpGivesTheWholeRunsFrames)
{
    const std::string encode = "ffmpeg -v error -f lavfi -i testsrc=s=64x48:r=25:d=2 -c:v mpeg2video -g 12 -bf 0 ";
    ASSERT_EQ(shell(encode + path("a.ts")).status, 0);
    ASSERT_EQ(shell(encode + "-vf hflip -output_ts_offset 1 " + path("b.ts")).status, 0);
    ASSERT_EQ(shell("cat " + path("a.ts") + " " + path("b.ts") + " > " + path("joined.ts")).status, 0);
    ASSERT_EQ(sorvane("--quiet " + path("joined.ts") + " " + path("whole.y4m")).status, 0);
    const outcome part = sorvane("--quiet --range 60:62 " + path("joined.ts") + " " + path("part.y4m"));
    ASSERT_EQ(part.status, 0) << part.err;
    const std::string whole = read(path("whole.y4m")), frames = read(path("part.y4m"));
    const size_t frame_size = 6 + 64 * 48 * 3 / 2;
    const size_t first = whole.find('\n') + 1 + 60 * frame_size;
    ASSERT_GE(whole.size(), first + 2 * frame_size);
    EXPECT_EQ(frames.substr(frames.find('\n') + 1), whole.substr(first, 2 * frame_size));
}

TEST_F(Command, ComparePictureShowsBeforeAndAfter)
{
    const std::string in = make_clip("in.y4m", 40, 30, "C420jpeg", 3);
    const outcome o = sorvane("--quiet --compare 1 " + path("c.png") + " " + in + " " + path("out.y4m"));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string png = read(path("c.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 80u);
    EXPECT_EQ(be32(20), 30u);

    // Any other picture format is written as its name asks.
    for (const auto& [name, magic] : {std::pair{"c.jpg", std::string("\xFF\xD8\xFF")},
                                      std::pair{"c.bmp", std::string("BM")}, std::pair{"c.tiff", std::string("II*")}}) {
        const outcome named = sorvane("--quiet -y --compare 1 " + path(name) + " " + in + " " + path("out.y4m"));
        ASSERT_EQ(named.status, 0) << name << ": " << named.err;
        EXPECT_EQ(read(path(name)).substr(0, magic.size()), magic) << name;
    }

    const outcome missing = sorvane("--quiet --compare 3 " + path("none.png") + " " + in + " " + path("out.y4m"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("--compare 3: the output has no such frame"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(path("none.png")));
}

// With the filter off, the picture's "before" half is FFmpeg's own picture of that frame: the
// input's matrix and range give its colours, and its pixels keep their shape.
TEST_F(Command, ComparePictureHasTheColoursAndPixelShapeOfFFmpegsPicture)
{
    struct {
        const char* matrix;
        const char* range;
        const char* sar;
    } const cases[] = {{"bt470bg", "tv", "1/1"}, {"bt709", "tv", "1/1"}, {"bt2020nc", "tv", "1/1"},
                       {"bt709", "pc", "1/1"},   {"bt470bg", "tv", "64/45"}};
    const auto rgb = [&](const std::string& picture, const std::string& crop) {
        shell("ffmpeg -nostdin -v error -i " + picture + " -vf crop=" + crop + " -f rawvideo -pix_fmt rgb24 - > " +
              path("rgb"));
        return read(path("rgb"));
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.matrix) + " " + c.range + " " + c.sar, in = path("in.mkv");
        ffmpeg(std::string("-f lavfi -i smptehdbars=s=128x72:d=0.12 -vf setsar=") + c.sar +
               " -c:v ffv1 -colorspace " + c.matrix + " -color_range " + c.range + " " + in);
        const outcome o = sorvane(std::string("--quiet -y --luma-low 0 --luma-high 0 --chroma-low 0 --chroma-high 0 "
                                              "--compare 1 ") + path("ours.png") + " " + in + " " + path("out.mkv"));
        ASSERT_EQ(o.status, 0) << what << ": " << o.err;
        ffmpeg("-i " + in + " -vf trim=start_frame=1 -frames:v 1 " + path("theirs.png"));
        const std::string ours = rgb(path("ours.png"), "128:72:0:0"), theirs = rgb(path("theirs.png"), "128:72:0:0");
        ASSERT_EQ(ours.size(), theirs.size()) << what;
        int most = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            most = std::max(most, std::abs(static_cast<uint8_t>(ours[i]) - static_cast<uint8_t>(theirs[i])));
        EXPECT_LE(most, 2) << what;
        const std::string shape = "-show_entries stream=sample_aspect_ratio -of csv=p=0 ";
        shell("ffprobe -v error " + shape + path("ours.png") + " > " + path("ours.txt"));
        shell("ffprobe -v error " + shape + path("theirs.png") + " > " + path("theirs.txt"));
        EXPECT_EQ(read(path("ours.txt")), read(path("theirs.txt"))) << what;
    }
}

TEST_F(Command, DemoImprovesTheNoisyClip)
{
    const outcome o = shell(std::string(SORVANE_COMMAND) + " --demo " + path("demo") + " > " + path("demo.txt"));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string report = read(path("demo.txt"));
    double noisy = 0, filtered = 0;
    const size_t at = report.find("noisy ");
    ASSERT_NE(at, std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "noisy %lf dB, filtered %lf dB", &noisy, &filtered), 2) << report;
    EXPECT_GT(filtered, noisy + 0.5);
    for (const char* file : {"clean.y4m", "noisy.y4m", "filtered.y4m", "compare.png"})
        EXPECT_TRUE(fs::exists(dir / "demo" / file)) << file;
}

struct bad_case {
    const char* what;
    std::string input;    // file contents
    const char* message;  // part of the one line on standard error
};

TEST_F(Command, BadInputGetsOneLineAndNoFinishedFile)
{
    const bad_case cases[] = {
        {"not a video", std::string(3000, 'x'), "cannot read"},
        {"no width", "YUV4MPEG2 H8 F25:1\nFRAME\n", "no W"},
        {"bad field", "YUV4MPEG2 W16 H8 Qx\n", "unknown field"},
        {"unsupported format", "YUV4MPEG2 W16 H8 C411\n", "unsupported"},
        {"too wide", "YUV4MPEG2 W70000 H8\n", "outside what the filter takes"},
        {"empty", "", "empty"},
    };
    for (const bad_case& c : cases) {
        std::ofstream(path("bad.y4m"), std::ios::binary) << c.input;
        fs::remove(path("out.y4m"));
        const outcome o = sorvane("--quiet " + path("bad.y4m") + " " + path("out.y4m"));
        EXPECT_EQ(o.status, 1) << c.what;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.what << ": " << o.err;
        EXPECT_FALSE(fs::exists(path("out.y4m"))) << c.what;
    }
}

TEST_F(Command, FramesWrittenBeforeAFailureStayInTheTemporaryFile)
{
    const std::string good = read(make_clip("good.y4m", 16, 8, "C420jpeg", 4));
    std::ofstream(path("cut.y4m"), std::ios::binary) << good.substr(0, good.size() - 5);
    const outcome o = sorvane("--quiet --strict " + path("cut.y4m") + " " + path("out.y4m"));
    ASSERT_EQ(o.status, 1);
    const size_t at = o.err.find("the frames written so far are in ");
    ASSERT_NE(at, std::string::npos) << o.err;
    const std::string kept = o.err.substr(at + 33, o.err.size() - at - 34);
    EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_FALSE(fs::exists(path("out.y4m")));
}

TEST_F(Command, OutputsThatCannotBeWrittenFail)
{
    const std::string in = make_clip("in.y4m", 64, 48, "C420jpeg", 30);
    const outcome full = sorvane("--quiet " + in + " /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("No space left"), std::string::npos) << full.err;
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is written, never replaced";

    const outcome piped = shell("bash -c 'set -o pipefail; " + std::string(SORVANE_COMMAND) + " --quiet " + in +
                                " - | head -c 10 > /dev/null'");
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("Broken pipe"), std::string::npos) << piped.err;

    const outcome missing = sorvane("--quiet " + path("nowhere.y4m") + " " + path("out.y4m"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

// An MPEG-TS whose audio begins only once the video is under way: the stream appears after the
// output was begun, and is left out with one line; every frame is still written.
TEST_F(Command, AStreamThatAppearsLateInAPipeIsLeftOutWithOneLine)
{
    ASSERT_EQ(
        shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 3 -c:v mpeg2video " + path("a.ts")).status, 0);
    ASSERT_EQ(shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 1 -c:v mpeg2video "
                    "-c:a mp2 -output_ts_offset 3 " + path("b.ts")).status, 0);
    const outcome o = shell("cat " + path("a.ts") + " " + path("b.ts") + " | " + SORVANE_COMMAND + " -c ffv1 - " +
                            path("out.mkv") + " > /dev/null");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("warning: stream 1 (mp2) appeared after the output was begun and is left out"),
              std::string::npos) << o.err;
    // The joint of the two streams is also a damaged packet to the reader, which says so once.
    EXPECT_EQ(o.err.find("appeared after"), o.err.rfind("appeared after")) << o.err << ": the warning once";
    const outcome probed =
        shell("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 " +
              path("out.mkv") + " > " + path("probe.txt"));
    ASSERT_EQ(probed.status, 0) << probed.err;
    EXPECT_EQ(read(path("probe.txt")), "ffv1,100\n");
}

// Before a range the reader drops the other streams' packets as it passes, rather than hold all
// of them: the audio of the range is the same from a pipe as from a file that seeks.
TEST_F(Command, ARangeFromAPipeKeepsTheSameAudioAsFromAFile)
{
    const auto audio = [&](const std::string& file) {
        const outcome o = shell("ffmpeg -v error -i " + file + " -map 0:a -c copy -f framemd5 - | grep -v '^#' > " +
                                path("audio.txt"));
        EXPECT_EQ(o.status, 0) << o.err;
        return read(path("audio.txt"));
    };
    struct part {
        const char* input;
        const char* codecs;
        const char* range;
    };
    // The second seeks back over the packets a frame-threaded decoder read ahead when the input
    // was opened.
    for (const part& p :
         {part{"in.mkv", "-c:v ffv1 -c:a flac", "50:75"}, part{"in-h264.mkv", "-c:v libx264 -c:a aac", "3:20"}}) {
        const std::string in = path(p.input);
        ASSERT_EQ(shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=330 "
                        "-t 4 " +
                        std::string(p.codecs) + " " + in)
                      .status,
                  0);
        const std::string args = std::string(QUIET_ZERO_REPLACING) + "-y -c ffv1 --range " + p.range + " ";
        ASSERT_EQ(sorvane(args + in + " " + path("file.mkv")).status, 0) << p.range;
        const outcome piped = shell("cat " + in + " | " + SORVANE_COMMAND + " " + args + "- " + path("pipe.mkv"));
        ASSERT_EQ(piped.status, 0) << p.range << ": " << piped.err;
        const std::string from_file = audio(path("file.mkv"));
        EXPECT_GT(std::count(from_file.begin(), from_file.end(), '\n'), 5) << p.range << ": " << from_file;
        EXPECT_EQ(audio(path("pipe.mkv")), from_file) << p.input << " " << p.range;
    }
}

// The filtered samples are converted back by the filter when it would wait, else by the writer;
// which one it is depends on timing, so each is forced here: both give the same file.
TEST_F(Command, BothSidesThatConvertBackGiveTheSameOutput)
{
    for (const char* colorspace : {"C420jpeg", "C444p10"}) {
        const std::string in = make_clip("in.y4m", 48, 32, colorspace, 8);
        for (const char* range : {"", "3:7"}) {
            std::string outputs[2];
            int n = 0;
            for (const converting_side side : {converting_side::filter, converting_side::writer}) {
                run_request r;
                r.input = in;
                r.output = path("out" + std::to_string(n) + ".y4m");
                r.quiet = true;
                r.overwrite = true;
                if (*range) {
                    r.range_begin = 3;
                    r.range_end = 7;
                }
                r.converts_back = side;
                EXPECT_EQ(run(r).frames, *range ? 4 : 8) << colorspace << " " << range;
                outputs[n] = read(r.output);
                ++n;
            }
            EXPECT_EQ(outputs[0], outputs[1]) << colorspace << " " << range;
            EXPECT_NE(outputs[0].substr(outputs[0].find('\n')), read(in).substr(read(in).find('\n')))
                << colorspace << ": filtered";
        }
    }
}

// The conversions run in stripes on the plug-in's threads: the output is the same at every
// count, on sizes whose rows and chroma rows do not divide evenly, by either side converting back.
TEST_F(Command, OutputIsTheSameAtEveryThreadCount)
{
    struct clip_case {
        const char* colorspace;
        int w, h;
    };
    for (const clip_case c : {clip_case{"C420jpeg", 99, 37}, {"C422", 67, 25}, {"C444p10", 45, 19}, {"C420jpeg", 35, 5}}) {
        const std::string in = make_clip("in.y4m", c.w, c.h, c.colorspace, 6);
        for (const converting_side side : {converting_side::filter, converting_side::writer}) {
            std::string first;
            for (const int threads : {1, 2, 3, 8}) {
                run_request r;
                r.input = in;
                r.output = path("out.y4m");
                r.quiet = true;
                r.overwrite = true;
                r.threads = threads;
                r.converts_back = side;
                ASSERT_EQ(run(r).frames, 6) << c.colorspace;
                const std::string out = read(r.output);
                if (threads == 1)
                    first = out;
                else
                    EXPECT_TRUE(out == first) << c.colorspace << " " << c.w << "x" << c.h << ", " << threads
                                              << " threads, side " << static_cast<int>(side);
            }
        }
    }
}

// A file FFmpeg's command opens is opened, though its probe ends before a frame of video is
// decoded; what a pipe cannot give is said, with what to do instead.
TEST_F(Command, WhatFFmpegOpensIsOpenedAndAPipeSaysWhatItCannotGive)
{
    const auto count = [&](const std::string& file) {
        const std::string entries = "-count_frames -show_entries stream=nb_read_frames -of csv=p=0 ";
        const outcome o = shell("ffprobe -v error -select_streams v " + entries + file + " > " + path("count.txt"));
        EXPECT_EQ(o.status, 0) << o.err;
        return std::atoi(read(path("count.txt")).c_str());
    };
    // A second of video beside 20 seconds of PCM: FFmpeg's probe stops within the audio.
    const std::string late = path("late.mkv");
    const std::string inputs = "-t 1 -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=duration=20 ";
    ASSERT_EQ(shell("ffmpeg -v error " + inputs + "-c:v libx264 -c:a pcm_s16le " + late).status, 0);
    ASSERT_EQ(shell("ffmpeg -v error -i " + late + " " + path("theirs.mkv")).status, 0);
    const outcome opened = sorvane(std::string(QUIET_ZERO_REPLACING) + late + " " + path("ours.mkv"));
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(count(path("ours.mkv")), count(path("theirs.mkv")));

    // MP4's index after its data: read by name, or from a pipe once moved to the front.
    const std::string tail = path("tail.mp4"), front = path("front.mp4");
    const std::string noise =
        std::string("-f lavfi -i \"nullsrc=s=320x240:r=25,geq=lum='random(1)*255':cb=128:cr=128\" ") +
        "-frames:v 10 -c:v mjpeg -q:v 1 -pix_fmt yuvj420p ";
    ASSERT_EQ(shell("ffmpeg -v error " + noise + tail).status, 0);
    ASSERT_EQ(shell("ffmpeg -v error " + noise + "-movflags +faststart " + front).status, 0);
    const outcome piped = shell("cat " + tail + " | " + SORVANE_COMMAND + " " + QUIET_ZERO_REPLACING + "- " + path("piped.mkv"));
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("standard input is an MP4 or MOV whose index (moov) follows its data, which a pipe "
                             "cannot go back to: give the file's name instead"),
              std::string::npos)
        << piped.err;
    EXPECT_FALSE(fs::exists(path("piped.mkv")));
    EXPECT_EQ(sorvane(std::string(QUIET_ZERO_REPLACING) + tail + " " + path("named.mkv")).status, 0);
    EXPECT_EQ(shell("cat " + front + " | " + SORVANE_COMMAND + " " + QUIET_ZERO_REPLACING + "- " + path("piped.mkv")).status, 0);
    EXPECT_EQ(count(path("piped.mkv")), 10);
}

// The progress line's total, where the container counts no frames, is those that begin within
// its duration: AAC's priming makes Matroska's 2.023 s for 50 frames at 25 a second, which
// are 50, not 51 (and 60 at 30000/1001, not 61).
TEST_F(Command, TheProgressTotalIsTheFramesWithinTheDuration)
{
    for (const auto& [rate, frames] : {std::pair{"25", 50}, std::pair{"30000/1001", 60}}) {
        ffmpeg(std::string("-f lavfi -i testsrc2=s=64x48:r=") + rate + " -f lavfi -i sine -frames:v " +
               std::to_string(frames) + " -t 2.002 -c:v libx264 -c:a aac " + path("in.mkv"));
        EXPECT_EQ(open_video_source(path("in.mkv"))->estimated_frame_count(), frames) << rate;
    }
}

// An encoder that looks ahead holds frames it has taken, and encodes them when it is finished:
// the time left counts them, so that it does not say 0:00 while they are encoded.
TEST_F(Command, TheTimeLeftCountsTheFramesTheEncoderStillHolds)
{
    const std::string in = make_clip("in.y4m", 64, 48, "C420jpeg", 30);
    for (const auto& [codec, holds] : {std::pair{"libx264", true}, {"ffv1", false}}) {
        const std::unique_ptr<video_source> source = open_video_source(in);
        std::FILE* out = std::fopen(path("out.mkv").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        sink_choice choice;
        choice.codec = codec;
        const std::unique_ptr<video_sink> sink =
            open_av_sink(out, {path("out.mkv"), in, true}, choice, output_kind::container, source->description(), {});
        planar_frame frame;
        long long most = 0;
        for (long long i = 0; source->read(frame, i); ++i) {
            sink->write(frame);
            most = std::max(most, sink->frames_held());
        }
        EXPECT_EQ(most > 0, holds) << codec << " held " << most;
        sink->finish();
        EXPECT_EQ(sink->frames_held(), 0) << codec;
        std::fclose(out);
    }
    // Every frame taken at 10 a second, 60 of them still in the encoder.
    EXPECT_NE(progress_line(300, 300, 60, 30.0, 0.04).find(" 0:06 left"), std::string::npos);
    EXPECT_NE(progress_line(300, 300, 0, 30.0, 0.04).find(" 0:00 left"), std::string::npos);
}

// Under a limit on the user's threads, whichever thread cannot start (the signal watcher, FFmpeg's
// decoder threads, the run's reader and writer, the plug-in's thread service) the run fails with
// the one line the reference gives, exit status 1; the help and the version start no thread.
TEST_F(Command, AThreadThatCannotStartIsSaidSo)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "SKIPPED: ThreadSanitizer's own threads count against the limit";
#endif
    if (geteuid() != 0 || shell("command -v prlimit setpriv > /dev/null").status != 0)
        GTEST_SKIP() << "SKIPPED: a thread limit for another user needs root, prlimit and setpriv";
    const std::string mp4 = path("in.mp4");
    ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -t 0.4 -c:v libx264 " + mp4);
    const std::string y4m = make_clip("in.y4m", 64, 48, "C420jpeg", 10);
    // The user nobody, which runs nothing else here, allowed `n` threads in all. LeakSanitizer's
    // check at the exit needs a thread of its own, which the limit refuses it.
#if defined(__SANITIZE_ADDRESS__)
    const std::string no_leak_check = "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 ";
#else
    const std::string no_leak_check;
#endif
    const auto limited = [&](int n, const std::string& args) {
        return shell(no_leak_check + "prlimit --nproc=" + std::to_string(n) +
                     " setpriv --reuid=65534 --regid=65534 --clear-groups " + SORVANE_COMMAND + " " + args);
    };
    const outcome version = limited(1, "--version > /dev/null");
    EXPECT_EQ(version.status, 0) << version.err;
    for (const std::string& in : {mp4, y4m}) {
        int failed = 0;
        int n = 1;
        for (; n <= 128; ++n) {
            const outcome o = limited(n, "-q " + in + " -f null -");
            if (o.status == 0)
                break;
            ++failed;
            EXPECT_EQ(o.status, 1) << in << " with " << n << " threads";
            EXPECT_EQ(o.err, "sorvane: cannot start a thread: Resource temporarily unavailable\n")
                << in << " with " << n << " threads";
        }
        EXPECT_GT(failed, 1) << in;  // the watcher's and at least one more
        EXPECT_LE(n, 128) << in << ": never ran";
    }
}

struct choice_case {
    const char* args;
    const char* output;
    const char* message;
};

TEST_F(Command, FormatAndEncoderChoicesAreCheckedBeforeAnythingIsWritten)
{
    const std::string in = make_clip("in.y4m", 64, 48, "C420jpeg", 3);
    const choice_case cases[] = {
        {"--format nosuch", "out.mkv", "--format nosuch: FFmpeg has no such format"},
        {"-c libx264 --crf 100", "out.mkv", "--crf 100: the encoder libx264 takes 0 to 51"},
        {"-c libvpx-vp9 --crf 64", "out.webm", "--crf 64: the encoder libvpx-vp9 takes 0 to 63"},
        {"-c ffv1 --crf 10", "out.mkv", "--crf: the encoder ffv1 has no constant quality setting"},
        {"-c libvpx-vp9 --crf 30.5", "out.webm", "--crf 30.5: the encoder libvpx-vp9 takes 0 to 63, whole numbers"},
        {"-c nosuch", "out.mkv", "no video encoder named nosuch"},
        // Where nothing is encoded, an encoder's options are refused rather than ignored.
        {"--codec libx264", "out.y4m", "--codec: the output is YUV4MPEG2, raw frames that nothing encodes"},
        {"-crf 20", "out.y4m", "--crf: the output is YUV4MPEG2"},
        {"-preset slow", "out.y4m", "--encoder-option or --preset: the output is YUV4MPEG2"},
        {"--format-option k=v", "out.y4m", "--format-option: the output is YUV4MPEG2"},
    };
    for (const choice_case& c : cases) {
        const outcome o = sorvane(std::string("--quiet ") + c.args + " " + in + " " + path(c.output));
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2)
            << c.args << ": only the clip and stderr.txt";
    }
    const outcome piped = shell(std::string(SORVANE_COMMAND) + " --quiet --crf 20 " + in + " - > /dev/null");
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("--crf: the output is YUV4MPEG2"), std::string::npos) << piped.err;
    const outcome fine = sorvane(std::string("--quiet -c libx264 --crf 51 ") + in + " " + path("out.mkv"));
    EXPECT_EQ(fine.status, 0) << fine.err;
    // A codec's name is its default encoder, as in FFmpeg's command; x264 takes fractions.
    const outcome named = sorvane(std::string("--quiet -y --codec h264 --crf 18.5 ") + in + " " + path("out.mkv"));
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_NE(read(path("out.mkv")).find("x264 - core"), std::string::npos);
}

struct option_case {
    const char* args;
    const char* message;
};

TEST_F(Command, SettingsOutOfRangeAreRefusedByName)
{
    const option_case cases[] = {
        {"--luma-low 11 a b", "--luma-low (輝度L) takes a whole number from 0 to 10, not 11"},
        {"--luma-high -1 a b", "--luma-high (輝度H) takes a whole number from 0 to 10, not '-1'"},
        {"--chroma-low 99 a b", "--chroma-low (色L) takes a whole number from 0 to 10, not 99"},
        {"--chroma-high x a b", "--chroma-high (色H) takes a whole number from 0 to 10, not 'x'"},
        {"--range 5:2 a b", "ends before it begins"},
        {"--range 3:3 a b", "--range 3:3 holds no frame"},
        {"--range 1:x a b", "--range takes A:B, frame numbers 0 or more"},
        {"--compare -1 c.png a b", "--compare takes a frame number (0 or more), not '-1'"},
        {"--codec '' a b", "--codec takes an encoder's name, not an empty name"},
        {"--format= a b", "--format takes a format's name, not an empty name"},
        {"--demo d a b", "--demo makes its own clip and takes no INPUT or OUTPUT, not 'a'"},
        {"--crf", "--crf needs a value: N"},
        {"--frobnicate a b", "unknown option"},
        {"onlyone", "give an INPUT and an OUTPUT"},
    };
    for (const option_case& c : cases) {
        const outcome o = sorvane(c.args);
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
    }
    const outcome help = shell(std::string(SORVANE_COMMAND) + " --help > " + path("help.txt"));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(read(path("help.txt")).find("輝度L"), std::string::npos);
}

}  // namespace
