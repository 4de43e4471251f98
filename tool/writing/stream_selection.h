// Which of the input's streams are written, as FFmpeg's -map, -an, -sn and -dn choose them.
#ifndef SORVANE_TOOL_STREAM_SELECTION_H
#define SORVANE_TOOL_STREAM_SELECTION_H

#include <string>
#include <vector>

struct AVFormatContext;

struct stream_selection {
    // One -map: 0, 0:3, 0:a, 0:a:1; a leading - takes the streams away, a trailing ? lets it
    // match none.
    struct map {
        bool take_away = false, optional = false;
        char kind = 0;   // v, V (video but cover art), a, s, d, t; 0: any
        int index = -1;  // among the streams of that kind (all, for no kind); -1: every one
        std::string text;
    };
    std::vector<map> maps;  // none: every stream
    bool no_audio = false, no_subtitles = false, no_data = false;
};

// Throws tool_error for what FFmpeg's -map would not take, or would take to mean more than
// the one input.
stream_selection::map parse_map(const std::string& text);

// Whether the input's stream `index` is written.
bool selects(const stream_selection& s, const AVFormatContext& in, int index);

// Throws tool_error, before anything is written, for a -map that matches no stream of the input
// and for a selection that leaves out the video being filtered. `in` is null for a YUV4MPEG2
// input, whose one stream is its video.
void check_selection(const stream_selection& s, const AVFormatContext* in, int video_stream);

#endif
