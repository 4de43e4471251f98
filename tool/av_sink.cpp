// Any container and codec FFmpeg's libraries write. The video is encoded with the input's
// timestamps, frame durations and colour properties; every other stream of the input is copied
// packet for packet, each written once the video has reached its time, so that the muxer sees
// the streams interleaved.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>

#include "tool/av_formats.h"
#include "tool/encoder_quality.h"
#include "tool/tool_error.h"
#include "tool/video_sink.h"

namespace {

std::string av_message(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror writes a generic text even for a code it does not know, so its result needs no
    // check.
    av_strerror(code, text, sizeof text);
    return text;
}

void check(int result, const std::string& what)
{
    // FFmpeg reports failure as a negative number; zero and positive results pass.
    if (result < 0)
        throw tool_error(what + ": " + av_message(result));
}

// The muxer writes into our stream, which may be the temporary file or a pipe.
struct file_output {
    std::FILE* out;
    int error = 0;  // errno of the first failed write

    static int write(void* opaque, uint8_t* data, int size)  // FFmpeg 5 declares the bytes writable
    {
        auto* f = static_cast<file_output*>(opaque);
        if (std::fwrite(data, 1, static_cast<size_t>(size), f->out) == static_cast<size_t>(size))
            return size;
        // A short fwrite may leave errno at 0. EIO then stands in, since error must be nonzero for
        // finish() and write_checked() to notice it.
        f->error = errno ? errno : EIO;
        return AVERROR(f->error);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* f = static_cast<file_output*>(opaque);
        // AVSEEK_SIZE asks for the size of the output and moves nothing. The flush comes first
        // because fstat does not count bytes still in stdio's buffer.
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            std::fflush(f->out);
            return fstat(fileno(f->out), &st) == 0 ? st.st_size : AVERROR(errno);
        }
        // AVSEEK_FORCE is FFmpeg's own flag, which fseeko would reject as part of whence.
        if (fseeko(f->out, offset, whence & ~AVSEEK_FORCE) != 0)
            return AVERROR(errno);
        // FFmpeg expects the new position, while fseeko gives only 0 for success.
        return ftello(f->out);
    }
};

// What any muxer needs of a stream; a stream seen only briefly while the input was opened may lack it.
bool parameters_known(const AVCodecParameters& p)
{
    if (p.codec_type == AVMEDIA_TYPE_AUDIO)
        return p.sample_rate > 0 && p.ch_layout.nb_channels > 0;
    if (p.codec_type == AVMEDIA_TYPE_VIDEO)
        return p.width > 0 && p.height > 0;
    // Subtitle, data and other kinds of stream pass without a test.
    return true;
}

bool seekable(std::FILE* out)
{
    struct stat st {};
    // Only a regular file counts. For a pipe, or when fstat fails, the muxer gets no seek callback
    // and so knows that it cannot go back to fill in its header.
    return fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);
}

// The constructor writes the header, write() and copy() follow in any mix, and finish() ends the
// file. copy() only queues packets; write() moves video_time on and releases the queued packets
// that have become due. The FILE is neither opened nor closed here, and the source is held by
// reference, so both must outlive the calls to the sink.
class av_sink : public video_sink {
public:
    av_sink(std::FILE* out, const std::string& name, const sink_choice& choice, video_source& s, bool only_part)
        : source(s), ranged(only_part), output{out}
    {
        // The destructor does not run for a constructor that throws, so whatever open() had
        // already allocated is freed here.
        try {
            open(name, choice);
        } catch (...) {
            release();
            throw;
        }
    }
    ~av_sink() override { release(); }

