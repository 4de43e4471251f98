// Every vector kernel, built for AVX-512BW. Nothing here runs unless the processor and the
// operating system were found to support it.
#include "pipeline/band_pass_kernels.h"
#include "pipeline/band_split_kernels.h"
#include "pipeline/output_rescale.h"
#include "pipeline/x86/vector_avx512.h"

#define KERNEL(name) name##_avx512
#include "pipeline/x86/row_sweep.inc"
#include "pipeline/x86/band_pass_simd.inc"
#include "pipeline/x86/band_split_simd.inc"
#include "pipeline/x86/output_rescale_simd.inc"
