// The five-slot cache of prepared frames and the working geometry it is built for: storage
// only. The per-frame driver fills it.
#ifndef SORVANE_PIPELINE_FRAME_CACHE_H
#define SORVANE_PIPELINE_FRAME_CACHE_H

#include <cstddef>
#include <cstdint>

#include "host/filter.h"
#include "host/frame_limits.h"

constexpr int CACHE_SLOTS = 5;
// The most bytes one object may span: the cache's planes together, or a host image.
constexpr uint64_t MAX_OBJECT_BYTES = PTRDIFF_MAX;

extern int aligned_w;
extern int aligned_h;
extern int padded_w;
extern int cache_tag[CACHE_SLOTS];
extern PIXEL_YC* low_band[CACHE_SLOTS];
extern PIXEL_YC* high_band[CACHE_SLOTS];

// Scratch for splitting one stripe of rows at a time, padded_w cells a row: the last
// PADDED_RING padded rows, then one row of column sums; and where the next frame's newest row
// of each band is kept for the passes. Each stripe's scratch starts on a cache line of its own.
constexpr int PADDED_RING = 8;
struct split_scratch {
    PIXEL_YC* padded_rows;
    PIXEL_YC* kept_low_row;
    PIXEL_YC* kept_high_row;
};
// The most stripes a frame is cut into, whatever the host's thread count.
constexpr int MOST_STRIPES = 64;
extern split_scratch stripe_scratch[MOST_STRIPES];
extern int scratch_stripes;  // how many stripes have scratch: 1 or more while the planes exist

// Slot that frame n (any int) may be held in.
inline int slot_of(long long n)
{
    return static_cast<int>(((n % CACHE_SLOTS) + CACHE_SLOTS) % CACHE_SLOTS);
}

// Brings the working geometry up to date with an image of w x h: when the working size
// changes, the planes are made anew and every tag emptied. False when the planes could not be
// allocated: the cache is then empty and the next call starts afresh.
bool check_geometry(int w, int h);

// Makes scratch for up to `stripes` stripes (1 to MOST_STRIPES) under the current working
// geometry, where it can be had; returns how many stripes have scratch.
int prepare_stripes(int stripes);

void empty_cache_tags();
void release_cache();

#endif
