// The settings window's handler. The window gets no control of its own yet.
#include "host/filter_table.h"

BOOL func_WndProc(HWND, UINT, WPARAM, LPARAM, void*, FILTER*)
{
    return 0;
}
