// One host session, the same on every build: made-up frames, a walk through them with seeks,
// a resize, a failed fetch, every setting and a reset, on three of the host's threads. Run on
// the Linux and the Windows build of the plug-in, it must give the same samples.
#ifndef SORVANE_TESTS_WINDOWS_FIXED_SESSION_H
#define SORVANE_TESTS_WINDOWS_FIXED_SESSION_H

#include <cstdint>
#include <vector>

#include "tests/support/editor_host.h"

namespace fixed_session {

struct step {
    int frame, w, h, max_w, max_h;
    int track[4];
    int check;
    bool reset;
};

constexpr int FRAME_N = 14;
constexpr int FAILING_FRAME = 9;

inline const std::vector<step>& steps()
{
    static const std::vector<step> s = {
        {0, 45, 31, 52, 32, {5, 5, 5, 5}, 0, false},  {1, 45, 31, 52, 32, {5, 5, 5, 5}, 0, false},
        {2, 45, 31, 52, 32, {3, 7, 2, 9}, 1, true},   {3, 45, 31, 52, 32, {3, 7, 2, 9}, 1, false},
        {8, 45, 31, 52, 32, {10, 10, 10, 10}, 2, false}, {9, 45, 31, 52, 32, {0, 0, 0, 0}, 1, true},
        {10, 64, 20, 64, 20, {1, 2, 3, 4}, 1, false}, {11, 64, 20, 64, 20, {6, 5, 4, 3}, 0, false},
        {13, 64, 20, 64, 20, {5, 5, 5, 5}, 1, false}, {12, 64, 20, 64, 20, {8, 1, 8, 1}, 1, true},
    };
    return s;
}

// Frame n as the host delivers it: noise around a gradient, with a few extremes.
inline void paint(int n, int max_w, int max_h, editor::pixel_yc* image)
{
    uint32_t state = 2463534242u + 977u * static_cast<uint32_t>(n);
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int i = 0; i < max_w * max_h; ++i) {
        const int noise = static_cast<int>(next() % 161) - 80;
        image[i] = {static_cast<int16_t>(200 + 30 * (i % max_w) + noise), static_cast<int16_t>(noise * 3),
                    static_cast<int16_t>(-noise)};
        if (next() % 97 == 0)
            image[i].y = (next() & 1) ? 32767 : -32768;
    }
}

struct result {
    std::vector<editor::pixel_yc> outputs;  // every output image, one after the other
    std::vector<std::string> faults;        // what the host saw the plug-in do wrong
};

// table: what the plug-in's GetFilterTable returned.
inline result run(void* table)
{
    editor_host host(table);
    host.use_threads(3);
    host.frame_n = FRAME_N;
    host.failing = {FAILING_FRAME};
    host.paint = [&host](int n, editor::pixel_yc* image) {
        paint(n, host.geometry.max_w, host.geometry.max_h, image);
    };
    host.init();
    result r;
    for (const step& s : steps()) {
        for (int k = 0; k < 4; ++k)
            host.track[k] = s.track[k];
        host.check[0] = s.check;
        if (s.reset)
            host.update();
        host.geometry = {s.w, s.h, s.max_w, s.max_h};
        std::vector<editor::pixel_yc> edit(static_cast<size_t>(s.max_w) * s.max_h, editor::pixel_yc{1, 2, 3});
        host.proc(s.frame, edit.data());
        r.outputs.insert(r.outputs.end(), edit.begin(), edit.end());
    }
    host.exit();
    r.faults = host.faults;
    return r;
}

}  // namespace fixed_session

#endif
