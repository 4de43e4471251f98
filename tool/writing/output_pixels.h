// The pixel format an encoder gets, chosen as FFmpeg's command chooses it, and the filtered
// samples converted into it, with colour tags that describe the samples written.
#ifndef SORVANE_TOOL_OUTPUT_PIXELS_H
#define SORVANE_TOOL_OUTPUT_PIXELS_H

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <string>

#include "tool/frames/video_format.h"
#include "tool/ffmpeg/video_properties.h"

struct AVCodec;
struct AVFrame;
struct SwsContext;

// `asked` (--pix-fmt) when given, refused when the encoder does not take it; else the input's
// own format where the encoder takes it, else the one of the encoder's formats nearest to it.
AVPixelFormat choose_output_format(const AVCodec& codec, AVPixelFormat input, const std::string& asked);

struct output_colour {
    AVColorRange range;
    AVColorSpace matrix;
};
// RGB in the input's own format keeps the input's tags, other RGB is tagged RGB; YUV keeps the
// matrix the samples were made with, in its range, which stays unstated where the input's is.
output_colour colour_of(AVPixelFormat out, const video_format& own, const video_properties& p);

// From the samples' own format into `out`, with the matrix and ranges of both.
class pixel_converter {
public:
    pixel_converter(const video_format& own, const video_properties& p, AVPixelFormat out);
    ~pixel_converter();
    pixel_converter(const pixel_converter&) = delete;
    pixel_converter& operator=(const pixel_converter&) = delete;

    // False when `out` is the samples' own format.
    bool converts() const { return scaler != nullptr; }
    void convert(const AVFrame& from, AVFrame& to) const;

private:
    SwsContext* scaler = nullptr;
};

#endif
