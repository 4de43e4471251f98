// Inputs FFmpeg's command goes on with: damaged, cut short, changing size, too small for the
// filter, without times of their own. The clips are made and counted with Debian's ffmpeg.
#include <cstring>

#include "tests/tool/command_fixture.h"

namespace {

// Adds to the shared fixture the two measures the tests check: how many frames a file decodes to,
// and how many lines the command printed.
class DamagedInput : public command_fixture {
protected:
    // Decoded video frames of a file, as ffprobe counts them.
    int frames_of(const std::string& file)
    {
        // With -count_frames ffprobe decodes the stream, so the number does not rest on what the
        // file's header announces. Each call overwrites count.txt, which is read back at once.
        const outcome o = shell("ffprobe -v error -select_streams v:0 -count_frames "
                                "-show_entries stream=nb_read_frames -of csv=p=0 " + file + " > " + path("count.txt"));
        EXPECT_EQ(o.status, 0) << o.err;
        // Text that is no number, as after a failed ffprobe, gives 0.
        return std::atoi(read(path("count.txt")).c_str());
    }
    // Counts newlines, so a message that does not end its line is not counted.
    static int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
};

struct damage_case {
    const char* what;
    std::string make;     // ffmpeg's arguments, the output file last
    // The same path that ends `make`: this file is changed in place, then read by both commands.
    std::string file;
    std::string change;   // "cut" the second half off, "noise" over 1500 bytes in the middle (or "early
                          // noise" 30 % in, "late noise" 70 %), or "size"
    const char* warning;  // part of the one warning line
};

// Reads the whole file into memory, changes it there and writes it back under the same name.
// `more` is used only when `how` is neither a cut nor a noise.
void change_file(const std::string& file, const std::string& how, const std::string& more)
{
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (how == "cut") {
        data.resize(data.size() / 2);
    } else if (how.find("noise") != std::string::npos) {
        // The noise starts at this many tenths of the file: in 100,000 bytes at 50,000, 30,000 or
        // 70,000. The file must be long enough for 1500 bytes to follow, which for "late noise"
        // means at least 5000 bytes in all.
        const size_t tenths = how == "noise" ? 5 : how == "early noise" ? 3 : 7;
        // A fixed pattern (11, 84, 157, 230, 47, ...) rather than random bytes, so that every run
        // damages a clip in the same way.
        for (size_t i = 0; i < 1500; ++i)
            data[data.size() * tenths / 10 + i] = static_cast<char>((i * 73 + 11) & 255);
    } else {
        // Raw MPEG-2 streams can be joined end to end: the second one's sequence header brings the
        // new size.
        data += more;
    }
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // a command opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
}

TEST_F(DamagedInput, FramesFFmpegKeepsAreWrittenUnderTheAskedNameWithOneWarning)
{
    // 2.4 s at 25 frames a second are 60 frames, and the 2.40 s the first warning quotes.
    const std::string clip = "-f lavfi -i testsrc2=s=64x48:r=25:d=2.4 ";
    const damage_case cases[] = {
        {"Matroska cut short", clip + "-c:v ffv1 " + path("in.mkv"), path("in.mkv"), "cut",
         "of the 2.40 s it announces"},
        {"TS with a damaged region", clip + "-c:v mpeg2video -g 10 " + path("in.ts"), path("in.ts"), "noise",
         "the video is damaged from"},
        {"TS with damaged audio",
         "-f lavfi -i testsrc2=s=64x48:r=25:d=2.4 -f lavfi -i sine=d=2.4 -c:v mpeg2video -g 10 -c:a mp2 -b:a 384k " +
             path("audio.ts"),
         path("audio.ts"), "late noise", "the other streams are damaged: "},
        // Its reader passes over what it cannot parse, logging a line, and the decoder sees no loss.
        {"Matroska with a damaged region", clip + "-c:v mpeg2video -g 10 " + path("in.mkv"), path("in.mkv"),
         "early noise", "the input is damaged ("},
        {"raw MPEG-2 changing size", clip + "-c:v mpeg2video " + path("in.m2v"), path("in.m2v"), "size",
         "changes the size from 64x48 to 80x64"},
    };
    for (const damage_case& c : cases) {
        ffmpeg(c.make);
        std::string more;
        if (c.change == "size") {
            ffmpeg("-f lavfi -i testsrc2=s=80x64:r=25:d=0.4 -c:v mpeg2video -f mpeg2video " + path("more.m2v"));
            more = read(path("more.m2v"));
        }
        change_file(c.file, c.change, more);
        // FFmpeg's own result from the same damaged file is the reference. How many frames survive
        // is up to its decoders, so no number is written here.
        ffmpeg("-i " + c.file + " -c:v ffv1 " + path("ffmpeg.mkv"));
        // An output left by the case before would be refused as existing, or its frames counted
        // for this run's.
        fs::remove(path("out.mkv"));
        const outcome o = sorvane("--quiet --codec ffv1 " + c.file + " " + path("out.mkv"));
        EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
        EXPECT_EQ(lines(o.err), 1) << c.what << ": " << o.err;
        EXPECT_NE(o.err.find(c.warning), std::string::npos) << c.what << ": " << o.err;
        EXPECT_EQ(frames_of(path("out.mkv")), frames_of(path("ffmpeg.mkv"))) << c.what;

        if (c.change == "size")
            continue;  // not damage
        fs::remove(path("out.mkv"));
        const outcome strict = sorvane("--quiet --strict --codec ffv1 " + c.file + " " + path("out.mkv"));
        EXPECT_EQ(strict.status, 1) << c.what;
        EXPECT_NE(strict.err.find(c.warning), std::string::npos) << c.what << ": " << strict.err;
        EXPECT_FALSE(fs::exists(path("out.mkv"))) << c.what;
        // The dot tells the kept file, named after the output with a suffix, from a mention of the
        // output itself.
        const size_t at = strict.err.find(path("out.mkv") + ".");
        // Must stop the test here: substr throws when `at` is npos.
        ASSERT_NE(at, std::string::npos) << c.what << ": the kept file is named: " << strict.err;
        // The name runs up to the first space, newline or semicolon. The second argument of substr
        // is a length, hence the subtraction.
        const std::string kept = strict.err.substr(at, strict.err.find_first_of(" \n;", at) - at);
        EXPECT_EQ(frames_of(kept), frames_of(path("ffmpeg.mkv"))) << c.what << ": " << kept;
    }
}

TEST_F(DamagedInput, FramesTooSmallForTheFilterPassUnchangedWithOneLine)
{
    // C444 keeps the chroma planes as large as the luma, so even 1x1 has whole planes.
    for (const auto& [w, h] : {std::pair{16, 2}, std::pair{4, 2}, std::pair{1, 1}}) {
        const std::string in = make_clip("tiny.y4m", w, h, "C444", 4);
        fs::remove(path("out.y4m"));
        const outcome o = sorvane("--quiet --luma-high 9 --strong " + in + " " + path("out.y4m"));
        EXPECT_EQ(o.status, 0) << w << "x" << h << ": " << o.err;
        EXPECT_EQ(lines(o.err), 1) << o.err;
        EXPECT_NE(o.err.find("pass unfiltered"), std::string::npos) << o.err;
        // Filtering is asked for above, so equality to the last byte shows that it was left out
        // and the header kept.
        EXPECT_EQ(read(path("out.y4m")), read(in)) << w << "x" << h;
    }
}

TEST_F(DamagedInput, AnImageSequenceTakesFFmpegsRateOrTheOneGiven)
{
    fs::create_directories(path("seq"));
    ffmpeg("-f lavfi -i testsrc2=s=32x24:r=25:d=0.2 -pix_fmt yuv420p " + path("seq/%03d.png"));
    // Gives the time of the second frame, which is one frame's duration when the first is at 0.
    // `options` must be empty or end in a space, as the path follows it directly.
    const auto second_frame_at = [&](const std::string& options) {
        fs::remove(path("out.mkv"));
        const outcome o = sorvane("--quiet " + options + path("seq/%03d.png") + " " + path("out.mkv"));
        EXPECT_EQ(o.status, 0) << o.err;
        shell("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 " +
              path("out.mkv") + " | grep -v '^$' | sed -n 2p > " + path("t.txt"));
        return std::atof(read(path("t.txt")).c_str());
    };
    EXPECT_NEAR(second_frame_at(""), 0.04, 1e-6);
    EXPECT_NEAR(second_frame_at("--framerate 10 "), 0.1, 1e-6);
    // 1001/30000 s is 0.033367 s, but Matroska's times are in whole milliseconds here, so 0.033 is
    // what comes back.
    EXPECT_NEAR(second_frame_at("--framerate 30000/1001 "), 0.033, 1e-6);
    EXPECT_EQ(sorvane("--framerate 0 " + path("seq/%03d.png") + " " + path("x.mkv")).status, 1);
}



// AVI counts a frame for the audio's last packet, raw MPEG-2 has no times: neither is damage,
// nor a reason to say that the timing is flattened.
TEST_F(DamagedInput, ConstantRateFilesFFmpegMakesGiveNoWarning)
{
    const std::string clip = "-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -f lavfi -i sine=d=0.4 ";
    for (const std::string file : {"in.avi", "in.m2v", "in.mpg"}) {
        // The extension picks the container. A .m2v holds video alone, so the sine input is not
        // written there.
        ffmpeg(clip + (file == "in.avi" ? "-c:v mpeg4 -c:a libmp3lame " : "-c:v mpeg2video ") + path(file));
        // YUV4MPEG2 has one rate for the whole file, Matroska a time for each frame: both ways of
        // writing must stay silent.
        for (const std::string out : {"out.y4m", "out.mkv"}) {
            fs::remove(path(out));
            const outcome o = sorvane("--quiet " + path(file) + " " + path(out));
            EXPECT_EQ(o.status, 0) << file << " to " << out << ": " << o.err;
            EXPECT_EQ(o.err, "") << file << " to " << out;
            EXPECT_EQ(frames_of(path(out)), 10) << file << " to " << out;
        }
    }
}
// An AVI whose headers announce fewer frames than it holds, or none: a range within what it
// holds is written, and a whole run gives every frame.
TEST_F(DamagedInput, AFrameCountAnnouncedWrongRefusesNothing)
{
    ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -c:v ffv1 " + path("true.avi"));
    const std::string good = read(path("true.avi"));
    for (const uint32_t announced : {3u, 0u}) {
        std::string lying = good;
        // The frame counts of the main header and of the video stream's header.
        for (const auto& [chunk, at] : {std::pair{"avih", 16}, std::pair{"strh", 32}}) {
            // A chunk is four bytes of name, four of size, then its body: the 8 skips the first
            // two, and `at` is the count's offset in the body.
            const size_t field = lying.find(chunk) + 8 + at;
            ASSERT_LT(field + 4, lying.size());
            std::memcpy(lying.data() + field, &announced, 4);
        }
        std::ofstream(path("in.avi"), std::ios::binary | std::ios::trunc) << lying;
        // Without -count_frames ffprobe repeats the header's number, which proves that the edit
        // reached the right fields before the command is judged by it.
        ASSERT_EQ(shell("ffprobe -v error -show_entries stream=nb_frames -of csv=p=0 " + path("in.avi") + " > " +
                        path("count.txt")).status, 0);
        ASSERT_EQ(std::atoi(read(path("count.txt")).c_str()), static_cast<int>(announced)) << "a header that lies";
        // The end of a range is excluded: 5:8 is frames 5, 6 and 7, all past the 3 announced yet
        // within the 10 held.
        for (const auto& [range, frames] : {std::pair{"--range 5:8 ", 3}, std::pair{"", 10}}) {
            fs::remove(path("out.mkv"));
            const outcome o = sorvane("--quiet " + std::string(range) + path("in.avi") + " " + path("out.mkv"));
            EXPECT_EQ(o.status, 0) << announced << " announced, " << range << ": " << o.err;
            EXPECT_EQ(frames_of(path("out.mkv")), frames) << announced << " announced, " << range;
        }
    }
}

// As FFmpeg's command: the frames before the break, one warning line, exit status 0.
TEST_F(DamagedInput, AYuv4mpeg2StreamBrokenOffGivesTheFramesBeforeIt)
{
    const std::string good = read(make_clip("good.y4m", 16, 8, "C420jpeg", 3));
    std::string lost_marker = good;
    // The inner search finds the first marker, the outer one the second, which is frame 1 counting
    // from 0. The replacement is as long as the marker, so nothing else moves.
    lost_marker.replace(lost_marker.find("FRAME", lost_marker.find("FRAME") + 1), 5, "FRAMX");
    const struct {
        const char* what;
        std::string input;
        const char* warning;
        size_t frames;
    } cases[] = {
        {"cut mid-frame", good.substr(0, good.size() - 10), "frame 2 is truncated", 2},
        {"a lost FRAME marker", lost_marker, "frame 1: FRAME marker missing", 1},
    };
    for (const auto& c : cases) {
        std::ofstream(path("in.y4m"), std::ios::binary | std::ios::trunc) << c.input;
        fs::remove(path("out.y4m"));
        // With every strength at 0 the pictures come out as they went in, so the output can be
        // compared with the start of the input.
        const outcome o = sorvane("--quiet --luma-low 0 --luma-high 0 --chroma-low 0 --chroma-high 0 " +
                                  path("in.y4m") + " " + path("out.y4m"));
        EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
        EXPECT_EQ(lines(o.err), 1) << c.what << ": " << o.err;
        EXPECT_NE(o.err.find(c.warning), std::string::npos) << c.what << ": " << o.err;
        const std::string header = good.substr(0, good.find('\n') + 1);
        // "FRAME" and its newline are 6 bytes; 4:2:0 takes 128 bytes of luma and 64 of chroma, so
        // a frame is 198. Two whole frames are thus the header and 396 bytes.
        const size_t frame_bytes = 6 + 16 * 8 * 3 / 2;
        EXPECT_EQ(read(path("out.y4m")), good.substr(0, header.size() + c.frames * frame_bytes)) << c.what;

        fs::remove(path("out.y4m"));
        const outcome strict = sorvane("--quiet --strict " + path("in.y4m") + " " + path("out.y4m"));
        EXPECT_EQ(strict.status, 1) << c.what;
        EXPECT_NE(strict.err.find(c.warning), std::string::npos) << c.what << ": " << strict.err;
        EXPECT_FALSE(fs::exists(path("out.y4m"))) << c.what;
    }
}

}  // namespace
