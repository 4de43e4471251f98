// The streams' plan over input streams and output formats, against what FFmpeg's command writes
// for each (`ffmpeg -i IN OUT`, its own stream choices): the codec it converts to, or that it
// writes the stream nowhere; copied where sorvane keeps the stream as it is and it plays back.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

#include "tool/tool_error.h"
#include "tool/writing/stream_plan.h"

namespace {

struct input_stream {
    AVMediaType type;
    AVCodecID codec;
    int sample_rate = 0;
    int channels = 0;
    bool layout_unset = false;  // as ASF, AVI, MXF and MOV leave PCM's
};

struct plan_case {
    const char* name;
    input_stream stream;
    const char* format;
    bool m2ts;
    stream_action action;
    const char* written;  // the codec written: copied, or the encoder's; empty when left out
};

struct input_file {
    input_file() : context(avformat_alloc_context(), avformat_free_context) {}
    AVStream* add(AVMediaType type, AVCodecID codec)
    {
        AVStream* s = avformat_new_stream(context.get(), nullptr);
        if (!s)
            throw tool_error("out of memory");
        s->codecpar->codec_type = type;
        s->codecpar->codec_id = codec;
        s->time_base = {1, 1000};
        return s;
    }
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> context;
};

// The input's video as the format's own encoder describes it, opened as the sink opens it.
struct video_out {
    explicit video_out(const AVOutputFormat& f) : parameters(avcodec_parameters_alloc())
    {
        encoder = avcodec_find_encoder(f.video_codec);
        AVCodecContext* context = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        if (!context || !parameters)
            throw tool_error(std::string("no video encoder for ") + f.name);
        context->width = 64;
        context->height = 48;
        context->time_base = {1, 25};
        context->framerate = {25, 1};
        context->pix_fmt = encoder->pix_fmts ? encoder->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        if (f.flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int opened = avcodec_open2(context, encoder, nullptr);
        if (opened >= 0)
            avcodec_parameters_from_context(parameters, context);
        avcodec_free_context(&context);
        if (opened < 0)
            throw tool_error(std::string("cannot open ") + encoder->name);
    }
    ~video_out() { avcodec_parameters_free(&parameters); }
    AVCodecParameters* parameters;
    const AVCodec* encoder;
};

std::vector<stream_decision> plan_of(const input_stream& in, const char* format_name, bool m2ts, input_file& file)
{
    const AVOutputFormat* format = av_guess_format(format_name, nullptr, nullptr);
    if (!format)
        throw tool_error(std::string("no format ") + format_name);
    file.add(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264)->codecpar->width = 64;
    AVStream* s = file.add(in.type, in.codec);
    s->codecpar->sample_rate = in.sample_rate;
    if (in.channels > 0) {
        if (in.layout_unset) {
            s->codecpar->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
            s->codecpar->ch_layout.nb_channels = in.channels;
        } else {
            av_channel_layout_default(&s->codecpar->ch_layout, in.channels);
        }
    }
    const video_out video(*format);
    const plan_target target{format, m2ts, video.parameters, {1, 25}, avcodec_find_encoder(format->video_codec)};
    return plan_streams(*file.context, 0, target);
}

const plan_case CASES[] = {
    // Copied where the format holds the codec and it plays back.
    {"AacInMp4", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 48000, 2}, "mp4", false, stream_action::copy, "aac"},
    {"OpusInMatroska",
     {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS, 48000, 2},
     "matroska",
     false,
     stream_action::copy,
     "opus"},
    {"Mp2InProgrammeStream",
     {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2, 48000, 2},
     "mpeg",
     false,
     stream_action::copy,
     "mp2"},
    {"Ac3InTs", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3, 48000, 2}, "mpegts", false, stream_action::copy, "ac3"},
    {"MovTextInMp4", {AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_MOV_TEXT}, "mp4", false, stream_action::copy, "mov_text"},
    {"PgsInM2ts",
     {AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE},
     "mpegts",
     true,
     stream_action::copy,
     "hdmv_pgs_subtitle"},
    // Converted to FFmpeg's choice where a copy would be data no player plays, would not open,
    // or would not decode or keep its times.
    {"FlacInTs", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_FLAC, 44100, 2}, "mpegts", false, stream_action::convert, "mp2"},
    {"PcmInTs", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE, 48000, 2}, "mpegts", false, stream_action::convert, "mp2"},
    {"FlacInMp4", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_FLAC, 44100, 2}, "mp4", false, stream_action::convert, "aac"},
    {"OpusInMov", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS, 48000, 2}, "mov", false, stream_action::convert, "aac"},
    {"PcmInFlv",
     {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE, 48000, 2},
     "flv",
     false,
     stream_action::convert,
     "libmp3lame"},
    {"TtaInMatroska",
     {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_TTA, 44100, 2},
     "matroska",
     false,
     stream_action::convert,
     "libvorbis"},
    {"FlacInAvi", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_FLAC, 44100, 2}, "avi", false, stream_action::convert, "libmp3lame"},
    {"FlacInAsf", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_FLAC, 44100, 2}, "asf", false, stream_action::convert, "wmav2"},
    {"Ac3InProgrammeStream",
     {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3, 48000, 2},
     "mpeg",
     false,
     stream_action::convert,
     "mp2"},
    {"UnsetLayoutPcmInMp4",
     {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE, 48000, 2, true},
     "mp4",
     false,
     stream_action::convert,
     "aac"},
    {"WmaInNut", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_WMAV2, 44100, 2}, "nut", false, stream_action::convert, "libvorbis"},
    {"SubripInMatroska", {AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP}, "matroska", false, stream_action::copy, "subrip"},
    // Left out where FFmpeg's command writes the stream nowhere either.
    {"SubripInMp4", {AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP}, "mp4", false, stream_action::leave_out, ""},
    {"PgsInMp4", {AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE}, "mp4", false, stream_action::leave_out, ""},
    {"DvdSubtitlesInMp4",
     {AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_DVD_SUBTITLE},
     "mp4",
     false,
     stream_action::leave_out,
     ""},
    {"SubripInTs", {AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP}, "mpegts", false, stream_action::leave_out, ""},
    {"AudioInGif", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 48000, 2}, "gif", false, stream_action::leave_out, ""},
    {"AudioWithoutRate", {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 0, 2}, "matroska", false, stream_action::leave_out, ""},
};

