// The filtering stage: each frame through the plug-in, as the editor calls it, and on to the
// writer, converted back here when the filter would otherwise wait.
#include <iterator>
#include <optional>
#include <utility>

#include "tool/conversion/host_samples.h"
#include "tool/host/filter_host.h"
#include "tool/run/stages.h"

namespace {

// Whether the filter converts this frame back itself.
std::optional<planar_frame> converted_by_filter(converting_side converts_back, run_flow& flow)
{
    switch (converts_back) {
    case converting_side::filter:
        return flow.converted.take();
    case converting_side::writer:
        return std::nullopt;
    case converting_side::whichever_is_free:
        break;
    }
    return flow.to_filter.would_wait() ? flow.converted.take_if_free() : std::nullopt;
}

// The filtered frame back into the writer's samples here, or left for the writer to convert;
// its image goes back to the pool once converted.
void convert_back(frame_item& item, converting_side converts_back, const frame_layout& layout, run_flow& flow)
{
    item.output = converted_by_filter(converts_back, flow);
    if (!item.output) {
        flow.converted.leave_to_writer();
        return;
    }
    const auto converting = stage_times::clock::now();
    from_host_image(layout.format, layout.tables, item.image.data(), layout.geometry.max_w, *item.output,
                    &flow.from_editor);
    flow.times.add(stage::from_editor, converting);
    flow.pool.give_back(std::move(item.image));
}

}  // namespace

// Each frame is filtered in its own image, which then goes to the writer; the one before it
// is kept only until the first call, the only one that may ask for it.
void filter_frames(const filter_settings& settings, int threads, converting_side converts_back,
                   const frame_layout& layout, run_flow& flow, after_part_packets& after_part)
{
    filter_host host(settings, layout.geometry, threads);
    other_packets carried;  // those of frames read for context only
    // The next frame. Packets alone go on to the writer at once, after those held here, which
    // were read before them; nothing when the reading has ended or the writer has stopped.
    const auto pop_frame = [&](std::optional<frame_item>& held) {
        for (;;) {
            std::optional<frame_item> item = flow.to_filter.pop();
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
            if (!flow.to_writer.push(std::move(*item)))
                return std::optional<frame_item>();
        }
    };
    auto waited = stage_times::clock::now();
    std::optional<frame_item> none, prev, cur = pop_frame(none);
    bool part_begun = false;
    while (cur) {
        std::optional<frame_item> next = pop_frame(cur);
        waited = flow.times.add(stage::filter_waits, waited);
        if (cur->in_range) {
            const bool prev_adjacent = prev && prev->index == cur->index - 1;
            const auto started = stage_times::clock::now();
            host.filter(cur->index, prev_adjacent ? prev->image.data() : nullptr, cur->image.data(),
                        next ? next->image.data() : nullptr);
            flow.times.add(stage::filter, started);
            if (prev)
                flow.pool.give_back(std::move(prev->image));
            prev.reset();
            if (!carried.empty()) {
                cur->packets.insert(cur->packets.begin(), std::make_move_iterator(carried.begin()),
                                    std::make_move_iterator(carried.end()));
                carried.clear();
            }
            convert_back(*cur, converts_back, layout, flow);
            waited = stage_times::clock::now();
            part_begun = true;
            if (!flow.to_writer.push(std::move(*cur)))
                return;
        } else {
            if (part_begun && after_part.first_pts == AV_NOPTS_VALUE)
                after_part.first_pts = cur->pts;
            std::move(cur->packets.begin(), cur->packets.end(), std::back_inserter(carried));
            cur->packets.clear();
            if (prev)
                flow.pool.give_back(std::move(prev->image));
            prev = std::move(cur);
        }
        cur = std::move(next);
    }
    // The last of them may start within the range's last frame: the sink cuts it to end there.
    after_part.packets = std::move(carried);
    flow.to_writer.close();
}
