/*
 * Plays the host's part for a plug-in's callback table: the constructor wires a filter and its
 * service table to static callbacks, and proc() packs the geometry into a FILTER_PROC_INFO for
 * func_proc. Fetches find their host through editp; the other two callbacks go through
 * current_host, so they act on the host constructed last.
 */
#include "tests/support/test_host.h"

#include <cstdint>

namespace {

test_host* current_host = nullptr;

}  // namespace

test_host::test_host(FILTER_DLL* t) : table(t)
{
    current_host = this;
    filter.track = track;
    filter.check = check;
    filter.exfunc = &exfunc;
    exfunc.get_ycp_filtering = get_ycp_filtering;
    exfunc.is_filter_active = is_filter_active;
    exfunc.filter_window_update = filter_window_update;
    paint = [this](int n, PIXEL_YC* image) { paint_noise(image, geometry, n, 1600, 400); };
    fresh_edit();
}

test_host::~test_host()
{
    // An older host destroyed after a newer one was made must leave the newer one's pointer in
    // place.
    if (current_host == this)
        current_host = nullptr;
}

void test_host::fresh_edit()
{
    edit.assign(static_cast<size_t>(geometry.max_w) * geometry.max_h, PIXEL_YC{0x1111, 0x2222, 0x3333});
}

BOOL test_host::init()
{
    return table->func_init(&filter);
}

BOOL test_host::exit()
{
    return table->func_exit(&filter);
}

BOOL test_host::update()
{
    return table->func_update(&filter, 0);
}

BOOL test_host::proc(int frame)
{
    return proc(frame, edit.data());
}

BOOL test_host::proc(int frame, PIXEL_YC* ycp_edit)
{
    FILTER_PROC_INFO info{};
    info.ycp_edit = ycp_edit;
    info.w = geometry.w;
    info.h = geometry.h;
    info.max_w = geometry.max_w;
    info.max_h = geometry.max_h;
    info.frame = frame;
    info.frame_n = frame_n;
    info.editp = this;
    const BOOL result = table->func_proc(&filter, &info);
    // A fetched image lives no longer than the func_proc call that asked for it, so a pointer kept
    // for the next frame dangles and a sanitizer can report its use.
    delivered.reset();
    return result;
}

PIXEL_YC* test_host::get_ycp_filtering(FILTER*, void* editp, int n, void*)
{
    auto* host = static_cast<test_host*>(editp);
    // Recorded before the failure check, so a refused fetch is listed too.
    host->fetches.push_back(n);
    // The previous image is only valid until the next call into the host.
    host->delivered.reset();
    if (host->failing.count(n))
        return nullptr;
    const size_t pixels = static_cast<size_t>(host->geometry.max_w) * host->geometry.max_h;
    host->delivered.reset(new PIXEL_YC[pixels]);
    host->paint(n, host->delivered.get());
    return host->delivered.get();
}

BOOL test_host::is_filter_active(FILTER*)
{
    auto& answers = current_host->answers;
    if (answers.empty())
        return current_host->active;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

BOOL test_host::filter_window_update(FILTER*)
{
    ++current_host->window_updates;
    return 1;
}

void paint_noise(PIXEL_YC* image, const host_geometry& g, int n, int base, int spread)
{
    // Xorshift never leaves a zero state. The n + 1 keeps frame 0 off it, and as the multiplier is
    // odd, only n = -1 would give a zero seed.
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(n + 1);
    const auto next = [&state, spread] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // With a spread of 400 the remainder runs from 0 to 800, which the subtraction shifts to
        // -400 to 400.
        return static_cast<int>(state % static_cast<uint32_t>(2 * spread + 1)) - spread;
    };
    for (long long i = 0; i < static_cast<long long>(g.max_w) * g.max_h; ++i)
        image[i] = PIXEL_YC{static_cast<short>(base + next()), static_cast<short>(next()), static_cast<short>(next())};
}
