#include <immintrin.h>

#include <cstdint>

#include "tool/conversion/sample_kernels.h"

namespace {

// Word indices for the two-source word permutes, 32 pixels at a time: 0..31 pick from the
// first source, 32..63 from the second. Worked out when compiling, and of a type of this file
// alone, so that no shared code is built here for this instruction set.
struct word_indices {
    int16_t words[32];
};

// Output register `part` of 32 pixels' triples, from their luma (first source) and their
// chroma, cb of pixel pairs 0..15 then cr (second source).
constexpr word_indices triples_from(int part)
{
    word_indices w{};
    for (int i = 0; i < 32; ++i) {
        const int element = 32 * part + i, pixel = element / 3, component = element % 3;
        w.words[i] = static_cast<int16_t>(component == 0 ? pixel : 32 + 16 * (component - 1) + pixel / 2);
    }
    return w;
}

// Where each of 32 pixels' `component` lies among the 96 words of their triples: the first
// two registers as the two sources, and `from_third` the words taken from the third instead.
constexpr word_indices component_from(int component, bool from_third)
{
    word_indices w{};
    for (int pixel = 0; pixel < 32; ++pixel) {
        const int element = 3 * pixel + component;
        w.words[pixel] = static_cast<int16_t>(from_third ? element % 32 : element % 64);
    }
    return w;
}

constexpr __mmask32 in_third_register(int component)
{
    __mmask32 m = 0;
    for (int pixel = 0; pixel < 32; ++pixel)
        if (3 * pixel + component >= 64)
            m |= __mmask32{1} << pixel;
    return m;
}

// The filter's output reaches the way back through memory, not the caches (the plug-in writes it
// with streaming stores): the loads ask this far ahead along each row, which about halves one
// thread's time for a 1080p frame out of the caches (conversions_bench).
constexpr int PREFETCH_BYTES = 2048;

// Near the end of the image the address asked for lies past it: it is worked out as a number,
// not as a pointer into the image, and a prefetch of it never faults.
void ask_ahead(const void* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + PREFETCH_BYTES), _MM_HINT_T0);
}

constexpr word_indices TRIPLES_FROM[3] = {triples_from(0), triples_from(1), triples_from(2)};
constexpr word_indices COMPONENT_FROM_FIRST_TWO[3] = {component_from(0, false), component_from(1, false),
                                                      component_from(2, false)};
constexpr word_indices COMPONENT_FROM_THIRD[3] = {component_from(0, true), component_from(1, true),
                                                  component_from(2, true)};
constexpr __mmask32 IN_THIRD_REGISTER[3] = {in_third_register(0), in_third_register(1), in_third_register(2)};

__m512i load_indices(const word_indices& w)
{
    return _mm512_loadu_si512(w.words);
}

// floor(numerator / divisor) by the reciprocal, as the AVX2 form computes it: exact for whole
// numbers 0 <= n < 2^24 with quotients below 256; the tests go through every value.
__m512i floor_quotient(__m512i numerator, float divisor)
{
    const __m512 q = _mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(numerator), _mm512_set1_ps(1.0f / divisor)),
                                   _mm512_set1_ps(5e-5f));
    return _mm512_cvttps_epi32(q);
}

// Sixteen luma codes from sixteen host values, already within the clamped range, widened.
__m128i luma_codes(__m512i host)
{
    return _mm512_cvtepi32_epi8(
        floor_quotient(_mm512_add_epi32(_mm512_slli_epi32(host, 7), _mm512_set1_epi32(39917)), 2394.0f));
}

// Sixteen chroma codes from the sums of the four host values each covers.
__m128i chroma_codes(__m512i sums)
{
    const __m512i mean = _mm512_srai_epi32(_mm512_add_epi32(sums, _mm512_set1_epi32(2)), 2);
    const __m512i m = _mm512_max_epi32(_mm512_min_epi32(mean, _mm512_set1_epi32(CHROMA_FROM_HOST_MAX)),
                                       _mm512_set1_epi32(CHROMA_FROM_HOST_MIN));
    return _mm512_cvtepi32_epi8(
        floor_quotient(_mm512_add_epi32(_mm512_slli_epi32(m, 9), _mm512_set1_epi32(1204481)), 9362.0f));
}

}  // namespace

