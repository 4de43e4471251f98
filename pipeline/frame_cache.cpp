#include "pipeline/frame_cache.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>

#include "pipeline/band_split.h"

int aligned_w = -1;
int aligned_h = -1;
int padded_w = -1;
int cache_tag[CACHE_SLOTS] = {-1, -1, -1, -1, -1};
PIXEL_YC* low_band[CACHE_SLOTS] = {};
PIXEL_YC* high_band[CACHE_SLOTS] = {};
PIXEL_YC* padded_rows = nullptr;
PIXEL_YC* kept_low_row = nullptr;
PIXEL_YC* kept_high_row = nullptr;

namespace {

// The ten planes share one block, each starting on a cache line, so that streamed stores
// and the vectors that read them find the same alignment in every plane. The block starts on
// a 2 MiB boundary and, on Linux, asks for huge pages: the passes walk ten planes at once,
// and with small pages every few kilobytes of each costs a page-table walk.
void* plane_block = nullptr;
constexpr size_t CACHE_LINE = 64;
constexpr size_t HUGE_PAGE = size_t{2} << 20;

uintptr_t align_up(uintptr_t v, size_t to)
{
    return (v + to - 1) / to * to;
}

}  // namespace

void empty_cache_tags()
{
    for (int& tag : cache_tag)
        tag = -1;
}

void release_cache()
{
    std::free(plane_block);
    plane_block = nullptr;
    for (int s = 0; s < CACHE_SLOTS; ++s) {
        low_band[s] = nullptr;
        high_band[s] = nullptr;
    }
    std::free(padded_rows);
    padded_rows = kept_low_row = kept_high_row = nullptr;
    aligned_w = aligned_h = padded_w = -1;
    empty_cache_tags();
}

namespace {

// Planes start zeroed so that a slot whose first fetch failed reads zeros, not garbage.
bool allocate_planes()
{
    const size_t cells = static_cast<size_t>(aligned_h + 4) * static_cast<size_t>(padded_w);
    const size_t plane_bytes = align_up(cells * sizeof(PIXEL_YC), CACHE_LINE);
    std::free(plane_block);
    const size_t planes_bytes = 2 * CACHE_SLOTS * plane_bytes;
    plane_block = std::calloc(planes_bytes + HUGE_PAGE, 1);
    if (!plane_block)
        return false;
    const uintptr_t first = align_up(reinterpret_cast<uintptr_t>(plane_block), HUGE_PAGE);
#ifdef __linux__
    madvise(reinterpret_cast<void*>(first), planes_bytes, MADV_HUGEPAGE);  // a hint: failure changes nothing
#endif
    for (int s = 0; s < CACHE_SLOTS; ++s) {
        low_band[s] = reinterpret_cast<PIXEL_YC*>(first + 2 * s * plane_bytes);
        high_band[s] = reinterpret_cast<PIXEL_YC*>(first + (2 * s + 1) * plane_bytes);
        cache_tag[s] = -1;
    }
    std::free(padded_rows);
    // The ring and the column sums, then two kept rows, each on a cache line.
    const size_t row_bytes = align_up(sizeof(PIXEL_YC) * static_cast<size_t>(padded_w), CACHE_LINE);
    const size_t ring_bytes = sizeof(PIXEL_YC) * (PADDED_RING + 1) * static_cast<size_t>(padded_w);
    padded_rows = static_cast<PIXEL_YC*>(std::malloc(ring_bytes + 2 * row_bytes + CACHE_LINE));
    if (!padded_rows)
        return false;
    const uintptr_t kept = align_up(reinterpret_cast<uintptr_t>(padded_rows) + ring_bytes, CACHE_LINE);
    kept_low_row = reinterpret_cast<PIXEL_YC*>(kept);
    kept_high_row = reinterpret_cast<PIXEL_YC*>(kept + row_bytes);
    return true;
}

bool check_geometry(const FILTER_PROC_INFO* fpip)
{
    const int new_w = (fpip->w + 3) & 0xFFFC;
    const int new_h = (fpip->h + 1) & 0xFFFE;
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

}  // namespace

bool refresh_cache(FILTER* fp, FILTER_PROC_INFO* fpip, slot_split& next_split)
{
    if (!check_geometry(fpip))
        return false;
    const frame_source source{fpip->max_w, fpip->max_h, fpip->h};
    for (long long n = fpip->frame - 1LL; n <= fpip->frame + 1LL; ++n) {
        if (n < 0 || n >= fpip->frame_n)
            continue;
        const int s = slot_of(n);
        if (cache_tag[s] == n)
            continue;
        const PIXEL_YC* image = fp->exfunc->get_ycp_filtering(fp, fpip->editp, static_cast<int>(n), nullptr);
        if (!image) {
            cache_tag[s] = -1;
            continue;
        }
        // No fetch follows the next frame's, so its image stays valid through the passes.
        if (n == fpip->frame + 1LL)
            next_split = start_slot_split(image, source, s);
        else
            prepare_slot(image, source, s);
        cache_tag[s] = static_cast<int>(n);
    }
    return true;
}
