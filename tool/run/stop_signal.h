// Ctrl-C, SIGTERM and SIGHUP, unless the caller ignores them: the command reads and filters no
// more frames, finishes the output with the frames done, and exits with 128 + the signal's number.
// The signals are taken by one watching thread, so that a thread blocked in a read or a write
// cannot hold the stop up.
#ifndef SORVANE_TOOL_STOP_SIGNAL_H
#define SORVANE_TOOL_STOP_SIGNAL_H

#include <functional>

// Call in main before any other thread starts: they all inherit the blocked signals. Throws
// tool_error when the watching thread cannot start.
void watch_stop_signals();

// The signal that asked the command to stop, or 0.
int stop_signal();

// What the watching thread does: `stop` when a stop signal arrives, and `abort` when a second
// one does, just before the process ends as the signal's default would. Until they are set, and
// after they are cleared with nullptr, the command removes what it has begun and exits at once.
void on_stop_signal(std::function<void()> stop, std::function<void()> abort);

// Sets the actions for as long as it lives.
class stop_signal_action {
public:
    stop_signal_action(std::function<void()> stop, std::function<void()> abort)
    {
        on_stop_signal(std::move(stop), std::move(abort));
    }
    ~stop_signal_action() { on_stop_signal(nullptr, nullptr); }
    stop_signal_action(const stop_signal_action&) = delete;
    stop_signal_action& operator=(const stop_signal_action&) = delete;
};

// The name a user knows the signal by.
const char* signal_name(int signal);

#endif
