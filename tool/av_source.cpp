// Any file FFmpeg's libraries can decode, as planar frames of the nearest YUV4MPEG2 format.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "tool/av_formats.h"
#include "tool/tool_error.h"
#include "tool/video_source.h"
#include "tool/y4m_properties.h"

namespace {

std::string av_message(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string tag(char name, const std::string& value)
{
    // tag('W', "1920") gives "W1920".
    std::string t(1, name);
    return t.append(value);
}

bool is_full_range(AVPixelFormat format, AVColorRange range)
{
    // The YUVJ formats mean full range by themselves, even where the stream leaves its colour
    // range unspecified.
    return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P;
}

video_format nearest_format(const AVCodecParameters* p)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
    // FFmpeg has no descriptor when opening the input did not reveal the pixel format.
    if (!d)
        throw tool_error("the video has no known pixel format");
    video_format f;
    f.width = p->width;
    f.height = p->height;
    const bool rgb = d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL);  // a palette holds RGB
    // One component is grey, two are grey with alpha.
    if (d->nb_components <= 2 && !rgb)
        f.chroma = chroma_layout::mono;
    else if (rgb || (d->log2_chroma_w == 0 && d->log2_chroma_h == 0))
        f.chroma = chroma_layout::c444;
    else if (d->log2_chroma_h == 0)  // 4:1:1 too, so that it comes back as it was
        f.chroma = chroma_layout::c422;
    else if (d->log2_chroma_w == 0)  // 4:4:0
        f.chroma = chroma_layout::c444;
    else
        f.chroma = chroma_layout::c420;
    const int depth = d->comp[0].depth;
    // The depth is rounded up, so that no bits are lost up to 16: 9 becomes 10 and 14 becomes 16.
    // Deeper samples are brought down to 16.
    f.depth = depth <= 8 ? 8 : depth <= 10 ? 10 : depth <= 12 ? 12 : 16;
    f.full_range = is_full_range(static_cast<AVPixelFormat>(p->format), p->color_range);
    // RGB becomes YUV finer than the filter's step, so that it comes back as it was.
    if (rgb) {
        f.depth = 16;
        f.full_range = true;
    }
    // This comes last because the lookup depends on the chroma and depth settled above. Alpha is
    // kept only where FFmpeg has a matching format.
    f.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) && pixel_format_with_alpha(f) != AV_PIX_FMT_NONE;
    return f;
}

// A stream that cannot seek, for FFmpeg to read: the bytes taken to tell its kind, then the rest.
struct pipe_input {
    std::FILE* in;
    std::string already_read;
    size_t given = 0;

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* p = static_cast<pipe_input*>(opaque);
        size_t n = 0;
        // The two sources are not mixed in one call. With 12 bytes already read and room for
        // 65536, the first call returns 12 and the next one reads from the pipe; FFmpeg accepts
        // short reads.
        if (p->given < p->already_read.size()) {
            n = std::min(static_cast<size_t>(size), p->already_read.size() - p->given);
            std::memcpy(buffer, p->already_read.data() + p->given, n);
            p->given += n;
        } else {
            n = std::fread(buffer, 1, static_cast<size_t>(size), p->in);
        }
        // Bytes that arrived before an error are handed over first; the error is reported by a
        // call that gets none. The end must be given as AVERROR_EOF, not as 0.
        if (n > 0)
            return static_cast<int>(n);
        return std::ferror(p->in) ? AVERROR(EIO) : AVERROR_EOF;
    }
};

// Opening decodes frame 0 ahead, because its fields complete the header. read() and skip() then
// both advance through decode_next(), which also gathers the other streams' packets in kept until
// take_packets() collects them. Frames come strictly in order; only seek_frame() changes the
// position.
class av_source : public video_source {
public:
    av_source(const std::string& path, std::FILE* in, std::string already_read)
    {
        // No destructor runs for a constructor that throws, so a half-opened source is freed here.
        try {
            open(path, in, std::move(already_read));
        } catch (...) {
            release();
            throw;
        }
    }

