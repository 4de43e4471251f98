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
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads)
        t.join();
}

void worker_threads::run(const std::function<void(int)>& t)
{
    std::unique_lock<std::mutex> hold(lock);
    task = &t;
    running = count();
    ++round;
    wake.notify_all();
    finished.wait(hold, [this] { return running == 0; });
    task = nullptr;
}

bool worker_threads::on_worker()
{
    return is_worker;
}

void worker_threads::work(int index)
{
    is_worker = true;
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [&] { return stopping || round != seen; });
        if (stopping)
            return;
        seen = round;
        const std::function<void(int)>* t = task;
        hold.unlock();
        (*t)(index);
        hold.lock();
        if (--running == 0)
            finished.notify_one();
    }
}
