// Random host sessions against the built plug-in, loaded as a host loads it, checked sample by
// sample and fetch by fetch against the reference model.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/reference_model.h"
#include "tests/support/test_host.h"

namespace {

constexpr int SESSIONS = 2000;
constexpr int CALLS_PER_SESSION = 24;

FILTER_DLL* load_plugin()
{
    static void* library = dlopen(SORVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    auto get_table = reinterpret_cast<get_filter_table_fn>(dlsym(library, "GetFilterTable"));
    return get_table ? get_table() : nullptr;
}

// Frame content: noise that straddles the thresholds, sometimes extremes that saturate, and
// sometimes anything at all. Deterministic in (clip, n).
void paint_frame(PIXEL_YC* image, const host_geometry& g, uint32_t clip, int n)
{
    std::mt19937 rng(clip * 7919u + static_cast<uint32_t>(n));
    const int style = static_cast<int>(clip % 4);
    std::uniform_int_distribution<int> noise(-96, 96), any(-32768, 32767), pick(0, 99);
    const int base_y = static_cast<int>(clip % 4000);
    for (long long i = 0; i < static_cast<long long>(g.max_w) * g.max_h; ++i) {
        PIXEL_YC& p = image[i];
        if (style == 3) {
            p = {static_cast<short>(any(rng)), static_cast<short>(any(rng)), static_cast<short>(any(rng))};
            continue;
        }
        p = {static_cast<short>(base_y + noise(rng) + (i % 7) * 40), static_cast<short>(noise(rng) - 300),
             static_cast<short>(noise(rng) + 200)};
        if (style == 2 && pick(rng) < 10)
            p.y = pick(rng) < 50 ? 32767 : -32768;
    }
}

host_geometry random_geometry(std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick(0, 99);
    const int w = std::uniform_int_distribution<int>(1, 37)(rng);
    const int h = std::uniform_int_distribution<int>(3, 19)(rng);
    const int aligned_w = (w + 3) / 4 * 4, aligned_h = (h + 1) / 2 * 2;
    int max_w = pick(rng) < 70 ? aligned_w + std::uniform_int_distribution<int>(0, 5)(rng)
                               : std::uniform_int_distribution<int>(w, aligned_w)(rng);
    int max_h = pick(rng) < 70 ? aligned_h + std::uniform_int_distribution<int>(0, 2)(rng) : h;
    const int unfit = pick(rng);
    if (unfit < 3)
        return {w, std::uniform_int_distribution<int>(0, 2)(rng), max_w, max_h};
    if (unfit < 5)
        return {max_w + 1, h, max_w, max_h};  // wider than its rows
    return {w, h, max_w, max_h};
}

class session {
public:
    session(FILTER_DLL* table, uint32_t seed) : rng(seed), host(table) {}

    void run()
    {
        host.init();
        model.init(true);
        new_clip();
        host.geometry = random_geometry(rng);
        int frame = pick(0, frame_n - 1);
        for (int call = 0; call < CALLS_PER_SESSION; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            const int action = pick(0, 99);
            if (action < 45)
                frame += 1;
            else if (action < 52)
                frame -= 1;
            else if (action < 62)
                frame = pick(0, frame_n - 1);
            else if (action < 66)
                frame = pick(0, 1) ? -pick(1, 6) : frame_n + pick(0, 3);  // outside the clip
            else if (action < 74)
                change_settings();
            else if (action < 78) {
                ++version;  // the filters ahead changed; only a cache reset shows it
                host.update();
                model.update();
            } else if (action < 84)
                host.geometry = random_geometry(rng);
            else if (action < 90)
                change_failures();
            else if (action < 92) {
                host.exit();
                model.exit();
                host.init();
            } else if (action < 94) {
                new_clip();
                frame = std::min(frame, frame_n - 1);
            }
            if (frame > frame_n + 3 || frame < -6)
                frame = 0;
            compare(frame);
            if (::testing::Test::HasFailure())
                return;
        }
        host.exit();
        model.exit();
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void new_clip()
    {
        clip = static_cast<uint32_t>(rng());
        frame_n = pick(1, 12);
        host.frame_n = frame_n;
    }

    void change_settings()
    {
        for (int& t : host.track)
            t = pick(0, 20) == 0 ? pick(-40000, 40000) : pick(0, 10);
        host.check[0] = pick(0, 2);
        if (pick(0, 3))  // the host tells of a change, mostly
        {
            host.update();
            model.update();
        }
    }

    void change_failures()
    {
        host.failing.clear();
        if (pick(0, 2))
            for (int i = pick(1, 3); i > 0; --i)
                host.failing.insert(pick(0, frame_n - 1));
    }

    void compare(int frame)
    {
        const host_geometry g = host.geometry;
        const uint32_t content = clip + 104729u * version;
        host.paint = [g, content](int n, PIXEL_YC* image) { paint_frame(image, g, content, n); };

        std::vector<PIXEL_YC> edit(static_cast<size_t>(g.max_w) * g.max_h);
        paint_frame(edit.data(), g, content ^ 0xA5A5u, -1);
        std::vector<PIXEL_YC> expected = edit;

        host.fetches.clear();
        ASSERT_EQ(host.proc(frame, edit.data()), 1);

        const model_call call{g.w, g.h, g.max_w, g.max_h, frame, frame_n,
                              {host.track[0], host.track[1], host.track[2], host.track[3]}, host.check[0]};
        const auto fetch = [&](int n) -> std::optional<std::vector<PIXEL_YC>> {
            if (host.failing.count(n))
                return std::nullopt;
            std::vector<PIXEL_YC> image(static_cast<size_t>(g.max_w) * g.max_h);
            paint_frame(image.data(), g, content, n);
            return image;
        };
        const std::vector<int> expected_fetches = model.proc(call, expected, fetch);

        std::ostringstream where;
        where << "frame " << frame << " of " << frame_n << ", w " << g.w << " h " << g.h << " max " << g.max_w << "x"
              << g.max_h << ", track " << call.track[0] << " " << call.track[1] << " " << call.track[2] << " "
              << call.track[3] << ", check " << call.check;
        ASSERT_EQ(host.fetches, expected_fetches) << where.str();
        for (size_t i = 0; i < edit.size(); ++i) {
            const PIXEL_YC a = edit[i], e = expected[i];
            ASSERT_TRUE(a.y == e.y && a.cb == e.cb && a.cr == e.cr)
                << where.str() << ": pixel " << i % g.max_w << "," << i / g.max_w << " is " << a.y << " " << a.cb
                << " " << a.cr << ", expected " << e.y << " " << e.cb << " " << e.cr;
        }
    }

    std::mt19937 rng;
    test_host host;
    reference_model model;
    uint32_t clip = 0;
    uint32_t version = 0;
    int frame_n = 1;
};

TEST(PluginSessions, EveryOutputSampleAndFetchMatchesTheReference)
{
    FILTER_DLL* table = load_plugin();
    ASSERT_NE(table, nullptr) << dlerror();
    for (uint32_t seed = 1; seed <= SESSIONS; ++seed) {
        SCOPED_TRACE("session seed " + std::to_string(seed));
        session(table, seed).run();
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(PluginSessions, BeforeInitEveryFrameComesOutZero)
{
    // A private copy of the library loads with its own, untouched state.
    char path[] = "/tmp/sorvane-fresh-XXXXXX.so";
    const int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    std::ifstream in(SORVANE_PLUGIN_PATH, std::ios::binary);
    std::ofstream(path, std::ios::binary) << in.rdbuf();
    close(fd);
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    std::remove(path);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* table = reinterpret_cast<get_filter_table_fn>(dlsym(library, "GetFilterTable"))();

    test_host host(table);
    host.geometry = {10, 4, 12, 6};
    host.fresh_edit();
    EXPECT_EQ(host.proc(0), 1);
    for (size_t i = 0; i < host.edit.size(); ++i) {
        const bool cleared = i < 12 * 4;
        ASSERT_EQ(host.edit[i].y, cleared ? 0 : 0x1111) << i;
        ASSERT_EQ(host.edit[i].cr, cleared ? 0 : 0x3333) << i;
    }
    EXPECT_TRUE(host.fetches.empty());
    dlclose(library);
}

}  // namespace
