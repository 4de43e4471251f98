// Any container and codec FFmpeg's libraries write. The video is encoded with the input's
// timestamps, frame durations and colour properties; every other stream of the input is copied
// packet for packet as it comes, for the muxer to interleave with the video.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>

#include "tool/conversion/av_error.h"
#include "tool/conversion/av_formats.h"
#include "tool/conversion/output_pixels.h"
#include "tool/tool_error.h"
#include "tool/writing/av_metadata.h"
#include "tool/writing/encoder_quality.h"
#include "tool/writing/ffmpeg_log.h"
#include "tool/writing/muxer_output.h"
#include "tool/writing/numbered_pictures.h"
#include "tool/writing/stream_plan.h"
#include "tool/writing/stream_transcoder.h"
#include "tool/writing/video_sink.h"

namespace {

bool seekable(std::FILE* out)
{
    struct stat st {};
    return fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);
}

bool writes_m2ts(const std::string& name, const std::vector<std::pair<std::string, std::string>>& options)
{
    for (const auto& [key, value] : options)
        if (key == "mpegts_m2ts_mode" && value != "-1" && value != "auto")
            return value != "0" && value != "false";
    return av_match_ext(name.c_str(), "m2ts");
}

// A block alignment that an AVI or WAV reader gives these codecs is the old writer's largest
// frame, not a size their packets keep: an AVI writer handed it counts the audio's time in such
// blocks. FFmpeg's command clears it for MP3 and AC-3 copies; AAC is framed alike (an E-AC-3
// stream, though, the AVI writer times by its block).
void clear_container_alignment(AVCodecParameters& stream)
{
    switch (stream.codec_id) {
    case AV_CODEC_ID_MP3:
        if (stream.block_align == 1 || stream.block_align == 576 || stream.block_align == 1152)
            stream.block_align = 0;
        break;
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_AAC:
        stream.block_align = 0;
        break;
    default:
        break;
    }
}

// Where the encoder takes fewer channels than the input has, what it is given instead, as
// FFmpeg's command mixes it.
void warn_of_downmix(const AVCodecParameters& in, const stream_decision& d)
{
    if (in.codec_type != AVMEDIA_TYPE_AUDIO || in.ch_layout.nb_channels <= d.channels)
        return;
    int most = 0;
    for (const AVChannelLayout* l = d.encoder->ch_layouts; l && l->nb_channels; ++l)
        most = std::max(most, l->nb_channels);
    AVChannelLayout made{};
    av_channel_layout_default(&made, d.channels);
    if (d.layout)
        av_channel_layout_from_mask(&made, d.layout);
    char was[64] = "", now[64] = "";
    av_channel_layout_describe(&in.ch_layout, was, sizeof was);
    av_channel_layout_describe(&made, now, sizeof now);
    std::fprintf(stderr,
                 "sorvane: warning: stream %d (%s): the %s encoder takes at most %d channels; its %s is mixed down "
                 "to %s\n",
                 d.input, avcodec_get_name(in.codec_id), d.encoder->name, most, was, now);
}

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

class av_sink : public video_sink {
public:
    av_sink(std::FILE* out, const output_choice& where, const sink_choice& choice, video_source& s,
            written_part written)
        : source(s), part(written), ranged(!written.whole()), output{out}, destination(where)
    {
        try {
            open(where.path, choice);
        } catch (...) {
            release();
            throw;
        }
    }
    ~av_sink() override { release(); }

