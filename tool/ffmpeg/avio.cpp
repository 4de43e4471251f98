#include "tool/ffmpeg/avio.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include "tool/tool_error.h"

AVIOContext* make_avio(void* opaque, const avio_callbacks& callbacks)
{
    constexpr int BUFFER = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(BUFFER));
    AVIOContext* made = buffer ? avio_alloc_context(buffer, BUFFER, callbacks.write ? 1 : 0, opaque, callbacks.read,
                                                    callbacks.write, callbacks.seek)
                               : nullptr;
    if (!made) {
        av_free(buffer);
        throw tool_error("out of memory");
    }
    return made;
}

void free_avio(AVIOContext*& io)
{
    if (!io)
        return;
    av_freep(&io->buffer);
    avio_context_free(&io);
}
