// The whole filter as a host plays a clip: one new frame fetched and prepared per call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/memory_floor.h"
#include "cpu/simd_level.h"
#include "host/filter_table.h"
#include "tests/support/editor_host.h"

namespace {

// Enough distinct source frames that none stays in the caches between its uses.
constexpr int SOURCE_FRAMES = 6;

void sequential_playback(benchmark::State& state, int w, int h, const char* level)
{
    setenv("SORVANE_SIMD", level, 1);
    editor_host host(GetFilterTable());
    host.track[0] = host.track[1] = host.track[2] = host.track[3] = 5;
    host.check[0] = 1;
    host.init();
    if (simd_level_cap(level) > simd_level) {
        state.SkipWithError("level not supported here");
        return;
    }

    const size_t pixels = static_cast<size_t>(w) * h;
    std::vector<std::vector<editor::pixel_yc>> frames;
    for (int i = 0; i < SOURCE_FRAMES; ++i)
        frames.push_back(noise_frame<editor::pixel_yc>(pixels, 100 + i));
    host.deliver = [&frames](int n) { return frames[n % SOURCE_FRAMES].data(); };
    host.geometry = {w, h, w, h};
    host.frame_n = 1 << 30;
    host.fresh_edit();
    int frame = 0;
    // Fills the cache and touches every page of the planes before the clock starts.
    for (int i = 0; i < 2 * SOURCE_FRAMES; ++i)
        host.proc(frame++);

    // The floor is moved between frames, so that both see the same machine: vs_floor is the
    // time of a frame over the time of the floor.
    memory_floor floor(pixels * sizeof(editor::pixel_yc));
    double filter_seconds = 0, floor_seconds = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = clock::now();
        host.proc(frame++);
        const auto filtered = clock::now();
        benchmark::DoNotOptimize(floor.move());
        const auto moved = clock::now();
        filter_seconds += std::chrono::duration<double>(filtered - start).count();
        floor_seconds += std::chrono::duration<double>(moved - filtered).count();
        state.SetIterationTime(std::chrono::duration<double>(filtered - start).count());
    }
    host.exit();
    if (!host.faults.empty())
        state.SkipWithError(host.faults.front().c_str());
    state.counters["floor_ms"] = 1000 * floor_seconds / static_cast<double>(state.iterations());
    state.counters["vs_floor"] = filter_seconds / floor_seconds;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels * sizeof(editor::pixel_yc)));
    state.SetLabel(level);
}

}  // namespace

using benchmark::kMillisecond;

BENCHMARK_CAPTURE(sequential_playback, 720x480_scalar, 720, 480, "scalar")->UseManualTime()->Unit(kMillisecond);
BENCHMARK_CAPTURE(sequential_playback, 720x480_sse2, 720, 480, "sse2")->UseManualTime()->Unit(kMillisecond);
BENCHMARK_CAPTURE(sequential_playback, 720x480_avx2, 720, 480, "avx2")->UseManualTime()->Unit(kMillisecond);
BENCHMARK_CAPTURE(sequential_playback, 720x480_avx512, 720, 480, "avx512")->UseManualTime()->Unit(kMillisecond);
BENCHMARK_CAPTURE(sequential_playback, 1920x1080_scalar, 1920, 1080, "scalar")->UseManualTime()->Unit(kMillisecond);
BENCHMARK_CAPTURE(sequential_playback, 1920x1080_sse2, 1920, 1080, "sse2")->UseManualTime()->Unit(kMillisecond);
BENCHMARK_CAPTURE(sequential_playback, 1920x1080_avx2, 1920, 1080, "avx2")->UseManualTime()->Unit(kMillisecond);
BENCHMARK_CAPTURE(sequential_playback, 1920x1080_avx512, 1920, 1080, "avx512")->UseManualTime()->Unit(kMillisecond);
