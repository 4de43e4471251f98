// The muxer writes into our stream, which may be the temporary file or a pipe.
#ifndef SORVANE_TOOL_MUXER_OUTPUT_H
#define SORVANE_TOOL_MUXER_OUTPUT_H

#include <cstdint>
#include <cstdio>

struct AVIOContext;

struct file_output {
    std::FILE* out;
    int error = 0;  // errno of the first failed write

    static int write(void* opaque, uint8_t* data, int size);  // FFmpeg 5 declares the bytes writable
    static int64_t seek(void* opaque, int64_t offset, int whence);
};

// An FFmpeg stream over `out`, which must outlive it; seeking only where `can_seek`.
AVIOContext* io_for(file_output& out, bool can_seek);

#endif
