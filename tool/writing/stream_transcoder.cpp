/*
 * Builds a decoder, an encoder and, for audio, a resampler and sample queue, then turns each
 * packet pushed in into zero or more packets handed to a callback. Audio goes from decoder to
 * resampler to queue, is cut into chunks for the encoder, and is drained after each chunk.
 * Subtitles skip all that: one packet is decoded, retimed and encoded in a single call. A null
 * packet ends audio by flushing each stage in that same order, so it has to come last and once.
 * Output times count in the encoder's time base, which the caller must rescale from.
 */
#include "tool/writing/stream_transcoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <string>
#include <vector>

#include "tool/ffmpeg/av_error.h"
#include "tool/tool_error.h"
#include "tool/ffmpeg/ffmpeg_log.h"
#include "tool/ffmpeg/microseconds.h"

namespace {

// An exact match wins; otherwise the first listed format with at least as many bytes a sample, so
// that no width is lost. A 4-byte float source and an encoder listing s16 then s32 gives s32.
// Planar and packed count as equally wide.
AVSampleFormat nearest_sample_format(const AVCodec& codec, AVSampleFormat format)
{
    // A null list means the encoder states no restriction, so the decoder's format is kept.
    if (!codec.sample_fmts)
        return format;
    for (const AVSampleFormat* f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == format)
            return format;
    const int bytes = av_get_bytes_per_sample(format);
    for (const AVSampleFormat* f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (av_get_bytes_per_sample(*f) >= bytes)
            return *f;
    // Every listed format is narrower than the source: the encoder's first is taken.
    return codec.sample_fmts[0];
}

}  // namespace

// Each step relies on the one before: the decoder is opened first because the encoder's settings
// are copied from it, and the encoder's flags, format and header must be in place before it is
// opened.
stream_transcoder::stream_transcoder(const AVStream& in, const AVOutputFormat& format, const stream_decision& plan)
    : in_time_base(in.time_base)
{
    const AVCodecParameters& p = *in.codecpar;
    const AVCodec* decoding = avcodec_find_decoder(p.codec_id);
    const AVCodec* encoding = plan.encoder;
    if (!decoding || !encoding)
        throw tool_error(std::string("no ") + (decoding ? "encoder" : "decoder") + " for it in this FFmpeg");
    try {
        decoder = avcodec_alloc_context3(decoding);
        encoder = avcodec_alloc_context3(encoding);
        packet = av_packet_alloc();
        decoded = av_frame_alloc();
        if (!decoder || !encoder || !packet || !decoded)
            throw tool_error("out of memory");
        check(avcodec_parameters_to_context(decoder, &p), "cannot decode it");
        decoder->pkt_timebase = in.time_base;
        check(avcodec_open2(decoder, decoding, nullptr), "cannot decode it");
        // Such containers keep the codec's headers in their own header, so the encoder has to put
        // them in its extradata. The flag only counts if set before the open.
        if (format.flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (p.codec_type == AVMEDIA_TYPE_AUDIO)
            set_up_audio(*encoding, plan);
        else
            set_up_subtitles();
        {
            // Its scope is this one open, so the message is explained by what the encoder logged
            // and nothing later.
            ffmpeg_log_capture log;
            const int opened = avcodec_open2(encoder, encoding, nullptr);
            if (opened < 0)
                throw tool_error(log.explain(std::string("cannot open the encoder ") + encoding->name, opened));
        }
        if (p.codec_type == AVMEDIA_TYPE_AUDIO)
            open_resampler();
    } catch (...) {
        // A constructor that throws gets no destructor call, so whatever was allocated so far is
        // freed here.
        release();
        throw;
    }
}

// The plan's rate and channels, in the sample format nearest the decoder's that the encoder takes.
void stream_transcoder::set_up_audio(const AVCodec& encoding, const stream_decision& plan)
{
    encoder->sample_rate = plan.sample_rate;
    encoder->sample_fmt = nearest_sample_format(encoding, decoder->sample_fmt);
    if (plan.layout)
        check(av_channel_layout_from_mask(&encoder->ch_layout, plan.layout), "cannot set up the audio");
    else
        av_channel_layout_default(&encoder->ch_layout, plan.channels);
    // An unset layout is the default for its channel count, as FFmpeg takes it.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Read before the uninit, which clears the count along with the layout.
        const int count = decoder->ch_layout.nb_channels;
        av_channel_layout_uninit(&decoder->ch_layout);
        av_channel_layout_default(&decoder->ch_layout, count);
    }
    // One tick a sample, which lets encode_fifo advance next_pts by plain sample counts.
    encoder->time_base = {1, encoder->sample_rate};
}

// In milliseconds, with the decoder's header (an ASS style block) and picture size.
void stream_transcoder::set_up_subtitles()
{
    encoder->time_base = {1, 1000};
    if (decoder->subtitle_header) {
        // Allocated with FFmpeg's allocator because the encoder's context owns it and frees it.
        // The extra zeroed byte keeps the text terminated and is not counted in the size.
        encoder->subtitle_header = static_cast<uint8_t*>(av_mallocz(decoder->subtitle_header_size + 1));
        if (!encoder->subtitle_header)
            throw tool_error("out of memory");
        std::copy_n(decoder->subtitle_header, decoder->subtitle_header_size, encoder->subtitle_header);
        encoder->subtitle_header_size = decoder->subtitle_header_size;
    }
    encoder->width = decoder->width;
    encoder->height = decoder->height;
}

// The decoder's samples into the encoder's, through a queue that cuts them to its frame size.
void stream_transcoder::open_resampler()
{
    check(swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                              &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr),
          "cannot resample it");
    check(swr_init(resampler), "cannot resample it");
    // One sample is only the starting size; the queue grows as it is written to.
    fifo = av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 1);
    chunk = av_frame_alloc();
    if (!fifo || !chunk)
        throw tool_error("out of memory");
}

