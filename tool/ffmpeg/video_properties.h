// What a video stream says of its frames beyond their samples, carried from input to output.
#ifndef SORVANE_TOOL_VIDEO_PROPERTIES_H
#define SORVANE_TOOL_VIDEO_PROPERTIES_H

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct video_properties {
    AVRational time_base{1, 25};   // the unit of the frames' timestamps
    AVRational frame_rate{25, 1};  // nominal, for formats that have no timestamps
    AVRational sample_aspect{0, 1};
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVChromaLocation siting = AVCHROMA_LOC_UNSPECIFIED;
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;
    AVPixelFormat coded_format = AV_PIX_FMT_NONE;  // the input's own; NONE: the samples' format
    // The input's own tags, which RGB written in the input's format keeps, as FFmpeg's command does.
    AVColorRange coded_range = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace coded_matrix = AVCOL_SPC_UNSPECIFIED;
};

#endif
