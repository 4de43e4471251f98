// What FFmpeg reads an input with: its demuxer, over the file by name or over our own stream of
// a pipe, and the decoder of its best video stream, on FFmpeg's own threads.
#ifndef SORVANE_TOOL_AV_INPUT_H
#define SORVANE_TOOL_AV_INPUT_H

#include <cstdio>
#include <memory>
#include <string>

#include "tool/reading/pipe_input.h"
#include "tool/reading/video_source.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;

struct av_input {
    // The file at `path` (named so in messages), or, when `in` is given, the stream `in` after
    // the bytes already read from it, closed with this unless it is standard input.
    av_input(const std::string& path, std::FILE* in, std::string already_read, const reading_choice& choice);
    ~av_input();
    av_input(const av_input&) = delete;
    av_input& operator=(const av_input&) = delete;

    std::unique_ptr<pipe_input> pipe;
    AVIOContext* io = nullptr;  // over the pipe
    AVFormatContext* format_context = nullptr;
    AVCodecContext* codec_context = nullptr;
    int stream = -1;  // the video's
    // What the container's reader logged while it looked into the file (all of a short one):
    // damage, as what it skips later.
    std::string skipped_while_opening;

private:
    void open_demuxer(const std::string& path, std::FILE* in, std::string already_read, const reading_choice& choice);
    void open_decoder(const std::string& path);
    void release();
};

#endif
