// Ctrl-C and SIGTERM: the command finishes no more frames, removes what it had begun to write
// and exits with 128 + the signal's number. The signals are taken by one watching thread, so
// that a thread blocked in a read or a write cannot hold the stop up.
#ifndef SORVANE_TOOL_STOP_SIGNAL_H
#define SORVANE_TOOL_STOP_SIGNAL_H

#include <functional>

// Call first in main, before any other thread starts: they all inherit the blocked signals.
void watch_stop_signals();

// The signal that asked the command to stop, or 0.
int stop_signal();

// What the watching thread does when a stop signal arrives; until one is set, and after it is
// cleared with nullptr, the command exits at once (nothing of the output exists then). A second
// signal ends the process as the signal's default would.
void on_stop_signal(std::function<void()> action);

// Sets the action for as long as it lives.
class stop_signal_action {
public:
    explicit stop_signal_action(std::function<void()> action) { on_stop_signal(std::move(action)); }
    ~stop_signal_action() { on_stop_signal(nullptr); }
    stop_signal_action(const stop_signal_action&) = delete;
    stop_signal_action& operator=(const stop_signal_action&) = delete;
};

// The name a user knows the signal by.
const char* signal_name(int signal);

#endif
