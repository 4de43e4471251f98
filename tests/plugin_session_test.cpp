// The built plug-in, loaded as a host loads it and driven by the editor-laid-out host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/editor_host.h"
#include "tests/support/export_session.h"
#include "tests/support/random_sessions.h"

namespace {

#ifdef __SANITIZE_THREAD__
// A session runs some fifty times slower under ThreadSanitizer; a race shows in the first few.
constexpr int SESSIONS = 40;
#else
constexpr int SESSIONS = 2000;
#endif

void* load_table(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    // dlsym's object pointer is the export's address; the export takes nothing and returns the table.
    auto* get_table = reinterpret_cast<void* (*)()>(dlsym(library, "GetFilterTable"));
    return get_table ? get_table() : nullptr;
}

// The host's thread count, 0 for an editor without the thread service: the output must not
// depend on it.
class PluginSessions : public ::testing::TestWithParam<int> {};

// With SORVANE_SIMD set, the sessions run on the build that honours it; the plug-in itself
// reads no environment.
TEST_P(PluginSessions, EveryOutputSampleAndFetchMatchesTheReference)
{
    void* table = load_table(std::getenv("SORVANE_SIMD") ? SORVANE_CAPPED_PLUGIN_PATH : SORVANE_PLUGIN_PATH);
    ASSERT_NE(table, nullptr) << dlerror();
    const int sessions = session_count(SESSIONS);
    ASSERT_GT(sessions, 0) << "SORVANE_TEST_SESSIONS must be a count from 1 to " << SESSIONS;
    EXPECT_EQ(run_random_sessions(table, 1, sessions, GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P(Threads, PluginSessions, ::testing::Values(0, 1, 2, 3, 8),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param); });

TEST(PluginCalls, BeforeInitEveryFrameComesOutZero)
{
    // A private copy of the library loads with its own, untouched state.
    char path[] = "/tmp/sorvane-fresh-XXXXXX.so";
    const int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    std::ifstream in(SORVANE_PLUGIN_PATH, std::ios::binary);
    std::ofstream(path, std::ios::binary) << in.rdbuf();
    close(fd);
    void* table = load_table(path);
    std::remove(path);
    ASSERT_NE(table, nullptr) << dlerror();

    editor_host host(table);
    host.geometry = {10, 4, 12, 6};
    host.fresh_edit();
    EXPECT_EQ(host.proc(0), 1);
    for (size_t i = 0; i < host.edit.size(); ++i) {
        const bool cleared = i < 12 * 4;
        ASSERT_EQ(host.edit[i].y, cleared ? 0 : 0x1111) << i;
        ASSERT_EQ(host.edit[i].cr, cleared ? 0 : 0x3333) << i;
    }
    EXPECT_TRUE(host.fetches.empty());
    EXPECT_TRUE(host.faults.empty());
}

// A grey still clip must come back grey: the plug-in reaches the frames through the service
// at the editor's slot, and nothing else.
TEST(PluginCalls, AStillGreyClipComesBackGrey)
{
    void* table = load_table(SORVANE_PLUGIN_PATH);
    ASSERT_NE(table, nullptr) << dlerror();
    editor_host host(table);
    host.init();
    host.geometry = {8, 6, 8, 6};
    host.frame_n = 3;
    host.paint = [&host](int, editor::pixel_yc* image) {
        std::fill(image, image + host.geometry.max_w * host.geometry.max_h, editor::pixel_yc{2048, 0, 0});
    };
    for (int frame = 0; frame < 3; ++frame) {
        host.fresh_edit();
        ASSERT_EQ(host.proc(frame), 1);
        for (const editor::pixel_yc& p : host.edit)
            ASSERT_TRUE(p.y == 2048 && p.cb == 0 && p.cr == 0) << frame;
    }
    EXPECT_EQ(host.fetches, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(host.faults, std::vector<std::string>{});
    host.exit();
}

// Nothing tells the filter of an edit ahead of it but the export's start: every exported frame
// must be filtered from the new pictures.
TEST(PluginCalls, AnExportAfterAPreviewIsFilteredFromTheNewPictures)
{
    void* table = load_table(SORVANE_PLUGIN_PATH);
    ASSERT_NE(table, nullptr) << dlerror();
    EXPECT_EQ(run_export_sessions(table), "");
}

}  // namespace
