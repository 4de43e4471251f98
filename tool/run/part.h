// The part of the input a run writes, resolved once from the request (--range in frames or in
// times; -ss, -to and -t are a part in times) when the input's nominal rate is known, and the
// one value the reader, the checks, the progress and the sink ask.
#ifndef SORVANE_TOOL_PART_H
#define SORVANE_TOOL_PART_H

extern "C" {
#include <libavutil/rational.h>
}

#include <optional>
#include <string>

#include "tool/run/time_range.h"
#include "tool/writing/video_sink.h"

// What a frame read is to the part.
enum class frame_role {
    pass_over,  // before the part's context: not decoded into a picture where the source can avoid it
    context,    // read for the filter's sake, not written
    in_part,
    last,  // context after the part: nothing more is read
};

class input_part {
public:
    // `begin` and `end` (-1: to the end) in frames, unless `times` is given. A part in times is
    // chosen by the frames' own times where the source tells them, as FFmpeg's command cuts
    // one; else by the frame numbers the nominal rate gives.
    input_part(long long begin, long long end, const std::optional<time_range>& times, AVRational rate,
               bool source_tells_times);

    // Whether frames are taken by their times rather than their numbers.
    bool by_times() const { return by_frame_times; }
    // The frame numbers the reader goes by, a part in times placing no bound on them; and the
    // nominal ones, for the progress line.
    long long begin() const { return by_frame_times ? 0 : nominal_begin; }
    long long end() const { return by_frame_times ? -1 : nominal_end; }
    // Frames it holds, nominally, of an input of `frames` (-1: unknown).
    long long frames_of(long long frames) const;
    // In seconds from the input's start, as the sink cuts the other streams and chapters: a
    // part in frames at the nominal rate, as FFmpeg's command counts -ss and -to.
    written_part seconds() const;
    // Why a run of it writes nothing, of an input of `frames` (-1: unknown).
    std::string nothing_to_write(long long frames) const;
    // The first frame worth reading, that is the first of the context before the part.
    long long first_frame_read() const;

    // Frame after frame, on the reading thread: by times, until the part begins, the next
    // frame's time decides whether it is passed over; then its role, once it is read.
    bool wants_time_before_reading() const { return by_frame_times && !begun; }
    bool passes_over(long long index, double seconds) const;
    frame_role role_of(long long index, double seconds);

private:
    std::optional<time_range> asked_times;
    AVRational frame_rate;
    bool by_frame_times;
    long long nominal_begin, nominal_end;
    bool begun = false;  // by times: a frame at or past the part's start was read
};

#endif
