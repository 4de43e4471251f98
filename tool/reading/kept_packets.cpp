/*
 * Packets move in one at a time, stamped with their stream's time base and codec, and leave
 * together through take unless drop_before or forget discards them.
 */
#include "tool/reading/kept_packets.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <iterator>
#include <memory>
#include <utility>

#include "tool/ffmpeg/packet_time.h"
#include "tool/tool_error.h"

namespace {

// So that a steady clip never hands them on apart from its frames.
constexpr size_t MOST_KEPT = 256, MOST_KEPT_BYTES = 4 << 20;

}  // namespace

void kept_packets::keep(AVPacket& packet, const AVStream& from)
{
    // Counted before the move below, which leaves the caller's packet blank.
    bytes += static_cast<size_t>(packet.size);
    std::unique_ptr<AVPacket, packet_free> copy(av_packet_alloc());
    if (!copy)
        throw tool_error("out of memory");
    av_packet_move_ref(copy.get(), &packet);
    kept.push_back({std::move(copy), from.time_base, from.codecpar->codec_id});
}

bool kept_packets::many() const
{
    return kept.size() >= MOST_KEPT || bytes >= MOST_KEPT_BYTES;
}

void kept_packets::drop_before(double seconds)
{
    std::erase_if(kept, [&](const other_packet& p) {
        const int64_t ts = packet_time(*p.packet);
        // A packet without a time stays; in a 1/1000 time base, one at 1500 is 1.5 s and goes when
        // seconds is 2.
        return ts != AV_NOPTS_VALUE && static_cast<double>(ts) * av_q2d(p.time_base) < seconds;
    });
}

void kept_packets::take(other_packets& into)
{
    // This leaves null packets behind in kept, which forget then clears.
    std::move(kept.begin(), kept.end(), std::back_inserter(into));
    forget();
}

void kept_packets::forget()
{
    kept.clear();
    bytes = 0;
}
