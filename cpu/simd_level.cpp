/*
 * Reads the processor's identification and the saved-register mask, turns them into the highest
 * usable vector level, and lowers that to the linked limit. The decision takes plain values, so it
 * can be driven without the hardware. choose_simd_level only returns its choice: simd_level stays
 * scalar until a caller stores it.
 */
#include "cpu/simd_level.h"

#include <cpuid.h>

#include <cstring>

int simd_level = SIMD_SCALAR;

namespace {

constexpr uint32_t LEAF1_EDX_SSE2 = 1u << 26;
constexpr uint32_t LEAF1_ECX_OSXSAVE = 1u << 27;
constexpr uint32_t LEAF1_ECX_AVX = 1u << 28;
constexpr uint32_t LEAF7_EBX_AVX2 = 1u << 5;
constexpr uint32_t LEAF7_EBX_AVX512F = 1u << 16;
constexpr uint32_t LEAF7_EBX_AVX512BW = 1u << 30;
constexpr uint64_t XCR0_SSE_AVX = 0x6;     // XMM and YMM state saved
constexpr uint64_t XCR0_AVX512 = 0xE6;     // plus opmask and both halves of ZMM

// Indexed by level, so the order must follow the enum.
const char* const LEVEL_NAMES[] = {"scalar", "sse2", "avx2", "avx512"};

}  // namespace

int simd_level_from(const simd_features& f)
{
    if (!(f.leaf1_edx & LEAF1_EDX_SSE2))
        return SIMD_SCALAR;
    const bool ymm_saved = (f.leaf1_ecx & LEAF1_ECX_OSXSAVE) && (f.xcr0 & XCR0_SSE_AVX) == XCR0_SSE_AVX;
    if (!ymm_saved || !(f.leaf1_ecx & LEAF1_ECX_AVX) || f.max_leaf < 7 || !(f.leaf7_ebx & LEAF7_EBX_AVX2))
        return SIMD_SSE2;
    const uint32_t avx512 = LEAF7_EBX_AVX512F | LEAF7_EBX_AVX512BW;
    // With xcr0 at 0x7 the AVX test passes but 0x7 & 0xE6 is 0x6, so the answer is SIMD_AVX2.
    if ((f.leaf7_ebx & avx512) == avx512 && (f.xcr0 & XCR0_AVX512) == XCR0_AVX512)
        return SIMD_AVX512;
    return SIMD_AVX2;
}

simd_features read_simd_features()
{
    simd_features f{};
    uint32_t a, b, c, d;
    __cpuid(0, a, b, c, d);
    f.max_leaf = a;
    __cpuid(1, a, b, c, d);
    f.leaf1_ecx = c;
    f.leaf1_edx = d;
    if (f.max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        f.leaf7_ebx = b;
    }
    // Without this bit xgetbv is an invalid instruction; xcr0 then stays 0, which limits the level
    // to SSE2.
    if (f.leaf1_ecx & LEAF1_ECX_OSXSAVE) {
        uint32_t lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        f.xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
    }
    return f;
}

int simd_level_cap(const char* setting)
{
    if (setting)
        for (int level = SIMD_SCALAR; level <= SIMD_AVX512; ++level)
            if (std::strcmp(setting, LEVEL_NAMES[level]) == 0)
                return level;
    return SIMD_AVX512;
}

int choose_simd_level()
{
    const int detected = simd_level_from(read_simd_features());
    const int limit = simd_level_limit();
    return detected < limit ? detected : limit;
}

const char* simd_level_name(int level)
{
    return LEVEL_NAMES[level];
}
