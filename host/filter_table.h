// The registration table the host asks for, and the callbacks it names.
#ifndef SORVANE_HOST_FILTER_TABLE_H
#define SORVANE_HOST_FILTER_TABLE_H

#include "host/interface/filter.h"

#if defined(_WIN32)
#define SORVANE_EXPORT
#else
#define SORVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" SORVANE_EXPORT FILTER_DLL* GetFilterTable(void);

BOOL func_init(FILTER* fp);
BOOL func_exit(FILTER* fp);
BOOL func_update(FILTER* fp, int status);
BOOL func_save_start(FILTER* fp, int s, int e, void* editp);
BOOL func_WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp);

#endif
