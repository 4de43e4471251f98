#include "tool/run/runner.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "host/interface/frame_limits.h"
#include "tool/conversion/cache_aligned.h"
#include "tool/conversion/host_samples.h"
#include "tool/reading/video_source.h"
#include "tool/run/pool_stripes.h"
#include "tool/run/progress.h"
#include "tool/run/stage_times.h"
#include "tool/run/stop_signal.h"
#include "tool/run/work_queue.h"
#include "tool/tool_error.h"
#include "tool/writing/compare_picture.h"
#include "tool/writing/ffmpeg_log.h"
#include "tool/writing/output_file.h"
#include "tool/writing/stream_plan.h"

namespace {

constexpr size_t QUEUE_FRAMES = 2;
// The host images there are, which bounds the memory: the current and the next frame in the
// filter's hands and one more, handed back to the reader once the frame in it is converted back.
// The conversions both ways take less time than the filtering of a frame, so a third is enough
// to keep the filter busy; one more only smooths an uneven decoder, by a few per cent,
// for 12 MB at 1080p. When the filter holds the previous frame too (the first frame of a
// range), it holds all three, and the reader waits for the previous one back.
constexpr size_t IMAGES_IN_FLIGHT = 3;
// Before a part given in times, the frames read for context, rather than passed over: more than
// the gap between two frames of any common rate, variable rates included.
constexpr double CONTEXT_SECONDS = 0.5;

// A host image starts on a cache line and its rows on 32 bytes (the editor's widths are whole
// multiples of 16 pixels, 96 bytes: at 720 pixels every other row is 32 bytes off a line), so
// the conversion can write them with streaming stores; host_samples.cpp streams the rows off a
// line with the AVX2 form.
using host_image = std::vector<PIXEL_YC, cache_aligned<PIXEL_YC>>;

struct frame_item {
    long long index;
    host_image image;
    int64_t pts = 0, duration = 0;  // the input frame's timing
    std::optional<planar_frame> original;  // kept only for the comparison picture
    std::optional<planar_frame> output;    // the filtered samples, when the filter converted them
    // The other streams' packets read before this frame: they travel with it, so that what is
    // held of them is bounded by the frames in flight, and the writer needs no demuxer.
    other_packets packets;
    std::vector<uint8_t> alpha;  // the input's, past the filter
    bool in_range;  // else read for context only
    // Packets alone, handed on in a long stretch without frames: they pass the frames held.
    bool packets_only() const { return index < 0; }
};

// The one buffer the filtered samples are converted into. The writer converts into it as a
// rule; the filter takes it for a frame when it would otherwise wait for the next one (a
// decoder slower than the filter), but only while every frame it left to the writer has been
// converted, since the writer needs the buffer back for those first.
class output_buffer {
public:
    explicit output_buffer(const video_format& f) : spare(1) { spare.try_push(blank_frame(f)); }

    // The filter's side.
    std::optional<planar_frame> take_if_free()
    {
        if (left_to_writer.load() > 0)
            return std::nullopt;
        return spare.try_pop();
    }
    void leave_to_writer() { left_to_writer.fetch_add(1); }

    // The writer's side (and the filter's, when it always converts): it waits only while the
    // buffer is being written or converted into for a frame before this one. Nothing once
    // abandoned.
    std::optional<planar_frame> take() { return spare.pop(); }
    void converted_one() { left_to_writer.fetch_sub(1); }