    void write(const planar_frame& frame) override
    {
        stage(frame);
        AVFrame* picture = staged;
        if (scaler) {
            // The encoder may still hold a reference to this picture from the last call. Making it
            // writable gives it fresh buffers in that case, so that a frame waiting in the encoder
            // is not overwritten.
            check(av_frame_make_writable(converted), "cannot convert a frame");
            sws_scale(scaler, staged->data, staged->linesize, 0, staged->height, converted->data, converted->linesize);
            picture = converted;
        }
        const AVRational tb = encoder->time_base;
        const double start = static_cast<double>(frame.pts) * av_q2d(tb);
        // HUGE_VAL means that no frame has been written yet.
        if (first_video_time == HUGE_VAL) {
            first_video_time = start;
            // A part starts at 0, as FFmpeg's command cuts one: what its concat demuxer expects.
            if (ranged)
                part_start = frame.pts;
        }
        // Only the written timestamp is shifted: with a first frame at 51200, the frame at 51712
        // goes out as 512. first_video_time and video_time stay on the input's clock, as the
        // queued packets' times do.
        picture->pts = frame.pts - part_start;
        picture->pkt_duration = frame.duration;
        check(avcodec_send_frame(encoder, picture), "cannot encode a frame");
        drain_encoder();
        // video_time is where this frame ends. In a time base of 1/25, a frame at 50 lasting 1
        // tick starts at 2.00 s and moves video_time to 2.04 s. A frame without a duration counts
        // as one tick, so that video_time still lies past its start.
        video_time = start + static_cast<double>(frame.duration > 0 ? frame.duration : 1) * av_q2d(tb);
        copy_other_packets(false);
    }

    void copy(other_packets&& packets) override
    {
        // Packets of streams that are not copied are left behind here, so pending holds only
        // packets with an output stream, in the order they arrived.
        for (other_packet& p : packets)
            if (mapped(p) >= 0)
                pending.push_back(std::move(p));
    }

