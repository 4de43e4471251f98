// The window-system calls the settings window makes. On Windows they are the system's own.
// Elsewhere the plug-in links window_system_none.cpp, which makes no windows, and the tests and
// the command link a stand-in that records what was asked, so that the same handler runs in
// the tests.
#ifndef SORVANE_HOST_INTERFACE_WINDOW_SYSTEM_H
#define SORVANE_HOST_INTERFACE_WINDOW_SYSTEM_H

#include "host/interface/filter.h"

#ifndef _WIN32
typedef void* HFONT;
typedef void* HMENU;
typedef void* HGDIOBJ;
typedef unsigned long DWORD;
typedef intptr_t LRESULT;

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD PROOF_QUALITY = 2;
constexpr DWORD FF_MODERN = 0x30;

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD char_set, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, const char* face_name);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL DeleteObject(HGDIOBJ object);
#endif

#endif
