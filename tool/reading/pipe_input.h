// A stream that cannot seek (standard input, a pipe), for FFmpeg to read through our own stream:
// the bytes already taken to tell its kind, then the rest.
#ifndef SORVANE_TOOL_PIPE_INPUT_H
#define SORVANE_TOOL_PIPE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct pipe_input {
    std::FILE* in;
    std::string already_read;
    size_t given = 0;

    // FFmpeg's read callback; `opaque` is the pipe_input.
    static int read(void* opaque, uint8_t* buffer, int size);
};

#endif
