// Start, stop, settings-changed and export-start callbacks.
#include "cpu/cpu_level.h"
#include "cpu/simd_level.h"
#include "cpu/x86_probe.h"
#include "host/filter_table.h"
#include "pipeline/frame_cache.h"
#include "pipeline/split_scratch.h"

BOOL func_init(FILTER*)
{
    x86_probe probe;
    cpu_level = decide_cpu_level_with(probe);
    simd_level = cpu_level == CPU_LEVEL_SSE ? choose_simd_level() : SIMD_SCALAR;
    return 1;
}

// Also forgets the geometry and tags, so a later func_init and func_proc start afresh
// instead of touching freed planes.
BOOL func_exit(FILTER*)
{
    release_cache();
    release_split_scratch();
    return 1;
}

BOOL func_update(FILTER*, int)
{
    empty_cache_tags();
    return 1;
}

// An edit on the timeline or in a filter ahead of this one changes the pictures without a
// func_update, so frames cached while previewing may be the old ones; an export must not be
// filtered from them. What the export then fetches is the new pictures, so nothing is needed
// at its end.
BOOL func_save_start(FILTER*, int, int, void*)
{
    empty_cache_tags();
    return 1;
}
