// What becomes of each of the input's streams in the output, decided before anything is written:
// the video is filtered; any other stream is copied where the format holds it and the copy plays
// back, else converted to what FFmpeg's command would write for that format, else left out.
#ifndef SORVANE_TOOL_STREAM_PLAN_H
#define SORVANE_TOOL_STREAM_PLAN_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

enum class stream_action { filter, copy, convert, leave_out };

struct stream_decision {
    int input = -1;   // the input's stream
    int output = -1;  // the output's; -1 when left out
    stream_action action = stream_action::leave_out;
    const AVCodec* encoder = nullptr;  // filter and convert
    // Audio converted: what the encoder is given.
    int sample_rate = 0;
    uint64_t layout = 0;  // a native layout's channel mask
    int channels = 0;
    std::string reason;    // why converted or left out; a left out stream with none is not worth a warning
    bool refused = false;  // left out where FFmpeg's command fails: the run fails too
};

// The output as the plan sees it: its format, and the video stream as its encoder describes it.
struct plan_target {
    const AVOutputFormat* format = nullptr;
    bool m2ts = false;  // TS written as Blu-ray's M2TS
    const AVCodecParameters* video = nullptr;
    AVRational video_time_base{1, 25};
    const AVCodec* video_encoder = nullptr;
};

// One decision for every stream of `in`, in its order. Throws tool_error only when out of memory.
std::vector<stream_decision> plan_streams(const AVFormatContext& in, int video_stream, const plan_target& out);

// The plan as FFmpeg's command prints it: "Stream mapping:", then a line for each stream written.
// Without `in`, the input is raw video.
std::string describe_plan(const std::vector<stream_decision>& plan, const AVFormatContext* in);

// The MP4 family of muxers (MOV, MP4, 3GP, ...), which share one writer.
bool is_mov_family(const AVOutputFormat& f);

#endif
