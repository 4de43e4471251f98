// The host's plug-in interface, as far as Sorvane and the programs that drive it use it.
// The structures keep the host's binary layout; fields we never touch are kept as reserved
// slots so that every field we do touch sits at the host's offset.
//
// Calling conventions: GetFilterTable takes no arguments and is exported under exactly that
// name; every callback and service uses the platform's default C convention (cdecl on 32-bit x86).
#ifndef SORVANE_HOST_INTERFACE_FILTER_H
#define SORVANE_HOST_INTERFACE_FILTER_H

#ifdef _WIN32
#include <windows.h>
#else
#include <stdint.h>
typedef void* HWND;
typedef void* HINSTANCE;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef int BOOL;
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Messages the host sends to func_WndProc besides the window system's own.
#define WM_FILTER_INIT 0x467
#define WM_FILTER_EXIT 0x468
#ifndef WM_COMMAND
#define WM_COMMAND 0x111
#endif

typedef struct {
    short y;   // luma, 0..4096 for black..white
    short cb;  // -2048..2048
    short cr;  // -2048..2048
} PIXEL_YC;

typedef struct FILTER FILTER;

typedef struct {
    int flag;
    PIXEL_YC* ycp_edit;  // image to filter in place; max_w x max_h pixels
    PIXEL_YC* ycp_temp;
    int w, h;            // visible size
    int max_w, max_h;    // allocated size of every host image, in pixels and rows
    int frame;           // current frame, from 0
    int frame_n;         // frames in the clip
    int org_w, org_h;
    short* audiop;
    int audio_n;
    int audio_ch;
    void* pixelp;
    void* editp;         // handed back to the host's services
    int yc_size;
    int line_size;
    int reserve[8];
} FILTER_PROC_INFO;

// Run by the host's thread service once on each of thread_num threads, thread_id from 0 to
// thread_num - 1. It must call no host service and no window-system function.
typedef void (*MULTI_THREAD_FUNC)(int thread_id, int thread_num, void* param1, void* param2);

// The host's service table: it fills every slot; the plug-in calls four of them.
typedef struct {
    void* frame_services[21];                  // 0-20
    BOOL (*filter_window_update)(FILTER* fp);  // 21
    void* is_filter_window_disp;               // 22
    void* get_file_info;                       // 23
    void* get_config_name;                     // 24
    BOOL (*is_filter_active)(FILTER* fp);      // 25
    void* other_services[15];                  // 26-40
    void* get_filterp;                         // 41
    // 42: frame n as the filters ahead of this one left it; null on failure.
    PIXEL_YC* (*get_ycp_filtering)(FILTER* fp, void* editp, int n, void* reserve);
    void* get_audio_filtering;      // 43
    void* cache_and_pixel_services[7];  // 44-50
    // 51: runs func on the host's threads (see MULTI_THREAD_FUNC) and returns when every call
    // has returned; nonzero when done.
    BOOL (*exec_multi_thread_func)(MULTI_THREAD_FUNC func, void* param1, void* param2);
    void* later_services[12];  // 52 on: the plug-in reads none of them
} EXFUNC;

