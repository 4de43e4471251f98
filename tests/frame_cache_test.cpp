/*
 * Follows which frames the plug-in asks the host for, call by call. Frame n needs n - 1, n and n +
 * 1 where they exist, and frame f lives in slot f % 5 with its number in cache_tag. A fetch
 * happens only when the tag differs, so the fetch lists reveal what the cache holds. Changed
 * settings, a new working size or a failed fetch empty tags, and -1 marks an empty slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/plugin_fixture.h"

namespace {

using fetch_list = std::vector<int>;

class FrameCache : public plugin_test {
protected:
    // Runs one call and returns what it fetched.
    fetch_list call(int frame)
    {
        // Cleared first, so the list returned belongs to this call alone.
        host.fetches.clear();
        host.fresh_edit();
        EXPECT_EQ(host.proc(frame), 1);
        return host.fetches;
    }
};

struct step {
    int frame;
    fetch_list fetched;
};

TEST_F(FrameCache, FetchesOnlyWhatItsSlotsDoNotHold)
{
    host.geometry = {24, 4, 24, 4};
    host.frame_n = 40;
    // The steps build on each other. Frame 15 after 10 needs 14, 15 and 16, whose slots 4, 0 and 1
    // hold 9, 10 and 11, so all three are fetched. Going back to 14 needs 13, whose slot still
    // holds 8.
    const std::vector<step> steps = {
        {0, {0, 1}},          // frame -1 does not exist
        {0, {}},              // same frame again
        {1, {2}},
        {2, {3}},
        {3, {4}}, {4, {5}}, {5, {6}}, {6, {7}}, {7, {8}}, {8, {9}}, {9, {10}},
        {10, {11}},           // into slot 1, which held 6
        {15, {14, 15, 16}},   // a jump
        {16, {17}},
        {15, {}},             // a step back within the cache
        {14, {13}},
        {39, {38, 39}},       // last frame: no frame 40
    };
    for (const step& s : steps)
        EXPECT_EQ(call(s.frame), s.fetched) << "frame " << s.frame;
    EXPECT_EQ(cache_tag[39 % 5], 39);
    EXPECT_EQ(cache_tag[38 % 5], 38);
}

TEST_F(FrameCache, OneFrameClipFetchesOnlyItsFrame)
{
    host.frame_n = 1;
    EXPECT_EQ(call(0), fetch_list{0});
}

TEST_F(FrameCache, SettingsChangeEmptiesTheTagsButKeepsThePlanes)
{
    host.frame_n = 10;
    call(4);
    // Each plane has four rows more than aligned_h, and padded_w already counts the extra columns.
    const size_t cells = static_cast<size_t>(aligned_h + 4) * padded_w;
    std::vector<std::vector<PIXEL_YC>> planes;
    for (int s = 0; s < CACHE_SLOTS; ++s) {
        // Low then high for each slot, so slot s is found at 2 * s and 2 * s + 1.
        planes.emplace_back(low_band[s], low_band[s] + cells);
        planes.emplace_back(high_band[s], high_band[s] + cells);
    }
    const PIXEL_YC* plane = low_band[4];
    host.track[0] = 9;
    host.check[0] = 1;
    EXPECT_EQ(host.update(), 1);
    for (int tag : cache_tag)
        EXPECT_EQ(tag, -1);
    // The same address shows the planes were not allocated anew.
    EXPECT_EQ(low_band[4], plane);
    for (int s = 0; s < CACHE_SLOTS; ++s) {
        EXPECT_EQ(std::memcmp(planes[2 * s].data(), low_band[s], cells * sizeof(PIXEL_YC)), 0) << s;
        EXPECT_EQ(std::memcmp(planes[2 * s + 1].data(), high_band[s], cells * sizeof(PIXEL_YC)), 0) << s;
    }
    EXPECT_EQ(call(4), (fetch_list{3, 4, 5}));
}

TEST_F(FrameCache, WorkingGeometryDecidesWhenToResize)
{
    host.geometry = {720, 4, 720, 4};
    call(3);
    // Width rounds up to a multiple of 4 and height to an even number, so 717 x 3 works as 720 x 4
    // and the cache stays valid.
    host.geometry = {717, 3, 720, 4};  // same working size
    EXPECT_EQ(call(3), fetch_list{});
    EXPECT_EQ(padded_w, 724);

    host.geometry = {640, 4, 640, 4};
    EXPECT_EQ(call(3), (fetch_list{2, 3, 4}));
    EXPECT_EQ(aligned_w, 640);
    EXPECT_EQ(padded_w, 644);
    EXPECT_EQ(aligned_h, 4);
}

TEST_F(FrameCache, FailedFetchEmptiesItsSlotAndIsAskedAgain)
{
    host.frame_n = 10;
    call(2);
    EXPECT_EQ(call(3), fetch_list{4});
    const size_t cells = static_cast<size_t>(aligned_h + 4) * padded_w;
    // Frame 9 will want this slot too, since 9 % 5 is 4.
    const std::vector<PIXEL_YC> frame_4(high_band[4], high_band[4] + cells);

    host.failing = {9};
    EXPECT_EQ(call(8), (fetch_list{7, 8, 9}));
    EXPECT_EQ(cache_tag[4], -1);
    EXPECT_EQ(std::memcmp(frame_4.data(), high_band[4], cells * sizeof(PIXEL_YC)), 0)
        << "a failed fetch leaves the planes as they were";
    // Frames 7 and 8 are still held; only the empty slot is asked for again.
    EXPECT_EQ(call(8), fetch_list{9});

    host.failing.clear();
    EXPECT_EQ(call(8), fetch_list{9});
    EXPECT_EQ(cache_tag[4], 9);
    EXPECT_EQ(call(8), fetch_list{});
}

}  // namespace
