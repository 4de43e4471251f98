// A packet's timestamps, as the command reads and moves them.
#ifndef SORVANE_TOOL_PACKET_TIME_H
#define SORVANE_TOOL_PACKET_TIME_H

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <cstdint>

// When the packet is shown, else when it is decoded; AV_NOPTS_VALUE when it says neither.
inline int64_t packet_time(const AVPacket& p)
{
    return p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
}

// Moves the timestamps the packet has by `ticks` of its time base.
inline void shift_packet(AVPacket& p, int64_t ticks)
{
    if (p.pts != AV_NOPTS_VALUE)
        p.pts += ticks;
    if (p.dts != AV_NOPTS_VALUE)
        p.dts += ticks;
}

#endif
