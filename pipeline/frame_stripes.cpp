#include "pipeline/frame_stripes.h"

#include <algorithm>

#include "pipeline/frame_cache.h"
#include "pipeline/split_scratch.h"

namespace {

// The host's thread count, as its thread service last told it; a frame is cut into as many
// stripes. Until the service has run once it is not known, and the first run has one stripe.
int known_thread_num = 1;

struct stripe_run {
    const frame_job* job;
    int stripes;
    int thread_num;  // as the host's first thread was told it; 0: no thread ran
    bool done[MOST_STRIPES];
};

// Stripe i of n: band rows [aligned_h * i / n, aligned_h * (i + 1) / n), with scratch i.
void run_stripe(const frame_job& job, int i, int n)
{
    const int first = static_cast<int>(static_cast<long long>(aligned_h) * i / n);
    const int end = static_cast<int>(static_cast<long long>(aligned_h) * (i + 1) / n);
    slot_split split;
    if (job.image)
        split = start_slot_split(job.image, job.source, job.slot, first, end, stripe_scratch[i]);
    if (job.out)
        write_output_rows(*job.out, job.slots, job.settings, split, first, end);
    else
        finish_slot_split(split);
}

// What the host runs on each of its threads: thread t takes stripes t, t + thread_num, ...
// Nothing here may call the host or the window system.
void run_stripes_of_thread(int thread_id, int thread_num, void* param1, void*)
{
    auto& run = *static_cast<stripe_run*>(param1);
    if (thread_id == 0)
        run.thread_num = thread_num;
    if (thread_id < 0 || thread_num < 1)
        return;
    for (int i = thread_id; i < run.stripes; i += thread_num) {
        run_stripe(*run.job, i, run.stripes);
        run.done[i] = true;
    }
}

}  // namespace

void run_frame_job(FILTER* fp, const frame_job& job)
{
    const auto service = fp->exfunc->exec_multi_thread_func;
    if (!service) {
        run_stripe(job, 0, 1);
        return;
    }
    stripe_run run{&job, prepare_stripes(std::min({known_thread_num, MOST_STRIPES, aligned_h})), 0, {}};
    service(run_stripes_of_thread, &run, nullptr);
    if (run.thread_num >= 1)
        known_thread_num = run.thread_num;
    // Whatever the host's threads did not run, whether the service failed or ran too few,
    // runs here.
    for (int i = 0; i < run.stripes; ++i)
        if (!run.done[i])
            run_stripe(job, i, run.stripes);
}
