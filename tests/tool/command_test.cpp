// The sorvane command end to end: real and made-up clips through files and pipes, and every
// kind of bad input it must refuse with one clear line.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "tests/tool/command_fixture.h"

namespace {

class Command : public command_fixture {};

constexpr const char* ZERO = "--quiet -y --luma-low 0 --luma-high 0 --chroma-low 0 --chroma-high 0 ";

struct layout_case {
    const char* colorspace;
    int num, den;  // samples per pixel
};

TEST_F(Command, ZeroStrengthReturnsEightBitInputUnchanged)
{
    for (const char* colorspace : {"C420jpeg", "C420mpeg2", "C422", "C444", "Cmono"}) {
        for (auto [w, h] : {std::pair{64, 48}, std::pair{37, 21}}) {  // odd sizes round chroma up
            const std::string in = make_clip("in.y4m", w, h, colorspace, 4);
            const outcome o = sorvane(std::string(ZERO) + in + " " + path("out.y4m"));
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

    const outcome missing = sorvane("--quiet --compare 3 " + path("none.png") + " " + in + " " + path("out.y4m"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("--compare 3: the output has no such frame"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(path("none.png")));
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

struct option_case {
    const char* args;
    const char* message;
};

TEST_F(Command, SettingsOutOfRangeAreRefusedByName)
{
    const option_case cases[] = {
        {"--luma-low 11 a b", "--luma-low (輝度L) must be 0 to 10"},
        {"--luma-high -1 a b", "--luma-high (輝度H) needs a whole number"},
        {"--chroma-low 99 a b", "--chroma-low (色L) must be 0 to 10"},
        {"--chroma-high x a b", "--chroma-high (色H) needs a whole number"},
        {"--range 5:2 a b", "ends before it begins"},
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
