/*
 * Reads the -map options and decides by them which of the input's streams go to the output.
 * parse_map turns one option's text into a map, selects runs the maps in order over one stream,
 * and check_selection tests the whole list against the input. Both match a map to a stream through
 * the same helper, so they agree on what it takes. Bad text, a map that fits nothing and a lost
 * video end in a tool_error.
 */
#include "tool/writing/stream_selection.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

#include "tool/tool_error.h"

namespace {

// A kind that is none of these letters fits every stream, so a map without a kind counts its
// number over the whole input.
bool of_kind(char kind, const AVStream& st)
{
    const AVMediaType type = st.codecpar->codec_type;
    switch (kind) {
    case 'v': return type == AVMEDIA_TYPE_VIDEO;
    case 'V': return type == AVMEDIA_TYPE_VIDEO && !(st.disposition & AV_DISPOSITION_ATTACHED_PIC);
    case 'a': return type == AVMEDIA_TYPE_AUDIO;
    case 's': return type == AVMEDIA_TYPE_SUBTITLE;
    case 'd': return type == AVMEDIA_TYPE_DATA;
    case 't': return type == AVMEDIA_TYPE_ATTACHMENT;
    default: return true;
    }
}

// The number counts from 0 among streams of the map's kind, not over the input: with video, audio,
// audio, the map 0:a:1 takes stream 2, which has one audio stream before it. A negative number
// takes the whole kind.
bool matches(const stream_selection::map& m, const AVFormatContext& in, int index)
{
    const AVStream& st = *in.streams[index];
    if (!of_kind(m.kind, st))
        return false;
    if (m.index < 0)
        return true;
    int nth = 0;
    for (int i = 0; i < index; ++i)
        nth += of_kind(m.kind, *in.streams[i]) ? 1 : 0;
    return nth == m.index;
}

bool left_out_by_kind(const stream_selection& s, AVMediaType type)
{
    return (s.no_audio && type == AVMEDIA_TYPE_AUDIO) || (s.no_subtitles && type == AVMEDIA_TYPE_SUBTITLE) ||
           (s.no_data && type == AVMEDIA_TYPE_DATA);
}

}  // namespace

// The marks at both ends come off first, so that the rest is file and specifier: "-0:a:1?" gives
// take_away, optional, kind 'a' and index 1.
stream_selection::map parse_map(const std::string& text)
{
    const auto bad = [&](const std::string& why) { return tool_error("-map " + text + ": " + why); };
    stream_selection::map m;
    m.text = text;
    std::string rest = text;
    if (!rest.empty() && rest.front() == '-') {
        m.take_away = true;
        rest.erase(0, 1);
    }
    if (!rest.empty() && rest.back() == '?') {
        m.optional = true;
        rest.pop_back();
    }
    const size_t colon = rest.find(':');
    const std::string file = rest.substr(0, colon);
    if (file != "0")
        throw bad("sorvane reads one input, 0: give 0, 0:N, 0:a, 0:a:N and the like");
    if (colon == std::string::npos)
        return m;
    std::string specifier = rest.substr(colon + 1);
    if (!specifier.empty() && std::strchr("vVasdt", specifier.front())) {
        m.kind = specifier.front();
        if (specifier.size() > 1 && specifier[1] != ':')
            throw bad("'" + specifier + "' is not a stream kind (v, V, a, s, d or t) with an optional :N");
        specifier.erase(0, std::min<size_t>(specifier.size(), 2));
        if (specifier.empty())
            return m;
    }
    // Six digits at most, and digits alone, keep std::stoi from throwing or overflowing.
    if (specifier.empty() || specifier.size() > 6 || specifier.find_first_not_of("0123456789") != std::string::npos)
        throw bad("'" + specifier +
                  "' is not a stream's number (sorvane takes the number or kind of a stream, "
                  "not FFmpeg's programme, metadata or id forms)");
    m.index = std::stoi(specifier);
    return m;
}

bool selects(const stream_selection& s, const AVFormatContext& in, int index)
{
    if (left_out_by_kind(s, in.streams[index]->codecpar->codec_type))
        return false;
    if (s.maps.empty())
        return true;
    // As in FFmpeg's command: a stream is written when a -map takes it and no later -map takes it away.
    bool taken = false;
    // The last match wins: after 0, -0:a and 0:a:1, the second audio stream is written and the
    // first is not.
    for (const stream_selection::map& m : s.maps)
        if (matches(m, in, index))
            taken = !m.take_away;
    return taken;
}

void check_selection(const stream_selection& s, const AVFormatContext* in, int video_stream)
{
    // A YUV4MPEG2 input has one stream, its video.
    const auto takes = [&](const stream_selection::map& m, int i) {
        return in ? matches(m, *in, i) : (m.kind == 0 || m.kind == 'v' || m.kind == 'V') && m.index <= 0;
    };
    const int streams = in ? static_cast<int>(in->nb_streams) : 1;
    const int video = in ? video_stream : 0;
    // With maps given, the video needs one that takes it; a lone -0:a therefore fails here.
    bool video_kept = s.maps.empty();
    for (const stream_selection::map& m : s.maps) {
        bool any = false;
        for (int i = 0; i < streams; ++i)
            any = any || takes(m, i);
        if (!any && !m.optional)
            throw tool_error("-map " + m.text + " matches no stream of the input");
        if (takes(m, video))
            video_kept = !m.take_away;
    }
    if (!video_kept)
        throw tool_error("the -map options leave out the video (stream " + std::to_string(video) +
                         "), which sorvane filters and always writes: map it too, as -map 0:" + std::to_string(video));
}
