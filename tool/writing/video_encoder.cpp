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
#include "tool/ffmpeg/frame_side_data.h"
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
                             const sink_choice& choice, const input_description& described, const written_part& part,
                             bool single_picture, packet_write write_packet)
    : input(described), write(std::move(write_packet))
{
    try {
        open(format, format_codec, choice);
        add_stream(muxer);
        time_frames(format, part, single_picture);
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
    // One step a frame, as FFmpeg's command gives every encoder, at the rate it guesses from
    // the input's stream; the frames are put on those steps as it puts them.
    input_rate = input.demuxer ? guessed_rate(*input.demuxer, *input.demuxer->streams[input.video_stream])
                               : p.frame_rate;
    rate = rate_for(*codec, input_rate);
    ffmpeg_log_capture log;
    const int opened = open_codec(*codec, format, choice, wanted, av_inv_q(rate));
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
AVRational video_encoder::rate_for(const AVCodec& codec, AVRational stream_rate)
{
    AVRational chosen = stream_rate;
    if (codec.supported_framerates)
        chosen = codec.supported_framerates[av_find_nearest_q_idx(stream_rate, codec.supported_framerates)];
    if (codec.id == AV_CODEC_ID_MPEG4)
        av_reduce(&chosen.num, &chosen.den, chosen.num, chosen.den, 65535);
    const bool slower_rate = av_q2d(chosen) < av_q2d(stream_rate) * 0.99;
    if (av_cmp_q(chosen, stream_rate) != 0)
        std::fprintf(stderr,
                     "sorvane: warning: the %s encoder takes no %d/%d fps; written at %d/%d fps, its nearest%s\n",
                     codec.name, stream_rate.num, stream_rate.den, chosen.num, chosen.den,
                     slower_rate ? ", the frames between its ticks dropped" : "");
    return chosen;
}

// FFmpeg's command's rule for the muxer: each frame once where one picture or a stream without
// a container is written, else the muxer's default, which a part's length in steps bounds.
void video_encoder::time_frames(const AVOutputFormat& format, const written_part& part, bool single_picture)
{
    const bool one_by_one = single_picture || !input.demuxer;
    const frame_sync sync = one_by_one ? frame_sync::passthrough : sync_for(format, input.demuxer->nb_streams == 1);
    const double allowed = part.frame_times && part.end >= 0 ? (part.end - part.begin) * av_q2d(rate) : -1;
    timing = std::make_unique<frame_timing>(sync, allowed, av_q2d(rate) / av_q2d(input_rate));
    if (sync == frame_sync::constant || sync == frame_sync::constant_from_first) {
        last_placed.reset(av_frame_alloc());
        if (!last_placed)
            throw tool_error("out of memory");
    }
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

void video_encoder::encode(const planar_frame& frame, int64_t start_microseconds)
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
    attach_side_data(frame, *picture);
    const AVRational in_tb = input.properties.time_base, tb = context->time_base;
    const double position = step_position(frame.pts, in_tb, start_microseconds, tb);
    const auto placed = timing->place(position, static_cast<double>(frame.duration) * av_q2d(in_tb) / av_q2d(tb));
    for (int64_t i = 0; i < placed.copies; ++i)
        send(i < placed.repeats && last_placed->buf[0] ? last_placed.get() : picture, placed.first_step + i);
    if (last_placed) {  // the frame a gap repeats is the last one placed, whether written or not
        av_frame_unref(last_placed.get());
        check(av_frame_ref(last_placed.get(), picture), "cannot encode a frame");
    }
}

void video_encoder::finish()
{
    const auto placed = timing->finish();
    for (int64_t i = 0; i < placed.copies && last_placed; ++i)
        send(last_placed.get(), placed.first_step + i);
    check(avcodec_send_frame(context, nullptr), "cannot finish the video");
    drain();
}

// A frame written lasts its step, as FFmpeg's command writes it: the next frame, or its copy,
// takes the next step.
void video_encoder::send(AVFrame* picture, int64_t step)
{
    picture->pts = step;
    picture->pkt_duration = 1;
    check(avcodec_send_frame(context, picture), "cannot encode a frame");
    ++frames_sent;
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
        // Encoders that hold frames back give their packets no duration: the step's.
        if (packet->duration <= 0)
            packet->duration = 1;
        // The muxer may have chosen the stream's time base when it wrote its header.
        av_packet_rescale_ts(packet, context->time_base, out->time_base);
        packet->stream_index = out->index;
        write(packet);
    }
}
