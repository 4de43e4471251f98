/*
 * Drives a plug-in and the reference model through the same random calls and reports the first
 * place where they part. A session draws its choices from one seeded generator, so its seed and
 * thread count fix the calls it makes. Before a call it may move the frame or change the settings,
 * the size, the content or the failing frames; then host and model filter copies of one image, and
 * fetches and pixels are compared. Both sides keep a cache between calls, so a reset or exit given
 * to one must also be given to the other.
 */
#include "tests/support/random_sessions.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "tests/support/editor_host.h"
#include "tests/support/reference_model.h"

namespace {

constexpr int CALLS_PER_SESSION = 24;

// Frame content: noise that straddles the thresholds, sometimes extremes that saturate, and
// sometimes anything at all. Deterministic in (clip, n).
void paint_frame(editor::pixel_yc* image, const editor_geometry& g, uint32_t clip, int n)
{
    // Seeded per frame, so the host's paint and the model's fetch can each build frame n on their
    // own, in any order, and get the same pixels.
    std::mt19937 rng(clip * 7919u + static_cast<uint32_t>(n));
    const int style = static_cast<int>(clip % 4);
    std::uniform_int_distribution<int> noise(-96, 96), any(-32768, 32767), pick(0, 99);
    const int base_y = static_cast<int>(clip % 4000);
    for (long long i = 0; i < static_cast<long long>(g.max_w) * g.max_h; ++i) {
        editor::pixel_yc& p = image[i];
        if (style == 3) {
            p = {static_cast<int16_t>(any(rng)), static_cast<int16_t>(any(rng)), static_cast<int16_t>(any(rng))};
            continue;
        }
        // The model shifts samples right by 3, so noise of 96 either way becomes 12, close to the
        // slider values 0 to 10. Luma peaks at 3999 + 96 + 240 = 4335, well inside 16 bits.
        p = {static_cast<int16_t>(base_y + noise(rng) + (i % 7) * 40), static_cast<int16_t>(noise(rng) - 300),
             static_cast<int16_t>(noise(rng) + 200)};
        if (style == 2 && pick(rng) < 10)
            p.y = pick(rng) < 50 ? 32767 : -32768;
    }
}

editor_geometry random_geometry(std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick(0, 99);
    const int w = std::uniform_int_distribution<int>(1, 37)(rng);
    const int h = std::uniform_int_distribution<int>(3, 19)(rng);
    // w 5 and h 7 both round up to 8. In three draws of ten max_w lies between w and the aligned
    // width, so the last aligned columns can fall outside the row.
    const int aligned_w = (w + 3) / 4 * 4, aligned_h = (h + 1) / 2 * 2;
    int max_w = pick(rng) < 70 ? aligned_w + std::uniform_int_distribution<int>(0, 5)(rng)
                               : std::uniform_int_distribution<int>(w, aligned_w)(rng);
    int max_h = pick(rng) < 70 ? aligned_h + std::uniform_int_distribution<int>(0, 2)(rng) : h;
    const int unfit = pick(rng);
    // Too few rows: the model needs at least 3 and otherwise leaves the image alone.
    if (unfit < 3)
        return {w, std::uniform_int_distribution<int>(0, 2)(rng), max_w, max_h};
    if (unfit < 5)
        return {max_w + 1, h, max_w, max_h};  // wider than its rows
    return {w, h, max_w, max_h};
}

class session {
public:
    session(void* table, uint32_t seed, int threads) : rng(seed), host(table) { host.use_threads(threads); }

