// Threads made once and woken for each run, as the editor keeps the threads of its thread
// service. Needs no test framework.
#ifndef SORVANE_TESTS_SUPPORT_WORKER_THREADS_H
#define SORVANE_TESTS_SUPPORT_WORKER_THREADS_H

#include <condition_variable>
#include <functional>
#include <mutex>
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

    std::mutex lock;
    std::condition_variable wake, finished;
    const std::function<void(int)>* task = nullptr;
    unsigned long long round = 0;  // runs started
    int running = 0;               // calls of this round not yet returned
    bool stopping = false;
    std::vector<std::thread> threads;
};

#endif
