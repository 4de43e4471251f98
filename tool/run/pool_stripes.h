// The conversions to and from the editor's samples in stripes of rows, one stripe a thread of a
// pool, so that the command's threads speed the whole run and not only the filter. The threads
// start after the reader does: until they are there, and on one thread, a frame is converted
// on the calling thread alone.
#ifndef SORVANE_TOOL_POOL_STRIPES_H
#define SORVANE_TOOL_POOL_STRIPES_H

#include <atomic>
#include <functional>

#include "tool/conversion/host_samples.h"
#include "tool/host/thread_pool.h"

class pool_stripes final : public row_stripes {
public:
    // `pool` outlives every conversion that follows.
    void use(thread_pool& pool) { threads.store(&pool); }
    int count() const override;
    void run(int stripes, const std::function<void(int stripe)>& part) override;

private:
    std::atomic<thread_pool*> threads = nullptr;
};

#endif
