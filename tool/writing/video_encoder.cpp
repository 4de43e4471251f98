#include "tool/writing/video_encoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool/ffmpeg/av_error.h"
#include "tool/ffmpeg/av_formats.h"
#include "tool/ffmpeg/ffmpeg_log.h"
#include "tool/tool_error.h"
#include "tool/writing/av_metadata.h"
#include "tool/writing/encoder_quality.h"

namespace {

// What a library prints on its own, past FFmpeg's log, is held to errors.
void quieten(const AVCodec& codec, AVDictionary*& options)
{
    if (std::strcmp(codec.name, "libx265") == 0) {
        const AVDictionaryEntry* given = av_dict_get(options, "x265-params", nullptr, 0);
        const std::string params = given ? given->value : "";
        if (params.find("log-level") == std::string::npos)
            av_dict_set(&options, "x265-params",
                        (params.empty() ? "" : params + ":").append("log-level=error").c_str(), 0);
    }
    if (std::strcmp(codec.name, "libsvtav1") == 0)
        setenv("SVT_LOG", "1", 0);
}

// What an encoder that would not open needs, where the frame size is the reason.
std::string size_hint(int width, int height, AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d)
        return "";
    const int across = 1 << d->log2_chroma_w, down = 1 << d->log2_chroma_h;
    std::string needs;
    if (width % across != 0)
        needs = "a width that is a multiple of " + std::to_string(across);
    if (height % down != 0)
        needs += (needs.empty() ? "" : " and ") + ("a height that is a multiple of " + std::to_string(down));
    if (needs.empty())
        return "";
    return std::string(" (") + d->name + " needs " + needs + ", and the video is " + std::to_string(width) + "x" +
           std::to_string(height) + ": give a --pix-fmt without subsampling, such as yuv444p)";
}

// As FFmpeg's command takes a name: an encoder's, else a codec's, for its default encoder (h264: libx264).
const AVCodec* named_encoder(const std::string& name)
{
    if (const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str()))
        return codec;
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str());
    return d ? avcodec_find_encoder(d->id) : nullptr;
}

}  // namespace

video_encoder::video_encoder(AVFormatContext& muxer, const AVOutputFormat& format, AVCodecID format_codec,
                             const sink_choice& choice, const input_description& described, packet_write write_packet)
    : input(described), write(std::move(write_packet))
{
    try {
        open(format, format_codec, choice);
        add_stream(muxer);
        const video_format& f = input.header.format;
        const AVPixelFormat own = f.alpha ? pixel_format_with_alpha(f) : pixel_format_of(f);
        staged = make_picture(own, f.width, f.height);
        converter = std::make_unique<pixel_converter>(f, input.properties, context->pix_fmt);
        if (converter->converts())
            converted = make_picture(context->pix_fmt, f.width, f.height);
        packet = av_packet_alloc();
        if (!packet)
            throw tool_error("out of memory");
    } catch (...) {
        avcodec_free_context(&context);
        throw;
    }
}

video_encoder::~video_encoder()
{
    av_packet_free(&packet);
    staged.reset();
    converted.reset();
    converter.reset();
    avcodec_free_context(&context);
}