class StreamPlan : public ::testing::TestWithParam<plan_case> {};

TEST_P(StreamPlan, EachStreamIsWrittenAsFFmpegsCommandWritesIt)
{
    const plan_case& c = GetParam();
    input_file file;
    const std::vector<stream_decision> plan = plan_of(c.stream, c.format, c.m2ts, file);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].action, stream_action::filter);
    EXPECT_EQ(plan[0].output, 0);
    const stream_decision& d = plan[1];
    EXPECT_EQ(d.input, 1);
    ASSERT_EQ(static_cast<int>(d.action), static_cast<int>(c.action));
    EXPECT_FALSE(d.refused);
    switch (c.action) {
    case stream_action::copy:
        EXPECT_STREQ(avcodec_get_name(file.context->streams[1]->codecpar->codec_id), c.written);
        EXPECT_EQ(d.output, 1);
        break;
    case stream_action::convert:
        ASSERT_NE(d.encoder, nullptr);
        EXPECT_STREQ(d.encoder->name, c.written);
        EXPECT_EQ(d.output, 1);
        break;
    default: EXPECT_EQ(d.output, -1); EXPECT_FALSE(d.reason.empty()) << "a stream left out is named in a warning";
    }
    // The encoder's rate and layout: the input's where it takes them, the default layout for the
    // channel count where the input leaves it unset.
    if (c.action == stream_action::convert && c.stream.type == AVMEDIA_TYPE_AUDIO) {
        EXPECT_EQ(d.channels, c.stream.channels);
        AVChannelLayout expected{};
        av_channel_layout_default(&expected, c.stream.channels);
        EXPECT_EQ(d.layout, expected.u.mask);
        EXPECT_GT(d.sample_rate, 0);
        for (const int* r = d.encoder->supported_samplerates; r && *r; ++r)
            if (*r == c.stream.sample_rate) {
                EXPECT_EQ(d.sample_rate, c.stream.sample_rate);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, StreamPlan, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<plan_case>& i) { return std::string(i.param.name); });

// A timecode track is the video's tag in the output, which the muxer writes: no stream, no warning.
TEST(StreamPlanTimecode, ATimecodeTrackIsLeftOutWithoutAWarning)
{
    input_file file;
    file.add(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    AVStream* tc = file.add(AVMEDIA_TYPE_DATA, AV_CODEC_ID_NONE);
    av_dict_set(&tc->metadata, "timecode", "01:00:00:00", 0);
    const AVOutputFormat* mov = av_guess_format("mov", nullptr, nullptr);
    const video_out video(*mov);
    const std::vector<stream_decision> plan =
        plan_streams(*file.context, 0, {mov, false, video.parameters, {1, 25}, video.encoder});
    EXPECT_EQ(plan[1].action, stream_action::leave_out);
    EXPECT_TRUE(plan[1].reason.empty());
}

// As FFmpeg's command prints its mapping: copies, conversions with the decoder's and encoder's
// names, and no line for a stream left out; the output's numbers leave no gap.
TEST(StreamPlanMapping, TheMappingIsPrintedAsFFmpegPrintsIt)
{
    input_file file;
    file.add(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    file.add(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE);
    AVStream* pcm = file.add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE);
    pcm->codecpar->sample_rate = 48000;
    av_channel_layout_default(&pcm->codecpar->ch_layout, 2);
    AVStream* aac = file.add(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
    aac->codecpar->sample_rate = 48000;
    av_channel_layout_default(&aac->codecpar->ch_layout, 2);
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    const video_out video(*mp4);
    const std::vector<stream_decision> plan =
        plan_streams(*file.context, 0, {mp4, false, video.parameters, {1, 25}, video.encoder});
    EXPECT_EQ(describe_plan(plan, file.context.get()),
              "Stream mapping:\n"
              "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
              "  Stream #0:2 -> #0:1 (pcm_s16le (native) -> aac (native))\n"
              "  Stream #0:3 -> #0:2 (copy)\n");
}

}  // namespace
