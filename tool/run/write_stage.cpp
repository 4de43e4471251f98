// The writing stage: the filtered frames converted back where the filter did not, with the other
// streams' packets that came with them, into the sink.
#include <optional>
#include <string>
#include <utility>

#include "tool/conversion/host_samples.h"
#include "tool/run/stages.h"
#include "tool/tool_error.h"
#include "tool/writing/compare_picture.h"

// Writes what the filter hands on, until it is done or the run stops.
void write_frames(video_sink& sink, output_file* output, const std::string& compare_path,
                  const video_properties& input_properties, const frame_layout& layout, run_flow& flow,
                  progress_meter& progress, std::string& picture)
{
    while (auto item = flow.to_writer.pop()) {
        // An item without a frame: its packets are passed on, and no progress is counted.
        if (item->packets_only()) {
            sink.copy(std::move(item->packets));
            continue;
        }
        std::optional<planar_frame> converted = std::move(item->output);
        if (!converted) {
            converted = flow.converted.take();
            // With no buffer to convert into, the stage ends here and this item's packets are not
            // written either.
            if (!converted)
                return;
            // Started after the take, so that waiting for a buffer does not count as conversion
            // time.
            const auto started = stage_times::clock::now();
            from_host_image(layout.format, layout.tables, item->image.data(), layout.geometry.max_w, *converted,
                            &flow.from_editor);
            flow.times.add(stage::from_editor, started);
            flow.converted.converted_one();
            // Handed back before the write, so a slow sink does not keep the image from its next
            // use.
            flow.pool.give_back(std::move(item->image));
        }
        planar_frame& frame = *converted;
        const auto started = stage_times::clock::now();
        // Set for frames converted on either side, since the samples' buffer goes round again and
        // would carry the values of an earlier frame.
        frame.pts = item->pts;
        frame.duration = item->duration;
        frame.alpha = std::move(item->alpha);
        frame.side_data = std::move(item->side_data);
        try {
            // Inside the try, so a failed copy is also reported with the frame's number, and its
            // time counts as writing.
            sink.copy(std::move(item->packets));
            sink.write(frame);
            flow.times.add(stage::write, started);
        } catch (const tool_error& e) {
            throw tool_error("frame " + std::to_string(item->index) + ": " + e.what());
        }
        if (item->original)
            picture = comparison_picture(compare_path, layout.format, input_properties, *item->original, frame);
        // The frame is moved away here, so the comparison picture has to be made first.
        flow.converted.give_back(std::move(frame));
        if (output)
            output->write_back();
        progress.frame_done(sink.frames_held());
    }
}