stream_transcoder::~stream_transcoder()
{
    release();
}

void stream_transcoder::describe(AVStream& out) const
{
    check(avcodec_parameters_from_context(out.codecpar, encoder), "cannot set up the stream");
    out.time_base = encoder->time_base;
}

// Works on a half-built object: the pointers start null and these calls accept null. The queue's
// free takes the pointer by value, so that one is reset by hand.
void stream_transcoder::release()
{
    av_frame_free(&chunk);
    av_frame_free(&decoded);
    av_packet_free(&packet);
    av_audio_fifo_free(fifo);
    fifo = nullptr;
    swr_free(&resampler);
    avcodec_free_context(&encoder);
    avcodec_free_context(&decoder);
}

void stream_transcoder::send(const AVPacket* p, const packet_out& out)
{
    if (decoder->codec_type == AVMEDIA_TYPE_AUDIO)
        send_audio(p, out);
    else
        send_subtitle(p, out);
}

void stream_transcoder::send_audio(const AVPacket* p, const packet_out& out)
{
    const int sent = avcodec_send_packet(decoder, p);
    if (sent < 0 && sent != AVERROR_EOF)
        return;  // a damaged packet: FFmpeg's command goes on without it
    for (;;) {
        const int r = avcodec_receive_frame(decoder, decoded);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            continue;
        // Taken once, from the first timestamp seen; afterwards time runs on by the samples
        // encoded, not by the input's later timestamps.
        if (next_pts == AV_NOPTS_VALUE && decoded->best_effort_timestamp != AV_NOPTS_VALUE)
            next_pts = av_rescale_q(decoded->best_effort_timestamp, in_time_base, encoder->time_base);
        // An upper bound that includes samples the resampler still holds from earlier frames, so
        // the conversion always fits.
        const int room = swr_get_out_samples(resampler, decoded->nb_samples);
        std::vector<uint8_t*> planes(static_cast<size_t>(encoder->ch_layout.nb_channels));
        check(av_samples_alloc(planes.data(), nullptr, encoder->ch_layout.nb_channels, room, encoder->sample_fmt, 0),
              "out of memory");
        const int made = swr_convert(resampler, planes.data(), room,
                                     const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        const int kept = made > 0 ? av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes.data()), made) : 0;
        // Freed before the check below, which may throw. The planes share one block, owned by the
        // first pointer.
        av_freep(planes.data());
        av_frame_unref(decoded);
        check(kept, "out of memory");
        encode_fifo(false, out);
    }
    if (p)
        return;
    // The end: what the resampler holds, the last short chunk, then what the encoder holds.
    const int room = swr_get_out_samples(resampler, 0);
    if (room > 0) {
        std::vector<uint8_t*> planes(static_cast<size_t>(encoder->ch_layout.nb_channels));
        check(av_samples_alloc(planes.data(), nullptr, encoder->ch_layout.nb_channels, room, encoder->sample_fmt, 0),
              "out of memory");
        const int made = swr_convert(resampler, planes.data(), room, nullptr, 0);
        if (made > 0)
            av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes.data()), made);
        av_freep(planes.data());
    }
    encode_fifo(true, out);
    avcodec_send_frame(encoder, nullptr);
    drain(out);
}

