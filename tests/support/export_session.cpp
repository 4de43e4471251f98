#include "tests/support/export_session.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/editor_host.h"
#include "tests/support/reference_model.h"

namespace {

constexpr int FRAME_N = 10;
constexpr editor_geometry GEOMETRY{45, 31, 52, 32};
constexpr int THREADS = 3;

struct export_case {
    int preview_first, preview_last;  // played before the pictures change
    int first, last;                  // the frames written
};

// The whole clip after the first frames were played, and a part whose frames and neighbours
// the preview left in the cache.
const export_case CASES[] = {{0, 3, 0, FRAME_N - 1}, {5, 8, 2, 6}};

// Noise around one level that straddles the thresholds at the default settings, so that a
// neighbour from the old pictures still counts and changes the mean. `edit` picks the
// pictures: 0 before the change, 1 after.
void paint(editor::pixel_yc* image, int edit, int n)
{
    paint_noise(image, GEOMETRY, n + 1000 * edit, 1600, 60);
}

std::string run_case(void* table, const export_case& c)
{
    std::ostringstream case_name;
    case_name << "previewed " << c.preview_first << "-" << c.preview_last << ", exported " << c.first << "-"
              << c.last << ": ";
    const std::string where = case_name.str();
    editor_host host(table);
    host.use_threads(THREADS);
    host.geometry = GEOMETRY;
    host.frame_n = FRAME_N;
    host.init();
    int edit = 0;
    host.paint = [&edit](int n, editor::pixel_yc* image) { paint(image, edit, n); };
    for (int frame = c.preview_first; frame <= c.preview_last; ++frame) {
        host.fresh_edit();
        host.proc(frame);
    }
    edit = 1;

    reference_model model;
    model.init(true);
    const auto fetch = [](int n) -> std::optional<std::vector<editor::pixel_yc>> {
        std::vector<editor::pixel_yc> image(static_cast<size_t>(GEOMETRY.max_w) * GEOMETRY.max_h);
        paint(image.data(), 1, n);
        return image;
    };
    if (host.save_start(c.first, c.last) == 0)
        return where + "func_save_start refused the export";
    for (int frame = c.first; frame <= c.last; ++frame) {
        host.fresh_edit();
        std::vector<editor::pixel_yc> expected = host.edit;
        host.fetches.clear();
        host.proc(frame);
        const model_call call{GEOMETRY.w, GEOMETRY.h, GEOMETRY.max_w, GEOMETRY.max_h, frame, FRAME_N,
                              {host.track[0], host.track[1], host.track[2], host.track[3]}, host.check[0]};
        const std::vector<int> expected_fetches = model.proc(call, expected, fetch);
        const std::string at = where + "frame " + std::to_string(frame) + " ";
        if (!host.faults.empty())
            return at + host.faults.front();
        const std::string difference =
            difference_from_model(host.fetches, expected_fetches, host.edit, expected, GEOMETRY.max_w);
        if (!difference.empty())
            return at + "is not the new pictures filtered from an empty cache: " + difference;
    }
    if (host.save_end() == 0)
        return where + "func_save_end reported a failure";
    host.exit();
    return host.faults.empty() ? std::string() : where + "at the end: " + host.faults.front();
}

}  // namespace

std::string run_export_sessions(void* table)
{
    for (const export_case& c : CASES) {
        const std::string difference = run_case(table, c);
        if (!difference.empty())
            return difference;
    }
    return {};
}
