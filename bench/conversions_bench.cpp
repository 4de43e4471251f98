// The command's conversions of an 8-bit 4:2:0 frame to the editor's samples and back, at 1920x1080
// and 3840x2160: name/WIDTH/HEIGHT.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tool/frames/cache_aligned.h"
#include "tool/conversion/host_samples.h"

namespace {

struct conversion_frames {
    video_format format;
    planar_frame frame;
    std::vector<PIXEL_YC, cache_aligned<PIXEL_YC>> image;  // as the command allocates it
    conversion_frames(int width, int height)
    {
        format.width = width;
        format.height = height;
        frame = blank_frame(format);
        std::mt19937 rng(7);
        for (auto& plane : frame.plane)
            for (auto& v : plane)
                v = static_cast<uint8_t>(16 + rng() % 220);
        image.resize(static_cast<size_t>(format.width) * format.height);
    }
};

void to_editor(benchmark::State& state)
{
    conversion_frames c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const sample_tables tables(c.format);
    for (auto _ : state) {
        to_host_image(c.format, tables, c.frame, c.image.data(), c.format.width);
        benchmark::ClobberMemory();
    }
}

void from_editor(benchmark::State& state)
{
    conversion_frames c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const sample_tables tables(c.format);
    to_host_image(c.format, tables, c.frame, c.image.data(), c.format.width);
    for (auto _ : state) {
        from_host_image(c.format, tables, c.image.data(), c.format.width, c.frame);
        benchmark::ClobberMemory();
    }
}

// As the command meets the filter's output: written by the plug-in's streaming stores, so in
// memory and not in the caches. Images enough to overflow the last-level cache take turns.
void from_editor_out_of_cache(benchmark::State& state)
{
    conversion_frames c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const sample_tables tables(c.format);
    constexpr int IMAGES = 8;  // 99 MB at 1080p, 398 at 2160p
    std::vector<std::vector<PIXEL_YC, cache_aligned<PIXEL_YC>>> images(IMAGES, c.image);
    for (auto& image : images)
        to_host_image(c.format, tables, c.frame, image.data(), c.format.width);
    int next = 0;
    for (auto _ : state) {
        from_host_image(c.format, tables, images[next].data(), c.format.width, c.frame);
        benchmark::ClobberMemory();
        next = (next + 1) % IMAGES;
    }
}

}  // namespace

BENCHMARK(to_editor)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(from_editor)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(from_editor_out_of_cache)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
