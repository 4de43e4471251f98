// The command's host is written from the plug-in's own header; here it is read through the
// editor's layout, slot by slot, and its thread service is called as the editor's is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/editor_interface.h"
#include "tool/host/filter_host.h"

namespace {

// The thread service's position in the editor's table (byte 204 in the 32-bit editor).
constexpr size_t SLOT_EXEC_MULTI_THREAD_FUNC = 51;

using multi_thread_func = void(EDITOR_CDECL*)(int thread_id, int thread_num, void* param1, void* param2);
using exec_multi_thread_func = int(EDITOR_CDECL*)(multi_thread_func func, void* param1, void* param2);

const editor::service* slots_of(const filter_host& host)
{
    return reinterpret_cast<const editor::service*>(&host.services());
}

exec_multi_thread_func thread_service(const filter_host& host)
{
    return reinterpret_cast<exec_multi_thread_func>(slots_of(host)[SLOT_EXEC_MULTI_THREAD_FUNC]);
}

TEST(FilterHost, ServesExactlyTheEditorsFourSlots)
{
    const filter_host host(default_settings(), host_geometry(8, 6));
    const editor::service* slots = slots_of(host);
    const size_t count = sizeof(EXFUNC) / sizeof(editor::service);
    ASSERT_GT(count, SLOT_EXEC_MULTI_THREAD_FUNC);
    for (size_t i = 0; i < count; ++i) {
        const bool served = i == editor::SLOT_FILTER_WINDOW_UPDATE || i == editor::SLOT_IS_FILTER_ACTIVE ||
                            i == editor::SLOT_GET_YCP_FILTERING || i == SLOT_EXEC_MULTI_THREAD_FUNC;
        EXPECT_EQ(slots[i] != nullptr, served) << "slot " << i;
    }
}

// What one call of the service saw: each call waits until all are running, so that a service
// running them one after another is caught (as a time-out, not a hang).
struct call_record {
    std::mutex mutex;
    std::condition_variable all_arrived;
    int arrived = 0;
    bool timed_out = false;
    std::vector<int> calls_per_id;
    std::vector<int> thread_nums;
    std::vector<std::thread::id> threads;
    std::atomic<int> returned = 0;
    void* params[2] = {};
    bool params_wrong = false;
};

void EDITOR_CDECL record_call(int thread_id, int thread_num, void* param1, void* param2)
{
    auto* r = static_cast<call_record*>(param1);
    {
        std::unique_lock lock(r->mutex);
        if (thread_id < 0 || thread_id >= static_cast<int>(r->calls_per_id.size()))
            return;
        ++r->calls_per_id[thread_id];
        r->thread_nums[thread_id] = thread_num;
        r->threads[thread_id] = std::this_thread::get_id();
        r->params_wrong = r->params_wrong || param2 != r->params[1];
        ++r->arrived;
        r->all_arrived.notify_all();
        if (!r->all_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return r->arrived >= thread_num; }))
            r->timed_out = true;
    }
    // The later threads finish late: the service must still wait for them.
    if (thread_id > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r->returned.fetch_add(1);
}

TEST(FilterHost, ThreadServiceRunsTheFunctionOnceOnEachThreadAtOnce)
{
    for (const int n : {1, 2, 3, 8}) {
        SCOPED_TRACE(n);
        const filter_host host(default_settings(), host_geometry(8, 6), n);
        std::set<std::thread::id> first_threads;
        for (int round = 0; round < 2; ++round) {
            call_record r;
            r.calls_per_id.assign(n, 0);
            r.thread_nums.assign(n, 0);
            r.threads.assign(n, std::thread::id());
            int marker = 0;
            r.params[0] = &r;
            r.params[1] = &marker;
            EXPECT_NE(thread_service(host)(record_call, &r, &marker), 0);
            EXPECT_EQ(r.returned.load(), n) << "returned before every call had";
            EXPECT_FALSE(r.timed_out) << "the calls did not all run at once";
            EXPECT_FALSE(r.params_wrong);
            EXPECT_EQ(r.calls_per_id, std::vector<int>(n, 1));
            EXPECT_EQ(r.thread_nums, std::vector<int>(n, n));
            const std::set<std::thread::id> threads(r.threads.begin(), r.threads.end());
            EXPECT_EQ(threads.size(), static_cast<size_t>(n));
            // The pool is made once: the second call runs on the first call's threads.
            if (round == 0)
                first_threads = threads;
            else
                EXPECT_EQ(threads, first_threads);
        }
    }
}

