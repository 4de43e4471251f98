/*
 * Builds FFmpeg's name for a planar format and looks it up; a name FFmpeg lacks gives
 * AV_PIX_FMT_NONE.
 */
#include "tool/av_formats.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <string>

AVPixelFormat pixel_format_of(const video_format& f)
{
    const std::string depth = f.depth == 8 ? "" : std::to_string(f.depth) + "le";
    if (f.chroma == chroma_layout::mono)
        return av_get_pix_fmt(("gray" + depth).c_str());
    // With depth 10, c420 becomes "yuv420p10le".
    const char* layout = f.chroma == chroma_layout::c420 ? "yuv420p" : f.chroma == chroma_layout::c422 ? "yuv422p" : "yuv444p";
    return av_get_pix_fmt((layout + depth).c_str());
}
