// The YUV4MPEG2 output: the header, then the frames. It has no timestamps: a clip whose frames
// do not all last the same gets one line saying that its timing is flattened.
extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tool/tool_error.h"
#include "tool/writing/video_sink.h"

namespace {

class y4m_sink : public video_sink {
public:
    y4m_sink(std::FILE* stream, const y4m_header& header, const video_properties& p)
        : out(stream), format(header.format), props(p)
    {
        const std::string line = format_y4m_header(header);
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            throw tool_error("cannot write output");
    }

    void write(const planar_frame& frame) override
    {
        check_timing(frame);
        write_y4m_frame(out, format, frame);
    }

    void finish() override {}

private:
    // Steady when every frame follows the one before by the nominal frame duration, give or
    // take the rounding of the time base (Matroska's milliseconds, say).
    void check_timing(const planar_frame& frame)
    {
        if (warned)
            return;
        const double tick = av_q2d(props.time_base), nominal = av_q2d(av_inv_q(props.frame_rate));
        const bool steady = last_pts == INT64_MIN ||
                            std::abs(static_cast<double>(frame.pts - last_pts) * tick - nominal) <=
                                std::max(1.5 * tick, 0.01 * nominal);
        last_pts = frame.pts;
        if (steady)
            return;
        warned = true;
        std::fprintf(stderr,
                     "sorvane: warning: the input's frames do not all last the same, and YUV4MPEG2 has no "
                     "timestamps: every frame lasts 1/%g s in the output\n",
                     av_q2d(props.frame_rate));
    }

    std::FILE* out;
    video_format format;
    video_properties props;
    int64_t last_pts = INT64_MIN;
    bool warned = false;
};

}  // namespace

std::unique_ptr<video_sink> open_y4m_sink(std::FILE* out, const y4m_header& header, const video_properties& props)
{
    return std::make_unique<y4m_sink>(out, header, props);
}