void video_encoder::open(const AVOutputFormat& format, AVCodecID format_codec, const sink_choice& choice)
{
    const AVCodec* codec = choice.codec.empty() ? avcodec_find_encoder(format_codec) : named_encoder(choice.codec);
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
        throw tool_error(choice.codec.empty() ? std::string("no video encoder for the format ") + format.name +
                                                    " in this FFmpeg; give one with --codec"
                                              : "no video encoder named " + choice.codec);
    // Matroska says no, when asked strictly, to what it holds through its VFW form.
    if (avformat_query_codec(&format, codec->id, FF_COMPLIANCE_EXPERIMENTAL) == 0)
        throw tool_error(std::string("the format ") + format.name + " cannot hold " + codec->name + " video");
    if (choice.crf >= 0)
        check_crf(*codec, choice.crf);
    const video_format& f = input.header.format;
    const video_properties& p = input.properties;
    const AVPixelFormat own = f.alpha ? pixel_format_with_alpha(f) : pixel_format_of(f);
    const AVPixelFormat wanted =
        choose_output_format(*codec, p.coded_format != AV_PIX_FMT_NONE ? p.coded_format : own, choice.pix_fmt);
    const std::string hint = size_hint(f.width, f.height, wanted);
    // x264 and x265 refuse such a size, and leave memory behind when they do: told first.
    if (!hint.empty() && (std::strcmp(codec->name, "libx264") == 0 || std::strcmp(codec->name, "libx265") == 0))
        throw tool_error(std::string("cannot open the encoder ") + codec->name + hint);
    // One tick a frame, as FFmpeg's command gives every encoder, where the frames come at one
    // rate: the encoder's own stream then states that rate. Else the input's time base where
    // the encoder takes it, as MPEG-1, -2 and -4 do not. AVI, Theora and streams without
    // timestamps count frames whatever their times.
    rate = rate_for(*codec, p.frame_rate);
    const AVRational per_frame = av_inv_q(rate);
    const bool counts_frames = std::strcmp(format.name, "avi") == 0 || codec->id == AV_CODEC_ID_THEORA ||
                               (format.flags & AVFMT_NOTIMESTAMPS) || constant_rate();
    ffmpeg_log_capture log;
    int opened = open_codec(*codec, format, choice, wanted, counts_frames ? per_frame : p.time_base);
    if (opened < 0 && !counts_frames && av_cmp_q(p.time_base, per_frame) != 0)
        opened = open_codec(*codec, format, choice, wanted, per_frame);
    if (opened == AVERROR_OPTION_NOT_FOUND)
        throw tool_error(std::string("the encoder ") + codec->name + " has no option " + unused_option);
    if (opened < 0 && !hint.empty())
        throw tool_error(std::string("cannot open the encoder ") + codec->name + hint);
    if (opened < 0)
        throw tool_error(log.explain(std::string("cannot open the encoder ") + codec->name, opened));
}

void video_encoder::add_stream(AVFormatContext& muxer)
{
    AVStream* s = avformat_new_stream(&muxer, nullptr);
    if (!s)
        throw tool_error("out of memory");
    check(avcodec_parameters_from_context(s->codecpar, context), "cannot write the video stream");
    s->time_base = context->time_base;
    s->sample_aspect_ratio = context->sample_aspect_ratio;
    s->avg_frame_rate = rate;
    if (const AVFormatContext* in = input.demuxer)
        copy_video_metadata(*in->streams[input.video_stream], *s, *context->codec);
    out = s;
}

// The rate FFmpeg's command gives the encoder: the nearest of those it takes, and MPEG-4's
// within the 16 bits its headers hold; said when it is not the input's.
AVRational video_encoder::rate_for(const AVCodec& codec, AVRational input_rate)
{
    AVRational chosen = input_rate;
    if (codec.supported_framerates)
        chosen = codec.supported_framerates[av_find_nearest_q_idx(input_rate, codec.supported_framerates)];
    if (codec.id == AV_CODEC_ID_MPEG4)
        av_reduce(&chosen.num, &chosen.den, chosen.num, chosen.den, 65535);
    slower_rate = av_q2d(chosen) < av_q2d(input_rate) * 0.99;
    if (av_cmp_q(chosen, input_rate) != 0)
        std::fprintf(stderr,
                     "sorvane: warning: the %s encoder takes no %d/%d fps; written at %d/%d fps, its nearest%s\n",
                     codec.name, input_rate.num, input_rate.den, chosen.num, chosen.den,
                     slower_rate ? ", the frames between its ticks dropped" : "");
    return chosen;
}

