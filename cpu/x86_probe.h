// The running processor as a source of identification answers.
#ifndef SORVANE_CPU_X86_PROBE_H
#define SORVANE_CPU_X86_PROBE_H

#include "cpu/cpu_level.h"

struct x86_probe {
    bool id_bit_toggles();
    cpuid_regs cpuid(uint32_t leaf);
    bool sse_runs();
};

#endif