    // Empty when every call matched.
    std::string run()
    {
        host.init();
        model.init(true);
        new_clip();
        host.geometry = random_geometry(rng);
        int frame = pick(0, frame_n - 1);
        for (int call = 0; call < CALLS_PER_SESSION; ++call) {
            // Values from 94 up change nothing, so the same frame is filtered again.
            const int action = pick(0, 99);
            if (action < 45)
                frame += 1;
            else if (action < 52)
                frame -= 1;
            else if (action < 62)
                frame = pick(0, frame_n - 1);
            else if (action < 66)
                frame = pick(0, 1) ? -pick(1, 6) : frame_n + pick(0, 3);  // outside the clip
            else if (action < 74)
                change_settings();
            else if (action < 78) {
                ++version;  // the filters ahead changed; only a cache reset shows it
                host.update();
                model.update();
            } else if (action < 84)
                host.geometry = random_geometry(rng);
            else if (action < 90)
                change_failures();
            else if (action < 92) {
                // model.exit() leaves `runs` as it was, so only the host needs a second init.
                host.exit();
                model.exit();
                host.init();
            } else if (action < 94) {
                // Neither side is told of the new clip, so the model goes on using frames it has
                // cached under the same numbers.
                new_clip();
                frame = std::min(frame, frame_n - 1);
            }
            // Playing on may leave the clip by a few frames, which is wanted; beyond that it
            // starts again at 0.
            if (frame > frame_n + 3 || frame < -6)
                frame = 0;
            const std::string difference = compare(frame);
            if (!difference.empty())
                return "call " + std::to_string(call) + ": " + difference;
        }
        host.exit();
        model.exit();
        return host.faults.empty() ? std::string() : "at the end: " + host.faults.front();
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void new_clip()
    {
        clip = static_cast<uint32_t>(rng());
        frame_n = pick(1, 12);
        host.frame_n = frame_n;
    }

    void change_settings()
    {
        for (int& t : host.track)
            t = pick(0, 20) == 0 ? pick(-40000, 40000) : pick(0, 10);
        // Only 1 selects the strong mode in the model, so 2 must filter as 0 does.
        host.check[0] = pick(0, 2);
        if (pick(0, 3))  // the host tells of a change, mostly
        {
            host.update();
            model.update();
        }
    }

    void change_failures()
    {
        // One time in three no frame fails afterwards. Otherwise one to three numbers are drawn,
        // and a repeated one just makes the set smaller.
        host.failing.clear();
        if (pick(0, 2))
            for (int i = pick(1, 3); i > 0; --i)
                host.failing.insert(pick(0, frame_n - 1));
    }

    std::string compare(int frame)
    {
        const editor_geometry g = host.geometry;
        const uint32_t content = clip + 104729u * version;
        // Set anew for each call, as the lambda holds copies of the geometry and content, and
        // either may have changed.
        host.paint = [g, content](int n, editor::pixel_yc* image) { paint_frame(image, g, content, n); };

        std::vector<editor::pixel_yc> edit(static_cast<size_t>(g.max_w) * g.max_h);
        // Content unlike that of the fetched frames, so output computed from this image instead of
        // from the fetched ones shows as a difference.
        paint_frame(edit.data(), g, content ^ 0xA5A5u, -1);
        std::vector<editor::pixel_yc> expected = edit;

        host.fetches.clear();
        const int result = host.proc(frame, edit.data());

        const model_call call{g.w, g.h, g.max_w, g.max_h, frame, frame_n,
                              {host.track[0], host.track[1], host.track[2], host.track[3]}, host.check[0]};
        // The model records a request before it calls this, so a failing frame still counts as a
        // fetch.
        const auto fetch = [&](int n) -> std::optional<std::vector<editor::pixel_yc>> {
            if (host.failing.count(n))
                return std::nullopt;
            std::vector<editor::pixel_yc> image(static_cast<size_t>(g.max_w) * g.max_h);
            paint_frame(image.data(), g, content, n);
            return image;
        };
        const std::vector<int> expected_fetches = model.proc(call, expected, fetch);

        std::ostringstream where;
        where << "frame " << frame << " of " << frame_n << ", w " << g.w << " h " << g.h << " max " << g.max_w << "x"
              << g.max_h << ", track " << call.track[0] << " " << call.track[1] << " " << call.track[2] << " "
              << call.track[3] << ", check " << call.check << ": ";
        if (!host.faults.empty())
            return where.str() + host.faults.front();
        // The result must be 1 even where the model leaves the image alone, as with an unfit size
        // or an undelivered frame.
        if (result != 1)
            return where.str() + "func_proc returned " + std::to_string(result);
        const std::string difference =
            difference_from_model(host.fetches, expected_fetches, edit, expected, g.max_w);
        return difference.empty() ? std::string() : where.str() + difference;
    }

    std::mt19937 rng;
    editor_host host;
    reference_model model;
    uint32_t clip = 0;
    uint32_t version = 0;
    int frame_n = 1;
};

}  // namespace

std::string run_random_sessions(void* table, uint32_t first_seed, int sessions, int threads)
{
    for (int i = 0; i < sessions; ++i) {
        const uint32_t seed = first_seed + static_cast<uint32_t>(i);
        const std::string difference = session(table, seed, threads).run();
        if (!difference.empty())
            return "session seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads, " + difference;
    }
    return {};
}

int session_count(int all)
{
    const char* text = std::getenv("SORVANE_TEST_SESSIONS");
    if (!text)
        return all;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // "12x" leaves `end` at the x and gives -1, as do an empty value and a count above `all`.
    return *text && *end == 0 && n >= 1 && n <= all ? static_cast<int>(n) : -1;
}
