// Which vector instruction set the kernels use, chosen once at start-up.
#ifndef SORVANE_CPU_SIMD_LEVEL_H
#define SORVANE_CPU_SIMD_LEVEL_H

#include <cstdint>

enum : int {
    SIMD_SCALAR = 0,
    SIMD_SSE2 = 1,
    SIMD_AVX2 = 2,
    SIMD_AVX512 = 3,
};

// Written by func_init; the kernels' dispatch reads it.
extern int simd_level;

// What the identification leaves and the operating system's register-state mask say.
struct simd_features {
    uint32_t max_leaf;
    uint32_t leaf1_ecx, leaf1_edx;
    uint32_t leaf7_ebx;
    uint64_t xcr0;  // 0 when the operating system does not expose it
};

int simd_level_from(const simd_features& f);
simd_features read_simd_features();

// The level named by a setting such as "avx2" caps what is used; null or unknown: no cap.
int simd_level_cap(const char* setting);

// The highest level the kernels may use. The plug-in's own build has no limit and reads no
// environment; the command, the tests and the benchmarks link a limit that SORVANE_SIMD sets.
int simd_level_limit();

// Detection, within simd_level_limit().
int choose_simd_level();

const char* simd_level_name(int level);

#endif
