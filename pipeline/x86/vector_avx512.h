// The vector primitives the kernels are written in, for AVX-512BW: thirty-two 16-bit lanes.
// Included only by the kernel files built for AVX-512; everything is local to that file.
#include <immintrin.h>

#include <cstdint>

namespace {

using vec = __m512i;
constexpr int VECTOR_BYTES = 64;
constexpr int LANES = 32;

inline vec load(const int16_t* p) { return _mm512_loadu_si512(p); }
inline void store(int16_t* p, vec v) { _mm512_storeu_si512(p, v); }
// Past the caches, straight to memory: for the frame-sized results nothing reads again soon.
// p must be VECTOR_BYTES-aligned.
inline void stream(int16_t* p, vec v) { _mm512_stream_si512(reinterpret_cast<vec*>(p), v); }
// Orders the streamed stores before whatever the caller does next.
inline void finish_streams() { _mm_sfence(); }
inline vec splat(int16_t v) { return _mm512_set1_epi16(v); }
inline vec add(vec a, vec b) { return _mm512_add_epi16(a, b); }  // wraps
inline vec adds(vec a, vec b) { return _mm512_adds_epi16(a, b); }
inline vec subs(vec a, vec b) { return _mm512_subs_epi16(a, b); }
inline vec min(vec a, vec b) { return _mm512_min_epi16(a, b); }
inline vec max(vec a, vec b) { return _mm512_max_epi16(a, b); }
template <int N> inline vec shift_right(vec a) { return _mm512_srai_epi16(a, N); }
inline vec times_8(vec a) { return _mm512_slli_epi16(a, 3); }

// True when lo < v < hi in every lane.
inline bool all_between(vec lo, vec v, vec hi)
{
    return (_mm512_cmpgt_epi16_mask(v, lo) & _mm512_cmpgt_epi16_mask(hi, v)) == 0xFFFFFFFFu;
}

// The samples a centre c takes in: those strictly between c - t and c + t, both saturated.
// Comparisons into mask registers make this as cheap as any other form, whatever t is.
struct bounds {
    vec lo, hi;
};
inline bounds window_of(vec c, vec t) { return {subs(c, t), adds(c, t)}; }
inline bounds positive_window_of(vec c, vec t) { return window_of(c, t); }

inline vec count_start() { return splat(1); }

inline void include(vec& sum, vec& count, const bounds& w, vec v)
{
    const __mmask32 inside = _mm512_mask_cmpgt_epi16_mask(_mm512_cmpgt_epi16_mask(w.hi, v), v, w.lo);
    sum = _mm512_mask_adds_epi16(sum, inside, sum, v);
    count = _mm512_mask_add_epi16(count, inside, count, _mm512_set1_epi16(1));
}

// There is no 512-bit form of the reciprocal estimate, and the 14-bit one rounds differently,
// so the estimates of the possible counts come from the 256-bit instruction and are looked up.
// The sums go to the high half of each 32-bit lane, so convert exactly as s * 2^16, and the
// estimates are scaled by 2^-16 (exact too): every product is the same float as s * estimate.
inline vec mean(vec sum, vec count)
{
    const __m512 estimates = _mm512_zextps256_ps512(
        _mm256_mul_ps(_mm256_rcp_ps(_mm256_setr_ps(1.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f)),
                      _mm256_set1_ps(1.0f / 65536.0f)));
    const vec zero = _mm512_setzero_si512();
    const __m512 s_lo = _mm512_cvtepi32_ps(_mm512_unpacklo_epi16(zero, sum));
    const __m512 s_hi = _mm512_cvtepi32_ps(_mm512_unpackhi_epi16(zero, sum));
    // The lookup reads only the low four bits of each 32-bit index, and counts stay below 8.
    const __m512 r_lo = _mm512_permutexvar_ps(_mm512_unpacklo_epi16(count, count), estimates);
    const __m512 r_hi = _mm512_permutexvar_ps(_mm512_unpackhi_epi16(count, count), estimates);
    return _mm512_packs_epi32(_mm512_cvtps_epi32(_mm512_mul_ps(s_lo, r_lo)),
                              _mm512_cvtps_epi32(_mm512_mul_ps(s_hi, r_hi)));
}

}  // namespace