    void give_back(planar_frame&& frame) { spare.try_push(std::move(frame)); }
    void abandon() { spare.abandon(); }

private:
    work_queue<planar_frame> spare;
    std::atomic<int> left_to_writer = 0;
};

// A fixed number of frame-sized images, made as first needed and handed back once used: no
// thread allocates (and faults in) a new one for every frame, and the reader waits for one
// rather than run ahead.
class image_pool {
public:
    explicit image_pool(size_t image_pixels) : pixels(image_pixels), spare(IMAGES_IN_FLIGHT) {}
    // Nothing once abandoned.
    std::optional<host_image> take()
    {
        if (auto image = spare.try_pop())
            return image;
        if (made.fetch_add(1) < IMAGES_IN_FLIGHT)
            return host_image(pixels);
        return spare.pop();
    }
    void give_back(host_image&& image) { spare.try_push(std::move(image)); }
    void abandon() { spare.abandon(); }

private:
    size_t pixels;
    std::atomic<size_t> made = 0;
    work_queue<host_image> spare;
};

int thread_count(const run_request& r)
{
    return r.threads > 0 ? r.threads : processor_count();
}

long long frames_to_write(const run_request& r, long long frames)
{
    if (frames < 0)
        return -1;
    const long long end = r.range_end < 0 ? frames : std::min(frames, r.range_end);
    return std::max(0LL, end - r.range_begin);
}

// What the three threads share, and the one way to stop them all.
class run_state {
public:
    run_state(const run_request& r, const video_format& f, long long expected, double frame_seconds)
        : request(r), format(f), geometry(f.width, f.height), tables(f), pool(geometry.pixels()), converted(f),
          progress(!r.quiet && isatty(STDERR_FILENO), expected, frame_seconds)
    {
    }

    const run_request& request;
    const video_format format;
    const host_geometry geometry;
    const sample_tables tables;  // made once, read by all three threads
    work_queue<frame_item> to_filter{QUEUE_FRAMES}, to_writer{QUEUE_FRAMES};
    image_pool pool;
    output_buffer converted;
    stage_times times;
    progress_meter progress;
    // The conversions' own threads, as many each way as the plug-in's, once they are there: on
    // the plug-in's threads, taking turns with its calls, they were slower (measured in
    // docs/speed.md).
    std::optional<thread_pool> to_editor_threads, from_editor_threads;
    pool_stripes to_editor, from_editor;

    // The reader's, for the end of the run.
    std::atomic<long long> frames_seen = 0;  // read or passed over
    other_packets after_range;               // read with the frame after the range, for context
    int64_t after_range_pts = AV_NOPTS_VALUE;  // that frame's time
    std::optional<time_range> range_times;   // the part, when chosen by the frames' times
    other_packets tail;                      // read after the last frame
    bool input_ended = false;                // before the range did, if it has an end
    std::optional<tool_error> input_failure;  // the input ended early: the frames before it are written
    std::string demuxer_errors;               // what the container's reader logged, read once it is done
    video_properties properties;              // the input's colours and pixel shape, for the picture
    // The writer's.
    std::string picture;  // the comparison picture, encoded

    // The first failure of any thread: every thread stops, and what is queued is dropped.
    void abandon(std::exception_ptr why)
    {
        {
            std::lock_guard lock(failure_mutex);
            if (!failure)
                failure = why;
        }
        to_filter.abandon();
        to_writer.abandon();
        pool.abandon();
        converted.abandon();
    }
    bool failed()
    {
        std::lock_guard lock(failure_mutex);
        return failure != nullptr;
    }
    void rethrow_failure()
    {
        std::lock_guard lock(failure_mutex);
        if (failure)
            std::rethrow_exception(failure);
    }

    // A stop signal: nothing more is read or filtered, and the writer writes what it was handed.
    void stop_reading()
    {
        to_filter.abandon();
        pool.abandon();
        to_writer.close();
        std::lock_guard lock(done_mutex);
        stopped = true;
        done_changed.notify_all();
    }

