#include "tool/run/runner.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/rational.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "tool/ffmpeg/ffmpeg_log.h"
#include "tool/host/thread_pool.h"
#include "tool/reading/video_source.h"
#include "tool/run/flow.h"
#include "tool/run/part.h"
#include "tool/run/progress.h"
#include "tool/run/request_checks.h"
#include "tool/run/stages.h"
#include "tool/run/stop.h"
#include "tool/run/stop_signal.h"
#include "tool/tool_error.h"
#include "tool/writing/compare_picture.h"
#include "tool/writing/output_file.h"
#include "tool/writing/output_kind.h"
#include "tool/writing/stream_plan.h"

namespace {

std::unique_ptr<video_sink> open_sink(const run_request& r, output_kind kind, const input_part& part,
                                      video_source& source, std::FILE* output)
{
    if (kind == output_kind::y4m) {
        source.drop_other_packets();  // YUV4MPEG2 holds video alone
        if (r.sink.show_plan) {
            stream_decision video;
            video.action = stream_action::filter;
            video.encoder = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
            video.input = std::max(source.video_stream(), 0);
            video.output = 0;
            std::fputs(describe_plan({video}, source.demuxer()).c_str(), stderr);
        }
        return open_y4m_sink(output, source.header(), source.properties(), r.sink.pix_fmt);
    }
    return open_av_sink(output, {r.output, r.input, r.overwrite}, r.sink, kind, source.description(), part.seconds());
}

std::optional<output_file> open_picture(const run_request& r)
{
    if (r.compare_frame < 0)
        return std::nullopt;
    try {
        return std::optional<output_file>(std::in_place, output_choice{r.compare_path, r.input, r.overwrite});
    } catch (const tool_error& e) {
        throw tool_error(std::string("--compare: ") + e.what());
    }
}

// The plan is made and the header written, into nothing; what would refuse the output refuses
// it as the run would.
void dry_run(const run_request& r, output_kind kind, const input_part& part, video_source& source)
{
    if (writes_one_stream(kind))
        output_file::check({r.output, r.input, r.overwrite});
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> nowhere(std::fopen("/dev/null", "wb"), std::fclose);
    if (!nowhere)
        throw tool_error("cannot open /dev/null");
    open_sink(r, kind, part, source, nowhere.get());
}

// What was wrong with the input: a warning, or with --strict the run's failure.
void weigh_damage(const run_request& r, const video_source& source, read_outcome& read)
{
    std::string damage = source.damage();
    if (!read.demuxer_errors.empty())
        damage += (damage.empty() ? "" : "; ") + std::string("the input is damaged (") + read.demuxer_errors + ")";
    if (damage.empty())
        return;
    if (r.strict && !read.input_failure)
        read.input_failure = tool_error(damage + " (--strict)");
    else if (!r.strict)
        std::fprintf(stderr, "sorvane: warning: %s\n", damage.c_str());
}

// Once the output is finished: the frames are not lost for a picture's name.
void write_comparison(const run_request& r, const std::string& picture_bytes, output_file& picture,
                      std::optional<output_file>& output)
{
    if (picture_bytes.empty())
        throw tool_error("frame " + std::to_string(r.compare_frame) +
                         " is not among the frames written, so there is no comparison picture");
    try {
        write_picture(picture_bytes, picture);
    } catch (const name_taken& e) {
        throw name_taken(std::string(e.what()) + "; the filtered frames are in " + (output ? output->keep() : ""));
    } catch (const tool_error& e) {
        throw tool_error(std::string("the comparison picture could not be written: ") + e.what());
    }
}

// The other streams up to where the part ends, then the rest of what the sink holds: also after
// an input cut short, so that what was written stays a whole file.
void finish_sink(video_sink& sink, read_outcome& read, after_part_packets& after_part)
{
    if (read.input_ended)
        sink.part_reaches_input_end();
    else if (after_part.first_pts != AV_NOPTS_VALUE)
        sink.part_ends_before(after_part.first_pts);
    sink.copy(std::move(after_part.packets));
    sink.copy(std::move(read.tail));
    sink.finish();
}

}  // namespace