    void write(const planar_frame& frame) override
    {
        if (single_picture && video_time != -HUGE_VAL)
            throw tool_error("a single picture's name holds one frame; give a name with a number pattern "
                             "(frames/%04d.png) or one frame with --range N:N+1");
        stage(frame);
        AVFrame* picture = staged;
        if (converter->converts()) {
            check(av_frame_make_writable(converted), "cannot convert a frame");
            converter->convert(*staged, *converted);
            alpha_into_picture(frame, source.header().format, *converted);
            picture = converted;
        }
        const AVRational in_tb = source.properties().time_base, tb = encoder->time_base;
        const double start = static_cast<double>(frame.pts) * av_q2d(in_tb);
        if (first_video_time == HUGE_VAL) {
            first_video_time = start;
            // A part starts at 0, as FFmpeg's command cuts one: what its concat demuxer expects.
            // One in times starts at its given time, and a gap before its first frame stays.
            if (ranged)
                part_start = part.frame_times ? std::llround(part.begin / av_q2d(in_tb)) : frame.pts;
        }
        int64_t pts = av_rescale_q(frame.pts - part_start, in_tb, tb);
        video_time = start + static_cast<double>(frame.duration > 0 ? frame.duration : 1) * av_q2d(in_tb);
        // At the encoder's rate, lower than the input's, a frame on the tick of the one before is
        // dropped, as FFmpeg's command drops it.
        if (slower_rate && last_pts != AV_NOPTS_VALUE && pts <= last_pts) {
            copy_other_packets(false);
            return;
        }
        if (last_pts != AV_NOPTS_VALUE && pts <= last_pts)  // a coarser time base than the input's
            pts = last_pts + 1;
        last_pts = pts;
        picture->pts = pts;
        picture->pkt_duration = av_rescale_q(frame.duration, in_tb, tb);
        durations[pts] = picture->pkt_duration;
        check(avcodec_send_frame(encoder, picture), "cannot encode a frame");
        ++frames_sent;
        drain_encoder();
        copy_other_packets(false);
    }

    void copy(other_packets&& packets) override
    {
        for (other_packet& p : packets)
            if (mapped(p) >= 0)
                pending.push_back(std::move(p));
        if (!ranged || (part.end < 0 && first_video_time != HUGE_VAL))
            copy_other_packets(false);
    }

    void part_reaches_input_end() override
    {
        part.end = -1;
        ranged = !part.whole();
    }

    // A part of frames keeps the other streams until the next part's first frame, so that the
    // parts joined hold them all, a gap's included. (One in times keeps them until its end.)
    void part_ends_before(int64_t pts) override
    {
        if (ranged && !part.frame_times)
            video_time = std::max(video_time, static_cast<double>(pts) * av_q2d(source.properties().time_base));
    }

    long long frames_held() const override { return std::max(0LL, frames_sent - packets_made); }

