// An allocator whose blocks start on a cache line, for buffers that vector kernels write with
// aligned (streaming) stores.
#ifndef SORVANE_TOOL_CACHE_ALIGNED_H
#define SORVANE_TOOL_CACHE_ALIGNED_H

#include <cstddef>
#include <new>

constexpr std::size_t CACHE_LINE = 64;

template <class T>
struct cache_aligned {
    using value_type = T;
    cache_aligned() = default;
    template <class U>
    cache_aligned(const cache_aligned<U>&)
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(CACHE_LINE))); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(CACHE_LINE)); }
    bool operator==(const cache_aligned&) const { return true; }
};

#endif
