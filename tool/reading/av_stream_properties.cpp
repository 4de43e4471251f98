#include "tool/reading/av_stream_properties.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

#include "tool/reading/picture_intake.h"

namespace {

// A damaged stream's colour fields hold what its bytes said, a number past the enumeration's
// (a raw H.264 stream's chroma location 8): read as the number they hold, and one FFmpeg does not
// name taken as unstated, as it is written on. Loading such a number as the enumeration would be
// undefined.
template <class E>
E named_or_unstated(const E& field, int names, E unstated)
{
    static_assert(sizeof(E) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value >= 0 && value < names ? static_cast<E>(value) : unstated;
}

}  // namespace

video_properties properties_of(const AVStream& st)
{
    video_properties props;
    const AVCodecParameters* p = st.codecpar;
    props.time_base = st.time_base;
    const AVRational rate = st.avg_frame_rate.num ? st.avg_frame_rate : st.r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        props.frame_rate = rate;
    props.sample_aspect = st.sample_aspect_ratio.num ? st.sample_aspect_ratio : p->sample_aspect_ratio;
    props.primaries = named_or_unstated(p->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
    props.transfer = named_or_unstated(p->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
    const AVColorRange range = named_or_unstated(p->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
    const AVColorSpace space = named_or_unstated(p->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
    // RGB is made YUV with FFmpeg's default matrix, BT.601.
    const bool rgb = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format))->flags &
                     (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL);
    // The range stated, by the stream or by its format; unstated stays so, as FFmpeg's command leaves it.
    props.range = range != AVCOL_RANGE_UNSPECIFIED                               ? range
                  : rgb || full_by_format(static_cast<AVPixelFormat>(p->format)) ? AVCOL_RANGE_JPEG
                                                                                 : AVCOL_RANGE_UNSPECIFIED;
    props.matrix = rgb ? AVCOL_SPC_SMPTE170M : space;
    props.coded_format = static_cast<AVPixelFormat>(p->format);
    props.coded_range = range;
    props.coded_matrix = space;
    props.siting = named_or_unstated(p->chroma_location, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED);
    props.field_order = named_or_unstated(p->field_order, AV_FIELD_BT + 1, AV_FIELD_UNKNOWN);
    return props;
}

void take_format_of(const AVFrame& first, AVCodecParameters& p)
{
    p.format = first.format;
    p.width = first.width;
    p.height = first.height;
    p.color_range = named_or_unstated(first.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
    p.color_space = named_or_unstated(first.colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
    p.color_primaries = named_or_unstated(first.color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
    p.color_trc = named_or_unstated(first.color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
    p.chroma_location = named_or_unstated(first.chroma_location, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED);
    if (p.sample_aspect_ratio.num == 0)
        p.sample_aspect_ratio = first.sample_aspect_ratio;
}

AVFieldOrder field_order_of(const AVFrame& frame)
{
    return !frame.interlaced_frame ? AV_FIELD_PROGRESSIVE : frame.top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
}
