// Real video files out: the format from the name, the other streams copied packet for packet,
// timestamps and flags kept, and any input FFmpeg reads, from a pipe too. The clips are made
// with Debian's ffmpeg here; ffprobe and ffmpeg's framemd5 are the independent readers.
#include "tests/tool/command_fixture.h"

namespace {

// Each helper goes through the shell and checks the exit status with EXPECT, so a failed command
// marks the test as failed but lets it run on. Output is collected in one stdout.txt that the next
// call overwrites; the text is returned as a string, which is why two calls can stand in one
// comparison.
class VideoOutput : public command_fixture {
protected:
    std::string ffmpeg(const std::string& args)
    {
        // -y lets a loop make the same clip name again, and -v error keeps what is returned to
        // real complaints.
        const outcome o = shell("ffmpeg -v error -y " + args);
        EXPECT_EQ(o.status, 0) << args << ": " << o.err;
        return o.err;
    }
    // What a command prints on standard output.
    std::string output_of(const std::string& line)
    {
        // The redirection is added at the end, so for a pipeline it takes the last command's
        // output.
        const outcome o = shell(line + " > " + path("stdout.txt"));
        EXPECT_EQ(o.status, 0) << line << ": " << o.err;
        return read(path("stdout.txt"));
    }
    // One line per video frame (decoded) or audio packet (as stored), without the header.
    std::string framemd5(const std::string& file, const std::string& stream)
    {
        // Video is decoded before hashing, so files of different codecs can be compared; audio is
        // hashed as stored, so re-encoding it would show. The lines carry timestamps beside the
        // hashes, so equal text means equal timing too. grep fails when it passes no line, so a
        // stream without frames fails the status check in output_of.
        const std::string copy = stream == "a" ? " -c copy" : "";
        return output_of("ffmpeg -v error -i " + file + " -map 0:" + stream + copy + " -f framemd5 - | grep -v '^#'");
    }
    // The file comes last on the command line, so a caller can put further options in front of its
    // name, as the MP4 test does with -select_streams v.
    std::string probe(const std::string& file, const std::string& entries)
    {
        return output_of("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " + file);
    }
};

// FFV1 is lossless on both sides, so a difference in the decoded frames can only come from the run
// between them.
TEST_F(VideoOutput, LosslessRoundTripKeepsEverySampleAndEveryAudioPacket)
{
    const std::string in = path("in.mkv");
    ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine=frequency=330 -t 1.2 -c:v ffv1 -pix_fmt yuv420p "
           "-c:a flac " + in);
    const outcome o = sorvane(std::string(QUIET_ZERO) + "--codec ffv1 " + in + " " + path("out.mkv"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(framemd5(path("out.mkv"), "v"), framemd5(in, "v"));
    EXPECT_EQ(framemd5(path("out.mkv"), "a"), framemd5(in, "a"));
    // Two empty listings would compare equal; this shows that there was audio to keep.
    EXPECT_NE(framemd5(in, "a"), "");
}

TEST_F(VideoOutput, AnMp4GetsTheContainersOwnCodecAndTheInputsAudio)
{
    const std::string in = path("in.mp4");
    ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine=frequency=330 -t 1 -c:v libx264 -pix_fmt yuv420p "
           "-c:a aac " + in);
    const outcome o = sorvane("--quiet " + in + " " + path("out.mp4"));
    ASSERT_EQ(o.status, 0) << o.err;
    // No --codec is given, so H.264 is the choice made for an .mp4 name. ffprobe lists streams in
    // order, which also fixes the video as the first.
    EXPECT_EQ(probe(path("out.mp4"), "stream=codec_name"), "codec_name=h264\ncodec_name=aac\n");
    // One second at 25 frames a second gives the 25 frames.
    EXPECT_EQ(probe("-select_streams v " + path("out.mp4"), "stream=pix_fmt,nb_frames"),
              "pix_fmt=yuv420p\nnb_frames=25\n");
    EXPECT_EQ(framemd5(path("out.mp4"), "a"), framemd5(in, "a"));
    // Decodes from start to end without an error.
    ffmpeg("-xerror -i " + path("out.mp4") + " -f null -");
}

// The first ten frames are 0.04 s apart, and from frame 10, at 0.4 s, the step is 0.1 s: frame 9
// is at 0.36 s, frame 11 at 0.5 s. passthrough stops FFmpeg from repeating or dropping frames to
// even this out.
TEST_F(VideoOutput, VariableFrameTimingIsKept)
{
    const std::string in = path("vfr.mkv");
    ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -t 1.6 -vf \"setpts='if(lt(N,10),N*0.04,0.4+(N-10)*0.1)/TB'\" "
           "-fps_mode passthrough -c:v ffv1 " + in);
    const std::string times = "-select_streams v -show_entries frame=pts_time";
    ASSERT_EQ(sorvane("--quiet --codec ffv1 " + in + " " + path("out.mkv")).status, 0);
    EXPECT_EQ(output_of("ffprobe -v error " + times + " -of csv " + path("out.mkv")),
              output_of("ffprobe -v error " + times + " -of csv " + in));

