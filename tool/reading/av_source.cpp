// Any file FFmpeg's libraries can decode, as planar frames of the nearest YUV4MPEG2 format.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "tool/conversion/av_error.h"
#include "tool/conversion/av_formats.h"
#include "tool/conversion/microseconds.h"
#include "tool/reading/timestamp_jumps.h"
#include "tool/reading/video_source.h"
#include "tool/reading/y4m_properties.h"
#include "tool/tool_error.h"

namespace {

// The other streams' packets held between two frames before they are handed on: more than a
// frame's worth at any common rate, so that a steady clip never hands them on apart from its frames.
constexpr size_t MOST_KEPT = 256, MOST_KEPT_BYTES = 4 << 20;

std::string tag(char name, const std::string& value)
{
    std::string t(1, name);
    return t.append(value);
}

// What the format says of its range, where the input does not: yuvj is full, and one bit a
// pixel is black or white, the whole range.
bool full_by_format(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_MONOBLACK || format == AV_PIX_FMT_MONOWHITE;
}

bool is_grey(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && d->nb_components <= 2 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

// Grey that does not state its range is full, as FFmpeg's scaler reads it.
bool is_full_range(AVPixelFormat format, AVColorRange range)
{
    return range == AVCOL_RANGE_JPEG || full_by_format(format) || (range == AVCOL_RANGE_UNSPECIFIED && is_grey(format));
}

video_format nearest_format(const AVCodecParameters* p)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
    if (!d)
        throw tool_error("the video has no known pixel format");
    video_format f;
    f.width = p->width;
    f.height = p->height;
    const bool rgb = d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL);  // a palette holds RGB
    if (d->nb_components <= 2 && !rgb)
        f.chroma = chroma_layout::mono;
    else if (rgb || (d->log2_chroma_w == 0 && d->log2_chroma_h == 0))
        f.chroma = chroma_layout::c444;
    else if (d->log2_chroma_h == 0 || d->log2_chroma_h > 1)  // 4:1:1 and 4:1:0, so that they come back as they were
        f.chroma = chroma_layout::c422;
    else if (d->log2_chroma_w == 0)  // 4:4:0
        f.chroma = chroma_layout::c444;
    else
        f.chroma = chroma_layout::c420;
    const int depth = d->comp[0].depth;
    f.depth = depth <= 8 ? 8 : depth <= 10 ? 10 : depth <= 12 ? 12 : 16;
    f.full_range = is_full_range(static_cast<AVPixelFormat>(p->format), p->color_range);
    // RGB becomes YUV finer than the filter's step, so that it comes back as it was.
    if (rgb) {
        f.depth = 16;
        f.full_range = true;
    }
    f.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) && pixel_format_with_alpha(f) != AV_PIX_FMT_NONE;
    return f;
}

// FFmpeg's own command decodes on one frame thread per processor and one more, so at most that
// many frames are in flight. Twice as many keep both cores busy where that is too few: where a
// picture is repeated, the repeats wait on it and the next new picture waits for them (a
// low-rate source brought up to a steady rate), and where the command's other threads hold a core.
int decoder_threads()
{
    constexpr int MOST = 16;  // FFmpeg's own bound on the threads it picks
    return std::min(2 * av_cpu_count() + 1, MOST);
}

// A stream that cannot seek, for FFmpeg to read: the bytes taken to tell its kind, then the rest.
struct pipe_input {
    std::FILE* in;
    std::string already_read;
    size_t given = 0;

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* p = static_cast<pipe_input*>(opaque);
        size_t n = 0;
        if (p->given < p->already_read.size()) {
            n = std::min(static_cast<size_t>(size), p->already_read.size() - p->given);
            std::memcpy(buffer, p->already_read.data() + p->given, n);
            p->given += n;
        } else {
            n = std::fread(buffer, 1, static_cast<size_t>(size), p->in);
        }
        if (n > 0)
            return static_cast<int>(n);
        return std::ferror(p->in) ? AVERROR(EIO) : AVERROR_EOF;
    }
};

class av_source : public video_source {
public:
    av_source(const std::string& path, std::FILE* in, std::string already_read, const reading_choice& choice)
    {
        try {
            open(path, in, std::move(already_read), choice);
        } catch (...) {
            release();
            throw;
        }
    }

