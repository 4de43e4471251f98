// Arbitrary bytes as a YUV4MPEG2 stream: the header parser and the frame reader must answer
// with a frame or a tool_error, never anything else.
#include <cstdint>
#include <cstdio>

#include "tool/y4m/y4m.h"
#include "tool/tool_error.h"

namespace {

// Frames larger than this are skipped rather than read, to keep each run short; the size
// arithmetic itself is still exercised.
constexpr size_t LARGEST_FRAME = size_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!in)
        return 0;
    try {
        const y4m_header header = parse_y4m_header(read_y4m_header_line(in));
        if (header.format.frame_bytes() <= LARGEST_FRAME) {
            y4m_frame_reader frames(in, header.format);
            planar_frame frame;
            for (long long i = 0; i < 16 && frames.read(frame, i); ++i) {
            }
        }
        (void)format_y4m_header(header);
    } catch (const tool_error&) {
    }
    std::fclose(in);
    return 0;
}
