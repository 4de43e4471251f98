// Every kernel of the plug-in, once: its signature, its scalar twin and its form at each vector
// level. The kernel tests and the kernel benchmarks both walk this one list, so a kernel added
// here is checked and timed, and one missing from either fails to compile. Each level's
// function is assigned to a pointer of the kernel's signature: a form that drifts from it does
// not compile. For the tests and benchmarks only: the plug-in picks its kernels with a switch.
#ifndef SORVANE_TESTS_SUPPORT_KERNEL_TABLE_H
#define SORVANE_TESTS_SUPPORT_KERNEL_TABLE_H

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "cpu/simd_level.h"
#include "pipeline/band_pass_kernels.h"
#include "pipeline/band_split_kernels.h"
#include "pipeline/output_rescale.h"

using band_pass_row_fn = void(PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                              const pass_settings& s, bool rescale, const rows_ahead& ahead);
using split_row_fn = void(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
                          const PIXEL_YC* below, int width);
using split_row_in_range_fn = void(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
                                   const PIXEL_YC* below, int width, int16_t* column_sums);
using convert_samples_fn = bool(int16_t* dst, const int16_t* src, size_t n);
using rescale_samples_fn = void(int16_t* samples, size_t n);
using samples_in_range_fn = bool(const int16_t* samples, size_t n);

constexpr int SIMD_LEVELS = SIMD_AVX512 + 1;

template <class Fn>
struct kernel {
    using signature = Fn;
    const char* name;
    Fn* at_level[SIMD_LEVELS];  // at_level[SIMD_SCALAR] is the twin every level must match
};

namespace kernel_twins {

// The scalar pass takes no rows ahead: they are a prefetch hint only.
inline void band_pass_row_scalar(PIXEL_YC* out, const band_rows& low, const band_rows& high, int width,
                                 const pass_settings& s, bool rescale, const rows_ahead&)
{
    ::band_pass_row_scalar(out, low, high, width, s, rescale);
}

// Rows in range have no scalar form of their own: the scalar level splits them as any rows.
inline void split_row_in_range_scalar(const split_target& out, const PIXEL_YC* above, const PIXEL_YC* centre,
                                      const PIXEL_YC* below, int width, int16_t*)
{
    split_row_scalar(out, above, centre, below, width);
}

}  // namespace kernel_twins

inline constexpr auto KERNELS = std::tuple{
    kernel<band_pass_row_fn>{"band_pass_row",
                             {kernel_twins::band_pass_row_scalar, band_pass_row_sse2, band_pass_row_avx2,
                              band_pass_row_avx512}},
    kernel<split_row_fn>{"split_row", {split_row_scalar, split_row_sse2, split_row_avx2, split_row_avx512}},
    kernel<split_row_in_range_fn>{"split_row_in_range",
                                  {kernel_twins::split_row_in_range_scalar, split_row_in_range_sse2,
                                   split_row_in_range_avx2, split_row_in_range_avx512}},
    kernel<convert_samples_fn>{"convert_samples",
                               {convert_samples_scalar, convert_samples_sse2, convert_samples_avx2,
                                convert_samples_avx512}},
    kernel<rescale_samples_fn>{"rescale_samples",
                               {rescale_samples_scalar, rescale_samples_sse2, rescale_samples_avx2,
                                rescale_samples_avx512}},
    kernel<samples_in_range_fn>{"samples_in_range",
                                {samples_in_range_scalar, samples_in_range_sse2, samples_in_range_avx2,
                                 samples_in_range_avx512}},
};

// Calls visit(k) for every kernel k of the table, in order.
template <class Visit>
void for_each_kernel(Visit&& visit)
{
    std::apply([&](const auto&... k) { (visit(k), ...); }, KERNELS);
}

#endif
