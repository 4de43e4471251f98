// For tests that run the plug-in's own objects: level 2 forced, the cache released after
// every test so that no test sees another's planes, and a window-system call from one of the
// host's worker threads recorded as the host's fault.
#ifndef SORVANE_TESTS_PLUGIN_FIXTURE_H
#define SORVANE_TESTS_PLUGIN_FIXTURE_H

#include <gtest/gtest.h>

#include "cpu/cpu_level.h"
#include "host/filter_table.h"
#include "host/window_system_stand_in.h"
#include "pipeline/frame_cache.h"
#include "pipeline/split_scratch.h"
#include "tests/support/editor_host.h"

class plugin_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpu_level = 2;
        window_system_watch = [this](const window_system_call& call) {
            if (worker_threads::on_worker())
                host.fault(call.function + " was called from a worker thread");
        };
    }
    void TearDown() override
    {
        window_system_watch = nullptr;
        EXPECT_EQ(host.faults, std::vector<std::string>{}) << "the plug-in called the host wrongly";
        release_cache();
        release_split_scratch();
        cpu_level = 0;
    }

    editor_host host{GetFilterTable()};

    static const PIXEL_YC& low_cell(int s, int r, int x) { return low_band[s][(r + 2) * padded_w + x + 2]; }
    static const PIXEL_YC& high_cell(int s, int r, int x) { return high_band[s][(r + 2) * padded_w + x + 2]; }
    // Low plus high gives back the padded frame wherever nothing saturated.
    static int padded_y(int s, int r, int x) { return low_cell(s, r, x).y + high_cell(s, r, x).y; }
    static int padded_cb(int s, int r, int x) { return low_cell(s, r, x).cb + high_cell(s, r, x).cb; }
};

#endif
