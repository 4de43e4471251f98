/*
 * Counts finished frames and, when live, redraws one status line on standard error, at most once
 * in 200 milliseconds so that drawing stays cheap beside the work.
 */
#include "tool/progress.h"

#include <cstdio>

progress_meter::progress_meter(bool live_line, long long total_frames)
    : live(live_line), total(total_frames), start(std::chrono::steady_clock::now()), last_draw(start)
{
}

double progress_meter::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void progress_meter::frame_done()
{
    ++done;
    const auto now = std::chrono::steady_clock::now();
    if (live && now - last_draw > std::chrono::milliseconds(200)) {
        last_draw = now;
        draw();
    }
}

void progress_meter::draw()
{
    const double elapsed = seconds();
    const long long n = frames();
    const double rate = elapsed > 0 ? static_cast<double>(n) / elapsed : 0;
    if (total > 0) {
        // With 300 frames in total, 100 done and 25 a second, 200 / 25 = 8 seconds are left, shown
        // as 0:08.
        const long long left = rate > 0 ? static_cast<long long>((total - n) / rate) : 0;
        std::fprintf(stderr, "\r%lld/%lld frames  %.1f fps  %lld:%02lld left ", n, total, rate, left / 60, left % 60);
    } else {
        std::fprintf(stderr, "\r%lld frames  %.1f fps ", n, rate);
    }
    std::fflush(stderr);
}

void progress_meter::finish()
{
    // Returns to the line's start and erases to its end.
    if (live)
        std::fprintf(stderr, "\r\033[K");
}
