// Any container and codec FFmpeg's libraries write. The video is encoded with the input's
// timestamps, frame durations and colour properties; every other stream of the input is copied
// packet for packet as it comes, for the muxer to interleave with the video.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <memory>

#include "tool/ffmpeg/av_error.h"
#include "tool/ffmpeg/avio.h"
#include "tool/ffmpeg/ffmpeg_log.h"
#include "tool/ffmpeg/microseconds.h"
#include "tool/tool_error.h"
#include "tool/writing/av_metadata.h"
#include "tool/writing/frame_timing.h"
#include "tool/writing/muxer_choice.h"
#include "tool/writing/muxer_output.h"
#include "tool/writing/numbered_pictures.h"
#include "tool/writing/side_streams.h"
#include "tool/writing/stream_plan.h"
#include "tool/writing/video_encoder.h"
#include "tool/writing/video_sink.h"

namespace {

// Ties one muxer to a video encoder and a set of side streams. The constructor opens everything up
// to the written header; write() then brackets each encoded frame with calls that tell the side
// streams where it begins and how far the video reaches. Both parts hand their packets back
// through callbacks that hold this object's address, and both end in av_interleaved_write_frame on
// the same muxer, which does the interleaving.
class av_sink : public video_sink {
public:
    av_sink(std::FILE* out, const output_choice& where, const sink_choice& choice, output_kind kind,
            const input_description& described, written_part written)
        : input(described), part(written), output{out}, destination(where)
    {
        // The destructor does not run for an object whose constructor throws, so the raw muxer and
        // io pointers have to be released here before the error goes on.
        try {
            open(where.path, choice, kind);
        } catch (...) {
            release();
            throw;
        }
    }
    ~av_sink() override { release(); }

    void write(const planar_frame& frame) override
    {
        // Checked before the frame is encoded, so a second frame never reaches the encoder of a
        // one-picture output.
        if (single_picture && sides->video_written())
            throw tool_error("a single picture's name holds one frame; give a name with a number pattern "
                             "(frames/%04d.png) or one frame with --range N:N+1");
        const AVRational in_tb = input.properties.time_base;
        const double start = static_cast<double>(frame.pts) * av_q2d(in_tb);
        // Comes before the encoder because it returns the part's start, in the input's time base,
        // from which the frame's output time is reckoned.
        const int64_t part_start = sides->frame_begins(frame.pts, start);
        // A frame of unknown duration counts as one tick, so its end is past its start: pts 50 in
        // 1/25 with duration 0 runs from 2.0 s to 2.04 s.
        const double end = start + static_cast<double>(frame.duration > 0 ? frame.duration : 1) * av_q2d(in_tb);
        // The encoder wants the start in microseconds: a part start of 50 in 1/25 is 2000000, and
        // a later_start of 40000 makes it 2040000.
        encoder->encode(frame, av_rescale_q(part_start, in_tb, MICROSECONDS) + later_start);
        sides->video_reaches(end);
    }

    void copy(other_packets&& packets) override { sides->add(std::move(packets)); }

    void part_reaches_input_end() override { sides->part_reaches_input_end(); }

    void part_ends_before(int64_t pts) override { sides->part_ends_before(pts); }

    long long frames_held() const override { return encoder->frames_held(); }

    long long other_packets_written() const override { return sides->packets_written(); }

