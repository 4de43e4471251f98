#include "tool/run/pool_stripes.h"

namespace {

struct stripes_call {
    int stripes;
    const std::function<void(int)>* part;
};

void run_stripes(int thread_id, int thread_num, void* param, void*)
{
    const auto* call = static_cast<const stripes_call*>(param);
    for (int i = thread_id; i < call->stripes; i += thread_num)
        (*call->part)(i);
}

}  // namespace

int pool_stripes::count() const
{
    const thread_pool* pool = threads.load();
    return pool ? pool->size() : 1;
}

void pool_stripes::run(int stripes, const std::function<void(int)>& part)
{
    stripes_call call{stripes, &part};
    thread_pool* pool = threads.load();
    // The pool refuses a call from inside its own threads: the caller's thread does it all then.
    if (!pool || !pool->run(run_stripes, &call, nullptr))
        run_stripes(0, 1, &call, nullptr);
}
