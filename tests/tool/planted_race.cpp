// Built under ThreadSanitizer only: a packet handed over through the command's work queue is
// still written by the side that handed it over while the side that took it frees it. The race
// is in our own hand-over, and its other side runs inside FFmpeg's av_buffer_unref: the
// sanitizer, with the suppressions the command's tests run under, must still report it.
#include <chrono>
#include <thread>

#include "tool/reading/video_source.h"
#include "tool/run/work_queue.h"

int main()
{
    work_queue<other_packet> queue(1);
    other_packet handed{std::unique_ptr<AVPacket, packet_free>(av_packet_alloc()), {1, 1000}, AV_CODEC_ID_NONE};
    if (!handed.packet || av_new_packet(handed.packet.get(), 64) < 0)
        return 2;
    uint8_t* still_used = handed.packet->data;
    std::thread taker([&] {
        std::optional<other_packet> taken = queue.pop();
        // Later in time than the writes below, but not ordered after them.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    queue.push(std::move(handed));
    for (int i = 0; i < 64; ++i)
        still_used[i] = static_cast<uint8_t>(i);
    taker.join();
    return 0;
}
