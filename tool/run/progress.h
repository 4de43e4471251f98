// Progress on standard error: a live line on a terminal, and a summary at the end.
#ifndef SORVANE_TOOL_PROGRESS_H
#define SORVANE_TOOL_PROGRESS_H

#include <atomic>
#include <chrono>

class progress_meter {
public:
    // total: frames to come, or -1 when unknown; frame_seconds: nominal, for the position in
    // time (0: not shown).
    progress_meter(bool live, long long total, double frame_seconds = 0);
    void frame_done();
    // Ends the live line.
    void finish();
    long long frames() const { return done; }
    double seconds() const;

private:
    void draw();
    bool live;
    long long total;
    std::atomic<long long> done = 0;  // read by another thread than the writer's
    double frame_seconds;
    std::chrono::steady_clock::time_point start, last_draw;
};

#endif
