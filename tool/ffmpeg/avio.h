// FFmpeg's streams over our own reading or writing: a pipe already begun, a file of ours.
#ifndef SORVANE_TOOL_AVIO_H
#define SORVANE_TOOL_AVIO_H

#include <cstdint>

struct AVIOContext;

struct avio_callbacks {
    int (*read)(void* opaque, uint8_t* buffer, int size) = nullptr;
    int (*write)(void* opaque, uint8_t* data, int size) = nullptr;  // FFmpeg 5 declares the bytes writable
    int64_t (*seek)(void* opaque, int64_t offset, int whence) = nullptr;
};

// A stream with a buffer of its own over `opaque`, which must outlive it; it writes when given
// a write callback. Throws tool_error("out of memory").
AVIOContext* make_avio(void* opaque, const avio_callbacks& callbacks);

// Frees the stream and its buffer, which FFmpeg may have replaced; nothing when null.
void free_avio(AVIOContext*& io);

#endif
