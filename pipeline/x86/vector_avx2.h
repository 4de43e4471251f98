// The vector primitives the kernels are written in, for AVX2: sixteen 16-bit lanes.
// Included only by the kernel files built for AVX2; everything is local to that file.
#include <immintrin.h>

#include <cstdint>

namespace {

using vec = __m256i;
constexpr int VECTOR_BYTES = 32;
constexpr int LANES = 16;

inline vec load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const vec*>(p)); }
inline void store(int16_t* p, vec v) { _mm256_storeu_si256(reinterpret_cast<vec*>(p), v); }
// Past the caches, straight to memory: for the frame-sized results nothing reads again soon.
// p must be VECTOR_BYTES-aligned.
inline void stream(int16_t* p, vec v) { _mm256_stream_si256(reinterpret_cast<vec*>(p), v); }
// Orders the streamed stores before whatever the caller does next.
inline void finish_streams() { _mm_sfence(); }
inline vec splat(int16_t v) { return _mm256_set1_epi16(v); }
inline vec add(vec a, vec b) { return _mm256_add_epi16(a, b); }  // wraps
inline vec adds(vec a, vec b) { return _mm256_adds_epi16(a, b); }
inline vec subs(vec a, vec b) { return _mm256_subs_epi16(a, b); }
template <int N> inline vec shift_right(vec a) { return _mm256_srai_epi16(a, N); }
inline vec times_8(vec a) { return _mm256_slli_epi16(a, 3); }

// True when lo < v < hi in every lane.
inline bool all_between(vec lo, vec v, vec hi)
{
    return _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpgt_epi16(v, lo), _mm256_cmpgt_epi16(hi, v))) == -1;
}

inline void include(vec& sum, vec& count, vec lo, vec hi, vec v)
{
    const vec inside = _mm256_and_si256(_mm256_cmpgt_epi16(hi, v), _mm256_cmpgt_epi16(v, lo));
    sum = _mm256_adds_epi16(sum, _mm256_and_si256(v, inside));
    count = _mm256_sub_epi16(count, inside);
}

// The sums go to the high half of each 32-bit lane, so convert exactly as s * 2^16, and the
// estimates of 1/count are scaled by 2^-16 (exact too): every product is the same float as
// s * estimate. The estimates of the possible counts are looked up, not recomputed per lane.
// Unpacking and packing both work within 128-bit halves, so lanes come back in order.
inline vec mean(vec sum, vec count)
{
    const __m256 estimates = _mm256_mul_ps(_mm256_rcp_ps(_mm256_setr_ps(1.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f)),
                                           _mm256_set1_ps(1.0f / 65536.0f));
    const vec zero = _mm256_setzero_si256();
    const __m256 s_lo = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(zero, sum));
    const __m256 s_hi = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(zero, sum));
    // The lookup reads only the low three bits of each 32-bit index.
    const __m256 r_lo = _mm256_permutevar8x32_ps(estimates, _mm256_unpacklo_epi16(count, count));
    const __m256 r_hi = _mm256_permutevar8x32_ps(estimates, _mm256_unpackhi_epi16(count, count));
    return _mm256_packs_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(s_lo, r_lo)), _mm256_cvtps_epi32(_mm256_mul_ps(s_hi, r_hi)));
}

}  // namespace
