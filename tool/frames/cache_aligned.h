// An allocator whose blocks start on a cache line, for buffers that vector kernels write with
// aligned (streaming) stores. Frame-sized blocks start on a huge page and ask the kernel for huge
// pages: an image of the editor's samples is 12 MiB at 1080p, and in 4 KiB pages the first frames
// fault it in three thousand times over, and every row the conversions and the filter walk
// crosses pages the translation buffer does not hold.
#ifndef SORVANE_TOOL_CACHE_ALIGNED_H
#define SORVANE_TOOL_CACHE_ALIGNED_H

#include <sys/mman.h>

#include <cstddef>
#include <new>

constexpr std::size_t CACHE_LINE = 64;
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

template <class T>
struct cache_aligned {
    using value_type = T;
    cache_aligned() = default;
    template <class U>
    cache_aligned(const cache_aligned<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        void* p = ::operator new(bytes, alignment(bytes));
        if (bytes >= HUGE_PAGE)
            madvise(p, bytes, MADV_HUGEPAGE);  // a hint: where refused, small pages serve as before
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) { ::operator delete(p, alignment(n * sizeof(T))); }
    bool operator==(const cache_aligned&) const { return true; }

private:
    static std::align_val_t alignment(std::size_t bytes)
    {
        return std::align_val_t(bytes < HUGE_PAGE ? CACHE_LINE : HUGE_PAGE);
    }
};

#endif