    ~av_source() override { release(); }

    bool read(planar_frame& frame, long long index) override
    {
        // False means a proper end of the video; an input cut short throws from decode_next()
        // instead.
        if (!decode_next(index))
            return false;
        convert(frame, index);
        return true;
    }

    bool skip(long long index) override
    {
        // The frame has to be decoded, since later ones may refer to it, but the costly conversion
        // is left out.
        if (!decode_next(index))
            return false;
        // Before a range: only packets from the skipped frame on may still be written.
        if (const int64_t pts = decoded->best_effort_timestamp; pts != AV_NOPTS_VALUE) {
            const double start = static_cast<double>(pts) * av_q2d(format_context->streams[stream]->time_base);
            std::erase_if(kept, [&](const other_packet& p) {
                const int64_t ts = p.packet->pts != AV_NOPTS_VALUE ? p.packet->pts : p.packet->dts;
                // If the skipped frame starts at 2.00 s, a packet at 1.98 s goes and one at 2.00 s
                // stays. Packets without a timestamp stay too, as nothing shows that they are
                // early.
                return ts != AV_NOPTS_VALUE && static_cast<double>(ts) * av_q2d(p.time_base) < start;
            });
        }
        return true;
    }

    // Seeks to the key frame before the frame and decodes forward. Only where every frame
    // decoded on the way lies a whole number of frame durations after the first, so that its
    // number is known; else back to the start.
    bool seek_frame(long long index) override
    {
        const AVStream* st = format_context->streams[stream];
        const int64_t step = frame_ticks();
        // A pipe, which is when io is set, or any other input that cannot seek is refused before
        // anything moves, and so is a stream whose timestamps do not give frame numbers.
        if (index <= 0 || step <= 0 || first_pts == AV_NOPTS_VALUE || io || !format_context->pb ||
            !(format_context->pb->seekable & AVIO_SEEKABLE_NORMAL))
            return false;
        // At 25 frames per second in a time base of 1/12800 a step is 512 ticks, so frame 100 lies
        // 51200 ticks after the first.
        const int64_t target = first_pts + index * step;
        if (av_seek_frame(format_context, stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // The decoder still holds frames from the old position, which would otherwise come out
        // first.
        restart_decoding();
        try {
            while (decode_next(index)) {
                const int64_t pts = decoded->best_effort_timestamp;
                // A frame without a timestamp, off the grid or already past the target means that
                // the count cannot be trusted.
                if (pts == AV_NOPTS_VALUE || (pts - first_pts) % step != 0 || pts > target)
                    break;
                if (pts == target) {
                    // The target is already decoded, so it is left waiting for the next read() or
                    // skip(). The count is set as if all the frames before it had been decoded
                    // too, 101 for index 100, because check_complete() compares it with the
                    // announced total.
                    first_waiting = true;
                    decoded_frames = index + 1;
                    return true;
                }
            }
        } catch (const tool_error&) {
        }
        // Not sure which frame is which: from the start again.
        av_seek_frame(format_context, stream, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0,
                      AVSEEK_FLAG_BACKWARD);
        // The count and the end time start over with the decoder. After this false, the next frame
        // is frame 0 again, and the caller has to skip forward itself.
        restart_decoding();
        decoded_frames = 0;
        video_end = -1;
        return false;
    }

    const AVFormatContext* demuxer() const override { return format_context; }
    int video_stream() const override { return stream; }
    void drop_other_packets() override
    {
        // From here on decode_next() lets other streams' packets go, so that kept does not grow
        // through the whole input.
        keeping = false;
        kept.clear();
    }
    void take_packets(other_packets& into) override
    {
        std::move(kept.begin(), kept.end(), std::back_inserter(into));
        // The entries were moved from and own nothing any more, so they are removed.
        kept.clear();
    }

private:
    void open(const std::string& path, std::FILE* in, std::string already_read)
    {
        // With in given, FFmpeg reads through the callback and path only words the messages;
        // otherwise FFmpeg opens path itself.
        if (in) {
            // The object lives on the heap because io keeps its address. From here the source owns
            // the FILE, and release() closes it unless it is stdin.
            pipe = std::make_unique<pipe_input>(pipe_input{in, std::move(already_read)});
            constexpr int BUFFER = 1 << 16;
            auto* buffer = static_cast<unsigned char*>(av_malloc(BUFFER));
            format_context = avformat_alloc_context();
            if (buffer)
                io = avio_alloc_context(buffer, BUFFER, 0, pipe.get(), pipe_input::read, nullptr, nullptr);
            if (!io || !format_context) {
                av_free(buffer);
                throw tool_error("out of memory");
            }
            format_context->pb = io;
            format_context->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        // On failure FFmpeg frees the context and sets the pointer to null, so release() does not
        // free it twice.
        int r = avformat_open_input(&format_context, in ? "" : path.c_str(), nullptr, nullptr);
        if (r < 0)
            throw tool_error("cannot read " + path + " as video: " + av_message(r));
        // This reads some packets ahead to learn what the header leaves out. FFmpeg keeps them,
        // and av_read_frame still returns them later.
        if ((r = avformat_find_stream_info(format_context, nullptr)) < 0)
            throw tool_error("cannot read " + path + " as video: " + av_message(r));
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(format_context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0)
            throw tool_error(path + " has no video stream");
        const AVStream* st = format_context->streams[stream];
        codec_context = avcodec_alloc_context3(codec);
        if (codec_context) {
            // As FFmpeg's own command decodes: frame and slice threads, as many as it picks.
            codec_context->thread_count = 0;
            // Threading has to be chosen before avcodec_open2. Frame threads delay the output by
            // some frames, which decode_next() fetches at the end by draining.
            codec_context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        if (!codec_context || avcodec_parameters_to_context(codec_context, st->codecpar) < 0 ||
            avcodec_open2(codec_context, codec, nullptr) < 0)
            throw tool_error("cannot decode the video of " + path);
        out_header.format = nearest_format(st->codecpar);
        if (out_header.format.width < 1 || out_header.format.height < 1)
            throw tool_error(path + ": the video has no frame size");
        // FFmpeg gives 0 when the container does not say how many frames it holds; -1 turns off
        // the count in check_complete().
        frames = st->nb_frames > 0 ? st->nb_frames : -1;
        packet = av_packet_alloc();
        decoded = av_frame_alloc();
        if (!packet || !decoded)
            throw tool_error("out of memory");
        // This needs out_header.format, which is settled above, and must come before
        // decode_next(), whose timing falls back on the frame rate.
        read_properties(*st);
        // The first frame says what the stream may not: whether it is interlaced, and how.
        first_waiting = decode_next(0);
        // A video without frames leaves first_pts unset, and seek_frame() then refuses.
        if (first_waiting)
            first_pts = decoded->best_effort_timestamp;
        // What the stream itself says about its fields is kept; the frame only fills in an unknown
        // order.
        if (first_waiting && props.field_order == AV_FIELD_UNKNOWN)
            props.field_order = !decoded->interlaced_frame ? AV_FIELD_PROGRESSIVE
                                : decoded->top_field_first ? AV_FIELD_TT
                                                           : AV_FIELD_BB;
        // The tags come last, because the interlace tag needs the field order found just above.
        write_tags();
    }

    void read_properties(const AVStream& st)
    {
        const AVCodecParameters* p = st.codecpar;
        props.time_base = st.time_base;
        const AVRational rate = st.avg_frame_rate.num ? st.avg_frame_rate : st.r_frame_rate;
        // When neither rate is usable, frame_rate keeps its initial value.
        if (rate.num > 0 && rate.den > 0)
            props.frame_rate = rate;
        // An aspect ratio set by the container goes before the one in the codec's data.
        props.sample_aspect = st.sample_aspect_ratio.num ? st.sample_aspect_ratio : p->sample_aspect_ratio;
        props.range = out_header.format.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        props.primaries = p->color_primaries;
        props.transfer = p->color_trc;
        // RGB is made YUV with FFmpeg's default matrix, BT.601.
        const bool rgb = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format))->flags &
                         (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL);
        props.matrix = rgb ? AVCOL_SPC_SMPTE170M : p->color_space;
        // This is the format of the input, not the one that convert() produces.
        props.coded_format = static_cast<AVPixelFormat>(p->format);
        props.siting = p->chroma_location;
        props.field_order = p->field_order;
    }

    // The header a YUV4MPEG2 output of this stream carries.
    void write_tags()
    {
        const video_format& f = out_header.format;
        std::vector<std::string>& tags = out_header.tags;
        // A 1920x1080 video at 30000/1001 begins with W1920, H1080 and F30000:1001.
        tags = {tag('W', std::to_string(f.width)), tag('H', std::to_string(f.height))};
        const AVRational rate = props.frame_rate;
        tags.push_back(tag('F', std::to_string(rate.num) + ":" + std::to_string(rate.den)));
        const AVRational aspect = props.sample_aspect;
        // An unknown aspect ratio has a zero in it and gets no tag.
        if (aspect.num > 0 && aspect.den > 0)
            tags.push_back(tag('A', std::to_string(aspect.num) + ":" + std::to_string(aspect.den)));
        tags.push_back(y4m_interlace_tag(props.field_order));
        tags.push_back(tag('C', y4m_colorspace_tag(f, props.siting)));
        tags.push_back(f.full_range ? "XCOLORRANGE=FULL" : "XCOLORRANGE=LIMITED");
    }

    void keep(AVPacket* p)
    {
        std::unique_ptr<AVPacket, packet_free> copy(av_packet_alloc());
        if (!copy)
            throw tool_error("out of memory");
        // The data moves without a copy and leaves p blank, so the av_packet_unref that follows in
        // decode_next() has nothing to free.
        av_packet_move_ref(copy.get(), p);
        const AVStream* from = format_context->streams[copy->stream_index];
        // The time base and codec travel with the packet, so that its times can be read without
        // the demuxer.
        kept.push_back({std::move(copy), from->time_base, from->codecpar->codec_id});
    }

    void release()
    {
        kept.clear();
        sws_freeContext(scaler);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec_context);
        avformat_close_input(&format_context);
        // With custom I/O, closing the input leaves pb alone, so it is freed here, with its buffer
        // first.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        // stdin belongs to the process and is left open.
        if (pipe && pipe->in != stdin)
            std::fclose(pipe->in);
        pipe.reset();
    }

    bool decode_next(long long index)
    {
        // A frame decoded by open() or found by seek_frame() is handed out first. It was counted
        // then and is not counted again.
        if (std::exchange(first_waiting, false))
            return true;
        for (;;) {
            // The decoder is asked first and fed one packet only when it wants more, as one packet
            // may complete several frames or none.
            int r = avcodec_receive_frame(codec_context, decoded);
            if (r == 0) {
                note_frame();
                return true;
            }
            // This comes only after draining has given out the last delayed frame, so the totals
            // are final when they are checked.
            if (r == AVERROR_EOF) {
                check_complete();
                return false;
            }
            if (r != AVERROR(EAGAIN))
                throw tool_error("frame " + std::to_string(index) + " cannot be decoded: " + av_message(r));
            if (draining) {
                avcodec_send_packet(codec_context, nullptr);
                continue;
            }
            r = av_read_frame(format_context, packet);
            if (r == AVERROR_EOF) {
                // The null packet makes the decoder release the frames it holds back for
                // reordering and for its threads.
                draining = true;
                avcodec_send_packet(codec_context, nullptr);
                continue;
            }
            if (r < 0)
                throw tool_error("cannot read frame " + std::to_string(index) + ": " + av_message(r));
            // The decoder takes its own reference to the packet, and keep() empties it, so one
            // unref below serves every case.
            if (packet->stream_index == stream)
                r = avcodec_send_packet(codec_context, packet);
            else if (keeping)
                keep(packet);
            av_packet_unref(packet);
            if (r < 0 && r != AVERROR(EAGAIN))
                throw tool_error("frame " + std::to_string(index) + " cannot be decoded: " + av_message(r));
        }
    }

    void note_frame()
    {
        // Frames without a timestamp count too; only the end time passes over them.
        ++decoded_frames;
        const AVStream* st = format_context->streams[stream];
        const int64_t pts = decoded->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return;
        const double start = static_cast<double>(pts) * av_q2d(st->time_base);
        const double length = decoded->pkt_duration > 0 ? static_cast<double>(decoded->pkt_duration) * av_q2d(st->time_base)
                                                        : frame_seconds();
        // Without a duration of its own, a frame at 3.96 s in a 25 fps stream ends at 4.00 s. The
        // latest end seen so far is kept.
        video_end = std::max(video_end, start + length);
    }

    // One frame's duration in the stream's time base, when it is a whole number of ticks.
    int64_t frame_ticks() const
    {
        const AVRational tb = format_context->streams[stream]->time_base, rate = props.frame_rate;
        // The step is the frame's duration divided by the tick. For 30000/1001 fps it is 3003 in a
        // time base of 1/90000, but in 1/1000 it is 1001000/30000, which is not whole, so the
        // result is 0 and seek_frame() refuses. The terms are widened first, so that the products
        // do not overflow an int.
        const int64_t num = static_cast<int64_t>(tb.den) * rate.den, den = static_cast<int64_t>(tb.num) * rate.num;
        return den > 0 && num % den == 0 ? num / den : 0;
    }

    void restart_decoding()
    {
        // Flushing also ends the drained state, without which the decoder would take no more
        // packets after reaching the end.
        avcodec_flush_buffers(codec_context);
        draining = false;
        // A frame still waiting belongs to the old position.
        first_waiting = false;
    }

    double frame_seconds() const
    {
        const AVStream* st = format_context->streams[stream];
        const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        // Without a known rate, a frame is taken to last 1/25 s.
        return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
    }

    // A clip that ends before what its container announces was cut short: the frames it gave
    // are written, and the run fails naming how far it got.
    void check_complete() const
    {
        if (frames > 0 && decoded_frames < frames)
            throw tool_error("the input ends after " + std::to_string(decoded_frames) + " frames of the " +
                             std::to_string(frames) + " it announces");
        const AVStream* st = format_context->streams[stream];
        // A frame and a half of slack allows for rounded timestamps: at 25 fps it is 0.06 s.
        double announced = -1, tolerance = 1.5 * frame_seconds();
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
            announced = static_cast<double>(st->duration) * av_q2d(st->time_base);
            // video_end lies on the stream's own clock, which may not begin at 0, so the start is
            // added to the length to get a comparable end.
            if (st->start_time != AV_NOPTS_VALUE)
                announced += static_cast<double>(st->start_time) * av_q2d(st->time_base);
        } else if (format_context->duration > 0) {
            // The container's length covers every stream: audio may outlast the video a little.
            announced = static_cast<double>(format_context->duration) / AV_TIME_BASE;
            if (format_context->start_time != AV_NOPTS_VALUE)
                announced += static_cast<double>(format_context->start_time) / AV_TIME_BASE;
            tolerance = std::max(tolerance, 0.5);
        }
        // At 25 fps with 10.00 s announced by the stream, an end at 9.96 s passes and one at 9.90
        // s fails. When no frame had a timestamp, video_end is still -1 and nothing is compared.
        if (announced > 0 && video_end >= 0 && video_end + tolerance < announced) {
            char text[160];
            std::snprintf(text, sizeof text, "the input ends at %.2f s of the %.2f s it announces (%lld frames)",
                          video_end, announced, decoded_frames);
            throw tool_error(text);
        }
    }

