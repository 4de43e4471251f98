/*
 * Plays the editor for a plug-in's filter table: it calls the table's functions and answers the
 * services they call back. A test sets the public fields, calls fresh_edit after a size change,
 * then proc; the plug-in's fetches during that call come back through static functions that find
 * the host by a global pointer. Misuse of a service is recorded as a fault and does not stop the
 * run, so a test has to look at the list of faults.
 */
#include "tests/support/editor_host.h"

#include <array>
#include <cstdint>
#include <utility>

namespace {

// The services receive no pointer to the host, so they reach it here. The host constructed last
// takes the calls.
editor_host* current_host = nullptr;

// A slot the plug-in must never call. Called with whatever arguments, it only records its
// index: cdecl leaves the arguments to the caller to remove.
template <int SLOT>
void EDITOR_CDECL trap()
{
    if (current_host)
        current_host->fault("the service at slot " + std::to_string(SLOT) + " was called" +
                            (worker_threads::on_worker() ? " from a worker thread" : ""));
}

// Makes one function per slot, since a trap has no argument it could learn its index from.
template <int... SLOT>
std::array<editor::service, sizeof...(SLOT)> make_traps(std::integer_sequence<int, SLOT...>)
{
    return {&trap<SLOT>...};
}

const std::array<editor::service, editor::SERVICE_SLOTS> TRAPS =
    make_traps(std::make_integer_sequence<int, editor::SERVICE_SLOTS>());

}  // namespace

editor_host::editor_host(void* t) : table(static_cast<editor::filter_dll*>(t))
{
    current_host = this;
    // Every slot is trapped first; the services the host does offer then replace their traps, the
    // threading one in use_threads.
    for (int i = 0; i < editor::SERVICE_SLOTS; ++i)
        services[i] = TRAPS[i];
    services[editor::SLOT_FILTER_WINDOW_UPDATE] = reinterpret_cast<editor::service>(&filter_window_update);
    services[editor::SLOT_IS_FILTER_ACTIVE] = reinterpret_cast<editor::service>(&is_filter_active);
    services[editor::SLOT_GET_YCP_FILTERING] = reinterpret_cast<editor::service>(&get_ycp_filtering);
    // The filter points into the host's own arrays, so a test changes a setting by writing
    // host.track or host.check.
    filter.track = track;
    filter.check = check;
    filter.exfunc = services;
    paint = [this](int n, editor::pixel_yc* image) { paint_noise(image, geometry, n, 1600, 400); };
    fresh_edit();
    // Made now, before a test may fill the address space.
    use_threads(1);
}

// The old pool goes before the new one is made. A count of 0 leaves the slot null, not trapped,
// which is how the plug-in sees an editor without the service.
void editor_host::use_threads(int count)
{
    pool.reset();
    if (count > 0)
        pool = std::make_unique<worker_threads>(count);
    services[editor::SLOT_EXEC_MULTI_THREAD_FUNC] =
        count > 0 ? reinterpret_cast<editor::service>(&exec_multi_thread_func) : nullptr;
}

editor_host::~editor_host()
{
    // A newer host may have taken over the pointer, and destroying an older one must not cut it
    // off.
    if (current_host == this)
        current_host = nullptr;
}

void editor_host::fault(const std::string& what)
{
    // Traps and service checks can report from worker threads, so the list is locked.
    std::lock_guard<std::mutex> hold(fault_lock);
    faults.push_back(what);
}

// The fill is a pattern that shows which samples the filter did not write. The size comes from the
// geometry at the time of the call.
void editor_host::fresh_edit()
{
    edit.assign(static_cast<size_t>(geometry.max_w) * geometry.max_h, editor::pixel_yc{0x1111, 0x2222, 0x3333});
}

int editor_host::init()
{
    return table->func_init(&filter);
}

int editor_host::exit()
{
    return table->func_exit(&filter);
}

int editor_host::update(int status)
{
    return table->func_update(&filter, status);
}

int editor_host::proc(int frame)
{
    return proc(frame, edit.data());
}

int editor_host::proc(int frame, editor::pixel_yc* ycp_edit)
{
    editor::filter_proc_info info{};
    info.ycp_edit = ycp_edit;
    info.w = geometry.w;
    info.h = geometry.h;
    info.max_w = geometry.max_w;
    info.max_h = geometry.max_h;
    info.frame = frame;
    info.frame_n = frame_n;
    info.editp = &edit_handle;
    // Marks the time in which fetching is allowed and the other two services are faults. It points
    // at a local, so it is cleared as soon as func_proc returns.
    in_proc = &info;
    const int result = table->func_proc(&filter, &info);
    in_proc = nullptr;
    // A fetched image does not outlive the call, so a plug-in that keeps the pointer reads freed
    // memory.
    delivered.reset();
    return result;
}

