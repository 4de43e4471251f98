#include "tool/run/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// 1:05.2, or 1:02:03.0
std::string clock_time(double seconds)
{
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
        // An estimated total may be passed.
        const long long all = std::max(total, n);
        const long long left = rate > 0 ? static_cast<long long>((all - n) / rate) : 0;
        const std::string at = frame_seconds > 0 ? "  " + clock_time(n * frame_seconds) + " of " +
                                                       clock_time(all * frame_seconds)
                                                 : "";
        std::fprintf(stderr, "\r%lld/%lld frames%s  %.1f fps  %lld:%02lld left ", n, all, at.c_str(), rate,
                     left / 60, left % 60);
    } else {
        std::fprintf(stderr, "\r%lld frames  %.1f fps ", n, rate);
    }
    std::fflush(stderr);
}

void progress_meter::finish()
{
    if (live)
        std::fprintf(stderr, "\r\033[K");
}
