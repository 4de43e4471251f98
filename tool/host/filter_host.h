// Plays the editor for the plug-in: its settings, its images and its frame service. The
// plug-in is reached only through GetFilterTable and the host's types.
#ifndef SORVANE_TOOL_FILTER_HOST_H
#define SORVANE_TOOL_FILTER_HOST_H

#include <cstddef>
#include <vector>

#include "host/interface/filter.h"
#include "tool/host/declared_settings.h"
#include "tool/host/thread_pool.h"


// The host's images for one frame size. They are wider and taller than the frame so that the
// plug-in's working size fits, and what lies outside the frame continues it: the last column
// repeated, and an odd height's extra row given as the row above it already at the plug-in's
// working scale (the plug-in reads that row without converting it).
struct host_geometry {
    int w, h, max_w, max_h;
    explicit host_geometry(int width, int height);
    size_t pixels() const { return static_cast<size_t>(max_w) * max_h; }
};

void extend_beyond_frame(const host_geometry& g, PIXEL_YC* image);

// The plug-in's state is the process's, so one host at a time.
class filter_host {
public:
    // `threads`: how many the thread service runs a function on, made here once.
    filter_host(const filter_settings& settings, const host_geometry& geometry, int threads = 1);
    ~filter_host();
    filter_host(const filter_host&) = delete;
    filter_host& operator=(const filter_host&) = delete;

    // Filters frame `index` in place (geometry.pixels() pixels). prev and next are the frames
    // around it, null where the clip has none or no longer has them. The plug-in splits the
    // previous and the current frame it fetches in full before it writes its output; only the
    // next frame, fetched last, is split while the output is written, and in order it is the
    // only one fetched. So the frame's own image can take the output.
    void filter(long long index, const PIXEL_YC* prev, PIXEL_YC* cur, const PIXEL_YC* next);

    // The service table handed to the plug-in.
    const EXFUNC& services() const { return exfunc; }

private:
    static PIXEL_YC* get_ycp_filtering(FILTER* fp, void* editp, int n, void* reserve);
    static BOOL is_filter_active(FILTER* fp);
    static BOOL filter_window_update(FILTER* fp);
    static BOOL exec_multi_thread_func(MULTI_THREAD_FUNC func, void* param1, void* param2);

    FILTER_DLL* table;
    FILTER filter_state{};
    EXFUNC exfunc{};
    std::vector<int> track;
    int check[1];
    host_geometry geometry;
    long long current = 0;
    const PIXEL_YC* window[3] = {};
    thread_pool threads;
};

#endif
