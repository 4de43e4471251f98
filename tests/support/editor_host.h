// A host for tests, laid out as the editor is: owns a clip and hands out its frames through
// the service at slot 42, answers the two window services at 21 and 25, runs the thread
// service at 51 on real threads of its own, and fills every other slot of its service table
// with a trap. A trap that fires, a service called with another filter, another editp or a
// non-null reserve, a window service called inside func_proc, or any service called from one
// of the thread service's threads, is recorded in `faults`; every user of this host fails when
// `faults` is not empty. Every image it hands over is a fresh allocation of exactly max_w x
// max_h pixels, so a sanitizer sees any stray access.
//
// Needs no test framework: the Windows host, the fuzzer and the benchmarks use it too.
#ifndef SORVANE_TESTS_SUPPORT_EDITOR_HOST_H
#define SORVANE_TESTS_SUPPORT_EDITOR_HOST_H

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/editor_interface.h"
#include "tests/support/worker_threads.h"

struct editor_geometry {
    int w, h, max_w, max_h;
};

class editor_host {
public:
    // table: what the plug-in's GetFilterTable returned.
    explicit editor_host(void* table);
    ~editor_host();
    editor_host(const editor_host&) = delete;
    editor_host& operator=(const editor_host&) = delete;

    // Fills frame n of the clip, max_w x max_h pixels, as the host would deliver it.
    std::function<void(int n, editor::pixel_yc* image)> paint;
    // When set, frames are handed out from here as they are, without a copy.
    std::function<editor::pixel_yc*(int n)> deliver;
    // Called at every service call with the service's name, before it answers.
    std::function<void(const char* service)> on_service;

    editor_geometry geometry{16, 8, 16, 8};
    int frame_n = 10;
    std::set<int> failing;     // frames the host does not deliver
    std::vector<int> fetches;  // every frame asked for, in order
    int track[4] = {5, 5, 5, 5};
    int check[1] = {0};
    int active = 1;            // what is_filter_active answers once `answers` is used up
    std::vector<int> answers;  // is_filter_active's next answers, in order
    int window_updates = 0;
    int thread_runs = 0;          // calls of the thread service
    bool refuse_threads = false;  // the thread service returns 0 and runs nothing
    std::vector<std::string> faults;

    editor::filter filter{};
    editor::filter_dll* table;

    // The output image the next proc() filters in place: max_w x max_h pixels.
    std::vector<editor::pixel_yc> edit;

    // Makes edit the right size for the geometry and fills it with a recognisable pattern.
    void fresh_edit();
    int init();
    int exit();
    int update(int status = 0);
    // Runs func_proc on `edit` for the given frame; edit must already hold max_w x max_h pixels.
    int proc(int frame);
    // Same, on a caller's buffer.
    int proc(int frame, editor::pixel_yc* ycp_edit);
    // The editor starting to write frames s to e to a file, and having finished: each callback
    // is called only when the table names one; 1 when there is none.
    int save_start(int s, int e);
    int save_end();
    // Hands a message of the settings window to the plug-in.
    int window_message(void* hwnd, unsigned message, uintptr_t wparam = 0, intptr_t lparam = 0);

    // The thread count of the thread service, as the editor's preferences set it (1 when
    // made); 0 leaves its slot null, as an editor without the service would.
    void use_threads(int count);
    int threads() const { return pool ? pool->count() : 0; }

    // May be called from any thread.
    void fault(const std::string& what);

private:
    static editor::pixel_yc* EDITOR_CDECL get_ycp_filtering(editor::filter* fp, void* editp, int n, void* reserve);
    static int EDITOR_CDECL is_filter_active(editor::filter* fp);
    static int EDITOR_CDECL filter_window_update(editor::filter* fp);
    static int EDITOR_CDECL exec_multi_thread_func(editor::multi_thread_func func, void* param1, void* param2);
    void check_filter(const editor::filter* fp, const char* service);

    editor::service services[editor::SERVICE_SLOTS];
    std::unique_ptr<editor::pixel_yc[]> delivered;
    const editor::filter_proc_info* in_proc = nullptr;  // the func_proc call under way
    char edit_handle = 0;                               // its address is the editp handed over
    std::unique_ptr<worker_threads> pool;
    std::mutex fault_lock;
};

// Fills an image with deterministic noise of the given spread around a base, per frame.
void paint_noise(editor::pixel_yc* image, const editor_geometry& g, int n, int base, int spread);

#endif
