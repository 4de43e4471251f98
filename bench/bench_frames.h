// Frame-sized buffers for benchmarks: filled once with noise, so that nothing is made while
// the clock runs.
#ifndef SORVANE_BENCH_BENCH_FRAMES_H
#define SORVANE_BENCH_BENCH_FRAMES_H

#include <cstdint>
#include <random>
#include <vector>

// Pixel: the plug-in's PIXEL_YC for its kernels, the editor's pixel for whole-filter runs.
template <class Pixel>
std::vector<Pixel> noise_frame(size_t pixels, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-80, 80);
    std::vector<Pixel> frame(pixels);
    for (size_t i = 0; i < pixels; ++i)
        frame[i] = {static_cast<short>(1600 + noise(rng) + static_cast<int>(i % 1920)), static_cast<short>(noise(rng)),
                    static_cast<short>(noise(rng) - 200)};
    return frame;
}

#endif
