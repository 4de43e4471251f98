#include "tool/runner.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "host/frame_limits.h"
#include "tool/cache_aligned.h"
#include "tool/compare_picture.h"
#include "tool/host_samples.h"
#include "tool/output_file.h"
#include "tool/progress.h"
#include "tool/stage_times.h"
#include "tool/stop_signal.h"
#include "tool/tool_error.h"
#include "tool/video_source.h"
#include "tool/work_queue.h"

namespace {

constexpr size_t QUEUE_FRAMES = 2;
// The host images there are, which bounds the memory: the current and the next frame in the
// filter's hands and one more, handed back to the reader once the frame in it is converted back.
// The conversions both ways take less time than the filtering of a frame, so a third is enough
// to keep the filter busy; one more only smooths an uneven decoder, by a few per cent,
// for 12 MB at 1080p. When the filter holds the previous frame too (the first frame of a
// range), it holds all three, and the reader waits for the previous one back.
constexpr size_t IMAGES_IN_FLIGHT = 3;

// Rows of a host image start on a cache line (the editor's widths are whole multiples of 16
// pixels), so the conversion can write them with streaming stores.
using host_image = std::vector<PIXEL_YC, cache_aligned<PIXEL_YC>>;

struct frame_item {
    long long index;
    host_image image;
    int64_t pts = 0, duration = 0;  // the input frame's timing
    std::optional<planar_frame> original;  // kept only for the comparison picture
    std::optional<planar_frame> output;    // the filtered samples, when the filter converted them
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

