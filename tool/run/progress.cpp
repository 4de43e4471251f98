/*
 * Counts the frames written and, when live, keeps one line on standard error up to date. Each
 * frame_done updates the counters and may call draw, which hands them with the elapsed time to
 * progress_line. That function works from its arguments alone, so it needs no meter.
 */
#include "tool/run/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// 1:05.2, or 1:02:03.0
std::string clock_time(double seconds)
{
    // Rounded to tenths before the split, so that a carry reaches the minutes: 59.96 gives 600
    // tenths and 1:00.0, not 0:60.0.
    const long long tenths = static_cast<long long>(seconds * 10 + 0.5), s = tenths / 10;
    char text[40];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", s / 3600, s / 60 % 60, s % 60, tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", s / 60, s % 60, tenths % 10);
    return text;
}

}  // namespace

progress_meter::progress_meter(bool live_line, long long total_frames, double frame_length)
    : live(live_line), total(total_frames), frame_seconds(frame_length), start(std::chrono::steady_clock::now()),
      last_draw(start)
{
}

double progress_meter::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void progress_meter::frame_done(long long in_encoder)
{
    ++done;
    held = in_encoder;
    const auto now = std::chrono::steady_clock::now();
    // last_draw begins at the start time, so the first 200 ms show no line.
    if (live && now - last_draw > std::chrono::milliseconds(200)) {
        last_draw = now;
        draw();
    }
}

std::string progress_line(long long n, long long total, long long held, double elapsed, double frame_seconds)
{
    const double rate = elapsed > 0 ? static_cast<double>(n) / elapsed : 0;
    char text[200];
    // Held frames are in n already but count as work left: n 90, total 100, held 20 after 3 s is
    // 30 fps, and (10 + 20) / 30 gives 0:01.
    if (total > 0) {
        // An estimated total may be passed.
        const long long all = std::max(total, n);
        // Rounded up: the last frames held take under a second, not none.
        const long long left =
            rate > 0 ? static_cast<long long>(std::ceil(static_cast<double>(all - n + held) / rate)) : 0;
        const std::string at = frame_seconds > 0 ? "  " + clock_time(static_cast<double>(n) * frame_seconds) + " of " +
                                                       clock_time(static_cast<double>(all) * frame_seconds)
                                                 : "";
        // Minutes left don't roll over into hours: 3700 s shows as 61:40.
        std::snprintf(text, sizeof text, "%lld/%lld frames%s  %.1f fps  %lld:%02lld left ", n, all, at.c_str(), rate,
                      left / 60, left % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld frames  %.1f fps ", n, rate);
    }
    return text;
}

void progress_meter::draw()
{
    std::fprintf(stderr, "\r%s", progress_line(frames(), total, held, seconds(), frame_seconds).c_str());
    std::fflush(stderr);
}

void progress_meter::finish()
{
    // Erases the line in place, so what is printed next starts at its first column.
    if (live)
        std::fprintf(stderr, "\r\033[K");
}
