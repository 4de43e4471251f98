// FFmpeg's error codes as the command reports them: its own text, after what failed.
#ifndef SORVANE_TOOL_AV_ERROR_H
#define SORVANE_TOOL_AV_ERROR_H

extern "C" {
#include <libavutil/error.h>
}

#include <string>

#include "tool/tool_error.h"

inline std::string av_message(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Throws tool_error("what: FFmpeg's text") for a negative result.
inline void check(int result, const std::string& what)
{
    if (result < 0)
        throw tool_error(what + ": " + av_message(result));
}

#endif