    // The writer's side: it waits only while the buffer is being written or converted into
    // for a frame before this one. Nothing once abandoned.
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

// The first failure of any thread; the others stop when it is set.
class first_failure {
public:
    void set(std::exception_ptr e)
    {
        std::lock_guard lock(mutex);
        if (!failure)
            failure = e;
    }
    void rethrow()
    {
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    std::mutex mutex;
    std::exception_ptr failure;
};

void check_size(const video_format& f)
{
    // As in the editor, the plug-in hands back what it cannot filter.
    if (f.height < MIN_FRAME_H)
        std::fprintf(stderr, "sorvane: frames of %dx%d are smaller than the filter takes (%d rows); they pass unfiltered\n",
                     f.width, f.height, MIN_FRAME_H);
    if (f.width > MAX_FRAME_W || f.height > MAX_FRAME_H)
        throw tool_error("frames of " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                         " are outside what the filter takes (" + std::to_string(MIN_FRAME_H) + " to " +
                         std::to_string(MAX_FRAME_H) + " rows, up to " + std::to_string(MAX_FRAME_W) + " columns)");
}

// Reads until the end of the clip or of the range. A frame the input cannot give ends the
// reading like the end of the clip, so that every frame before it is still filtered and
// written; the failure is handed back for the run to report once they are.
std::optional<tool_error> read_frames(video_source& source, const run_request& r, const host_geometry& g,
                                      const sample_tables& tables, work_queue<frame_item>& out, image_pool& pool,
                                      stage_times& times)
{
    const video_format& f = source.header().format;
    planar_frame frame;
    try {
        // A part starting later seeks to its first frame of context where the input allows.
        const long long first = r.range_begin > 1 && source.seek_frame(r.range_begin - 1) ? r.range_begin - 1 : 0;
        for (long long i = first; r.range_end < 0 || i <= r.range_end; ++i) {
            if (i < r.range_begin - 1) {
                if (!source.skip(i))
                    break;
                continue;
            }
            auto started = stage_times::clock::now();
            if (!source.read(frame, i))
                break;
            started = times.add(stage::read, started);
            std::optional<host_image> image = pool.take();
            if (!image)
                break;
            started = stage_times::clock::now();  // not counting the wait for an image
            frame_item item{i, std::move(*image), frame.pts, frame.duration, std::nullopt, std::nullopt};
            to_host_image(f, tables, frame, item.image.data(), g.max_w);
            extend_beyond_frame(g, item.image.data());
            times.add(stage::to_editor, started);
            if (i == r.compare_frame)
                item.original = std::move(frame);
            if (!out.push(std::move(item)))
                break;
        }
    } catch (const tool_error& e) {
        return e;
    }
    return std::nullopt;
}

// Each frame is filtered in its own image, which then goes to the writer; the one before it
// is kept only until the first call, the only one that may ask for it.
void filter_frames(const run_request& r, const video_format& f, const host_geometry& g, const sample_tables& tables,
                   work_queue<frame_item>& in, work_queue<frame_item>& out, image_pool& pool, output_buffer& output,
                   stage_times& times)
{
    filter_host host(r.settings, g);
    auto waited = stage_times::clock::now();
    std::optional<frame_item> prev, cur = in.pop();
    while (cur) {
        std::optional<frame_item> next = in.pop();
        waited = times.add(stage::filter_waits, waited);
        if (cur->index >= r.range_begin && (r.range_end < 0 || cur->index < r.range_end)) {
            const bool prev_adjacent = prev && prev->index == cur->index - 1;
            const auto started = stage_times::clock::now();
            host.filter(cur->index, prev_adjacent ? prev->image.data() : nullptr, cur->image.data(),
                        next ? next->image.data() : nullptr);
            times.add(stage::filter, started);
            if (prev)
                pool.give_back(std::move(prev->image));
            prev.reset();
            if (in.would_wait())
                cur->output = output.take_if_free();
            if (cur->output) {
                const auto converting = stage_times::clock::now();
                from_host_image(f, tables, cur->image.data(), g.max_w, *cur->output);
                times.add(stage::from_editor, converting);
                pool.give_back(std::move(cur->image));
            } else {
                output.leave_to_writer();
            }
            waited = stage_times::clock::now();
            if (!out.push(std::move(*cur)))
                return;
        } else {
            if (prev)
                pool.give_back(std::move(prev->image));
            prev = std::move(cur);
        }
        cur = std::move(next);
    }
}

void write_frames(const run_request& r, const video_format& f, const host_geometry& g, const sample_tables& tables,
                  video_sink& sink, work_queue<frame_item>& in, progress_meter& progress, image_pool& pool,
                  output_buffer& output, bool& picture_written, stage_times& times)
{
    while (auto item = in.pop()) {
        std::optional<planar_frame> converted = std::move(item->output);
        if (!converted) {
            converted = output.take();
            if (!converted)
                return;
            const auto started = stage_times::clock::now();
            from_host_image(f, tables, item->image.data(), g.max_w, *converted);
            times.add(stage::from_editor, started);
            output.converted_one();
            pool.give_back(std::move(item->image));
        }
        planar_frame& frame = *converted;
        const auto started = stage_times::clock::now();
        frame.pts = item->pts;
        frame.duration = item->duration;
        try {
            sink.write(frame);
            times.add(stage::write, started);
        } catch (const tool_error& e) {
            throw tool_error("frame " + std::to_string(item->index) + ": " + e.what());
        }
        if (item->original) {
            write_comparison_png(r.compare_path, f, *item->original, frame);
            picture_written = true;
        }
        output.give_back(std::move(frame));
        progress.frame_done();
    }
}

}  // namespace

namespace {

// A comparison picture that could not be written is refused before any frame is filtered.
void check_compare(const run_request& r, long long frames)
{
    if (r.compare_frame < 0)
        return;
    const long long end = r.range_end >= 0 && (frames < 0 || r.range_end < frames) ? r.range_end : frames;
    if (r.compare_frame < r.range_begin || (end >= 0 && r.compare_frame >= end))
        throw tool_error("--compare " + std::to_string(r.compare_frame) + ": the output has no such frame");
    const std::string& picture = r.compare_path;
    if (picture == "-" || picture.empty())
        throw tool_error("--compare needs a file name for the picture, not '" + picture + "'");
    const std::filesystem::path folder = std::filesystem::path(picture).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        throw tool_error("--compare " + picture + ": there is no folder " + folder.string());
    for (const std::string& other : {r.input, r.output})
        if (picture == other || same_file(picture, other))
            throw tool_error("--compare " + picture + " is the " + (other == r.input ? "input" : "output") +
                             "; give the picture a name of its own");
}

void warn_about_range(const run_request& r, long long frames)
{
    if (frames >= 0 && r.range_begin >= frames)
        std::fprintf(stderr, "sorvane: warning: --range starts at frame %lld, but the input has %lld frames\n",
                     r.range_begin, frames);
}

// After Ctrl-C or SIGTERM: what was begun is removed, and the process ends without waiting for
// a reader that may be blocked on its input.
[[noreturn]] void stop_now(int signal, output_file& output, progress_meter& progress, const std::string& path)
{
    progress.finish();
    const bool removed = !output.partial_path().empty();
    output.discard();
    std::fprintf(stderr, "sorvane: stopped by %s after %lld frames%s\n", signal_name(signal), progress.frames(),
                 removed ? ("; nothing was written to " + path).c_str() : "");
    std::fflush(stderr);
    std::_Exit(128 + signal);
}

}  // namespace

run_summary run(const run_request& asked)
{
    std::unique_ptr<video_source> source = open_video_source(asked.input, asked.reading);
    run_request r = asked;
    if (r.range_times) {
        const AVRational rate = source->properties().frame_rate;
        r.range_begin = frame_at(r.range_times->begin, rate);
        r.range_end = r.range_times->end < 0 ? -1 : std::max(r.range_begin, frame_at(r.range_times->end, rate));
    }
    const y4m_header& header = source->header();
    check_size(header.format);
    check_compare(r, source->frame_count());
    warn_about_range(r, source->frame_count());
    const host_geometry geometry(header.format.width, header.format.height);

    work_queue<frame_item> read_queue(QUEUE_FRAMES), write_queue(QUEUE_FRAMES);
    image_pool pool(geometry.pixels());
    output_buffer output_samples(header.format);
    const sample_tables tables(header.format);  // made once, read by all three threads
    output_file output({r.output, r.input, r.overwrite});
    const stop_signal_action stop_reading_and_writing([&] {
        read_queue.abandon();
        write_queue.abandon();
        pool.abandon();
        output_samples.abandon();
    });
    const bool ranged = r.range_begin > 0 || r.range_end >= 0;
    std::unique_ptr<video_sink> sink;
    try {
        if (writes_y4m(r.output, r.sink)) {
            source->drop_other_packets();  // YUV4MPEG2 holds video alone
            sink = open_y4m_sink(output.stream(), header, source->properties());
        } else {
            sink = open_av_sink(output.stream(), r.output, r.sink, *source, ranged);
        }
    } catch (...) {
        output.discard();  // nothing of the video was written
        throw;
    }

    long long expected = source->estimated_frame_count();
    if (expected >= 0) {
        const long long end = r.range_end < 0 ? expected : std::min(expected, r.range_end);
        expected = std::max(0LL, end - r.range_begin);
    }
    progress_meter progress(!r.quiet && isatty(STDERR_FILENO), expected, av_q2d(av_inv_q(source->properties().frame_rate)));

    stage_times times;
    first_failure failure;
    const auto guarded = [&](auto&& work, work_queue<frame_item>* closes) {
        return [&, work, closes] {
            try {
                work();
                if (closes)
                    closes->close();
            } catch (...) {
                failure.set(std::current_exception());
                read_queue.abandon();
                write_queue.abandon();
                pool.abandon();
                output_samples.abandon();
            }
        };
    };
    std::optional<tool_error> input_failure;
    std::thread reader(
        guarded([&] { input_failure = read_frames(*source, r, geometry, tables, read_queue, pool, times); }, &read_queue));
    bool picture_written = false;
    std::thread writer(guarded(
        [&] {
            write_frames(r, header.format, geometry, tables, *sink, write_queue, progress, pool, output_samples,
                         picture_written, times);
        },
        nullptr));
    guarded(
        [&] {
            filter_frames(r, header.format, geometry, tables, read_queue, write_queue, pool, output_samples, times);
        },
        &write_queue)();
    writer.join();
    if (const int signal = stop_signal())
        stop_now(signal, output, progress, r.output);
    reader.join();

    progress.finish();
    if (const std::string damage = source->damage(); !damage.empty()) {
        if (r.strict && !input_failure)
            input_failure = tool_error(damage + " (--strict)");
        else if (!r.strict)
            std::fprintf(stderr, "sorvane: warning: %s\n", damage.c_str());
    }
    try {
        failure.rethrow();
        sink->finish();  // also after an input cut short: what was written stays a whole file
        if (input_failure)
            throw *input_failure;
        output.commit();
    } catch (const tool_error& e) {
        const std::string kept = output.partial_path();
        throw tool_error(std::string(e.what()) + (kept.empty() ? "" : "; the frames written so far are in " + kept));
    }
    if (r.compare_frame >= 0 && !picture_written)
        throw tool_error("frame " + std::to_string(r.compare_frame) +
                         " is not among the frames written, so there is no comparison picture");
    return {progress.frames(), progress.seconds(), times.summary(progress.frames())};
}