    // The reader's and the writer's last act.
    void done(bool run_state::*side)
    {
        std::lock_guard lock(done_mutex);
        this->*side = true;
        done_changed.notify_all();
    }
    // Waits for the reader or the writer to be done, or for a stop signal, which a thread blocked
    // on a pipe must not hold up; false for the signal.
    bool wait_until_done(bool run_state::*side)
    {
        std::unique_lock lock(done_mutex);
        done_changed.wait(lock, [&] { return this->*side || stopped; });
        return !stopped;
    }
    bool reader_done = false, writer_done = false;  // under done_mutex

private:
    std::mutex failure_mutex;
    std::exception_ptr failure;
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool stopped = false;
};

template <class Work>
void guarded(run_state& s, Work work)
{
    try {
        work();
    } catch (...) {
        s.abandon(std::current_exception());
    }
}

// Reads until the end of the clip or of the range. A frame the input cannot give ends the
// reading like the end of the clip, so that every frame before it is still filtered and
// written; the failure is kept for the run to report once they are.
void read_frames(video_source& source, run_state& s)
{
    const run_request& r = s.request;
    planar_frame frame;
    source.many_packets_kept = [&] {
        frame_item item{-1, {}, 0, 0, std::nullopt, std::nullopt, {}, {}, false};
        source.take_packets(item.packets);
        s.to_filter.push(std::move(item));  // dropped only when the run stops
    };
    // A part in times is chosen by the frames' own times, as FFmpeg's command cuts one: its
    // frames of context are those read within a little of its start, the frames before them
    // only passed over.
    const std::optional<time_range>& times = s.range_times;
    const double time_base = av_q2d(source.properties().time_base);
    const auto seconds = [&](int64_t pts) { return static_cast<double>(pts) * time_base; };
    const double rate = av_q2d(source.properties().frame_rate);
    bool begun = false;  // a frame at or past the part's start was read
    try {
        // A part starting later seeks to its first frame of context where the input allows.
        const long long context =
            times ? frame_at(std::max(0.0, times->begin - CONTEXT_SECONDS), source.properties().frame_rate)
                  : r.range_begin - 1;
        const long long first = context > 0 && source.seek_frame(context) ? context : 0;
        for (long long i = first; times || r.range_end < 0 || i <= r.range_end; ++i) {
            bool passed_over = !times && i < r.range_begin - 1;
            if (times && !begun) {
                const std::optional<int64_t> pts = source.next_frame_pts();
                if (!pts) {
                    s.input_ended = true;
                    break;
                }
                passed_over = seconds(*pts) < times->begin - CONTEXT_SECONDS;
            }
            if (passed_over) {
                if (!source.skip(i))
                    break;
                s.frames_seen = i + 1;
                continue;
            }
            auto started = stage_times::clock::now();
            if (!source.read(frame, i)) {
                s.input_ended = true;
                break;
            }
            s.frames_seen = i + 1;
            started = s.times.add(stage::read, started);
            const double at = seconds(frame.pts);
            begun = begun || (times && at >= times->begin);
            // As FFmpeg's command ends one given after its input: at its end time, not its length
            // after the first frame found, met by the frame's time as the encoder writes it, in
            // ticks of the rate.
            const bool last = begun && times->end >= 0 &&
                              std::round((at - times->begin) * rate) >= (times->end - times->begin) * rate - 1e-6;
            const bool in_range = times ? begun && !last : i >= r.range_begin && (r.range_end < 0 || i < r.range_end);
            std::optional<host_image> image = s.pool.take();
            if (!image)
                return;
            started = stage_times::clock::now();  // not counting the wait for an image
            frame_item item{i, std::move(*image), frame.pts, frame.duration, std::nullopt, std::nullopt, {},
                            std::move(frame.alpha), in_range};
            to_host_image(s.format, s.tables, frame, item.image.data(), s.geometry.max_w, &s.to_editor);
            extend_beyond_frame(s.geometry, item.image.data());
            s.times.add(stage::to_editor, started);
            if (i == r.compare_frame)
                item.original = std::move(frame);
            source.take_packets(item.packets);
            if (!s.to_filter.push(std::move(item)))
                return;
            if (last)
                break;
        }
        source.take_packets(s.tail);
    } catch (const tool_error& e) {
        s.input_failure = e;
    }
    source.many_packets_kept = nullptr;
    s.to_filter.close();
}

// Whether the filter converts this frame back itself.
std::optional<planar_frame> converted_by_filter(run_state& s)
{
    switch (s.request.converts_back) {
    case converting_side::filter:
        return s.converted.take();
    case converting_side::writer:
        return std::nullopt;
    case converting_side::whichever_is_free:
        break;
    }
    return s.to_filter.would_wait() ? s.converted.take_if_free() : std::nullopt;
}

// Each frame is filtered in its own image, which then goes to the writer; the one before it
// is kept only until the first call, the only one that may ask for it.
void filter_frames(run_state& s)
{
    const run_request& r = s.request;
    filter_host host(r.settings, s.geometry, thread_count(r));
    other_packets carried;  // those of frames read for context only
    // The next frame. Packets alone go on to the writer at once, after those held here, which
    // were read before them; false when the writer has stopped.
    const auto pop_frame = [&](std::optional<frame_item>& held) {
        for (;;) {
            std::optional<frame_item> item = s.to_filter.pop();
            if (!item || !item->packets_only())
                return item;
            other_packets ahead = std::move(carried);
            carried.clear();
            if (held) {
                std::move(held->packets.begin(), held->packets.end(), std::back_inserter(ahead));
                held->packets.clear();
            }
            std::move(item->packets.begin(), item->packets.end(), std::back_inserter(ahead));
            item->packets = std::move(ahead);
            if (!s.to_writer.push(std::move(*item)))
                return std::optional<frame_item>();
        }
    };
    auto waited = stage_times::clock::now();
    std::optional<frame_item> none, prev, cur = pop_frame(none);
    bool range_begun = false;
    while (cur) {
        std::optional<frame_item> next = pop_frame(cur);
        waited = s.times.add(stage::filter_waits, waited);
        if (cur->in_range) {
            const bool prev_adjacent = prev && prev->index == cur->index - 1;
            const auto started = stage_times::clock::now();
            host.filter(cur->index, prev_adjacent ? prev->image.data() : nullptr, cur->image.data(),
                        next ? next->image.data() : nullptr);
            s.times.add(stage::filter, started);
            if (prev)
                s.pool.give_back(std::move(prev->image));
            prev.reset();
            if (!carried.empty()) {
                cur->packets.insert(cur->packets.begin(), std::make_move_iterator(carried.begin()),
                                    std::make_move_iterator(carried.end()));
                carried.clear();
            }
            cur->output = converted_by_filter(s);
            if (cur->output) {
                const auto converting = stage_times::clock::now();
                from_host_image(s.format, s.tables, cur->image.data(), s.geometry.max_w, *cur->output, &s.from_editor);
                s.times.add(stage::from_editor, converting);
                s.pool.give_back(std::move(cur->image));
            } else {
                s.converted.leave_to_writer();
            }
            waited = stage_times::clock::now();
            range_begun = true;
            if (!s.to_writer.push(std::move(*cur)))
                return;
        } else {
            if (range_begun && s.after_range_pts == AV_NOPTS_VALUE)
                s.after_range_pts = cur->pts;
            std::move(cur->packets.begin(), cur->packets.end(), std::back_inserter(carried));
            cur->packets.clear();
            if (prev)
                s.pool.give_back(std::move(prev->image));
            prev = std::move(cur);
        }
        cur = std::move(next);
    }
    // The last of them may start within the range's last frame: the sink cuts it to end there.
    s.after_range = std::move(carried);
    s.to_writer.close();
}

void write_frames(video_sink& sink, output_file& output, run_state& s)
{
    while (auto item = s.to_writer.pop()) {
        if (item->packets_only()) {
            sink.copy(std::move(item->packets));
            continue;
        }
        std::optional<planar_frame> converted = std::move(item->output);
        if (!converted) {
            converted = s.converted.take();
            if (!converted)
                return;
            const auto started = stage_times::clock::now();
            from_host_image(s.format, s.tables, item->image.data(), s.geometry.max_w, *converted, &s.from_editor);
            s.times.add(stage::from_editor, started);
            s.converted.converted_one();
            s.pool.give_back(std::move(item->image));
        }
        planar_frame& frame = *converted;
        const auto started = stage_times::clock::now();
        frame.pts = item->pts;
        frame.duration = item->duration;
        frame.alpha = std::move(item->alpha);
        try {
            sink.copy(std::move(item->packets));
            sink.write(frame);
            s.times.add(stage::write, started);
        } catch (const tool_error& e) {
            throw tool_error("frame " + std::to_string(item->index) + ": " + e.what());
        }
        if (item->original)
            s.picture = comparison_picture(s.request.compare_path, s.format, s.properties, *item->original, frame);
        s.converted.give_back(std::move(frame));
        output.write_back();
        s.progress.frame_done(sink.frames_held());
    }
}

void check_size(const video_format& f)
{
    // As in the editor, the plug-in hands back what it cannot filter.
    if (f.height < MIN_FRAME_H)
        std::fprintf(stderr,
                     "sorvane: frames of %dx%d are smaller than the filter takes (%d rows); they pass unfiltered\n",
                     f.width, f.height, MIN_FRAME_H);
    if (f.width > MAX_FRAME_W || f.height > MAX_FRAME_H)
        throw tool_error("frames of " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                         " are outside what the filter takes (" + std::to_string(MIN_FRAME_H) + " to " +
                         std::to_string(MAX_FRAME_H) + " rows, up to " + std::to_string(MAX_FRAME_W) + " columns)");
}

// What needs no input: refused before it is opened.
void check_request(const run_request& r)
{
    if (!r.sink.format.empty() && !av_guess_format(r.sink.format.c_str(), nullptr, nullptr))
        throw tool_error("--format " + r.sink.format + ": FFmpeg has no such format (ffmpeg -muxers lists them)");
    if (writes_y4m(r.output, r.sink)) {
        // Raw frames: nothing is encoded, and the stream has no options.
        const char* given = !r.sink.codec.empty()             ? "--codec"
                            : r.sink.crf >= 0                 ? "--crf"
                            : !r.sink.encoder_options.empty() ? "--encoder-option or --preset"
                            : !r.sink.format_options.empty()  ? "--format-option"
                                                              : nullptr;
        if (given)
            throw tool_error(std::string(given) + ": the output is YUV4MPEG2, raw frames that nothing encodes; " +
                             "give an output name such as out.mkv to encode the video");
    }
    if (r.compare_frame < 0)
        return;
    const std::string& picture = r.compare_path;
    if (picture == "-" || picture.empty())
        throw tool_error("--compare needs a file name for the picture, not '" + picture + "'");
    std::error_code error;
    if (picture.back() == '/' || std::filesystem::is_directory(picture, error))
        throw tool_error("--compare " + picture + " is a folder; give a file name for the picture");
    const std::filesystem::path folder = std::filesystem::path(picture).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        throw tool_error("--compare " + picture + ": there is no folder " + folder.string());
    for (const std::string& other : {r.input, r.output})
        if (picture == other || same_file(picture, other))
            throw tool_error("--compare " + picture + " is the " + (other == r.input ? "input" : "output") +
                             "; give the picture a name of its own");
    check_picture_name(picture);
}

std::string nothing_to_write(const run_request& r, long long frames)
{
    if (r.range_times) {
        const auto seconds = [](double t) {
            char text[32];
            std::snprintf(text, sizeof text, "%g s", t);
            return std::string(text);
        };
        return "nothing to write: the part from " + seconds(r.range_times->begin) + " to " +
               (r.range_times->end < 0 ? "the end" : seconds(r.range_times->end)) + " holds no frame of the input";
    }
    if (frames > 0 && r.range_begin >= frames)
        return "nothing to write: --range starts at frame " + std::to_string(r.range_begin) + ", but the input has " +
               std::to_string(frames) + " frames";
    return "nothing to write: the input has no frames";
}

// Where the input says how many frames it has, a run that would write none, or not the
// compared frame, is refused before anything is written.
void check_frames(const run_request& r, long long frames)
{
    if (frames == 0 || (frames > 0 && r.range_begin >= frames))
        throw tool_error(nothing_to_write(r, frames));
    if (r.compare_frame < 0)
        return;
    const long long end = r.range_end >= 0 && (frames < 0 || r.range_end < frames) ? r.range_end : frames;
    if (r.compare_frame < r.range_begin || (end >= 0 && r.compare_frame >= end))
        throw tool_error("--compare " + std::to_string(r.compare_frame) + ": the output has no such frame");
}

std::unique_ptr<video_sink> open_sink(const run_request& r, const std::optional<time_range>& times,
                                      video_source& source, std::FILE* output)
{
    if (writes_y4m(r.output, r.sink)) {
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
    // Frame numbers as times at the nominal rate, as FFmpeg's command counts -ss and -to.
    const double frame = av_q2d(av_inv_q(source.properties().frame_rate));
    const written_part part = times ? written_part{times->begin, times->end, true}
                                    : written_part{static_cast<double>(r.range_begin) * frame,
                                                   r.range_end < 0 ? -1 : static_cast<double>(r.range_end) * frame};
    return open_av_sink(output, {r.output, r.input, r.overwrite}, r.sink, source, part);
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

void write_picture(const std::string& bytes, output_file& picture)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), picture.stream()) != bytes.size())
        throw tool_error(std::string("cannot write output: ") + std::strerror(errno));
    picture.commit();
}

