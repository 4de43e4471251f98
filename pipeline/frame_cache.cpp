#include "pipeline/frame_cache.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>

#include "host/interface/frame_limits.h"
#include "pipeline/cache_line.h"

int aligned_w = -1;
int aligned_h = -1;
int padded_w = -1;
int cache_tag[CACHE_SLOTS] = {-1, -1, -1, -1, -1};
PIXEL_YC* low_band[CACHE_SLOTS] = {};
PIXEL_YC* high_band[CACHE_SLOTS] = {};

namespace {

// The ten planes share one block when one can be had, each starting on a cache line, so that
// streamed stores and the vectors that read them find the same alignment in every plane. The
// block starts on a 2 MiB boundary and, on Linux, asks for huge pages: the passes walk ten
// planes at once, and with small pages every few kilobytes of each costs a page-table walk.
// A 32-bit editor's address space is small and fragmented: when no hole takes the block, each
// plane gets an allocation of its own.
void* plane_blocks[2 * CACHE_SLOTS] = {};
constexpr uint64_t HUGE_PAGE = uint64_t{2} << 20;

// The first address in block on a multiple of `to`, and offset bytes past it.
PIXEL_YC* aligned_in(void* block, uint64_t to, uint64_t offset = 0)
{
    return reinterpret_cast<PIXEL_YC*>(round_up(reinterpret_cast<uintptr_t>(block), to) + offset);
}

void free_planes()
{
    for (void*& block : plane_blocks) {
        std::free(block);
        block = nullptr;
    }
    for (int s = 0; s < CACHE_SLOTS; ++s) {
        low_band[s] = nullptr;
        high_band[s] = nullptr;
    }
}

PIXEL_YC*& plane(int i)
{
    return i % 2 ? high_band[i / 2] : low_band[i / 2];
}

// Planes start zeroed so that a slot whose first fetch failed reads zeros, not garbage.
bool allocate_one_block(uint64_t plane_bytes)
{
    const uint64_t planes_bytes = 2 * CACHE_SLOTS * plane_bytes;
    if (planes_bytes + HUGE_PAGE > MAX_OBJECT_BYTES)
        return false;
    plane_blocks[0] = std::calloc(static_cast<size_t>(planes_bytes + HUGE_PAGE), 1);
    if (!plane_blocks[0])
        return false;
#ifdef __linux__
    // A hint: failure changes nothing.
    madvise(aligned_in(plane_blocks[0], HUGE_PAGE), static_cast<size_t>(planes_bytes), MADV_HUGEPAGE);
#endif
    for (int i = 0; i < 2 * CACHE_SLOTS; ++i)
        plane(i) = aligned_in(plane_blocks[0], HUGE_PAGE, i * plane_bytes);
    return true;
}

bool allocate_each_plane(uint64_t plane_bytes)
{
    for (int i = 0; i < 2 * CACHE_SLOTS; ++i) {
        plane_blocks[i] = std::calloc(static_cast<size_t>(plane_bytes + CACHE_LINE), 1);
        if (!plane_blocks[i])
            return false;
        plane(i) = aligned_in(plane_blocks[i], CACHE_LINE);
    }
    return true;
}

bool allocate_planes()
{
    free_planes();
    const uint64_t cells = uint64_t(aligned_h + 4) * uint64_t(padded_w);
    const uint64_t plane_bytes = round_up(cells * sizeof(PIXEL_YC), CACHE_LINE);
    if (2 * CACHE_SLOTS * plane_bytes > MAX_OBJECT_BYTES)
        return false;
    if (!allocate_one_block(plane_bytes) && !allocate_each_plane(plane_bytes))
        return false;
    empty_cache_tags();
    return true;
}

}  // namespace

bool check_geometry(int w, int h)
{
    const int new_w = (w + 3) & MAX_FRAME_W;
    const int new_h = (h + 1) & MAX_FRAME_H;
    if (new_w == aligned_w && new_h == aligned_h)
        return true;
    aligned_w = new_w;
    aligned_h = new_h;
    padded_w = new_w + 4;
    if (allocate_planes())
        return true;
    release_cache();
    return false;
}

void empty_cache_tags()
{
    for (int& tag : cache_tag)
        tag = -1;
}

void release_cache()
{
    free_planes();
    aligned_w = aligned_h = padded_w = -1;
    empty_cache_tags();
}
