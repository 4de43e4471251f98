/*
 * Times the whole memory floor, moved by one thread, at two frame sizes.
 */
#include <benchmark/benchmark.h>

#include "bench/memory_floor.h"

namespace {

void memory_floor_bench(benchmark::State& state)
{
    // Six bytes a pixel: 1920x1080 gives ten buffers of 12,441,600 bytes.
    memory_floor floor(static_cast<size_t>(state.range(0)) * state.range(1) * 6);
    for (auto _ : state)
        benchmark::DoNotOptimize(floor.move());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(floor.bytes_moved()));
}

}  // namespace

BENCHMARK(memory_floor_bench)->Args({720, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
