// Where a run's time goes: each stage's time, summed over the frames, for --timings. The stages
// run on three threads, so the figures overlap in wall time; the slowest sets the pace.
#ifndef SORVANE_TOOL_STAGE_TIMES_H
#define SORVANE_TOOL_STAGE_TIMES_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// filter_waits: the filtering thread waiting for a frame to filter or for room to hand one on.
enum class stage { read, to_editor, filter, from_editor, write, filter_waits };
constexpr int STAGES = 6;

class stage_times {
public:
    using clock = std::chrono::steady_clock;
    // Adds the time since `since` to the stage and returns the time now, for the next stage.
    clock::time_point add(stage s, clock::time_point since)
    {
        const clock::time_point now = clock::now();
        nanoseconds[static_cast<int>(s)] += std::chrono::duration_cast<std::chrono::nanoseconds>(now - since).count();
        return now;
    }
    // One line: milliseconds per frame of each stage.
    std::string summary(long long frames) const;

private:
    std::atomic<int64_t> nanoseconds[STAGES] = {};
};

#endif
