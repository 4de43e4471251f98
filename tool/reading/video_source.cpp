#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tool/reading/video_source.h"
#include "tool/tool_error.h"

std::unique_ptr<video_source> open_video_source(const std::string& path, const reading_choice& choice)
{
    const bool standard_input = path == "-";
    const std::string name = standard_input ? "standard input" : path;
    struct stat st {};
    if (!standard_input && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw tool_error(path + " is a folder, not a video");
    std::FILE* in = standard_input ? stdin : std::fopen(path.c_str(), "rb");
    // An image sequence is named by its pattern (frames/%04d.png), which FFmpeg resolves.
    if (!in && errno == ENOENT && path.find('%') != std::string::npos)
        return open_av_source(path, nullptr, {}, choice);
    // A URL is not opened: FFmpeg's network reading is left to FFmpeg's command, whose
    // output is piped in.
    if (!in && errno == ENOENT && path.find("://") != std::string::npos)
        throw tool_error("cannot open " + path + ": sorvane reads files, pipes and devices, not URLs; pipe it in "
                         "(ffmpeg -i URL -map 0 -c copy -f matroska - | sorvane - OUT)");
    if (!in)
        throw tool_error("cannot open " + path + ": " + std::strerror(errno));
    // The first bytes tell the kind; a pipe cannot give them back, so they are handed on.
    std::string magic(9, '\0');
    magic.resize(std::fread(magic.data(), 1, magic.size(), in));
    if (magic.empty()) {
        const bool failed = std::ferror(in);
        if (!standard_input)
            std::fclose(in);
        throw tool_error(failed ? "cannot read " + name + ": " + std::strerror(errno) : name + " is empty");
    }
    if (magic == "YUV4MPEG2")
        return open_y4m_source(in, !standard_input, magic);
    if (!standard_input && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
        std::fclose(in);
        return open_av_source(path, nullptr, {}, choice);
    }
    return open_av_source(name, in, magic, choice);
}
