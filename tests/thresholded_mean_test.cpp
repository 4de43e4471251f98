#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "pipeline/sample_math.h"

namespace {

float machine_reciprocal(int n)
{
    return _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(static_cast<float>(n))));
}

// A product through the estimate, rounded and then clamped to 16 bits: an estimate above 1/n
// takes an extreme sum past the range.
long clamped_product(long sum, float reciprocal)
{
    return std::clamp(std::lrint(static_cast<float>(sum) * reciprocal), -32768L, 32767L);
}

struct mean_case {
    const char* what;
    int16_t centre, threshold;
    std::vector<int16_t> candidates;
    int16_t expected;
};

// Sums stay within |1365| and no mean is an exact half, so any estimate within the bound
// gives these results.
const mean_case MEAN_CASES[] = {
    {"luma of the worked example", 100, 5, {102, 105, 96, 95}, 99},
    {"cb of the worked example", -20, 3, {-22, -17, -19, -25}, -20},
    {"cr of the worked example", 7, 3, {7, 7, 7, 7}, 7},
    {"first frame counts the centre twice", 100, 5, {100, 103, 98, 98}, 100},
    {"strong high band", 40, 6, {44, 47, 35, 34}, 40},
    {"temporal-only high band", 40, 6, {44, 47}, 42},
    {"threshold 0 includes nothing", 100, 0, {100, 100, 100, 100}, 100},
    {"threshold 1 includes only equals", 10, 1, {11, 9, 10, 10}, 10},
    {"a candidate exactly t away is out", 0, 4, {4, -4, 3, -3}, 0},
    {"a candidate t - 1 away is in", 0, 4, {3, 3, 3, 9}, 2},
    {"negative means round to nearest", -100, 10, {-103, -104, -120, -120}, -102},
};

TEST(ThresholdedMean, MatchesRoundedMeanWithinTheExactRange)
{
    for (const mean_case& c : MEAN_CASES) {
        EXPECT_EQ(thresholded_mean(c.centre, c.threshold, c.candidates.data(), static_cast<int>(c.candidates.size())),
                  c.expected)
            << c.what;
    }
}

TEST(ThresholdedMean, EveryCountAndSumInRangeRoundsToNearest)
{
    for (int n = 1; n <= 5; ++n) {
        for (int s = -1365; s <= 1365; ++s) {
            const double mean = static_cast<double>(s) / n;
            if (std::abs(mean - std::trunc(mean)) == 0.5)
                continue;
            ASSERT_EQ(mean_by_estimate(static_cast<int16_t>(s), n), std::lround(mean)) << s << " / " << n;
        }
    }
}

// Exact halves go the way the estimate errs: towards zero when it lies below 1/n, away from
// zero when above, to even only when it is exact.
TEST(ThresholdedMean, ExactHalvesFollowTheEstimatesError)
{
    for (int n : {2, 4}) {
        const float r = machine_reciprocal(n);
        for (int s : {3, -3, 5, -5, 6, -6, 10, -10}) {
            const double mean = static_cast<double>(s) / n;
            if (std::abs(mean - std::trunc(mean)) != 0.5)
                continue;
            long expected;
            if (r < 1.0f / n)
                expected = std::lround(std::trunc(mean));
            else if (r > 1.0f / n)
                expected = std::lround(mean);  // lround rounds halves away from zero
            else
                expected = std::lrint(mean);
            EXPECT_EQ(mean_by_estimate(static_cast<int16_t>(s), n), expected) << s << " / " << n;
        }
    }
}

TEST(ThresholdedMean, BoundsSaturateSoExtremesAreExcluded)
{
    // The centre stays alone (count 1); past |1365| even that goes through the estimate.
    const float r = machine_reciprocal(1);
    const int16_t at_top[] = {32767, 32767};
    EXPECT_EQ(thresholded_mean(32767, 5, at_top, 2), clamped_product(32767, r));
    const int16_t at_bottom[] = {-32768, -32768};
    EXPECT_EQ(thresholded_mean(-32768, 3, at_bottom, 2), clamped_product(-32768, r));
    const int16_t inside[] = {32766, -32767};
    EXPECT_EQ(thresholded_mean(32767, 5, inside, 2), clamped_product(32767, machine_reciprocal(2)))
        << "32767 + 32766 clamps";
}

TEST(ThresholdedMean, SumSaturatesInCandidateOrder)
{
    // 0 + 30000 + 30000 clamps at 32767 before the negatives come: 32767 - 60000 = -27233.
    const int16_t candidates[] = {30000, 30000, -30000, -30000};
    const float r = machine_reciprocal(5);
    const long expected = clamped_product(-27233, r);
    EXPECT_EQ(thresholded_mean(0, 32767, candidates, 4), expected);
    EXPECT_NE(expected, 0);  // what an unsaturated sum would give
}

}  // namespace
