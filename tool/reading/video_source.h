// Where frames come from: a YUV4MPEG2 stream, or any file FFmpeg's libraries decode.
#ifndef SORVANE_TOOL_VIDEO_SOURCE_H
#define SORVANE_TOOL_VIDEO_SOURCE_H

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool/ffmpeg/video_properties.h"
#include "tool/y4m/y4m.h"

struct AVFormatContext;

struct packet_free {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// A packet of one of the input's other streams, stamped on the reading thread with what its
// writer needs of the stream, so that the writer never looks into the demuxer.
struct other_packet {
    std::unique_ptr<AVPacket, packet_free> packet;
    AVRational time_base;
    AVCodecID codec;
};
using other_packets = std::vector<other_packet>;

struct reading_choice {
    // The rate of inputs whose frames carry no time (image sequences, raw streams); 0/0: the
    // demuxer's default, as in FFmpeg's command.
    AVRational frame_rate{0, 0};
};

// What a sink needs of the input, which it reads and never changes: the frames' format and the
// header a YUV4MPEG2 output carries, the properties, and where FFmpeg reads the input, its
// demuxer and the video's stream. It lives as long as the source it describes.
struct input_description {
    const y4m_header& header;
    const video_properties& properties;
    const AVFormatContext* demuxer;  // null for YUV4MPEG2
    int video_stream;                // -1 without a demuxer
};

class video_source {
public:
    virtual ~video_source() = default;
    // The stream's format, and the header its output carries.
    const y4m_header& header() const { return out_header; }
    // Frames the clip holds at most, where that is certain (a YUV4MPEG2 file's size), or -1.
    long long frame_count() const { return frames; }
    // The count, or failing that what the announced duration makes of it (for progress only).
    long long estimated_frame_count() const { return frames >= 0 ? frames : estimated_frames; }
    const video_properties& properties() const { return props; }
    input_description description() const { return {out_header, props, demuxer(), video_stream()}; }
    // The file's other streams, when FFmpeg reads it: the streams, and the video's index.
    virtual const AVFormatContext* demuxer() const { return nullptr; }
    virtual int video_stream() const { return -1; }
    // The other streams' packets are kept from the start, in reading order, for take_packets,
    // until this says that nobody will take them.
    virtual void drop_other_packets() {}
    // Moves the kept packets to the end of `into`, oldest first. The reading thread only.
    virtual void take_packets(other_packets& /*into*/) {}
    // Called from within read, on the reading thread, when many packets were kept with no frame
    // between them (the video has ended, or has a gap): they are to be taken and passed on then,
    // so that what is held does not grow with the length of the other streams.
    std::function<void()> many_packets_kept;
    // The next frame; false at the end. Throws tool_error naming the frame on a broken one.
    virtual bool read(planar_frame& frame, long long index) = 0;
    // Passes over the next frame, and drops the kept packets from before it; false at the end.
    virtual bool skip(long long index) = 0;
    // After the last frame: what was wrong with the input (frames concealed or skipped, an
    // early end), with where and how much, in one line; empty for a sound input.
    virtual std::string damage() const { return {}; }
    // Whether next_frame_pts tells the next frame's time.
    virtual bool tells_frame_times() const { return false; }
    // The time (in the stream's time base, from the input's start) of the frame the next read or
    // skip gives, decoding it if need be; nothing at the end. The reading thread only.
    virtual std::optional<int64_t> next_frame_pts() { return std::nullopt; }
    // Before the first read: places the source so that the next read gives frame `index`, the
    // same frame that reading from the start would give. False when it cannot be sure of that
    // (then reading goes on from the start).
    virtual bool seek_frame(long long) { return false; }

protected:
    y4m_header out_header;
    long long frames = -1;
    long long estimated_frames = -1;
    video_properties props;
};

// "-" is standard input. A YUV4MPEG2 stream is read as it is; anything else through FFmpeg,
// pipes and standard input included.
std::unique_ptr<video_source> open_video_source(const std::string& path, const reading_choice& choice = {});

// A YUV4MPEG2 stream after the bytes already read from it; closed with the source when `owned`.
std::unique_ptr<video_source> open_y4m_source(std::FILE* in, bool owned, const std::string& already_read);

// What FFmpeg reads: the file at `path` (named so in messages), or, when `in` is given, the
// stream `in` after the bytes already read from it.
std::unique_ptr<video_source> open_av_source(const std::string& path, std::FILE* in, std::string already_read,
                                             const reading_choice& choice = {});

#endif
