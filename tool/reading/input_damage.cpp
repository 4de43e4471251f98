#include "tool/reading/input_damage.h"

#include <algorithm>
#include <cstdio>

// An early end is told by every stream stopping before the container's announced end, never by
// one stream alone (audio may outlast the video, a count may be off by one).
std::string input_damage::describe(const end_of_input& end) const
{
    std::string said;
    const auto add = [&said](const std::string& what) { said += (said.empty() ? "" : "; ") + what; };
    char text[200];
    if (corrupt + concealed + skipped > 0) {
        std::snprintf(text, sizeof text,
                      "the video is damaged from %.2f s: %lld packets damaged, %lld frames concealed, %lld not decodable",
                      damage_at, corrupt, concealed, skipped);
        add(text);
    }
    if (!skipped_by_container.empty())
        add("the input is damaged (" + skipped_by_container + ")");
    if (others_corrupt > 0)
        add("the other streams are damaged: " + std::to_string(others_corrupt) + " packets");
    if (!read_error.empty()) {
        std::snprintf(text, sizeof text, "the input cannot be read past %.2f s (%s)", std::max(0.0, end.video_end),
                      read_error.c_str());
        add(text);
    }
    if (end.read_whole && end.announced_duration > 0 && input_end > -HUGE_VAL) {
        // Formats differ on whether the duration counts from the start or from 0: the earlier
        // end is taken.
        const double announced = std::min(end.start + end.announced_duration, end.announced_duration);
        if (input_end + std::max(2 * end.frame_seconds, 0.1) < announced) {
            std::snprintf(text, sizeof text, "the input ends at %.2f s of the %.2f s it announces (%lld frames)",
                          std::max(0.0, end.video_end), announced - end.start, end.frames);
            add(text);
        }
    }
    return said;
}
