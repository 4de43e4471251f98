#include "pipeline/func_proc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cpu/cpu_level.h"
#include "host/interface/frame_limits.h"
#include "host/interface/settings.h"
#include "pipeline/band_split.h"
#include "pipeline/frame_cache.h"
#include "pipeline/frame_stripes.h"
#include "pipeline/split_scratch.h"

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
    return fpip->ycp_edit && fpip->w >= 1 && fpip->w <= MAX_FRAME_W && fpip->h >= MIN_FRAME_H &&
           fpip->h <= MAX_FRAME_H && fpip->max_w >= fpip->w && fpip->max_h >= fpip->h &&
           image_bytes(fpip->max_w, fpip->max_h) <= MAX_OBJECT_BYTES;
}

// Frame n from the host, when it exists in the clip and its slot does not hold it already;
// else null. A fetch that fails empties the slot's tag and leaves its planes as they are.
const PIXEL_YC* fetch_missing(FILTER* fp, const FILTER_PROC_INFO* fpip, long long n)
{
    if (n < 0 || n >= fpip->frame_n || cache_tag[slot_of(n)] == n)
        return nullptr;
    const PIXEL_YC* image = fp->exfunc->get_ycp_filtering(fp, fpip->editp, static_cast<int>(n), nullptr);
    if (!image)
        cache_tag[slot_of(n)] = -1;
    return image;
}

bool holds_current_frame(const FILTER_PROC_INFO* fpip)
{
    return fpip->frame >= 0 && cache_tag[slot_of(fpip->frame)] == fpip->frame;
}

// Chosen from the frame numbers alone: the tags are not consulted.
slot_choice choose_slots(int frame, int frame_n)
{
    slot_choice slots;
    slots.cur_slot = slot_of(frame);
    slots.prev_slot = frame <= 0 ? slots.cur_slot : slot_of(frame - 1LL);
    slots.next_slot = frame >= frame_n - 1LL ? slots.cur_slot : slot_of(frame + 1LL);
    return slots;
}

// Thresholds from the sliders (their low 16 bits; the high band's luma doubled within 16
// bits) and the variant from the check box.
pass_settings settings_of(const FILTER* fp)
{
    const auto low16 = [](int v) { return static_cast<int16_t>(v); };
    const int* t = fp->track;
    return {{low16(t[TRACK_LUMA_LOW]), low16(t[TRACK_CHROMA_LOW]), low16(t[TRACK_CHROMA_LOW])},
            {static_cast<int16_t>(static_cast<uint16_t>(t[TRACK_LUMA_HIGH]) * 2u), low16(t[TRACK_CHROMA_HIGH]),
             low16(t[TRACK_CHROMA_HIGH])},
            fp->check[CHECK_STRONG] == 1};
}

}  // namespace

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip)
{
    // Gate: a processor or system that cannot run the pipeline gets a frame of zeros.
    if (cpu_level != CPU_LEVEL_SSE) {
        clear_output(fpip);
        return 1;
    }
    // A frame that cannot be laid out passes through, and the next call starts afresh.
    if (!can_prepare(fpip)) {
        empty_cache_tags();
        return 1;
    }
    // Geometry: new planes and empty tags when the working size changes, and the split's
    // scratch for the new width. Without them the frame passes through and nothing is kept.
    if (!check_geometry(fpip->w, fpip->h) || !fit_split_scratch()) {
        release_cache();
        release_split_scratch();
        return 1;
    }

    // The previous and the current frame, each fetched and split in full where its slot lacks
    // it; a slot's tag is set only once its planes are complete.
    const frame_source source{fpip->max_w, fpip->max_h, fpip->h};
    for (long long n = fpip->frame - 1LL; n <= fpip->frame; ++n) {
        if (const PIXEL_YC* image = fetch_missing(fp, fpip, n)) {
            run_frame_job(fp, {image, source, slot_of(n), nullptr, {}, {}});
            cache_tag[slot_of(n)] = static_cast<int>(n);
        }
    }
    // The next frame: fetched last, so that its image stays valid while the output is written,
    // which splits it a row ahead of the passes while its rows are in the caches.
    const long long next = fpip->frame + 1LL;
    const PIXEL_YC* const next_image = fetch_missing(fp, fpip, next);
    frame_job job{next_image, source, slot_of(next), nullptr, {}, {}};

    // When the host did not deliver the current frame, now or since its slot was last emptied,
    // the slot holds another frame's picture or none: the host's image goes back unfiltered.
    // Otherwise the output rows are written (output_rows.h): per row the next frame's split,
    // both passes and the return to the host's scale.
    const output_area out{fpip->ycp_edit, fpip->max_w, fpip->h, std::min(aligned_w, fpip->max_w),
                          std::min(aligned_h, fpip->max_h)};
    if (holds_current_frame(fpip)) {
        job.out = &out;
        job.slots = choose_slots(fpip->frame, fpip->frame_n);
        job.settings = settings_of(fp);
    }
    if (job.image || job.out)
        run_frame_job(fp, job);
    if (next_image)
        cache_tag[slot_of(next)] = static_cast<int>(next);
    return 1;
}