// After Ctrl-C, SIGTERM or SIGHUP: no more frames are read; those handed to the writer are
// written and the file finished. It takes the asked name when that name held no file, else it
// stays under its temporary name. Nothing waits for a reader blocked on its input, nor for a
// writer blocked on a pipe: the process ends here, with the signal's status whatever fails on
// the way, and what cannot be finished is removed.
[[noreturn]] void finish_after_stop(int signal, run_state& s, video_sink& sink, std::thread& writer,
                                    output_file& output, std::optional<output_file>& picture)
{
    std::string where;
    // Numbered pictures are files too, the last one begun finished or removed by the sink.
    const bool numbered = writes_numbered_files(s.request.output, s.request.sink);
    if (output.is_file() || numbered) {
        if (writer.joinable())
            writer.join();  // a file is not a pipe: its writes end
        const std::string nothing = numbered && s.progress.frames() > 0
                                        ? "; they are in " + s.request.output
                                        : "; nothing was written to " + s.request.output;
        try {
            if (s.failed() || s.progress.frames() == 0)
                throw tool_error("no frame was written");
            sink.finish();
            if (numbered) {
                where = "; they are in " + s.request.output;
            } else if (output.existed()) {
                where = "; they are in " + output.keep() + " (" + s.request.output + " is as it was)";
            } else {
                output.commit();
                where = "; they are in " + s.request.output;
            }
        } catch (const name_taken& e) {
            where = std::string("; ") + e.what();
        } catch (...) {
            output.discard();
            where = nothing;
        }
        if (picture && !s.picture.empty() && !picture->existed()) {
            try {
                write_picture(s.picture, *picture);
            } catch (const name_taken& e) {
                where += std::string("; ") + e.what();
            } catch (const std::exception& e) {
                where += std::string("; the comparison picture could not be written: ") + e.what();
            } catch (...) {
                where += "; the comparison picture could not be written";
            }
        }
    }
    if (picture)
        picture->discard();
    s.progress.finish();
    std::fprintf(stderr, "sorvane: stopped by %s after %lld frames%s\n", signal_name(signal), s.progress.frames(),
                 where.c_str());
    std::fflush(stderr);
    std::_Exit(128 + signal);
}

}  // namespace