    // YUV4MPEG2 states one rate for the whole file and no time per frame, so uneven timing cannot
    // be kept there and must be reported. --quiet is left out so that the warning can be seen.
    const outcome flat = sorvane(in + " " + path("out.y4m"));
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_NE(flat.err.find("every frame lasts 1/25 s in the output"), std::string::npos) << flat.err;

    // Matroska keeps milliseconds: at 15 or 30000/1001 frames a second the steps vary by one,
    // which is no variable frame rate.
    for (const char* rate : {"15", "30000/1001"}) {
        // At 15 frames a second the stored times are 0, 67, 133 and 200 ms, so the steps are 67,
        // 66 and 67. That rounding must not bring the warning on, and without --quiet it would be
        // seen here.
        const std::string steady = path("steady.mkv");
        fs::remove(steady);
        ffmpeg("-f lavfi -i testsrc=size=64x48:rate=" + std::string(rate) + " -t 1 -c:v ffv1 " + steady);
        const outcome o = sorvane("-y " + steady + " " + path("out.y4m"));
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err.find("warning"), std::string::npos) << rate << ": " << o.err;
    }
}

struct flag_case {
    const char* what;
    const char* encode;      // ffmpeg arguments for the input
    // Matched as a substring with its spaces, so that whole tags are compared.
    const char* y4m_tags;    // what the YUV4MPEG2 output's header must hold
    const char* properties;  // what ffprobe must find in the Matroska output
};

TEST_F(VideoOutput, SitingFieldOrderAndColourAreKept)
{
    const flag_case cases[] = {
        {"interlaced H.264, left-sited",
         "-vf setfield=tff -flags +ildct+ilme -c:v libx264 -x264-params tff=1 -pix_fmt yuv420p", " It C420mpeg2 ",
         "field_order=tb\nchroma_location=left"},
        {"progressive, centre-sited, BT.709",
         "-c:v ffv1 -pix_fmt yuv420p -chroma_sample_location center -color_primaries bt709 -color_trc bt709 "
         "-colorspace bt709",
         " Ip C420jpeg ", "field_order=progressive\nchroma_location=center\ncolor_primaries=bt709"},
        {"top-left siting", "-c:v ffv1 -pix_fmt yuv420p -chroma_sample_location topleft", " C420paldv ",
         "chroma_location=topleft"},
    };
    for (const flag_case& c : cases) {
        const std::string in = path("in.mkv");
        ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -t 0.4 " + std::string(c.encode) + " " + in);
        // sorvane is run without -y below and refuses an output that exists, so the files of the
        // case before must go first.
        fs::remove(path("out.y4m"));
        fs::remove(path("out.mkv"));
        ASSERT_EQ(sorvane("--quiet " + in + " " + path("out.y4m")).status, 0) << c.what;
        const std::string y4m = read(path("out.y4m"));
        // Only the text before the first newline is searched, since bytes of the picture could
        // hold the same characters.
        EXPECT_NE(y4m.substr(0, y4m.find('\n')).find(c.y4m_tags), std::string::npos)
            << c.what << ": " << y4m.substr(0, 80);
        ASSERT_EQ(sorvane("--quiet --codec ffv1 " + in + " " + path("out.mkv")).status, 0) << c.what;
        const std::string found =
            probe(path("out.mkv"), "stream=field_order,chroma_location,color_primaries,color_range");
        // Each expected line is looked for by itself, so the order in which ffprobe prints the
        // properties does not matter.
        std::istringstream wanted(c.properties);
        for (std::string line; std::getline(wanted, line);)
            EXPECT_NE(found.find(line), std::string::npos) << c.what << ": " << line << " in\n" << found;
    }
}

