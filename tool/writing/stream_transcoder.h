// A stream the output's format cannot hold as it plays, made again in the codec its plan names,
// as FFmpeg's command does: audio decoded, resampled and encoded; subtitles decoded and
// encoded, text to text or pictures to pictures.
#ifndef SORVANE_TOOL_STREAM_TRANSCODER_H
#define SORVANE_TOOL_STREAM_TRANSCODER_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <functional>

#include "tool/writing/stream_plan.h"

struct AVAudioFifo;
struct SwrContext;

class stream_transcoder {
public:
    using packet_out = std::function<void(AVPacket*)>;
    // Opens the decoder and the plan's encoder. Throws tool_error when the stream cannot be made so.
    stream_transcoder(const AVStream& in, const AVOutputFormat& format, const stream_decision& plan);
    ~stream_transcoder();
    stream_transcoder(const stream_transcoder&) = delete;
    stream_transcoder& operator=(const stream_transcoder&) = delete;

    // A packet of the input stream in its time base, or nullptr for the end; each packet made
    // goes to `out`, in time_base().
    void send(const AVPacket* packet, const packet_out& out);
    // The stream made, for the muxer.
    void describe(AVStream& out) const;
    AVRational time_base() const { return encoder->time_base; }
    const char* codec_name() const { return encoder->codec->name; }

private:
    void release();
    void set_up_audio(const AVCodec& encoding, const stream_decision& plan);
    void set_up_subtitles();
    void open_resampler();
    void send_audio(const AVPacket* packet, const packet_out& out);
    void send_subtitle(const AVPacket* packet, const packet_out& out);
    void encode_fifo(bool at_end, const packet_out& out);
    void drain(const packet_out& out);

    AVRational in_time_base;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* chunk = nullptr;
    AVPacket* packet = nullptr;
    int64_t next_pts = AV_NOPTS_VALUE;  // of the next chunk, in the encoder's time base
};

#endif