    void finish() override
    {
        // The order matters: the encoder and then the side streams may still hand over packets,
        // and the muxer takes none after its trailer.
        encoder->finish();
        sides->finish();
        write_checked(av_write_trailer(muxer));
        if (io)
            avio_flush(io);
        // Bytes still in io's buffer reach the file only with the flush, so the file's error is
        // looked at after it.
        if (output.error)
            throw tool_error(std::string("cannot write output: ") + std::strerror(output.error));
    }

private:
    void open(const std::string& name, const sink_choice& choice, output_kind kind)
    {
        const muxer_choice chosen = choose_muxer(name, choice, kind);
        const AVOutputFormat& format = chosen.format;
        const bool numbered = kind == output_kind::numbered_pictures;
        // Set before the encoder is made, which is given it, and read again by write().
        single_picture = kind == output_kind::picture;
        // Only numbered pictures give the muxer the name at this point; the other kinds write
        // through the stream attached below.
        check(avformat_alloc_output_context2(&muxer, &format, nullptr, numbered ? name.c_str() : nullptr),
              "cannot write " + name);
        const bool m2ts = writes_m2ts(format, name, choice);
        // FFmpeg's command lets muxers delay by 0.7 s (its -muxdelay): MPEG-TS starts its clock there.
        muxer->max_delay = 700000;
        // The side streams and the encoder are built on this muxer, so it must exist first and
        // outlive both; release() keeps to that.
        sides = std::make_unique<side_streams>(*muxer, part, input.properties.time_base,
                                               [this](AVPacket* p, int to) { write_side_packet(p, to); });
        encoder = std::make_unique<video_encoder>(*muxer, format, chosen.video_codec, choice, input, part,
                                                  single_picture, [this](AVPacket* p) {
                                                      write_checked(av_interleaved_write_frame(muxer, p),
                                                                    "cannot write the video");
                                                  });
        if (const AVFormatContext* in = input.demuxer)
            copy_container_metadata(*in, *muxer, part.begin, part.end);
        // Needs the encoder's codec and stream, and must come before the header, after which no
        // stream can be added.
        const std::string plan_text = copy_stream_setup(format, m2ts, choice.streams);
        // Counted once the side streams are set up: a single stream in the muxer means that the
        // video goes out alone.
        if (const AVFormatContext* in = input.demuxer)
            later_start = start_correction(*in, input.video_stream, muxer->nb_streams == 1);

        const bool can_seek = output.out && seekable(output.out);
        if (numbered) {
            pictures = std::make_unique<numbered_pictures>(destination);
            pictures->attach(*muxer);
        } else if (kind != output_kind::nothing) {
            io = io_for(output, can_seek);
            muxer->pb = io;
            // Tells libavformat that pb belongs to the caller, so freeing the context leaves io to
            // release().
            muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        // A muxer that reads back what it wrote (MP4's faststart) opens it again by name.
        if (can_seek && !numbered) {
            // The context frees its url with FFmpeg's allocator, so the old string is freed and
            // the new one made with that too. Descriptor 5 becomes /proc/self/fd/5.
            av_freep(&muxer->url);
            muxer->url = av_strdup(("/proc/self/fd/" + std::to_string(fileno(output.out))).c_str());
        }
        // Comes last of the setup: streams, tags, chapters and the byte stream have to be in place
        // when the header is written. The plan is printed only if this succeeds.
        write_header(format, header_options(format, choice, can_seek, m2ts));
        if (choice.show_plan)
            std::fputs(plan_text.c_str(), stderr);
    }

    // Every stream of the input but its video, as the plan has it and the selection keeps; one
    // warning for each left out. The plan, as FFmpeg's command prints its mapping.
    std::string copy_stream_setup(const AVOutputFormat& format, bool m2ts, const stream_selection& selection)
    {
        const AVFormatContext* in = input.demuxer;
        // Without a demuxer there are no other streams to map, so the plan is one line of video,
        // from input 0 to output 0.
        if (!in) {
            stream_decision video;
            video.action = stream_action::filter;
            video.encoder = &encoder->codec();
            video.input = 0;
            video.output = 0;
            return describe_plan({video}, nullptr);
        }
        const AVStream& video = encoder->stream();
        const plan_target target{&format, m2ts, video.codecpar, video.time_base, &encoder->codec()};
        return sides->set_up(*in, input.video_stream, target, selection);
    }

    // Takes the options; one the format has not taken is refused.
    void write_header(const AVOutputFormat& format, AVDictionary* options)
    {
        std::string unused_key;
        write_explained(std::string("cannot begin the ") + format.name + " output", [&] {
            const int written = avformat_write_header(muxer, &options);
            // avformat_write_header leaves in the dictionary only the options nobody took. The
            // empty key with this flag matches the first of them, and the key is copied because
            // av_dict_free destroys it.
            const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
            unused_key = unused ? unused->key : "";
            av_dict_free(&options);
            return written;
        });
        // Reached only when the header was written; a failed one has already thrown, with its own
        // reason.
        if (!unused_key.empty())
            throw tool_error(std::string("the format ") + format.name + " has no option " + unused_key);
    }

    void write_side_packet(AVPacket* p, int to)
    {
        const std::string what = "cannot write a packet of output stream " + std::to_string(to) + " (" +
                                 avcodec_get_name(muxer->streams[to]->codecpar->codec_id) + ")";
        write_explained(what, [&] { return av_interleaved_write_frame(muxer, p); });
    }

    // FFmpeg's own reason for a failed write where it logged one, unless our file failed first.
    template <class Write>
    void write_explained(const std::string& what, Write write)
    {
        // Must be in place before the write runs, to catch what FFmpeg logs during it.
        ffmpeg_log_capture log;
        const int written = write();
        // A failure with no logged reason, or with an error of the file itself, falls through to
        // write_checked().
        if (written < 0 && !output.error && !log.reason().empty())
            throw tool_error(log.explain(what, written));
        write_checked(written, what);
    }

    void write_checked(int result, const std::string& what = "cannot write output")
    {
        if (result >= 0)
            return;
        // The nearest cause comes first: the pictures' own failure, then the file's errno, then
        // FFmpeg's code. A full disk is thus reported as such and not as a general write error.
        if (pictures && !pictures->failure().empty())
            throw tool_error(pictures->failure());
        if (output.error)
            throw tool_error(std::string("cannot write output: ") + std::strerror(output.error));
        check(result, what);
    }

    void release()
    {
        // The side streams and the encoder refer to the muxer, so they go before it, and io goes
        // last because the muxer points to it. After a failed open() some of these are still null.
        sides.reset();
        encoder.reset();
        avformat_free_context(muxer);
        muxer = nullptr;
        free_avio(io);
    }

    const input_description input;
    written_part part;
    // Its error is read as an errno value, and zero means none so far.
    file_output output;
    // Owned here and freed by release().
    AVFormatContext* muxer = nullptr;
    // Stays null for numbered pictures and for an output of nothing, hence the test in finish().
    AVIOContext* io = nullptr;
    bool single_picture = false;  // the output's name holds one picture
    int64_t later_start = 0;      // microseconds: the video's own start, past the input's
    output_choice destination;
    std::unique_ptr<numbered_pictures> pictures;  // when the name has a number pattern
    std::unique_ptr<video_encoder> encoder;
    std::unique_ptr<side_streams> sides;
};

}  // namespace

// The header is already written when this returns; a failure to open arrives as an exception.
std::unique_ptr<video_sink> open_av_sink(std::FILE* out, const output_choice& where, const sink_choice& choice,
                                         output_kind kind, const input_description& input, written_part part)
{
    return std::make_unique<av_sink>(out, where, choice, kind, input, part);
}
