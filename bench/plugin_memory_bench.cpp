// What the plug-in holds from one frame to the next at the sizes its users edit, with the
// editor's thread service on 1 and 8 threads: the C library's bytes in use after a frame less
// those before it (the host's images excluded), and what func_exit leaves of them. The time is
// of no interest here; the counters are.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

#include "host/filter_table.h"
#include "tests/support/editor_host.h"

namespace {

double bytes_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void plugin_memory_bench(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    editor_host host(GetFilterTable());
    host.use_threads(static_cast<int>(state.range(2)));
    host.geometry = {w, h, w, h};
    host.frame_n = 3;
    host.paint = [w, h](int, editor::pixel_yc* image) {
        std::fill(image, image + static_cast<size_t>(w) * h, editor::pixel_yc{1600, 0, 0});
    };
    host.fresh_edit();
    host.init();
    const double before = bytes_in_use();
    double held = 0;
    for (auto _ : state) {
        host.proc(1);
        held = bytes_in_use() - before;
    }
    host.exit();
    state.counters["held_MB"] = held / 1e6;
    state.counters["per_formula"] = held / (10.0 * (w + 4) * (h + 4) * sizeof(editor::pixel_yc));
    state.counters["left_after_exit_MB"] = (bytes_in_use() - before) / 1e6;
}

}  // namespace

BENCHMARK(plugin_memory_bench)
    ->ArgsProduct({{1920}, {1080}, {1, 8}})
    ->Args({3840, 2160, 1})
    ->Args({6144, 3456, 1})
    ->Args({7680, 4320, 1})
    ->Args({7680, 4320, 8})
    ->ArgNames({"w", "h", "threads"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
