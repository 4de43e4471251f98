/*
 * Lets FFmpeg write through a C stdio stream: io_for passes the file_output as the opaque pointer,
 * from which both callbacks recover the same FILE.
 */
#include "tool/writing/muxer_output.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "tool/ffmpeg/avio.h"

int file_output::write(void* opaque, uint8_t* data, int size)
{
    auto* f = static_cast<file_output*>(opaque);
    if (std::fwrite(data, 1, static_cast<size_t>(size), f->out) == static_cast<size_t>(size))
        return size;
    f->error = errno ? errno : EIO;
    return AVERROR(f->error);
}

int64_t file_output::seek(void* opaque, int64_t offset, int whence)
{
    auto* f = static_cast<file_output*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        // Bytes still in stdio's buffer are missing from the size fstat gives.
        std::fflush(f->out);
        return fstat(fileno(f->out), &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is a flag FFmpeg may add to whence; fseeko knows only the plain values.
    if (fseeko(f->out, offset, whence & ~AVSEEK_FORCE) != 0)
        return AVERROR(errno);
    return ftello(f->out);
}

AVIOContext* io_for(file_output& out, bool can_seek)
{
    return make_avio(&out, {nullptr, file_output::write, can_seek ? file_output::seek : nullptr});
}
