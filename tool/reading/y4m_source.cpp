#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tool/reading/video_source.h"
#include "tool/y4m/y4m_properties.h"
#include "tool/tool_error.h"

namespace {

class y4m_source : public video_source {
public:
    // already_read: the first bytes of the stream, taken to tell its kind.
    y4m_source(std::FILE* stream, bool owned, const std::string& already_read)
        : in(stream), owns(owned), frames_in(stream, parse(already_read))
    {
        props = y4m_properties(out_header);
        struct stat st {};
        if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
            header_end = ftello(in);
            frames = (st.st_size - header_end) / frame_span();
        }
    }

    // Frames without parameters all take the same bytes: frame n starts at a known place.
    bool seek_frame(long long index) override
    {
        if (header_end < 0 || index <= 0)
            return false;
        const off_t at = header_end + static_cast<off_t>(index) * frame_span();
        char marker[6] = {};
        const bool plain = fseeko(in, at, SEEK_SET) == 0 && std::fread(marker, 1, 6, in) == 6 &&
                           std::memcmp(marker, "FRAME\n", 6) == 0;
        fseeko(in, plain ? at : header_end, SEEK_SET);
        return plain;
    }
    ~y4m_source() override
    {
        if (owns)
            std::fclose(in);
    }
    // The frames have no timestamps: each lasts one frame of the F tag's rate.
    bool read(planar_frame& frame, long long index) override
    {
        if (!ended([&] { return frames_in.read(frame, index); }))
            return false;
        frame.pts = index;
        frame.duration = 1;
        return true;
    }
    bool skip(long long index) override { return ended([&] { return frames_in.skip(index); }); }
    std::string damage() const override { return broken; }

private:
    video_format parse(const std::string& already_read)
    {
        out_header = parse_y4m_header(read_y4m_header_line(in, already_read));
        return out_header.format;
    }
    bool checked(bool more)
    {
        if (!more && std::ferror(in))
            throw tool_error(std::string("cannot read input: ") + std::strerror(errno));
        return more;
    }
    // A frame cut short or a lost marker ends the input there, as in FFmpeg's command.
    template <typename Read>
    bool ended(Read&& read_one)
    {
        try {
            return checked(read_one());
        } catch (const tool_error& e) {
            if (std::ferror(in))
                throw;
            broken = std::string("the input ends early: ") + e.what();
            return false;
        }
    }

    off_t frame_span() const { return static_cast<off_t>(out_header.format.frame_bytes() + 6); }

    std::FILE* in;
    bool owns;
    off_t header_end = -1;  // where frame 0 starts, in a regular file
    y4m_frame_reader frames_in;
    std::string broken;  // why the frames ended early
};

}  // namespace

std::unique_ptr<video_source> open_y4m_source(std::FILE* in, bool owned, const std::string& already_read)
{
    return std::make_unique<y4m_source>(in, owned, already_read);
}
