#include "tool/ffmpeg/av_formats.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <optional>
#include <string>
#include <vector>

namespace {

AVPixelFormat planar_format(const video_format& f, bool alpha)
{
    const std::string depth = f.depth == 8 ? "" : std::to_string(f.depth) + "le";
    if (f.chroma == chroma_layout::mono)
        return alpha ? AV_PIX_FMT_NONE : av_get_pix_fmt(("gray" + depth).c_str());
    const char* layout = f.chroma == chroma_layout::c420 ? "420p" : f.chroma == chroma_layout::c422 ? "422p" : "444p";
    return av_get_pix_fmt(((alpha ? "yuva" : "yuv") + (layout + depth)).c_str());
}

}  // namespace

AVPixelFormat pixel_format_of(const video_format& f)
{
    return planar_format(f, false);
}

AVPixelFormat pixel_format_with_alpha(const video_format& f)
{
    return planar_format(f, true);
}

AVPixelFormat without_jpeg_range(AVPixelFormat f)
{
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return f;
    }
}

namespace {

// The shift from the picture's alpha to the plane's; 0 when either has none or they agree.
int alpha_shift(const AVFrame& picture, const video_format& f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    if (!f.alpha || !d || !(d->flags & AV_PIX_FMT_FLAG_ALPHA) || d->nb_components < 4)
        return 0;
    return f.depth - d->comp[3].depth;
}

// What both ways need, one row of the picture's alpha at a time; nothing when the depths agree.
struct alpha_rows {
    int shift;
    const AVPixFmtDescriptor* d;
    std::vector<uint16_t> row;
    size_t bytes;  // a sample of the frame's plane
};

std::optional<alpha_rows> alpha_rows_of(const AVFrame& picture, const video_format& f)
{
    const int shift = alpha_shift(picture, f);
    if (shift == 0)
        return std::nullopt;
    return alpha_rows{shift, av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format)),
                      std::vector<uint16_t>(static_cast<size_t>(f.width)), f.bytes_per_sample()};
}

}  // namespace

void alpha_from_picture(const AVFrame& picture, const video_format& f, planar_frame& frame)
{
    std::optional<alpha_rows> rows = alpha_rows_of(picture, f);
    if (!rows)
        return;
    auto& [shift, d, row, bytes] = *rows;
    for (int y = 0; y < f.height; ++y) {
        av_read_image_line2(row.data(), const_cast<const uint8_t**>(picture.data), picture.linesize, d, 0, y, 3,
                            f.width, 0, 2);
        for (int x = 0; x < f.width; ++x)
            set_sample(frame.alpha, static_cast<size_t>(y) * f.width + x, bytes,
                       static_cast<uint16_t>(shift > 0 ? row[x] << shift : row[x] >> -shift));
    }
}

void alpha_into_picture(const planar_frame& frame, const video_format& f, AVFrame& picture)
{
    std::optional<alpha_rows> rows = alpha_rows_of(picture, f);
    if (!rows)
        return;
    auto& [shift, d, row, bytes] = *rows;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const uint16_t v = sample_at(frame.alpha, static_cast<size_t>(y) * f.width + x, bytes);
            row[x] = static_cast<uint16_t>(shift > 0 ? v >> shift : v << -shift);
        }
        // FFmpeg adds components of a byte or less into what is there: clear them first.
        const AVComponentDescriptor& a = d->comp[3];
        if (a.shift + a.depth <= 8) {
            uint8_t* p = picture.data[a.plane] + static_cast<ptrdiff_t>(y) * picture.linesize[a.plane] + a.offset;
            for (int x = 0; x < f.width; ++x)
                p[static_cast<ptrdiff_t>(x) * a.step] &= static_cast<uint8_t>(~(((1 << a.depth) - 1) << a.shift));
        }
        av_write_image_line2(row.data(), picture.data, picture.linesize, d, 0, y, 3, f.width, 2);
    }
}
