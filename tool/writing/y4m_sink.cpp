// The YUV4MPEG2 output: the header, then the frames, in the input's format or the one --pix-fmt
// asks for. It has no timestamps: a clip whose frames do not all last the same gets one line
// saying that its timing is flattened.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tool/ffmpeg/av_formats.h"
#include "tool/ffmpeg/av_picture.h"
#include "tool/writing/output_pixels.h"
#include "tool/y4m/y4m_properties.h"
#include "tool/tool_error.h"
#include "tool/writing/video_sink.h"

namespace {

struct y4m_target {
    video_format format;
    AVPixelFormat pixels;
};

// The YUV4MPEG2 format `name` stands for, or the reason there is none; its range as an
// encoder's would be.
y4m_target asked_format(const std::string& name, const video_format& own, const video_properties& p)
{
    const AVPixelFormat asked = av_get_pix_fmt(name.c_str());
    if (asked == AV_PIX_FMT_NONE)
        throw tool_error("--pix-fmt " + name + ": FFmpeg has no such pixel format");
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(asked);
    video_format f = own;
    f.alpha = false;
    f.chroma = d->nb_components == 1                            ? chroma_layout::mono
               : d->log2_chroma_w == 0 && d->log2_chroma_h == 0 ? chroma_layout::c444
               : d->log2_chroma_w == 1 && d->log2_chroma_h == 0 ? chroma_layout::c422
                                                                : chroma_layout::c420;
    f.depth = d->comp[0].depth;
    // A yuvj format is its limited twin's layout, which YUV4MPEG2 holds where it holds the twin.
    if (pixel_format_of(f) != without_jpeg_range(asked))
        throw tool_error("--pix-fmt " + name +
                         ": YUV4MPEG2 holds planar YUV or grey, little end first (gray, gray10le, yuv420p, "
                         "yuv422p10le, yuv444p16le, ...); for " +
                         name + " give an output such as out.mkv");
    f.full_range = colour_of(asked, own, p).range == AVCOL_RANGE_JPEG;
    return {f, asked};
}

video_format without_alpha(video_format f)
{
    f.alpha = false;  // YUV4MPEG2 has none
    return f;
}

// The input's frames in the asked format, converted as an encoder's would be.
class y4m_conversion {
public:
    y4m_conversion(const video_format& own, const video_properties& p, const y4m_target& out)
        : from(without_alpha(own)), to(out.format), converter(from, p, out.pixels),
          staged(make_picture(pixel_format_of(from), from.width, from.height)),
          converted(make_picture(out.pixels, to.width, to.height))
    {
        size_frame(to, made);
    }
    const planar_frame& convert(const planar_frame& frame)
    {
        if (av_frame_make_writable(staged.get()) < 0 || av_frame_make_writable(converted.get()) < 0)
            throw tool_error("out of memory");
        planes_into_picture(from, frame, *staged);
        converter.convert(*staged, *converted);
        planes_from_picture(to, *converted, made);
        return made;
    }

private:
    video_format from, to;
    pixel_converter converter;
    av_picture staged, converted;
    planar_frame made;
};

class y4m_sink : public video_sink {
public:
    y4m_sink(std::FILE* stream, const y4m_header& input, const video_properties& p, const std::string& pix_fmt)
        : out(stream), format(input.format), props(p)
    {
        y4m_header header = input;
        if (!pix_fmt.empty()) {
            const y4m_target target = asked_format(pix_fmt, input.format, p);
            if (target.pixels != pixel_format_of(without_alpha(input.format)) ||
                target.format.full_range != input.format.full_range) {
                conversion.emplace(input.format, p, target);
                format = header.format = target.format;
                const std::string colorspace = "C" + y4m_colorspace_tag(format, p.siting);
                auto c = std::ranges::find_if(header.tags, [](const std::string& tag) { return tag[0] == 'C'; });
                // A stream without a C tag is 8-bit 4:2:0, which the new format may not be.
                if (c == header.tags.end())
                    header.tags.push_back(colorspace);
                else
                    *c = colorspace;
                // Converted, the range is known whether or not the input stated it.
                std::erase_if(header.tags, [](const std::string& tag) { return tag.starts_with("XCOLORRANGE="); });
                header.tags.push_back(format.full_range ? "XCOLORRANGE=FULL" : "XCOLORRANGE=LIMITED");
            }
        }
        const std::string line = format_y4m_header(header);
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            throw tool_error("cannot write output");
    }

    void write(const planar_frame& frame) override
    {
        check_timing(frame);
        write_y4m_frame(out, format, conversion ? conversion->convert(frame) : frame);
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
    video_format format;                       // as written
    std::optional<y4m_conversion> conversion;  // when --pix-fmt asks for another
    video_properties props;
    int64_t last_pts = INT64_MIN;
    bool warned = false;
};

}  // namespace

std::unique_ptr<video_sink> open_y4m_sink(std::FILE* out, const y4m_header& header, const video_properties& props,
                                          const std::string& pix_fmt)
{
    return std::make_unique<y4m_sink>(out, header, props, pix_fmt);
}
