// The input's other streams in an FFmpeg output: the streams' plan applied (copied, converted or
// left out), and their packets written as they come, beside the video, cut to the part written
// and moved to its start, their times kept in order in the output's time base.
#ifndef SORVANE_TOOL_SIDE_STREAMS_H
#define SORVANE_TOOL_SIDE_STREAMS_H

extern "C" {
#include <libavutil/rational.h>
}

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tool/reading/video_source.h"
#include "tool/writing/stream_plan.h"
#include "tool/writing/stream_selection.h"
#include "tool/writing/stream_transcoder.h"
#include "tool/writing/video_sink.h"

struct AVFormatContext;

class side_streams {
public:
    // Writes a packet of output stream `to`, its times in that stream's time base: the sink's
    // own write, which says why one fails.
    using packet_write = std::function<void(AVPacket* packet, int to)>;

    // `video_time_base`: the input video's, in which the part's start is given.
    side_streams(AVFormatContext& muxer, written_part part, AVRational video_time_base, packet_write write);
    ~side_streams();
    side_streams(const side_streams&) = delete;
    side_streams& operator=(const side_streams&) = delete;

    // An output stream for each of the input's other streams that the plan writes and the
    // selection keeps, with one warning for each left out; the plan, as FFmpeg's command prints it.
    std::string set_up(const AVFormatContext& demuxer, int video_stream, const plan_target& target,
                       const stream_selection& selection);

    // Frame by frame: the first one's time starts the part, and the part's start (in the video's
    // time base) is taken off every time written; then where the video written so far ends,
    // which writes the packets it covers.
    int64_t frame_begins(int64_t pts, double seconds);
    void video_reaches(double seconds);
    bool video_written() const { return video_time != -HUGE_VAL; }
    long long packets_written() const { return written_packets; }

    // The packets read before the next frame, in reading order.
    void add(other_packets&& packets);
    // The input ended before the part did: what follows its last frame is written too.
    void part_reaches_input_end();
    // Else: the time of the frame after the part (in the video's time base), up to which its
    // other streams go.
    void part_ends_before(int64_t pts);
    // Everything still held, and what the converters still hold.
    void finish() { write_due(true); }

private:
    // Writes the other streams' packets as they come, as FFmpeg's command does.
    void write_due(bool at_end);
    void write_packet(AVPacket* p, AVRational from, int to);
    int mapped(const other_packet& p);

    AVFormatContext& muxer;
    written_part part;
    bool ranged;
    AVRational video_time_base;
    packet_write write;
    std::vector<int> stream_map;  // input stream to output stream, -1: not copied
    std::deque<other_packet> pending;  // other streams' packets not yet due
    std::map<int, std::unique_ptr<stream_transcoder>> transcoders;  // by output stream
    std::map<int, int64_t> last_dts;  // of the other streams' packets written, by output stream
    double first_video_time = HUGE_VAL, video_time = -HUGE_VAL;  // seconds
    long long written_packets = 0;
    int64_t part_start = 0;  // in the input's time base: the first frame's, taken off every stream's in a part
};

#endif
