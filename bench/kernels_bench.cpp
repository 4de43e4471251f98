// Each kernel of the kernel table at each level the processor has, on one 1920-pixel row held
// in the caches.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "cpu/simd_level.h"
#include "tests/support/kernel_table.h"

namespace {

// Pixels in the row each kernel is given, and the items counted for one iteration.
constexpr int WIDTH = 1920;

// One timing loop per kernel signature: f is the kernel's form at one level.
void run_kernel(band_pass_row_fn* f, benchmark::State& state)
{
    std::vector<std::vector<PIXEL_YC>> rows;
    // Seeds 0 to 9 give ten different rows.
    for (int i = 0; i < 10; ++i)
        rows.push_back(noise_frame<PIXEL_YC>(WIDTH, i));
    // Rows 0 to 4 serve as the low band and 5 to 9 as the high. Both structures hold bare
    // pointers, so rows has to outlive the loop.
    const band_rows low{rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
    const band_rows high{rows[5].data(), rows[6].data(), rows[7].data(), rows[8].data(), rows[9].data()};
    const pass_settings s{{5, 5, 5}, {10, 5, 5}, true};
    std::vector<PIXEL_YC> out(WIDTH);
    for (auto _ : state) {
        f(out.data(), low, high, WIDTH, s, true, {});
        // Makes the compiler treat the output as read, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
}

void run_kernel(split_row_fn* f, benchmark::State& state)
{
    // The source rows have 1924 pixels although the kernel is told 1920; the output rows have
    // exactly 1920.
    const auto above = noise_frame<PIXEL_YC>(WIDTH + 4, 1), centre = noise_frame<PIXEL_YC>(WIDTH + 4, 2),
               below = noise_frame<PIXEL_YC>(WIDTH + 4, 3);
    std::vector<PIXEL_YC> low(WIDTH), high(WIDTH);
    for (auto _ : state) {
        f({low.data(), high.data(), nullptr, nullptr}, above.data(), centre.data(), below.data(), WIDTH);
        benchmark::ClobberMemory();
    }
}

void run_kernel(split_row_in_range_fn* f, benchmark::State& state)
{
    const auto above = noise_frame<PIXEL_YC>(WIDTH + 4, 1), centre = noise_frame<PIXEL_YC>(WIDTH + 4, 2),
               below = noise_frame<PIXEL_YC>(WIDTH + 4, 3);
    std::vector<PIXEL_YC> low(WIDTH), high(WIDTH);
    // Room for 3 * 1924 = 5772 values, one for each sample of a source row. Made before the loop,
    // so its allocation is not timed.
    std::vector<int16_t> column_sums(3 * (WIDTH + 4));
    for (auto _ : state) {
        f({low.data(), high.data(), nullptr, nullptr}, above.data(), centre.data(), below.data(), WIDTH,
          column_sums.data());
        benchmark::ClobberMemory();
    }
}

void run_kernel(convert_samples_fn* f, benchmark::State& state)
{
    const auto src = noise_frame<PIXEL_YC>(WIDTH, 1);
    std::vector<PIXEL_YC> dst(WIDTH);
    for (auto _ : state) {
        // This kernel counts 16-bit samples, not pixels: three to a pixel, 5760 for the row.
        f(reinterpret_cast<int16_t*>(dst.data()), reinterpret_cast<const int16_t*>(src.data()), 3 * WIDTH);
        benchmark::ClobberMemory();
    }
}

void run_kernel(rescale_samples_fn* f, benchmark::State& state)
{
    auto samples = noise_frame<PIXEL_YC>(WIDTH, 1);
    for (auto _ : state) {
        // Works in place, so only the first iteration sees the noise; each later one starts from
        // what the one before it left.
        f(reinterpret_cast<int16_t*>(samples.data()), 3 * WIDTH);
        benchmark::ClobberMemory();
    }
}

void run_kernel(samples_in_range_fn* f, benchmark::State& state)
{
    const auto samples = noise_frame<PIXEL_YC>(WIDTH, 1);
    for (auto _ : state) {
        // The samples are const and the answer is the return value, which must be kept or the call
        // could count as unused.
        benchmark::DoNotOptimize(f(reinterpret_cast<const int16_t*>(samples.data()), 3 * WIDTH));
        benchmark::ClobberMemory();
    }
}

// One benchmark per kernel of the table and level, named kernel/level.
[[maybe_unused]] const bool REGISTERED = [] {
    // Runs during static initialisation. The lambda is generic because kernels differ in
    // signature, and the type of f picks the run_kernel overload.
    for_each_kernel([](const auto& k) {
        for (int level = SIMD_SCALAR; level < SIMD_LEVELS; ++level) {
            const auto f = k.at_level[level];
            benchmark::RegisterBenchmark((std::string(k.name) + "/" + simd_level_name(level)).c_str(),
                                         [f, level](benchmark::State& state) {
                                             // Tested when the benchmark runs, so a level the
                                             // processor lacks is still listed and reports itself
                                             // skipped. It asks the processor directly, so
                                             // SORVANE_SIMD does not cap it.
                                             if (level > simd_level_from(read_simd_features())) {
                                                 state.SkipWithError("level not supported here");
                                                 return;
                                             }
                                             run_kernel(f, state);
                                             state.SetItemsProcessed(state.iterations() * WIDTH);
                                             state.SetLabel(simd_level_name(level));
                                         });
        }
    });
    return true;
}();

}  // namespace
