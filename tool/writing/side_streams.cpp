#include "tool/writing/side_streams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tool/ffmpeg/av_error.h"
#include "tool/ffmpeg/microseconds.h"
#include "tool/ffmpeg/packet_time.h"
#include "tool/tool_error.h"

namespace {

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

// A copy's parameters, as FFmpeg's command gives them: no container's own tag or alignment.
void copy_parameters(const AVStream& from, int input, AVStream& to)
{
    check(avcodec_parameters_copy(to.codecpar, from.codecpar), "cannot copy stream " + std::to_string(input));
    to.codecpar->codec_tag = 0;
    clear_container_alignment(*to.codecpar);
    // An unset layout (MXF's, AVI's PCM) is the default for the count, as a conversion's is.
    AVChannelLayout& layout = to.codecpar->ch_layout;
    if (to.codecpar->codec_type == AVMEDIA_TYPE_AUDIO && layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, layout.nb_channels);
    to.time_base = from.time_base;
}

}  // namespace

side_streams::side_streams(AVFormatContext& output, written_part written, AVRational video_tb, packet_write writer)
    : muxer(output), part(written), ranged(!written.whole()), video_time_base(video_tb), write(std::move(writer))
{
}

side_streams::~side_streams() = default;

std::string side_streams::set_up(const AVFormatContext& demuxer, int video_stream, const plan_target& target,
                                 const stream_selection& selection)
{
    const AVFormatContext* in = &demuxer;
    const AVOutputFormat& format = *target.format;
    std::vector<stream_decision> plan = plan_streams(*in, video_stream, target);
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
        AVStream* to = avformat_new_stream(&muxer, nullptr);
        if (!to)
            throw tool_error("out of memory");
        d.output = to->index;
        if (made) {
            made->describe(*to);
            transcoders[to->index] = std::move(made);
            warn_of_downmix(*from->codecpar, d);
        } else {
            copy_parameters(*from, d.input, *to);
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
    return describe_plan(plan, in);
}

int64_t side_streams::frame_begins(int64_t pts, double seconds)
{
    if (first_video_time == HUGE_VAL) {
        first_video_time = seconds;
        // A part starts at 0, as FFmpeg's command cuts one: what its concat demuxer expects.
        // One in times starts at its given time, and a gap before its first frame stays.
        if (ranged)
            part_start = part.frame_times ? std::llround(part.begin / av_q2d(video_time_base)) : pts;
    }
    return part_start;
}

void side_streams::video_reaches(double seconds)
{
    video_time = seconds;
    write_due(false);
}

void side_streams::add(other_packets&& packets)
{
    for (other_packet& p : packets)
        if (mapped(p) >= 0)
            pending.push_back(std::move(p));
    if (!ranged || (part.end < 0 && first_video_time != HUGE_VAL))
        write_due(false);
}

// A part of frames keeps the other streams until the next part's first frame, so that the parts
// joined hold them all, a gap's included. (One in times keeps them until its end.)
void side_streams::part_ends_before(int64_t pts)
{
    if (ranged && !part.frame_times)
        video_time = std::max(video_time, static_cast<double>(pts) * av_q2d(video_time_base));
}

void side_streams::part_reaches_input_end()
{
    part.end = -1;
    ranged = !part.whole();
}

// Writes the other streams' packets as they come, as FFmpeg's command does: the muxer
// interleaves them with the video, holding none longer than its max_interleave_delta. Of a
// part, those within the video's time span; one to the input's end keeps what follows its
// last frame, as the whole run does. A part in times keeps them from its start to its end,
// where its video may begin later or stop earlier, as FFmpeg's command does.
void side_streams::write_due(bool at_end)
{
    // A part in times without a frame starts at its given time all the same.
    if (at_end && ranged && part.frame_times && first_video_time == HUGE_VAL)
        part_start = std::llround(part.begin / av_q2d(video_time_base));
    const bool to_end = part.end < 0;
    const double span_begin = part.frame_times ? part.begin : first_video_time;
    const double span_end = part.frame_times && !to_end ? part.end : video_time;
    while (!pending.empty()) {
        AVPacket* p = pending.front().packet.get();
        const AVRational from = pending.front().time_base;
        const int64_t ts = packet_time(*p);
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
                    p->duration = av_rescale_q(std::llround((span_end - time) * AV_TIME_BASE), MICROSECONDS,
                                               from);
                shift_packet(*p, -av_rescale_q(part_start, video_time_base, from));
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

void side_streams::write_packet(AVPacket* p, AVRational from, int to)
{
    av_packet_rescale_ts(p, from, muxer.streams[to]->time_base);
    p->stream_index = to;
    // Times that meet in the output's coarser time base move on by a tick, as FFmpeg's
    // command moves them.
    if (!(muxer.oformat->flags & AVFMT_NOTIMESTAMPS) && p->dts != AV_NOPTS_VALUE) {
        const auto last = last_dts.find(to);
        if (last != last_dts.end()) {
            const int64_t least = last->second + !(muxer.oformat->flags & AVFMT_TS_NONSTRICT);
            if (p->dts < least) {
                if (p->pts != AV_NOPTS_VALUE && p->pts >= p->dts)
                    p->pts = std::max(p->pts, least);
                p->dts = least;
            }
        }
        last_dts[to] = p->dts;
    }
    write(p, to);
    ++written_packets;
}

// A stream that appeared after the header was written cannot be added to the output.
int side_streams::mapped(const other_packet& p)
{
    const auto from = static_cast<size_t>(p.packet->stream_index);
    if (from < stream_map.size())
        return stream_map[from];
    stream_map.resize(from + 1, -1);
    std::fprintf(stderr, "sorvane: warning: stream %zu (%s) appeared after the output was begun and is left out\n",
                 from, avcodec_get_name(p.codec));
    return -1;
}
