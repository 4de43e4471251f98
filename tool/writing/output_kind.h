// What kind of output a run writes, decided once from the output's name and --format.
#ifndef SORVANE_TOOL_OUTPUT_KIND_H
#define SORVANE_TOOL_OUTPUT_KIND_H

#include <string>

struct sink_choice;

enum class output_kind {
    y4m,                // a YUV4MPEG2 stream: standard output, names ending in .y4m, devices and pipes
    container,          // any other format FFmpeg writes into one file or stream
    picture,            // one picture (out.png), its bytes into the file
    numbered_pictures,  // a name with a number pattern (frames/%04d.png): one file each, written by the sink
    nothing,            // FFmpeg's null format: every frame filtered and encoded, nothing written
};

// A name or format FFmpeg does not know is a container, for the sink to say why it cannot be.
output_kind output_kind_of(const std::string& output, const sink_choice& choice);

// Whether the run writes its output into the one file or stream it is named.
inline bool writes_one_stream(output_kind kind)
{
    return kind != output_kind::numbered_pictures && kind != output_kind::nothing;
}

#endif
