// The plug-in's use of the editor's thread service, and the test host's watch over it.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/plugin_fixture.h"

namespace {

// Frames played, with a seek and a size change, each output kept.
std::vector<std::vector<editor::pixel_yc>> play(editor_host& host)
{
    std::vector<std::vector<editor::pixel_yc>> outputs;
    host.frame_n = 20;
    host.check[0] = 1;
    for (const int frame : {0, 1, 2, 3, 9, 10, 11, 4}) {
        // Frames 0 to 3 and the final 4 are small, 9 to 11 large, so the step from 3 to 9 is a
        // seek and a size change at once, and the step from 11 to 4 is the same backwards.
        host.geometry = frame < 9 ? editor_geometry{37, 29, 40, 30} : editor_geometry{64, 100, 64, 101};
        host.fresh_edit();
        host.proc(frame);
        outputs.push_back(host.edit);
    }
    return outputs;
}

class ThreadService : public plugin_test {};

struct thread_case {
    const char* what;
    int threads;
    bool refused;
};

TEST_F(ThreadService, EveryThreadCountGivesTheOutputOfNoService)
{
    // The run without the service is the reference for every case below.
    host.use_threads(0);
    const auto expected = play(host);
    const thread_case cases[] = {
        {"one thread", 1, false},
        {"two threads", 2, false},
        {"five threads", 5, false},
        {"more threads than stripes", 100, false},
        {"a service that fails and runs nothing", 3, true},
    };
    for (const thread_case& c : cases) {
        // Comes before the thread count changes, so no case carries on from the session of the one
        // before.
        host.exit();
        host.use_threads(c.threads);
        host.refuse_threads = c.refused;
        host.thread_runs = 0;
        const auto outputs = play(host);
        // Both runs play the same frames at the same sizes, so the byte length of the expected
        // image fits the other as well. The first mismatch ends the whole test.
        for (size_t i = 0; i < outputs.size(); ++i)
            ASSERT_EQ(std::memcmp(expected[i].data(), outputs[i].data(),
                                  expected[i].size() * sizeof(editor::pixel_yc)), 0)
                << c.what << ", call " << i;
        // Equal output alone would also come from a plug-in that never used the service. The
        // refusing case must pass this too, so an attempt that runs nothing has to count.
        EXPECT_GT(host.thread_runs, 0) << c.what;
    }
}

TEST_F(ThreadService, PlayingForwardRunsTheServiceOncePerFrame)
{
    host.use_threads(2);
    host.frame_n = 10;
    const int expected[] = {2, 1, 1, 1};  // frame 0 splits itself first, then the passes
    for (int frame = 0; frame < 4; ++frame) {
        // Cleared for each frame, so the counts are per call; a running total would already read 3
        // at frame 1.
        host.thread_runs = 0;
        host.proc(frame);
        EXPECT_EQ(host.thread_runs, expected[frame]) << frame;
    }
}

// A plug-in that calls the host from the thread service's threads: every such call is a fault.
void EDITOR_CDECL call_from_worker(int, int, void* param1, void* param2)
{
    auto* fp = static_cast<editor::filter*>(param1);
    auto* fpip = static_cast<editor::filter_proc_info*>(param2);
    using fetch_service = editor::pixel_yc*(EDITOR_CDECL*)(editor::filter*, void*, int, void*);
    using active_service = int(EDITOR_CDECL*)(editor::filter*);
    // The service table holds untyped entries, so each is cast to its signature before the call.
    // The results are dropped, since only the thread the call comes from matters here.
    reinterpret_cast<fetch_service>(fp->exfunc[editor::SLOT_GET_YCP_FILTERING])(fp, fpip->editp, 0, nullptr);
    reinterpret_cast<active_service>(fp->exfunc[editor::SLOT_IS_FILTER_ACTIVE])(fp);
    CreateWindowExA(0, "BUTTON", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

int EDITOR_CDECL proc_calling_from_workers(editor::filter* fp, editor::filter_proc_info* fpip)
{
    auto* service =
        reinterpret_cast<editor::exec_multi_thread_service>(fp->exfunc[editor::SLOT_EXEC_MULTI_THREAD_FUNC]);
    // Hands its own two arguments on as param1 and param2, which call_from_worker casts back to
    // the same types.
    return service(call_from_worker, fp, fpip);
}

TEST_F(ThreadService, TheHostRecordsEveryCallFromItsThreads)
{
    // A copy of the table with func_proc alone replaced, so the plug-in's own table stays
    // unchanged for other tests.
    editor::filter_dll misbehaving = *host.table;
    misbehaving.func_proc = proc_calling_from_workers;
    host.table = &misbehaving;
    // One thread makes the calls happen once and in a fixed order, which the exact list below
    // relies on.
    host.use_threads(1);
    host.proc(0);
    const std::vector<std::string> faults = host.faults;
    // The expected faults are copied out first and then cleared, so they do not stay on the host
    // after this test has provoked them.
    host.faults.clear();
    // The copy is local to this test, so the host must be pointed back at the real table before it
    // goes out of scope.
    host.table = static_cast<editor::filter_dll*>(static_cast<void*>(GetFilterTable()));
    // Three calls give four faults, because is_filter_active breaks two rules at once: it comes
    // from a worker and while func_proc is running.
    EXPECT_EQ(faults, (std::vector<std::string>{"get_ycp_filtering was called from a worker thread",
                                                "is_filter_active was called from a worker thread",
                                                "is_filter_active was called inside func_proc",
                                                "CreateWindowExA was called from a worker thread"}));
}

}  // namespace
