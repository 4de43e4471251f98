// Progress on standard error: a live line on a terminal, and a summary at the end.
#ifndef SORVANE_TOOL_PROGRESS_H
#define SORVANE_TOOL_PROGRESS_H

#include <atomic>
#include <chrono>
#include <string>

// The live line: n of total frames written (total -1: unknown), `held` of them still in the
// encoder, which takes as long to finish as to take them.
std::string progress_line(long long n, long long total, long long held, double elapsed, double frame_seconds);

class progress_meter {
public:
    // total: frames to come, or -1 when unknown; frame_seconds: nominal, for the position in
    // time (0: not shown).
    progress_meter(bool live, long long total, double frame_seconds = 0);
    // held: the frames written that the encoder has not yet given back.
    void frame_done(long long held);
    // Ends the live line.
    void finish();
    long long frames() const { return done; }
    double seconds() const;

private:
    void draw();
    bool live;
    long long total;
    std::atomic<long long> done = 0;  // read by another thread than the writer's
    long long held = 0;
    double frame_seconds;
    std::chrono::steady_clock::time_point start, last_draw;
};

#endif
