/*
 * Serves FFmpeg's reads from the held bytes until they run out, then from the stream.
 */
#include "tool/reading/pipe_input.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

int pipe_input::read(void* opaque, uint8_t* buffer, int size)
{
    auto* p = static_cast<pipe_input*>(opaque);
    size_t n = 0;
    if (p->given < p->already_read.size()) {
        // With 9 bytes held and 4096 asked for, this call gives 9 and the next reads the stream.
        n = std::min(static_cast<size_t>(size), p->already_read.size() - p->given);
        std::memcpy(buffer, p->already_read.data() + p->given, n);
        p->given += n;
    } else {
        n = std::fread(buffer, 1, static_cast<size_t>(size), p->in);
    }
    if (n > 0)
        return static_cast<int>(n);
    return std::ferror(p->in) ? AVERROR(EIO) : AVERROR_EOF;
}
