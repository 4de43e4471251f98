// Every vector kernel of the kernel table the processor can run, against its scalar twin, on
// random rows of many widths and on fills made to hit the edges: saturation, samples exactly at
// and just inside the threshold. Every row, read or written (scratch included), starts at each
// offset of 0 to 31 samples from a cache line in turn (the kernels choose streamed or ordinary
// stores by the address), with guard cells before and after it that must stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "cpu/simd_level.h"
#include "tests/support/kernel_table.h"

namespace {

std::vector<int> vector_levels()
{
    std::vector<int> levels;
    for (int level = SIMD_SSE2; level <= simd_level_from(read_simd_features()); ++level)
        levels.push_back(level);
    return levels;
}

enum fill { ANY, NOISE, TOP, BOTTOM, AT_THRESHOLD, HUGE_MIX, FILLS };

int16_t random_sample(std::mt19937& rng, int lo, int hi)
{
    return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
}

// A row of `cells` pixels around `centre` (null: free values), in the given fill.
std::vector<PIXEL_YC> make_row(std::mt19937& rng, fill f, int cells, const std::vector<PIXEL_YC>* centre, int t)
{
    std::vector<PIXEL_YC> row(cells);
    auto* s = reinterpret_cast<int16_t*>(row.data());
    const auto* c = centre ? reinterpret_cast<const int16_t*>(centre->data()) : nullptr;
    for (int i = 0; i < 3 * cells; ++i) {
        const int base = c ? c[i] : random_sample(rng, -2048, 2047);
        switch (f) {
        case ANY: s[i] = random_sample(rng, -32768, 32767); break;
        case NOISE: s[i] = static_cast<int16_t>(std::clamp(base + random_sample(rng, -24, 24), -32768, 32767)); break;
        case TOP: s[i] = 32767; break;
        case BOTTOM: s[i] = -32768; break;
        case AT_THRESHOLD: {
            const int offsets[] = {t, -t, t - 1, 1 - t, 0};
            s[i] = static_cast<int16_t>(std::clamp(base + offsets[rng() % 5], -32768, 32767));
            break;
        }
        default:
            s[i] = random_sample(rng, 0, 1) ? random_sample(rng, 20000, 32767) : random_sample(rng, -32768, -20000);
        }
    }
    return row;
}

// A row placed `offset` samples past a cache line inside a larger buffer, between guard cells.
class placed_row {
public:
    static constexpr size_t GUARD = 64;  // samples each side: two cache lines

