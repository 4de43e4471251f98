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
inline vec min(vec a, vec b) { return _mm256_min_epi16(a, b); }
inline vec max(vec a, vec b) { return _mm256_max_epi16(a, b); }
template <int N> inline vec shift_right(vec a) { return _mm256_srai_epi16(a, N); }
inline vec times_8(vec a) { return _mm256_slli_epi16(a, 3); }

// True when lo < v < hi in every lane.
inline bool all_between(vec lo, vec v, vec hi)
{
    return _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpgt_epi16(v, lo), _mm256_cmpgt_epi16(hi, v))) == -1;
}

// The samples a centre c takes in: those strictly between c - t and c + t, both saturated.
struct bounds {
    vec lo, hi;
};
inline bounds window_of(vec c, vec t) { return {subs(c, t), adds(c, t)}; }

// The same window when every lane's t is at least 1, so that lo < hi: then lo < v < hi is
// one signed comparison, limit > v - base, with base = lo + 0x8001 and limit = hi - base
// (all wrapping), which is the unsigned v - lo - 1 < hi - lo - 1 moved to signed order.
struct offset_bounds {
    vec base, limit;
};
inline offset_bounds positive_window_of(vec c, vec t)
{
    const vec base = _mm256_add_epi16(subs(c, t), splat(static_cast<int16_t>(0x8001)));
    return {base, _mm256_sub_epi16(adds(c, t), base)};
}

inline vec inside(const bounds& w, vec v)
{
    return _mm256_and_si256(_mm256_cmpgt_epi16(w.hi, v), _mm256_cmpgt_epi16(v, w.lo));
}
inline vec inside(const offset_bounds& w, vec v) { return _mm256_cmpgt_epi16(w.limit, _mm256_sub_epi16(v, w.base)); }

// The count holds minus the number of samples included, starting from zero, which saves the
// first update; mean() looks the estimate up by it.
inline vec count_start() { return _mm256_setzero_si256(); }

template <class Window>
inline void include(vec& sum, vec& count, const Window& w, vec v)
{
    const vec in = inside(w, v);
    sum = _mm256_adds_epi16(sum, _mm256_and_si256(v, in));
    count = _mm256_add_epi16(count, in);
}

// The sums go to the high half of each 32-bit lane, so convert exactly as s * 2^16, and the
// estimates of 1/n are scaled by 2^-16 (exact too): every product is the same float as
// s * estimate. With k samples included besides the centre, n = k + 1 and the count's low
// three bits index the table at -k mod 8.
// Unpacking and packing both work within 128-bit halves, so lanes come back in order.
inline vec mean(vec sum, vec count)
{
    const __m256 estimates = _mm256_mul_ps(
        _mm256_rcp_ps(_mm256_setr_ps(1.0f, 1.0f, 1.0f, 1.0f, 5.0f, 4.0f, 3.0f, 2.0f)), _mm256_set1_ps(1.0f / 65536.0f));
    const vec zero = _mm256_setzero_si256();
    const __m256 s_lo = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(zero, sum));
    const __m256 s_hi = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(zero, sum));
    const __m256 r_lo = _mm256_permutevar8x32_ps(estimates, _mm256_unpacklo_epi16(count, count));
    const __m256 r_hi = _mm256_permutevar8x32_ps(estimates, _mm256_unpackhi_epi16(count, count));
    return _mm256_packs_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(s_lo, r_lo)),
                              _mm256_cvtps_epi32(_mm256_mul_ps(s_hi, r_hi)));
}

}  // namespace
