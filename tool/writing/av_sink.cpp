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
#include <memory>

#include "tool/ffmpeg/av_error.h"
#include "tool/ffmpeg/av_formats.h"
#include "tool/ffmpeg/av_picture.h"
#include "tool/ffmpeg/avio.h"
#include "tool/writing/output_pixels.h"
#include "tool/tool_error.h"
#include "tool/writing/av_metadata.h"
#include "tool/writing/encoder_quality.h"
#include "tool/writing/frame_timing.h"
#include "tool/ffmpeg/ffmpeg_log.h"
#include "tool/ffmpeg/frame_side_data.h"
#include "tool/ffmpeg/packet_time.h"
#include "tool/writing/muxer_output.h"
#include "tool/writing/numbered_pictures.h"
#include "tool/writing/stream_plan.h"
#include "tool/writing/side_streams.h"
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
    av_sink(std::FILE* out, const output_choice& where, const sink_choice& choice, output_kind kind,
            const input_description& described, written_part written)
        : input(described), part(written), output{out}, destination(where)
    {
        try {
            open(where.path, choice, kind);
        } catch (...) {
            release();
            throw;
        }
    }
    ~av_sink() override { release(); }

    void write(const planar_frame& frame) override
    {
        if (single_picture && sides->video_written())
            throw tool_error("a single picture's name holds one frame; give a name with a number pattern "
                             "(frames/%04d.png) or one frame with --range N:N+1");
        stage(frame);
        AVFrame* picture = staged.get();
        if (converter->converts()) {
            check(av_frame_make_writable(converted.get()), "cannot convert a frame");
            converter->convert(*staged, *converted);
            alpha_into_picture(frame, input.header.format, *converted);
            picture = converted.get();
        }
        attach_side_data(frame, *picture);
        const AVRational in_tb = input.properties.time_base, tb = encoder->time_base;
        const double start = static_cast<double>(frame.pts) * av_q2d(in_tb);
        const int64_t part_start = sides->frame_begins(frame.pts, start);
        const double end = start + static_cast<double>(frame.duration > 0 ? frame.duration : 1) * av_q2d(in_tb);
        const double position =
            step_position(frame.pts, in_tb, av_rescale_q(part_start, in_tb, AV_TIME_BASE_Q) + later_start, tb);
        const auto placed = timing->place(position, static_cast<double>(frame.duration) * av_q2d(in_tb) / av_q2d(tb));
        for (int64_t i = 0; i < placed.copies; ++i)
            encode(i < placed.repeats && last_placed->buf[0] ? last_placed.get() : picture, placed.first_step + i);
        if (last_placed) {  // the frame a gap repeats is the last one placed, whether written or not
            av_frame_unref(last_placed.get());
            check(av_frame_ref(last_placed.get(), picture), "cannot encode a frame");
        }
        sides->video_reaches(end);
    }
    void copy(other_packets&& packets) override { sides->add(std::move(packets)); }

    void part_reaches_input_end() override { sides->part_reaches_input_end(); }

    void part_ends_before(int64_t pts) override { sides->part_ends_before(pts); }

    long long frames_held() const override { return std::max(0LL, frames_sent - packets_made); }

    long long other_packets_written() const override { return sides->packets_written(); }

    void finish() override
    {
        const auto placed = timing->finish();
        for (int64_t i = 0; i < placed.copies && last_placed; ++i)
            encode(last_placed.get(), placed.first_step + i);
        check(avcodec_send_frame(encoder, nullptr), "cannot finish the video");
        drain_encoder();
        sides->finish();
        write_checked(av_write_trailer(muxer));
        if (io)
            avio_flush(io);
        if (output.error)
            throw tool_error(std::string("cannot write output: ") + std::strerror(output.error));
    }