    void finish() override
    {
        check(avcodec_send_frame(encoder, nullptr), "cannot finish the video");
        drain_encoder();
        copy_other_packets(true);
        write_checked(av_write_trailer(muxer));
        if (io)
            avio_flush(io);
        if (output.error)
            throw tool_error(std::string("cannot write output: ") + std::strerror(output.error));
    }

private:
    void open(const std::string& name, const sink_choice& choice)
    {
        // A format named is that format, never one guessed from the name instead.
        const AVOutputFormat* format = choice.format.empty() ? av_guess_format(nullptr, name.c_str(), nullptr)
                                                             : av_guess_format(choice.format.c_str(), nullptr, nullptr);
        if (!format)
            throw tool_error(choice.format.empty() ? "cannot tell the output's format from its name " + name +
                                                         "; give one with --format"
                                                   : "unknown --format " + choice.format);
        // The image muxer's codec follows the name's extension, as FFmpeg's command has it.
        const AVCodecID video_codec = av_guess_codec(format, nullptr, name.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
        const bool numbered = writes_numbered_files(name, choice);
        if ((format->flags & AVFMT_NOFILE) && !numbered) {
            if (std::strcmp(format->name, "image2") != 0)
                throw tool_error(std::string("the format ") + format->name + " writes files of its own; give another");
            // One picture: its bytes, into our file.
            format = av_guess_format("image2pipe", nullptr, nullptr);
            single_picture = true;
        }
        check(avformat_alloc_output_context2(&muxer, format, nullptr, numbered ? name.c_str() : nullptr),
              "cannot write " + name);
        // The TS muxer writes Blu-ray's 192-byte packets by the name's extension, which it
        // cannot see through the name it is given below, unless told otherwise.
        m2ts = std::strcmp(format->name, "mpegts") == 0 && writes_m2ts(name, choice.format_options);
        // FFmpeg's command lets muxers delay by 0.7 s (its -muxdelay): MPEG-TS starts its clock there.
        muxer->max_delay = 700000;
        open_encoder(*format, video_codec, choice);
        if (const AVFormatContext* in = source.demuxer())
            copy_container_metadata(*in, *muxer, part.begin, part.end);
        copy_stream_setup(*format, *encoder->codec, choice.streams);

        const bool can_seek = seekable(output.out);
        if (numbered) {
            pictures = std::make_unique<numbered_pictures>(destination);
            pictures->attach(*muxer);
        } else {
            io = io_for(output, can_seek);
            muxer->pb = io;
            muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        // A muxer that reads back what it wrote (MP4's faststart) opens it again by name.
        if (can_seek && !numbered) {
            av_freep(&muxer->url);
            muxer->url = av_strdup(("/proc/self/fd/" + std::to_string(fileno(output.out))).c_str());
        }
        AVDictionary* options = nullptr;
        for (const auto& [key, value] : choice.format_options)
            av_dict_set(&options, key.c_str(), value.c_str(), 0);
        // MP4 and its kin go back to the start to write their index; a pipe gets them in fragments.
        if (!can_seek && is_mov_family(*format) && !av_dict_get(options, "movflags", nullptr, 0))
            av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
        if (m2ts && !av_dict_get(options, "mpegts_m2ts_mode", nullptr, 0))
            av_dict_set(&options, "mpegts_m2ts_mode", "1", 0);
        ffmpeg_log_capture log;
        const int written = avformat_write_header(muxer, &options);
        const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        const std::string unused_key = unused ? unused->key : "";
        av_dict_free(&options);
        if (written < 0 && !output.error && !log.reason().empty())
            throw tool_error(log.explain(std::string("cannot begin the ") + format->name + " output", written));
        write_checked(written, std::string("cannot begin the ") + format->name + " output");
        if (!unused_key.empty())
            throw tool_error(std::string("the format ") + format->name + " has no option " + unused_key);
        if (choice.show_plan)
            std::fputs(plan_text.c_str(), stderr);
    }

    void open_encoder(const AVOutputFormat& format, AVCodecID format_codec, const sink_choice& choice)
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
        const video_format& f = source.header().format;
        const video_properties& p = source.properties();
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

        AVStream* stream = avformat_new_stream(muxer, nullptr);
        if (!stream)
            throw tool_error("out of memory");
        check(avcodec_parameters_from_context(stream->codecpar, encoder), "cannot write the video stream");
        stream->time_base = encoder->time_base;
        stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
        stream->avg_frame_rate = rate;
        if (const AVFormatContext* in = source.demuxer())
            copy_video_metadata(*in->streams[source.video_stream()], *stream, *codec);
        video_out = stream->index;

        staged = picture_of(own, f);
        converter = std::make_unique<pixel_converter>(f, p, encoder->pix_fmt);
        if (converter->converts())
            converted = picture_of(encoder->pix_fmt, f);
        packet = av_packet_alloc();
        if (!packet)
            throw tool_error("out of memory");
    }

    // The rate FFmpeg's command gives the encoder: the nearest of those it takes, and MPEG-4's
    // within the 16 bits its headers hold; said when it is not the input's.
    AVRational rate_for(const AVCodec& codec, AVRational input)
    {
        AVRational chosen = input;
        if (codec.supported_framerates)
            chosen = codec.supported_framerates[av_find_nearest_q_idx(input, codec.supported_framerates)];
        if (codec.id == AV_CODEC_ID_MPEG4)
            av_reduce(&chosen.num, &chosen.den, chosen.num, chosen.den, 65535);
        slower_rate = av_q2d(chosen) < av_q2d(input) * 0.99;
        if (av_cmp_q(chosen, input) != 0)
            std::fprintf(stderr,
                         "sorvane: warning: the %s encoder takes no %d/%d fps; written at %d/%d fps, its nearest%s\n",
                         codec.name, input.num, input.den, chosen.num, chosen.den,
                         slower_rate ? ", the frames between its ticks dropped" : "");
        return chosen;
    }

    // Whether the input's frames come at its nominal rate, as far as its demuxer has seen: a
    // stream without a demuxer (YUV4MPEG2) has no other.
    bool constant_rate() const
    {
        const AVFormatContext* in = source.demuxer();
        if (!in || source.video_stream() < 0)
            return true;
        const AVStream& s = *in->streams[source.video_stream()];
        return s.avg_frame_rate.num > 0 && s.avg_frame_rate.den > 0 &&
               av_cmp_q(s.avg_frame_rate, s.r_frame_rate) == 0 &&
               av_cmp_q(s.r_frame_rate, source.properties().frame_rate) == 0;
    }

    // A fresh encoder context, opened; AVERROR_OPTION_NOT_FOUND names the option left over.
    int open_codec(const AVCodec& codec, const AVOutputFormat& format, const sink_choice& choice, AVPixelFormat pix_fmt,
                   AVRational time_base)
    {
        avcodec_free_context(&encoder);
        encoder = avcodec_alloc_context3(&codec);
        if (!encoder)
            throw tool_error("out of memory");
        const video_format& f = source.header().format;
        const video_properties& p = source.properties();
        const output_colour colour = colour_of(pix_fmt, f, p);
        encoder->width = f.width;
        encoder->height = f.height;
        encoder->time_base = time_base;
        encoder->framerate = rate;
        encoder->sample_aspect_ratio = p.sample_aspect;
        encoder->pix_fmt = pix_fmt;
        encoder->color_range = colour.range;
        encoder->colorspace = colour.matrix;
        encoder->color_primaries = p.primaries;
        encoder->color_trc = p.transfer;
        encoder->chroma_sample_location = p.siting;
        encoder->field_order = p.field_order;
        if (format.flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary* options = nullptr;
        if (choice.crf >= 0)
            av_dict_set(&options, "crf", crf_text(choice.crf).c_str(), 0);
        for (const auto& [key, value] : choice.encoder_options)
            av_dict_set(&options, key.c_str(), value.c_str(), 0);
        quieten(codec, options);
        const int opened = avcodec_open2(encoder, &codec, &options);
        const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        unused_option = unused ? unused->key : "";
        av_dict_free(&options);
        return opened >= 0 && !unused_option.empty() ? AVERROR_OPTION_NOT_FOUND : opened;
    }

    static AVFrame* picture_of(AVPixelFormat format, const video_format& f)
    {
        AVFrame* picture = av_frame_alloc();
        if (!picture)
            throw tool_error("out of memory");
        picture->format = format;
        picture->width = f.width;
        picture->height = f.height;
        if (av_frame_get_buffer(picture, 0) < 0) {
            av_frame_free(&picture);
            throw tool_error("out of memory");
        }
        return picture;
    }

    // Every stream of the input but its video, as the plan has it and the selection keeps; one
    // warning for each left out.
    void copy_stream_setup(const AVOutputFormat& format, const AVCodec& video_codec, const stream_selection& selection)
    {
        const AVFormatContext* in = source.demuxer();
        if (!in) {
            stream_decision video;
            video.action = stream_action::filter;
            video.encoder = &video_codec;
            video.input = 0;
            video.output = 0;
            plan_text = describe_plan({video}, nullptr);
            return;
        }
        const plan_target target{&format, m2ts, muxer->streams[video_out]->codecpar,
                                 muxer->streams[video_out]->time_base, &video_codec};
        std::vector<stream_decision> plan = plan_streams(*in, source.video_stream(), target);
        stream_map.assign(in->nb_streams, -1);
        for (stream_decision& d : plan) {
            const AVStream* from = in->streams[d.input];
            if (d.action == stream_action::filter)
                continue;
            if (!selects(selection, *in, d.input)) {
                d.action = stream_action::leave_out;  // not asked for: left out without a word
                d.reason.clear();
                d.output = -1;
                d.refused = false;
                continue;
            }
            const char* name = avcodec_get_name(from->codecpar->codec_id);
            if (d.refused)
                throw tool_error("stream " + std::to_string(d.input) + " (" + name + ") cannot go into " + format.name +
                                 " as it is, and " + d.reason);
            std::unique_ptr<stream_transcoder> made;
            if (d.action == stream_action::convert) {
                try {
                    made = std::make_unique<stream_transcoder>(*from, format, d);
                } catch (const tool_error& e) {
                    throw tool_error("stream " + std::to_string(d.input) + " (" + name + ") cannot be converted to " +
                                     d.encoder->name + " for " + format.name + ": " + e.what());
                }
            }
            if (d.action == stream_action::leave_out) {
                if (!d.reason.empty())
                    std::fprintf(stderr, "sorvane: warning: stream %d (%s) cannot go into %s (%s) and is left out\n",
                                 d.input, name, format.name, d.reason.c_str());
                d.output = -1;
                continue;
            }
            AVStream* to = avformat_new_stream(muxer, nullptr);
            if (!to)
                throw tool_error("out of memory");
            d.output = to->index;
            if (made) {
                made->describe(*to);
                transcoders[to->index] = std::move(made);
                warn_of_downmix(*from->codecpar, d);
            } else {
                check(avcodec_parameters_copy(to->codecpar, from->codecpar),
                      "cannot copy stream " + std::to_string(d.input));
                to->codecpar->codec_tag = 0;
                clear_container_alignment(*to->codecpar);
                // An unset layout (MXF's, AVI's PCM) is the default for the count, as a conversion's is.
                AVChannelLayout& layout = to->codecpar->ch_layout;
                if (to->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && layout.order == AV_CHANNEL_ORDER_UNSPEC)
                    av_channel_layout_default(&layout, layout.nb_channels);
                to->time_base = from->time_base;
            }
            to->disposition = from->disposition;
            to->sample_aspect_ratio = from->sample_aspect_ratio;
            av_dict_copy(&to->metadata, from->metadata, 0);
            if (made) {
                const std::string encoder_tag = std::string(LIBAVCODEC_IDENT " ") + d.encoder->name;
                av_dict_set(&to->metadata, "encoder", encoder_tag.c_str(), 0);
            }
            stream_map[static_cast<size_t>(d.input)] = to->index;
        }
        plan_text = describe_plan(plan, in);
    }

    // The frame's samples into the picture of its own pixel format.
    void stage(const planar_frame& frame)
    {
        check(av_frame_make_writable(staged), "cannot encode a frame");
        const video_format& f = source.header().format;
        const auto copy = [&](int p, const std::vector<uint8_t>& samples, int width, int height) {
            const size_t row_bytes = width * f.bytes_per_sample();
            for (int y = 0; y < height; ++y)
                std::memcpy(staged->data[p] + static_cast<ptrdiff_t>(y) * staged->linesize[p],
                            samples.data() + y * row_bytes, row_bytes);
        };
        for (int p = 0; p < f.planes(); ++p)
            copy(p, frame.plane[p], f.plane_width(p), f.plane_height(p));
        if (f.alpha)
            copy(3, frame.alpha, f.width, f.height);
    }

    void drain_encoder()
    {
        for (;;) {
            const int r = avcodec_receive_packet(encoder, packet);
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
            av_packet_rescale_ts(packet, encoder->time_base, muxer->streams[video_out]->time_base);
            packet->stream_index = video_out;
            write_checked(av_interleaved_write_frame(muxer, packet), "cannot write the video");
        }
    }

    // Writes the other streams' packets as they come, as FFmpeg's command does: the muxer
    // interleaves them with the video, holding none longer than its max_interleave_delta. Of a
    // part, those within the video's time span; one to the input's end keeps what follows its
    // last frame, as the whole run does. A part in times keeps them from its start to its end,
    // where its video may begin later or stop earlier, as FFmpeg's command does.
    void copy_other_packets(bool at_end)
    {
        const bool to_end = part.end < 0;
        const double span_begin = part.frame_times ? part.begin : first_video_time;
        const double span_end = part.frame_times && !to_end ? part.end : video_time;
        while (!pending.empty()) {
            AVPacket* p = pending.front().packet.get();
            const AVRational from = pending.front().time_base;
            const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            const double time = ts == AV_NOPTS_VALUE ? first_video_time : static_cast<double>(ts) * av_q2d(from);
            const double end = time + static_cast<double>(std::max<int64_t>(p->duration, 0)) * av_q2d(from);
            // A part's packets wait until the video covers them, so that the last one, which
            // may reach past the part's last frame, is known and ends with that frame: the
            // part lasts as long as its video, and the next part's packets follow on.
            if (!at_end && ranged && (to_end ? first_video_time == HUGE_VAL : end > video_time))
                break;
            const other_packet taken = std::move(pending.front());
            pending.pop_front();
            const int to = stream_map[static_cast<size_t>(p->stream_index)];
            const bool inside = !ranged || (time >= span_begin && (to_end || time < span_end));
            if (to >= 0 && inside) {
                if (ranged) {
                    if (!to_end && end > span_end)
                        p->duration = av_rescale_q(std::llround((span_end - time) * AV_TIME_BASE), AV_TIME_BASE_Q,
                                                   from);
                    const int64_t shift = av_rescale_q(part_start, source.properties().time_base, from);
                    if (p->pts != AV_NOPTS_VALUE)
                        p->pts -= shift;
                    if (p->dts != AV_NOPTS_VALUE)
                        p->dts -= shift;
                }
                if (auto t = transcoders.find(to); t != transcoders.end()) {
                    t->second->send(p, [&](AVPacket* made) { write_packet(made, t->second->time_base(), to); });
                } else {
                    p->pos = -1;
                    write_packet(p, from, to);
                }
            }
        }
        if (at_end)
            for (auto& [to, t] : transcoders)
                t->send(nullptr, [&, to = to, &t = t](AVPacket* made) { write_packet(made, t->time_base(), to); });
    }

    void write_packet(AVPacket* p, AVRational from, int to)
    {
        av_packet_rescale_ts(p, from, muxer->streams[to]->time_base);
        p->stream_index = to;
        // Times that meet in the output's coarser time base move on by a tick, as FFmpeg's
        // command moves them.
        if (!(muxer->oformat->flags & AVFMT_NOTIMESTAMPS) && p->dts != AV_NOPTS_VALUE) {
            const auto last = last_dts.find(to);
            if (last != last_dts.end()) {
                const int64_t least = last->second + !(muxer->oformat->flags & AVFMT_TS_NONSTRICT);
                if (p->dts < least) {
                    if (p->pts != AV_NOPTS_VALUE && p->pts >= p->dts)
                        p->pts = std::max(p->pts, least);
                    p->dts = least;
                }
            }
            last_dts[to] = p->dts;
        }
        const std::string what = "cannot write a packet of output stream " + std::to_string(to) + " (" +
                                 avcodec_get_name(muxer->streams[to]->codecpar->codec_id) + ")";
        ffmpeg_log_capture log;
        const int written = av_interleaved_write_frame(muxer, p);
        if (written < 0 && !output.error && !log.reason().empty())
            throw tool_error(log.explain(what, written));
        write_checked(written, what);
    }

    // A stream that appeared after the header was written cannot be added to the output.
    int mapped(const other_packet& p)
    {
        const auto from = static_cast<size_t>(p.packet->stream_index);
        if (from < stream_map.size())
            return stream_map[from];
        stream_map.resize(from + 1, -1);
        std::fprintf(stderr, "sorvane: warning: stream %zu (%s) appeared after the output was begun and is left out\n",
                     from, avcodec_get_name(p.codec));
        return -1;
    }

    void write_checked(int result, const std::string& what = "cannot write output")
    {
        if (result >= 0)
            return;
        if (pictures && !pictures->failure().empty())
            throw tool_error(pictures->failure());
        if (output.error)
            throw tool_error(std::string("cannot write output: ") + std::strerror(output.error));
        check(result, what);
    }

    void release()
    {
        pending.clear();
        transcoders.clear();
        av_packet_free(&packet);
        av_frame_free(&staged);
        av_frame_free(&converted);
        converter.reset();
        avcodec_free_context(&encoder);
        avformat_free_context(muxer);
        muxer = nullptr;
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    video_source& source;
    written_part part;
    bool ranged;
    file_output output;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* staged = nullptr;     // the frame in the samples' own pixel format
    AVFrame* converted = nullptr;  // in the encoder's, when it takes another
    std::unique_ptr<pixel_converter> converter;
    std::string unused_option;  // of the encoder, when it refused one
    std::string plan_text;      // the streams' plan, as FFmpeg's command prints its mapping
    bool single_picture = false;  // the output's name holds one picture
    bool m2ts = false;            // TS written as Blu-ray's M2TS
    output_choice destination;
    std::unique_ptr<numbered_pictures> pictures;  // when the name has a number pattern
    int64_t last_pts = AV_NOPTS_VALUE;  // in the encoder's time base
    AVRational rate{};                  // the encoder's frame rate
    bool slower_rate = false;           // it takes none as high as the input's
    std::map<int64_t, int64_t> durations;  // of the frames sent and not yet out, by their time
    AVPacket* packet = nullptr;
    long long frames_sent = 0, packets_made = 0;  // to and from the encoder
    int video_out = -1;
    std::vector<int> stream_map;  // input stream to output stream, -1: not copied
    std::deque<other_packet> pending;  // other streams' packets not yet due
    std::map<int, std::unique_ptr<stream_transcoder>> transcoders;  // by output stream
    std::map<int, int64_t> last_dts;  // of the other streams' packets written, by output stream
    double first_video_time = HUGE_VAL, video_time = -HUGE_VAL;  // seconds
    int64_t part_start = 0;  // in the input's time base: the first frame's, taken off every stream's in a part
};

}  // namespace

std::unique_ptr<video_sink> open_av_sink(std::FILE* out, const output_choice& where, const sink_choice& choice,
                                         video_source& source, written_part part)
{
    return std::make_unique<av_sink>(out, where, choice, source, part);
}
