// Where the filtered frames go: a YUV4MPEG2 stream, or any container and codec FFmpeg writes,
// with the input's other streams copied beside the video.
#ifndef SORVANE_TOOL_VIDEO_SINK_H
#define SORVANE_TOOL_VIDEO_SINK_H

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tool/reading/video_source.h"
#include "tool/writing/output_file.h"
#include "tool/writing/output_kind.h"
#include "tool/writing/stream_selection.h"

struct sink_choice {
    std::string format;  // a muxer's name; empty: chosen by the output's name
    std::string codec;   // an encoder's name; empty: the format's own choice
    double crf = -1;     // -1: the encoder's default
    std::vector<std::pair<std::string, std::string>> encoder_options;
    std::string pix_fmt;  // the encoder's pixel format; empty: chosen as FFmpeg's command does
    std::vector<std::pair<std::string, std::string>> format_options;  // the muxer's
    stream_selection streams;                                         // of the input's other streams, those written
    bool show_plan = false;  // the streams' mapping on standard error once the header is written
};

class video_sink {
public:
    virtual ~video_sink() = default;
    // The other streams' packets read before the next frame; ahead of write, from its thread.
    virtual void copy(other_packets&& /*packets*/) {}
    // Frames in order; called from one thread at a time.
    virtual void write(const planar_frame& frame) = 0;
    // Before finish: the input ended before the part did, so what follows its last frame is
    // written, as by a run to the end.
    virtual void part_reaches_input_end() {}
    // Before finish, else: the time of the frame after the part, up to which its other streams go.
    virtual void part_ends_before(int64_t /*pts*/) {}
    // Everything still held is written. Throws tool_error on failure.
    virtual void finish() = 0;
    // Frames written that the encoder has not yet given back; finish() encodes them.
    virtual long long frames_held() const { return 0; }
    // Packets of the input's other streams written.
    virtual long long other_packets_written() const { return 0; }
};

// Writes the header at once; in the format pix_fmt names, when given (--pix-fmt).
std::unique_ptr<video_sink> open_y4m_sink(std::FILE* out, const y4m_header& header, const video_properties& props,
                                          const std::string& pix_fmt);

// What of the input is written, in seconds from its start; end -1: to its end.
struct written_part {
    double begin = 0, end = -1;
    bool frame_times = false;  // the frames' own times, else frame numbers at the nominal rate
    bool whole() const { return begin <= 0 && end < 0; }
};

// The output's name chooses the format when none is given. Of part of the input, the other
// streams are cut to the video's time span, and the chapters to the part. Numbered pictures
// are each written as a file of their own, under the same rules as the output; `out` is then
// null, as it is for the null format, which writes nothing.
std::unique_ptr<video_sink> open_av_sink(std::FILE* out, const output_choice& name, const sink_choice& choice,
                                         output_kind kind, const input_description& input, written_part part);

#endif