void EDITOR_CDECL count_call(int thread_id, int, void* param1, void*)
{
    static_cast<std::atomic<long>*>(param1)->fetch_add(thread_id + 1);
}

TEST(FilterHost, ThreadServiceLosesNoCallInManyShortOnes)
{
    const filter_host host(default_settings(), host_geometry(8, 6), 3);
    std::atomic<long> sum = 0;
    constexpr int CALLS = 3000;
    for (int i = 0; i < CALLS; ++i)
        ASSERT_NE(thread_service(host)(count_call, &sum, nullptr), 0);
    EXPECT_EQ(sum.load(), CALLS * (1 + 2 + 3));
}

struct nested_call {
    exec_multi_thread_func service;
    std::atomic<int> refused = 0, inner_ran = 0;
};

void EDITOR_CDECL inner_call(int, int, void* param1, void*)
{
    static_cast<nested_call*>(param1)->inner_ran.fetch_add(1);
}

void EDITOR_CDECL call_service_again(int, int, void* param1, void*)
{
    auto* n = static_cast<nested_call*>(param1);
    if (n->service(inner_call, n, nullptr) == 0)
        n->refused.fetch_add(1);
}

// The editor forbids its services inside the threads it runs; the command's pool would wait
// for itself there, so it refuses instead of hanging.
TEST(FilterHost, ThreadServiceRefusesACallFromInsideItsOwnThreads)
{
    const filter_host host(default_settings(), host_geometry(8, 6), 2);
    nested_call n{thread_service(host)};
    EXPECT_NE(n.service(call_service_again, &n, nullptr), 0);
    EXPECT_EQ(n.refused.load(), 2);
    EXPECT_EQ(n.inner_ran.load(), 0);
    // ...and works as before afterwards.
    EXPECT_NE(n.service(inner_call, &n, nullptr), 0);
    EXPECT_EQ(n.inner_ran.load(), 2);
}

// Whatever the plug-in does with the threads, its output is the same at every count.
TEST(FilterHost, OutputIsTheSameAtEveryThreadCount)
{
    const host_geometry g(70, 37);
    constexpr int FRAMES = 4;
    std::mt19937 random(18);
    std::uniform_int_distribution<int> luma(0, 4096), chroma(-2048, 2048);
    std::vector<std::vector<PIXEL_YC>> clip(FRAMES, std::vector<PIXEL_YC>(g.pixels()));
    for (auto& frame : clip) {
        for (PIXEL_YC& p : frame)
            p = {static_cast<short>(luma(random)), static_cast<short>(chroma(random)),
                 static_cast<short>(chroma(random))};
        extend_beyond_frame(g, frame.data());
    }
    const auto filtered = [&](int threads) {
        filter_settings s = default_settings();
        s.check = 1;
        filter_host host(s, g, threads);
        std::vector<std::vector<PIXEL_YC>> out = clip;
        for (int i = 0; i < FRAMES; ++i) {
            // The plug-in filters in place; the neighbours it fetches are the unfiltered frames.
            host.filter(i, i > 0 ? clip[i - 1].data() : nullptr, out[i].data(),
                        i + 1 < FRAMES ? clip[i + 1].data() : nullptr);
        }
        std::vector<short> samples;
        for (const auto& frame : out)
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    const PIXEL_YC& p = frame[static_cast<size_t>(y) * g.max_w + x];
                    samples.insert(samples.end(), {p.y, p.cb, p.cr});
                }
        return samples;
    };
    const std::vector<short> one = filtered(1);
    for (const int n : {2, 3, 8})
        EXPECT_EQ(filtered(n), one) << n << " threads";
}

}  // namespace
