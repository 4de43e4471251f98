/*
 * Sends painted frames through a whole plug-in call and reads the planes it leaves in slot 0. A
 * host sample is divided by 8, rounding down, and the row gains two mirrored columns on each side.
 * The low value is a sixteenth of a clamped sum of sixteen terms, taken from five columns of three
 * rows that lie two apart, with the centre counted twice. The high value is the working sample
 * minus the low one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/band_split.h"
#include "pipeline/split_scratch.h"
#include "tests/support/plugin_fixture.h"

namespace {

class BandSplit : public plugin_test {
protected:
    // Prepares one frame into slot 0.
    void prepare(editor_geometry g, std::function<void(int r, int x, editor::pixel_yc& p)> pixel)
    {
        host.geometry = g;
        // With a single frame there is no next one to fetch, so frame 0 is the only one prepared.
        host.frame_n = 1;
        // Paints the full max_w by max_h buffer, not just the w by h image; the tests on odd sizes
        // need the cells outside the image filled.
        host.paint = [g, pixel](int, editor::pixel_yc* image) {
            for (int r = 0; r < g.max_h; ++r)
                for (int x = 0; x < g.max_w; ++x)
                    pixel(r, x, image[r * g.max_w + x]);
        };
        host.fresh_edit();
        host.fetches.clear();
        host.proc(0);
        // A fatal failure here returns from prepare only, and the calling test carries on. The
        // check also shows that frame 0 was really prepared again rather than found in the cache.
        ASSERT_EQ(host.fetches, std::vector<int>{0});
    }
};

struct flat_case {
    editor::pixel_yc host_value;
    editor::pixel_yc low, high;
};

TEST_F(BandSplit, FlatImagesAtWorkingScale)
{
    // In the last case 32767 becomes 4095; eight terms make 32760 and the ninth clamps at 32767,
    // so low is 32767 / 16 = 2047 and high is 4095 - 2047 = 2048.
    const flat_case cases[] = {
        {{800, 0, 0}, {100, 0, 0}, {0, 0, 0}},
        {{7, -9, -1}, {0, -2, -1}, {0, 0, 0}},     // shifts round down
        {{32767, 32767, -32768}, {2047, 2047, -2048}, {2048, 2048, -2048}},  // sum clamps on its ninth term
    };
    for (const flat_case& c : cases) {
        prepare({16, 8, 16, 8}, [&](int, int, editor::pixel_yc& p) { p = c.host_value; });
        for (int r = 0; r < 8; ++r) {
            for (int x = 0; x < 16; ++x) {
                const PIXEL_YC low = low_cell(0, r, x), high = high_cell(0, r, x);
                ASSERT_EQ(low.y, c.low.y) << r << "," << x;
                ASSERT_EQ(low.cb, c.low.cb);
                ASSERT_EQ(low.cr, c.low.cr);
                ASSERT_EQ(high.y, c.high.y);
                ASSERT_EQ(high.cb, c.high.cb);
                ASSERT_EQ(high.cr, c.high.cr);
            }
        }
        // Every case prepares frame 0 at the same size, so a cache kept from the previous case
        // would satisfy the call without a fetch.
        release_cache();
        release_split_scratch();
    }
}

TEST_F(BandSplit, OneBrightPixelSpreadsOverItsFieldOnly)
{
    prepare({64, 32, 64, 32}, [](int r, int x, editor::pixel_yc& p) {
        p = {static_cast<int16_t>(r == 10 && x == 10 ? 800 : 0), 0, 0};
    });
    for (int r = 0; r < 32; ++r) {
        for (int x = 0; x < 64; ++x) {
            // 800 is 100 at working scale: the doubled centre gives 200 / 16 = 12, any other place
            // in the window 100 / 16 = 6.
            int expected = 0;
            if (r == 10 && x == 10)
                expected = 12;
            else if ((r == 8 || r == 10 || r == 12) && x >= 8 && x <= 12)
                expected = 6;
            ASSERT_EQ(low_cell(0, r, x).y, expected) << r << "," << x;
        }
    }
    // High is sample minus low: 100 - 12 at the pixel, 0 - 6 beside it, and nothing in the row of
    // the other field.
    EXPECT_EQ(high_cell(0, 10, 10).y, 88);
    EXPECT_EQ(high_cell(0, 10, 9).y, -6);
    EXPECT_EQ(high_cell(0, 9, 10).y, 0);
}

TEST_F(BandSplit, TopAndBottomBordersMirrorByField)
{
    // The working value equals the row number. Outer rows weigh 5 and the middle one 6, so row 0
    // gives (5 * 2 + 6 * 0 + 5 * 2) / 16 = 1 and row 478 gives 7633 / 16 = 477.
    prepare({16, 480, 16, 480}, [](int r, int, editor::pixel_yc& p) { p = {static_cast<int16_t>(8 * r), 0, 0}; });
    EXPECT_EQ(low_cell(0, 0, 5).y, 1);      // rows 2, 0, 2
    EXPECT_EQ(low_cell(0, 1, 5).y, 2);      // rows 3, 1, 3
    EXPECT_EQ(low_cell(0, 478, 5).y, 477);  // rows 476, 478, 477
    EXPECT_EQ(low_cell(0, 479, 5).y, 478);  // rows 477, 479, 478
}

TEST(PadRow, MirrorsAboutFirstAndLastColumnAndConvertsBelowTheLimit)
{
    std::vector<PIXEL_YC> image(720);
    for (int x = 0; x < 720; ++x)
        image[x] = {static_cast<int16_t>(8 * x), static_cast<int16_t>(-8 * x), 16};
    // Two extra columns on each side: image column x lands at padded[2 + x].
    std::vector<PIXEL_YC> padded(724);
    pad_row(padded.data(), image.data(), 0, 3 * 720, 720, 720);
    const int expected_column[] = {2, 1};
    for (int q = 0; q < 2; ++q)
        EXPECT_EQ(padded[q].y, expected_column[q]);
    EXPECT_EQ(padded[722].y, 718);
    EXPECT_EQ(padded[723].y, 717);
    EXPECT_EQ(padded[2 + 300].cb, -300);

    // Samples numbered at or past the limit keep the host's value.
    pad_row(padded.data(), image.data(), 0, 3 * 719 + 1, 720, 720);
    // The limit is 2158 and this y is sample 2157, the last one converted; cb and cr of the same
    // pixel fall past it.
    EXPECT_EQ(padded[2 + 719].y, 719);
    EXPECT_EQ(padded[2 + 719].cb, -8 * 719);
    EXPECT_EQ(padded[2 + 719].cr, 16);
    EXPECT_EQ(padded[722].cr, 2);  // column 718, converted

    // Columns past what the host's buffer holds enter as zero.
    pad_row(padded.data(), image.data(), 0, 3 * 720, 718, 720);
    // The image does hold columns 718 and 719, but with a buffer width of 718 they must not be
    // used.
    EXPECT_EQ(padded[2 + 717].y, 717);
    EXPECT_EQ(padded[2 + 718].y, 0);
    EXPECT_EQ(padded[2 + 719].cr, 0);
}

TEST(PadRow, TellsWhetherEverySampleIsInRange)
{
    struct row_case {
        const char* what;
        int column;             // the one sample that differs, in cb
        short value;            // its host value
        // Number of the first sample that is no longer divided by 8.
        long long convert_limit;
        bool in_range;
    };
    // The range is judged on the value as stored: 8 * 2048 is stored as 2048 and fails, while 8 *
    // 2047 is stored as 2047 and passes. With the limit at 3 * 63, column 63 is stored undivided.
    const row_case cases[] = {
        {"all in range", 0, 0, 3 * 64, true},
        {"converted, at the top", 40, 8 * 2047, 3 * 64, true},
        {"converted, one past the top", 40, 8 * 2048, 3 * 64, false},
        {"converted, one past the bottom", 63, -8 * 2049, 3 * 64, false},
        {"kept at host scale, out of range", 63, 2048, 3 * 63, false},
        {"kept at host scale, in range", 63, 2047, 3 * 63, true},
    };
    for (const row_case& c : cases) {
        // 800 and -800 are in range with or without the division, so the one changed cb decides
        // the answer.
        std::vector<PIXEL_YC> image(64, PIXEL_YC{800, -800, 0});
        image[c.column].cb = c.value;
        std::vector<PIXEL_YC> padded(68);
        EXPECT_EQ(pad_row(padded.data(), image.data(), 0, c.convert_limit, 64, 64), c.in_range) << c.what;
    }
}

TEST_F(BandSplit, SamplesPastTheLastWholeBlockStayAtHostScale)
{
    // 3 * 100 * 6 = 1800 samples: the last 8 are cb, cr of pixel 97 and pixels 98 and 99 of row 5.
    prepare({100, 6, 100, 6}, [](int, int, editor::pixel_yc& p) { p = {80, 80, 80}; });
    // 1800 samples hold 112 blocks of 16, or 1792 samples; y of pixel 97 in row 5 is number 1791,
    // the last converted.
    EXPECT_EQ(padded_y(0, 5, 96), 10);
    EXPECT_EQ(padded_y(0, 5, 97), 10);
    EXPECT_EQ(padded_cb(0, 5, 97), 80);
    EXPECT_EQ(padded_y(0, 5, 98), 80);
    EXPECT_EQ(padded_y(0, 4, 99), 10);
}

TEST_F(BandSplit, OddHeightReadsTheRowBelowTheImageUnconverted)
{
    // 3 * 16 * 479 samples are exactly 1437 blocks, so the image has no tail of its own and
    // conversion stops right where row 479 begins.
    prepare({16, 479, 16, 480}, [](int, int, editor::pixel_yc& p) { p = {80, 0, 0}; });
    EXPECT_EQ(padded_y(0, 478, 3), 10);
    EXPECT_EQ(padded_y(0, 479, 3), 80);
}

TEST_F(BandSplit, WidthBelowTheRowReadsColumnsBesideTheImageConverted)
{
    // 160 beside the image becomes 20, which tells a converted read from a mirrored column (10), a
    // zero or a raw 160.
    prepare({718, 4, 720, 4}, [](int, int x, editor::pixel_yc& p) {
        p = {static_cast<int16_t>(x >= 718 ? 160 : 80), 0, 0};
    });
    EXPECT_EQ(aligned_w, 720);
    EXPECT_EQ(padded_y(0, 0, 717), 10);
    EXPECT_EQ(padded_y(0, 0, 718), 20);
    EXPECT_EQ(padded_y(0, 2, 719), 20);
}

}  // namespace
