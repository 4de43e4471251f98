#include "tool/writing/muxer_choice.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cstring>

#include "tool/tool_error.h"
#include "tool/writing/stream_plan.h"

muxer_choice choose_muxer(const std::string& name, const sink_choice& choice, output_kind kind)
{
    // A format named is that format, never one guessed from the name instead.
    const AVOutputFormat* format = choice.format.empty() ? av_guess_format(nullptr, name.c_str(), nullptr)
                                                         : av_guess_format(choice.format.c_str(), nullptr, nullptr);
    if (!format)
        throw tool_error(choice.format.empty() ? "cannot tell the output's format from its name " + name +
                                                     "; give one with --format"
                                               : "unknown --format " + choice.format);
    // The image muxer's codec follows the name's extension, as FFmpeg's command has it.
    const AVCodecID video_codec = av_guess_codec(format, nullptr, name.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    if (kind == output_kind::picture)
        format = av_guess_format("image2pipe", nullptr, nullptr);
    else if ((format->flags & AVFMT_NOFILE) && kind != output_kind::numbered_pictures && kind != output_kind::nothing)
        throw tool_error(std::string("the format ") + format->name + " writes files of its own; give another");
    return {*format, video_codec};
}

bool writes_m2ts(const AVOutputFormat& format, const std::string& name, const sink_choice& choice)
{
    if (std::strcmp(format.name, "mpegts") != 0)
        return false;
    for (const auto& [key, value] : choice.format_options)
        if (key == "mpegts_m2ts_mode" && value != "-1" && value != "auto")
            return value != "0" && value != "false";
    return av_match_ext(name.c_str(), "m2ts");
}

bool seekable(std::FILE* out)
{
    struct stat st {};
    return fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);
}

AVDictionary* header_options(const AVOutputFormat& format, const sink_choice& choice, bool can_seek, bool m2ts)
{
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : choice.format_options)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    // MP4 and its kin go back to the start to write their index; a pipe gets them in fragments.
    if (!can_seek && is_mov_family(format) && !av_dict_get(options, "movflags", nullptr, 0))
        av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
    // The TS muxer writes Blu-ray's packets by the name's extension, which it cannot see
    // through the stream it is given.
    if (m2ts && !av_dict_get(options, "mpegts_m2ts_mode", nullptr, 0))
        av_dict_set(&options, "mpegts_m2ts_mode", "1", 0);
    return options;
}