run_summary run(const run_request& asked)
{
    check_request(asked);
    std::unique_ptr<video_source> source = open_video_source(asked.input, asked.reading);
    run_request r = asked;
    // A part in times is chosen by the frames' own times where the source tells them; else by
    // the frame numbers the nominal rate gives, which also guide the progress line.
    const bool by_times = r.range_times && source->tells_frame_times();
    run_request nominal = r;
    if (r.range_times) {
        const AVRational rate = source->properties().frame_rate;
        nominal.range_begin = frame_at(r.range_times->begin, rate);
        nominal.range_end =
            r.range_times->end < 0 ? -1 : std::max(nominal.range_begin, frame_at(r.range_times->end, rate));
        if (!by_times) {
            r = nominal;
            if (r.range_end == r.range_begin)
                throw tool_error(nothing_to_write(r, -1));
        }
    }
    const video_format& format = source->header().format;
    check_size(format);
    check_frames(r, source->frame_count());
    check_selection(r.sink.streams, source->demuxer(), source->video_stream());
    const std::optional<time_range> range_times = by_times ? r.range_times : std::nullopt;
    r.sink.show_plan = !r.quiet || r.dry_run;
    if (r.dry_run) {
        // The plan is made and the header written, into nothing; what would refuse the output
        // refuses it as the run would.
        if (!writes_numbered_files(r.output, r.sink))
            output_file::check({r.output, r.input, r.overwrite});
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> nowhere(std::fopen("/dev/null", "wb"), std::fclose);
        if (!nowhere)
            throw tool_error("cannot open /dev/null");
        open_sink(r, range_times, *source, nowhere.get());
        return {0, 0, ""};
    }
    run_state state(r, format, frames_to_write(nominal, source->estimated_frame_count()),
                    av_q2d(av_inv_q(source->properties().frame_rate)));
    if (by_times)
        state.range_times = r.range_times;
    state.properties = source->properties();
    // Numbered pictures are each written as a file of their own by the sink.
    output_file output({writes_numbered_files(r.output, r.sink) ? "/dev/null" : r.output, r.input, r.overwrite});
    std::optional<output_file> picture = open_picture(r);
    // A second signal ends the process at once: what cannot be finished is not left behind.
    const stop_signal_action on_stop([&state] { state.stop_reading(); }, [] { remove_unfinished_outputs(); });
    std::unique_ptr<video_sink> sink = open_sink(r, state.range_times, *source, output.stream());

    // A thread that cannot start fails the run as a failure to write would: the reader, once
    // started, stops at its next frame, and is waited for but for a stop signal.
    std::thread reader, writer;
    try {
        reader = std::thread([&] {
            // A container's reader skips what it cannot parse with no more than a logged line.
            const ffmpeg_log_capture demuxer_log(AV_CLASS_CATEGORY_DEMUXER);
            guarded(state, [&] { read_frames(*source, state); });
            state.demuxer_errors = demuxer_log.reason();
            state.done(&run_state::reader_done);
        });
        writer = std::thread([&] {
            guarded(state, [&] { write_frames(*sink, output, state); });
            state.done(&run_state::writer_done);
        });
        state.to_editor_threads.emplace(thread_count(r));
        state.from_editor_threads.emplace(thread_count(r));
        state.to_editor.use(*state.to_editor_threads);
        state.from_editor.use(*state.from_editor_threads);
    } catch (const std::system_error& e) {
        state.abandon(std::make_exception_ptr(tool_error(std::string("cannot start a thread: ") + e.what())));
        for (auto [thread, side] : {std::pair{&reader, &run_state::reader_done}, {&writer, &run_state::writer_done}})
            if (!thread->joinable())
                state.done(side);
    }
    if (!state.failed())
        guarded(state, [&] { filter_frames(state); });

    if (!state.wait_until_done(&run_state::writer_done))
        finish_after_stop(stop_signal(), state, *sink, writer, output, picture);
    if (writer.joinable())
        writer.join();
    if (!state.wait_until_done(&run_state::reader_done))
        finish_after_stop(stop_signal(), state, *sink, writer, output, picture);
    if (reader.joinable())
        reader.join();
    state.progress.finish();
    // A failure to write leaves no file that could be played: the temporary one goes with `output`.
    state.rethrow_failure();
    std::string damage = source->damage();
    if (!state.demuxer_errors.empty())
        damage += (damage.empty() ? "" : "; ") + std::string("the input is damaged (") + state.demuxer_errors + ")";
    if (!damage.empty()) {
        if (r.strict && !state.input_failure)
            state.input_failure = tool_error(damage + " (--strict)");
        else if (!r.strict)
            std::fprintf(stderr, "sorvane: warning: %s\n", damage.c_str());
    }
    if (state.progress.frames() == 0) {
        if (state.input_failure)
            throw *state.input_failure;
        throw tool_error(nothing_to_write(r, state.frames_seen));
    }
    if (state.input_ended)
        sink->part_reaches_input_end();
    else if (state.after_range_pts != AV_NOPTS_VALUE)
        sink->part_ends_before(state.after_range_pts);
    sink->copy(std::move(state.after_range));
    sink->copy(std::move(state.tail));
    sink->finish();  // also after an input cut short: what was written stays a whole file
    if (picture) {
        if (state.picture.empty())
            throw tool_error("frame " + std::to_string(r.compare_frame) +
                             " is not among the frames written, so there is no comparison picture");
        try {
            write_picture(state.picture, *picture);
        } catch (const name_taken& e) {
            // The frames are not lost for a picture's name.
            throw name_taken(std::string(e.what()) + "; the filtered frames are in " + output.keep());
        } catch (const tool_error& e) {
            throw tool_error(std::string("the comparison picture could not be written: ") + e.what());
        }
    }
    if (state.input_failure) {
        const std::string kept = output.keep();
        throw tool_error(std::string(state.input_failure->what()) +
                         (kept.empty() ? "" : "; the frames written so far are in " + kept));
    }
    output.commit();
    return {state.progress.frames(), state.progress.seconds(), state.times.summary(state.progress.frames())};
}
