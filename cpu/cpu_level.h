// Whether this processor and operating system can run the pipeline.
#ifndef SORVANE_CPU_CPU_LEVEL_H
#define SORVANE_CPU_CPU_LEVEL_H

#include <cstdint>

// The values of cpu_level: only CPU_LEVEL_SSE runs the pipeline.
constexpr int CPU_LEVEL_NONE = 0;    // neither, or SSE that the operating system does not run
constexpr int CPU_LEVEL_3DNOW = 1;   // 3DNow! without SSE
constexpr int CPU_LEVEL_SSE = 2;

// CPU_LEVEL_NONE until func_init.
extern int cpu_level;

constexpr uint32_t FLAGS_ID_BIT = 0x200000;
constexpr uint32_t LEAF1_EDX_SSE = 0x2000000;
constexpr uint32_t EXT1_EDX_3DNOW = 0x80000000u;
constexpr uint32_t EXT_LEAF_MAX = 0x80000000u;
constexpr uint32_t EXT_LEAF_FEATURES = 0x80000001u;

struct cpuid_regs {
    uint32_t eax, ebx, ecx, edx;
};

// The decision, written once over any source of identification answers so that it can be
// driven with made-up register values. A probe provides id_bit_toggles() and cpuid(leaf).
template <class Probe>
int detect_cpu_level_with(Probe& probe)
{
    if (!probe.id_bit_toggles())
        return CPU_LEVEL_NONE;
    if (probe.cpuid(1).edx & LEAF1_EDX_SSE)
        return CPU_LEVEL_SSE;
    if (probe.cpuid(EXT_LEAF_MAX).eax < EXT_LEAF_FEATURES)
        return CPU_LEVEL_NONE;
    return (probe.cpuid(EXT_LEAF_FEATURES).edx & EXT1_EDX_3DNOW) ? CPU_LEVEL_3DNOW : CPU_LEVEL_NONE;
}

// The level func_init stores: the operating system is asked only when the processor has SSE.
// The probe also provides sse_runs().
template <class Probe>
int decide_cpu_level_with(Probe& probe)
{
    int level = detect_cpu_level_with(probe);
    if (level == CPU_LEVEL_SSE && !probe.sse_runs())
        level = CPU_LEVEL_NONE;
    return level;
}

int detect_cpu_level();
bool os_supports_sse();

#endif
