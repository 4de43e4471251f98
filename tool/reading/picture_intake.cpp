#include "tool/reading/picture_intake.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <string>

#include "tool/ffmpeg/av_formats.h"
#include "tool/ffmpeg/av_picture.h"
#include "tool/ffmpeg/frame_side_data.h"
#include "tool/tool_error.h"

// What the format says of its range, where the input does not: yuvj is full, and one bit a
// pixel is black or white, the whole range. (Only JPEG's decoders give yuvj, and they state
// the range: the five yuvj formats are one list with the writing side's.)
bool full_by_format(AVPixelFormat format)
{
    return is_yuvj(format) || format == AV_PIX_FMT_MONOBLACK || format == AV_PIX_FMT_MONOWHITE;
}

namespace {

bool is_grey(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && d->nb_components <= 2 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

}  // namespace

// Grey that does not state its range is full, as FFmpeg's scaler reads it.
bool is_full_range(AVPixelFormat format, AVColorRange range)
{
    return range == AVCOL_RANGE_JPEG || full_by_format(format) || (range == AVCOL_RANGE_UNSPECIFIED && is_grey(format));
}

video_format nearest_format(const AVCodecParameters* p)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
    if (!d)
        throw tool_error("the video has no known pixel format");
    video_format f;
    f.width = p->width;
    f.height = p->height;
    const bool rgb = d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL);  // a palette holds RGB
    if (d->nb_components <= 2 && !rgb)
        f.chroma = chroma_layout::mono;
    else if (rgb || (d->log2_chroma_w == 0 && d->log2_chroma_h == 0))
        f.chroma = chroma_layout::c444;
    else if (d->log2_chroma_h == 0 || d->log2_chroma_h > 1)  // 4:1:1 and 4:1:0, so that they come back as they were
        f.chroma = chroma_layout::c422;
    else if (d->log2_chroma_w == 0)  // 4:4:0
        f.chroma = chroma_layout::c444;
    else
        f.chroma = chroma_layout::c420;
    const int depth = d->comp[0].depth;
    f.depth = depth <= 8 ? 8 : depth <= 10 ? 10 : depth <= 12 ? 12 : 16;
    f.full_range = is_full_range(static_cast<AVPixelFormat>(p->format), p->color_range);
    // RGB becomes YUV finer than the filter's step, so that it comes back as it was.
    if (rgb) {
        f.depth = 16;
        f.full_range = true;
    }
    f.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) && pixel_format_with_alpha(f) != AV_PIX_FMT_NONE;
    return f;
}

picture_intake::~picture_intake()
{
    sws_freeContext(scaler);
}

void picture_intake::convert(const AVFrame& picture, long long index, planar_frame& frame)
{
    const video_format& f = format;
    const bool same_size = picture.width == f.width && picture.height == f.height;
    // A new size is scaled to the first, as FFmpeg's command scales it.
    if (!same_size && !size_changed) {
        size_changed = true;
        std::fprintf(stderr,
                     "sorvane: warning: frame %lld changes the size from %dx%d to %dx%d; scaled back to %dx%d\n",
                     index, f.width, f.height, picture.width, picture.height, f.width, f.height);
    }
    // Chroma spread over more pixels is repeated, as into the editor's image, so that
    // averaging it back gives it again.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    const bool spread = same_size && d &&
                        (AV_CEIL_RSHIFT(f.width, d->log2_chroma_w) != f.chroma_width() ||
                         AV_CEIL_RSHIFT(f.height, d->log2_chroma_h) != f.chroma_height());
    scaler =
        sws_getCachedContext(scaler, picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                             f.width, f.height, f.alpha ? pixel_format_with_alpha(f) : pixel_format_of(f),
                             (spread ? SWS_POINT : SWS_BICUBIC) | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scaler)
        throw tool_error("frame " + std::to_string(index) + " cannot be converted");
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    const bool source_full = is_full_range(static_cast<AVPixelFormat>(picture.format), picture.color_range);
    sws_setColorspaceDetails(scaler, coefficients, source_full, coefficients, f.full_range, 0, 1 << 16, 1 << 16);
    size_frame(f, frame);
    const plane_pointers<uint8_t> planes = planes_of(f, frame);
    sws_scale(scaler, picture.data, picture.linesize, 0, picture.height, planes.data, planes.linesize);
    if (same_size)
        alpha_from_picture(picture, f, frame);
    keep_side_data(picture, frame);
}
