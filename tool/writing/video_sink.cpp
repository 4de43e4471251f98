extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include "tool/writing/video_sink.h"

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
