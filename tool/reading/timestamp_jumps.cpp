/*
 * Shifts each packet by the offset gathered so far, then compares its dts with the one its own
 * stream led to expect. A new jump joins the offset, which the later packets of every stream
 * share.
 */
#include "tool/reading/timestamp_jumps.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "tool/ffmpeg/microseconds.h"
#include "tool/ffmpeg/packet_time.h"

namespace {

// FFmpeg's command's defaults (-dts_delta_threshold 10, and a tenth of a second back).
constexpr int64_t FAR = int64_t{10} * AV_TIME_BASE;
constexpr int64_t BACK = AV_TIME_BASE / 10;

void move(AVPacket& p, int64_t by, AVRational time_base)
{
    shift_packet(p, av_rescale_q(by, MICROSECONDS, time_base));
}

}  // namespace

timestamp_jumps::timestamp_jumps(const AVFormatContext& file)
    : input(file), allowed(file.iformat && (file.iformat->flags & AVFMT_TS_DISCONT))
{
}

void timestamp_jumps::correct(AVPacket& p)
{
    if (!allowed || p.stream_index < 0 || static_cast<unsigned>(p.stream_index) >= input.nb_streams)
        return;
    const AVStream& st = *input.streams[p.stream_index];
    if (offset != 0)
        move(p, offset, st.time_base);
    const AVMediaType type = st.codecpar->codec_type;
    // Packets of other kinds, or without a dts, are shifted but never start a jump.
    if (p.dts == AV_NOPTS_VALUE || (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO))
        return;
    const auto s = static_cast<size_t>(p.stream_index);
    if (s >= next_dts.size()) {
        next_dts.resize(s + 1, AV_NOPTS_VALUE);
        last_dts.resize(s + 1, AV_NOPTS_VALUE);
    }
    int64_t dts = av_rescale_q(p.dts, st.time_base, MICROSECONDS);
    if (next_dts[s] != AV_NOPTS_VALUE) {
        const int64_t delta = dts - next_dts[s];
        // With 5 s expected, a dts of 20 s gives a delta of 15 s, and the packet lands on 5 s. A
        // smaller step back is measured from the last dts, not the expected one.
        if (delta < -FAR || delta > FAR || dts + BACK < last_dts[s]) {
            offset -= delta;
            move(p, -delta, st.time_base);
            dts -= delta;
        }
    }
    last_dts[s] = dts;
    // Without a duration, the next packet is expected at this same dts.
    next_dts[s] = dts + (p.duration > 0 ? av_rescale_q(p.duration, st.time_base, MICROSECONDS) : 0);
}

void timestamp_jumps::reset()
{
    offset = 0;
    // With no dts remembered, each stream's next packet sets a new reference instead of counting
    // as a jump.
    last_dts.clear();
    next_dts.clear();
}
