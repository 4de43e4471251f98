// The five-slot cache of prepared frames and the working geometry it is built for: storage
// only. The per-frame driver fills it.
#ifndef SORVANE_PIPELINE_FRAME_CACHE_H
#define SORVANE_PIPELINE_FRAME_CACHE_H

#include <cstddef>
#include <cstdint>

#include "host/interface/filter.h"

constexpr int CACHE_SLOTS = 5;
// The most bytes one object may span: the cache's planes together, or a host image.
constexpr uint64_t MAX_OBJECT_BYTES = PTRDIFF_MAX;

extern int aligned_w;
extern int aligned_h;
extern int padded_w;
extern int cache_tag[CACHE_SLOTS];
extern PIXEL_YC* low_band[CACHE_SLOTS];
extern PIXEL_YC* high_band[CACHE_SLOTS];

// Slot that frame n (any int) may be held in.
inline int slot_of(long long n)
{
    return static_cast<int>(((n % CACHE_SLOTS) + CACHE_SLOTS) % CACHE_SLOTS);
}

// Brings the working geometry up to date with an image of w x h: when the working size
// changes, the planes are made anew and every tag emptied. False when the planes could not be
// allocated: the cache is then empty and the next call starts afresh.
bool check_geometry(int w, int h);

void empty_cache_tags();
void release_cache();

#endif