private:
    void open(const std::string& name, const sink_choice& choice, output_kind kind)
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
        const bool numbered = kind == output_kind::numbered_pictures;
        if (kind == output_kind::picture) {
            // One picture: its bytes, into our file.
            format = av_guess_format("image2pipe", nullptr, nullptr);
            single_picture = true;
        } else if ((format->flags & AVFMT_NOFILE) && !numbered && kind != output_kind::nothing) {
            throw tool_error(std::string("the format ") + format->name + " writes files of its own; give another");
        }
        check(avformat_alloc_output_context2(&muxer, format, nullptr, numbered ? name.c_str() : nullptr),
              "cannot write " + name);
        // The TS muxer writes Blu-ray's 192-byte packets by the name's extension, which it
        // cannot see through the name it is given below, unless told otherwise.
        m2ts = std::strcmp(format->name, "mpegts") == 0 && writes_m2ts(name, choice.format_options);
        // FFmpeg's command lets muxers delay by 0.7 s (its -muxdelay): MPEG-TS starts its clock there.
        muxer->max_delay = 700000;
        sides = std::make_unique<side_streams>(*muxer, part, input.properties.time_base,
                                               [this](AVPacket* p, int to) { write_side_packet(p, to); });
        open_encoder(*format, video_codec, choice);
        if (const AVFormatContext* in = input.demuxer)
            copy_container_metadata(*in, *muxer, part.begin, part.end);
        copy_stream_setup(*format, *encoder->codec, choice.streams);
        if (const AVFormatContext* in = input.demuxer)
            later_start = start_correction(*in, input.video_stream, muxer->nb_streams == 1);

        const bool can_seek = output.out && seekable(output.out);
        if (numbered) {
            pictures = std::make_unique<numbered_pictures>(destination);
            pictures->attach(*muxer);
        } else if (kind != output_kind::nothing) {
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
        std::string unused_key;
        write_explained(std::string("cannot begin the ") + format->name + " output", [&] {
            const int written = avformat_write_header(muxer, &options);
            const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
            unused_key = unused ? unused->key : "";
            av_dict_free(&options);
            return written;
        });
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
        const AVRational input_rate = input.demuxer ? guessed_rate(*input.demuxer, *input.demuxer->streams[input.video_stream])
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

        AVStream* stream = avformat_new_stream(muxer, nullptr);
        if (!stream)
            throw tool_error("out of memory");
        check(avcodec_parameters_from_context(stream->codecpar, encoder), "cannot write the video stream");
        stream->time_base = encoder->time_base;
        stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
        stream->avg_frame_rate = rate;
        if (const AVFormatContext* in = input.demuxer)
            copy_video_metadata(*in->streams[input.video_stream], *stream, *codec);
        video_out = stream->index;
        const bool one_by_one = single_picture || !(input.demuxer);
        const frame_sync sync = one_by_one ? frame_sync::passthrough
                                           : sync_for(format, input.demuxer->nb_streams == 1);
        const double allowed = part.frame_times && part.end >= 0 ? (part.end - part.begin) * av_q2d(rate) : -1;
        timing = std::make_unique<frame_timing>(sync, allowed, av_q2d(rate) / av_q2d(input_rate));
        if (sync == frame_sync::constant || sync == frame_sync::constant_from_first)
            last_placed.reset(av_frame_alloc());

        staged = make_picture(own, f.width, f.height);
        converter = std::make_unique<pixel_converter>(f, p, encoder->pix_fmt);
        if (converter->converts())
            converted = make_picture(encoder->pix_fmt, f.width, f.height);
        packet = av_packet_alloc();
        if (!packet)
            throw tool_error("out of memory");
    }

    // The rate FFmpeg's command gives the encoder: the nearest of those it takes, and MPEG-4's
    // within the 16 bits its headers hold; said when it is not the input's.
    AVRational rate_for(const AVCodec& codec, AVRational input_rate)
    {
        AVRational chosen = input_rate;
        if (codec.supported_framerates)
            chosen = codec.supported_framerates[av_find_nearest_q_idx(input_rate, codec.supported_framerates)];
        if (codec.id == AV_CODEC_ID_MPEG4)
            av_reduce(&chosen.num, &chosen.den, chosen.num, chosen.den, 65535);
        const bool slower_rate = av_q2d(chosen) < av_q2d(input_rate) * 0.99;
        if (av_cmp_q(chosen, input_rate) != 0)
            std::fprintf(stderr,
                         "sorvane: warning: the %s encoder takes no %d/%d fps; written at %d/%d fps, its nearest%s\n",
                         codec.name, input_rate.num, input_rate.den, chosen.num, chosen.den,
                         slower_rate ? ", the frames between its ticks dropped" : "");
        return chosen;
    }

    // A fresh encoder context, opened; AVERROR_OPTION_NOT_FOUND names the option left over.
    int open_codec(const AVCodec& codec, const AVOutputFormat& format, const sink_choice& choice, AVPixelFormat pix_fmt,
                   AVRational time_base)
    {
        avcodec_free_context(&encoder);
        encoder = avcodec_alloc_context3(&codec);
        if (!encoder)
            throw tool_error("out of memory");
        const video_format& f = input.header.format;
        const video_properties& p = input.properties;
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

    // Every stream of the input but its video, as the plan has it and the selection keeps; one
    // warning for each left out.
    void copy_stream_setup(const AVOutputFormat& format, const AVCodec& video_codec, const stream_selection& selection)
    {
        const AVFormatContext* in = input.demuxer;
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
        plan_text = sides->set_up(*in, input.video_stream, target, selection);
    }

    // The frame's samples into the picture of its own pixel format.
    void stage(const planar_frame& frame)
    {
        check(av_frame_make_writable(staged.get()), "cannot encode a frame");
        planes_into_picture(input.header.format, frame, *staged);
    }

    // A frame written lasts its step, as FFmpeg's command writes it: the next frame, or its
    // copy, takes the next step.
    void encode(AVFrame* picture, int64_t step)
    {
        picture->pts = step;
        picture->pkt_duration = 1;
        check(avcodec_send_frame(encoder, picture), "cannot encode a frame");
        ++frames_sent;
        drain_encoder();
    }

    void drain_encoder()
    {
        for (;;) {
            const int r = avcodec_receive_packet(encoder, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            check(r, "cannot encode a frame");
            ++packets_made;
            // Encoders that hold frames back give their packets no duration: the step's.
            if (packet->duration <= 0)
                packet->duration = 1;
            av_packet_rescale_ts(packet, encoder->time_base, muxer->streams[video_out]->time_base);
            packet->stream_index = video_out;
            write_checked(av_interleaved_write_frame(muxer, packet), "cannot write the video");
        }
    }

    void write_side_packet(AVPacket* p, int to)
    {
        const std::string what = "cannot write a packet of output stream " + std::to_string(to) + " (" +
                                 avcodec_get_name(muxer->streams[to]->codecpar->codec_id) + ")";
        write_explained(what, [&] { return av_interleaved_write_frame(muxer, p); });
    }

    // FFmpeg's own reason for a failed write where it logged one, unless our file failed first.
    template <class Write>
    void write_explained(const std::string& what, Write write)
    {
        ffmpeg_log_capture log;
        const int written = write();
        if (written < 0 && !output.error && !log.reason().empty())
            throw tool_error(log.explain(what, written));
        write_checked(written, what);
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
        sides.reset();
        av_packet_free(&packet);
        staged.reset();
        converted.reset();
        converter.reset();
        avcodec_free_context(&encoder);
        avformat_free_context(muxer);
        muxer = nullptr;
        free_avio(io);
    }

    const input_description input;
    written_part part;
    file_output output;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    av_picture staged;     // the frame in the samples' own pixel format
    av_picture converted;  // in the encoder's, when it takes another
    std::unique_ptr<pixel_converter> converter;
    std::string unused_option;  // of the encoder, when it refused one
    std::string plan_text;      // the streams' plan, as FFmpeg's command prints its mapping
    bool single_picture = false;  // the output's name holds one picture
    bool m2ts = false;            // TS written as Blu-ray's M2TS
    output_choice destination;
    std::unique_ptr<numbered_pictures> pictures;  // when the name has a number pattern
    std::unique_ptr<frame_timing> timing;  // the steps the frames go on
    av_picture last_placed;  // the frame before, which a constant rate's gap repeats
    int64_t later_start = 0;  // microseconds: the video's own start, past the input's
    AVRational rate{};                  // the encoder's frame rate
    AVPacket* packet = nullptr;
    long long frames_sent = 0, packets_made = 0;  // to and from the encoder
    int video_out = -1;
    std::unique_ptr<side_streams> sides;
};

}  // namespace

std::unique_ptr<video_sink> open_av_sink(std::FILE* out, const output_choice& where, const sink_choice& choice,
                                         output_kind kind, const input_description& input, written_part part)
{
    return std::make_unique<av_sink>(out, where, choice, kind, input, part);
}