// Whether the input's frames come at its nominal rate, as far as its demuxer has seen: a
// stream without a demuxer (YUV4MPEG2) has no other.
bool video_encoder::constant_rate() const
{
    const AVFormatContext* in = input.demuxer;
    if (!in || input.video_stream < 0)
        return true;
    const AVStream& s = *in->streams[input.video_stream];
    return s.avg_frame_rate.num > 0 && s.avg_frame_rate.den > 0 && av_cmp_q(s.avg_frame_rate, s.r_frame_rate) == 0 &&
           av_cmp_q(s.r_frame_rate, input.properties.frame_rate) == 0;
}

// A fresh encoder context, opened; AVERROR_OPTION_NOT_FOUND names the option left over.
int video_encoder::open_codec(const AVCodec& codec, const AVOutputFormat& format, const sink_choice& choice,
                              AVPixelFormat pix_fmt, AVRational time_base)
{
    avcodec_free_context(&context);
    context = avcodec_alloc_context3(&codec);
    if (!context)
        throw tool_error("out of memory");
    const video_format& f = input.header.format;
    const video_properties& p = input.properties;
    const output_colour colour = colour_of(pix_fmt, f, p);
    context->width = f.width;
    context->height = f.height;
    context->time_base = time_base;
    context->framerate = rate;
    context->sample_aspect_ratio = p.sample_aspect;
    context->pix_fmt = pix_fmt;
    context->color_range = colour.range;
    context->colorspace = colour.matrix;
    context->color_primaries = p.primaries;
    context->color_trc = p.transfer;
    context->chroma_sample_location = p.siting;
    context->field_order = p.field_order;
    if (format.flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    if (choice.crf >= 0)
        av_dict_set(&options, "crf", crf_text(choice.crf).c_str(), 0);
    for (const auto& [key, value] : choice.encoder_options)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    quieten(codec, options);
    const int opened = avcodec_open2(context, &codec, &options);
    const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    unused_option = unused ? unused->key : "";
    av_dict_free(&options);
    return opened >= 0 && !unused_option.empty() ? AVERROR_OPTION_NOT_FOUND : opened;
}

void video_encoder::encode(const planar_frame& frame, int64_t pts_in_input)
{
    check(av_frame_make_writable(staged.get()), "cannot encode a frame");
    planes_into_picture(input.header.format, frame, *staged);
    AVFrame* picture = staged.get();
    if (converter->converts()) {
        check(av_frame_make_writable(converted.get()), "cannot convert a frame");
        converter->convert(*staged, *converted);
        alpha_into_picture(frame, input.header.format, *converted);
        picture = converted.get();
    }
    const AVRational in_tb = input.properties.time_base, tb = context->time_base;
    int64_t pts = av_rescale_q(pts_in_input, in_tb, tb);
    // At the encoder's rate, lower than the input's, a frame on the tick of the one before is
    // dropped, as FFmpeg's command drops it.
    if (slower_rate && last_pts != AV_NOPTS_VALUE && pts <= last_pts)
        return;
    if (last_pts != AV_NOPTS_VALUE && pts <= last_pts)  // a coarser time base than the input's
        pts = last_pts + 1;
    last_pts = pts;
    picture->pts = pts;
    picture->pkt_duration = av_rescale_q(frame.duration, in_tb, tb);
    durations[pts] = picture->pkt_duration;
    check(avcodec_send_frame(context, picture), "cannot encode a frame");
    ++frames_sent;
    drain();
}

void video_encoder::finish()
{
    check(avcodec_send_frame(context, nullptr), "cannot finish the video");
    drain();
}

long long video_encoder::frames_held() const
{
    return std::max(0LL, frames_sent - packets_made);
}

void video_encoder::drain()
{
    for (;;) {
        const int r = avcodec_receive_packet(context, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        check(r, "cannot encode a frame");
        ++packets_made;
        // Encoders that hold frames back give their packets no duration: the frame's.
        if (const auto d = durations.find(packet->pts); d != durations.end()) {
            if (packet->duration <= 0)
                packet->duration = d->second;
            durations.erase(d);
        }
        // The muxer may have chosen the stream's time base when it wrote its header.
        av_packet_rescale_ts(packet, context->time_base, out->time_base);
        packet->stream_index = out->index;
        write(packet);
    }
}
