// Output formats and sample layouts against FFmpeg's own command: where `ffmpeg -i IN OUT`
// writes a file, sorvane writes one with the same kinds of streams, video codec, pixel format
// and frame count; at zero strength a lossless codec gives back the input's samples (within
// half the filter's step where the input is finer than it); what the container holds beside
// the streams comes through. ffmpeg and ffprobe are the independent readers.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/tool/command_fixture.h"

namespace {

class OutputFormats : public command_fixture {
protected:
    std::string output_of(const std::string& line)
    {
        const outcome o = shell(line + " > " + path("stdout.txt"));
        EXPECT_EQ(o.status, 0) << line << ": " << o.err;
        return read(path("stdout.txt"));
    }
    std::string probe(const std::string& file, const std::string& entries)
    {
        return output_of("ffprobe -v error " + entries + " -of csv=p=0 '" + file + "'");
    }
    // What is compared with FFmpeg's file: the kinds of streams, the video's codec and pixel
    // format.
    std::string outline(const std::string& file)
    {
        return probe(file, "-show_entries stream=codec_type") +
               probe(file, "-select_streams v -show_entries stream=codec_name,pix_fmt");
    }
    int frames(const std::string& file)
    {
        return std::atoi(probe(file, "-select_streams v -count_frames -show_entries stream=nb_read_frames").c_str());
    }
    // The largest difference of two files' decoded samples in `pix_fmt` (8 or 16 bits a sample),
    // after `filter`; -1 when their sizes differ.
    int largest_difference(const std::string& a, const std::string& b, const std::string& pix_fmt,
                           const std::string& filter = "null")
    {
        const auto raw = [&](const std::string& file) {
            return output_of("ffmpeg -v error -i '" + file + "' -vf " + filter + " -f rawvideo -pix_fmt " + pix_fmt +
                             " -");
        };
        const std::string x = raw(a), y = raw(b);
        if (x.size() != y.size() || x.empty())
            return -1;
        const bool wide = pix_fmt.find("16") != std::string::npos || pix_fmt.find("10") != std::string::npos;
        int most = 0;
        for (size_t i = 0; i < x.size(); i += wide ? 2 : 1) {
            const auto sample = [&](const std::string& s) {
                return wide ? static_cast<uint8_t>(s[i]) | static_cast<uint8_t>(s[i + 1]) << 8
                            : static_cast<uint8_t>(s[i]);
            };
            most = std::max(most, std::abs(sample(x) - sample(y)));
        }
        return most;
    }
};

struct format_case {
    const char* output;  // the same name for both commands, each in a folder of its own
    const char* options;
    const char* first;  // the file to look at: the output, or the first of its numbered files
};

// Each output from a broadcast-like input: H.264 and AAC in MPEG-TS, whose time base (1/90000)
// is no frame duration.
TEST_F(OutputFormats, EveryFormatFFmpegWritesIsWritten)
{
    const std::string in = path("in.ts");
    ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine -t 0.4 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
           in);
    const format_case cases[] = {
        {"out.ts", "", "out.ts"},       {"out.m2ts", "", "out.m2ts"},     {"out.mpg", "", "out.mpg"},
        {"out.avi", "", "out.avi"},     {"out.webm", "", "out.webm"},     {"out.ogv", "", "out.ogv"},
        {"out.gif", "", "out.gif"},     {"out.h264", "", "out.h264"},     {"out.mjpeg", "", "out.mjpeg"},
        {"%03d.png", "", "001.png"},    {"%03d.jpg", "", "001.jpg"},      {"one.png", "-frames:v 1", "one.png"},
    };
    const int all_frames = frames(in);
    ASSERT_GT(all_frames, 1);
    for (const format_case& c : cases) {
        const std::string n = std::to_string(&c - cases);
        const std::string theirs = path("ffmpeg-" + n), ours = path("sorvane-" + n);
        for (const std::string& folder : {theirs, ours}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        ffmpeg("-i " + in + " " + c.options + " " + theirs + "/" + c.output);
        const std::string range = *c.options ? "--range 0:1 " : "";
        const outcome o = sorvane(std::string(QUIET_ZERO) + range + in + " " + ours + "/" + c.output);
        ASSERT_EQ(o.status, 0) << c.output << ": " << o.err;
        EXPECT_EQ(outline(ours + "/" + c.first), outline(theirs + "/" + c.first)) << c.output;
        // FFmpeg's command repeats the first frame where the video starts after the sound, to
        // keep a constant rate from the sound's start; written alone, the video starts at its own.
        const auto files = [](const std::string& where) {
            return std::distance(fs::directory_iterator(where), fs::directory_iterator());
        };
        if (*c.options) {
            EXPECT_EQ(frames(ours + "/" + c.first), 1) << c.output;
        } else if (files(ours) > 1) {
            EXPECT_EQ(files(ours), all_frames) << c.output;
        } else {
            EXPECT_EQ(frames(ours + "/" + c.first), frames(theirs + "/" + c.first)) << c.output;
        }
        EXPECT_EQ(files(ours), files(theirs)) << c.output;
        // ffprobe calls both TS and Blu-ray's M2TS "mpegts": the packets tell them apart.
        const auto packet_size = [](const std::string& b) {
            for (const size_t size : {188, 192}) {
                const size_t sync = size - 188;
                if (b.size() >= 2 * size && b[sync] == 0x47 && b[sync + size] == 0x47)
                    return size;
            }
            return size_t{0};
        };
        if (std::string(c.output).ends_with("ts")) {
            EXPECT_EQ(packet_size(read(ours + "/" + c.first)), packet_size(read(theirs + "/" + c.first))) << c.output;
        }
    }
    // A pipe cannot go back to write MP4's index: it gets fragments, and the frames a file gets.
    const outcome piped =
        shell(std::string(SORVANE_COMMAND) + " " + QUIET_ZERO + "--format mp4 " + in + " - > " + path("pipe.mp4"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    ffmpeg("-i " + in + " " + path("ffmpeg.mp4"));
    EXPECT_EQ(frames(path("pipe.mp4")), frames(path("ffmpeg.mp4")));

    // A muxer's own option: MP4's index moved to the front.
    const outcome fast =
        sorvane(std::string(QUIET_ZERO) + "--format-option movflags=+faststart " + in + " " + path("fast.mp4"));
    ASSERT_EQ(fast.status, 0) << fast.err;
    const std::string mp4 = read(path("fast.mp4"));
    EXPECT_LT(mp4.find("moov"), mp4.find("mdat"));
}

struct lossless_layout {
    const char* codec;    // lossless, for the input and the output
    const char* pix_fmt;  // the input's
    const char* compare_as;
    int most;  // largest difference allowed at zero strength
    bool alpha;
};

// Layouts the filter does not work in come back in their own format, and a lossless codec keeps
// them; alpha, which the filter never sees, comes back exactly.
TEST_F(OutputFormats, LosslessKeepsEveryLayoutAndAlpha)
{
    const lossless_layout cases[] = {
        {"ffv1", "yuv411p", "yuv411p", 0, false},          {"ffv1", "yuv440p", "yuv440p", 0, false},
        {"ffv1", "yuv410p", "yuv410p", 0, false},
        {"ffv1", "yuva420p", "yuva420p", 0, true},         {"ffv1", "gray", "gray", 0, false},
        {"ffv1", "bgr0", "rgb24", 1, false},               {"ffv1", "bgra", "rgba", 1, true},
        {"ffv1", "yuva444p10le", "yuv444p10le", 1, true},  {"ffv1", "yuv422p10le", "yuv422p10le", 1, false},
        {"utvideo", "gbrp", "rgb24", 1, false},            {"utvideo", "gbrap", "rgba", 1, true},
    };
    for (const lossless_layout& c : cases) {
        const std::string in = path(std::string("in-") + c.pix_fmt + ".mkv"), out = path("out.mkv");
        fs::remove(out);
        ffmpeg("-f lavfi -i \"testsrc=size=96x64:rate=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*2+Y'\" "
               "-t 0.2 -c:v " + std::string(c.codec) + " -pix_fmt " + c.pix_fmt + " " + in);
        const outcome o = sorvane(std::string(QUIET_ZERO) + "--codec " + c.codec + " " + in + " " + out);
        ASSERT_EQ(o.status, 0) << c.pix_fmt << ": " << o.err;
        EXPECT_EQ(probe(out, "-show_entries stream=pix_fmt"), probe(in, "-show_entries stream=pix_fmt")) << c.pix_fmt;
        EXPECT_LE(largest_difference(in, out, c.compare_as), c.most) << c.pix_fmt;
        EXPECT_GE(largest_difference(in, out, c.compare_as), 0) << c.pix_fmt;
        if (c.alpha) {
            EXPECT_EQ(largest_difference(in, out, "gray16le", "alphaextract"), 0) << c.pix_fmt << " alpha";
        }
    }
}

struct encoder_case {
    const char* what;
    const char* input;    // ffmpeg arguments for the input's video
    const char* output;
    const char* options;  // for both commands
};

// The encoder's pixel format as FFmpeg's command picks it, and colour tags that describe the
// samples written: RGB into a YUV encoder is YUV tagged as such, close to the input.
TEST_F(OutputFormats, TheEncoderGetsWhatFFmpegGivesItTaggedAsItIs)
{
    const encoder_case cases[] = {
        {"RGB into H.264", "-c:v ffv1 -pix_fmt bgr0", "out.mp4", ""},
        {"planar RGB into H.264", "-c:v utvideo -pix_fmt gbrp", "out.mkv", ""},
        {"10-bit 4:2:2 into H.264", "-c:v prores_ks -profile:v 2", "out.mp4", ""},
        {"10-bit 4:2:2 as players take it", "-c:v prores_ks -profile:v 2", "out.mp4", "-pix_fmt yuv420p"},
        {"4:4:4 with alpha into ProRes 4444", "-c:v ffv1 -pix_fmt yuva444p10le", "out.mov", "-c:v prores_ks"},
        {"RGB into PNG", "-c:v ffv1 -pix_fmt bgr0", "out.png", "-frames:v 1"},
    };
    for (const encoder_case& c : cases) {
        const std::string in = path("in.mkv"), theirs = path("ffmpeg-") + c.output, ours = path("sorvane-") + c.output;
        for (const std::string& f : {in, theirs, ours})
            fs::remove(f);
        ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -t 0.2 " + std::string(c.input) + " " + in);
        const bool mapped = std::strstr(c.options, "-map") != nullptr;
        ffmpeg("-i " + in + (mapped ? " " : " -map 0 ") + c.options + " " + theirs);
        std::string options = std::string(c.options) == "-pix_fmt yuv420p" ? "--pix-fmt yuv420p "
                              : std::string(c.options) == "-c:v prores_ks" ? "--codec prores_ks "
                              : std::string(c.options) == "-frames:v 1"    ? "--range 0:1 "
                                                                           : "";
        const outcome o = sorvane(std::string(QUIET_ZERO) + options + in + " " + ours);
        ASSERT_EQ(o.status, 0) << c.what << ": " << o.err;
        const std::string pix_fmt = "-select_streams v -show_entries stream=pix_fmt";
        EXPECT_EQ(probe(ours, pix_fmt), probe(theirs, pix_fmt)) << c.what;
        const std::string matrix = probe(ours, "-select_streams v -show_entries stream=color_space");
        if (probe(ours, pix_fmt).find("yuv") != std::string::npos) {
            EXPECT_EQ(matrix.find("gbr"), std::string::npos) << c.what << ": " << matrix;
        }
        // Against the input, as FFmpeg's own file is: within a step of its quality, or of what
        // passing through the filter's step leaves of very high qualities.
        const auto psnr = [&](const std::string& file) {
            const outcome p = shell("ffmpeg -i " + file + " -i " + in + " -lavfi psnr -f null -");
            const size_t at = p.err.find("average:");
            return at == std::string::npos ? 0.0 : std::atof(p.err.c_str() + at + 8);
        };
        EXPECT_GT(psnr(ours), std::min(psnr(theirs) - 1.5, 45.0)) << c.what;
    }
}

// The container's title and chapters, the video's tags, rotation and timecode; subtitles and
// audio the format cannot hold as they are, made again as FFmpeg's command makes them.
TEST_F(OutputFormats, WhatTheContainerSaysComesThrough)
{
    const std::string base = path("base.mov"), in = path("in.mov");
    std::ofstream(path("subs.srt")) << "1\n00:00:00,000 --> 00:00:00,300\nHello\n\n";
    std::ofstream(path("chapters.txt"))
        << ";FFMETADATA1\ntitle=The title\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=200\n"
           "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=200\nEND=400\ntitle=Two\n";
    ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine -i " + path("subs.srt") +
           " -t 0.4 -map 0 -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -c:a aac -c:s mov_text -timecode 01:00:00:00 "
           "-metadata:s:v language=fra " + base);
    // The display matrix is written when a stream is copied with a rotation.
    ffmpeg("-i " + base + " -i " + path("chapters.txt") +
           " -map 0 -map_metadata 1 -map_chapters 1 -c copy -metadata:s:v rotate=90 " + in);
    const std::string mkv = path("out.mkv"), mov = path("out.mov"), ogv = path("out.ogv");
    for (const std::string& out : {mkv, mov, ogv}) {
        const outcome o = sorvane(std::string(QUIET_ZERO) + in + " " + out);
        ASSERT_EQ(o.status, 0) << out << ": " << o.err;
    }
    for (const std::string& out : {mkv, mov}) {
        EXPECT_EQ(probe(out, "-show_entries format_tags=title"), "The title\n") << out;
        EXPECT_EQ(probe(out, "-show_entries chapter_tags=title"), "One\nTwo\n") << out;
        EXPECT_NE(probe(out, "-select_streams v -show_entries stream_tags=language").find("fra"), std::string::npos)
            << out;
        EXPECT_NE(probe(out, "-select_streams v -show_entries stream_tags=timecode").find("01:00:00:00"),
                  std::string::npos)
            << out;
        EXPECT_EQ(output_of("ffmpeg -v error -i " + out + " -map 0:s -f srt - | grep -c Hello"), "1\n") << out;
    }
    EXPECT_EQ(probe(mkv, "-select_streams s -show_entries stream=codec_name"), "ass\n");
    // MP4's display matrix: the frames stay as stored, turned by the player.
    EXPECT_EQ(probe(mov, "-select_streams v -show_entries stream_side_data=rotation"),
              probe(in, "-select_streams v -show_entries stream_side_data=rotation"));
    EXPECT_NE(probe(in, "-select_streams v -show_entries stream_side_data=rotation"), "\n");
    EXPECT_EQ(probe(ogv, "-show_entries stream=codec_name"), "theora\nvorbis\n");

    // A font attached to Matroska goes into Matroska, without a word.
    std::ofstream(path("font.ttf")) << "not really a font";
    const std::string attached = path("attached.mkv");
    ffmpeg("-i " + mkv + " -attach " + path("font.ttf") +
           " -metadata:s:t mimetype=application/x-truetype-font -map 0 -c copy " + attached);
    const outcome o = sorvane(std::string(QUIET_ZERO) + attached + " " + path("again.mkv"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(probe(path("again.mkv"), "-select_streams t -show_entries stream_tags=filename"), "font.ttf\n");
}

// Blu-ray bitmap subtitles (PGS) for a 64x48 picture, which FFmpeg cannot draw from text but
// turns into DVB or DVD ones: an 8x2 white box from 0 s, cleared at 0.2 s.
std::string pgs_subtitles()
{
    using namespace std::string_literals;
    const auto segment = [](char kind, uint32_t pts, const std::string& data) {
        std::string s = "PG";
        for (int shift = 24; shift >= 0; shift -= 8)
            s += static_cast<char>(pts >> shift);
        return s + std::string(4, '\0') + kind + static_cast<char>(data.size() >> 8) + static_cast<char>(data.size()) +
               data;
    };
    const std::string window = "\1\0\0\x08\0\x14\0\x08\0\x02"s;
    const std::string box = "\0\0\0\xc0\0\0\x0e\0\x08\0\x02"s + "\0\x88\1\0\0\0\x88\1\0\0"s;
    return segment('\x16', 0, "\0\x40\0\x30\x10\0\0\x80\0\0\1\0\0\0\0\0\x08\0\x14"s) + segment('\x17', 0, window) +
           segment('\x14', 0, "\0\0\1\xeb\x80\x80\xff"s) + segment('\x15', 0, box) + segment('\x80', 0, "") +
           segment('\x16', 18000, "\0\x40\0\x30\x10\0\1\0\0\0\0"s) + segment('\x17', 18000, window) +
           segment('\x80', 18000, "");
}

// Bitmap subtitles stay, as they are, in every format that holds them as their own kind, though
// TS, Blu-ray's M2TS and MPEG programme streams do not say which; elsewhere they are left out
// with a word.
TEST_F(OutputFormats, BitmapSubtitlesStayWhereTheFormatHoldsThem)
{
    std::ofstream(path("sub.sup"), std::ios::binary) << pgs_subtitles();
    // The codecs of one kind of stream; TS lists its streams twice, once under its programme.
    const auto codecs = [&](const std::string& file, const char* kind) {
        std::set<std::string> names;
        std::istringstream lines(
            probe(file, std::string("-select_streams ") + kind + " -show_entries stream=codec_name"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                names.insert(line);
        return names;
    };
    struct {
        const char* made_as;  // FFmpeg's encoder for the input's subtitles, or copy for the PGS
        const char* made;     // the input's subtitle codec
        const char* output;
        const char* kept;  // the codec of the output's subtitle stream; empty when left out
    } const cases[] = {
        {"dvbsub", "dvb_subtitle", "out.ts", "dvb_subtitle"},
        {"dvbsub", "dvb_subtitle", "out.mkv", "dvb_subtitle"},
        {"dvbsub", "dvb_subtitle", "out.mp4", ""},
        {"dvbsub", "dvb_subtitle", "out.m2ts", ""},
        {"dvdsub", "dvd_subtitle", "out.mpg", "dvd_subtitle"},
        {"dvdsub", "dvd_subtitle", "out.mkv", "dvd_subtitle"},
        {"dvdsub", "dvd_subtitle", "out.ts", ""},
        {"copy", "hdmv_pgs_subtitle", "out.m2ts", "hdmv_pgs_subtitle"},
    };
    for (const auto& c : cases) {
        const std::string in = path(std::string(c.made_as) + ".mkv"), out = path(std::string(c.made_as) + c.output);
        if (!std::filesystem::exists(in))
            ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -fix_sub_duration -i " + path("sub.sup") +
                   " -c:v mpeg2video -c:s " + c.made_as + " " + in);
        ASSERT_EQ(codecs(in, "s"), std::set<std::string>{c.made});
        const outcome o = sorvane(std::string(QUIET_ZERO) + in + " " + out);
        ASSERT_EQ(o.status, 0) << c.made_as << " into " << c.output << ": " << o.err;
        EXPECT_EQ(codecs(out, "s"), *c.kept ? std::set<std::string>{c.kept} : std::set<std::string>{})
            << c.made_as << " " << c.output;
        EXPECT_EQ(codecs(out, "d"), std::set<std::string>{}) << c.made_as << " " << c.output;
        EXPECT_EQ(o.err.find("left out") != std::string::npos, !*c.kept)
            << c.made_as << " " << c.output << ": " << o.err;
    }
}

// HDR10's mastering display and light levels, stated by the container (mkvmerge states them),
// reach every container that stores them as FFmpeg's command carries them, encoder or not.
TEST_F(OutputFormats, HdrMasteringMetadataComesThrough)
{
    const std::string made = path("made.mkv"), in = path("in.mkv");
    ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -c:v libx264 -pix_fmt yuv420p10le -color_primaries bt2020 "
           "-color_trc smpte2084 -colorspace bt2020nc " + made);
    ASSERT_EQ(shell("mkvmerge -q -o " + in + " --max-content-light 0:1000 --max-frame-light 0:400 "
                    "--chromaticity-coordinates 0:0.68,0.32,0.265,0.69,0.15,0.06 --white-colour-coordinates "
                    "0:0.3127,0.329 --max-luminance 0:1000 --min-luminance 0:0.0001 " + made).status,
              0);
    const std::string side_data = "-show_entries stream_side_data";
    ASSERT_NE(probe(in, side_data).find("1000,400"), std::string::npos) << "the input states no light levels";
    for (const char* output : {"out.mkv", "out.mp4", "out.mov"}) {
        const std::string ours = path(output), theirs = path(std::string("ffmpeg-") + output);
        const outcome o = sorvane("--quiet " + in + " " + ours);
        ASSERT_EQ(o.status, 0) << output << ": " << o.err;
        ffmpeg("-i " + in + " " + theirs);
        EXPECT_EQ(probe(ours, side_data), probe(theirs, side_data)) << output;
    }
    const outcome o = sorvane("--quiet --codec libx265 " + in + " " + path("x265.mkv"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(probe(path("x265.mkv"), side_data), probe(path("ffmpeg-out.mkv"), side_data));
}

// The container's tags are those FFmpeg's command keeps: not what the old writer said of itself
// (MXF's names FFmpeg's company and its OP1a product), nor when it wrote.
TEST_F(OutputFormats, TheContainersTagsAreThoseFFmpegsCommandKeeps)
{
    const auto tags = [&](const std::string& file) {
        std::istringstream lines(output_of("ffprobe -v error -show_entries format_tags -of default=nw=1 " + file));
        std::set<std::string> found;
        for (std::string line; std::getline(lines, line);) {
            std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
            found.insert(line);
        }
        return found;
    };
    ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -c:v mpeg2video " + path("in.mxf"));
    ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -c:v ffv1 -metadata creation_time=2020-01-01T00:00:00Z "
           "-metadata title=kept " + path("in.mkv"));
    ASSERT_EQ(tags(path("in.mxf")).count("tag:company_name=ffmpeg"), 1U);
    for (const char* in : {"in.mxf", "in.mkv"}) {
        const std::string ours = path(std::string(in) + ".ours.mkv"), theirs = path(std::string(in) + ".ffmpeg.mkv");
        const outcome o = sorvane("--quiet " + path(in) + " " + ours);
        ASSERT_EQ(o.status, 0) << in << ": " << o.err;
        ffmpeg("-i " + path(in) + " " + theirs);
        EXPECT_EQ(tags(ours), tags(theirs)) << in;
    }
}

// Numbered pictures hold the frames alone: the input's audio and text subtitles are left out with
// a word, not written as files among the pictures, and FFmpeg reads the pictures back as the
// clip's frames, as many as its own command writes.
TEST_F(OutputFormats, NumberedPicturesHoldOnlyTheFrames)
{
    std::ofstream(path("sub.srt")) << "1\n00:00:00,000 --> 00:00:00,300\nhello\n\n";
    const std::string in = path("in.mkv");
    ffmpeg("-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -f lavfi -i sine=d=0.4 -i " + path("sub.srt") +
           " -c:v ffv1 -c:a flac -c:s srt " + in);
    fs::create_directories(path("ours"));
    fs::create_directories(path("theirs"));
    const outcome o = sorvane("--quiet " + in + " " + path("ours/%04d.png"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("stream 2 (subrip) cannot go into image2"), std::string::npos) << o.err;
    ffmpeg("-i " + in + " " + path("theirs/%04d.png"));
    const auto count = [](const fs::path& folder) {
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    };
    EXPECT_EQ(count(path("ours")), count(path("theirs")));
    EXPECT_EQ(frames(path("ours/%04d.png")), 10);
}

// FFmpeg's own options, given to both commands as they are, choose the same streams, encoder,
// pixel format and frames. The other streams' codecs may differ: sorvane copies where FFmpeg's
// command encodes again. Without a -map sorvane writes every stream, FFmpeg's -map 0.
TEST_F(OutputFormats, FFmpegsSpellingsGiveWhatFFmpegGives)
{
    const std::string in = path("in.mkv");
    std::ofstream(path("subs.srt")) << "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n";
    ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine=frequency=300 -f lavfi -i sine=frequency=600 -i " +
           path("subs.srt") +
           " -t 0.6 -map 0 -map 1 -map 2 -map 3 -c:v ffv1 -c:a flac -metadata:s:a:0 language=eng "
           "-metadata:s:a:1 language=fra " +
           in);
    const struct {
        const char* output;
        const char* options;
    } cases[] = {
        {"codec.mp4", "-c:v h264 -crf 18.5 -preset veryfast -an -sn"},
        {"pixels.mkv", "-pix_fmt yuv444p"},
        {"no-audio.mkv", "-an"},
        {"no-subtitles.mkv", "-sn -dn"},
        {"second-audio.mkv", "-map 0:v -map 0:a:1"},
        {"all-but-one.mkv", "-map 0 -map -0:a:0"},
        {"by-number.mkv", "-map 0:0 -map 0:3 -map 0:d?"},
        {"part.mkv", "-ss 0.2 -to 0.44 -an -sn"},
        {"duration.mkv", "-t 0.28 -ss 0.12 -an -sn"},
    };
    for (const auto& c : cases) {
        const std::string theirs = path(std::string("ffmpeg-") + c.output), ours = path(c.output);
        const bool mapped = std::strstr(c.options, "-map") != nullptr;
        ffmpeg("-i " + in + (mapped ? " " : " -map 0 ") + c.options + " " + theirs);
        const outcome o = sorvane(std::string(QUIET_ZERO) + "-i " + in + " " + c.options + " " + ours);
        ASSERT_EQ(o.status, 0) << c.options << ": " << o.err;
        EXPECT_EQ(outline(ours), outline(theirs)) << c.options;
        const std::string languages = "-show_entries stream_tags=language";
        EXPECT_EQ(probe(ours, languages), probe(theirs, languages)) << c.options;
        EXPECT_EQ(frames(ours), frames(theirs)) << c.options;
    }
    // Where FFmpeg's command refuses, sorvane does, and writes nothing.
    for (const char* options : {"-map 0:a:2", "-map 0:9", "-map 1:v"}) {
        EXPECT_NE(shell("ffmpeg -v error -y -i " + in + " " + options + " " + path("theirs.mkv")).status, 0) << options;
        const outcome o = sorvane(std::string(QUIET_ZERO) + in + " " + options + " " + path("refused.mkv"));
        EXPECT_EQ(o.status, 1) << options;
        EXPECT_NE(o.err.find("-map"), std::string::npos) << options << ": " << o.err;
        EXPECT_FALSE(fs::exists(path("refused.mkv"))) << options;
    }
    // Audio alone: the one difference, since sorvane is there to filter the video.
    const outcome audio = sorvane(std::string(QUIET_ZERO) + in + " -map 0:a " + path("refused.mkv"));
    EXPECT_EQ(audio.status, 1);
    EXPECT_NE(audio.err.find("the -map options leave out the video (stream 0)"), std::string::npos) << audio.err;
}

// FFmpeg's null format, as FFmpeg's users time a run: every frame filtered and encoded, the
// summary printed, nothing written, to standard output or to any name given.
TEST_F(OutputFormats, TheNullFormatWritesNothing)
{
    const std::string in = path("in.mkv");
    ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine -t 0.4 -c:v libx264 -c:a flac " + in);
    const std::string folder = path("run");
    fs::create_directories(folder);
    for (const char* output : {"-", "named.mkv"}) {
        const outcome o = shell("cd " + folder + " && " + SORVANE_COMMAND + " " + in + " -f null " + output + " > " +
                                path("stdout"));
        EXPECT_EQ(o.status, 0) << output << ": " << o.err;
        EXPECT_NE(o.err.find("sorvane: 10 frames in "), std::string::npos) << output << ": " << o.err;
        EXPECT_EQ(read(path("stdout")), "") << output;
        EXPECT_TRUE(fs::is_empty(folder)) << output;
    }
}

// --pix-fmt (-pix_fmt) converts YUV4MPEG2 as FFmpeg's command does, to a file and to a pipe;
// a format YUV4MPEG2 cannot hold is refused by both.
TEST_F(OutputFormats, YUV4MPEG2OutputTakesThePixelFormatAsked)
{
    const std::string in = path("in.mkv");
    ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -t 0.2 -c:v ffv1 -pix_fmt yuv422p10le " + in);
    // A yuvj format is held as its limited twin's layout, in full range.
    for (const char* pix_fmt : {"yuv420p", "yuv444p12le", "gray", "yuvj422p"}) {
        const std::string theirs = path("theirs.y4m"), ours = path("ours.y4m");
        fs::remove(ours);
        // FFmpeg's command writes YUV4MPEG2's extensions to the format, as sorvane does, when told.
        ffmpeg("-i " + in + " -strict -1 -pix_fmt " + pix_fmt + " " + theirs);
        const outcome o = sorvane(std::string(QUIET_ZERO) + "-pix_fmt " + pix_fmt + " " + in + " " + ours);
        ASSERT_EQ(o.status, 0) << pix_fmt << ": " << o.err;
        const std::string format = "-show_entries stream=pix_fmt,width,height";
        EXPECT_EQ(probe(ours, format), probe(theirs, format)) << pix_fmt;
        const bool wide = std::string(pix_fmt).ends_with("le");
        const int most = largest_difference(ours, theirs, wide ? "yuv444p16le" : pix_fmt);
        EXPECT_GE(most, 0) << pix_fmt;
        // Narrower than the input: within one step of the output. Wider: within two of the
        // input's 10 bits, each scaler interpolating the chroma its own way.
        EXPECT_LE(most, wide ? 2 << 6 : 1) << pix_fmt;
        const outcome piped = shell(std::string(SORVANE_COMMAND) + " " + QUIET_ZERO + "--pix-fmt " + pix_fmt + " " + in +
                                    " - > " + path("piped.y4m"));
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(read(path("piped.y4m")), read(ours)) << pix_fmt;
    }
    // yuvj440p's twin is a layout YUV4MPEG2 does not hold, though the format is full range too.
    for (const std::string pix_fmt : {"rgb24", "yuvj440p"}) {
        EXPECT_NE(shell("ffmpeg -v error -y -i " + in + " -strict -1 -pix_fmt " + pix_fmt + " " + path("theirs.y4m"))
                      .status,
                  0);
        const outcome o = sorvane(std::string(QUIET_ZERO) + "--pix-fmt " + pix_fmt + " " + in + " " + path("refused.y4m"));
        EXPECT_EQ(o.status, 1) << pix_fmt;
        EXPECT_NE(o.err.find("--pix-fmt " + pix_fmt + ": YUV4MPEG2 holds planar YUV or grey"), std::string::npos)
            << o.err;
        EXPECT_FALSE(fs::exists(path("refused.y4m"))) << pix_fmt;
    }
}

// A range the input states is kept; one it does not state stays unstated, as FFmpeg's command
// leaves it, in the container and in YUV4MPEG2's header.
TEST_F(OutputFormats, TheColourRangeIsStatedOnlyWhereTheInputStatesIt)
{
    const std::string source = "-f lavfi -i testsrc=size=96x64:rate=25 -t 0.2 -pix_fmt yuv420p ";
    const std::string unstated = path("unstated.avi");
    ffmpeg(source + "-c:v mpeg4 " + unstated);
    const struct {
        const char* input;
        std::string made;  // ffmpeg's arguments for it
    } inputs[] = {
        {"unstated.avi", ""},
        {"unstated.y4m", "-i " + unstated},
        {"limited.mkv", source + "-c:v ffv1 -color_range tv"},
        {"full.mkv", source + "-c:v ffv1 -color_range pc"},
    };
    for (const auto& i : inputs) {
        const std::string in = path(i.input);
        if (!i.made.empty())
            ffmpeg(i.made + " " + in);
        for (const char* output : {"out.mkv", "out.y4m"}) {
            const std::string theirs = path(std::string("ffmpeg-") + output), ours = path(output);
            ffmpeg("-i " + in + " " + theirs);
            const outcome o = sorvane(std::string(QUIET_ZERO) + "-y " + in + " " + ours);
            ASSERT_EQ(o.status, 0) << i.input << " " << output << ": " << o.err;
            const std::string range = "-select_streams v -show_entries stream=color_range";
            EXPECT_EQ(probe(ours, range), probe(theirs, range)) << i.input << " into " << output;
        }
    }
}

// Grey, palettes and one bit a pixel get the encoder format and range FFmpeg's command gives them:
// a palette's alpha does not count, grey without a stated range is full, as FFmpeg's scaler
// reads it. Lossless, the samples are FFmpeg's.
TEST_F(OutputFormats, GreyAndPalettesTakeWhatFFmpegsCommandPicks)
{
    const struct {
        const char* pix_fmt;
        const char* codec;
        const char* ffmpeg_options;
        const char* options;
        const char* compare_as;  // empty: lossy, not compared
        int most;                // largest difference from FFmpeg's samples
    } cases[] = {
        {"pal8", "libvpx-vp9", "", "", "", 0},
        // The scaler takes a palette to RGB at 8 bits before YUV, and the way back rounds again.
        {"pal8", "ffv1", "", "", "rgb24", 2},
        {"ya8", "libx264", "-qp 0", "--encoder-option qp=0", "gray", 1},
        {"monob", "libx264", "-qp 0", "--encoder-option qp=0", "gray", 0},
        {"gray", "mpeg4", "", "", "", 0},
        {"gray", "ffv1", "", "", "gray", 0},
    };
    for (const auto& c : cases) {
        const std::string in = path(std::string(c.pix_fmt) + ".nut"), theirs = path("theirs.mkv"),
                          ours = path("ours.mkv");
        if (!fs::exists(in))
            ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -t 0.2 -c:v rawvideo -pix_fmt " + std::string(c.pix_fmt) +
                   " " + in);
        ffmpeg("-i " + in + " -c:v " + c.codec + " " + c.ffmpeg_options + " " + theirs);
        const outcome o =
            sorvane(std::string(QUIET_ZERO) + "-y --codec " + c.codec + " " + c.options + " " + in + " " + ours);
        ASSERT_EQ(o.status, 0) << c.pix_fmt << " " << c.codec << ": " << o.err;
        const std::string format = "-select_streams v -show_entries stream=pix_fmt,color_range";
        EXPECT_EQ(probe(ours, format), probe(theirs, format)) << c.pix_fmt << " into " << c.codec;
        if (*c.compare_as) {
            const int most = largest_difference(ours, theirs, c.compare_as);
            EXPECT_GE(most, 0) << c.pix_fmt << " into " << c.codec;
            EXPECT_LE(most, c.most) << c.pix_fmt << " into " << c.codec;
        }
    }
}

}  // namespace
