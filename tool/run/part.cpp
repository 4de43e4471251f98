#include "tool/run/part.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Before a part given in times, the frames read for context, rather than passed over: more than
// the gap between two frames of any common rate, variable rates included.
constexpr double CONTEXT_SECONDS = 0.5;

std::string seconds_text(double t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", t);
    return text;
}

}  // namespace

input_part::input_part(long long begin, long long end, const std::optional<time_range>& times, AVRational rate,
                       bool source_tells_times)
    : asked_times(times), frame_rate(rate), by_frame_times(times && source_tells_times), nominal_begin(begin),
      nominal_end(end)
{
    if (times) {
        nominal_begin = frame_at(times->begin, rate);
        nominal_end = times->end < 0 ? -1 : std::max(nominal_begin, frame_at(times->end, rate));
    }
}

long long input_part::frames_of(long long frames) const
{
    if (frames < 0)
        return -1;
    const long long last = nominal_end < 0 ? frames : std::min(frames, nominal_end);
    return std::max(0LL, last - nominal_begin);
}

written_part input_part::seconds() const
{
    if (by_frame_times)
        return {asked_times->begin, asked_times->end, true};
    const double frame = av_q2d(av_inv_q(frame_rate));
    return {static_cast<double>(nominal_begin) * frame,
            nominal_end < 0 ? -1 : static_cast<double>(nominal_end) * frame};
}

std::string input_part::nothing_to_write(long long frames) const
{
    if (asked_times)
        return "nothing to write: the part from " + seconds_text(asked_times->begin) + " to " +
               (asked_times->end < 0 ? "the end" : seconds_text(asked_times->end)) + " holds no frame of the input";
    if (frames > 0 && nominal_begin >= frames)
        return "nothing to write: --range starts at frame " + std::to_string(nominal_begin) + ", but the input has " +
               std::to_string(frames) + " frames";
    return "nothing to write: the input has no frames";
}

long long input_part::first_frame_read() const
{
    return by_frame_times ? frame_at(std::max(0.0, asked_times->begin - CONTEXT_SECONDS), frame_rate)
                          : nominal_begin - 1;
}

bool input_part::passes_over(long long index, double seconds) const
{
    if (by_frame_times)
        return !begun && seconds < asked_times->begin - CONTEXT_SECONDS;
    return index < nominal_begin - 1;
}

frame_role input_part::role_of(long long index, double seconds)
{
    if (!by_frame_times) {
        if (index < nominal_begin)
            return frame_role::context;
        if (nominal_end < 0 || index < nominal_end)
            return frame_role::in_part;
        return frame_role::last;
    }
    begun = begun || seconds >= asked_times->begin;
    if (!begun)
        return frame_role::context;
    // As FFmpeg's command ends one given after its input: at its end time, not its length after
    // the first frame found, met by the frame's time as the encoder writes it, in ticks of the rate.
    const double rate = av_q2d(frame_rate);
    const double begin = asked_times->begin, end = asked_times->end;
    if (end >= 0 && std::round((seconds - begin) * rate) >= (end - begin) * rate - 1e-6)
        return frame_role::last;
    return frame_role::in_part;
}
