// What one call must move at the least, as plain memory traffic: ten distinct frame-sized
// buffers (the new frame read, its two planes written, six planes read by the passes, the
// output written): three copied into three others, four more read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

void memory_floor(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * 6;
    std::vector<std::vector<char>> buffers(10, std::vector<char>(bytes, 1));
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i)
            std::memcpy(buffers[3 + i].data(), buffers[i].data(), bytes);
        long long sum = 0;
        for (int i = 6; i < 10; ++i) {
            const auto* words = reinterpret_cast<const long long*>(buffers[i].data());
            sum += std::accumulate(words, words + bytes / sizeof(long long), 0LL);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes) * 10);
}

}  // namespace

BENCHMARK(memory_floor)->Args({720, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
