// sorvane: denoises video on Linux by playing the editor's part for the Sorvane plug-in.
extern "C" {
#include <libavutil/log.h>
}

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tool/command/demo.h"
#include "tool/command/options.h"
#include "tool/command/version_text.h"
#include "tool/run/stop_signal.h"
#include "tool/tool_error.h"

int main(int argc, char** argv)
{
    // A closed output pipe must come back as a write error, not end the process silently.
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_QUIET);  // our own one line says what went wrong
    try {
        const command_line c = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
        // Before the first thread of a run or the demo, which inherit the blocked signals; the
        // help and the version start none, and so show under any limit on threads.
        if (c.action == command_line::FILTER || c.action == command_line::DEMO)
            watch_stop_signals();
        switch (c.action) {
        case command_line::HELP:
            std::fputs(usage().c_str(), stdout);
            return 0;
        case command_line::VERSION:
            std::fputs(version_text().c_str(), stdout);
            return 0;
        case command_line::DEMO:
            run_demo(c.demo_directory, c.request.overwrite);
            return 0;
        case command_line::FILTER:
            break;
        }
        const run_summary s = run(c.request);
        if (!c.request.quiet && !c.request.dry_run)
            std::fprintf(stderr, "sorvane: %lld frames in %.1f s (%.1f frames/s)\n", s.frames, s.seconds,
                         s.seconds > 0 ? static_cast<double>(s.frames) / s.seconds : 0.0);
        if (c.request.timings)
            std::fprintf(stderr, "sorvane: %s\n", s.stages.c_str());
        return 0;
    } catch (const tool_error& e) {
        std::fprintf(stderr, "sorvane: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sorvane: %s\n", e.what());
    } catch (...) {
        std::fputs("sorvane: an unexpected failure, of no known kind\n", stderr);
    }
    return 1;
}