    void finish() override
    {
        // A null frame tells the encoder that no more will come, and it then gives out the frames
        // it has held back. They must be written before the trailer, and so must the other
        // streams' last packets.
        check(avcodec_send_frame(encoder, nullptr), "cannot finish the video");
        drain_encoder();
        copy_other_packets(true);
        write_checked(av_write_trailer(muxer));
        avio_flush(io);
        // avio_flush returns nothing, so a write that fails during the flush shows only in
        // output.error.
        if (output.error)
            throw tool_error(std::string("cannot write output: ") + std::strerror(output.error));
    }

private:
    // The order matters: the encoder's flags depend on the container, and every stream must exist
    // before the header is written. The name serves only to choose the format and to word
    // messages; the bytes go to the FILE through io.
    void open(const std::string& name, const sink_choice& choice)
    {
        const AVOutputFormat* format =
            av_guess_format(choice.format.empty() ? nullptr : choice.format.c_str(), name.c_str(), nullptr);
        if (!format)
            throw tool_error(choice.format.empty() ? "cannot tell the output's format from its name " + name +
                                                         "; give one with --format"
                                                   : "unknown --format " + choice.format);
        check(avformat_alloc_output_context2(&muxer, format, nullptr, nullptr), "cannot write " + name);
        open_encoder(*format, choice);
        copy_stream_setup(*format);

        constexpr int BUFFER = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(BUFFER));
        // The context keeps the address of output, so the sink must stay where it was constructed.
        io = buffer ? avio_alloc_context(buffer, BUFFER, 1, &output, nullptr, file_output::write,
                                         seekable(output.out) ? file_output::seek : nullptr)
                    : nullptr;
        // A failed avio_alloc_context does not take over the buffer, so it is freed here; av_free
        // accepts null.
        if (!io) {
            av_free(buffer);
            throw tool_error("out of memory");
        }
        muxer->pb = io;
        // This flag says that pb belongs to the caller; release() frees it separately from the
        // muxer.
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        write_checked(avformat_write_header(muxer, nullptr), std::string("cannot begin the ") + format->name + " output");
    }

    void open_encoder(const AVOutputFormat& format, const sink_choice& choice)
    {
        const AVCodec* codec = choice.codec.empty() ? avcodec_find_encoder(format.video_codec)
                                                    : avcodec_find_encoder_by_name(choice.codec.c_str());
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
            throw tool_error(choice.codec.empty() ? std::string("no video encoder for the format ") + format.name +
                                                        " in this FFmpeg; give one with --codec"
                                                  : "no video encoder named " + choice.codec);
        // Only a definite 0 refuses the codec. A negative answer means that the container does not
        // say, and the attempt goes on.
        if (avformat_query_codec(&format, codec->id, FF_COMPLIANCE_NORMAL) == 0)
            throw tool_error(std::string("the format ") + format.name + " cannot hold " + codec->name + " video");
        // A negative crf means that none was chosen.
        if (choice.crf >= 0)
            check_crf(*codec, choice.crf);
        encoder = avcodec_alloc_context3(codec);
        if (!encoder)
            throw tool_error("out of memory");
        const video_format& f = source.header().format;
        const video_properties& p = source.properties();
        encoder->width = f.width;
        encoder->height = f.height;
        // The encoder counts in the input's time base, so frame timestamps reach it without
        // conversion.
        encoder->time_base = p.time_base;
        encoder->framerate = p.frame_rate;
        encoder->sample_aspect_ratio = p.sample_aspect;
        encoder->color_range = f.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        encoder->color_primaries = p.primaries;
        encoder->color_trc = p.transfer;
        encoder->colorspace = p.matrix;
        encoder->chroma_sample_location = p.siting;
        encoder->field_order = p.field_order;
        const AVPixelFormat own = pixel_format_of(f);
        encoder->pix_fmt = own;
        // A null list means that the encoder does not say what it takes, and the samples' own
        // format is kept. Otherwise the list ends with AV_PIX_FMT_NONE, and an encoder that takes
        // only yuv420p makes yuv420p10le samples go through the scaler.
        if (codec->pix_fmts) {
            bool takes_own = false;
            for (const AVPixelFormat* q = codec->pix_fmts; *q != AV_PIX_FMT_NONE; ++q)
                takes_own = takes_own || *q == own;
            if (!takes_own)
                encoder->pix_fmt = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, own, 0, nullptr);
        }
        // Containers such as MP4 keep the codec's headers once for the whole stream instead of in
        // the packets. The encoder has to know this before it is opened.
        if (format.flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary* options = nullptr;
        if (choice.crf >= 0)
            av_dict_set(&options, "crf", std::to_string(choice.crf).c_str(), 0);
        // These are set after crf, and av_dict_set replaces an entry of the same key, so a crf
        // given here wins over choice.crf.
        for (const auto& [key, value] : choice.encoder_options)
            av_dict_set(&options, key.c_str(), value.c_str(), 0);
        // avcodec_open2 takes the options it recognises out of the dictionary, so what remains was
        // not understood. The key is copied before the dictionary is freed, and the dictionary is
        // freed before either error is thrown, so that it does not leak.
        const int opened = avcodec_open2(encoder, codec, &options);
        const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        const std::string unused_key = unused ? unused->key : "";
        av_dict_free(&options);
        check(opened, std::string("cannot open the encoder ") + codec->name);
        if (!unused_key.empty())
            throw tool_error(std::string("the encoder ") + codec->name + " has no option " + unused_key);

        AVStream* stream = avformat_new_stream(muxer, nullptr);
        if (!stream)
            throw tool_error("out of memory");
        // This comes after the encoder is opened, because opening is what fills in its codec
        // headers.
        check(avcodec_parameters_from_context(stream->codecpar, encoder), "cannot write the video stream");
        // This is only a suggestion: avformat_write_header may settle on another time base, which
        // is why drain_encoder() rescales each packet.
        stream->time_base = encoder->time_base;
        stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
        stream->avg_frame_rate = p.frame_rate;
        video_out = stream->index;

        staged = picture_of(own, f);
        // converted and scaler exist only when the formats differ; write() takes a non-null scaler
        // as the sign to convert. The size is the same on both sides.
        if (encoder->pix_fmt != own) {
            converted = picture_of(encoder->pix_fmt, f);
            scaler = sws_getContext(f.width, f.height, own, f.width, f.height, encoder->pix_fmt,
                                    SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            if (!scaler)
                throw tool_error("cannot convert to the encoder's pixel format");
        }
        packet = av_packet_alloc();
        if (!packet)
            throw tool_error("out of memory");
    }

    static AVFrame* picture_of(AVPixelFormat format, const video_format& f)
    {
        AVFrame* picture = av_frame_alloc();
        if (!picture)
            throw tool_error("out of memory");
        picture->format = format;
        picture->width = f.width;
        picture->height = f.height;
        // The buffers are sized from the three fields set above. With 0, FFmpeg picks the
        // alignment, so a line may be longer than its samples.
        if (av_frame_get_buffer(picture, 0) < 0) {
            av_frame_free(&picture);
            throw tool_error("out of memory");
        }
        return picture;
    }

    // Every stream of the input but its video, where the format can hold it.
    void copy_stream_setup(const AVOutputFormat& format)
    {
        // A source without a demuxer has no other streams to copy, and stream_map stays empty.
        const AVFormatContext* in = source.demuxer();
        if (!in)
            return;
        // The input's video stays at -1 as well, since it goes through the encoder. With video 0,
        // audio 1 and a subtitle stream 2 that the format cannot hold, the map ends as -1, 1, -1.
        stream_map.assign(in->nb_streams, -1);
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const AVStream* from = in->streams[i];
            if (static_cast<int>(i) == source.video_stream())
                continue;
            if (!parameters_known(*from->codecpar)) {
                std::fprintf(stderr, "sorvane: warning: stream %u (%s) says too little of itself to be copied and is left out\n",
                             i, avcodec_get_name(from->codecpar->codec_id));
                continue;
            }
            if (avformat_query_codec(&format, from->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
                std::fprintf(stderr, "sorvane: warning: stream %u (%s) cannot go into %s and is left out\n", i,
                             avcodec_get_name(from->codecpar->codec_id), format.name);
                continue;
            }
            AVStream* to = avformat_new_stream(muxer, nullptr);
            if (!to)
                throw tool_error("out of memory");
            check(avcodec_parameters_copy(to->codecpar, from->codecpar), "cannot copy stream " + std::to_string(i));
            // The tag belongs to the input's container and may be invalid in this one; 0 lets the
            // muxer choose its own.
            to->codecpar->codec_tag = 0;
            to->time_base = from->time_base;
            to->disposition = from->disposition;
            to->sample_aspect_ratio = from->sample_aspect_ratio;
            av_dict_copy(&to->metadata, from->metadata, 0);
            stream_map[i] = to->index;
        }
    }

    // The frame's samples into the picture of its own pixel format.
    void stage(const planar_frame& frame)
    {
        check(av_frame_make_writable(staged), "cannot encode a frame");
        const video_format& f = source.header().format;
        for (int p = 0; p < f.planes(); ++p) {
            // The frame's rows are packed without gaps, while the picture's lines may be padded,
            // so each row is copied by itself.
            const size_t row_bytes = f.plane_width(p) * f.bytes_per_sample();
            for (int y = 0; y < f.plane_height(p); ++y)
                std::memcpy(staged->data[p] + static_cast<ptrdiff_t>(y) * staged->linesize[p],
                            frame.plane[p].data() + y * row_bytes, row_bytes);
        }
    }

    void drain_encoder()
    {
        for (;;) {
            const int r = avcodec_receive_packet(encoder, packet);
            // One frame may yield no packet, or several. EAGAIN means that the encoder wants
            // another frame, AVERROR_EOF that it is empty after finish() has ended it.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            check(r, "cannot encode a frame");
            av_packet_rescale_ts(packet, encoder->time_base, muxer->streams[video_out]->time_base);
            packet->stream_index = video_out;
            // The call takes over the packet's data and leaves the packet blank for the next turn.
            // The muxer may hold it until it can put the streams in order.
            write_checked(av_interleaved_write_frame(muxer, packet), "cannot write the video");
        }
    }

    // Writes the other streams' packets up to the video's time; at the end all of them, or,
    // for part of the input, those within the video's time span.
    void copy_other_packets(bool at_end)
    {
        // Only the front is looked at, so the first packet that is not yet due also holds back
        // those behind it.
        while (!pending.empty()) {
            AVPacket* p = pending.front().packet.get();
            const AVRational from = pending.front().time_base;
            const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            // A packet without any timestamp counts as lying at the first frame, so that it
            // neither blocks the queue nor falls outside a part.
            const double time = ts == AV_NOPTS_VALUE ? first_video_time : static_cast<double>(ts) * av_q2d(from);
            const double end = time + static_cast<double>(std::max<int64_t>(p->duration, 0)) * av_q2d(from);
            // A part's packets wait until the video covers them, so that the last one, which
            // may reach past the part's last frame, is known and ends with that frame: the
            // part lasts as long as its video, and the next part's packets follow on.
            if (!at_end && (ranged ? end > video_time : time >= video_time))
                break;
            // taken now owns the packet that p points to and frees it at the end of the turn,
            // whether it was written or not.
            const other_packet taken = std::move(pending.front());
            pending.pop_front();
            const int to = stream_map[static_cast<size_t>(p->stream_index)];
            // If a part's video spans 2.00 to 4.00 s, a packet at 1.99 s is dropped, one at 2.00 s
            // is kept and one at 4.00 s is dropped.
            const bool inside = !ranged || (time >= first_video_time && time < video_time);
            if (to >= 0 && inside) {
                if (ranged) {
                    // This happens only at the end, as earlier a packet that reaches past the
                    // video waits. With the video ending at 4.00 s, a packet at 3.99 s lasting
                    // 0.02 s is cut to 0.01 s, which is 480 ticks of 1/48000.
                    if (end > video_time)
                        p->duration = av_rescale_q(std::llround((video_time - time) * AV_TIME_BASE), AV_TIME_BASE_Q,
                                                   from);
                    // Every stream moves by the same time, which keeps them in step: a part_start
                    // of 50 in 1/25 is 2 s, or 96000 ticks of 1/48000.
                    const int64_t shift = av_rescale_q(part_start, source.properties().time_base, from);
                    if (p->pts != AV_NOPTS_VALUE)
                        p->pts -= shift;
                    if (p->dts != AV_NOPTS_VALUE)
                        p->dts -= shift;
                }
                av_packet_rescale_ts(p, from, muxer->streams[to]->time_base);
                p->stream_index = to;
                // The packet's byte position was that in the input and means nothing in the
                // output.
                p->pos = -1;
                write_checked(av_interleaved_write_frame(muxer, p),
                              "cannot write a packet of output stream " + std::to_string(to) + " (" +
                                  avcodec_get_name(taken.codec) + ")");
            }
        }
    }

    // A stream that appeared after the header was written cannot be added to the output.
    int mapped(const other_packet& p)
    {
        const auto from = static_cast<size_t>(p.packet->stream_index);
        if (from < stream_map.size())
            return stream_map[from];
        // The map grows so that the stream's next packet finds its -1 above, and the warning
        // appears only once.
        stream_map.resize(from + 1, -1);
        std::fprintf(stderr, "sorvane: warning: stream %zu (%s) appeared after the output was begun and is left out\n",
                     from, avcodec_get_name(p.codec));
        return -1;
    }

    void write_checked(int result, const std::string& what = "cannot write output")
    {
        if (result >= 0)
            return;
        // The errno kept by the write callback comes first, as it names the cause, such as a full
        // disk, where the muxer's own code may be vaguer.
        if (output.error)
            throw tool_error(std::string("cannot write output: ") + std::strerror(output.error));
        check(result, what);
    }

    // This also runs after an open() that stopped halfway, so any of these pointers may be null,
    // which the FFmpeg calls accept.
    void release()
    {
        pending.clear();
        av_packet_free(&packet);
        av_frame_free(&staged);
        av_frame_free(&converted);
        sws_freeContext(scaler);
        scaler = nullptr;
        avcodec_free_context(&encoder);
        avformat_free_context(muxer);
        muxer = nullptr;
        if (io) {
            // The buffer is freed through io, because FFmpeg may have replaced the one that open()
            // allocated.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    video_source& source;
    // True when only part of the input is written: its times then start at 0, and packets outside
    // the video's span are dropped.
    bool ranged;
    file_output output;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* staged = nullptr;     // the frame in the samples' own pixel format
    AVFrame* converted = nullptr;  // in the encoder's, when it takes another
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    int video_out = -1;
    std::vector<int> stream_map;  // input stream to output stream, -1: not copied
    std::deque<other_packet> pending;  // other streams' packets not yet due
    // Until a frame is written the span is empty, so finish() on a part without frames drops all
    // the queued packets.
    double first_video_time = HUGE_VAL, video_time = -HUGE_VAL;  // seconds
    int64_t part_start = 0;  // in the input's time base: the first frame's, taken off every stream's in a part
};

}  // namespace

std::unique_ptr<video_sink> open_av_sink(std::FILE* out, const std::string& name, const sink_choice& choice,
                                         video_source& source, bool ranged)
{
    // The header is already written when this returns; a format, codec or option that does not fit
    // throws tool_error instead.
    return std::make_unique<av_sink>(out, name, choice, source, ranged);
}
