// The editor's thread service for the command: threads made once for the run, that run one
// function at a time on every one of them.
#ifndef SORVANE_TOOL_THREAD_POOL_H
#define SORVANE_TOOL_THREAD_POOL_H

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The processors this process may run on.
int processor_count();

class thread_pool {
public:
    using function = void (*)(int thread_id, int thread_num, void* param1, void* param2);

    // `threads` at least 1; the thread that calls run is one of them.
    explicit thread_pool(int threads);
    ~thread_pool();
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    int size() const { return count; }

    // Calls f(i, size(), param1, param2) once on each thread, i = 0 on the calling one, and
    // returns when every call has returned. False, running nothing, when called from inside f:
    // the pool would wait for itself.
    bool run(function f, void* param1, void* param2);

private:
    void work(int id);
    void stop();

    const int count;
    std::vector<std::thread> workers;
    std::mutex running;  // one call of run at a time
    std::mutex mutex;
    std::condition_variable started, finished;
    function job = nullptr;
    void* param[2] = {};
    unsigned long generation = 0;
    int busy = 0;  // workers still in this generation's call
    bool stopping = false;
};

#endif
