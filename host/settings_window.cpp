// The settings window's handler: the "Cache Reset" button, made when the window is.
#include <cstdint>

#include "host/filter_table.h"
#include "host/interface/window_system.h"
#include "pipeline/frame_cache.h"

constexpr int CACHE_RESET_ID = 40001;

namespace {

HWND reset_button = nullptr;
HFONT button_font = nullptr;

// ＭＳ Ｐゴシック in code page 932: full-width letters around one ordinary space.
const char BUTTON_FACE[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

void make_button(HWND settings_window, const FILTER* fp)
{
    reset_button = CreateWindowExA(0, "BUTTON", "Cache Reset", WS_CHILD | WS_VISIBLE, 230, 117, 80, 18, settings_window,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(CACHE_RESET_ID)), fp->dll_hinst,
                                   nullptr);
    button_font = CreateFontA(12, 0, 0, 0, 500, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, PROOF_QUALITY, FF_MODERN, BUTTON_FACE);
    SendMessageA(reset_button, WM_SETFONT, reinterpret_cast<WPARAM>(button_font), 0);
}

BOOL press_reset(FILTER* fp)
{
    SendMessageA(reset_button, WM_KILLFOCUS, 0, 0);
    // Only a filter that is switched on may drop what it prepared.
    if (fp->exfunc->is_filter_active(fp) == 1)
        empty_cache_tags();
    fp->exfunc->filter_window_update(fp);
    return fp->exfunc->is_filter_active(fp);
}

}  // namespace

BOOL func_WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM, void*, FILTER* fp)
{
    switch (message) {
    case WM_FILTER_INIT:
        make_button(hwnd, fp);
        return 0;
    case WM_FILTER_EXIT:
        // Forgotten once deleted: a second exit message must not delete a handle the system
        // may have given to something else since.
        if (button_font)
            DeleteObject(button_font);
        button_font = nullptr;
        return 0;
    case WM_COMMAND:
        return (wparam & 0xFFFF) == CACHE_RESET_ID ? press_reset(fp) : 0;
    default:
        return 0;
    }
}
