#include "tool/run/stop_signal.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "tool/tool_error.h"
#include "tool/writing/output_file.h"

namespace {

std::atomic<int> received{0};
std::mutex action_mutex;
std::function<void()> stop_action, abort_action;

// As FFmpeg's command has it, a signal the caller set to be ignored (nohup, a background job of a
// shell without job control) stays ignored: a blocked signal would be taken whatever its action.
sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN)
            sigaddset(&set, signal);
    }
    return set;
}

void watch(sigset_t set)
{
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        if (received.exchange(signal) != 0) {
            // A second signal: no more waiting for a clean stop.
            {
                std::lock_guard lock(action_mutex);
                if (abort_action)
                    abort_action();
            }
            std::signal(signal, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            raise(signal);
        }
        std::lock_guard lock(action_mutex);
        if (!stop_action) {
            remove_unfinished_outputs();  // made before the run could set its action, or after
            std::fprintf(stderr, "sorvane: stopped by %s\n", signal_name(signal));
            std::_Exit(128 + signal);
        }
        stop_action();
    }
}

}  // namespace

void watch_stop_signals()
{
    const sigset_t set = stop_signals();
    if (sigisemptyset(&set))
        return;
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread(watch, set).detach();
    } catch (const std::system_error& e) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // nothing would take them
        throw tool_error(std::string("cannot start a thread: ") + e.what());
    }
}

int stop_signal()
{
    return received.load();
}

void on_stop_signal(std::function<void()> stop, std::function<void()> abort)
{
    std::lock_guard lock(action_mutex);
    stop_action = std::move(stop);
    abort_action = std::move(abort);
}

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT (Ctrl-C)";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}