int editor_host::save_start(int s, int e)
{
    // The table may leave the export functions null; that counts as success, 1.
    return table->func_save_start ? table->func_save_start(&filter, s, e, &edit_handle) : 1;
}

int editor_host::save_end()
{
    return table->func_save_end ? table->func_save_end(&filter, &edit_handle) : 1;
}

int editor_host::window_message(void* hwnd, unsigned message, uintptr_t wparam, intptr_t lparam)
{
    return table->func_WndProc(hwnd, message, wparam, lparam, nullptr, &filter);
}

void editor_host::check_filter(const editor::filter* fp, const char* service)
{
    if (worker_threads::on_worker())
        fault(std::string(service) + " was called from a worker thread");
    if (on_service)
        on_service(service);
    if (fp != &filter)
        fault(std::string(service) + " was handed a filter other than the host's");
}

editor::pixel_yc* EDITOR_CDECL editor_host::get_ycp_filtering(editor::filter* fp, void* editp, int n, void* reserve)
{
    editor_host* host = current_host;
    if (!host)
        return nullptr;
    host->check_filter(fp, "get_ycp_filtering");
    if (!host->in_proc)
        host->fault("get_ycp_filtering was called outside func_proc");
    else if (editp != host->in_proc->editp)
        host->fault("get_ycp_filtering was handed an editp other than func_proc's");
    if (reserve)
        host->fault("get_ycp_filtering was handed a non-null reserve");
    // Recorded before the failure check, so a fetch that fails is listed too.
    host->fetches.push_back(n);
    // The previous image is only valid until the next call into the host.
    host->delivered.reset();
    if (host->failing.count(n))
        return nullptr;
    // Memory from deliver stays with the test; only images painted below are owned by the host.
    if (host->deliver)
        return host->deliver(n);
    const size_t pixels = static_cast<size_t>(host->geometry.max_w) * host->geometry.max_h;
    // Allocated at the exact size and left uninitialised, so paint has to write all max_w * max_h
    // pixels.
    host->delivered.reset(new editor::pixel_yc[pixels]);
    host->paint(n, host->delivered.get());
    return host->delivered.get();
}

int EDITOR_CDECL editor_host::is_filter_active(editor::filter* fp)
{
    editor_host* host = current_host;
    if (!host)
        return 0;
    host->check_filter(fp, "is_filter_active");
    if (host->in_proc)
        host->fault("is_filter_active was called inside func_proc");
    // Queued answers are used up in order, one per call; after that the answer is the fixed value
    // in active.
    if (host->answers.empty())
        return host->active;
    const int answer = host->answers.front();
    host->answers.erase(host->answers.begin());
    return answer;
}

int EDITOR_CDECL editor_host::filter_window_update(editor::filter* fp)
{
    editor_host* host = current_host;
    if (!host)
        return 0;
    host->check_filter(fp, "filter_window_update");
    if (host->in_proc)
        host->fault("filter_window_update was called inside func_proc");
    ++host->window_updates;
    return 1;
}

int EDITOR_CDECL editor_host::exec_multi_thread_func(editor::multi_thread_func func, void* param1, void* param2)
{
    editor_host* host = current_host;
    if (!host || !host->pool)
        return 0;
    if (worker_threads::on_worker()) {
        host->fault("exec_multi_thread_func was called from a worker thread");
        return 0;
    }
    if (host->on_service)
        host->on_service("exec_multi_thread_func");
    if (!func) {
        host->fault("exec_multi_thread_func was handed no function");
        return 0;
    }
    // Counted before the refusal, so a refused request still shows in thread_runs.
    ++host->thread_runs;
    if (host->refuse_threads)
        return 0;
    const int thread_num = host->pool->count();
    host->pool->run([=](int thread_id) { func(thread_id, thread_num, param1, param2); });
    return 1;
}

// The frame number alone seeds the xorshift generator, so a frame looks the same each time it is
// fetched at one size. With base 1600 and spread 400, state % 801 - 400 puts y in 1200 to 2000 and
// the chroma in -400 to 400.
void paint_noise(editor::pixel_yc* image, const editor_geometry& g, int n, int base, int spread)
{
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(n + 1);
    const auto next = [&state, spread] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % static_cast<uint32_t>(2 * spread + 1)) - spread;
    };
    for (long long i = 0; i < static_cast<long long>(g.max_w) * g.max_h; ++i)
        image[i] = editor::pixel_yc{static_cast<int16_t>(base + next()), static_cast<int16_t>(next()),
                                    static_cast<int16_t>(next())};
}
