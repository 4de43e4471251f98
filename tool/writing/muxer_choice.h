// The muxer of an FFmpeg output and the options its header is written with, as FFmpeg's command
// chooses them for the output's name and the stream it writes into.
#ifndef SORVANE_TOOL_MUXER_CHOICE_H
#define SORVANE_TOOL_MUXER_CHOICE_H

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <string>

#include "tool/writing/output_kind.h"
#include "tool/writing/video_sink.h"

struct AVDictionary;
struct AVOutputFormat;

struct muxer_choice {
    const AVOutputFormat& format;
    AVCodecID video_codec;  // the format's own for the name
};

// The format named, else the one the name implies; one picture is its bytes into our own file.
muxer_choice choose_muxer(const std::string& name, const sink_choice& choice, output_kind kind);

// Whether an MPEG-TS output is Blu-ray's M2TS, of 192-byte packets: by the name's extension,
// unless the format's options say.
bool writes_m2ts(const AVOutputFormat& format, const std::string& name, const sink_choice& choice);

// Whether the muxer can go back in what it wrote: a regular file, not a pipe.
bool seekable(std::FILE* out);

// The format's options as given, with what the stream needs: fragments for MP4 and its kin
// into a pipe, and M2TS's packets.
AVDictionary* header_options(const AVOutputFormat& format, const sink_choice& choice, bool can_seek, bool m2ts);

#endif
