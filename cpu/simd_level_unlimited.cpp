// The plug-in's own limit on its vector level: none.
#include "cpu/simd_level.h"

int simd_level_limit()
{
    return SIMD_AVX512;
}