run_summary run(const run_request& asked)
{
    const output_kind kind = output_kind_of(asked.output, asked.sink);
    check_request(asked, kind);
    std::unique_ptr<video_source> source = open_video_source(asked.input, asked.reading);
    run_request r = asked;
    const input_part part(r.range_begin, r.range_end, r.range_times, source->properties().frame_rate,
                          source->tells_frame_times());
    check_input(r, part, *source);
    r.sink.show_plan = !r.quiet || r.dry_run;
    if (r.dry_run) {
        dry_run(r, kind, part, *source);
        return {0, 0, ""};
    }
    const frame_layout layout(source->header().format);
    run_flow flow(layout);
    progress_meter progress(!r.quiet && isatty(STDERR_FILENO), part.frames_of(source->estimated_frame_count()),
                            av_q2d(av_inv_q(source->properties().frame_rate)));
    const int threads = r.threads > 0 ? r.threads : processor_count();
    read_outcome read;
    input_part reading = part;      // the reader's, which asks it frame by frame
    after_part_packets after_part;  // the filter's: read with the frames of context after the part
    std::string picture_bytes;      // the writer's: the comparison picture, encoded
    // Numbered pictures are each written as a file of their own by the sink.
    std::optional<output_file> output;
    if (writes_one_stream(kind))
        output.emplace(output_choice{r.output, r.input, r.overwrite});
    std::optional<output_file> picture = open_picture(r);
    // A second signal ends the process at once: what cannot be finished is not left behind.
    const stop_signal_action on_stop([&flow] { flow.stop_reading(); }, [] { remove_unfinished_outputs(); });
    std::unique_ptr<video_sink> sink = open_sink(r, kind, part, *source, output ? output->stream() : nullptr);

    // A thread that cannot start fails the run as a failure to write would: the reader, once
    // started, stops at its next frame, and is waited for but for a stop signal.
    std::thread reader, writer;
    const auto not_started = [&](std::exception_ptr why) {
        flow.abandon(why);
        for (auto [thread, side] : {std::pair{&reader, &run_flow::reader_done}, {&writer, &run_flow::writer_done}})
            if (!thread->joinable())
                flow.done(side);
    };
    try {
        reader = std::thread([&] {
            // A container's reader skips what it cannot parse with no more than a logged line.
            const ffmpeg_log_capture demuxer_log(AV_CLASS_CATEGORY_DEMUXER);
            guarded(flow, [&] { read_frames(*source, reading, r.compare_frame, layout, flow, read); });
            read.demuxer_errors = demuxer_log.reason();
            flow.done(&run_flow::reader_done);
        });
        writer = std::thread([&] {
            guarded(flow, [&] {
                write_frames(*sink, output ? &*output : nullptr, r.compare_path, source->properties(), layout, flow,
                             progress, picture_bytes);
            });
            flow.done(&run_flow::writer_done);
        });
        flow.to_editor_threads.emplace(threads);
        flow.from_editor_threads.emplace(threads);
        flow.to_editor.use(*flow.to_editor_threads);
        flow.from_editor.use(*flow.from_editor_threads);
    } catch (const std::system_error& e) {
        not_started(std::make_exception_ptr(tool_error(std::string("cannot start a thread: ") + e.what())));
    } catch (const tool_error&) {
        not_started(std::current_exception());  // a conversions' pool, which says so itself
    }
    if (!flow.failed())
        guarded(flow, [&] { filter_frames(r.settings, threads, r.converts_back, layout, flow, after_part); });
    join_stages(flow, progress, reader, writer, {r.output, kind, *sink, output, picture, picture_bytes});

    progress.finish();
    // A failure to write leaves no file that could be played: the temporary one goes with `output`.
    flow.rethrow_failure();
    weigh_damage(r, *source, read);
    // A part in times that lies in a gap of the video still holds the other streams' packets
    // there, as FFmpeg's command writes them: joined parts keep them. Else there is nothing.
    const bool other_streams_only = progress.frames() == 0 && part.by_times() && !read.input_failure;
    if (progress.frames() == 0 && !other_streams_only) {
        if (read.input_failure)
            throw *read.input_failure;
        throw tool_error(part.nothing_to_write(read.frames_seen));
    }
    finish_sink(*sink, read, after_part);
    if (other_streams_only && sink->other_packets_written() == 0)
        throw tool_error(part.nothing_to_write(read.frames_seen));
    if (picture)
        write_comparison(r, picture_bytes, *picture, output);
    if (read.input_failure) {
        const std::string kept = output ? output->keep() : "";
        throw tool_error(std::string(read.input_failure->what()) +
                         (kept.empty() ? "" : "; the frames written so far are in " + kept));
    }
    if (output)
        output->commit();
    return {progress.frames(), progress.seconds(), flow.times.summary(progress.frames())};
}
