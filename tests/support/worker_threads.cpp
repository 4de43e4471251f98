/*
 * Runs one task at a time on a fixed set of threads. run() publishes the task, the number of calls
 * due and a new round under guard, then sleeps; each worker that sees the new round calls the task
 * with guard released, and the last to return wakes run().
 */
#include "tests/support/worker_threads.h"

namespace {

thread_local bool is_worker = false;

}  // namespace

worker_threads::worker_threads(int count)
{
    for (int i = 0; i < count; ++i)
        threads.emplace_back(&worker_threads::work, this, i);
}

worker_threads::~worker_threads()
{
    lock();
    // Set under the lock, so a worker cannot miss it between testing stopping and going to sleep.
    stopping = true;
    unlock();
    wake_all();
    for (std::thread& t : threads)
        t.join();
}

void worker_threads::run(const std::function<void(int)>& t)
{
    lock();
    // Only the address is kept; the caller's function outlives its use because run() returns after
    // the last call.
    task = &t;
    running = count();
    ++round;
    wake_all();
    wait_until_finished();
    task = nullptr;
    unlock();
}

bool worker_threads::on_worker()
{
    return is_worker;
}

void worker_threads::work(int index)
{
    is_worker = true;
    unsigned long long seen = 0;
    lock();
    for (;;) {
        // Comparing rounds absorbs spurious wake-ups and catches a run started before this thread
        // first took the lock: seen is 0, the first round 1.
        while (!stopping && round == seen)
            wait_for_work();
        if (stopping)
            break;
        seen = round;
        const std::function<void(int)>* t = task;
        unlock();
        (*t)(index);
        lock();
        if (--running == 0)
            wake_runner();
    }
    unlock();
}

void worker_threads::wait_until_finished()
{
    while (running != 0) {
#ifdef _WIN32
        SleepConditionVariableSRW(&finished, &guard, INFINITE, 0);
#else
        finished.wait(guard);
#endif
    }
}

#ifdef _WIN32
void worker_threads::lock() { AcquireSRWLockExclusive(&guard); }
void worker_threads::unlock() { ReleaseSRWLockExclusive(&guard); }
void worker_threads::wait_for_work() { SleepConditionVariableSRW(&wake, &guard, INFINITE, 0); }
void worker_threads::wake_all() { WakeAllConditionVariable(&wake); }
void worker_threads::wake_runner() { WakeConditionVariable(&finished); }
#else
void worker_threads::lock() { guard.lock(); }
void worker_threads::unlock() { guard.unlock(); }
void worker_threads::wait_for_work() { wake.wait(guard); }
void worker_threads::wake_all() { wake.notify_all(); }
void worker_threads::wake_runner() { finished.notify_one(); }
#endif
