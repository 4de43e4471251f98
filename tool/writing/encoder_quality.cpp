#include "tool/writing/encoder_quality.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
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
    return HUGE_VAL;
}

}  // namespace

void check_crf(const AVCodec& codec, int crf)
{
    const AVOption* option = codec.priv_class ? av_opt_find(const_cast<AVClass**>(&codec.priv_class), "crf", nullptr, 0,
                                                            AV_OPT_SEARCH_FAKE_OBJ)
                                              : nullptr;
    if (!option)
        throw tool_error(std::string("--crf: the encoder ") + codec.name + " has no constant quality setting");
    const double low = std::max(0.0, option->min), high = std::min(option->max, library_limit(codec.name));
    if (crf < low || crf > high)
        throw tool_error("--crf " + std::to_string(crf) + ": the encoder " + codec.name + " takes " +
                         std::to_string(static_cast<long long>(low)) + " to " +
                         std::to_string(static_cast<long long>(high)));
}
