/*
 * Checks the row conversions between 8-bit planes with halved chroma and rows of PIXEL_YC, in two
 * stages. The scalar forms are first held against the sample mappings, code by code and host value
 * by host value, with chroma averaging checked separately. The vector forms are then held against
 * the scalar ones, so a wrong scalar form would mislead the second stage too. Each vector form
 * returns how many pixels it did, and the scalar form finishes the row from there. Generators have
 * fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "cpu/simd_level.h"
#include "tool/frames/cache_aligned.h"
#include "tool/conversion/host_samples.h"
#include "tool/conversion/sample_kernels.h"

namespace {

// Only the size is set, so whatever else the mappings read comes from the defaults of
// video_format.
video_format limited8()
{
    video_format f;
    f.width = 2;
    f.height = 2;
    return f;
}

const sample_mapping LUMA = luma_mapping(limited8()), CHROMA = chroma_mapping(limited8());

TEST(SampleKernels, ScalarFormGoesInByTheMappingForEveryCode)
{
    // Luma runs through its codes twice because two pixels share a chroma sample: pixel 300 has
    // luma 44 and chroma sample 150, with cb 150 and cr 105. Since cr counts down, it differs from
    // cb at every index, which exposes swapped planes.
    std::vector<uint8_t> luma(512), cb(256), cr(256);
    for (int i = 0; i < 512; ++i)
        luma[i] = static_cast<uint8_t>(i % 256);
    for (int i = 0; i < 256; ++i) {
        cb[i] = static_cast<uint8_t>(i);
        cr[i] = static_cast<uint8_t>(255 - i);
    }
    std::vector<PIXEL_YC> row(512);
    limited8_to_host_row_scalar(row.data(), luma.data(), cb.data(), cr.data(), 512);
    for (int x = 0; x < 512; ++x) {
        ASSERT_EQ(row[x].y, LUMA.to_host_luma(luma[x])) << x;
        // Chroma is repeated, not interpolated: pixels 2k and 2k + 1 both take sample k.
        ASSERT_EQ(row[x].cb, CHROMA.to_host_chroma(cb[x / 2])) << x;
        ASSERT_EQ(row[x].cr, CHROMA.to_host_chroma(cr[x / 2])) << x;
    }
}

// Every host value as a pixel of a row given for both rows: luma by the mapping, and chroma,
// the mean of four equal values, too.
TEST(SampleKernels, ScalarFormComesBackByTheMappingForEveryHostValue)
{
    std::vector<PIXEL_YC> row(65536 * 2);
    // The counter is an int because an int16_t could never pass 32767 and end the loop. Value h
    // fills pixels 2(h + 32768) and the next, so h = 0 is at 65536 and 65537 and gives chroma
    // sample 32768.
    for (int h = -32768; h <= 32767; ++h) {
        const auto v = static_cast<int16_t>(h);
        row[2 * (h + 32768)] = row[2 * (h + 32768) + 1] = {v, v, v};
    }
    std::vector<uint8_t> luma(row.size()), cb(65536), cr(65536);
    limited8_from_host_rows_scalar(luma.data(), nullptr, cb.data(), cr.data(), row.data(), row.data(),
                                   static_cast<int>(row.size()));
    for (int h = -32768; h <= 32767; ++h) {
        ASSERT_EQ(luma[2 * (h + 32768)], LUMA.from_host_luma(h)) << h;
        ASSERT_EQ(cb[h + 32768], CHROMA.from_host_chroma(h)) << h;
        ASSERT_EQ(cr[h + 32768], CHROMA.from_host_chroma(h)) << h;
    }
}

TEST(SampleKernels, ScalarChromaIsTheRoundedMeanOfTheFourPixels)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> host(-2600, 2600);
    const int width = 7;  // the last sample covers one column
    std::vector<PIXEL_YC> r0(width), r1(width);
    std::vector<uint8_t> luma0(width), luma1(width), cb(4), cr(4);
    for (int round = 0; round < 2000; ++round) {
        for (auto* row : {&r0, &r1})
            for (auto& p : *row)
                p = {0, static_cast<int16_t>(host(rng)), static_cast<int16_t>(host(rng))};
        limited8_from_host_rows_scalar(luma0.data(), luma1.data(), cb.data(), cr.data(), r0.data(), r1.data(), width);
        for (int cx = 0; cx < 4; ++cx) {
            // For cx = 2 the columns are 4 and 5, four pixels over both rows. For cx = 3, x1 is
            // held to 6, equal to x0, so the mean is over two pixels, one from each row.
            const int x0 = 2 * cx, x1 = std::min(x0 + 1, width - 1), n = x1 > x0 ? 4 : 2;
            double sum = r0[x0].cb + r1[x0].cb, sum_cr = r0[x0].cr + r1[x0].cr;
            if (x1 > x0) {
                sum += r0[x1].cb + r1[x1].cb;
                sum_cr += r0[x1].cr + r1[x1].cr;
            }
            // Halves round upwards for negative means too: a sum of -6 over 4 is -1.5 and becomes
            // -1, where std::round would give -2.
            ASSERT_EQ(cb[cx], CHROMA.from_host_chroma(static_cast<int>(std::floor(sum / n + 0.5)))) << cx;
            ASSERT_EQ(cr[cx], CHROMA.from_host_chroma(static_cast<int>(std::floor(sum_cr / n + 0.5)))) << cx;
        }
    }
}

// The vector forms against the scalar one, the way they are called: the vector form's share,
// then the scalar form for the rest, on rows of every width up to a few vectors, at every
// offset from a cache line, with guard cells around every output.
struct vector_form {
    const char* name;
    int level;
    int step;  // pixels a vector step: the form does every whole step of a row
    int (*to_host)(PIXEL_YC*, const uint8_t*, const uint8_t*, const uint8_t*, int);
    // Outputs come first: upper luma, lower luma (null when there is no second row to write), cb,
    // cr. Like to_host, it returns the pixels done, not the chroma samples.
    int (*from_host)(uint8_t*, uint8_t*, uint8_t*, uint8_t*, const PIXEL_YC*, const PIXEL_YC*, int);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const vector_form& form, std::ostream* os)
{
    *os << form.name;
}

const vector_form VECTOR_FORMS[] = {
    {"avx2", SIMD_AVX2, 16, limited8_to_host_row_avx2, limited8_from_host_rows_avx2},
    {"avx512", SIMD_AVX512, 32, limited8_to_host_row_avx512, limited8_from_host_rows_avx512},
};

// Rows stream from a cache line (offset 24 here), at widths of one and of several vector steps.
constexpr int GUARD = 8, MAX_WIDTH = 100;

// Cells from a cache line, so that every alignment of a row is among the offsets.
template <class T>
struct guarded_row {
    std::vector<T, cache_aligned<T>> cells = std::vector<T, cache_aligned<T>>(MAX_WIDTH + 64 + 2 * GUARD);
    // With the largest offset, 31, and the full width of 100, a row covers cells 39 to 138 of 180,
    // so guard cells remain on both sides.
    T* at(int offset) { return cells.data() + GUARD + offset; }
};

class SampleKernelsVector : public testing::TestWithParam<vector_form> {
protected:
    void SetUp() override
    {
        // Levels are compared by order, so a higher one must include the lower ones. Skipping in
        // SetUp keeps the test body, and with it the unsupported instructions, from running.
        if (simd_level_from(read_simd_features()) < GetParam().level)
            GTEST_SKIP() << "this processor does not run " << GetParam().name;
    }
};

TEST_P(SampleKernelsVector, GoesInAsTheScalarFormDoes)
{
    const vector_form& form = GetParam();
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        for (int width = 1; width <= MAX_WIDTH; ++width) {
            // A hundred consecutive widths take the offset through all 32 values in each round.
            const int offset = (width + round) % 32;
            guarded_row<uint8_t> luma, cb, cr;
            for (auto* plane : {&luma, &cb, &cr})
                for (auto& v : plane->cells)
                    v = static_cast<uint8_t>(round == 0 ? 255 * (rng() % 2) : rng() % 256);
            guarded_row<PIXEL_YC> want, got;
            for (auto& p : want.cells)
                p = {static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
            // Both outputs start from the same random fill, so comparing all cells afterwards also
            // catches a write outside the row.
            got.cells = want.cells;
            limited8_to_host_row_scalar(want.at(offset), luma.at(offset), cb.at(offset / 2), cr.at(offset / 2), width);
            const int done = form.to_host(got.at(offset), luma.at(offset), cb.at(offset / 2), cr.at(offset / 2), width);
            // At width 70 both forms do 64 pixels; at width 31 the 16-pixel form does 16 and the
            // 32-pixel form none. The count is even, so done / 2 is exactly where the remaining
            // chroma starts.
            ASSERT_EQ(done, width / form.step * form.step);
            // When the width is a whole number of steps, this call has width 0 and must write
            // nothing.
            limited8_to_host_row_scalar(got.at(offset + done), luma.at(offset + done), cb.at(offset / 2 + done / 2),
                                        cr.at(offset / 2 + done / 2), width - done);
            for (size_t i = 0; i < want.cells.size(); ++i) {
                ASSERT_EQ(got.cells[i].y, want.cells[i].y) << form.name << " width " << width << " cell " << i;
                ASSERT_EQ(got.cells[i].cb, want.cells[i].cb) << form.name << " width " << width << " cell " << i;
                ASSERT_EQ(got.cells[i].cr, want.cells[i].cr) << form.name << " width " << width << " cell " << i;
            }
        }
    }
}

int16_t host_value(std::mt19937& rng, int round)
{
    switch (round % 3) {
    case 0: return static_cast<int16_t>(rng() % 2 ? 32767 : -32768);  // the extremes
    case 1: return static_cast<int16_t>(rng());
    // Gives -600 to 4599.
    default: return static_cast<int16_t>(static_cast<int>(rng() % 5200) - 600);  // around the codes
    }
}

TEST_P(SampleKernelsVector, ComesBackAsTheScalarFormDoes)
{
    const vector_form& form = GetParam();
    std::mt19937 rng(12);
    for (int round = 0; round < 6; ++round) {
        for (int width = 1; width <= MAX_WIDTH; ++width) {
            const int offset = static_cast<int>(rng() % 32) & ~1;
            // Six rounds pair each of the three kinds of host_value once with two rows and once
            // with one: the extremes, for instance, come in rounds 0 and 3.
            const bool single_row = round % 2 == 1;
            guarded_row<PIXEL_YC> r0, r1;
            for (auto* row : {&r0, &r1})
                for (auto& p : row->cells)
                    p = {host_value(rng, round), host_value(rng, round), host_value(rng, round)};
            // A single row is passed as both sources, so chroma is averaged from that row alone.
            const PIXEL_YC* second = single_row ? r0.at(offset) : r1.at(offset);
            guarded_row<uint8_t> want[4], got[4];
            for (int k = 0; k < 4; ++k) {
                for (auto& v : want[k].cells)
                    v = static_cast<uint8_t>(rng());
                got[k].cells = want[k].cells;
            }
            // Moves the output pointers past the pixels done, chroma by half as many. A null
            // second luma must stay null rather than be advanced.
            const auto outputs = [&](guarded_row<uint8_t>* o, int done) {
                return std::array<uint8_t*, 4>{o[0].at(offset + done), single_row ? nullptr : o[1].at(offset + done),
                                                o[2].at(offset / 2 + done / 2), o[3].at(offset / 2 + done / 2)};
            };
            auto w = outputs(want, 0);
            limited8_from_host_rows_scalar(w[0], w[1], w[2], w[3], r0.at(offset), second, width);
            auto g = outputs(got, 0);
            const int done = form.from_host(g[0], g[1], g[2], g[3], r0.at(offset), second, width);
            ASSERT_EQ(done, width / form.step * form.step);
            g = outputs(got, done);
            limited8_from_host_rows_scalar(g[0], g[1], g[2], g[3], r0.at(offset + done), second + done, width - done);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(got[k].cells, want[k].cells) << form.name << " width " << width << " output " << k;
        }
    }
}

// Every host value, as luma and as four equal chroma values: the vector forms' arithmetic is
// exact only within the clamped range, so all of it is gone through.
TEST_P(SampleKernelsVector, ComesBackAsTheScalarFormDoesForEveryHostValue)
{
    const vector_form& form = GetParam();
    std::vector<PIXEL_YC> row(65536 * 2);
    for (int h = -32768; h <= 32767; ++h) {
        const auto v = static_cast<int16_t>(h);
        row[2 * (h + 32768)] = row[2 * (h + 32768) + 1] = {v, v, v};
    }
    const int width = static_cast<int>(row.size());
    std::vector<uint8_t> want[3] = {std::vector<uint8_t>(width), std::vector<uint8_t>(width / 2),
                                    std::vector<uint8_t>(width / 2)};
    // Copied before the scalar run, so these hold zeros and not the expected results.
    std::vector<uint8_t> got[3] = {want[0], want[1], want[2]};
    limited8_from_host_rows_scalar(want[0].data(), nullptr, want[1].data(), want[2].data(), row.data(), row.data(),
                                   width);
    // The width, 131072, is a multiple of both steps, so the vector form must do the whole row and
    // no scalar remainder can hide an error.
    ASSERT_EQ(form.from_host(got[0].data(), nullptr, got[1].data(), got[2].data(), row.data(), row.data(), width),
              width);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(got[k], want[k]) << form.name << " output " << k;
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Every, SampleKernelsVector, testing::ValuesIn(VECTOR_FORMS),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
