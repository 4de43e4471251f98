// The reading stage: frames from the source, in the editor's samples, into the flow.
extern "C" {
#include <libavutil/rational.h>
}

#include <optional>
#include <string>
#include <utility>

#include "tool/conversion/host_samples.h"
#include "tool/run/stages.h"
#include "tool/tool_error.h"

namespace {

// The frame in the editor's samples, in an image of the pool: none once the run has stopped.
std::optional<frame_item> into_editor_image(long long index, planar_frame& frame, bool in_range,
                                            const frame_layout& layout, run_flow& flow)
{
    std::optional<host_image> image = flow.pool.take();
    if (!image)
        return std::nullopt;
    const auto started = stage_times::clock::now();  // not counting the wait for an image
    frame_item item{index, std::move(*image), frame.pts, frame.duration, std::nullopt, std::nullopt, {},
                    std::move(frame.alpha), in_range, std::move(frame.side_data)};
    to_host_image(layout.format, layout.tables, frame, item.image.data(), layout.geometry.max_w, &flow.to_editor);
    extend_beyond_frame(layout.geometry, item.image.data());
    flow.times.add(stage::to_editor, started);
    return item;
}

// Where the compared frame lies against the part, told as soon as the reading shows it: before
// the part where the part's first frame is read (a part in times shows its start only there),
// before any frame is filtered; after it once the reading has left the part (only the frames'
// own times say where it ends), before the output is finished, which would be thrown away.
class compared_frame_place {
public:
    explicit compared_frame_place(long long compared) : frame(compared) {}

    // A frame of the part is read; false where the compared one lies before the part.
    bool part_frame_read(long long index)
    {
        before_part = before_part || (last_in_part < 0 && frame >= 0 && frame < index);
        last_in_part = index;
        return !before_part;
    }
    // Once the part has been read.
    bool outside_part() const { return before_part || (last_in_part >= 0 && frame > last_in_part); }

private:
    long long frame;  // -1: none
    long long last_in_part = -1;
    bool before_part = false;
};

}  // namespace

// Reads until the end of the clip or of the range. A frame the input cannot give ends the
// reading like the end of the clip, so that every frame before it is still filtered and
// written; the failure is kept for the run to report once they are.
void read_frames(video_source& source, input_part& part, long long compare_frame, const frame_layout& layout,
                 run_flow& flow, read_outcome& outcome)
{
    planar_frame frame;
    source.many_packets_kept = [&] {
        frame_item item{-1, {}, 0, 0, std::nullopt, std::nullopt, {}, {}, false, {}};
        source.take_packets(item.packets);
        flow.to_filter.push(std::move(item));  // dropped only when the run stops
    };
    const double time_base = av_q2d(source.properties().time_base);
    const auto seconds = [&](int64_t pts) { return static_cast<double>(pts) * time_base; };
    compared_frame_place compared(compare_frame);
    bool compared_outside_part = false;
    try {
        // A part starting later seeks to its first frame of context where the input allows.
        const long long context = part.first_frame_read();
        const long long first = context > 0 && source.seek_frame(context) ? context : 0;
        for (long long i = first;; ++i) {
            double next_seconds = 0;
            if (part.wants_time_before_reading()) {
                const std::optional<int64_t> pts = source.next_frame_pts();
                if (!pts) {
                    outcome.input_ended = true;
                    break;
                }
                next_seconds = seconds(*pts);
            }
            if (part.passes_over(i, next_seconds)) {
                if (!source.skip(i))
                    break;
                outcome.frames_seen = i + 1;
                continue;
            }
            const auto started = stage_times::clock::now();
            if (!source.read(frame, i)) {
                outcome.input_ended = true;
                break;
            }
            outcome.frames_seen = i + 1;
            flow.times.add(stage::read, started);
            const frame_role role = part.role_of(i, seconds(frame.pts));
            const bool in_range = role == frame_role::in_part;
            if (in_range && !compared.part_frame_read(i))
                break;
            const bool last = role == frame_role::last;  // read for context
            std::optional<frame_item> item = into_editor_image(i, frame, in_range, layout, flow);
            if (!item)
                return;
            if (i == compare_frame)
                item->original = std::move(frame);
            source.take_packets(item->packets);
            if (!flow.to_filter.push(std::move(*item)))
                return;
            if (last)
                break;
        }
        source.take_packets(outcome.tail);
        compared_outside_part = compared.outside_part();
    } catch (const tool_error& e) {
        outcome.input_failure = e;
    }
    source.many_packets_kept = nullptr;
    if (compared_outside_part)
        throw tool_error("--compare " + std::to_string(compare_frame) + ": the output has no such frame");
    flow.to_filter.close();
}
