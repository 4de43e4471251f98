#include "tool/run/stop_signal.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::atomic<int> received{0};
std::mutex action_mutex;
std::function<void()> stop_action, abort_action;

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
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
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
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
