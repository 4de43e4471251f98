#include "pipeline/output_rescale.h"

void rescale_blocks_scalar(int16_t* samples, size_t blocks)
{
    for (size_t i = 0; i < blocks * 16; ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(samples[i]) << 3);
}
