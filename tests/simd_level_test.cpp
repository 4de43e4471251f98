/*
 * Checks how the vector level is chosen: from the processor's feature bits, from a named cap, and
 * from both together at start-up. The first two tests use fixed inputs and give the same answer on
 * any machine, while the last works from the features of the machine it runs on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cpu/simd_level.h"

namespace {

constexpr uint32_t SSE2 = 1u << 26, OSXSAVE = 1u << 27, AVX = 1u << 28;
constexpr uint32_t AVX2 = 1u << 5, AVX512F = 1u << 16, AVX512BW = 1u << 30;

struct feature_case {
    const char* what;
    simd_features features;
    int level;
};

TEST(SimdLevel, WiderRegistersOnlyWhereTheOperatingSystemSavesThem)
{
    // The last value is the mask of register state the system saves: 0x2 lacks the YMM bit that
    // 0x6 has, and 0xE7 adds the three bits AVX-512 needs.
    const feature_case cases[] = {
        {"SSE only", {7, 0, 0, 0, 0}, SIMD_SCALAR},
        {"SSE2", {7, 0, SSE2, 0, 0}, SIMD_SSE2},
        {"AVX2 but YMM state not saved", {7, OSXSAVE | AVX, SSE2, AVX2, 0x2}, SIMD_SSE2},
        {"AVX2 without OSXSAVE", {7, AVX, SSE2, AVX2, 0x6}, SIMD_SSE2},
        {"AVX2 but leaf 7 absent", {6, OSXSAVE | AVX, SSE2, AVX2, 0x6}, SIMD_SSE2},
        {"AVX2", {7, OSXSAVE | AVX, SSE2, AVX2, 0x6}, SIMD_AVX2},
        {"AVX-512 but ZMM state not saved", {7, OSXSAVE | AVX, SSE2, AVX2 | AVX512F | AVX512BW, 0x6}, SIMD_AVX2},
        {"AVX-512F without BW", {7, OSXSAVE | AVX, SSE2, AVX2 | AVX512F, 0xE7}, SIMD_AVX2},
        {"AVX-512BW", {7, OSXSAVE | AVX, SSE2, AVX2 | AVX512F | AVX512BW, 0xE7}, SIMD_AVX512},
    };
    for (const feature_case& c : cases)
        EXPECT_EQ(simd_level_from(c.features), c.level) << c.what;
}

TEST(SimdLevel, ASettingCapsTheLevel)
{
    EXPECT_EQ(simd_level_cap("scalar"), SIMD_SCALAR);
    EXPECT_EQ(simd_level_cap("sse2"), SIMD_SSE2);
    EXPECT_EQ(simd_level_cap("avx2"), SIMD_AVX2);
    EXPECT_EQ(simd_level_cap("avx512"), SIMD_AVX512);
    // No setting and an unknown name both leave the level uncapped.
    EXPECT_EQ(simd_level_cap(nullptr), SIMD_AVX512);
    EXPECT_EQ(simd_level_cap("fastest"), SIMD_AVX512);
}

TEST(SimdLevel, StartUpHonoursTheCapInTheEnvironment)
{
    const int detected = simd_level_from(read_simd_features());
    for (int cap = SIMD_SCALAR; cap <= SIMD_AVX512; ++cap) {
        setenv("SORVANE_SIMD", simd_level_name(cap), 1);
        // A cap only lowers the level: with AVX2 detected, "avx512" still gives AVX2 and "sse2"
        // gives SSE2.
        EXPECT_EQ(choose_simd_level(), std::min(cap, detected)) << simd_level_name(cap);
    }
    unsetenv("SORVANE_SIMD");
    EXPECT_EQ(choose_simd_level(), detected);
}

}  // namespace
