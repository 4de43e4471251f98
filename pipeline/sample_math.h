// Signed 16-bit sample arithmetic and the thresholded mean shared by both band passes.
#ifndef SORVANE_PIPELINE_SAMPLE_MATH_H
#define SORVANE_PIPELINE_SAMPLE_MATH_H

#include <xmmintrin.h>

#include <cstdint>

#include "host/interface/filter.h"

inline int16_t sample_at(const PIXEL_YC& p, int k)
{
    return k == 0 ? p.y : k == 1 ? p.cb : p.cr;
}

inline int16_t& sample_at(PIXEL_YC& p, int k)
{
    return k == 0 ? p.y : k == 1 ? p.cb : p.cr;
}

inline int16_t saturate_16(int32_t v)
{
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

inline int16_t add_sat(int16_t a, int16_t b)
{
    return saturate_16(int32_t{a} + b);
}

inline int16_t sub_sat(int16_t a, int16_t b)
{
    return saturate_16(int32_t{a} - b);
}

// s / n through the processor's reciprocal estimate, never an exact division: the estimate's
// error decides exact halves, and the output must match the processor bit for bit.
inline int16_t mean_by_estimate(int16_t sum, int count)
{
    const __m128 n = _mm_cvtsi32_ss(_mm_setzero_ps(), count);
    const __m128 s = _mm_cvtsi32_ss(_mm_setzero_ps(), sum);
    return saturate_16(_mm_cvtss_si32(_mm_mul_ss(s, _mm_rcp_ss(n))));
}

// Mean of the centre and those candidates strictly inside (c - t, c + t).
inline int16_t thresholded_mean(int16_t c, int16_t t, const int16_t* candidates, int n_candidates)
{
    const int16_t lo = sub_sat(c, t);
    const int16_t hi = add_sat(c, t);
    int16_t sum = c;
    int count = 1;
    for (int i = 0; i < n_candidates; ++i) {
        const int16_t v = candidates[i];
        if (hi > v && v > lo) {
            sum = add_sat(sum, v);
            ++count;
        }
    }
    return mean_by_estimate(sum, count);
}

#endif
