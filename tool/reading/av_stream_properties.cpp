#include "tool/reading/av_stream_properties.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "tool/reading/picture_intake.h"

video_properties properties_of(const AVStream& st)
{
    video_properties props;
    const AVCodecParameters* p = st.codecpar;
    props.time_base = st.time_base;
    const AVRational rate = st.avg_frame_rate.num ? st.avg_frame_rate : st.r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        props.frame_rate = rate;
    props.sample_aspect = st.sample_aspect_ratio.num ? st.sample_aspect_ratio : p->sample_aspect_ratio;
    props.primaries = p->color_primaries;
    props.transfer = p->color_trc;
    // RGB is made YUV with FFmpeg's default matrix, BT.601.
    const bool rgb = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format))->flags &
                     (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL);
    // The range stated, by the stream or by its format; unstated stays so, as FFmpeg's command leaves it.
    props.range = p->color_range != AVCOL_RANGE_UNSPECIFIED                      ? p->color_range
                  : rgb || full_by_format(static_cast<AVPixelFormat>(p->format)) ? AVCOL_RANGE_JPEG
                                                                                 : AVCOL_RANGE_UNSPECIFIED;
    props.matrix = rgb ? AVCOL_SPC_SMPTE170M : p->color_space;
    props.coded_format = static_cast<AVPixelFormat>(p->format);
    props.coded_range = p->color_range;
    props.coded_matrix = p->color_space;
    props.siting = p->chroma_location;
    props.field_order = p->field_order;
    return props;
}

void take_format_of(const AVFrame& first, AVCodecParameters& p)
{
    p.format = first.format;
    p.width = first.width;
    p.height = first.height;
    p.color_range = first.color_range;
    p.color_space = first.colorspace;
    p.color_primaries = first.color_primaries;
    p.color_trc = first.color_trc;
    p.chroma_location = first.chroma_location;
    if (p.sample_aspect_ratio.num == 0)
        p.sample_aspect_ratio = first.sample_aspect_ratio;
}

AVFieldOrder field_order_of(const AVFrame& frame)
{
    return !frame.interlaced_frame ? AV_FIELD_PROGRESSIVE : frame.top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
}