// Chunks of the encoder's frame size; at the end the rest, padded with silence where the
// encoder takes only whole frames.
void stream_transcoder::encode_fifo(bool at_end, const packet_out& out)
{
    // With any size allowed, each pass takes the whole queue. Otherwise, for a frame size of 1024,
    // 1152 waiting samples give one chunk and leave 128 for the next call.
    const bool any_size = encoder->frame_size == 0 || (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    for (;;) {
        const int waiting = av_audio_fifo_size(fifo);
        const int size = any_size ? waiting : encoder->frame_size;
        if (waiting == 0 || (waiting < size && !at_end))
            return;
        const int take = std::min(waiting, size);
        const bool padded = take < size && !(encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        // The encoder may still hold a reference to the last chunk's buffer, so each chunk gets a
        // new one. Format, sample count and layout must be set before the buffer is requested.
        av_frame_unref(chunk);
        chunk->format = encoder->sample_fmt;
        chunk->sample_rate = encoder->sample_rate;
        chunk->nb_samples = padded ? size : take;
        check(av_channel_layout_copy(&chunk->ch_layout, &encoder->ch_layout), "out of memory");
        check(av_frame_get_buffer(chunk, 0), "out of memory");
        // Silence goes in first and the samples over its start: 300 left of 1024 are followed by
        // 724 silent ones.
        if (padded)
            av_samples_set_silence(chunk->extended_data, 0, size, encoder->ch_layout.nb_channels, encoder->sample_fmt);
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(chunk->extended_data), take);
        chunk->pts = next_pts == AV_NOPTS_VALUE ? 0 : next_pts;
        next_pts = chunk->pts + take;
        check(avcodec_send_frame(encoder, chunk), std::string("cannot encode ") + encoder->codec->name);
        drain(out);
    }
}

void stream_transcoder::drain(const packet_out& out)
{
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        check(r, std::string("cannot encode ") + encoder->codec->name);
        // The same packet is reused and emptied once the callback returns, so the callback must
        // take what it needs before then.
        out(packet);
        av_packet_unref(packet);
    }
}

// As FFmpeg's command does: the picture's time moved into the packet's, its length kept.
void stream_transcoder::send_subtitle(const AVPacket* p, const packet_out& out)
{
    if (!p || p->pts == AV_NOPTS_VALUE)
        return;
    AVSubtitle subtitle{};
    int got = 0;
    if (avcodec_decode_subtitle2(decoder, &subtitle, &got, const_cast<AVPacket*>(p)) < 0 || !got)
        return;
    // With a 1/90000 time base, pts 180000 is 2000 ms; shown from 500 to 3500 ms, it starts at
    // 2500 and lasts 3000. The encoder then sees a display time of 0 to 3000.
    const int64_t start = av_rescale_q(p->pts, in_time_base, encoder->time_base) + subtitle.start_display_time;
    const int64_t length = subtitle.end_display_time - subtitle.start_display_time;
    subtitle.pts = av_rescale_q(start, encoder->time_base, MICROSECONDS);
    subtitle.end_display_time = static_cast<uint32_t>(length);
    subtitle.start_display_time = 0;
    constexpr int MOST = 1 << 20;
    std::vector<uint8_t> bytes(MOST);
    const int size = avcodec_encode_subtitle(encoder, bytes.data(), MOST, &subtitle);
    // Freed before the size is looked at, so the early return leaks nothing.
    avsubtitle_free(&subtitle);
    if (size <= 0)
        return;
    check(av_new_packet(packet, size), "out of memory");
    std::copy_n(bytes.data(), size, packet->data);
    packet->pts = packet->dts = start;
    // Where the picture states no length, the input packet's duration stands in, or 0 if that is
    // unknown too.
    packet->duration =
        length > 0 ? length : (p->duration > 0 ? av_rescale_q(p->duration, in_time_base, encoder->time_base) : 0);
    out(packet);
    av_packet_unref(packet);
}
