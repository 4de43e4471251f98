/*
 * Parses and writes YUV4MPEG2 streams over stdio. read_y4m_header_line takes bytes up to the first
 * newline, and parse_y4m_header turns that line into a format plus the list of tags, which
 * format_y4m_header joins again. The frame reader needs the stream just after that newline and the
 * parsed format, since the format alone tells how many bytes follow each FRAME line. Reading and
 * skipping share one path, marker first and then the samples; whatever is malformed ends in a
 * tool_error, and only an end exactly between frames returns false.
 */
#include "tool/y4m/y4m.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include "tool/tool_error.h"

namespace {

// Bounds the header line and also the parameters after FRAME, so input without a newline is not
// read on endlessly.
constexpr size_t MAX_HEADER = 4096;
constexpr char MAGIC[] = "YUV4MPEG2";

struct colorspace_entry {
    chroma_layout chroma;
    int depth;
};

// Takes the C tag without its letter. On false, e is unchanged and the colour space is
// unsupported.
bool parse_colorspace(const std::string& c, colorspace_entry& e)
{
    static const std::map<std::string, chroma_layout> layouts = {
        {"420", chroma_layout::c420}, {"422", chroma_layout::c422}, {"444", chroma_layout::c444},
        {"mono", chroma_layout::mono}};
    if (c == "420jpeg" || c == "420mpeg2" || c == "420paldv" || c == "420") {
        e = {chroma_layout::c420, 8};
        return true;
    }
    // No key is a prefix of another, so the map's order does not matter. For "422p10" the rest is
    // "p10", the p is dropped and the depth is 10; "mono12" has no p and gives 12; "444alpha"
    // fails because its rest does not start with p.
    for (const auto& [prefix, layout] : layouts) {
        if (c.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = c.substr(prefix.size());
        if (rest.empty()) {
            e = {layout, 8};
            return true;
        }
        if (layout != chroma_layout::mono) {
            if (rest[0] != 'p')
                return false;
            rest = rest.substr(1);
        }
        // Two digits at most, so stoi below can neither throw nor overflow.
        if (rest.empty() || rest.size() > 2 || rest.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int depth = std::stoi(rest);
        // 8 bits are spelled without a suffix, so "420p8" is refused, as is anything over 16.
        if (depth < 9 || depth > 16)
            return false;
        e = {layout, depth};
        return true;
    }
    return false;
}

int parse_dimension(const std::string& token, char name)
{
    const std::string digits = token.substr(1);
    // Nine digits at most, 999999999, fit a 32-bit int. A sign is refused too, but zero passes
    // here and is caught by parse_y4m_header.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        throw tool_error(std::string("bad YUV4MPEG2 header: ") + name + " is not a number");
    return std::stoi(digits);
}

// got is set on failure as well: the truncation message needs the bytes that did arrive.
bool read_exact(std::FILE* in, uint8_t* dst, size_t n, size_t& got)
{
    got = std::fread(dst, 1, n, in);
    return got == n;
}

}  // namespace

std::string read_y4m_header_line(std::FILE* in, std::string already_read)
{
    // Bytes the caller has already taken from the stream count as the start of the line, so a
    // stream that cannot be rewound can still be examined first.
    std::string line = std::move(already_read);
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n')
            return line;
        line.push_back(static_cast<char>(c));
        if (line.size() > MAX_HEADER)
            throw tool_error("not a YUV4MPEG2 stream: no header line in its first 4096 bytes");
        // Compares with as much of the magic as has arrived, so other input is refused at its
        // first wrong byte instead of after 4096.
        if (line.size() <= std::strlen(MAGIC) && line != std::string(MAGIC, line.size()))
            throw tool_error("not a YUV4MPEG2 stream");
    }
    if (std::ferror(in))
        throw tool_error(std::string("cannot read input: ") + std::strerror(errno));
    throw tool_error(line.empty() ? "input is empty" : "not a YUV4MPEG2 stream: its header ends early");
}

y4m_header parse_y4m_header(const std::string& line)
{
    std::istringstream tokens(line);
    std::string magic;
    tokens >> magic;
    // The whole first word must match: "YUV4MPEG2X" gets past the byte check while reading, and
    // stops here.
    if (magic != MAGIC)
        throw tool_error("not a YUV4MPEG2 stream");
    y4m_header h;
    bool has_w = false, has_h = false;
    std::string colorspace, range;
    for (std::string token; tokens >> token;) {
        // Kept before it is interpreted, so X tags not understood here still reach the output. If
        // a tag is repeated, the last one sets the format, but both stay in the list.
        h.tags.push_back(token);
        switch (token[0]) {
        case 'W': h.format.width = parse_dimension(token, 'W'); has_w = true; break;
        case 'H': h.format.height = parse_dimension(token, 'H'); has_h = true; break;
        case 'C': colorspace = token.substr(1); break;
        case 'X':
            if (token.compare(0, 12, "XCOLORRANGE=") == 0)
                range = token.substr(12);
            break;
        case 'F': case 'A': case 'I':
            break;
        default:
            throw tool_error("bad YUV4MPEG2 header: unknown field '" + token + "'");
        }
    }
    if (!has_w || !has_h)
        throw tool_error(std::string("bad YUV4MPEG2 header: no ") + (has_w ? "H (height)" : "W (width)"));
    if (h.format.width < 1 || h.format.height < 1)
        throw tool_error("bad YUV4MPEG2 header: the frame size is " + std::to_string(h.format.width) + "x" +
                         std::to_string(h.format.height));
    // Holds when there is no C tag: the stream is then 8-bit 4:2:0.
    colorspace_entry e{chroma_layout::c420, 8};
    if (!colorspace.empty() && !parse_colorspace(colorspace, e))
        throw tool_error("unsupported YUV4MPEG2 colour space C" + colorspace);
    h.format.chroma = e.chroma;
    h.format.depth = e.depth;
    if (range == "FULL")
        h.format.full_range = true;
    else if (!range.empty() && range != "LIMITED")
        throw tool_error("bad YUV4MPEG2 header: XCOLORRANGE=" + range);
    return h;
}

// Writes the tags only and does not look at h.format: whoever changes the format must change the
// W, H, C and XCOLORRANGE tags to match.
std::string format_y4m_header(const y4m_header& h)
{
    std::string line = MAGIC;
    for (const std::string& tag : h.tags)
        line += " " + tag;
    return line + "\n";
}

bool y4m_frame_reader::read_marker(long long index)
{
    char marker[6];
    const size_t got = std::fread(marker, 1, 5, in);
    // Nothing read at the end of the file is the clean end; one to four bytes are a broken marker
    // and throw.
    if (got == 0 && std::feof(in))
        return false;
    if (got < 5 || std::memcmp(marker, "FRAME", 5) != 0)
        throw tool_error("frame " + std::to_string(index) + ": FRAME marker missing");
    // Frame parameters, if any, run to the end of the line.
    for (int c, n = 0;; ++n) {
        c = std::fgetc(in);
        if (c == '\n')
            break;
        // The parameters are dropped unread, but the newline must come, as the samples start right
        // after it.
        if (c == EOF || n > static_cast<int>(MAX_HEADER))
            throw tool_error("frame " + std::to_string(index) + ": FRAME line broken");
    }
    return true;
}

// The frame's bytes after its marker, in pieces that together make the whole frame.
bool y4m_frame_reader::read_pieces(long long index, std::initializer_list<std::vector<uint8_t>*> pieces)
{
    // Each piece must already have its final size, for that is how many bytes are read into it.
    if (!read_marker(index))
        return false;
    // Bytes of the pieces already complete, so the message counts over the whole frame: with
    // planes of 8, 2 and 2 bytes and input ending one byte into the second, it says 9 of 12.
    size_t done = 0;
    for (std::vector<uint8_t>* piece : pieces) {
        size_t got;
        if (!read_exact(in, piece->data(), piece->size(), got))
            throw tool_error("frame " + std::to_string(index) + " is truncated: " + std::to_string(done + got) +
                             " of " + std::to_string(format.frame_bytes()) + " bytes");
        done += got;
    }
    return true;
}

namespace {

// A 9- to 15-bit sample may come with bits above its depth set: it is taken as the largest
// value, so that no conversion reads a table past its end.
void clamp_to_depth(const video_format& f, planar_frame& frame)
{
    // Samples of 8 and 16 bits fill their bytes, so none can exceed the depth.
    if (f.depth <= 8 || f.depth >= 16)
        return;
    // For 10 bits this is 1023, and a stored 1500 becomes 1023.
    const uint16_t largest = static_cast<uint16_t>((1 << f.depth) - 1);
    for (int p = 0; p < f.planes(); ++p)
        for (size_t i = 0; i < f.plane_samples(p); ++i)
            if (sample_at(frame.plane[p], i, 2) > largest)
                set_sample(frame.plane[p], i, 2, largest);
}

}  // namespace

bool y4m_frame_reader::read(planar_frame& frame, long long index)
{
    // Must come before read_pieces, which reads as much as the planes hold.
    size_frame(format, frame);
    const bool more = format.planes() == 1 ? read_pieces(index, {&frame.plane[0]})
                                           : read_pieces(index, {&frame.plane[0], &frame.plane[1], &frame.plane[2]});
    if (more)
        clamp_to_depth(format, frame);
    return more;
}

// Reads the bytes into a buffer kept between calls instead of seeking, so it works on pipes, and a
// truncated frame throws just as in read.
bool y4m_frame_reader::skip(long long index)
{
    skipped.resize(format.frame_bytes());
    return read_pieces(index, {&skipped});
}

// The format gives only the number of planes; their sizes come from the frame, which must
// therefore already be in that format. The first failed write stops the rest.
void write_y4m_frame(std::FILE* out, const video_format& format, const planar_frame& frame)
{
    bool written = std::fwrite("FRAME\n", 1, 6, out) == 6;
    for (int p = 0; p < format.planes() && written; ++p)
        written = std::fwrite(frame.plane[p].data(), 1, frame.plane[p].size(), out) == frame.plane[p].size();
    if (!written)
        throw tool_error(std::string("cannot write output: ") + std::strerror(errno));
}
