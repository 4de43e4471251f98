#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "host/filter_table.h"

namespace {

std::string bytes(const char* text)
{
    return std::string(text);
}

TEST(FilterTable, DeclaresTheSettingsTheHostShows)
{
    const FILTER_DLL* t = GetFilterTable();
    ASSERT_EQ(t, GetFilterTable());
    EXPECT_EQ(t->flag, 0x00084000);
    EXPECT_EQ(t->x, 320);
    EXPECT_EQ(t->y, 160);
    EXPECT_EQ(bytes(t->name), "Sorvane");
    ASSERT_EQ(t->track_n, 4);
    // Code page 932: 輝度L, 輝度H, 色L, 色H and 強.
    const std::string track_names[] = {"\x8b\x50\x93\x78\x4c", "\x8b\x50\x93\x78\x48", "\x90\x46\x4c", "\x90\x46\x48"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes(t->track_name[i]), track_names[i]) << i;
        EXPECT_EQ(t->track_default[i], 5);
        EXPECT_EQ(t->track_s[i], 0);
        EXPECT_EQ(t->track_e[i], 10);
    }
    ASSERT_EQ(t->check_n, 1);
    EXPECT_EQ(bytes(t->check_name[0]), "\x8b\xad");
    EXPECT_EQ(t->check_default[0], 0);
    EXPECT_NE(t->func_proc, nullptr);
    EXPECT_NE(t->func_init, nullptr);
    EXPECT_NE(t->func_exit, nullptr);
    EXPECT_NE(t->func_update, nullptr);
    EXPECT_NE(t->func_WndProc, nullptr);
}

TEST(FilterTable, EveryOtherFieldIsZero)
{
    const FILTER_DLL* t = GetFilterTable();
    EXPECT_EQ(t->track, nullptr);
    EXPECT_EQ(t->check, nullptr);
    EXPECT_EQ(t->ex_data_ptr, nullptr);
    EXPECT_EQ(t->ex_data_size, 0);
    EXPECT_EQ(t->information, nullptr);
    EXPECT_EQ(t->func_save_start, nullptr);
    EXPECT_EQ(t->func_save_end, nullptr);
    EXPECT_EQ(t->exfunc, nullptr);
    EXPECT_EQ(t->hwnd, nullptr);
    EXPECT_EQ(t->dll_hinst, nullptr);
    EXPECT_EQ(t->ex_data_def, nullptr);
    EXPECT_EQ(t->func_is_saveframe, nullptr);
    EXPECT_EQ(t->func_project_load, nullptr);
    EXPECT_EQ(t->func_project_save, nullptr);
    EXPECT_EQ(t->func_modify_title, nullptr);
    EXPECT_EQ(t->dll_path, nullptr);
    EXPECT_EQ(t->reserve[0], 0);
    EXPECT_EQ(t->reserve[1], 0);
}

// The host reads the table by offset: the fields we fill must sit where it looks.
TEST(FilterTable, FieldsSitAtTheHostsOffsets)
{
    constexpr size_t P = sizeof(void*);
    EXPECT_EQ(offsetof(FILTER_DLL, flag), 0u);
    EXPECT_EQ(offsetof(FILTER_DLL, name), P == 4 ? 12u : 16u);
    EXPECT_EQ(offsetof(FILTER_DLL, func_proc), P == 4 ? 48u : 88u);
    EXPECT_EQ(offsetof(FILTER, track), offsetof(FILTER_DLL, func_WndProc) + P);
    EXPECT_EQ(offsetof(EXFUNC, filter_window_update), 21 * P);
    EXPECT_EQ(offsetof(EXFUNC, is_filter_active), 25 * P);
    EXPECT_EQ(offsetof(EXFUNC, get_ycp_filtering), 41 * P);
    EXPECT_EQ(sizeof(PIXEL_YC), 6u);
}

}  // namespace
