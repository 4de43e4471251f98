// The unit the plug-in's own memory is laid out in: planes and scratch rows start on a cache
// line, so that streamed stores and the vectors that read them find the same alignment.
#ifndef SORVANE_PIPELINE_CACHE_LINE_H
#define SORVANE_PIPELINE_CACHE_LINE_H

#include <cstdint>

constexpr uint64_t CACHE_LINE = 64;

inline uint64_t round_up(uint64_t v, uint64_t to)
{
    return (v + to - 1) / to * to;
}

#endif