int limited8_to_host_row_avx512(PIXEL_YC* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                                int width)
{
    const __m512i into[3] = {load_indices(TRIPLES_FROM[0]), load_indices(TRIPLES_FROM[1]),
                             load_indices(TRIPLES_FROM[2])};
    // 32 pixels are 192 bytes, so a row that starts on a cache line stays on one and is written
    // with streaming stores, as the AVX2 form writes it.
    const bool streaming = (reinterpret_cast<uintptr_t>(out) & 63) == 0;
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // Luma and chroma by the AVX2 form's 16-bit arithmetic.
        const __m512i c = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + x)));
        const __m512i y = _mm512_sub_epi16(
            _mm512_add_epi16(_mm512_mullo_epi16(c, _mm512_set1_epi16(18)),
                             _mm512_srli_epi16(_mm512_mullo_epi16(c, _mm512_set1_epi16(45)), 6)),
            _mm512_set1_epi16(299));
        const __m256i both = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2)), 1);
        const __m512i d = _mm512_sub_epi16(_mm512_cvtepu8_epi16(both), _mm512_set1_epi16(128));
        const __m512i chroma = _mm512_add_epi16(
            _mm512_mullo_epi16(d, _mm512_set1_epi16(18)),
            _mm512_srai_epi16(_mm512_add_epi16(_mm512_mullo_epi16(d, _mm512_set1_epi16(73)), _mm512_set1_epi16(164)),
                              8));
        auto* dst = reinterpret_cast<__m512i*>(out + x);
        for (int part = 0; part < 3; ++part) {
            const __m512i triples = _mm512_permutex2var_epi16(y, into[part], chroma);
            if (streaming)
                _mm512_stream_si512(dst + part, triples);
            else
                _mm512_storeu_si512(dst + part, triples);
        }
    }
    if (streaming)
        _mm_sfence();  // before the image is handed to another thread
    return x;
}

int limited8_from_host_rows_avx512(uint8_t* luma0, uint8_t* luma1, uint8_t* cb, uint8_t* cr, const PIXEL_YC* r0,
                                   const PIXEL_YC* r1, int width)
{
    __m512i first_two[3], third[3];
    for (int component = 0; component < 3; ++component) {
        first_two[component] = load_indices(COMPONENT_FROM_FIRST_TWO[component]);
        third[component] = load_indices(COMPONENT_FROM_THIRD[component]);
    }
    const __m512i ones = _mm512_set1_epi16(1);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m512i sum_cb = _mm512_setzero_si512(), sum_cr = _mm512_setzero_si512();
        for (int row = 0; row < 2; ++row) {
            const auto* p = reinterpret_cast<const __m512i*>((row == 0 ? r0 : r1) + x);
            for (int line = 0; line < 3; ++line)
                ask_ahead(p + line);
            const __m512i in[3] = {_mm512_loadu_si512(p), _mm512_loadu_si512(p + 1), _mm512_loadu_si512(p + 2)};
            __m512i component[3];
            for (int c = 0; c < 3; ++c)
                component[c] = _mm512_mask_permutexvar_epi16(_mm512_permutex2var_epi16(in[0], first_two[c], in[1]),
                                                             IN_THIRD_REGISTER[c], third[c], in[2]);
            if (uint8_t* luma = row == 0 ? luma0 : luma1) {
                const __m512i h =
                    _mm512_max_epi16(_mm512_min_epi16(component[0], _mm512_set1_epi16(LUMA_FROM_HOST_MAX)),
                                     _mm512_set1_epi16(LUMA_FROM_HOST_MIN));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x),
                                 luma_codes(_mm512_cvtepi16_epi32(_mm512_castsi512_si256(h))));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x + 16),
                                 luma_codes(_mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(h, 1))));
            }
            sum_cb = _mm512_add_epi32(sum_cb, _mm512_madd_epi16(component[1], ones));
            sum_cr = _mm512_add_epi32(sum_cr, _mm512_madd_epi16(component[2], ones));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2), chroma_codes(sum_cb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2), chroma_codes(sum_cr));
    }
    return x;
}
