/*
 * Applies the shared decision to the running processor, without asking sse_runs().
 */
#include "cpu/cpu_level.h"

#include "cpu/x86_probe.h"

int cpu_level = CPU_LEVEL_NONE;

int detect_cpu_level()
{
    x86_probe probe;
    return detect_cpu_level_with(probe);
}
