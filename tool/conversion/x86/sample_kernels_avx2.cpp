#include <immintrin.h>

#include <cstdint>

#include "tool/conversion/sample_kernels.h"

namespace {

// Byte shuffles within a 128-bit lane between eight pixels as host triples (24 values in three
// registers) and their components: -1 clears a byte. Worked out when compiling, and of a type
// of this file alone, so that no shared code is built here for this instruction set.
struct shuffle_bytes {
    char bytes[16];
};

constexpr shuffle_bytes take_words(const int (&words)[8])
{
    shuffle_bytes s{};
    for (int i = 0; i < 8; ++i) {
        s.bytes[2 * i] = static_cast<char>(words[i] < 0 ? -1 : 2 * words[i]);
        s.bytes[2 * i + 1] = static_cast<char>(words[i] < 0 ? -1 : 2 * words[i] + 1);
    }
    return s;
}

// Register `part` of the triples: which luma word (from 8 luma values) or which chroma word
// (from cb0..3 then cr0..3) each of its words is.
constexpr shuffle_bytes triples_from(int part, bool from_luma)
{
    int words[8] = {};
    for (int i = 0; i < 8; ++i) {
        const int element = 8 * part + i, pixel = element / 3, component = element % 3;
        if (from_luma)
            words[i] = component == 0 ? pixel : -1;
        else
            words[i] = component == 0 ? -1 : (component - 1) * 4 + pixel / 2;
    }
    return take_words(words);
}

// The words of `component` for eight pixels that register `part` of their triples holds.
constexpr shuffle_bytes component_from(int part, int component)
{
    int words[8] = {};
    for (int pixel = 0; pixel < 8; ++pixel) {
        const int element = 3 * pixel + component;
        words[pixel] = element / 8 == part ? element % 8 : -1;
    }
    return take_words(words);
}

// How far ahead along a row the way back asks for the filter's output, which the plug-in's
// streaming stores leave in memory and not in the caches (as the AVX-512 form does).
constexpr int PREFETCH_BYTES = 2048;

// Near the end of the image the address asked for lies past it: it is worked out as a number,
// not as a pointer into the image, and a prefetch of it never faults.
void ask_ahead(const void* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + PREFETCH_BYTES), _MM_HINT_T0);
}

constexpr shuffle_bytes LUMA_INTO_TRIPLES[3] = {triples_from(0, true), triples_from(1, true), triples_from(2, true)};
constexpr shuffle_bytes CHROMA_INTO_TRIPLES[3] = {triples_from(0, false), triples_from(1, false),
                                                  triples_from(2, false)};
constexpr shuffle_bytes COMPONENT_FROM_TRIPLES[3][3] = {
    {component_from(0, 0), component_from(1, 0), component_from(2, 0)},
    {component_from(0, 1), component_from(1, 1), component_from(2, 1)},
    {component_from(0, 2), component_from(1, 2), component_from(2, 2)},
};

__m256i both_lanes(const shuffle_bytes& s)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.bytes)));
}

// Two 128-bit loads, the second into the upper lane.
__m256i load_lanes(const void* low, const void* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// floor(numerator / divisor) for whole numbers 0 <= n < 2^24 with quotients below 256, by the
// reciprocal: with the rounding of the product and of the sum, the result is within 4.6e-5 of
// the true quotient plus 5e-5. The true fraction is a whole number of 1/divisor steps (1.07e-4
// at the smallest), so truncation gives the true floor; the tests go through every value.
__m256i floor_quotient(__m256i numerator, float divisor)
{
    const __m256 q = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(numerator), _mm256_set1_ps(1.0f / divisor)),
                                   _mm256_set1_ps(5e-5f));
    return _mm256_cvttps_epi32(q);
}

// Words packed from two registers of eight (0..3 of the first, 0..3 of the second, then 4..7
// of each) as sixteen bytes in order.
__m128i bytes_in_order(__m256i words)
{
    const __m256i ordered = _mm256_permute4x64_epi64(words, 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(ordered), _mm256_extracti128_si256(ordered, 1));
}

// Sixteen luma host values to codes, in pixel order.
__m128i luma_codes(__m256i host)
{
    const __m256i h = _mm256_max_epi16(_mm256_min_epi16(host, _mm256_set1_epi16(LUMA_FROM_HOST_MAX)),
                                       _mm256_set1_epi16(LUMA_FROM_HOST_MIN));
    const float divisor = 2394.0f;
    const __m256i offset = _mm256_set1_epi32(39917);
    const __m256i low = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(h));
    const __m256i high = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(h, 1));
    const __m256i codes_low = floor_quotient(_mm256_add_epi32(_mm256_slli_epi32(low, 7), offset), divisor);
    const __m256i codes_high = floor_quotient(_mm256_add_epi32(_mm256_slli_epi32(high, 7), offset), divisor);
    return bytes_in_order(_mm256_packus_epi32(codes_low, codes_high));
}

// Eight chroma codes from the sums of the four host values each covers.
__m256i chroma_codes(__m256i sums)
{
    const __m256i mean = _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(2)), 2);
    const __m256i m = _mm256_max_epi32(_mm256_min_epi32(mean, _mm256_set1_epi32(CHROMA_FROM_HOST_MAX)),
                                       _mm256_set1_epi32(CHROMA_FROM_HOST_MIN));
    return floor_quotient(_mm256_add_epi32(_mm256_slli_epi32(m, 9), _mm256_set1_epi32(1204481)),
                          9362.0f);
}

}  // namespace

