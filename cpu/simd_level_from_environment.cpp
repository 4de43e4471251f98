// Not part of the plug-in: the command, the tests and the benchmarks link this, so that
// SORVANE_SIMD caps the vector level for comparisons and bug reports.
#include <cstdlib>

#include "cpu/simd_level.h"

int simd_level_limit()
{
    return simd_level_cap(std::getenv("SORVANE_SIMD"));
}
