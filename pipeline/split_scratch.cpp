/*
 * Carves one heap block into separate rows for each stripe, so stripes can run at once without
 * sharing scratch. fit_split_scratch comes first and remakes the block when padded_w changes;
 * prepare_stripes then only grows it. Both can move every row, so neither may run while stripes
 * are working.
 */
#include "pipeline/split_scratch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "pipeline/cache_line.h"
#include "pipeline/frame_cache.h"

split_scratch stripe_scratch[MOST_STRIPES] = {};
int scratch_stripes = 0;

namespace {

void* scratch_block = nullptr;
int scratch_padded_w = -1;  // the working width the scratch was made for

// One block: per stripe the ring and the column sums, then the two kept rows, each on a
// cache line.
bool allocate_scratch(int stripes)
{
    const uint64_t row_bytes = round_up(sizeof(PIXEL_YC) * uint64_t(padded_w), CACHE_LINE);
    // Eleven rows a stripe: 8 of ring, 1 of column sums, 2 kept.
    const uint64_t stripe_bytes = (PADDED_RING + 3) * row_bytes;
    // The extra CACHE_LINE leaves room to round the start up.
    void* block = std::malloc(static_cast<size_t>(stripes * stripe_bytes + CACHE_LINE));
    if (!block)
        return false;
    // Freed only once the new block is had, so a failed growth leaves the old scratch usable.
    std::free(scratch_block);
    scratch_block = block;
    const uintptr_t first = round_up(reinterpret_cast<uintptr_t>(block), CACHE_LINE);
    for (int i = 0; i < stripes; ++i) {
        const auto row = [&](int r) { return reinterpret_cast<PIXEL_YC*>(first + i * stripe_bytes + r * row_bytes); };
        stripe_scratch[i] = {row(0), row(PADDED_RING + 1), row(PADDED_RING + 2)};
    }
    scratch_stripes = stripes;
    scratch_padded_w = padded_w;
    return true;
}

}  // namespace

bool fit_split_scratch()
{
    if (scratch_stripes > 0 && scratch_padded_w == padded_w)
        return true;
    // Read before the release sets it to 0.
    const int stripes = scratch_stripes;
    release_split_scratch();
    return allocate_scratch(stripes > 1 ? stripes : 1) || allocate_scratch(1);
}

int prepare_stripes(int stripes)
{
    // Failure is tolerated: the frame is then cut into the stripes already there.
    if (stripes > scratch_stripes && scratch_stripes > 0)
        allocate_scratch(stripes);
    return std::min(stripes, scratch_stripes);
}

void release_split_scratch()
{
    std::free(scratch_block);
    scratch_block = nullptr;
    for (split_scratch& scratch : stripe_scratch)
        scratch = {};
    scratch_stripes = 0;
    scratch_padded_w = -1;
}
