/*
 * Runs one function on a fixed set of threads, the caller included. run publishes the job under
 * the mutex and raises the generation; each worker wakes in work, copies the job, calls it
 * unlocked and counts busy down, while run does share 0 itself and then waits for zero. A
 * thread-local flag turns away nested calls.
 */
#include "tool/host/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "tool/tool_error.h"

namespace {

// Set on every thread while it runs a pool's function.
thread_local bool inside_job = false;

}  // namespace

int processor_count()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

thread_pool::thread_pool(int threads) : count(std::max(1, threads))
{
    try {
        for (int id = 1; id < count; ++id)
            workers.emplace_back([this, id] { work(id); });
    } catch (const std::system_error& e) {
        // The destructor does not run for a constructor that throws, and destroying a joinable
        // std::thread ends the program, so the threads already started are joined here.
        stop();
        throw tool_error(std::string("cannot start a thread: ") + e.what());
    } catch (...) {
        stop();
        throw;
    }
}

thread_pool::~thread_pool()
{
    stop();
}

void thread_pool::stop()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    started.notify_all();
    for (std::thread& t : workers)
        t.join();
}

bool thread_pool::run(function f, void* param1, void* param2)
{
    if (inside_job)
        return false;
    std::lock_guard one_call(running);
    {
        std::lock_guard lock(mutex);
        job = f;
        param[0] = param1;
        param[1] = param2;
        busy = static_cast<int>(workers.size());
        ++generation;
    }
    started.notify_all();
    inside_job = true;
    f(0, size(), param1, param2);
    inside_job = false;
    std::unique_lock lock(mutex);
    finished.wait(lock, [this] { return busy == 0; });
    return true;
}

void thread_pool::work(int id)
{
    unsigned long seen = 0;
    std::unique_lock lock(mutex);
    for (;;) {
        // A worker that reaches this wait late still finds its job: generation is already 1 while
        // seen is 0. run waits for busy to reach 0, so no generation is skipped.
        started.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping)
            return;
        seen = generation;
        const function f = job;
        void* const p1 = param[0];
        void* const p2 = param[1];
        lock.unlock();
        inside_job = true;
        f(id, size(), p1, p2);
        inside_job = false;
        lock.lock();
        if (--busy == 0)
            finished.notify_one();
    }
}
