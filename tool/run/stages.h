// The three stages of a run, each on a thread of its own: each takes its inputs and the flow and
// gives its outputs, and knows nothing of the others.
#ifndef SORVANE_TOOL_STAGES_H
#define SORVANE_TOOL_STAGES_H

extern "C" {
#include <libavutil/avutil.h>
}

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "tool/host/declared_settings.h"
#include "tool/reading/video_source.h"
#include "tool/run/flow.h"
#include "tool/run/part.h"
#include "tool/run/progress.h"
#include "tool/tool_error.h"
#include "tool/writing/output_file.h"
#include "tool/writing/video_sink.h"

// What the reader leaves for the end of the run.
struct read_outcome {
    std::atomic<long long> frames_seen = 0;   // read or passed over
    other_packets tail;                       // read after the last frame
    bool input_ended = false;                 // before the part did, if it has an end
    std::optional<tool_error> input_failure;  // the input ended early: the frames before it are written
    std::string demuxer_errors;               // what the container's reader logged, read once it is done
};

// What the filter leaves for the end of the run: the other streams' packets read with the frames
// of context after the part, and the first of those frames' time, up to which a part of frames
// keeps the other streams.
struct after_part_packets {
    other_packets packets;
    int64_t first_pts = AV_NOPTS_VALUE;
};

// Frames from the source, `compare_frame`'s kept for the picture, to the filter. Throws
// tool_error for a request the part shows to be wrong.
void read_frames(video_source& source, input_part& part, long long compare_frame, const frame_layout& layout,
                 run_flow& flow, read_outcome& outcome);

// Frames through the plug-in on `threads` threads to the writer.
void filter_frames(const filter_settings& settings, int threads, converting_side converts_back,
                   const frame_layout& layout, run_flow& flow, after_part_packets& after_part);

// The filtered frames into the sink, and `output` (none for numbered pictures and the null
// format) handed to the disk as they go; `picture`: the comparison picture, encoded, once its
// frame is written, in the input's colours and pixel shape.
void write_frames(video_sink& sink, output_file* output, const std::string& compare_path,
                  const video_properties& input_properties, const frame_layout& layout, run_flow& flow,
                  progress_meter& progress, std::string& picture);

#endif
