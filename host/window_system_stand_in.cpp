/*
 * Implements the window-system calls without making windows: each call is packed into a
 * window_system_call and passed through record, which shows it to the watch and then appends it to
 * the shared list. The two creating calls return a fresh handle, so later entries can be matched
 * to the window or font they name.
 */
#include "host/window_system_stand_in.h"

#include <cstdint>
#include <utility>

std::vector<window_system_call> window_system_calls;
std::function<void(const window_system_call&)> window_system_watch;

namespace {

// Handles are distinct made-up numbers; nothing behind them.
void* next_handle()
{
    // The first handle is 0x1010 and the next 0x1020; windows and fonts draw on the same counter,
    // so their numbers do not collide.
    static uintptr_t last = 0x1000;
    return reinterpret_cast<void*>(last += 0x10);
}

long long number(const void* handle)
{
    return static_cast<long long>(reinterpret_cast<uintptr_t>(handle));
}

void record(window_system_call call)
{
    // While the watch runs, the list does not yet hold this call. The push comes last because it
    // moves the call's contents away.
    if (window_system_watch)
        window_system_watch(call);
    window_system_calls.push_back(std::move(call));
}

}  // namespace

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    void* window = next_handle();
    // Both names must be non-null, since each is copied into a std::string.
    record({"CreateWindowExA",
            {class_name, window_name},
            {static_cast<long long>(ex_style), static_cast<long long>(style), x, y, width, height, number(parent),
             number(menu), number(instance), number(param)},
            window});
    return window;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD char_set, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, const char* face_name)
{
    void* font = next_handle();
    record(
        {"CreateFontA",
         {face_name},
         {height, width, escapement, orientation, weight, static_cast<long long>(italic),
          static_cast<long long>(underline), static_cast<long long>(strike_out), static_cast<long long>(char_set),
          static_cast<long long>(out_precision), static_cast<long long>(clip_precision),
          static_cast<long long>(quality), static_cast<long long>(pitch_and_family)},
         font});
    return font;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    record({"SendMessageA",
            {},
            {number(window), message, static_cast<long long>(wparam), static_cast<long long>(lparam)},
            nullptr});
    return 0;
}

BOOL DeleteObject(HGDIOBJ object)
{
    // Deleting only leaves an entry: the handle is not checked, and a repeated delete also returns
    // 1.
    record({"DeleteObject", {}, {number(object)}, nullptr});
    return 1;
}
