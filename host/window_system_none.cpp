// The window system of a Linux host, which has none: no window or font is made, so the
// settings window's handler finds nothing to act on.
#include "host/interface/window_system.h"

HWND CreateWindowExA(DWORD, const char*, const char*, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, void*)
{
    return nullptr;
}

HFONT CreateFontA(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, const char*)
{
    return nullptr;
}

LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

BOOL DeleteObject(HGDIOBJ)
{
    return 0;
}
