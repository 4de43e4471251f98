// Threads made once and woken for each run, as the editor keeps the threads of its thread
// service. Needs no test framework.
#ifndef SORVANE_TESTS_SUPPORT_WORKER_THREADS_H
#define SORVANE_TESTS_SUPPORT_WORKER_THREADS_H

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif
#include <functional>
#include <thread>
#include <vector>

class worker_threads {
public:
    explicit worker_threads(int count);
    ~worker_threads();
    worker_threads(const worker_threads&) = delete;
    worker_threads& operator=(const worker_threads&) = delete;

    int count() const { return static_cast<int>(threads.size()); }
    // Calls task(i) on thread i for every i below count(), and returns when every call has.
    void run(const std::function<void(int)>& task);
    // True on a thread of any worker_threads.
    static bool on_worker();

private:
    void work(int index);
    void lock();
    void unlock();
    void wait_for_work();
    void wait_until_finished();
    void wake_all();
    void wake_runner();

    // Windows' own lock and conditions: under Wine the POSIX ones of mingw's threads library
    // each take a round trip to the Wine server, and the sessions wake threads many times.
#ifdef _WIN32
    SRWLOCK guard = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT, finished = CONDITION_VARIABLE_INIT;
#else
    std::mutex guard;
    std::condition_variable_any wake, finished;
#endif
    const std::function<void(int)>* task = nullptr;
    unsigned long long round = 0;  // runs started
    int running = 0;               // calls of this round not yet returned
    bool stopping = false;
    std::vector<std::thread> threads;
};

#endif
