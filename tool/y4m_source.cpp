/*
 * Opens an input path and picks its reader. Standard input is taken as YUV4MPEG2 outright, while a
 * named file is judged by its first nine bytes and otherwise handed to open_av_source. The
 * YUV4MPEG2 source parses the header while it is constructed, then passes reads and skips to the
 * frame reader on the same stream.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tool/tool_error.h"
#include "tool/video_source.h"

std::unique_ptr<video_source> open_av_source(const std::string& path);

namespace {

class y4m_source : public video_source {
public:
    // parse() runs as an argument of frames_in, so the header is consumed before the reader exists
    // and the stream stands at the first FRAME.
    y4m_source(std::FILE* stream, bool owned) : in(stream), owns(owned), frames_in(stream, parse())
    {
        struct stat st {};
        // Only a regular file has a size to count from; for a pipe, frames keeps its default.
        if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
            const long long header_bytes = std::ftell(in);
            // The 6 is "FRAME\n". A 640x480 8-bit 4:2:0 frame takes 460800 + 6 bytes, so 4608060
            // bytes after the header make 10 frames. The division drops an incomplete last frame,
            // and parameters on FRAME lines would make the count too high.
            frames = (st.st_size - header_bytes) / static_cast<long long>(out_header.format.frame_bytes() + 6);
        }
    }
    ~y4m_source() override
    {
        if (owns)
            std::fclose(in);
    }
    bool read(planar_frame& frame, long long index) override { return checked(frames_in.read(frame, index)); }
    bool skip(long long index) override { return checked(frames_in.skip(index)); }

private:
    video_format parse()
    {
        out_header = parse_y4m_header(read_y4m_header_line(in));
        return out_header.format;
    }
    bool checked(bool more)
    {
        if (!more && std::ferror(in))
            throw tool_error(std::string("cannot read input: ") + std::strerror(errno));
        return more;
    }

    // Must stay declared before frames_in, whose initialiser calls parse(), which reads from it.
    std::FILE* in;
    bool owns;
    y4m_frame_reader frames_in;
};

}  // namespace

std::unique_ptr<video_source> open_video_source(const std::string& path)
{
    // A pipe cannot be rewound after a look at its first bytes, so there is no fallback to other
    // formats here. The stream is not owned and stays open.
    if (path == "-")
        return std::make_unique<y4m_source>(stdin, false);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        throw tool_error("cannot open " + path + ": " + std::strerror(errno));
    char magic[9] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, in);
    if (got == 0) {
        std::fclose(in);
        throw tool_error(path + " is empty");
    }
    if (got == sizeof magic && std::memcmp(magic, "YUV4MPEG2", sizeof magic) == 0) {
        // The header parser expects the magic again, from the first byte.
        std::rewind(in);
        return std::make_unique<y4m_source>(in, true);
    }
    // open_av_source gets the path, not this stream, so it is closed first.
    std::fclose(in);
    return open_av_source(path);
}

// Takes no siting, so 8-bit 4:2:0 always gives 420jpeg; 10-bit 4:2:2 gives "422p10".
std::string colorspace_tag(const video_format& f)
{
    const char* layout = f.chroma == chroma_layout::c420   ? "420"
                         : f.chroma == chroma_layout::c422 ? "422"
                         : f.chroma == chroma_layout::c444 ? "444"
                                                           : "mono";
    if (f.depth == 8)
        return f.chroma == chroma_layout::c420 ? "420jpeg" : layout;
    return std::string(layout) + (f.chroma == chroma_layout::mono ? "" : "p") + std::to_string(f.depth);
}
