/*
 * Averages each stage's summed nanoseconds over the frames.
 */
#include "tool/run/stage_times.h"

#include <cstdio>

std::string stage_times::summary(long long frames) const
{
    // In the order of enum stage, whose values index the sums.
    static const char* const NAMES[STAGES] = {"read", "to the editor's samples", "filter", "back from them", "write",
                                              "the filter waiting"};
    std::string line = "per frame:";
    for (int s = 0; s < STAGES; ++s) {
        char part[64];
        // 6,000,000,000 ns over 300 frames prints 20.00 ms; no frames print 0.00, avoiding a
        // division by zero.
        std::snprintf(part, sizeof part, "%s %s %.2f ms", s ? "," : "", NAMES[s],
                      frames > 0 ? static_cast<double>(nanoseconds[s].load()) / 1e6 / static_cast<double>(frames)
                                 : 0.0);
        line += part;
    }
    return line;
}
