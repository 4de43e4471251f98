// The whole filter at each vector level gives what it gives at the scalar level, frame by
// frame, over a host session with seeks, resets, size changes and every setting.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cpu/simd_level.h"
#include "tests/support/plugin_fixture.h"

namespace {

struct session_step {
    int frame;
    editor_geometry geometry;
    int track[4];
    int check;
    bool reset;
};

// The calls depend on the seed alone, so each level can replay the same list. The size changes at
// steps 0, 13, 26 and 39. About seven steps in ten move on by one frame and the rest jump to a
// frame from 0 to 29.
std::vector<session_step> random_session(uint32_t seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<session_step> steps;
    editor_geometry g{0, 0, 0, 0};
    int frame = 0;
    for (int i = 0; i < 40; ++i) {
        if (i % 13 == 0) {
            const int w = pick(4, 260), h = pick(3, 40);
            // max_w is w rounded up to a multiple of four plus 0 to 9, and max_h is h rounded up
            // to even plus 0 or 1: w = 5, h = 3 gives 8 to 17 and 4 or 5.
            g = {w, h, (w + 3) / 4 * 4 + pick(0, 9), (h + 1) / 2 * 2 + pick(0, 1)};
        }
        frame = pick(0, 9) < 7 ? frame + 1 : pick(0, 29);
        steps.push_back(
            {frame % 30, g, {pick(0, 10), pick(0, 10), pick(0, 10), pick(0, 10)}, pick(0, 2), pick(0, 9) == 0});
    }
    return steps;
}

class LevelSessions : public plugin_test {
protected:
    // Releasing the cache and scratch first keeps results of one level from being reused at the
    // next.
    std::vector<std::vector<editor::pixel_yc>> run(int level, const std::vector<session_step>& steps, uint32_t content)
    {
        release_cache();
        release_split_scratch();
        simd_level = level;
        host.frame_n = 30;
        std::vector<std::vector<editor::pixel_yc>> outputs;
        for (const session_step& s : steps) {
            host.geometry = s.geometry;
            host.paint = [&host = host, content](int n, editor::pixel_yc* image) {
                // Mostly noise near the thresholds, with extremes that saturate.
                paint_noise(image, host.geometry, n + static_cast<int>(content), 1200, 60);
                // The step is odd, so the extremes alternate: frame 3 sets samples 3, 56 and 109
                // to 32767, -32768 and 32767.
                for (int i = n % 7; i < host.geometry.max_w * host.geometry.max_h; i += 53)
                    image[i].y = (i & 1) ? 32767 : -32768;
            };
            std::copy(std::begin(s.track), std::end(s.track), host.track);
            host.check[0] = s.check;
            if (s.reset)
                host.update();
            // Refilled after the size is set, so samples the filter leaves alone hold the same
            // pattern in both runs.
            host.fresh_edit();
            host.proc(s.frame);
            outputs.push_back(host.edit);
        }
        simd_level = SIMD_SCALAR;
        return outputs;
    }
};

TEST_F(LevelSessions, EveryLevelGivesTheScalarOutput)
{
    const int best = simd_level_from(read_simd_features());
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const auto steps = random_session(seed);
        const auto expected = run(SIMD_SCALAR, steps, seed);
        for (int level = SIMD_SSE2; level <= best; ++level) {
            const auto actual = run(level, steps, seed);
            for (size_t i = 0; i < steps.size(); ++i) {
                // Compares the whole buffer, padding included; both runs sized it from the same
                // step.
                ASSERT_EQ(std::memcmp(expected[i].data(), actual[i].data(),
                                      expected[i].size() * sizeof(editor::pixel_yc)), 0)
                    << simd_level_name(level) << ", seed " << seed << ", call " << i;
            }
        }
    }
}

}  // namespace
