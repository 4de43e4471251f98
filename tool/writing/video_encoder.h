// The filtered video's encoder in an FFmpeg output: chosen as FFmpeg's command chooses it, opened
// at the time base it takes (the input's, else one tick a frame), with the output stream it
// writes; then frame by frame, in the encoder's pixel format, at its rate.
#ifndef SORVANE_TOOL_VIDEO_ENCODER_H
#define SORVANE_TOOL_VIDEO_ENCODER_H

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tool/ffmpeg/av_picture.h"
#include "tool/reading/video_source.h"
#include "tool/writing/frame_timing.h"
#include "tool/writing/output_pixels.h"
#include "tool/writing/video_sink.h"

struct AVFormatContext;
struct AVOutputFormat;
struct AVStream;

class video_encoder {
public:
    // Writes a packet of the video, its times in its output stream's time base: the sink's own
    // write, which says why one fails.
    using packet_write = std::function<void(AVPacket* packet)>;

    // `format_codec`: the format's own codec for the output's name; `single_picture`: the
    // output holds one. Adds the video's stream to the muxer, with the input video's metadata.
    video_encoder(AVFormatContext& muxer, const AVOutputFormat& format, AVCodecID format_codec,
                  const sink_choice& choice, const input_description& input, const written_part& part,
                  bool single_picture, packet_write write);
    ~video_encoder();
    video_encoder(const video_encoder&) = delete;
    video_encoder& operator=(const video_encoder&) = delete;

    const AVCodec& codec() const { return *context->codec; }
    const AVStream& stream() const { return *out; }
    // The frame, on the steps FFmpeg's command puts it from the output's start (in microseconds
    // of the input's clock): once, moved up, repeated over a gap or dropped, as the muxer needs.
    void encode(const planar_frame& frame, int64_t start_microseconds);
    // The last frame repeated to the end where the rate is constant, then what the encoder holds.
    void finish();
    // Frames sent that the encoder has not yet given back.
    long long frames_held() const;

private:
    void open(const AVOutputFormat& format, AVCodecID format_codec, const sink_choice& choice);
    void add_stream(AVFormatContext& muxer);
    AVRational rate_for(const AVCodec& codec, AVRational stream_rate);
    void time_frames(const AVOutputFormat& format, const written_part& part, bool single_picture);
    int open_codec(const AVCodec& codec, const AVOutputFormat& format, const sink_choice& choice,
                   AVPixelFormat pix_fmt, AVRational time_base);
    void send(AVFrame* picture, int64_t step);
    void drain();

    const input_description input;
    packet_write write;
    AVCodecContext* context = nullptr;
    av_picture staged;     // the frame in the samples' own pixel format
    av_picture converted;  // in the encoder's, when it takes another
    std::unique_ptr<pixel_converter> converter;
    std::string unused_option;  // of the encoder, when it refused one
    AVRational input_rate{};  // as FFmpeg's command guesses it from the input's stream
    AVRational rate{};        // the encoder's frame rate
    std::unique_ptr<frame_timing> timing;  // the steps the frames go on
    av_picture last_placed;  // the frame before, which a constant rate's gap repeats
    AVPacket* packet = nullptr;
    long long frames_sent = 0, packets_made = 0;
    AVStream* out = nullptr;  // of the muxer
};

#endif
