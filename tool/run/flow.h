// What passes between the stages of a run (reading, filtering, writing), each on its own
// thread: the frames, the images they travel in, the buffers the filtered samples are
// converted back into, the two queues, and the one way to stop them all. The stages talk
// through it alone.
#ifndef SORVANE_TOOL_FLOW_H
#define SORVANE_TOOL_FLOW_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "host/interface/filter.h"
#include "tool/conversion/host_samples.h"
#include "tool/frames/cache_aligned.h"
#include "tool/frames/video_format.h"
#include "tool/host/filter_host.h"
#include "tool/host/thread_pool.h"
#include "tool/reading/video_source.h"
#include "tool/run/pool_stripes.h"
#include "tool/run/stage_times.h"
#include "tool/run/work_queue.h"

// Who converts the filtered samples back: the filter while it would wait for the reader, else the
// writer. Tests choose one side, since both must give the same.
enum class converting_side { whichever_is_free, filter, writer };

constexpr size_t QUEUE_FRAMES = 2;
// The host images there are, which bounds the memory: the current and the next frame in the
// filter's hands, the one just filtered, being converted back, and one the reader converts the
// frame after next into meanwhile. With three, the reader could start only once the way back was
// done, and in stripes on many threads the two conversions take about as long as filtering a
// frame, so the filter waited for them every frame (a fourth took 0.84 to 0.93 of the time on
// 13 processors of a loaded machine, for 12 MB more at 1080p). When the filter holds the
// previous frame too (the first frame of a range), the reader has one image for the next.
constexpr size_t IMAGES_IN_FLIGHT = 4;
// The buffers the filtered samples are converted into: with two, the filter, when it would wait,
// converts a frame back while the writer still writes the one before it.
constexpr size_t OUTPUT_BUFFERS = 2;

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
    std::vector<std::pair<int, std::vector<uint8_t>>> side_data;  // the input frame's, for the encoder
    // Packets alone, handed on in a long stretch without frames: they pass the frames held.
    bool packets_only() const { return index < 0; }
};

// The buffers the filtered samples are converted into. The writer converts into one as a rule;
// the filter takes one for a frame when it would otherwise wait for the next one (a decoder
// slower than the filter), but only while every frame it left to the writer has been converted,
// since the writer needs a buffer for those first.
class output_buffer {
public:
    explicit output_buffer(const video_format& f) : spare(OUTPUT_BUFFERS)
    {
        for (size_t i = 0; i < OUTPUT_BUFFERS; ++i)
            spare.try_push(blank_frame(f));
    }

    // The filter's side.
    std::optional<planar_frame> take_if_free()
    {
        if (left_to_writer.load() > 0)
            return std::nullopt;
        return spare.try_pop();
    }
    void leave_to_writer() { left_to_writer.fetch_add(1); }

    // The writer's side (and the filter's, when it always converts): it waits only while every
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

// The frames' layouts the stages convert between, made once and read by all three threads.
struct frame_layout {
    explicit frame_layout(const video_format& f) : format(f), geometry(f.width, f.height), tables(f) {}
    const video_format format;
    const host_geometry geometry;
    const sample_tables tables;
};

class run_flow {
public:
    explicit run_flow(const frame_layout& layout) : pool(layout.geometry.pixels()), converted(layout.format) {}

    work_queue<frame_item> to_filter{QUEUE_FRAMES}, to_writer{QUEUE_FRAMES};
    image_pool pool;
    output_buffer converted;
    stage_times times;
    // The conversions' own threads, as many each way as the plug-in's, once they are there: on
    // the plug-in's threads, taking turns with its calls, they were slower (measured in
    // docs/speed.md).
    std::optional<thread_pool> to_editor_threads, from_editor_threads;
    pool_stripes to_editor, from_editor;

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
    void done(bool run_flow::*side)
    {
        std::lock_guard lock(done_mutex);
        this->*side = true;
        done_changed.notify_all();
    }
    // Waits for the reader or the writer to be done, or for a stop signal, which a thread blocked
    // on a pipe must not hold up; false for the signal.
    bool wait_until_done(bool run_flow::*side)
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

// Runs a stage; what it throws stops the others.
template <class Work>
void guarded(run_flow& flow, Work work)
{
    try {
        work();
    } catch (...) {
        flow.abandon(std::current_exception());
    }
}

#endif