TEST_F(VideoOutput, AnyInputFromAPipeStandardInputOrAnImageSequence)
{
    const std::string mkv = path("in.mkv"), ts = path("in.ts");
    ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -t 0.4 -c:v ffv1 -pix_fmt yuv420p " + mkv);
    // x264 is lossy at its default settings, so frames from this file are not expected to equal
    // those of the FFV1 clip.
    ffmpeg("-i " + mkv + " -c:v libx264 -f mpegts " + ts);
    ASSERT_EQ(sorvane("--quiet " + mkv + " " + path("from_file.y4m")).status, 0);
    const std::string expected = read(path("from_file.y4m"));
    struct pipe_case {
        const char* what;
        std::string line;
    };
    // The process substitution <(...) is bash's own and a plain sh may lack it, hence the bash -c.
    // It gives sorvane a path to open that cannot be sought in, unlike a file. Both cases write to
    // the same output, so they need -y.
    const pipe_case cases[] = {
        {"Matroska on standard input", "cat " + mkv + " | " + SORVANE_COMMAND + " --quiet -y - " + path("out.y4m")},
        {"a pipe path", std::string("bash -c '") + SORVANE_COMMAND + " --quiet -y <(cat " + mkv + ") " +
                            path("out.y4m") + "'"},
    };
    for (const pipe_case& c : cases) {
        const outcome o = shell(c.line);
        ASSERT_EQ(o.status, 0) << c.what << ": " << o.err;
        EXPECT_EQ(read(path("out.y4m")), expected) << c.what;
    }
    const outcome from_ts = shell("cat " + ts + " | " + SORVANE_COMMAND + " --quiet -y - " + path("out.y4m"));
    EXPECT_EQ(from_ts.status, 0) << from_ts.err;
    const std::string from_ts_frames = read(path("out.y4m"));
    const auto frames_in = [](const std::string& y4m) {
        size_t n = 0;
        for (size_t at = y4m.find("\nFRAME"); at != std::string::npos; at = y4m.find("\nFRAME", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(frames_in(from_ts_frames), frames_in(expected)) << "MPEG-TS on standard input";

    fs::create_directories(path("frames"));
    ffmpeg("-i " + mkv + " " + path("frames/%04d.png"));
    const outcome sequence = sorvane("--quiet -y " + path("frames/%04d.png") + " " + path("out.y4m"));
    ASSERT_EQ(sequence.status, 0) << sequence.err;
    EXPECT_EQ(frames_in(read(path("out.y4m"))), frames_in(expected)) << "an image sequence";
}

// Parts start by seeking to the key frame before their first frame of context: they must
// still give the same frames, whether the stream reorders frames or not.
TEST_F(VideoOutput, PartsOfACompressedFileJoinIntoTheWholeRun)
{
    // -bf 3 lets frames be stored in another order than they are shown, -bf 0 does not, and FFV1
    // has no such reordering at all.
    for (const char* encoding : {"-c:v libx264 -g 12 -bf 0", "-c:v libx264 -g 15 -bf 3", "-c:v ffv1 -g 7"}) {
        const std::string in = path("in.mkv");
        fs::remove(in);
        ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -t 2.4 -pix_fmt yuv420p " + std::string(encoding) + " " + in);
        ASSERT_EQ(sorvane("--quiet -y " + in + " " + path("whole.y4m")).status, 0) << encoding;
        std::string joined;
        // The end of a range is not part of it, so the parts hold 13, 18, 16 and 13 frames, the 60
        // of 2.4 s at 25 a second. None of 13, 31 and 47 is a multiple of 12, 15 or 7, so the
        // later parts do not start on the regular key frames and need frames decoded before their
        // first.
        for (const char* range : {":13", "13:31", "31:47", "47:"}) {
            const outcome o = sorvane(std::string("--quiet -y --range ") + range + " " + in + " " + path("part.y4m"));
            ASSERT_EQ(o.status, 0) << encoding << " " << range << ": " << o.err;
            const std::string part = read(path("part.y4m"));
            // Only the first part keeps its header line; the others are cut after their first
            // newline, as a joined file has one header.
            joined += joined.empty() ? part : part.substr(part.find('\n') + 1);
        }
        // EXPECT_TRUE rather than EXPECT_EQ, which would print raw video on a failure.
        EXPECT_TRUE(joined == read(path("whole.y4m"))) << encoding << ": the joined parts differ from the whole run";
    }
}

struct output_refusal {
    const char* what;
    // What follows --quiet on the command line; a string because it is built from the test's own
    // paths.
    std::string args;
    const char* message;
};

TEST_F(VideoOutput, InputsAndChoicesItCannotTakeGetOneLine)
{
    const std::string clip = make_clip("in.y4m", 32, 24, "C420jpeg", 3);
    // 33 pixels wide, which 4:2:0 in H.264 cannot hold, as its chroma planes are half the width.
    const std::string odd = make_clip("odd.y4m", 33, 24, "C420jpeg", 3);
    ffmpeg("-f lavfi -i sine -t 0.2 " + path("audio.wav"));
    fs::create_directories(path("folder"));
    std::ofstream(path("empty.mkv")) << "";
    // Each case has one thing wrong and is otherwise a usable command, so the message can be tied
    // to it. Names under .invalid are reserved and never resolve, so the URL case does not depend
    // on a network.
    const output_refusal cases[] = {
        {"a folder", path("folder") + " " + path("out.mkv"), "is a folder"},
        {"a URL", "https://example.invalid/clip.mkv " + path("out.mkv"),
         "sorvane reads files, pipes and devices, not URLs; pipe it in (ffmpeg -i URL"},
        {"no video stream", path("audio.wav") + " " + path("out.mkv"), "has no video stream"},
        {"an empty file", path("empty.mkv") + " " + path("out.mkv"), "is empty"},
        {"an unknown name", clip + " " + path("out.unknownformat"), "cannot tell the output's format"},
        {"an unknown codec", "--codec nosuchcodec " + clip + " " + path("out.mkv"),
         "no video encoder named nosuchcodec"},
        {"an unknown encoder option", "--encoder-option nosuch=1 " + clip + " " + path("out.mkv"),
         "has no option nosuch"},
        {"an odd width for 4:2:0 H.264", "--codec libx264 " + odd + " " + path("out.mkv"),
         "yuv420p needs a width that is a multiple of 2"},
        {"a pixel format the encoder does not take", "--codec libx264 --pix-fmt rgb24 " + clip + " " + path("out.mkv"),
         "the encoder libx264 takes yuv420p"},
        {"an unknown format beside a name it could guess", "--format nosuch " + clip + " " + path("out.mkv"),
         "--format nosuch: FFmpeg has no such format"},
        {"an unknown format option", "--format-option nosuch=1 " + clip + " " + path("out.mkv"),
         "the format matroska has no option nosuch"},
    };
    for (const output_refusal& c : cases) {
        // Without --quiet the stream mapping could be printed too, and the count of one line below
        // would not hold.
        const outcome o = sorvane("--quiet " + c.args);
        EXPECT_EQ(o.status, 1) << c.what;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.what << ": " << o.err;
        // A file left here would also spoil the cases after it, which would be refused because the
        // output exists.
        EXPECT_FALSE(fs::exists(path("out.mkv"))) << c.what;
    }
}

}  // namespace
