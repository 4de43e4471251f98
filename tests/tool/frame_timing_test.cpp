// The output's frame steps, against what FFmpeg 5.1's command wrote from the same frames (its
// frame counts and times, read back with ffprobe).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tool/writing/frame_timing.h"

namespace {

struct written_frame {
    int64_t step;
    int source;  // the input frame whose picture it is
    bool operator==(const written_frame&) const = default;
};

// Frames at these times (seconds, from the part's start), each `length` seconds long, at `rate`
// frames a second; the frames before a gap repeated where the rule repeats them.
std::vector<written_frame> written(frame_sync sync, const std::vector<double>& times, double length, double rate,
                                   double part_seconds = -1)
{
    frame_timing timing(sync, part_seconds < 0 ? -1 : part_seconds * rate, 1);
    std::vector<written_frame> out;
    auto add = [&](const frame_timing::placement& p, int source) {
        for (int64_t i = 0; i < p.copies; ++i)
            out.push_back({p.first_step + i, i < p.repeats && source > 0 ? source - 1 : source});
    };
    const AVRational step = av_inv_q(av_d2q(rate, 1000000));
    for (size_t n = 0; n < times.size(); ++n)
        add(timing.place(step_position(std::llround(times[n] * 1000), {1, 1000}, 0, step), length * rate),
            static_cast<int>(n));
    add(timing.finish(), static_cast<int>(times.size()));
    return out;
}

std::vector<double> every(double from, double gap, int count)
{
    std::vector<double> t;
    for (int n = 0; n < count; ++n)
        t.push_back(from + gap * n);
    return t;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameTiming, TheStepsFFmpegsCommandWrites)
{
    struct timing_case {
        const char* what;
        frame_sync sync;
        std::vector<double> times;
        double length, rate;
        size_t frames;     // FFmpeg's count
        int64_t last_step;  // its last frame's step
    };
    const std::vector<double> changing = joined(every(0, 0.04, 50), every(2, 0.02, 100));
    const std::vector<double> gap = joined(every(0, 0.04, 50), every(4, 0.04, 100));
    const timing_case cases[] = {
        // 25 fps, then 50 fps at 2 s, into Matroska: every other frame of the 50 kept, two moved up.
        {"rate change, variable", frame_sync::variable, changing, 0.04, 25, 102, 101},
        // The same into MP4 (with sound): the same frames, the steps filled.
        {"rate change, constant", frame_sync::constant, changing, 0.04, 25, 102, 101},
        // A gap from 1.96 s to 4 s: kept in Matroska, filled with the frame before it in MP4.
        {"gap, variable", frame_sync::variable, gap, 0.04, 25, 150, 199},
        {"gap, constant", frame_sync::constant, gap, 0.04, 25, 200, 199},
        // 120 fps into MPEG-1 (60 at most): the first frames moved up, then every other dropped.
        {"120 fps at 60", frame_sync::constant_from_first, every(0, 1.0 / 120, 60), 1.0 / 120, 60, 32, 31},
    };
    for (const timing_case& c : cases) {
        const auto out = written(c.sync, c.times, c.length, c.rate);
        ASSERT_EQ(out.size(), c.frames) << c.what;
        EXPECT_EQ(out.back().step, c.last_step) << c.what;
        for (size_t n = 1; n < out.size(); ++n)
            ASSERT_GT(out[n].step, out[n - 1].step) << c.what << ", frame " << n;
    }
}

TEST(FrameTiming, AGapIsFilledAsFFmpegsCommandFillsIt)
{
    // Steps 0, 1, 4 and 5 into MOV: the frame before the gap once more, then the one after it
    // moved up into the gap and written twice.
    const auto filled = written(frame_sync::constant, {0, 0.04, 0.16, 0.2}, 0.04, 25);
    const std::vector<written_frame> expected = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    EXPECT_EQ(filled, expected);
    const auto kept = written(frame_sync::variable, {0, 0.04, 0.16, 0.2}, 0.04, 25);
    EXPECT_EQ(kept, (std::vector<written_frame>{{0, 0}, {1, 1}, {4, 2}, {5, 3}}));
}

TEST(FrameTiming, ALateFirstFrameFillsTheStepsBeforeIt)
{
    // Video from 0.4 s beside sound from 0, into MOV: the first frame from step 0 (FFmpeg's
    // command: 11 of it, then the other two); Matroska keeps its time.
    const std::vector<double> late = {0.4, 0.44, 0.48};
    const auto filled = written(frame_sync::constant, late, 0.04, 25);
    ASSERT_EQ(filled.size(), 13u);
    EXPECT_EQ(filled[10], (written_frame{10, 0}));
    EXPECT_EQ(filled[11], (written_frame{11, 1}));
    EXPECT_EQ(written(frame_sync::variable, late, 0.04, 25).front(), (written_frame{10, 0}));
}

TEST(FrameTiming, APartEndsAtTheStepWrittenNotTheFramesOwnTime)
{
    // Frames jittering about 25 fps, from 1.9 s to 4.1 s: one whose own step was taken goes on the
    // next, and the part ends when the steps reach its length: FFmpeg's command writes 54.
    std::vector<double> times;
    for (int n = 0; n < 150; ++n) {
        const double t = std::round((n + 0.3 * std::sin(n * 7.0)) / 25 * 1000) / 1000;
        if (t >= 1.9)
            times.push_back(t - 1.9);
    }
    const auto out = written(frame_sync::variable, times, 0.04, 25, 2.2);
    EXPECT_EQ(out.size(), 54u);
    EXPECT_LT(out.back().step, 55);
}

TEST(FrameTiming, WithoutTimestampsEachFrameIsWrittenOnce)
{
    const auto out = written(frame_sync::passthrough, {0, 0.01, 0.02, 0.5}, 0.01, 25);
    const std::vector<written_frame> expected = {{0, 0}, {1, 1}, {2, 2}, {13, 3}};
    EXPECT_EQ(out, expected);
}

}  // namespace