// The registration table handed to the host, and the live filter the host hands back to
// every callback, share their leading fields.
#define SORVANE_FILTER_FIELDS                                                                    \
    int flag;                                                                                    \
    int x, y;                                                                                    \
    const char* name;                                                                            \
    int track_n;                                                                                 \
    const char* const* track_name;                                                               \
    const int* track_default;                                                                    \
    const int* track_s;                                                                          \
    const int* track_e;                                                                          \
    int check_n;                                                                                 \
    const char* const* check_name;                                                               \
    const int* check_default;                                                                    \
    BOOL (*func_proc)(FILTER * fp, FILTER_PROC_INFO * fpip);                                     \
    BOOL (*func_init)(FILTER * fp);                                                              \
    BOOL (*func_exit)(FILTER * fp);                                                              \
    BOOL (*func_update)(FILTER * fp, int status);                                                \
    BOOL (*func_WndProc)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp,    \
                         FILTER* fp);                                                            \
    int* track;                                                                                  \
    int* check;                                                                                  \
    void* ex_data_ptr;                                                                           \
    int ex_data_size;                                                                            \
    const char* information;                                                                     \
    /* Called as the host starts writing frames s to e to a file. */                             \
    BOOL (*func_save_start)(FILTER * fp, int s, int e, void* editp);                             \
    void* func_save_end;                                                                         \
    EXFUNC* exfunc;                                                                              \
    HWND hwnd;                                                                                   \
    HINSTANCE dll_hinst;                                                                         \
    void* ex_data_def;                                                                           \
    void* func_is_saveframe;                                                                     \
    void* func_project_load;                                                                     \
    void* func_project_save;                                                                     \
    void* func_modify_title;                                                                     \
    const char* dll_path;

typedef struct {
    SORVANE_FILTER_FIELDS
    int reserve[2];
} FILTER_DLL;

struct FILTER {
    SORVANE_FILTER_FIELDS
    int reserve[2];
};

#undef SORVANE_FILTER_FIELDS

typedef FILTER_DLL* (*get_filter_table_fn)(void);

#ifdef __cplusplus
}

// The editor reads these structures by offset. Its 32-bit layout, and the same field order
// with 8-byte pointers on x86-64.
#include <cstddef>
#define SORVANE_AT(type, field, at32, at64) \
    static_assert(offsetof(type, field) == (sizeof(void*) == 4 ? (at32) : (at64)), #type "." #field)
static_assert(sizeof(PIXEL_YC) == 6, "PIXEL_YC");
static_assert(sizeof(FILTER) == (sizeof(void*) == 4 ? 140 : 264), "FILTER");
static_assert(sizeof(FILTER_DLL) == sizeof(FILTER), "FILTER_DLL");
SORVANE_AT(FILTER, name, 12, 16);
SORVANE_AT(FILTER, func_proc, 48, 88);
SORVANE_AT(FILTER, func_WndProc, 64, 120);
SORVANE_AT(FILTER, track, 68, 128);
SORVANE_AT(FILTER, check, 72, 136);
SORVANE_AT(FILTER, information, 84, 160);
SORVANE_AT(FILTER, func_save_start, 88, 168);
SORVANE_AT(FILTER, func_save_end, 92, 176);
SORVANE_AT(FILTER, exfunc, 96, 184);
SORVANE_AT(FILTER, dll_hinst, 104, 200);
SORVANE_AT(FILTER, dll_path, 128, 248);
SORVANE_AT(FILTER_DLL, exfunc, 96, 184);
SORVANE_AT(FILTER_DLL, dll_path, 128, 248);
static_assert(sizeof(FILTER_PROC_INFO) == (sizeof(void*) == 4 ? 104 : 128), "FILTER_PROC_INFO");
SORVANE_AT(FILTER_PROC_INFO, ycp_edit, 4, 8);
SORVANE_AT(FILTER_PROC_INFO, w, 12, 24);
SORVANE_AT(FILTER_PROC_INFO, h, 16, 28);
SORVANE_AT(FILTER_PROC_INFO, max_w, 20, 32);
SORVANE_AT(FILTER_PROC_INFO, max_h, 24, 36);
SORVANE_AT(FILTER_PROC_INFO, frame, 28, 40);
SORVANE_AT(FILTER_PROC_INFO, frame_n, 32, 44);
SORVANE_AT(FILTER_PROC_INFO, editp, 60, 80);
SORVANE_AT(EXFUNC, filter_window_update, 21 * 4, 21 * 8);
SORVANE_AT(EXFUNC, is_filter_active, 25 * 4, 25 * 8);
SORVANE_AT(EXFUNC, get_ycp_filtering, 42 * 4, 42 * 8);
SORVANE_AT(EXFUNC, exec_multi_thread_func, 204, 51 * 8);
#undef SORVANE_AT
#endif

#endif
