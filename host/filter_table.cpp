/*
 * Builds the one static table that describes the filter to its host: its name, four sliders, one
 * check box and the callbacks to run. The arrays are parallel, so one index picks a slider's name,
 * default, start and end. GetFilterTable hands out the table's address, and the host reaches the
 * callbacks through its pointers.
 */
#include "host/filter_table.h"

#include "host/interface/settings.h"
#include "pipeline/func_proc.h"

namespace {

// Texts are code page 932 bytes: the host is a Japanese-locale program.
const char FILTER_NAME[] = "Sorvane";
static_assert(TRACK_LUMA_LOW == 0 && TRACK_LUMA_HIGH == 1 && TRACK_CHROMA_LOW == 2 && TRACK_CHROMA_HIGH == 3 &&
                  CHECK_STRONG == 0,
              "the names below are in the sliders' order");
// Each \x escape takes in every hex digit after it, so it ends here only because L and H are not
// hex digits; a name continuing with A to F or a digit would need a split literal.
const char* const TRACK_NAMES[TRACK_N] = {
    "\x8b\x50\x93\x78L",  // 輝度L
    "\x8b\x50\x93\x78H",  // 輝度H
    "\x90\x46L",          // 色L
    "\x90\x46H",          // 色H
};
// An entry left out of these arrays compiles and becomes 0.
const int TRACK_DEFAULT[TRACK_N] = {5, 5, 5, 5};
const int TRACK_START[TRACK_N] = {0, 0, 0, 0};
const int TRACK_END[TRACK_N] = {10, 10, 10, 10};
const char* const CHECK_NAMES[CHECK_N] = {"\x8b\xad"};  // 強
const int CHECK_DEFAULT[CHECK_N] = {0};

// Designated initializers must keep the order in which FILTER_DLL declares its fields.
FILTER_DLL filter_table = {
    .flag = 0x00084000,  // settings window of the size below, and the host's information flag
    .x = 320,
    .y = 160,
    .name = FILTER_NAME,
    .track_n = TRACK_N,
    .track_name = TRACK_NAMES,
    .track_default = TRACK_DEFAULT,
    .track_s = TRACK_START,
    .track_e = TRACK_END,
    .check_n = CHECK_N,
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
    .func_save_start = func_save_start,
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

// Every call returns the same object, not a copy.
FILTER_DLL* GetFilterTable(void)
{
    return &filter_table;
}
