/*
 * Decides on which steps of the output's rate each frame is written and how often, and works out
 * the rate, start and positions this needs. place() compares a frame's position with the next free
 * step, and finish() closes the run from the repeats of the last three frames. Both go through
 * written(), which alone checks the part's length and, once that is reached, makes later calls
 * write nothing. Each placement depends on the ones before it, so frames must come in output
 * order.
 */
#include "tool/writing/frame_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tool/ffmpeg/microseconds.h"

namespace {

int64_t median_of(const int64_t (&v)[3])
{
    // For {0, 2, 1}: the smaller of the first two is 0, the larger is 2, cut to 1 by the third,
    // and the result is 1.
    return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
}

// FFmpeg's command rounds these through a float, to the nearest and halves to even.
int64_t rounded_float(double x)
{
    return std::llrint(static_cast<float>(x));
}

}  // namespace

frame_sync sync_for(const AVOutputFormat& format, bool only_stream)
{
    // AVI writes a gap as frames of no bytes: it never needs copies.
    if (std::strcmp(format.name, "avi") == 0)
        return frame_sync::variable;
    if (format.flags & AVFMT_VARIABLE_FPS)
        return (format.flags & AVFMT_NOTIMESTAMPS) ? frame_sync::passthrough : frame_sync::variable;
    return only_stream ? frame_sync::constant_from_first : frame_sync::constant;
}

AVRational guessed_rate(const AVFormatContext& demuxer, const AVStream& stream)
{
    // It only reads them, though its declaration does not say so.
    const AVRational guessed =
        av_guess_frame_rate(const_cast<AVFormatContext*>(&demuxer), const_cast<AVStream*>(&stream), nullptr);
    if (guessed.num > 0 && guessed.den > 0)
        return guessed;
    if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0)
        return stream.r_frame_rate;
    return {25, 1};
}

int64_t start_correction(const AVFormatContext& demuxer, int video_stream, bool video_alone)
{
    const AVStream& video = *demuxer.streams[video_stream];
    if (!video_alone || !(demuxer.iformat->flags & AVFMT_TS_DISCONT) || demuxer.start_time == AV_NOPTS_VALUE ||
        video.start_time == AV_NOPTS_VALUE)
        return 0;
    // A video start of 133200 in 1/90000 is 1480000 microseconds; with an input start of 1400000
    // the correction is 80000. It is never negative.
    return std::max<int64_t>(0, av_rescale_q(video.start_time, video.time_base, MICROSECONDS) - demuxer.start_time);
}

// The nominal length, at most one step, stands in for a frame length that is unknown or rounds to
// 0.
frame_timing::frame_timing(frame_sync sync, double steps_allowed, double nominal_steps)
    : mode(sync), allowed(steps_allowed), nominal(std::min(nominal_steps, 1.0))
{
}

frame_timing::placement frame_timing::place(double position, double length)
{
    if (reached_end)
        return {next, 0, 0};
    any_frame = true;
    const int64_t own_length = rounded_float(length);
    const double duration = own_length > 0 ? static_cast<double>(own_length) : nominal;
    // Drift is how far the frame begins from the next free step, and delta how far it ends from
    // it.
    double drift = position - static_cast<double>(next);
    double delta = drift + duration;
    int64_t copies = 1, repeats = 0;
    // A frame a little late, that still reaches into its step, is moved up to it.
    if (drift < 0 && delta > 0 && mode != frame_sync::passthrough) {
        // With next at 10, a frame at 9.7 lasting 1 moves to 10. Delta stays 0.7, so the choice
        // below still goes by the frame's true end.
        position = static_cast<double>(next);
        drift = 0;
    }
    switch (mode) {
    case frame_sync::constant_from_first:
        // A first frame at step 5 starts the output there with one copy, instead of filling steps
        // 0 to 4.
        if (frames == 0 && drift >= 0.5) {
            delta = duration;
            drift = 0;
            next = static_cast<int64_t>(std::llrint(position));
        }
        [[fallthrough]];
    case frame_sync::constant:
        if (delta < -1.1) {
            copies = 0;
        } else if (delta > 1.1) {
            // With next at 10, a frame at 12 lasting 1 has drift 2 and delta 3: three copies, of
            // which round(1.4) = 1 repeats the frame before. Step 10 shows the old frame, 11 and
            // 12 the new one.
            copies = rounded_float(delta);
            if (drift > 1.1)
                repeats = rounded_float(drift - 0.6);
        }
        break;
    case frame_sync::variable:
        if (delta <= -0.6)
            copies = 0;
        else if (delta > 0.6)
            next = static_cast<int64_t>(std::llrint(position));
        break;
    case frame_sync::passthrough:
        // Each frame once; a step of its own, so that the encoder's times still increase.
        next = std::max<int64_t>(next, std::llrint(position));
        break;
    }
    repeats = std::min(repeats, copies);
    // Dropped frames are recorded too, with 0 repeats.
    std::memmove(recent_repeats + 1, recent_repeats, sizeof recent_repeats - sizeof recent_repeats[0]);
    recent_repeats[0] = repeats;
    return written(repeats, copies);
}

frame_timing::placement frame_timing::finish()
{
    if (reached_end || !any_frame)
        return {next, 0, 0};
    // The median ignores a single odd gap: repeats of 3, 0, 0 add nothing at the end.
    const int64_t repeats = median_of(recent_repeats);
    return written(repeats, repeats);
}

frame_timing::placement frame_timing::written(int64_t repeats, int64_t copies)
{
    const int64_t first = next;
    int64_t made = 0;
    for (; made < copies; ++made) {
        // A negative length means no limit. With 10 steps allowed, step 9 is still written and a
        // copy for step 10 ends the part.
        if (allowed >= 0 && static_cast<double>(next) >= allowed - 1e-9) {
            reached_end = true;
            break;
        }
        ++next;
    }
    frames += made;
    return {first, std::min(repeats, made), made};
}

double step_position(int64_t pts, AVRational from, int64_t start_microseconds, AVRational step)
{
    // Adds as much precision as the denominator has room for in an int: 25 gets the full 16 bits,
    // 90000 gets 13.
    const int extra_bits = std::clamp(29 - av_log2(static_cast<unsigned>(step.den)), 0, 16);
    AVRational fine = step;
    fine.den <<= extra_bits;
    double position = static_cast<double>(av_rescale_q(pts, from, fine) -
                                          av_rescale_q(start_microseconds, MICROSECONDS, fine));
    position /= static_cast<double>(1 << extra_bits);
    // Off any exact half, so that no rounding below depends on how the time was reached.
    return position + (position > 0 ? 1.0 : -1.0) / (1 << 17);
}
