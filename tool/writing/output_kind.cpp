#include "tool/writing/output_kind.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cstring>

#include "tool/writing/video_sink.h"

namespace {

// YUV4MPEG2 for standard output and names ending in .y4m, unless a format is given.
bool writes_y4m(const std::string& output, const sink_choice& choice)
{
    if (!choice.format.empty())
        return choice.format == "yuv4mpegpipe";
    const std::string suffix = ".y4m";
    if (output == "-" ||
        (output.size() >= suffix.size() && output.compare(output.size() - suffix.size(), suffix.size(), suffix) == 0))
        return true;
    // A device or a pipe whose name says no format (/dev/null, a FIFO) gets the raw stream.
    struct stat st {};
    return !av_guess_format(nullptr, output.c_str(), nullptr) && stat(output.c_str(), &st) == 0 &&
           !S_ISREG(st.st_mode);
}

}  // namespace

output_kind output_kind_of(const std::string& output, const sink_choice& choice)
{
    if (writes_y4m(output, choice))
        return output_kind::y4m;
    const AVOutputFormat* format = av_guess_format(choice.format.empty() ? nullptr : choice.format.c_str(),
                                                   choice.format.empty() ? output.c_str() : nullptr, nullptr);
    if (format && std::strcmp(format->name, "null") == 0)
        return output_kind::nothing;
    if (!format || std::strcmp(format->name, "image2") != 0)
        return output_kind::container;
    return av_filename_number_test(output.c_str()) ? output_kind::numbered_pictures : output_kind::picture;
}
