/*
 * Holds a constant quality value against the range that the encoder's own crf option declares,
 * tightened where that range is wider than what the encoder really uses.
 */
#include "tool/writing/encoder_quality.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tool/tool_error.h"

namespace {

// Encoders whose option declares no upper bound, and clamp to their library's own.
double library_limit(const char* name)
{
    for (const char* x26x : {"libx264", "libx264rgb", "libx265"})
        if (std::strcmp(name, x26x) == 0)
            return 51;
    // Infinity leaves the option's own maximum standing in check_crf().
    return HUGE_VAL;
}

}  // namespace

std::string crf_text(double crf)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", crf);
    return text;
}

void check_crf(const AVCodec& codec, double crf)
{
    // No encoder is open yet, so the option is looked up on the class alone; the flag tells
    // av_opt_find that there is no real object behind it.
    const AVOption* option = codec.priv_class ? av_opt_find(const_cast<AVClass**>(&codec.priv_class), "crf", nullptr, 0,
                                                            AV_OPT_SEARCH_FAKE_OBJ)
                                              : nullptr;
    if (!option)
        throw tool_error(std::string("--crf: the encoder ") + codec.name + " has no constant quality setting");
    // A negative minimum, which stands for "not set", is raised to 0. For libx264 the range
    // becomes 0 to 51, so 51.5 is refused.
    const double low = std::max(0.0, option->min), high = std::min(option->max, library_limit(codec.name));
    // For an option of an integer type 20 passes and 20.5 does not.
    const bool whole = option->type != AV_OPT_TYPE_FLOAT && option->type != AV_OPT_TYPE_DOUBLE;
    if (crf < low || crf > high || (whole && crf != std::floor(crf)))
        throw tool_error("--crf " + crf_text(crf) + ": the encoder " + codec.name + " takes " + crf_text(low) + " to " +
                         crf_text(high) + (whole ? ", whole numbers" : ""));
}
