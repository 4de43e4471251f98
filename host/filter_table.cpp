#include "host/filter_table.h"

#include "pipeline/func_proc.h"

namespace {

// Texts are code page 932 bytes: the host is a Japanese-locale program.
const char FILTER_NAME[] = "Sorvane";
const char* const TRACK_NAMES[] = {
    "\x8b\x50\x93\x78L",  // 輝度L, luma strength of the low band
    "\x8b\x50\x93\x78H",  // 輝度H, luma strength of the high band
    "\x90\x46L",          // 色L, chroma strength of the low band
    "\x90\x46H",          // 色H, chroma strength of the high band
};
const int TRACK_DEFAULT[] = {5, 5, 5, 5};
const int TRACK_START[] = {0, 0, 0, 0};
const int TRACK_END[] = {10, 10, 10, 10};
const char* const CHECK_NAMES[] = {"\x8b\xad"};  // 強, widens the high-band filter
const int CHECK_DEFAULT[] = {0};

FILTER_DLL filter_table = {
    .flag = 0x00084000,  // settings window of the size below, and the host's information flag
    .x = 320,
    .y = 160,
    .name = FILTER_NAME,
    .track_n = 4,
    .track_name = TRACK_NAMES,
    .track_default = TRACK_DEFAULT,
    .track_s = TRACK_START,
    .track_e = TRACK_END,
    .check_n = 1,
    .check_name = CHECK_NAMES,
    .check_default = CHECK_DEFAULT,
    .func_proc = func_proc,
    .func_init = func_init,
    .func_exit = func_exit,
    .func_update = func_update,
    .func_WndProc = func_WndProc,
    .track = nullptr,
    .check = nullptr,
    .ex_data_ptr = nullptr,
    .ex_data_size = 0,
    .information = nullptr,
    .func_save_start = nullptr,
    .func_save_end = nullptr,
    .exfunc = nullptr,
    .hwnd = nullptr,
    .dll_hinst = nullptr,
    .ex_data_def = nullptr,
    .func_is_saveframe = nullptr,
    .func_project_load = nullptr,
    .func_project_save = nullptr,
    .func_modify_title = nullptr,
    .dll_path = nullptr,
    .reserve = {0, 0},
};

}  // namespace

FILTER_DLL* GetFilterTable(void)
{
    return &filter_table;
}
