/*
 * Paints two frames into the left and right halves of one RGB picture and encodes it in memory.
 * The picture is converted first if the encoder does not take RGB24, then sent as a single frame,
 * and the packet that comes back is the whole content of the file. The name check and the encoding
 * look the encoder up in the same way, so a name that passes the first is not refused by the
 * second for want of an encoder. Writing the bytes is a separate step.
 */
#include "tool/writing/compare_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tool/ffmpeg/av_formats.h"
#include "tool/ffmpeg/av_picture.h"
#include "tool/tool_error.h"

namespace {

// The encoder FFmpeg's image writer takes for the name's extension, or null.
const AVCodec* encoder_for(const std::string& path)
{
    const AVOutputFormat* images = av_guess_format("image2", nullptr, nullptr);
    // The extension is tested first because av_guess_codec falls back to the muxer's default codec
    // for one it does not know, which would let any name through.
    if (!images || !images->extensions || !av_match_ext(path.c_str(), images->extensions))
        return nullptr;
    return avcodec_find_encoder(av_guess_codec(images, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO));
}

// Converts one frame into the given half of an RGB picture.
void paint_half(SwsContext* scaler, const video_format& f, const planar_frame& frame, AVFrame* picture, int half)
{
    const plane_pointers<const uint8_t> planes = planes_of(f, frame);
    // RGB24 takes 3 bytes a pixel, so for a width of 640 the right half begins 1920 bytes into the
    // row. The stride stays that of the whole picture, which makes each row skip the other half.
    uint8_t* target[4] = {picture->data[0] + 3 * f.width * half};
    int target_strides[4] = {picture->linesize[0]};
    sws_scale(scaler, planes.data, planes.linesize, 0, f.height, target, target_strides);
}

struct encoder_free {
    // FFmpeg wants the address of the pointer, to null it; here that is only the parameter's copy.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct scaler_free {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

}  // namespace

void check_picture_name(const std::string& path)
{
    if (!encoder_for(path))
        throw tool_error(
            "--compare " + path +
            ": give the picture a name that says its format, such as .png or .jpg, that this FFmpeg writes");
}

std::string comparison_picture(const std::string& path, const video_format& f, const video_properties& properties,
                               const planar_frame& before, const planar_frame& after)
{
    const AVCodec* codec = encoder_for(path);
    if (!codec)
        throw tool_error("no encoder for the picture " + path);
    av_picture rgb = make_picture(AV_PIX_FMT_RGB24, 2 * f.width, f.height);
    {
        // The size stays the same, so this converts pixel format and colours only. One scaler
        // serves both halves, so they cannot differ by its settings.
        std::unique_ptr<SwsContext, scaler_free> scaler(
            sws_getContext(f.width, f.height, pixel_format_of(f), f.width, f.height, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                           nullptr, nullptr, nullptr));
        if (!scaler)
            throw tool_error("cannot make the comparison picture");
        // An unstated matrix is BT.601's, as swscale takes it.
        const int* coefficients = sws_getCoefficients(properties.matrix);
        // The source keeps its own range and the RGB is full range. The last three values are
        // brightness 0, and contrast and saturation of 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(scaler.get(), coefficients, f.full_range, coefficients, 1, 0, 1 << 16, 1 << 16);
        paint_half(scaler.get(), f, before, rgb.get(), 0);
        paint_half(scaler.get(), f, after, rgb.get(), 1);
    }
    std::unique_ptr<AVCodecContext, encoder_free> encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        throw tool_error("out of memory");
    encoder->width = rgb->width;
    encoder->height = rgb->height;
    // An encoder that lists no formats is given RGB24; otherwise the listed format that loses
    // least from RGB24 is taken.
    encoder->pix_fmt = codec->pix_fmts
                           ? avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGB24, 0, nullptr)
                           : AV_PIX_FMT_RGB24;
    encoder->color_range = AVCOL_RANGE_JPEG;
    encoder->sample_aspect_ratio = properties.sample_aspect;
    // A single picture has no rate, but the encoder needs a valid time base to open.
    encoder->time_base = {1, 25};
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        throw tool_error(std::string("cannot open the ") + codec->name + " encoder for the picture " + path);
    av_picture picture = std::move(rgb);
    if (encoder->pix_fmt != AV_PIX_FMT_RGB24) {
        av_picture converted = make_picture(encoder->pix_fmt, picture->width, picture->height);
        std::unique_ptr<SwsContext, scaler_free> scaler(
            sws_getContext(picture->width, picture->height, AV_PIX_FMT_RGB24, picture->width, picture->height,
                           encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler)
            throw tool_error("cannot make the comparison picture");
        sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, converted->data,
                  converted->linesize);
        picture = std::move(converted);
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        throw tool_error("out of memory");
    std::string bytes;
    // One frame in and one packet out, without draining: an encoder that does not answer at once
    // leaves the bytes empty, which is refused below.
    if (avcodec_send_frame(encoder.get(), picture.get()) >= 0 && avcodec_receive_packet(encoder.get(), packet) >= 0)
        bytes.assign(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
    // Freed before the check, so that the throw does not leak it.
    av_packet_free(&packet);
    if (bytes.empty())
        throw tool_error("cannot encode the comparison picture");
    return bytes;
}

void write_picture(const std::string& bytes, output_file& picture)
{
    // A short write throws before the commit, so the file does not take its name.
    if (std::fwrite(bytes.data(), 1, bytes.size(), picture.stream()) != bytes.size())
        throw tool_error(std::string("cannot write output: ") + std::strerror(errno));
    picture.commit();
}