    placed_row() = default;
    placed_row(const std::vector<PIXEL_YC>& row, int offset)
        : placed_row(std::vector<int16_t>(reinterpret_cast<const int16_t*>(row.data()),
                                          reinterpret_cast<const int16_t*>(row.data()) + 3 * row.size()),
                     offset)
    {
    }
    placed_row(const std::vector<int16_t>& row, int offset) : samples(row.size())
    {
        storage.resize(2 * GUARD + 32 + 32 + samples);
        const size_t to_line = (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64 / sizeof(int16_t);
        start = to_line + GUARD + static_cast<size_t>(offset);
        // The same guard values around the row, wherever the allocator put the buffer.
        for (size_t i = 0; i < storage.size(); ++i)
            storage[i] = static_cast<int16_t>(0x5A5A ^ ((i - start) * 7919));
        std::copy(row.begin(), row.end(), storage.begin() + static_cast<long>(start));
    }
    PIXEL_YC* data() { return reinterpret_cast<PIXEL_YC*>(storage.data() + start); }
    const PIXEL_YC* data() const { return reinterpret_cast<const PIXEL_YC*>(storage.data() + start); }
    int16_t* sample_data() { return storage.data() + start; }
    // The row and its guards, as they stand.
    std::vector<int16_t> with_guards() const
    {
        return std::vector<int16_t>(storage.begin() + static_cast<long>(start - GUARD),
                                    storage.begin() + static_cast<long>(start + samples + GUARD));
    }
    // The guards alone, for a row of scratch whose contents are the kernel's own.
    std::vector<int16_t> guards() const
    {
        const auto before = storage.begin() + static_cast<long>(start - GUARD);
        const auto after = storage.begin() + static_cast<long>(start + samples);
        std::vector<int16_t> cells(before, before + GUARD);
        cells.insert(cells.end(), after, after + GUARD);
        return cells;
    }

private:
    std::vector<int16_t> storage;
    size_t start = 0, samples = 0;
};

struct pass_input {
    placed_row planes[10];  // low cur, prev, next, cur partner, prev partner; then high
    band_rows rows(int first) const
    {
        return {planes[first].data(), planes[first + 1].data(), planes[first + 2].data(), planes[first + 3].data(),
                planes[first + 4].data()};
    }
};

std::string describe(int level, int width, fill f, const pass_settings& s, bool rescale)
{
    return std::string(simd_level_name(level)) + " width " + std::to_string(width) + " fill " + std::to_string(f) +
           " thresholds " + std::to_string(s.low_threshold[0]) + "/" + std::to_string(s.low_threshold[1]) + " " +
           std::to_string(s.high_threshold[0]) + "/" + std::to_string(s.high_threshold[1]) + " strong " +
           std::to_string(s.strong) + " rescale " + std::to_string(rescale);
}

// Each check runs every vector level of its kernel against the scalar twin.
void check(const kernel<band_pass_row_fn>& tested)
{
    std::mt19937 rng(11);
    for (int level : vector_levels()) {
        for (int round = 0; round < 1500; ++round) {
            const int width = round < 200 ? 4 + round : std::uniform_int_distribution<int>(4, 200)(rng);
            const fill f = static_cast<fill>(round % FILLS);
            pass_settings s{};
            // Sliders past their range reach the kernels too: any 16-bit threshold, where
            // mixed signs get in and the order of the saturating additions shows.
            const int t_max = round % 7 == 6 ? 32767 : 20;
            for (int k = 0; k < 3; ++k) {
                s.low_threshold[k] = random_sample(rng, 0, t_max);
                s.high_threshold[k] = random_sample(rng, 0, t_max);
            }
            s.low_threshold[2] = s.low_threshold[1];
            s.high_threshold[2] = s.high_threshold[1];
            s.high_threshold[0] = static_cast<int16_t>(2 * s.high_threshold[0]);
            s.strong = random_sample(rng, 0, 2) == 1;  // the check box is on only at exactly 1
            const bool rescale = rng() % 2;

            pass_input in;
            for (int band = 0; band < 2; ++band) {
                const auto centre = make_row(rng, f == AT_THRESHOLD ? NOISE : f, width, nullptr, 0);
                in.planes[5 * band] = placed_row(centre, (round + 5 * band) % 32);
                for (int i = 1; i < 5; ++i)
                    in.planes[5 * band + i] =
                        placed_row(make_row(rng, f, width, &centre, band ? s.high_threshold[0] : s.low_threshold[0]),
                                   (round * 7 + 3 * i + band) % 32);
            }
            const auto before = make_row(rng, ANY, width, nullptr, 0);
            placed_row expected(before, round % 32), actual(before, round % 32);
            tested.at_level[SIMD_SCALAR](expected.data(), in.rows(0), in.rows(5), width, s, rescale, {});
            tested.at_level[level](actual.data(), in.rows(0), in.rows(5), width, s, rescale, {});
            ASSERT_EQ(expected.with_guards(), actual.with_guards())
                << describe(level, width, f, s, rescale) << " offset " << round % 32;
        }
    }
}

// The rows a split writes, each placed at its own offset between guard cells; kept rows only
// when asked for.
struct split_rows {
    placed_row rows[4];  // low, high, kept low, kept high
    bool keep;

