#include "pipeline/func_proc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cpu/cpu_level.h"
#include "pipeline/band_passes.h"
#include "pipeline/frame_cache.h"

namespace {

// Rows of the host's output that exist, of the h asked for.
long long rows_held(const FILTER_PROC_INFO* fpip)
{
    return std::max(0, std::min(fpip->h, fpip->max_h));
}

// Sizes in 64 bits: a 32-bit size_t wraps at the largest frames.
uint64_t image_bytes(int max_w, long long rows)
{
    return sizeof(PIXEL_YC) * static_cast<uint64_t>(max_w) * static_cast<uint64_t>(rows);
}

void clear_output(const FILTER_PROC_INFO* fpip)
{
    if (!fpip->ycp_edit || fpip->max_w <= 0)
        return;
    const uint64_t bytes = image_bytes(fpip->max_w, rows_held(fpip));
    if (bytes <= MAX_OBJECT_BYTES)  // no larger image can exist
        std::memset(fpip->ycp_edit, 0, static_cast<size_t>(bytes));
}

// Frames the band split cannot lay out, or that the host's image cannot hold, or whose images
// could not exist in this address space: these pass through unfiltered.
bool can_prepare(const FILTER_PROC_INFO* fpip)
{
    return fpip->ycp_edit && fpip->w >= 1 && fpip->w <= MAX_FRAME_W && fpip->h >= 3 && fpip->h <= MAX_FRAME_H &&
           fpip->max_w >= fpip->w && fpip->max_h >= fpip->h && image_bytes(fpip->max_w, fpip->max_h) <= MAX_OBJECT_BYTES;
}

}  // namespace

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip)
{
    if (cpu_level != 2) {
        clear_output(fpip);
        return 1;
    }
    if (!can_prepare(fpip)) {
        empty_cache_tags();
        return 1;
    }
    slot_split next_split;
    if (!refresh_cache(fp, fpip, next_split))
        return 1;

    const output_area out{fpip->ycp_edit, fpip->max_w, fpip->h, std::min(aligned_w, fpip->max_w),
                          std::min(aligned_h, fpip->max_h)};
    filter_output(out, choose_slots(fpip->frame, fpip->frame_n), settings_of(fp), next_split);
    return 1;
}
