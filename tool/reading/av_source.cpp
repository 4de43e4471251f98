// Any file FFmpeg's libraries can decode, as planar frames of the nearest YUV4MPEG2 format.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "tool/ffmpeg/av_error.h"
#include "tool/ffmpeg/microseconds.h"
#include "tool/ffmpeg/packet_time.h"
#include "tool/reading/av_input.h"
#include "tool/reading/av_stream_properties.h"
#include "tool/reading/input_damage.h"
#include "tool/reading/kept_packets.h"
#include "tool/reading/picture_intake.h"
#include "tool/reading/timestamp_jumps.h"
#include "tool/reading/video_source.h"
#include "tool/y4m/y4m_properties.h"
#include "tool/tool_error.h"

namespace {

class av_source : public video_source {
public:
    av_source(const std::string& path, std::FILE* in, std::string already_read, const reading_choice& choice)
        : input(path, in, std::move(already_read), choice)
    {
        try {
            open(path);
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
        if (last_pts != AV_NOPTS_VALUE)
            kept.drop_before(static_cast<double>(last_pts) * av_q2d(input.format_context->streams[input.stream]->time_base));
        return true;
    }

    // Seeks to the key frame before the frame and decodes forward. Only where every frame
    // decoded on the way lies a whole number of frame durations after the first, so that its
    // number is known; else back to the start. Formats whose times may jump (TS, programme
    // streams) go back to the start too: a seek finds the file's own times, which after a jump
    // repeat ones before it, not the times made continuous.
    bool seek_frame(long long index) override
    {
        const AVStream* st = input.format_context->streams[input.stream];
        const int64_t step = frame_ticks();
        if (index <= 0 || step <= 0 || first_pts == AV_NOPTS_VALUE || input.io || !input.format_context->pb ||
            !(input.format_context->pb->seekable & AVIO_SEEKABLE_NORMAL) ||
            (input.format_context->iformat->flags & AVFMT_TS_DISCONT))
            return false;
        const int64_t target = first_pts + index * step;
        if (av_seek_frame(input.format_context, input.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        kept.forget();  // the demuxer reads them again from the key frame on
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
        av_seek_frame(input.format_context, input.stream, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0,
                      AVSEEK_FLAG_BACKWARD);
        restart_decoding();
        kept.forget();  // read again from the start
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

    const AVFormatContext* demuxer() const override { return input.format_context; }
    int video_stream() const override { return input.stream; }
    void drop_other_packets() override
    {
        keeping = false;
        kept.forget();
    }
    void take_packets(other_packets& into) override { kept.take(into); }

private:
    void open(const std::string& path)
    {
        damage_seen.container_skipped(input.skipped_while_opening);
        jumps = std::make_unique<timestamp_jumps>(*input.format_context);
        const AVStream* st = input.format_context->streams[input.stream];
        // As FFmpeg's command: the input's earliest time becomes 0, every stream keeping its place.
        if (input.format_context->start_time != AV_NOPTS_VALUE)
            start_offset = input.format_context->start_time;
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
                take_format_of(*decoded, *st->codecpar);
            else if (input.io && std::strstr(input.format_context->iformat->name, "mp4"))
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
        props = properties_of(*st);
        if (announced >= 0)
            estimated_frames = announced;
        else if (input.format_context->duration > 0)
            // The frames that begin within it: audio reaching past the last frame adds none
            // (a millisecond's rounding of the duration still counts).
            estimated_frames = static_cast<long long>(std::floor(
                static_cast<double>(input.format_context->duration) / AV_TIME_BASE * av_q2d(props.frame_rate) + 0.1));
        // The first frame says what the stream may not: whether it is interlaced, and how.
        if (probed)
            first_waiting = decode_next();
        if (first_waiting)
            first_pts = decoded->best_effort_timestamp;
        if (first_waiting && props.field_order == AV_FIELD_UNKNOWN)
            props.field_order = field_order_of(*decoded);
        out_header.tags = y4m_tags(out_header.format, props);
    }

    void release()
    {
        kept.forget();
        intake.reset();
        av_frame_free(&decoded);
        av_packet_free(&packet);
    }

    // A frame or packet FFmpeg's decoder refuses is skipped and counted, as FFmpeg's command
    // does; a read error ends the input there.
    // Only while reading frames are many kept packets handed on: before a range, skip drops them.
    bool decode_next(bool hand_on = false)
    {
        if (std::exchange(first_waiting, false))
            return true;
        for (;;) {
            int r = avcodec_receive_frame(input.codec_context, decoded);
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
                if (avcodec_send_packet(input.codec_context, nullptr) < 0)
                    return at_end();
                continue;
            }
            r = av_read_frame(input.format_context, packet);
            if (r < 0) {
                if (r != AVERROR_EOF)
                    damage_seen.read_failed(av_message(r));
                draining = true;
                avcodec_send_packet(input.codec_context, nullptr);
                continue;
            }
            note_packet(*packet);
            jumps->correct(*packet);
            if (packet->stream_index == input.stream) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT)
                    damage_seen.packet_damaged(video_end);
                r = avcodec_send_packet(input.codec_context, packet);
                if (r < 0 && r != AVERROR(EAGAIN))
                    damage_seen.refused(video_end);
            } else if (keeping) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT)
                    damage_seen.other_stream_damaged();
                shift(*packet);
                kept.keep(*packet, *input.format_context->streams[packet->stream_index]);
                if (hand_on && many_packets_kept && kept.many())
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
        const AVRational tb = input.format_context->streams[p.stream_index]->time_base;
        damage_seen.stream_reaches(static_cast<double>(ts + std::max<int64_t>(p.duration, 0)) * av_q2d(tb));
    }

    void shift(AVPacket& p) const
    {
        shift_packet(p, -av_rescale_q(start_offset, MICROSECONDS, input.format_context->streams[p.stream_index]->time_base));
    }

    void note_frame()
    {
        ++decoded_frames;
        if (decoded->decode_error_flags || (decoded->flags & AV_FRAME_FLAG_CORRUPT))
            damage_seen.frame_concealed(video_end);
        const AVStream* st = input.format_context->streams[input.stream];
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
        const AVRational tb = input.format_context->streams[input.stream]->time_base, rate = props.frame_rate;
        const int64_t num = static_cast<int64_t>(tb.den) * rate.den, den = static_cast<int64_t>(tb.num) * rate.num;
        return den > 0 && num % den == 0 ? num / den : 0;
    }

    void restart_decoding()
    {
        avcodec_flush_buffers(input.codec_context);
        jumps->reset();
        draining = false;
        last_pts = AV_NOPTS_VALUE;
        first_waiting = false;
    }

    double frame_seconds() const
    {
        const AVStream* st = input.format_context->streams[input.stream];
        const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    }

    std::string damage() const override
    {
        return damage_seen.describe({ended, video_end, decoded_frames, static_cast<double>(start_offset) / AV_TIME_BASE,
                                input.format_context->duration > 0
                                    ? static_cast<double>(input.format_context->duration) / AV_TIME_BASE
                                    : 0,
                                frame_seconds()});
    }

    av_input input;
    std::optional<picture_intake> intake;  // once the format is known
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    bool draining = false;
    long long decoded_frames = 0;
    bool first_waiting = false;  // decoded ahead (opening, seeking, or for its time), not yet handed out
    int64_t first_pts = AV_NOPTS_VALUE;  // of frame 0
    std::atomic<bool> keeping{true};
    kept_packets kept;  // the other streams'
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
