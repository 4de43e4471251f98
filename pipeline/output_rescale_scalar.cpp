/*
 * Scales in unsigned arithmetic so overflow wraps: 5000 becomes 40000, stored as -25536.
 */
#include "pipeline/output_rescale.h"

void rescale_samples_scalar(int16_t* samples, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(samples[i]) << 3);
}