    void convert(planar_frame& frame, long long index)
    {
        const video_format& f = out_header.format;
        // The header has already promised one size for all the frames, so a change in mid-stream
        // is an error.
        if (decoded->width != f.width || decoded->height != f.height)
            throw tool_error("frame " + std::to_string(index) + " changes the frame size");
        // Chroma spread over more pixels is repeated, as into the editor's image, so that
        // averaging it back gives it again.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
        // A 4:1:1 picture 720 wide has 180 chroma samples in a row where c422 has 360. The sizes
        // differ, so point sampling repeats each one.
        const bool spread = d && (AV_CEIL_RSHIFT(f.width, d->log2_chroma_w) != f.chroma_width() ||
                                  AV_CEIL_RSHIFT(f.height, d->log2_chroma_h) != f.chroma_height());
        // The context is reused while the frames stay alike and rebuilt when the decoded pixel
        // format changes.
        scaler = sws_getCachedContext(scaler, f.width, f.height, static_cast<AVPixelFormat>(decoded->format), f.width,
                                      f.height, f.alpha ? pixel_format_with_alpha(f) : pixel_format_of(f),
                                      (spread ? SWS_POINT : SWS_BICUBIC) | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!scaler)
            throw tool_error("frame " + std::to_string(index) + " cannot be converted");
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        const bool source_full = is_full_range(static_cast<AVPixelFormat>(decoded->format), decoded->color_range);
        // This is set for every frame, as a rebuilt context starts from its defaults. The
        // coefficients are the same on both sides, so only the range is converted, with
        // brightness, contrast and saturation left neutral.
        sws_setColorspaceDetails(scaler, coefficients, source_full, coefficients, f.full_range, 0, 1 << 16, 1 << 16);
        size_frame(f, frame);
        uint8_t* planes[4] = {};
        int strides[4] = {};
        for (int p = 0; p < f.planes(); ++p) {
            planes[p] = frame.plane[p].data();
            // The planes are packed without padding, which is the layout that the sink's stage()
            // reads.
            strides[p] = f.plane_width(p) * static_cast<int>(f.bytes_per_sample());
        }
        if (f.alpha) {
            // FFmpeg's planar YUV formats with alpha keep it in the fourth plane.
            planes[3] = frame.alpha.data();
            strides[3] = f.width * static_cast<int>(f.bytes_per_sample());
        }
        sws_scale(scaler, decoded->data, decoded->linesize, 0, f.height, planes, strides);
        alpha_from_picture(*decoded, f, frame);
        // Without a timestamp, the frame's number stands in: frame 7 gets 7.
        frame.pts = decoded->best_effort_timestamp == AV_NOPTS_VALUE ? index : decoded->best_effort_timestamp;
        frame.duration = decoded->pkt_duration;
        // The picture is given back only now, after the alpha step has read it too.
        av_frame_unref(decoded);
    }

    // io's callback reads through this object, so it is destroyed after io.
    std::unique_ptr<pipe_input> pipe;
    // Null when FFmpeg opened the file itself.
    AVIOContext* io = nullptr;
    AVFormatContext* format_context = nullptr;
    AVCodecContext* codec_context = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    int stream = -1;
    // Set once the demuxer has reached its end and the decoder has been told; restart_decoding()
    // clears it.
    bool draining = false;
    long long decoded_frames = 0;
    bool first_waiting = false;  // decoded while opening, not yet handed out
    int64_t first_pts = AV_NOPTS_VALUE;  // of frame 0
    std::atomic<bool> keeping{true};
    other_packets kept;  // the other streams' packets, oldest first
    // Stays -1 until a frame with a timestamp has been decoded.
    double video_end = -1;  // seconds: where the last decoded frame ends
};

}  // namespace

std::unique_ptr<video_source> open_av_source(const std::string& path, std::FILE* in, std::string already_read)
{
    // Frame 0 is already decoded and the header complete when this returns; an input that cannot
    // be opened or decoded throws tool_error.
    return std::make_unique<av_source>(path, in, std::move(already_read));
}