int limited8_to_host_row_avx2(PIXEL_YC* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                              int width)
{
    const __m256i luma_part[3] = {both_lanes(LUMA_INTO_TRIPLES[0]), both_lanes(LUMA_INTO_TRIPLES[1]),
                                  both_lanes(LUMA_INTO_TRIPLES[2])};
    const __m256i chroma_part[3] = {both_lanes(CHROMA_INTO_TRIPLES[0]), both_lanes(CHROMA_INTO_TRIPLES[1]),
                                    both_lanes(CHROMA_INTO_TRIPLES[2])};
    // A row that starts on 32 bytes stays so (16 pixels are 96 bytes) and is written with
    // streaming stores: the filter reads the image a frame later, from memory either way, and
    // streaming does not read each line in before writing it.
    const bool streaming = (reinterpret_cast<uintptr_t>(out) & 31) == 0;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Luma: c * 1197 / 64 - 299, as c * 18 + floor(c * 45 / 64) - 299 in 16 bits.
        const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x)));
        const __m256i y = _mm256_sub_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(c, _mm256_set1_epi16(18)),
                             _mm256_srli_epi16(_mm256_mullo_epi16(c, _mm256_set1_epi16(45)), 6)),
            _mm256_set1_epi16(299));
        // Chroma, cb then cr: floor(((c - 128) * 4681 + 164) / 256) as d * 18 + floor((d * 73 + 164) / 256).
        const __m256i d = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)))),
            _mm256_set1_epi16(128));
        const __m256i chroma = _mm256_add_epi16(
            _mm256_mullo_epi16(d, _mm256_set1_epi16(18)),
            _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_set1_epi16(73)), _mm256_set1_epi16(164)),
                              8));
        // Lane 0: cb0..3, cr0..3 for pixels 0..7; lane 1 the same for pixels 8..15.
        const __m256i lanes = _mm256_permute4x64_epi64(chroma, 0xD8);
        __m256i part[3];
        for (int k = 0; k < 3; ++k)
            part[k] = _mm256_or_si256(_mm256_shuffle_epi8(y, luma_part[k]), _mm256_shuffle_epi8(lanes, chroma_part[k]));
        const __m256i first = _mm256_permute2x128_si256(part[0], part[1], 0x20);
        const __m256i second = _mm256_permute2x128_si256(part[2], part[0], 0x30);
        const __m256i third = _mm256_permute2x128_si256(part[1], part[2], 0x31);
        auto* dst = reinterpret_cast<__m256i*>(out + x);
        if (streaming) {
            _mm256_stream_si256(dst, first);
            _mm256_stream_si256(dst + 1, second);
            _mm256_stream_si256(dst + 2, third);
        } else {
            _mm256_storeu_si256(dst, first);
            _mm256_storeu_si256(dst + 1, second);
            _mm256_storeu_si256(dst + 2, third);
        }
    }
    if (streaming)
        _mm_sfence();  // before the image is handed to another thread
    return x;
}

int limited8_from_host_rows_avx2(uint8_t* luma0, uint8_t* luma1, uint8_t* cb, uint8_t* cr, const PIXEL_YC* r0,
                                 const PIXEL_YC* r1, int width)
{
    __m256i take[3][3];
    for (int component = 0; component < 3; ++component)
        for (int part = 0; part < 3; ++part)
            take[component][part] = both_lanes(COMPONENT_FROM_TRIPLES[component][part]);
    const __m256i ones = _mm256_set1_epi16(1);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i sum_cb = _mm256_setzero_si256(), sum_cr = _mm256_setzero_si256();
        for (int row = 0; row < 2; ++row) {
            // Pixels x..x+7 in the lower lanes, x+8..x+15 in the upper.
            const PIXEL_YC* p = (row == 0 ? r0 : r1) + x;
            // 96 bytes a step: two lines asked for cover each line ahead at least once.
            for (int line = 0; line < 2; ++line)
                ask_ahead(reinterpret_cast<const char*>(p) + 64 * line);
            __m256i in[3];
            for (int part = 0; part < 3; ++part)
                in[part] = load_lanes(reinterpret_cast<const int16_t*>(p) + 8 * part,
                                      reinterpret_cast<const int16_t*>(p + 8) + 8 * part);
            __m256i component[3];
            for (int c = 0; c < 3; ++c)
                component[c] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(in[0], take[c][0]),
                                                                _mm256_shuffle_epi8(in[1], take[c][1])),
                                                _mm256_shuffle_epi8(in[2], take[c][2]));
            uint8_t* luma = row == 0 ? luma0 : luma1;
            if (luma)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), luma_codes(component[0]));
            sum_cb = _mm256_add_epi32(sum_cb, _mm256_madd_epi16(component[1], ones));
            sum_cr = _mm256_add_epi32(sum_cr, _mm256_madd_epi16(component[2], ones));
        }
        const __m128i codes = bytes_in_order(_mm256_packus_epi32(chroma_codes(sum_cb), chroma_codes(sum_cr)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), codes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_unpackhi_epi64(codes, codes));
    }
    return x;
}
