// The vector primitives the kernels are written in, for SSE2: eight 16-bit lanes.
// Included only by the kernel files built for SSE2; everything is local to that file.
#include <emmintrin.h>

#include <cstdint>

namespace {

using vec = __m128i;
constexpr int VECTOR_BYTES = 16;
constexpr int LANES = 8;

inline vec load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const vec*>(p)); }
inline void store(int16_t* p, vec v) { _mm_storeu_si128(reinterpret_cast<vec*>(p), v); }
// Past the caches, straight to memory: for the frame-sized results nothing reads again soon.
// p must be VECTOR_BYTES-aligned.
inline void stream(int16_t* p, vec v) { _mm_stream_si128(reinterpret_cast<vec*>(p), v); }
// Orders the streamed stores before whatever the caller does next.
inline void finish_streams() { _mm_sfence(); }
inline vec splat(int16_t v) { return _mm_set1_epi16(v); }
inline vec add(vec a, vec b) { return _mm_add_epi16(a, b); }  // wraps
inline vec adds(vec a, vec b) { return _mm_adds_epi16(a, b); }
inline vec subs(vec a, vec b) { return _mm_subs_epi16(a, b); }
inline vec min(vec a, vec b) { return _mm_min_epi16(a, b); }
inline vec max(vec a, vec b) { return _mm_max_epi16(a, b); }
template <int N> inline vec shift_right(vec a) { return _mm_srai_epi16(a, N); }
inline vec times_8(vec a) { return _mm_slli_epi16(a, 3); }

// True when lo < v < hi in every lane.
inline bool all_between(vec lo, vec v, vec hi)
{
    return _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi16(v, lo), _mm_cmpgt_epi16(hi, v))) == 0xFFFF;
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
    const vec base = _mm_add_epi16(subs(c, t), splat(static_cast<int16_t>(0x8001)));
    return {base, _mm_sub_epi16(adds(c, t), base)};
}

inline vec inside(const bounds& w, vec v) { return _mm_and_si128(_mm_cmpgt_epi16(w.hi, v), _mm_cmpgt_epi16(v, w.lo)); }
inline vec inside(const offset_bounds& w, vec v) { return _mm_cmpgt_epi16(w.limit, _mm_sub_epi16(v, w.base)); }

inline vec count_start() { return splat(1); }

// Adds v to the sum and one to the count in the lanes where v lies in the window.
template <class Window>
inline void include(vec& sum, vec& count, const Window& w, vec v)
{
    const vec in = inside(w, v);
    sum = _mm_adds_epi16(sum, _mm_and_si128(v, in));
    count = _mm_sub_epi16(count, in);
}

// sum / count through the processor's reciprocal estimate, rounded to nearest, saturated.
inline vec mean(vec sum, vec count)
{
    const __m128 s_lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(sum, sum), 16));
    const __m128 s_hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(sum, sum), 16));
    const __m128 n_lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(count, _mm_setzero_si128()));
    const __m128 n_hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(count, _mm_setzero_si128()));
    return _mm_packs_epi32(_mm_cvtps_epi32(_mm_mul_ps(s_lo, _mm_rcp_ps(n_lo))),
                           _mm_cvtps_epi32(_mm_mul_ps(s_hi, _mm_rcp_ps(n_hi))));
}

}  // namespace
