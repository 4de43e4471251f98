// The one place that turns a vector level into a kernel.
#include "cpu/simd_level.h"
#include "pipeline/band_pass_kernels.h"
#include "pipeline/band_split_kernels.h"
#include "pipeline/output_rescale.h"

// The level is not checked against the processor here: the caller must pass one that the machine
// can run. The kernel's bool goes back unchanged.
bool convert_samples(int level, int16_t* dst, const int16_t* src, size_t n)
{
    switch (level) {
    case SIMD_AVX512: return convert_samples_avx512(dst, src, n);
    case SIMD_AVX2: return convert_samples_avx2(dst, src, n);
    case SIMD_SSE2: return convert_samples_sse2(dst, src, n);
    // Any level without a case of its own, known or not, lands on the scalar kernel, so a call is
    // never left without one.
    default: return convert_samples_scalar(dst, src, n);
    }
}

// Row y of the split from three image rows. Works for one row and keeps nothing between calls, so
// stripes on different threads can call it at once with separate targets.
void split_row(int level, const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
               const PIXEL_YC* below, int width)
{
    switch (level) {
    case SIMD_AVX512: return split_row_avx512(out, above, centre, below, width);
    case SIMD_AVX2: return split_row_avx2(out, above, centre, below, width);
    case SIMD_SSE2: return split_row_sse2(out, above, centre, below, width);
    default: return split_row_scalar(out, above, centre, below, width);
    }
}

// Filters one output row from both bands. With rescale set the kernel also multiplies by 8, so the
// caller must not pass those samples to rescale_samples again.
void band_pass_row(int level, PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                   const pass_settings& s, bool rescale, const rows_ahead& ahead)
{
    switch (level) {
    case SIMD_AVX512: return band_pass_row_avx512(out, low, high, width, s, rescale, ahead);
    case SIMD_AVX2: return band_pass_row_avx2(out, low, high, width, s, rescale, ahead);
    case SIMD_SSE2: return band_pass_row_sse2(out, low, high, width, s, rescale, ahead);
    // The scalar kernel takes no rows_ahead: they are only prefetch hints, and leaving them out
    // costs time, not output.
    default: return band_pass_row_scalar(out, low, high, width, s, rescale);
    }
}

// Works in place, so a second call over the same samples would multiply them by 8 again.
void rescale_samples(int level, int16_t* samples, size_t n)
{
    switch (level) {
    case SIMD_AVX512: return rescale_samples_avx512(samples, n);
    case SIMD_AVX2: return rescale_samples_avx2(samples, n);
    case SIMD_SSE2: return rescale_samples_sse2(samples, n);
    default: return rescale_samples_scalar(samples, n);
    }
}

// Sets no range of its own: the limits are those built into the kernel.
bool samples_in_range(int level, const int16_t* samples, size_t n)
{
    switch (level) {
    case SIMD_AVX512: return samples_in_range_avx512(samples, n);
    case SIMD_AVX2: return samples_in_range_avx2(samples, n);
    case SIMD_SSE2: return samples_in_range_sse2(samples, n);
    default: return samples_in_range_scalar(samples, n);
    }
}

void split_row_in_range(int level, const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
                        const PIXEL_YC* below, int width, int16_t* column_sums)
{
    switch (level) {
    case SIMD_AVX512: return split_row_in_range_avx512(out, above, centre, below, width, column_sums);
    case SIMD_AVX2: return split_row_in_range_avx2(out, above, centre, below, width, column_sums);
    case SIMD_SSE2: return split_row_in_range_sse2(out, above, centre, below, width, column_sums);
    // The scalar level has no in-range form, so it runs the same kernel as split_row and neither
    // reads nor updates column_sums.
    default: return split_row_scalar(out, above, centre, below, width);
    }
}
