#include "tool/host/filter_host.h"

#include <atomic>
#include <cstring>

#include "host/filter_table.h"
#include "tool/tool_error.h"

namespace {

// The host the thread service belongs to: the service is handed nothing that names it.
std::atomic<filter_host*> live_host = nullptr;

}  // namespace

host_geometry::host_geometry(int width, int height) : w(width), h(height)
{
    // A multiple of 16 pixels per row leaves no samples past the plug-in's last block of 16,
    // which it would leave at the host's scale.
    max_w = (width + 15) / 16 * 16;
    max_h = (height + 1) / 2 * 2;
}

void extend_beyond_frame(const host_geometry& g, PIXEL_YC* image)
{
    for (int y = 0; y < g.h; ++y) {
        PIXEL_YC* row = image + static_cast<size_t>(y) * g.max_w;
        for (int x = g.w; x < g.max_w; ++x)
            row[x] = row[g.w - 1];
    }
    if (g.max_h > g.h) {
        const PIXEL_YC* above = image + static_cast<size_t>(g.h - 1) * g.max_w;
        PIXEL_YC* row = image + static_cast<size_t>(g.h) * g.max_w;
        for (int x = 0; x < g.max_w; ++x)
            row[x] = {static_cast<short>(above[x].y >> 3), static_cast<short>(above[x].cb >> 3),
                      static_cast<short>(above[x].cr >> 3)};
    }
}

filter_host::filter_host(const filter_settings& s, const host_geometry& g, int thread_count)
    : table(GetFilterTable()), track(s.track), check{s.check}, geometry(g), threads(thread_count)
{
    if (filter_host* none = nullptr; !live_host.compare_exchange_strong(none, this))
        throw tool_error("a second host for the plug-in while one is live");
    filter_state.track = track.data();
    filter_state.check = check;
    filter_state.exfunc = &exfunc;
    exfunc.get_ycp_filtering = get_ycp_filtering;
    exfunc.is_filter_active = is_filter_active;
    exfunc.filter_window_update = filter_window_update;
    exfunc.exec_multi_thread_func = exec_multi_thread_func;
    table->func_init(&filter_state);
}

filter_host::~filter_host()
{
    table->func_exit(&filter_state);
    live_host = nullptr;
}

void filter_host::filter(long long index, const PIXEL_YC* prev, PIXEL_YC* cur, const PIXEL_YC* next)
{
    current = index;
    window[0] = prev;
    window[1] = cur;
    window[2] = next;
    FILTER_PROC_INFO info{};
    info.ycp_edit = cur;
    info.w = geometry.w;
    info.h = geometry.h;
    info.max_w = geometry.max_w;
    info.max_h = geometry.max_h;
    info.frame = static_cast<int>(index);
    // The plug-in only needs to know whether a next frame exists.
    info.frame_n = static_cast<int>(index + (next ? 2 : 1));
    info.editp = this;
    table->func_proc(&filter_state, &info);
}

PIXEL_YC* filter_host::get_ycp_filtering(FILTER*, void* editp, int n, void*)
{
    const auto* host = static_cast<const filter_host*>(editp);
    const long long offset = n - host->current;
    if (offset < -1 || offset > 1)
        return nullptr;
    return const_cast<PIXEL_YC*>(host->window[offset + 1]);
}

BOOL filter_host::is_filter_active(FILTER*)
{
    return 1;
}

BOOL filter_host::filter_window_update(FILTER*)
{
    return 1;
}

BOOL filter_host::exec_multi_thread_func(MULTI_THREAD_FUNC func, void* param1, void* param2)
{
    filter_host* host = live_host.load();
    return host && func && host->threads.run(func, param1, param2) ? 1 : 0;
}
