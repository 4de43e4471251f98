// Brings output samples from working scale back to the host's scale.
#ifndef SORVANE_PIPELINE_OUTPUT_RESCALE_H
#define SORVANE_PIPELINE_OUTPUT_RESCALE_H

#include <cstddef>
#include <cstdint>

// Multiplies n samples by 8, modulo 2^16: no saturation.
void rescale_samples_scalar(int16_t* samples, size_t n);
void rescale_samples_sse2(int16_t* samples, size_t n);
void rescale_samples_avx2(int16_t* samples, size_t n);
void rescale_samples_avx512(int16_t* samples, size_t n);
void rescale_samples(int level, int16_t* samples, size_t n);

#endif
