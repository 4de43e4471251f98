// The editor's side of its filter plug-in interface, declared from the editor's published
// layout and nothing else: the plug-in's own header is never included here, so that a host
// built on these declarations can catch a plug-in that disagrees with the editor.
#ifndef SORVANE_TESTS_SUPPORT_EDITOR_INTERFACE_H
#define SORVANE_TESTS_SUPPORT_EDITOR_INTERFACE_H

#include <cstddef>
#include <cstdint>

// Every callback and service is cdecl in the 32-bit editor.
#if defined(__i386__)
#define EDITOR_CDECL __attribute__((cdecl))
#else
#define EDITOR_CDECL
#endif

namespace editor {

struct pixel_yc {
    int16_t y, cb, cr;
};

struct filter_proc_info {
    int flag;
    pixel_yc* ycp_edit;
    pixel_yc* ycp_temp;
    int w, h;
    int max_w, max_h;
    int frame;
    int frame_n;
    int org_w, org_h;
    int16_t* audiop;
    int audio_n;
    int audio_ch;
    void* pixelp;
    void* editp;
    int yc_size;
    int line_size;
    int reserve[8];
};

// One slot of the service table; each slot's real type is its service's own.
using service = void(EDITOR_CDECL*)();

// Positions in the service table.
constexpr int SLOT_FILTER_WINDOW_UPDATE = 21;
constexpr int SLOT_IS_FILTER_ACTIVE = 25;
constexpr int SLOT_GET_FILTERP = 41;
constexpr int SLOT_GET_YCP_FILTERING = 42;
constexpr int SLOT_EXEC_MULTI_THREAD_FUNC = 51;
static_assert(SLOT_EXEC_MULTI_THREAD_FUNC * 4 == 204, "the thread service's byte offset in the 32-bit editor");
// The editor fills more slots than these tests know of; the rest are traps all the same.
constexpr int SERVICE_SLOTS = 96;

// What the thread service runs, once on each of thread_num threads; and the service itself,
// nonzero when done.
using multi_thread_func = void(EDITOR_CDECL*)(int thread_id, int thread_num, void* param1, void* param2);
using exec_multi_thread_service = int(EDITOR_CDECL*)(multi_thread_func func, void* param1, void* param2);

struct filter;
using proc_callback = int(EDITOR_CDECL*)(filter* fp, filter_proc_info* fpip);
using plain_callback = int(EDITOR_CDECL*)(filter* fp);
using update_callback = int(EDITOR_CDECL*)(filter* fp, int status);
using window_callback = int(EDITOR_CDECL*)(void* hwnd, unsigned message, uintptr_t wparam, intptr_t lparam,
                                           void* editp, filter* fp);
// Called as the editor starts writing a file, frames s to e, and when it has finished; a null
// field is not called.
using save_start_callback = int(EDITOR_CDECL*)(filter* fp, int s, int e, void* editp);
using save_end_callback = int(EDITOR_CDECL*)(filter* fp, void* editp);

// The live filter the editor hands to every callback; the plug-in's registration table has
// the same fields.
struct filter {
    int flag;
    int x, y;
    const char* name;
    int track_n;
    const char* const* track_name;
    const int* track_default;
    const int* track_s;
    const int* track_e;
    int check_n;
    const char* const* check_name;
    const int* check_default;
    proc_callback func_proc;
    plain_callback func_init;
    plain_callback func_exit;
    update_callback func_update;
    window_callback func_WndProc;
    int* track;
    int* check;
    void* ex_data_ptr;
    int ex_data_size;
    const char* information;
    save_start_callback func_save_start;
    save_end_callback func_save_end;
    service* exfunc;
    void* hwnd;
    void* dll_hinst;
    void* ex_data_def;
    void* func_is_saveframe;
    void* func_project_load;
    void* func_project_save;
    void* func_modify_title;
    const char* dll_path;
    int reserve[2];
};
using filter_dll = filter;

constexpr unsigned WM_FILTER_INIT_MESSAGE = 0x467;
constexpr unsigned WM_FILTER_EXIT_MESSAGE = 0x468;
constexpr unsigned WM_COMMAND_MESSAGE = 0x111;

// The sizes and offsets the editor publishes for its 32-bit build.
static_assert(sizeof(pixel_yc) == 6);
static_assert(sizeof(void*) != 4 || sizeof(filter) == 140);
static_assert(sizeof(void*) != 4 || offsetof(filter, track) == 68);
static_assert(sizeof(void*) != 4 || offsetof(filter, check) == 72);
static_assert(sizeof(void*) != 4 || offsetof(filter, func_save_start) == 88);
static_assert(sizeof(void*) != 4 || offsetof(filter, func_save_end) == 92);
static_assert(sizeof(void*) != 4 || offsetof(filter, exfunc) == 96);
static_assert(sizeof(void*) != 4 || offsetof(filter, dll_hinst) == 104);
static_assert(sizeof(void*) != 4 || sizeof(filter_proc_info) == 104);
static_assert(sizeof(void*) != 4 || offsetof(filter_proc_info, ycp_edit) == 4);
static_assert(sizeof(void*) != 4 || offsetof(filter_proc_info, w) == 12);
static_assert(sizeof(void*) != 4 || offsetof(filter_proc_info, max_w) == 20);
static_assert(sizeof(void*) != 4 || offsetof(filter_proc_info, frame) == 28);
static_assert(sizeof(void*) != 4 || offsetof(filter_proc_info, frame_n) == 32);
static_assert(sizeof(void*) != 4 || offsetof(filter_proc_info, editp) == 60);

}  // namespace editor

#endif
