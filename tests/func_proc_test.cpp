#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "pipeline/output_rescale.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/reference_model.h"

namespace {

class FuncProc : public plugin_test {
protected:
    // A still clip of one host value; with every slider at 0 nothing is averaged, so the
    // output is each sample's working value brought back to host scale.
    void still_clip(editor::pixel_yc value)
    {
        host.paint = [this, value](int, editor::pixel_yc* image) {
            std::fill(image, image + host.geometry.max_w * host.geometry.max_h, value);
        };
        for (int& t : host.track)
            t = 0;
    }
    editor::pixel_yc out(int r, int x) const { return host.edit[r * host.geometry.max_w + x]; }
    // Frame 4 of an ordinary size in the cache, so that a refused frame can be seen to empty it.
    void cache_frame_4()
    {
        host.geometry = {16, 8, 16, 8};
        host.frame_n = 10;
        host.fresh_edit();
        host.proc(4);
        ASSERT_EQ(cache_tag[4], 4);
    }
    static void expect_cache_emptied(const char* what)
    {
        for (int tag : cache_tag)
            EXPECT_EQ(tag, -1) << what << ": the next call starts afresh";
    }
};

TEST_F(FuncProc, WithoutThePipelineTheFrameIsZeroedAndNothingElseHappens)
{
    for (int level : {0, 1}) {
        cpu_level = level;
        host.geometry = {10, 3, 12, 5};
        host.fresh_edit();
        EXPECT_EQ(host.proc(0), 1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(host.edit.data());
        const size_t cleared = 6 * 12 * 3;
        for (size_t i = 0; i < cleared; ++i)
            ASSERT_EQ(bytes[i], 0) << i;
        EXPECT_EQ(out(3, 0).y, 0x1111) << "rows from h on are untouched";
        EXPECT_EQ(out(4, 11).cr, 0x3333);
        EXPECT_TRUE(host.fetches.empty());
        EXPECT_EQ(low_band[0], nullptr);
        EXPECT_EQ(aligned_w, -1);
    }
}

TEST_F(FuncProc, OnlyWholeBlocksOf16AreRescaled)
{
    // 3 * 100 * 6 = 1800 samples: cb, cr of pixel 97 and pixels 98, 99 of row 5 are the tail.
    host.geometry = {100, 6, 100, 6};
    still_clip({805, -805, 13});
    host.fresh_edit();
    host.proc(0);
    EXPECT_EQ(out(0, 0).y, 800);
    EXPECT_EQ(out(0, 0).cb, -808);
    EXPECT_EQ(out(0, 0).cr, 8);
    EXPECT_EQ(out(5, 97).y, 800);
    EXPECT_EQ(out(5, 97).cb, -805);
    EXPECT_EQ(out(5, 97).cr, 13);
    EXPECT_EQ(out(5, 99).y, 805);
}

TEST_F(FuncProc, OddHeightWritesTheRowBelowAtWorkingScale)
{
    host.geometry = {16, 5, 16, 6};
    still_clip({805, 0, 0});
    host.fresh_edit();
    host.proc(0);
    EXPECT_EQ(out(4, 3).y, 800);
    EXPECT_EQ(out(5, 3).y, 805) << "row h: read unconverted, written unrescaled";
}

TEST(OutputRescale, MultipliesBy8Modulo65536)
{
    int16_t samples[32];
    for (int i = 0; i < 32; ++i)
        samples[i] = static_cast<int16_t>(i);
    samples[0] = 4096;
    samples[1] = -4097;
    samples[2] = 4095;
    samples[3] = -4096;
    rescale_samples_scalar(samples, 16);
    EXPECT_EQ(samples[0], -32768);
    EXPECT_EQ(samples[1], 32760);
    EXPECT_EQ(samples[2], 32760);
    EXPECT_EQ(samples[3], -32768);
    EXPECT_EQ(samples[15], 120);
    EXPECT_EQ(samples[16], 16) << "past the blocks asked for";
}

struct unfit_case {
    const char* what;
    editor_geometry geometry;
};

TEST_F(FuncProc, FramesThatCannotBePreparedPassThroughUnfiltered)
{
    const unfit_case cases[] = {
        {"two rows", {16, 2, 16, 2}},
        {"no columns", {0, 8, 4, 8}},
        {"wider than the working size allows", {65533, 3, 65533, 3}},
        {"image wider than its rows", {20, 8, 16, 8}},
        {"image taller than the buffer", {16, 8, 16, 6}},
    };
    for (const unfit_case& c : cases) {
        cache_frame_4();
        host.geometry = c.geometry;
        host.fresh_edit();
        const std::vector<editor::pixel_yc> before = host.edit;
        host.fetches.clear();
        EXPECT_EQ(host.proc(4), 1) << c.what;
        EXPECT_EQ(std::memcmp(before.data(), host.edit.data(), before.size() * sizeof(editor::pixel_yc)), 0) << c.what;
        EXPECT_TRUE(host.fetches.empty()) << c.what;
        expect_cache_emptied(c.what);
    }
}

TEST_F(FuncProc, BufferNarrowerThanTheWorkingSizeIsFilteredWithinIt)
{
    // Working size 12 x 6; the host's image is exactly 10 x 5. The missing samples count as 0.
    host.geometry = {10, 5, 10, 5};
    still_clip({805, 805, 805});
    host.fresh_edit();
    EXPECT_EQ(host.proc(0), 1);
    EXPECT_EQ(aligned_w, 12);
    for (int r = 0; r < 5; ++r) {
        for (int x = 0; x < 10; ++x) {
            if (r < 4 || x < 8) {  // the last 6 samples are past the last block of 16
                ASSERT_EQ(out(r, x).y, 800) << r << "," << x;
            }
        }
    }
    EXPECT_EQ(out(4, 9).cr, 805);
}

TEST_F(FuncProc, ExitReleasesThePlanesAndALaterSessionStartsAfresh)
{
    EXPECT_EQ(host.exit(), 1) << "nothing to release yet";
    host.proc(0);
    ASSERT_NE(low_band[0], nullptr);
    EXPECT_EQ(host.exit(), 1);
    for (int s = 0; s < CACHE_SLOTS; ++s) {
        EXPECT_EQ(low_band[s], nullptr);
        EXPECT_EQ(high_band[s], nullptr);
        EXPECT_EQ(cache_tag[s], -1);
    }
    EXPECT_EQ(aligned_w, -1);
    host.fetches.clear();
    host.proc(0);
    EXPECT_EQ(host.fetches, (std::vector<int>{0, 1}));
}

// Address space is capped just above what the process uses, so the planes of the next frame
// size cannot be had: the real allocation fails, no hook needed. AddressSanitizer and
// ThreadSanitizer reserve address space of their own and cannot run under such a cap.
TEST_F(FuncProc, PlanesThatCannotBeAllocatedLeaveTheFrameAsItWasAndTheNextCallRecovers)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs an address-space cap, which the address and thread sanitizers cannot run under";
#else
    host.frame_n = 10;
    host.proc(4);
    // Each plane larger than the address space a thread's malloc arena keeps in reserve (64 MiB),
    // which could serve it under the cap.
    host.geometry = {4096, 2800, 4096, 2800};
    host.fresh_edit();
    const std::vector<editor::pixel_yc> before = host.edit;
    host.fetches.clear();

    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
    rlimit capped = original;
    capped.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (4 << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    // A mapping larger than the room left under the cap must be refused, or the cap proves nothing.
    const std::size_t beyond_cap = 8 << 20;
    void* probe = mmap(nullptr, beyond_cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe != MAP_FAILED) {
        munmap(probe, beyond_cap);
        setrlimit(RLIMIT_AS, &original);
        GTEST_SKIP() << "the address-space cap does not bind here (an emulator such as qemu-i386 "
                        "maps memory for the program outside the program's own limit)";
    }
    const int result = host.proc(4);
    setrlimit(RLIMIT_AS, &original);

    EXPECT_EQ(result, 1);
    EXPECT_TRUE(host.fetches.empty());
    EXPECT_EQ(std::memcmp(before.data(), host.edit.data(), before.size() * sizeof(editor::pixel_yc)), 0)
        << "the frame is handed back as it came";
    EXPECT_EQ(low_band[0], nullptr) << "the cache was released";
    EXPECT_EQ(aligned_w, -1);

    EXPECT_EQ(host.proc(4), 1);
    EXPECT_EQ(host.fetches, (std::vector<int>{3, 4, 5})) << "the next call starts afresh";
    EXPECT_EQ(aligned_w, 4096);
#endif
}

// The host's images of these frames are described, not allocated: in a 32-bit address space
// the plug-in must refuse them before it touches anything. With 64-bit sizes the frames
// could exist, and the allocation decides (see the address-space cap above).
TEST_F(FuncProc, FramesTooLargeForTheAddressSpacePassThroughUntouched)
{
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "only a 32-bit address space is too small for these frames";
    const unfit_case cases[] = {
        {"the largest frame", {65532, 65534, 65532, 65534}},
        {"the largest working size", {65529, 65533, 65532, 65534}},
        {"an image larger than half the address space", {65532, 8000, 65532, 8000}},
        {"an image that fits, planes that do not", {16000, 16000, 16000, 16000}},
    };
    std::vector<editor::pixel_yc> described(64, editor::pixel_yc{0x1111, 0x2222, 0x3333});
    for (const unfit_case& c : cases) {
        cache_frame_4();
        host.geometry = c.geometry;
        host.fetches.clear();
        EXPECT_EQ(host.proc(4, described.data()), 1) << c.what;
        EXPECT_TRUE(host.fetches.empty()) << c.what;
        for (const editor::pixel_yc& p : described)
            ASSERT_TRUE(p.y == 0x1111 && p.cb == 0x2222 && p.cr == 0x3333) << c.what;
        expect_cache_emptied(c.what);
    }
}

TEST_F(FuncProc, TheWidestFrameIsFiltered)
{
    host.geometry = {65532, 3, 65532, 4};
    still_clip({805, 805, 805});
    host.fresh_edit();
    EXPECT_EQ(host.proc(0), 1);
    EXPECT_EQ(host.fetches, (std::vector<int>{0, 1}));
    EXPECT_EQ(out(0, 0).y, 800);
    EXPECT_EQ(out(1, 65531).y, 800);
    EXPECT_EQ(out(2, 65531).y, 805) << "past the last block of 16";
}

// A 32-bit editor's address space is fragmented: here no hole takes the ten planes together,
// but each hole takes a few of them.
TEST_F(FuncProc, PlanesFindRoomInAFragmentedAddressSpace)
{
#if !defined(__i386__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs a 32-bit address space that can be filled";
#else
    host.geometry = {2000, 1700, 2000, 1700};  // ten planes of 20 MB
    host.frame_n = 10;
    still_clip({805, 805, 805});
    host.fresh_edit();
    constexpr size_t CHUNK = size_t{64} << 20;
    std::vector<void*> chunks;
    for (;;) {
        void* chunk = mmap(nullptr, CHUNK, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (chunk == MAP_FAILED)
            break;
        chunks.push_back(chunk);
    }
    ASSERT_GT(chunks.size(), 32u);
    // Holes of 64 MiB between reservations of 64 MiB.
    for (size_t i = 0; i < 32; i += 2) {
        munmap(chunks[i], CHUNK);
        chunks[i] = nullptr;
    }
    const int result = host.proc(4);
    const std::vector<int> fetched = host.fetches;
    const editor::pixel_yc first = out(0, 0), last = out(1699, 1999);
    for (void* chunk : chunks)
        if (chunk)
            munmap(chunk, CHUNK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fetched, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(first.y, 800);
    EXPECT_EQ(last.cr, 800);
#endif
}

struct delivery_case {
    const char* what;
    std::vector<int> played;  // filtered first, every frame delivered
    bool reset;               // then the tags emptied
    std::set<int> failing;    // then not delivered
    int frame;
    bool unfiltered;  // the host's image must come back as it came
};

// Every call runs on the model too, and so does the call after the one checked, so that the
// slots a failure leaves behind are seen to be right.
TEST_F(FuncProc, ACurrentFrameNotInItsSlotAfterTheFetchesComesBackUnfiltered)
{
    const delivery_case cases[] = {
        {"the first call", {}, false, {0}, 0, true},
        {"frame 10 after playing 0 to 6: its slot holds frame 5", {0, 1, 2, 3, 4, 5, 6}, false, {10}, 10, true},
        {"a frame cached before, asked again after a reset", {4}, true, {4}, 4, true},
        {"before the clip", {0}, false, {}, -1, true},
        {"past the clip", {11}, false, {}, 12, true},
        {"the next frame not delivered: filtered as before", {0, 1, 2, 3}, false, {5}, 4, false},
        {"the previous frame not delivered: filtered as before", {}, false, {3}, 4, false},
    };
    for (const delivery_case& c : cases) {
        host.exit();
        reference_model model;
        model.init(true);
        host.frame_n = 12;
        host.geometry = {21, 7, 24, 8};
        host.failing.clear();
        const editor_geometry g = host.geometry;
        const auto fetch = [this, g](int n) -> std::optional<std::vector<editor::pixel_yc>> {
            if (host.failing.count(n))
                return std::nullopt;
            std::vector<editor::pixel_yc> image(static_cast<size_t>(g.max_w) * g.max_h);
            host.paint(n, image.data());
            return image;
        };
        // True when the host's image came back as it was handed over.
        const auto run = [&](int frame) {
            host.fresh_edit();
            const std::vector<editor::pixel_yc> before = host.edit;
            std::vector<editor::pixel_yc> expected = host.edit;
            host.fetches.clear();
            EXPECT_EQ(host.proc(frame), 1);
            const model_call call{g.w, g.h, g.max_w, g.max_h, frame, host.frame_n,
                                  {host.track[0], host.track[1], host.track[2], host.track[3]}, host.check[0]};
            EXPECT_EQ(host.fetches, model.proc(call, expected, fetch)) << c.what << ", frame " << frame;
            const size_t bytes = expected.size() * sizeof(editor::pixel_yc);
            EXPECT_EQ(std::memcmp(expected.data(), host.edit.data(), bytes), 0) << c.what << ", frame " << frame;
            return std::memcmp(before.data(), host.edit.data(), bytes) == 0;
        };
        for (int frame : c.played)
            run(frame);
        if (c.reset) {
            host.update();
            model.update();
        }
        host.failing = c.failing;
        EXPECT_EQ(run(c.frame), c.unfiltered) << c.what;
        host.failing.clear();
        EXPECT_FALSE(run(std::clamp(c.frame + 1, 0, host.frame_n - 1))) << c.what << ": the next call filters";
    }
}

TEST_F(FuncProc, InitDecidesTheLevelOnThisMachine)
{
    cpu_level = 0;
    EXPECT_EQ(host.init(), 1);
    EXPECT_EQ(cpu_level, 2);
}

}  // namespace
