// Brings the output from working scale back to the host's scale.
#ifndef SORVANE_PIPELINE_OUTPUT_RESCALE_H
#define SORVANE_PIPELINE_OUTPUT_RESCALE_H

#include <cstddef>
#include <cstdint>

// Multiplies every sample of `blocks` whole blocks of 16 by 8, modulo 2^16.
void rescale_blocks_scalar(int16_t* samples, size_t blocks);

#endif
