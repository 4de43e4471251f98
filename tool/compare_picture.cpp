/*
 * Draws two frames of one format side by side in an RGB picture, encodes it as PNG in memory, and
 * only then opens the file, so a failure before that leaves an existing file as it was. Failures
 * are noted in a string and thrown at the very end, because the FFmpeg objects must be freed by
 * hand first.
 */
#include "tool/compare_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tool/av_formats.h"
#include "tool/tool_error.h"

namespace {

// Converts one frame into the given half of an RGB picture.
void paint_half(SwsContext* scaler, const video_format& f, const planar_frame& frame, AVFrame* picture, int half)
{
    // Strides are in bytes and rows are packed: 1920 samples of two bytes make 3840. Planes the
    // format lacks stay null.
    const uint8_t* data[4] = {};
    int strides[4] = {};
    for (int p = 0; p < f.planes(); ++p) {
        data[p] = frame.plane[p].data();
        strides[p] = f.plane_width(p) * static_cast<int>(f.bytes_per_sample());
    }
    // RGB24 takes 3 bytes a pixel, so at width 640 the right half starts 1920 bytes in. The stride
    // is the whole picture's, which steps over the other half.
    uint8_t* target[4] = {picture->data[0] + 3 * f.width * half};
    int target_strides[4] = {picture->linesize[0]};
    sws_scale(scaler, data, strides, 0, f.height, target, target_strides);
}

}  // namespace

void write_comparison_png(const std::string& path, const video_format& f, const planar_frame& before,
                          const planar_frame& after)
{
    SwsContext* scaler = sws_getContext(f.width, f.height, pixel_format_of(f), f.width, f.height, AV_PIX_FMT_RGB24,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVFrame* picture = av_frame_alloc();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    std::string failure;
    if (!scaler || !picture || !encoder || !packet) {
        failure = "cannot make the comparison picture";
    } else {
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        // The source range follows the format and the RGB side is full range; 0 and 1 << 16 leave
        // brightness, contrast and saturation unchanged.
        sws_setColorspaceDetails(scaler, coefficients, f.full_range, coefficients, 1, 0, 1 << 16, 1 << 16);
        // av_frame_get_buffer sizes its buffer from these three fields, so they come first.
        picture->format = AV_PIX_FMT_RGB24;
        picture->width = 2 * f.width;
        picture->height = f.height;
        encoder->width = picture->width;
        encoder->height = picture->height;
        encoder->pix_fmt = AV_PIX_FMT_RGB24;
        encoder->time_base = {1, 25};
        if (av_frame_get_buffer(picture, 0) < 0 || avcodec_open2(encoder, codec, nullptr) < 0) {
            failure = "cannot make the comparison picture";
        } else {
            paint_half(scaler, f, before, picture, 0);
            paint_half(scaler, f, after, picture, 1);
            if (avcodec_send_frame(encoder, picture) < 0 || avcodec_receive_packet(encoder, packet) < 0)
                failure = "cannot encode the comparison picture";
        }
    }
    if (failure.empty()) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        bool written = out && std::fwrite(packet->data, 1, packet->size, out) == static_cast<size_t>(packet->size);
        // Closing flushes, so a full disk may show only here; fclose stands first so that it runs
        // even after a short write.
        if (out)
            written = std::fclose(out) == 0 && written;
        if (!written)
            failure = "cannot write " + path + ": " + std::strerror(errno);
    }
    // These calls accept null, so objects that were never made need no test.
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    av_frame_free(&picture);
    sws_freeContext(scaler);
    if (!failure.empty())
        throw tool_error(failure);
}
