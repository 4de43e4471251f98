// Any file FFmpeg's libraries can decode, as planar frames of the nearest YUV4MPEG2 format.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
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

#include "tool/ffmpeg/av_error.h"
#include "tool/ffmpeg/av_formats.h"
#include "tool/ffmpeg/av_picture.h"
#include "tool/ffmpeg/avio.h"
#include "tool/ffmpeg/ffmpeg_log.h"
#include "tool/ffmpeg/microseconds.h"
#include "tool/ffmpeg/packet_time.h"
#include "tool/reading/input_damage.h"
#include "tool/reading/picture_intake.h"
#include "tool/reading/pipe_input.h"
#include "tool/reading/timestamp_jumps.h"
#include "tool/reading/video_source.h"
#include "tool/y4m/y4m_properties.h"
#include "tool/tool_error.h"

namespace {

// The other streams' packets held between two frames before they are handed on: more than a
// frame's worth at any common rate, so that a steady clip never hands them on apart from its frames.
constexpr size_t MOST_KEPT = 256, MOST_KEPT_BYTES = 4 << 20;

// FFmpeg's own command decodes on one frame thread per processor and one more, so at most that
// many frames are in flight. Twice as many keep both cores busy where that is too few: where a
// picture is repeated, the repeats wait on it and the next new picture waits for them (a
// low-rate source brought up to a steady rate), and where the command's other threads hold a core.
int decoder_threads()
{
    constexpr int MOST = 16;  // FFmpeg's own bound on the threads it picks
    return std::min(2 * av_cpu_count() + 1, MOST);
}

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
        intake->convert(*decoded, index, frame);
        frame.pts = last_pts;
        frame.duration = last_duration;
        av_frame_unref(decoded);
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
                const int64_t ts = packet_time(*p.packet);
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
            io = make_avio(pipe.get(), {pipe_input::read});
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
        // What the container's reader skips while it looks into the file (all of a short one)
        // is damage too, as what it skips later.
        int r = 0;
        {
            const ffmpeg_log_capture opening_log(AV_CLASS_CATEGORY_DEMUXER);
            r = avformat_open_input(&format_context, in ? "" : path.c_str(), nullptr, &options);
            if (r >= 0)
                r = avformat_find_stream_info(format_context, nullptr);
            damage_seen.container_skipped(opening_log.reason());
        }
        av_dict_free(&options);
        if (r < 0)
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
        if (!codec_context || avcodec_parameters_to_context(codec_context, st->codecpar) < 0)
            throw tool_error("cannot decode the video of " + path);
        // FFmpeg's decoder threads start here; EAGAIN is theirs, as it is std::thread's.
        const int opened = avcodec_open2(codec_context, codec, nullptr);
        if (opened == AVERROR(EAGAIN))
            throw tool_error("cannot start a thread: " + av_message(opened));
        if (opened < 0)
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
        intake.emplace(out_header.format);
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
        out_header.tags = y4m_tags(out_header.format, props);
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
        intake.reset();
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec_context);
        avformat_close_input(&format_context);
        free_avio(io);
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
                damage_seen.refused(video_end);
                if (draining)
                    return at_end();
            } else if (draining) {
                if (avcodec_send_packet(codec_context, nullptr) < 0)
                    return at_end();
                continue;
            }
            r = av_read_frame(format_context, packet);
            if (r < 0) {
                if (r != AVERROR_EOF)
                    damage_seen.read_failed(av_message(r));
                draining = true;
                avcodec_send_packet(codec_context, nullptr);
                continue;
            }
            note_packet(*packet);
            jumps->correct(*packet);
            if (packet->stream_index == stream) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT)
                    damage_seen.packet_damaged(video_end);
                r = avcodec_send_packet(codec_context, packet);
                if (r < 0 && r != AVERROR(EAGAIN))
                    damage_seen.refused(video_end);
            } else if (keeping) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT)
                    damage_seen.other_stream_damaged();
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

    // How far the input's streams reach, for telling an early end.
    void note_packet(const AVPacket& p)
    {
        const int64_t ts = packet_time(p);
        if (ts == AV_NOPTS_VALUE)
            return;
        const AVRational tb = format_context->streams[p.stream_index]->time_base;
        damage_seen.stream_reaches(static_cast<double>(ts + std::max<int64_t>(p.duration, 0)) * av_q2d(tb));
    }

    void shift(AVPacket& p) const
    {
        shift_packet(p, -av_rescale_q(start_offset, MICROSECONDS, format_context->streams[p.stream_index]->time_base));
    }

    void note_frame()
    {
        ++decoded_frames;
        if (decoded->decode_error_flags || (decoded->flags & AV_FRAME_FLAG_CORRUPT))
            damage_seen.frame_concealed(video_end);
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

    std::string damage() const override
    {
        return damage_seen.describe({ended, video_end, decoded_frames, static_cast<double>(start_offset) / AV_TIME_BASE,
                                format_context->duration > 0
                                    ? static_cast<double>(format_context->duration) / AV_TIME_BASE
                                    : 0,
                                frame_seconds()});
    }

    std::unique_ptr<pipe_input> pipe;
    AVIOContext* io = nullptr;
    AVFormatContext* format_context = nullptr;
    AVCodecContext* codec_context = nullptr;
    std::optional<picture_intake> intake;  // once the format is known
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
    input_damage damage_seen;  // what the reading met
    bool ended = false;  // the whole input was read, so that an early end can be told
};

}  // namespace

std::unique_ptr<video_source> open_av_source(const std::string& path, std::FILE* in, std::string already_read,
                                             const reading_choice& choice)
{
    return std::make_unique<av_source>(path, in, std::move(already_read), choice);
}
