#include "tool/writing/output_pixels.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <vector>

#include "tool/ffmpeg/av_formats.h"
#include "tool/tool_error.h"

namespace {

bool is_rgb(AVPixelFormat f)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

std::vector<AVPixelFormat> formats_taken(const AVCodec& codec)
{
    std::vector<AVPixelFormat> list;
    // Only what the filtered samples can be converted into (no palettes, say).
    for (const AVPixelFormat* q = codec.pix_fmts; q && *q != AV_PIX_FMT_NONE; ++q)
        if (sws_isSupportedOutput(*q))
            list.push_back(*q);
    // FFmpeg's command holds MJPEG to its standard, full-range formats.
    if (codec.id == AV_CODEC_ID_MJPEG)
        std::erase_if(list, [](AVPixelFormat f) { return !is_yuvj(f); });
    return list;
}

}  // namespace

AVPixelFormat choose_output_format(const AVCodec& codec, AVPixelFormat input, const std::string& asked)
{
    std::vector<AVPixelFormat> takes = formats_taken(codec);
    const auto taken = [&](AVPixelFormat f) {
        return sws_isSupportedOutput(f) && (!codec.pix_fmts || std::ranges::find(takes, f) != takes.end());
    };
    if (!asked.empty()) {
        const AVPixelFormat f = av_get_pix_fmt(asked.c_str());
        if (f == AV_PIX_FMT_NONE)
            throw tool_error("--pix-fmt " + asked + ": FFmpeg has no such pixel format");
        if (!taken(f)) {
            std::string names;
            for (AVPixelFormat t : takes)
                names += std::string(names.empty() ? "" : ", ") + av_get_pix_fmt_name(t);
            throw tool_error("--pix-fmt " + asked + ": the encoder " + codec.name + " takes " + names);
        }
        return f;
    }
    if (taken(input))
        return input;
    if (takes.empty())  // an encoder that does not say: the input's nearest planar form
        takes = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA,
                 AV_PIX_FMT_GRAY8};
    // As FFmpeg's filters pick the encoder's format: by pairs, each against the input, alpha
    // counted by the components (a palette's, in one, does not count).
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(input);
    const int alpha = d && d->nb_components % 2 == 0 ? 1 : 0;
    AVPixelFormat best = AV_PIX_FMT_NONE;
    for (const AVPixelFormat f : takes)
        best = av_find_best_pix_fmt_of_2(best, f, input, alpha, nullptr);
    return best;
}

output_colour colour_of(AVPixelFormat out, const video_format& own, const video_properties& p)
{
    // RGB passed through unconverted keeps its tags, as in FFmpeg's command.
    if (is_rgb(out) && out == p.coded_format)
        return {p.coded_range, p.coded_matrix};
    if (is_rgb(out))
        return {AVCOL_RANGE_JPEG, AVCOL_SPC_RGB};
    // YUV made of RGB is only held full-range on the way through, as finely as the filter works.
    // An input that does not state its range: as FFmpeg's command, passed through without one,
    // converted in the range FFmpeg's scaler gives the format (full for grey and yuvj).
    if (p.range == AVCOL_RANGE_UNSPECIFIED && !is_rgb(p.coded_format)) {
        const AVPixelFormat input = p.coded_format != AV_PIX_FMT_NONE ? p.coded_format : pixel_format_of(own);
        if (out == input)
            return {AVCOL_RANGE_UNSPECIFIED, p.matrix};
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(out);
        const bool grey = d && d->nb_components <= 2;
        return {grey || is_yuvj(out) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG, p.matrix};
    }
    const bool full = (own.full_range && !is_rgb(p.coded_format)) || is_yuvj(out);
    return {full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG, p.matrix};
}

pixel_converter::pixel_converter(const video_format& own, const video_properties& p, AVPixelFormat out)
{
    const AVPixelFormat from = own.alpha ? pixel_format_with_alpha(own) : pixel_format_of(own);
    if (out == from)
        return;
    // The ranges are set before the context is made: its shortcut between YUV formats of the same
    // layout would keep the samples' range whatever it was told afterwards.
    const bool out_full = is_rgb(out) || colour_of(out, own, p).range == AVCOL_RANGE_JPEG;
    // Chroma is repeated into the editor's image and averaged back, so averaging over the same
    // area brings a layout the filter does not work in back to its own samples. Coarser than the
    // input, it is filtered as FFmpeg's command filters it.
    const AVPixFmtDescriptor* o = av_pix_fmt_desc_get(out);
    const AVPixFmtDescriptor* i = av_pix_fmt_desc_get(p.coded_format != AV_PIX_FMT_NONE ? p.coded_format : from);
    const bool own_layout = o && i && o->log2_chroma_w == i->log2_chroma_w && o->log2_chroma_h == i->log2_chroma_h;
    scaler = sws_alloc_context();
    const bool made = scaler && av_opt_set_int(scaler, "srcw", own.width, 0) >= 0 &&
                      av_opt_set_int(scaler, "srch", own.height, 0) >= 0 &&
                      av_opt_set_int(scaler, "src_format", from, 0) >= 0 &&
                      av_opt_set_int(scaler, "dstw", own.width, 0) >= 0 &&
                      av_opt_set_int(scaler, "dsth", own.height, 0) >= 0 &&
                      av_opt_set_int(scaler, "dst_format", out, 0) >= 0 &&
                      av_opt_set_int(scaler, "src_range", own.full_range, 0) >= 0 &&
                      av_opt_set_int(scaler, "dst_range", out_full, 0) >= 0 &&
                      av_opt_set_int(scaler, "sws_flags", (own_layout ? SWS_AREA : SWS_BICUBIC) | SWS_ACCURATE_RND,
                                     0) >= 0 &&
                      sws_init_context(scaler, nullptr, nullptr) >= 0;
    if (!made)
        throw tool_error(std::string("cannot convert the video to ") + av_get_pix_fmt_name(out));
    const int* matrix = sws_getCoefficients(p.matrix);
    sws_setColorspaceDetails(scaler, matrix, own.full_range, matrix, out_full, 0, 1 << 16, 1 << 16);
}

pixel_converter::~pixel_converter()
{
    sws_freeContext(scaler);
}

void pixel_converter::convert(const AVFrame& from, AVFrame& to) const
{
    sws_scale(scaler, from.data, from.linesize, 0, from.height, to.data, to.linesize);
}
