/*
 * Pins the arithmetic of the two scalar row kernels on hand-computed pixels. Both average the
 * current sample with the neighbours that differ from it by less than the threshold. The low-band
 * kernel overwrites its output with that mean, while the high-band one adds it to what the output
 * already holds, so the low band has to run first when both write the same row, as in the last
 * test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/band_pass_kernels.h"

namespace {

// One pixel per row is enough to see which sample plays which role.
struct one_pixel_rows {
    PIXEL_YC cur, prev, next, cur_partner, prev_partner;
    // The pointers lead into this object, so it must outlive the kernel call.
    band_rows rows() const { return {&cur, &prev, &next, &cur_partner, &prev_partner}; }
};

TEST(LowBandPassRow, WorkedExampleOverwritesTheOutput)
{
    // Luma window 95 to 105, ends excluded: 102 and 96 enter, 105 and 95 do not, and 298 / 3 gives
    // 99. For cb, -61 / 3 gives -20.
    const one_pixel_rows in{{100, -20, 7}, {102, -22, 7}, {105, -17, 7}, {96, -19, 7}, {95, -25, 7}};
    const int16_t threshold[3] = {5, 3, 3};
    PIXEL_YC out{1234, 1234, 1234};
    low_band_pass_row_scalar(&out, in.rows(), 1, threshold);
    EXPECT_EQ(out.y, 99);
    EXPECT_EQ(out.cb, -20);
    EXPECT_EQ(out.cr, 7);
}

TEST(LowBandPassRow, CandidatesAreAddedPrevNextPartnerPrevPartner)
{
    // Only this order clamps after the two positives: 0 + 30000 + 30000 -> 32767, - 60000.
    const one_pixel_rows in{{0, 0, 0}, {30000, 0, 0}, {30000, 0, 0}, {-30000, 0, 0}, {-30000, 0, 0}};
    const int16_t threshold[3] = {32767, 0, 0};
    PIXEL_YC out{};
    low_band_pass_row_scalar(&out, in.rows(), 1, threshold);
    // Adding the negatives first would end at 27232 and alternating the signs at 0, so neither
    // passes.
    EXPECT_LT(out.y, -5000);  // -27233 / 5
}

struct high_case {
    const char* what;
    bool strong;
    PIXEL_YC before;
    int16_t expected_y;
};

TEST(HighBandPassRow, AddsTheMeanOfItsVariantsNeighbours)
{
    // Luma: centre 40, threshold 6; P 44 in, N 47 out, Cp 35 in, Pp 34 out.
    const one_pixel_rows in{{40, 0, 0}, {44, 0, 0}, {47, 0, 0}, {35, 0, 0}, {34, 0, 0}};
    const int16_t threshold[3] = {6, 0, 0};
    // Strong: (40 + 44 + 35) / 3 rounds to 40. Without the partner rows: (40 + 44) / 2 = 42, and
    // 32740 + 42 clamps.
    const high_case cases[] = {
        {"strong", true, {100, 0, 0}, 140},
        {"temporal only", false, {100, 0, 0}, 142},
        {"saturates upwards", true, {32767, 0, 0}, 32767},
        {"saturates near the top", false, {32740, 0, 0}, 32767},
    };
    for (const high_case& c : cases) {
        PIXEL_YC out = c.before;
        high_band_pass_row_scalar(&out, in.rows(), 1, threshold, c.strong);
        EXPECT_EQ(out.y, c.expected_y) << c.what;
    }
}

TEST(HighBandPassRow, NegativeMeanSaturatesAtTheBottom)
{
    const PIXEL_YC v{-50, -50, -50};
    const one_pixel_rows in{v, v, v, v, v};
    const int16_t threshold[3] = {2, 2, 2};
    PIXEL_YC out{-32768, -32760, 0};
    high_band_pass_row_scalar(&out, in.rows(), 1, threshold, true);
    EXPECT_EQ(out.y, -32768);
    EXPECT_EQ(out.cb, -32768);
    EXPECT_EQ(out.cr, -50);
}

TEST(HighBandPassRow, PartnerRowOnlyCountsWhenStrong)
{
    // Cp is the only neighbour within the threshold.
    const one_pixel_rows in{{10, 10, 10}, {50, 50, 50}, {50, 50, 50}, {12, 12, 12}, {50, 50, 50}};
    const int16_t threshold[3] = {4, 4, 4};
    // Both start at zero, so the result is the mean itself: (10 + 12) / 2, or 10 alone.
    PIXEL_YC strong{}, temporal{};
    high_band_pass_row_scalar(&strong, in.rows(), 1, threshold, true);
    high_band_pass_row_scalar(&temporal, in.rows(), 1, threshold, false);
    EXPECT_EQ(strong.y, 11);
    EXPECT_EQ(temporal.y, 10);
}

TEST(BandPassRows, WriteExactlyTheirWidth)
{
    std::vector<PIXEL_YC> plane(8, PIXEL_YC{3, 3, 3});
    const band_rows rows{plane.data(), plane.data(), plane.data(), plane.data(), plane.data()};
    const int16_t threshold[3] = {5, 5, 5};
    // The low band replaces -7 with 3 and the high band adds 3, giving 6; an untouched pixel keeps
    // -7.
    std::vector<PIXEL_YC> out(8, PIXEL_YC{-7, -7, -7});
    low_band_pass_row_scalar(out.data(), rows, 5, threshold);
    high_band_pass_row_scalar(out.data(), rows, 5, threshold, true);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(out[x].y, x < 5 ? 6 : -7) << x;
}

}  // namespace
