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

// Unpacking and packing both work within 128-bit halves, so lanes come back in order.
inline vec mean(vec sum, vec count)
{
    const __m256 s_lo = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpacklo_epi16(sum, sum), 16));
    const __m256 s_hi = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpackhi_epi16(sum, sum), 16));
    const __m256 n_lo = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(count, _mm256_setzero_si256()));
    const __m256 n_hi = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(count, _mm256_setzero_si256()));
    return _mm256_packs_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(s_lo, _mm256_rcp_ps(n_lo))),
                              _mm256_cvtps_epi32(_mm256_mul_ps(s_hi, _mm256_rcp_ps(n_hi))));
}

}  // namespace
