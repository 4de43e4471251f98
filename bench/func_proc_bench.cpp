// The whole filter as a host plays a clip: one new frame fetched and prepared per call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/memory_floor.h"
#include "cpu/simd_level.h"
#include "host/filter_table.h"
#include "tests/support/editor_host.h"
#include "tests/support/worker_threads.h"

namespace {

// Enough distinct source frames that none stays in the caches between its uses.
constexpr int SOURCE_FRAMES = 6;

// Plays a clip with the editor's thread service on `threads` threads; the memory floor is
// moved by as many.
void sequential_playback(benchmark::State& state, int w, int h, const char* level, int threads)
{
    setenv("SORVANE_SIMD", level, 1);
    editor_host host(GetFilterTable());
    host.use_threads(threads);
    host.track[0] = host.track[1] = host.track[2] = host.track[3] = 5;
    host.check[0] = 1;
    host.init();
    if (std::strcmp(level, "best") != 0 && simd_level_cap(level) > simd_level) {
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
    worker_threads movers(threads);
    std::vector<long long> sums(static_cast<size_t>(threads));
    const std::function<void(int)> move_part = [&](int part) { sums[part] = floor.move_part(part, threads); };
    double filter_seconds = 0, floor_seconds = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = clock::now();
        host.proc(frame++);
        const auto filtered = clock::now();
        movers.run(move_part);
        benchmark::DoNotOptimize(sums.data());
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
    state.SetLabel(std::string(simd_level_name(simd_level)) + ", " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads"));
}

}  // namespace

using benchmark::kMillisecond;

#define PLAYBACK(name, w, h, level, threads) \
    BENCHMARK_CAPTURE(sequential_playback, name, w, h, level, threads)->UseManualTime()->Unit(kMillisecond)
PLAYBACK(720x480_scalar, 720, 480, "scalar", 1);
PLAYBACK(720x480_sse2, 720, 480, "sse2", 1);
PLAYBACK(720x480_avx2, 720, 480, "avx2", 1);
PLAYBACK(720x480_avx512, 720, 480, "avx512", 1);
PLAYBACK(1920x1080_scalar, 1920, 1080, "scalar", 1);
PLAYBACK(1920x1080_sse2, 1920, 1080, "sse2", 1);
PLAYBACK(1920x1080_avx2, 1920, 1080, "avx2", 1);
PLAYBACK(1920x1080_avx512, 1920, 1080, "avx512", 1);
// Side by side: the editor's thread service on one and on two threads, each beside the floor
// moved by as many threads.
PLAYBACK(1920x1080_best_1_thread, 1920, 1080, "best", 1);
PLAYBACK(1920x1080_best_2_threads, 1920, 1080, "best", 2);

// At the best level on any number of the editor's threads, for bench/compare_ffmpeg.sh to set
// beside the command at the same count: playback_on_threads/WIDTH/HEIGHT/THREADS.
void playback_on_threads(benchmark::State& state)
{
    sequential_playback(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), "best",
                        static_cast<int>(state.range(2)));
}
BENCHMARK(playback_on_threads)
    ->ArgsProduct({{1920}, {1080}, benchmark::CreateDenseRange(1, 64, 1)})
    ->ArgsProduct({{3840}, {2160}, benchmark::CreateDenseRange(1, 64, 1)})
    ->UseManualTime()
    ->Unit(kMillisecond);