    split_rows(std::mt19937& rng, int width, bool keep_rows, int offset) : keep(keep_rows)
    {
        for (int i = 0; i < 4; ++i)
            rows[i] = placed_row(make_row(rng, ANY, width, nullptr, 0), (offset + 11 * i) % 32);
    }
    split_target target()
    {
        return {rows[0].data(), rows[1].data(), keep ? rows[2].data() : nullptr, keep ? rows[3].data() : nullptr};
    }
    bool same_as(const split_rows& other) const
    {
        for (int i = 0; i < 4; ++i)
            if (rows[i].with_guards() != other.rows[i].with_guards())
                return false;
        return true;
    }
};

void check(const kernel<split_row_fn>& tested)
{
    std::mt19937 rng(12);
    for (int level : vector_levels()) {
        for (int round = 0; round < 1500; ++round) {
            const int width = round < 200 ? 4 + round : std::uniform_int_distribution<int>(4, 200)(rng);
            const fill f = static_cast<fill>(round % FILLS);
            const auto above_row = make_row(rng, f, width + 4, nullptr, 3);
            const placed_row above(above_row, round % 32),
                centre(make_row(rng, f, width + 4, &above_row, 3), (round + 9) % 32),
                below(make_row(rng, f, width + 4, &above_row, 3), (round + 18) % 32);
            split_rows expected(rng, width, round % 2, round % 32), actual = expected;
            tested.at_level[SIMD_SCALAR](expected.target(), above.data(), centre.data(), below.data(), width);
            tested.at_level[level](actual.target(), above.data(), centre.data(), below.data(), width);
            ASSERT_TRUE(expected.same_as(actual))
                << simd_level_name(level) << " width " << width << " fill " << f << " offset " << round % 32;
        }
    }
}

// On rows in range only, where the column sums cannot saturate.
void check(const kernel<split_row_in_range_fn>& tested)
{
    std::mt19937 rng(14);
    for (int level : vector_levels()) {
        for (int round = 0; round < 1000; ++round) {
            const int width = round < 200 ? 1 + round : std::uniform_int_distribution<int>(1, 200)(rng);
            // Every sample at an end of the range is the case where a sum comes closest to saturating.
            const int edge = round % 3;
            const auto in_range_row = [&] {
                std::vector<PIXEL_YC> row(width + 4);
                auto* v = reinterpret_cast<int16_t*>(row.data());
                for (size_t i = 0; i < 3 * row.size(); ++i)
                    v[i] = edge == 0 ? random_sample(rng, -2048, 2047) : edge == 1 ? -2048 : 2047;
                return row;
            };
            const placed_row above(in_range_row(), round % 32), centre(in_range_row(), (round + 13) % 32),
                below(in_range_row(), (round + 26) % 32);
            split_rows expected(rng, width, round % 2, round % 32), actual = expected;
            // Scratch: its contents are the kernel's, its guards are not.
            placed_row column_sums(make_row(rng, ANY, width + 4, nullptr, 0), (round + 5) % 32);
            const std::vector<int16_t> guards = column_sums.guards();
            tested.at_level[SIMD_SCALAR](expected.target(), above.data(), centre.data(), below.data(), width, nullptr);
            tested.at_level[level](actual.target(), above.data(), centre.data(), below.data(), width,
                              column_sums.sample_data());
            ASSERT_TRUE(expected.same_as(actual))
                << simd_level_name(level) << " width " << width << " edge " << edge << " offset " << round % 32;
            ASSERT_EQ(column_sums.guards(), guards)
                << simd_level_name(level) << " column sums, width " << width << " offset " << (round + 5) % 32;
        }
    }
}

TEST(Kernels, SamplesInRangeFindsAnySampleOutside)
{
    std::mt19937 rng(15);
    const auto& in_range = std::get<kernel<samples_in_range_fn>>(KERNELS);
    for (int level : {SIMD_SCALAR, SIMD_SSE2, SIMD_AVX2, SIMD_AVX512}) {
        if (level > simd_level_from(read_simd_features()))
            continue;
        for (size_t n = 1; n < 200; ++n) {
            std::vector<int16_t> samples(n);
            for (auto& v : samples)
                v = random_sample(rng, -2048, 2047);
            samples[rng() % n] = (n % 2) ? -2048 : 2047;
            ASSERT_TRUE(in_range.at_level[level](samples.data(), n)) << simd_level_name(level) << " " << n;
            const int16_t outside[] = {-2049, 2048, -32768, 32767};
            samples[rng() % n] = outside[n % 4];
            ASSERT_FALSE(in_range.at_level[level](samples.data(), n)) << simd_level_name(level) << " " << n;
        }
    }
}

void check(const kernel<convert_samples_fn>& tested)
{
    std::mt19937 rng(13);
    for (int level : vector_levels()) {
        for (size_t n = 0; n < 300; ++n) {
            std::vector<int16_t> src(n), dst(n);
            // Mostly in range after conversion, with one sample just outside in some rows.
            for (auto& v : src)
                v = random_sample(rng, -16384, 16383);
            if (n > 0 && n % 3 == 0)
                src[rng() % n] = (n % 2) ? 16384 : -16385;
            if (n % 11 == 0)
                for (auto& v : src)
                    v = random_sample(rng, -32768, 32767);
            for (auto& v : dst)
                v = random_sample(rng, -32768, 32767);
            const int offset = static_cast<int>(n % 32);
            placed_row source(src, (offset + 7) % 32), expected(dst, offset), actual(dst, offset);
            const bool expected_in_range =
                tested.at_level[SIMD_SCALAR](expected.sample_data(), source.sample_data(), n);
            ASSERT_EQ(tested.at_level[level](actual.sample_data(), source.sample_data(), n), expected_in_range)
                << simd_level_name(level) << " " << n;
            ASSERT_EQ(expected.with_guards(), actual.with_guards()) << simd_level_name(level) << " " << n;
        }
    }
}

void check(const kernel<rescale_samples_fn>& tested)
{
    std::mt19937 rng(16);
    for (int level : vector_levels()) {
        for (size_t n = 0; n < 300; ++n) {
            std::vector<int16_t> samples(n);
            for (auto& v : samples)
                v = random_sample(rng, -32768, 32767);
            const int offset = static_cast<int>(n % 32);
            placed_row expected(samples, offset), actual(samples, offset);
            tested.at_level[SIMD_SCALAR](expected.sample_data(), n);
            tested.at_level[level](actual.sample_data(), n);
            ASSERT_EQ(expected.with_guards(), actual.with_guards()) << simd_level_name(level) << " " << n;
        }
    }
}

// The guards hold samples out of range: a kernel that reads past either end of its row can
// answer differently from its twin.
void check(const kernel<samples_in_range_fn>& tested)
{
    std::mt19937 rng(17);
    const int16_t outside[] = {-2049, 2048, -32768, 32767};
    for (int level : vector_levels()) {
        for (size_t n = 0; n < 300; ++n) {
            std::vector<int16_t> samples(n);
            for (auto& v : samples)
                v = n % 5 == 4 ? (rng() % 2 ? -2048 : 2047) : random_sample(rng, -2048, 2047);
            // One sample out of range in some rows: at either end, or anywhere.
            if (n > 0 && n % 3 == 1) {
                const size_t at[] = {0, n - 1, rng() % n};
                samples[at[(n / 3) % 3]] = outside[(n / 3) % 4];
            }
            placed_row row(samples, static_cast<int>(n % 32));
            const std::vector<int16_t> before = row.with_guards();
            ASSERT_EQ(tested.at_level[level](row.sample_data(), n), tested.at_level[SIMD_SCALAR](row.sample_data(), n))
                << simd_level_name(level) << " " << n << " offset " << n % 32;
            ASSERT_EQ(row.with_guards(), before) << simd_level_name(level) << " " << n;
        }
    }
}

template <class Fn>
class kernel_test : public testing::Test {
public:
    explicit kernel_test(const kernel<Fn>& k) : k_(k) {}
    void TestBody() override { check(k_); }

private:
    const kernel<Fn>& k_;
};

// One test per kernel of the table, named after it.
[[maybe_unused]] const bool REGISTERED = [] {
    for_each_kernel([](const auto& k) {
        using fn = typename std::remove_cvref_t<decltype(k)>::signature;
        testing::RegisterTest("KernelMatchesScalar", k.name, nullptr, nullptr, __FILE__, __LINE__,
                              [&k]() -> testing::Test* { return new kernel_test<fn>(k); });
    });
    return true;
}();

}  // namespace
