// One host session, the same on every build: made-up frames, a walk through them with seeks,
// a resize, a failed fetch, every setting and a reset. Run on the Linux and the Windows build
// of the plug-in, it must give the same samples.
#ifndef SORVANE_TESTS_WINDOWS_FIXED_SESSION_H
#define SORVANE_TESTS_WINDOWS_FIXED_SESSION_H

#include <cstdint>
#include <vector>

#include "host/filter.h"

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
inline void paint(int n, int max_w, int max_h, PIXEL_YC* image)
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
        image[i] = {static_cast<short>(200 + 30 * (i % max_w) + noise), static_cast<short>(noise * 3),
                    static_cast<short>(-noise)};
        if (next() % 97 == 0)
            image[i].y = (next() & 1) ? 32767 : -32768;
    }
}

struct host {
    FILTER filter{};
    EXFUNC exfunc{};
    int track[4] = {};
    int check[1] = {};
    int max_w = 0, max_h = 0;
    std::vector<PIXEL_YC> delivered;

    static PIXEL_YC* fetch(FILTER*, void* editp, int n, void*)
    {
        auto* h = static_cast<host*>(editp);
        if (n == FAILING_FRAME)
            return nullptr;
        h->delivered.assign(static_cast<size_t>(h->max_w) * h->max_h, PIXEL_YC{});
        paint(n, h->max_w, h->max_h, h->delivered.data());
        return h->delivered.data();
    }
    static BOOL active(FILTER*) { return 1; }
};

// Runs the session and returns every output image, one after the other.
inline std::vector<PIXEL_YC> run(FILTER_DLL* table)
{
    host h;
    h.filter.track = h.track;
    h.filter.check = h.check;
    h.filter.exfunc = &h.exfunc;
    h.exfunc.get_ycp_filtering = host::fetch;
    h.exfunc.is_filter_active = host::active;
    table->func_init(&h.filter);
    std::vector<PIXEL_YC> outputs;
    for (const step& s : steps()) {
        for (int k = 0; k < 4; ++k)
            h.track[k] = s.track[k];
        h.check[0] = s.check;
        if (s.reset)
            table->func_update(&h.filter, 0);
        h.max_w = s.max_w;
        h.max_h = s.max_h;
        std::vector<PIXEL_YC> edit(static_cast<size_t>(s.max_w) * s.max_h, PIXEL_YC{1, 2, 3});
        FILTER_PROC_INFO info{};
        info.ycp_edit = edit.data();
        info.w = s.w;
        info.h = s.h;
        info.max_w = s.max_w;
        info.max_h = s.max_h;
        info.frame = s.frame;
        info.frame_n = FRAME_N;
        info.editp = &h;
        table->func_proc(&h.filter, &info);
        outputs.insert(outputs.end(), edit.begin(), edit.end());
    }
    table->func_exit(&h.filter);
    return outputs;
}

}  // namespace fixed_session

#endif
