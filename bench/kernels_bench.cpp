// Each kernel at each level the processor has, on one 1920-pixel row held in the caches.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_frames.h"
#include "cpu/simd_level.h"
#include "pipeline/band_pass_kernels.h"
#include "pipeline/band_split_kernels.h"
#include "pipeline/output_rescale.h"

namespace {

constexpr int WIDTH = 1920;

bool level_available(benchmark::State& state, int level)
{
    if (level <= simd_level_from(read_simd_features()))
        return true;
    state.SkipWithError("level not supported here");
    return false;
}

void finish(benchmark::State& state, int level)
{
    state.SetItemsProcessed(state.iterations() * WIDTH);
    state.SetLabel(simd_level_name(level));
}

void band_pass_row_bench(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!level_available(state, level))
        return;
    std::vector<std::vector<PIXEL_YC>> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(noise_frame<PIXEL_YC>(WIDTH, i));
    const band_rows low{rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
    const band_rows high{rows[5].data(), rows[6].data(), rows[7].data(), rows[8].data(), rows[9].data()};
    const pass_settings s{{5, 5, 5}, {10, 5, 5}, true};
    std::vector<PIXEL_YC> out(WIDTH);
    for (auto _ : state) {
        band_pass_row(level, out.data(), low, high, WIDTH, s, true, {});
        benchmark::ClobberMemory();
    }
    finish(state, level);
}

void split_row_bench(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!level_available(state, level))
        return;
    const auto above = noise_frame<PIXEL_YC>(WIDTH + 4, 1), centre = noise_frame<PIXEL_YC>(WIDTH + 4, 2), below = noise_frame<PIXEL_YC>(WIDTH + 4, 3);
    std::vector<PIXEL_YC> low(WIDTH), high(WIDTH);
    for (auto _ : state) {
        split_row(level, {low.data(), high.data(), nullptr, nullptr}, above.data(), centre.data(), below.data(), WIDTH);
        benchmark::ClobberMemory();
    }
    finish(state, level);
}

void split_row_in_range_bench(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!level_available(state, level))
        return;
    const auto above = noise_frame<PIXEL_YC>(WIDTH + 4, 1), centre = noise_frame<PIXEL_YC>(WIDTH + 4, 2), below = noise_frame<PIXEL_YC>(WIDTH + 4, 3);
    std::vector<PIXEL_YC> low(WIDTH), high(WIDTH);
    std::vector<int16_t> column_sums(3 * (WIDTH + 4));
    for (auto _ : state) {
        split_row_in_range(level, {low.data(), high.data(), nullptr, nullptr}, above.data(), centre.data(), below.data(), WIDTH,
                           column_sums.data());
        benchmark::ClobberMemory();
    }
    finish(state, level);
}

void convert_samples_bench(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!level_available(state, level))
        return;
    const auto src = noise_frame<PIXEL_YC>(WIDTH, 1);
    std::vector<PIXEL_YC> dst(WIDTH);
    for (auto _ : state) {
        convert_samples(level, reinterpret_cast<int16_t*>(dst.data()), reinterpret_cast<const int16_t*>(src.data()),
                        3 * WIDTH);
        benchmark::ClobberMemory();
    }
    finish(state, level);
}

void rescale_samples_bench(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!level_available(state, level))
        return;
    auto samples = noise_frame<PIXEL_YC>(WIDTH, 1);
    for (auto _ : state) {
        rescale_samples(level, reinterpret_cast<int16_t*>(samples.data()), 3 * WIDTH);
        benchmark::ClobberMemory();
    }
    finish(state, level);
}

}  // namespace

BENCHMARK(band_pass_row_bench)->DenseRange(SIMD_SCALAR, SIMD_AVX512);
BENCHMARK(split_row_bench)->DenseRange(SIMD_SCALAR, SIMD_AVX512);
BENCHMARK(split_row_in_range_bench)->DenseRange(SIMD_SCALAR, SIMD_AVX512);
BENCHMARK(convert_samples_bench)->DenseRange(SIMD_SCALAR, SIMD_AVX512);
BENCHMARK(rescale_samples_bench)->DenseRange(SIMD_SCALAR, SIMD_AVX512);