    ~av_source() override { release(); }

    bool read(planar_frame& frame, long long index) override
    {
        if (!decode_next(true))
            return false;
        convert(frame, index);
        return true;
    }

    bool skip(long long) override
    {
        if (!decode_next())
            return false;
        // Before a range: only packets from the skipped frame on may still be written.
        if (last_pts != AV_NOPTS_VALUE) {
            const double start = static_cast<double>(last_pts) * av_q2d(format_context->streams[stream]->time_base);
            std::erase_if(kept, [&](const other_packet& p) {
                const int64_t ts = p.packet->pts != AV_NOPTS_VALUE ? p.packet->pts : p.packet->dts;
                return ts != AV_NOPTS_VALUE && static_cast<double>(ts) * av_q2d(p.time_base) < start;
            });
        }
        return true;
    }

    // Seeks to the key frame before the frame and decodes forward. Only where every frame
    // decoded on the way lies a whole number of frame durations after the first, so that its
    // number is known; else back to the start. Formats whose times may jump (TS, programme
    // streams) go back to the start too: a seek finds the file's own times, which after a jump
    // repeat ones before it, not the times made continuous.
    bool seek_frame(long long index) override
    {
        const AVStream* st = format_context->streams[stream];
        const int64_t step = frame_ticks();
        if (index <= 0 || step <= 0 || first_pts == AV_NOPTS_VALUE || io || !format_context->pb ||
            !(format_context->pb->seekable & AVIO_SEEKABLE_NORMAL) ||
            (format_context->iformat->flags & AVFMT_TS_DISCONT))
            return false;
        const int64_t target = first_pts + index * step;
        if (av_seek_frame(format_context, stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        forget_kept();  // the demuxer reads them again from the key frame on
        restart_decoding();
        try {
            while (decode_next()) {
                const int64_t pts = decoded->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE || (pts - first_pts) % step != 0 || pts > target)
                    break;
                if (pts == target) {
                    first_waiting = true;
                    decoded_frames = index + 1;
                    return true;
                }
            }
        } catch (const tool_error&) {
        }
        // Not sure which frame is which: from the start again.
        av_seek_frame(format_context, stream, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0,
                      AVSEEK_FLAG_BACKWARD);
        restart_decoding();
        forget_kept();  // read again from the start
        ended = false;
        decoded_frames = 0;
        video_end = -1;
        return false;
    }

    bool tells_frame_times() const override { return true; }
    std::optional<int64_t> next_frame_pts() override
    {
        if (!first_waiting) {
            if (!decode_next())
                return std::nullopt;
            first_waiting = true;
        }
        return last_pts;
    }

    const AVFormatContext* demuxer() const override { return format_context; }
    int video_stream() const override { return stream; }
    void drop_other_packets() override
    {
        keeping = false;
        forget_kept();
    }
    void take_packets(other_packets& into) override
    {
        std::move(kept.begin(), kept.end(), std::back_inserter(into));
        forget_kept();
    }

private:
    void open(const std::string& path, std::FILE* in, std::string already_read, const reading_choice& choice)
    {
        if (in) {
            pipe = std::make_unique<pipe_input>(pipe_input{in, std::move(already_read)});
            constexpr int BUFFER = 1 << 16;
            auto* buffer = static_cast<unsigned char*>(av_malloc(BUFFER));
            if (buffer)
                io = avio_alloc_context(buffer, BUFFER, 0, pipe.get(), pipe_input::read, nullptr, nullptr);
            if (!io) {
                av_free(buffer);
                throw tool_error("out of memory");
            }
            // The buffer is the I/O context's from here, freed with it.
            format_context = avformat_alloc_context();
            if (!format_context)
                throw tool_error("out of memory");
            format_context->pb = io;
            format_context->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        AVDictionary* options = nullptr;
        if (choice.frame_rate.num > 0 && choice.frame_rate.den > 0)
            av_dict_set(&options, "framerate",
                        (std::to_string(choice.frame_rate.num) + "/" + std::to_string(choice.frame_rate.den)).c_str(),
                        0);
        int r = avformat_open_input(&format_context, in ? "" : path.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (r < 0)
            throw tool_error("cannot read " + path + " as video: " + av_message(r));
        if ((r = avformat_find_stream_info(format_context, nullptr)) < 0)
            throw tool_error("cannot read " + path + " as video: " + av_message(r));
        jumps = std::make_unique<timestamp_jumps>(*format_context);
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(format_context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0)
            throw tool_error(path + " has no video stream");
        const AVStream* st = format_context->streams[stream];
        codec_context = avcodec_alloc_context3(codec);
        if (codec_context) {
            codec_context->thread_count = decoder_threads();
            codec_context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        if (!codec_context || avcodec_parameters_to_context(codec_context, st->codecpar) < 0 ||
            avcodec_open2(codec_context, codec, nullptr) < 0)
            throw tool_error("cannot decode the video of " + path);
        // As FFmpeg's command: the input's earliest time becomes 0, every stream keeping its place.
        if (format_context->start_time != AV_NOPTS_VALUE)
            start_offset = format_context->start_time;
        packet = av_packet_alloc();
        decoded = av_frame_alloc();
        if (!packet || !decoded)
            throw tool_error("out of memory");
        // The probe may end before a frame of the video is decoded (a second of video beside long
        // audio): FFmpeg's command then takes the format from the first frame, and so does this.
        const bool probed = st->codecpar->format != AV_PIX_FMT_NONE && st->codecpar->width > 0;
        if (!probed) {
            first_waiting = decode_next();
            if (first_waiting)
                take_first_frames_format(*st->codecpar);
            else if (io && std::strstr(format_context->iformat->name, "mp4"))
                throw tool_error(path +
                                 " is an MP4 or MOV whose index (moov) follows its data, which a pipe "
                                 "cannot go back to: give the file's name instead, or write it with "
                                 "-movflags +faststart");
        }
        out_header.format = nearest_format(st->codecpar);
        if (out_header.format.width < 1 || out_header.format.height < 1)
            throw tool_error(path + ": the video has no frame size");
        // A container's count may be wrong: it guides the progress line, never a refusal.
        const long long announced = st->nb_frames > 0 ? st->nb_frames : -1;
        read_properties(*st);
        if (announced >= 0)
            estimated_frames = announced;
        else if (format_context->duration > 0)
            // The frames that begin within it: audio reaching past the last frame adds none
            // (a millisecond's rounding of the duration still counts).
            estimated_frames = static_cast<long long>(std::floor(
                static_cast<double>(format_context->duration) / AV_TIME_BASE * av_q2d(props.frame_rate) + 0.1));
        // The first frame says what the stream may not: whether it is interlaced, and how.
        if (probed)
            first_waiting = decode_next();
        if (first_waiting)
            first_pts = decoded->best_effort_timestamp;
        if (first_waiting && props.field_order == AV_FIELD_UNKNOWN)
            props.field_order = !decoded->interlaced_frame ? AV_FIELD_PROGRESSIVE
                                : decoded->top_field_first ? AV_FIELD_TT
                                                           : AV_FIELD_BB;
        write_tags();
    }

    void take_first_frames_format(AVCodecParameters& p) const
    {
        p.format = decoded->format;
        p.width = decoded->width;
        p.height = decoded->height;
        p.color_range = decoded->color_range;
        p.color_space = decoded->colorspace;
        p.color_primaries = decoded->color_primaries;
        p.color_trc = decoded->color_trc;
        p.chroma_location = decoded->chroma_location;
        if (p.sample_aspect_ratio.num == 0)
            p.sample_aspect_ratio = decoded->sample_aspect_ratio;
    }

    void read_properties(const AVStream& st)
    {
        const AVCodecParameters* p = st.codecpar;
        props.time_base = st.time_base;
        const AVRational rate = st.avg_frame_rate.num ? st.avg_frame_rate : st.r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            props.frame_rate = rate;
        props.sample_aspect = st.sample_aspect_ratio.num ? st.sample_aspect_ratio : p->sample_aspect_ratio;
        props.primaries = p->color_primaries;
        props.transfer = p->color_trc;
        // RGB is made YUV with FFmpeg's default matrix, BT.601.
        const bool rgb = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format))->flags &
                         (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL);
        // The range stated, by the stream or by its format; unstated stays so, as FFmpeg's command leaves it.
        props.range = p->color_range != AVCOL_RANGE_UNSPECIFIED                      ? p->color_range
                      : rgb || full_by_format(static_cast<AVPixelFormat>(p->format)) ? AVCOL_RANGE_JPEG
                                                                                     : AVCOL_RANGE_UNSPECIFIED;
        props.matrix = rgb ? AVCOL_SPC_SMPTE170M : p->color_space;
        props.coded_format = static_cast<AVPixelFormat>(p->format);
        props.coded_range = p->color_range;
        props.coded_matrix = p->color_space;
        props.siting = p->chroma_location;
        props.field_order = p->field_order;
    }

    // The header a YUV4MPEG2 output of this stream carries.
    void write_tags()
    {
        const video_format& f = out_header.format;
        std::vector<std::string>& tags = out_header.tags;
        tags = {tag('W', std::to_string(f.width)), tag('H', std::to_string(f.height))};
        const AVRational rate = props.frame_rate;
        tags.push_back(tag('F', std::to_string(rate.num) + ":" + std::to_string(rate.den)));
        const AVRational aspect = props.sample_aspect;
        if (aspect.num > 0 && aspect.den > 0)
            tags.push_back(tag('A', std::to_string(aspect.num) + ":" + std::to_string(aspect.den)));
        tags.push_back(y4m_interlace_tag(props.field_order));
        tags.push_back(tag('C', y4m_colorspace_tag(f, props.siting)));
        if (props.range != AVCOL_RANGE_UNSPECIFIED)
            tags.push_back(f.full_range ? "XCOLORRANGE=FULL" : "XCOLORRANGE=LIMITED");
    }

    void keep(AVPacket* p)
    {
        std::unique_ptr<AVPacket, packet_free> copy(av_packet_alloc());
        if (!copy)
            throw tool_error("out of memory");
        av_packet_move_ref(copy.get(), p);
        const AVStream* from = format_context->streams[copy->stream_index];
        kept.push_back({std::move(copy), from->time_base, from->codecpar->codec_id});
    }

    void forget_kept()
    {
        kept.clear();
        kept_bytes = 0;
    }

    void release()
    {
        kept.clear();
        sws_freeContext(scaler);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec_context);
        avformat_close_input(&format_context);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (pipe && pipe->in != stdin)
            std::fclose(pipe->in);
        pipe.reset();
    }

    // A frame or packet FFmpeg's decoder refuses is skipped and counted, as FFmpeg's command
    // does; a read error ends the input there.
    // Only while reading frames are many kept packets handed on: before a range, skip drops them.
    bool decode_next(bool hand_on = false)
    {
        if (std::exchange(first_waiting, false))
            return true;
        for (;;) {
            int r = avcodec_receive_frame(codec_context, decoded);
            if (r == 0) {
                note_frame();
                return true;
            }
            if (r == AVERROR_EOF)
                return at_end();
            if (r != AVERROR(EAGAIN)) {
                note_damage(skipped);
                if (draining)
                    return at_end();
            } else if (draining) {
                if (avcodec_send_packet(codec_context, nullptr) < 0)
                    return at_end();
                continue;
            }
            r = av_read_frame(format_context, packet);
            if (r < 0) {
                if (r != AVERROR_EOF && read_error.empty())
                    read_error = av_message(r);
                draining = true;
                avcodec_send_packet(codec_context, nullptr);
                continue;
            }
            note_packet(*packet);
            jumps->correct(*packet);
            if (packet->stream_index == stream) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT)
                    note_damage(corrupt);
                r = avcodec_send_packet(codec_context, packet);
                if (r < 0 && r != AVERROR(EAGAIN))
                    note_damage(skipped);
            } else if (keeping) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT)
                    ++others_corrupt;
                shift(*packet);
                kept_bytes += static_cast<size_t>(packet->size);
                keep(packet);
                if (hand_on && many_packets_kept && (kept.size() >= MOST_KEPT || kept_bytes >= MOST_KEPT_BYTES))
                    many_packets_kept();
            }
            av_packet_unref(packet);
        }
    }

    bool at_end()
    {
        ended = true;
        return false;
    }

    void note_damage(long long& count)
    {
        ++count;
        if (damage_at < 0)
            damage_at = std::max(0.0, video_end);
    }

    // How far the input's streams reach, for telling an early end.
    void note_packet(const AVPacket& p)
    {
        const int64_t ts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        if (ts == AV_NOPTS_VALUE)
            return;
        const AVRational tb = format_context->streams[p.stream_index]->time_base;
        input_end = std::max(input_end, static_cast<double>(ts + std::max<int64_t>(p.duration, 0)) * av_q2d(tb));
    }

    void shift(AVPacket& p) const
    {
        const int64_t by = av_rescale_q(start_offset, MICROSECONDS, format_context->streams[p.stream_index]->time_base);
        if (p.pts != AV_NOPTS_VALUE)
            p.pts -= by;
        if (p.dts != AV_NOPTS_VALUE)
            p.dts -= by;
    }

    void note_frame()
    {
        ++decoded_frames;
        if (decoded->decode_error_flags || (decoded->flags & AV_FRAME_FLAG_CORRUPT))
            note_damage(concealed);
        const AVStream* st = format_context->streams[stream];
        const int64_t step = std::max<int64_t>(1, decoded->pkt_duration > 0
                                                      ? decoded->pkt_duration
                                                      : av_rescale_q(1, av_inv_q(props.frame_rate), st->time_base));
        // Timestamps as FFmpeg's command makes them: from the input's start, and where a frame
        // has none or repeats one, one frame after the last.
        int64_t pts = decoded->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE)
            pts -= av_rescale_q(start_offset, MICROSECONDS, st->time_base);
        if (pts == AV_NOPTS_VALUE || (last_pts != AV_NOPTS_VALUE && pts <= last_pts))
            pts = last_pts == AV_NOPTS_VALUE ? 0 : last_pts + step;
        last_pts = pts;
        last_duration = decoded->pkt_duration;
        const double start = static_cast<double>(pts) * av_q2d(st->time_base);
        video_end = std::max(video_end, start + static_cast<double>(step) * av_q2d(st->time_base));
    }

    // One frame's duration in the stream's time base, when it is a whole number of ticks.
    int64_t frame_ticks() const
    {
        const AVRational tb = format_context->streams[stream]->time_base, rate = props.frame_rate;
        const int64_t num = static_cast<int64_t>(tb.den) * rate.den, den = static_cast<int64_t>(tb.num) * rate.num;
        return den > 0 && num % den == 0 ? num / den : 0;
    }

    void restart_decoding()
    {
        avcodec_flush_buffers(codec_context);
        jumps->reset();
        draining = false;
        last_pts = AV_NOPTS_VALUE;
        first_waiting = false;
    }

    double frame_seconds() const
    {
        const AVStream* st = format_context->streams[stream];
        const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    }

    // An early end is told by every stream stopping before the container's announced end,
    // never by one stream alone (audio may outlast the video, a count may be off by one).
    std::string damage() const override
    {
        std::string said;
        const auto add = [&said](const std::string& what) { said += (said.empty() ? "" : "; ") + what; };
        char text[200];
        if (corrupt + concealed + skipped > 0) {
            std::snprintf(
                text, sizeof text,
                "the video is damaged from %.2f s: %lld packets damaged, %lld frames concealed, %lld not decodable",
                damage_at, corrupt, concealed, skipped);
            add(text);
        }
        if (others_corrupt > 0)
            add("the other streams are damaged: " + std::to_string(others_corrupt) + " packets");
        if (!read_error.empty()) {
            std::snprintf(text, sizeof text, "the input cannot be read past %.2f s (%s)", std::max(0.0, video_end),
                          read_error.c_str());
            add(text);
        }
        if (ended && format_context->duration > 0 && input_end > -HUGE_VAL) {
            // Formats differ on whether the duration counts from the start or from 0: the
            // earlier end is taken.
            const double start = static_cast<double>(start_offset) / AV_TIME_BASE;
            const double duration = static_cast<double>(format_context->duration) / AV_TIME_BASE;
            const double announced = std::min(start + duration, duration);
            if (input_end + std::max(2 * frame_seconds(), 0.1) < announced) {
                std::snprintf(text, sizeof text, "the input ends at %.2f s of the %.2f s it announces (%lld frames)",
                              std::max(0.0, video_end), announced - start, decoded_frames);
                add(text);
            }
        }
        return said;
    }

    void convert(planar_frame& frame, long long index)
    {
        const video_format& f = out_header.format;
        const bool same_size = decoded->width == f.width && decoded->height == f.height;
        // A new size is scaled to the first, as FFmpeg's command scales it.
        if (!same_size && !size_changed) {
            size_changed = true;
            std::fprintf(stderr,
                         "sorvane: warning: frame %lld changes the size from %dx%d to %dx%d; scaled back to %dx%d\n",
                         index, f.width, f.height, decoded->width, decoded->height, f.width, f.height);
        }
        // Chroma spread over more pixels is repeated, as into the editor's image, so that
        // averaging it back gives it again.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
        const bool spread = same_size && d &&
                            (AV_CEIL_RSHIFT(f.width, d->log2_chroma_w) != f.chroma_width() ||
                             AV_CEIL_RSHIFT(f.height, d->log2_chroma_h) != f.chroma_height());
        scaler =
            sws_getCachedContext(scaler, decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
                                 f.width, f.height, f.alpha ? pixel_format_with_alpha(f) : pixel_format_of(f),
                                 (spread ? SWS_POINT : SWS_BICUBIC) | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!scaler)
            throw tool_error("frame " + std::to_string(index) + " cannot be converted");
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        const bool source_full = is_full_range(static_cast<AVPixelFormat>(decoded->format), decoded->color_range);
        sws_setColorspaceDetails(scaler, coefficients, source_full, coefficients, f.full_range, 0, 1 << 16, 1 << 16);
        size_frame(f, frame);
        uint8_t* planes[4] = {};
        int strides[4] = {};
        for (int p = 0; p < f.planes(); ++p) {
            planes[p] = frame.plane[p].data();
            strides[p] = f.plane_width(p) * static_cast<int>(f.bytes_per_sample());
        }
        if (f.alpha) {
            planes[3] = frame.alpha.data();
            strides[3] = f.width * static_cast<int>(f.bytes_per_sample());
        }
        sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
        if (same_size)
            alpha_from_picture(*decoded, f, frame);
        frame.pts = last_pts;
        frame.duration = last_duration;
        av_frame_unref(decoded);
    }

    std::unique_ptr<pipe_input> pipe;
    AVIOContext* io = nullptr;
    AVFormatContext* format_context = nullptr;
    AVCodecContext* codec_context = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    int stream = -1;
    bool draining = false;
    long long decoded_frames = 0;
    bool first_waiting = false;  // decoded ahead (opening, seeking, or for its time), not yet handed out
    int64_t first_pts = AV_NOPTS_VALUE;  // of frame 0
    std::atomic<bool> keeping{true};
    other_packets kept;  // the other streams' packets, oldest first
    size_t kept_bytes = 0;  // their sizes, since they were last taken
    double video_end = -1;  // seconds from the start: where the last decoded frame ends
    int64_t start_offset = 0;  // AV_TIME_BASE: the input's start, taken off every timestamp
    std::unique_ptr<timestamp_jumps> jumps;
    int64_t last_pts = AV_NOPTS_VALUE, last_duration = 0;  // of the last frame decoded, as handed out
    double input_end = -HUGE_VAL;  // seconds, as the file counts: how far any stream reached
    long long corrupt = 0, concealed = 0, skipped = 0;  // damaged packets, frames decoded anyway, packets refused
    long long others_corrupt = 0;                       // damaged packets of the streams copied
    double damage_at = -1;  // seconds from the start
    std::string read_error;
    bool size_changed = false;
    bool ended = false;  // the whole input was read, so that an early end can be told
};

}  // namespace

std::unique_ptr<video_source> open_av_source(const std::string& path, std::FILE* in, std::string already_read,
                                             const reading_choice& choice)
{
    return std::make_unique<av_source>(path, in, std::move(already_read), choice);
}
