// What the written file says of its own streams, against FFmpeg's readers: the clip's rate in an
// elementary stream's headers, a duration on every video packet, the audio of inputs that leave
// its layout unset, audio copied out of AVI, audio mixed down for an encoder of fewer channels,
// the nearest rate an encoder takes; the plan printed as FFmpeg prints its mapping, and an encoder's refusal in
// FFmpeg's own words.
#include <algorithm>

#include "tests/tool/command_fixture.h"

namespace {

class WrittenStreams : public command_fixture {
protected:
    std::string probe(const std::string& args)
    {
        const outcome o = shell("ffprobe -v error " + args + " > " + path("stdout.txt"));
        EXPECT_EQ(o.status, 0) << args << ": " << o.err;
        return read(path("stdout.txt"));
    }
    // FFmpeg's command decodes the file without a word: no error, no timestamp out of order.
    void expect_clean_decoding(const std::string& file)
    {
        const outcome decoded = shell("ffmpeg -nostdin -v error -i " + file + " -f null -");
        EXPECT_EQ(decoded.status, 0) << file;
        EXPECT_EQ(decoded.err, "") << file;
    }
    // 25 frames a second in MP4, whose clock (1/12800) is no frame's length.
    std::string mp4_clip()
    {
        const std::string in = path("in.mp4");
        ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -c:v libx264 -c:a aac " + in);
        return in;
    }
};

struct elementary_case {
    const char* output;
};

class ElementaryStreams : public WrittenStreams, public ::testing::WithParamInterface<elementary_case> {};

// FFmpeg reads an elementary stream's rate from its own headers: copied into MP4 again, the clip
// lasts as long as FFmpeg's command's own elementary stream does, not a millisecond.
TEST_P(ElementaryStreams, TheStreamStatesTheClipsRate)
{
    const std::string in = mp4_clip(), out = path(GetParam().output),
                      theirs = path(std::string("ffmpeg-") + GetParam().output);
    const outcome o = sorvane(std::string("--quiet ") + ZERO_STRENGTH + in + " " + out);
    ASSERT_EQ(o.status, 0) << o.err;
    ffmpeg("-i " + in + " " + theirs);
    EXPECT_EQ(probe("-show_entries stream=r_frame_rate -of csv=p=0 " + out), "25/1\n");
    const auto seconds_again = [&](const std::string& file) {
        ffmpeg("-i " + file + " -c copy " + file + ".mp4");
        return std::atof(probe("-show_entries format=duration -of csv=p=0 " + file + ".mp4").c_str());
    };
    EXPECT_GT(seconds_again(theirs), 0.5);
    EXPECT_NEAR(seconds_again(out), seconds_again(theirs), 0.001);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ElementaryStreams,
                         ::testing::Values(elementary_case{"out.h264"}, elementary_case{"out.hevc"}));

class PacketDurations : public WrittenStreams, public ::testing::WithParamInterface<elementary_case> {};

TEST_P(PacketDurations, EveryVideoPacketHasItsFramesDuration)
{
    const std::string in = mp4_clip(), out = path(GetParam().output);
    const outcome o = sorvane(std::string("--quiet ") + ZERO_STRENGTH + in + " " + out);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string durations = probe("-select_streams v -show_entries packet=duration_time -of csv=p=0 " + out);
    std::istringstream lines(durations);
    int packets = 0;
    for (std::string line; std::getline(lines, line); ++packets)
        EXPECT_NEAR(std::atof(line.c_str()), 0.04, 0.0005) << "packet " << packets << ": " << line;
    EXPECT_EQ(packets, 25);
}

INSTANTIATE_TEST_SUITE_P(Outputs, PacketDurations,
                         ::testing::Values(elementary_case{"out.mp4"}, elementary_case{"out.mov"},
                                           elementary_case{"out.mkv"}, elementary_case{"out.nut"}));

struct unset_layout_case {
    const char* input;
    const char* made;  // FFmpeg's arguments for the input's codecs
};

class UnsetLayouts : public WrittenStreams, public ::testing::WithParamInterface<unset_layout_case> {};

// These demuxers leave the layout of the audio unset; FFmpeg's command takes the default layout
// for the channel count and writes AAC, and so does sorvane, with no warning.
TEST_P(UnsetLayouts, TheAudioGoesIntoMp4WithTheDefaultLayout)
{
    const std::string in = path(GetParam().input);
    ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -ac 2 " + std::string(GetParam().made) +
           " " + in);
    ASSERT_EQ(probe("-select_streams a -show_entries stream=channel_layout -of csv=p=0 " + in), "unknown\n")
        << "the input no longer leaves its layout unset";
    const outcome o = sorvane(std::string("--quiet ") + ZERO_STRENGTH + in + " " + path("out.mp4"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(probe("-select_streams a -show_entries stream=codec_name,channel_layout -of csv=p=0 " + path("out.mp4")),
              "aac,stereo\n");
}

// Copied where the format holds it as it is (PCM into MOV), the audio gets the same default
// layout, which MOV then states.
TEST_P(UnsetLayouts, ACopyIntoMovGetsTheDefaultLayout)
{
    const std::string in = path(GetParam().input);
    ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -f lavfi -i sine=r=48000:d=0.4 -ac 2 " +
           std::string(GetParam().made) + " " + in);
    const outcome o = sorvane(std::string("--quiet ") + ZERO_STRENGTH + in + " " + path("out.mov"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(probe("-select_streams a -show_entries stream=channel_layout -of csv=p=0 " + path("out.mov")),
              "stereo\n");
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnsetLayouts,
                         ::testing::Values(unset_layout_case{"in.wmv", "-c:v wmv2 -c:a wmav2"},
                                           unset_layout_case{"in.avi", "-c:v mpeg4 -c:a pcm_s16le"},
                                           unset_layout_case{"in.mxf", "-c:v mpeg2video -c:a pcm_s16le"}),
                         [](const ::testing::TestParamInfo<unset_layout_case>& i) {
                             return std::string(i.param.input).substr(3);
                         });

struct avi_copy_case {
    const char* audio;  // the encoder FFmpeg's command made the input's audio with
};

class AviCopies : public WrittenStreams, public ::testing::WithParamInterface<avi_copy_case> {};

// Audio copied from AVI into AVI, where FFmpeg's command converts AAC: the copy's packets keep
// their times (the reader's block alignment would make them several times too small), decode
// without a word, and the audio lasts as long as FFmpeg's command's.
TEST_P(AviCopies, TheAudioKeepsItsTimes)
{
    const std::string in = path("in.avi"), out = path("out.avi"), theirs = path("ffmpeg.avi");
    ffmpeg(std::string("-f lavfi -i testsrc2=s=64x48:r=25:d=2 -f lavfi -i sine=d=2 -c:v mpeg4 -c:a ") +
           GetParam().audio + " " + in);
    const outcome o = sorvane(std::string("--quiet ") + ZERO_STRENGTH + in + " " + out);
    ASSERT_EQ(o.status, 0) << o.err;
    ffmpeg("-i " + in + " " + theirs);
    const auto audio_end = [&](const std::string& file) {
        const std::string times = probe("-select_streams a -show_entries packet=pts_time -of csv=p=0 " + file);
        const size_t last = times.find_last_of('\n', times.size() - 2);
        return std::atof(times.c_str() + (last == std::string::npos ? 0 : last + 1));
    };
    EXPECT_NEAR(audio_end(out), audio_end(theirs), 0.1);
    expect_clean_decoding(out);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviCopies, ::testing::Values(avi_copy_case{"ac3"}, avi_copy_case{"aac"}),
                         [](const ::testing::TestParamInfo<avi_copy_case>& i) { return std::string(i.param.audio); });

struct channels_case {
    const char* layout;  // the input's
    const char* output;
    const char* downmix;  // the warning's end, or empty where the encoder takes them all
};

class ChannelCounts : public WrittenStreams, public ::testing::WithParamInterface<channels_case> {};

// Audio converted for an encoder of fewer channels is mixed into the layout FFmpeg's command
// mixes it into (stereo, not the encoder's first, mono), with a word that names the limit.
TEST_P(ChannelCounts, TheEncoderGetsTheLayoutFFmpegGivesIt)
{
    const channels_case& c = GetParam();
    const std::string in = path("in.mkv"), out = path(c.output), theirs = path(std::string("ffmpeg-") + c.output);
    ffmpeg(std::string("-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -f lavfi -i sine=d=0.4 -af aformat=channel_layouts=") +
           c.layout + " -c:v ffv1 -c:a flac " + in);
    const outcome o = sorvane(std::string("--quiet ") + ZERO_STRENGTH + in + " " + out);
    ASSERT_EQ(o.status, 0) << o.err;
    ffmpeg("-i " + in + " " + theirs);
    const std::string audio = "-select_streams a -show_entries stream=codec_name,channel_layout -of csv=p=0 ";
    EXPECT_EQ(probe(audio + out), probe(audio + theirs));
    if (*c.downmix)
        EXPECT_NE(o.err.find(c.downmix), std::string::npos) << o.err;
    else
        EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChannelCounts,
    ::testing::Values(
        channels_case{"5.1", "out.ts", "mp2 encoder takes at most 2 channels; its 5.1 is mixed down to stereo"},
        channels_case{"7.1", "out.avi", "libmp3lame encoder takes at most 2 channels; its 7.1 is mixed down to stereo"},
        channels_case{"quad", "out.flv", "its quad is mixed down to stereo"}, channels_case{"5.1", "out.mp4", ""}),
    [](const ::testing::TestParamInfo<channels_case>& i) {
        std::string name = std::string(i.param.layout) + "_" + (i.param.output + 4);
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

struct rate_case {
    const char* made;  // FFmpeg's arguments for the input, its name last
    const char* output;
    const char* chosen;  // the rate FFmpeg's command gives the encoder; empty where it makes the video constant-rate
};

class EncoderRates : public WrittenStreams, public ::testing::WithParamInterface<rate_case> {};

// A rate the encoder cannot state (an old AVI's 2997/125, as NUT keeps it, a camera's
// 1000000/33367, 240 fps for MPEG-1, one past the 16 bits of MPEG-4's headers) is the nearest it
// takes, as FFmpeg's command gives it, with a word naming the encoder's limit; the file decodes without a word and lasts
// as long as FFmpeg's command's, or, where that one repeats and drops frames to a constant
// rate, as long as the input.
TEST_P(EncoderRates, TheEncoderGetsTheNearestRateItTakes)
{
    const rate_case& c = GetParam();
    const std::string in = path(c.made + std::string(c.made).rfind(' ') + 1), out = path(c.output),
                      theirs = path(std::string("ffmpeg-") + c.output);
    ffmpeg(std::string(c.made).substr(0, std::string(c.made).rfind(' ') + 1) + in);
    const outcome o = sorvane(std::string("--quiet ") + ZERO_STRENGTH + in + " " + out);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("encoder takes no"), std::string::npos) << o.err;
    ffmpeg("-i " + in + " " + theirs);
    const auto rate = [&](const std::string& file) {  // TS lists its stream twice, once under its programme
        const std::string said = probe("-select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 " + file);
        return said.substr(0, said.find_first_of(",\n"));
    };
    const std::string duration = "-show_entries format=duration -of csv=p=0 ";
    if (*c.chosen) {
        EXPECT_EQ(rate(out), rate(theirs));
        EXPECT_EQ(rate(out), c.chosen);
        EXPECT_NEAR(std::atof(probe(duration + out).c_str()), std::atof(probe(duration + theirs).c_str()), 0.11);
    } else {
        // AVI counts frames: each time falls on a tick of the written rate, 65 ms here.
        EXPECT_NEAR(std::atof(probe(duration + out).c_str()), std::atof(probe(duration + in).c_str()), 0.15);
    }
    expect_clean_decoding(out);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, EncoderRates,
    ::testing::Values(
        rate_case{"-f lavfi -i testsrc2=s=64x48:r=2997/125:d=1 -c:v ffv1 old.nut", "out.mxf", "24000/1001"},
        rate_case{"-f lavfi -i testsrc2=s=64x48:r=1000000/33367:d=1 -c:v ffv1 camera.mkv", "out.ts", "30000/1001"},
        rate_case{"-f lavfi -i testsrc2=s=64x48:r=240:d=1 -c:v ffv1 fast.mkv", "out.mpg", "60/1"},
        rate_case{"-f lavfi -i testsrc2=s=64x48:r=1000000/65537:d=2 -c:v ffv1 odd.nut", "out.avi", ""}),
    [](const ::testing::TestParamInfo<rate_case>& i) {
        const std::string made = i.param.made;
        return made.substr(made.rfind(' ') + 1, made.rfind('.') - made.rfind(' ') - 1);
    });

// Unless --quiet, the mapping is printed as FFmpeg's command prints it; --dry-run prints it and
// writes nothing, not even a temporary file beside the output, and refuses what the run would.
TEST_F(WrittenStreams, ThePlanIsPrintedAndADryRunWritesNothing)
{
    const std::string in = path("in.mkv");
    ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -c:v libx264 -c:a pcm_s16le " + in);
    const std::string mapping =
        "Stream mapping:\n"
        "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
        "  Stream #0:1 -> #0:1 (pcm_s16le (native) -> aac (native))\n";
    fs::create_directory(path("out"));
    const outcome dry = sorvane(std::string("--dry-run ") + in + " " + path("out/out.mp4"));
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.err, mapping);
    EXPECT_TRUE(fs::is_empty(path("out")));

    const outcome run = sorvane(std::string(ZERO_STRENGTH) + in + " " + path("out/out.mp4"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, mapping.size()), mapping);
    const outcome quiet = sorvane(std::string("--quiet -y ") + ZERO_STRENGTH + in + " " + path("out/out.mp4"));
    EXPECT_EQ(quiet.err, "");

    // It says no where the run would: an existing output without -y, a folder that is not there.
    const std::string written = read(path("out/out.mp4"));
    const outcome existing = sorvane("--dry-run " + in + " " + path("out/out.mp4"));
    EXPECT_EQ(existing.status, 1);
    EXPECT_NE(existing.err.find("exists; add -y (--overwrite) to replace it"), std::string::npos) << existing.err;
    EXPECT_EQ(read(path("out/out.mp4")), written);
    const outcome nowhere = sorvane("--dry-run " + in + " " + path("none/out.mp4"));
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot create " + path("none/out.mp4") + ": No such file or directory"),
              std::string::npos)
        << nowhere.err;
}

struct size_refusal {
    const char* codec;
    const char* output;
    const char* reason;  // of FFmpeg's own message for the size
};

class Refusals : public WrittenStreams, public ::testing::WithParamInterface<size_refusal> {};

// What FFmpeg logs when its encoder will not take the size, not the code it returns.
TEST_P(Refusals, ARefusingEncoderGivesFFmpegsReason)
{
    const std::string in = path("in.mkv"), out = path(GetParam().output);
    ffmpeg("-f lavfi -i testsrc2=s=100x60:r=25:d=0.2 -c:v ffv1 " + in);
    const outcome o = sorvane(std::string("--quiet --codec ") + GetParam().codec + " " + in + " " + out);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(GetParam().reason), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Invalid argument"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Encoders, Refusals,
                         ::testing::Values(size_refusal{"h263", "out.mkv", "100x60 is not valid for the H.263"},
                                           size_refusal{"dvvideo", "out.dv", "no DV profile for 100x60"}),
                         [](const ::testing::TestParamInfo<size_refusal>& i) { return std::string(i.param.codec); });

}  // namespace
