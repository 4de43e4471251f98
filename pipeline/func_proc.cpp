#include "pipeline/func_proc.h"

#include <algorithm>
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

void clear_output(const FILTER_PROC_INFO* fpip)
{
    if (!fpip->ycp_edit || fpip->max_w <= 0)
        return;
    std::memset(fpip->ycp_edit, 0, sizeof(PIXEL_YC) * static_cast<size_t>(fpip->max_w) * rows_held(fpip));
}

// Frames the band split cannot lay out, or that the host's image cannot hold: these pass
// through unfiltered.
bool can_prepare(const FILTER_PROC_INFO* fpip)
{
    return fpip->ycp_edit && fpip->w >= 1 && fpip->w <= MAX_FRAME_W && fpip->h >= 3 && fpip->h <= MAX_FRAME_H &&
           fpip->max_w >= fpip->w && fpip->max_h >= fpip->h;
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
