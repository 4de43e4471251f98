/*
 * Compares the table the plug-in hands out with the layout the editor expects. The table is read
 * through a separately declared editor struct, so a field that is missing, misplaced or of the
 * wrong size shows up as a wrong value. Offsets are compared as well, for the services and for
 * some fields of the structs passed in calls.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "host/filter_table.h"
#include "tests/support/editor_interface.h"

namespace {

// Makes the comparison one of contents rather than addresses; text must not be null.
std::string bytes(const char* text)
{
    return std::string(text);
}

// The table as the editor reads it: through the editor's own layout.
const editor::filter_dll* editor_view()
{
    // Going through void* changes only the type: the same memory is read with the editor's field
    // positions.
    return static_cast<const editor::filter_dll*>(static_cast<void*>(GetFilterTable()));
}

TEST(FilterTable, DeclaresTheSettingsTheHostShows)
{
    const editor::filter_dll* t = editor_view();
    // Repeated calls must return the same table, not a new copy.
    ASSERT_EQ(GetFilterTable(), GetFilterTable());
    EXPECT_EQ(t->flag, 0x00084000);
    EXPECT_EQ(t->x, 320);
    EXPECT_EQ(t->y, 160);
    EXPECT_EQ(bytes(t->name), "Sorvane");
    // Fatal, because the loop below indexes four entries of each track array.
    ASSERT_EQ(t->track_n, 4);
    // Code page 932: 輝度L, 輝度H, 色L, 色H and 強.
    const std::string track_names[] = {"\x8b\x50\x93\x78\x4c", "\x8b\x50\x93\x78\x48", "\x90\x46\x4c", "\x90\x46\x48"};
    // Each slider runs from 0 to 10 and starts at 5.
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
    EXPECT_NE(t->func_save_start, nullptr);
}

TEST(FilterTable, EveryOtherFieldIsZero)
{
    // Zero is also what an unset field holds, so a value written one position off would surface
    // here as non-zero.
    const editor::filter_dll* t = editor_view();
    EXPECT_EQ(t->track, nullptr);
    EXPECT_EQ(t->check, nullptr);
    EXPECT_EQ(t->ex_data_ptr, nullptr);
    EXPECT_EQ(t->ex_data_size, 0);
    EXPECT_EQ(t->information, nullptr);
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

// The services the plug-in calls sit at the editor's slots.
TEST(FilterTable, ServicesSitAtTheEditorsSlots)
{
    // Slots count pointers, not bytes, so the check holds for both pointer sizes: slot 3 would lie
    // at byte 12 with 4-byte pointers and at byte 24 with 8-byte ones.
    constexpr size_t P = sizeof(void*);
    EXPECT_EQ(offsetof(EXFUNC, filter_window_update), editor::SLOT_FILTER_WINDOW_UPDATE * P);
    EXPECT_EQ(offsetof(EXFUNC, is_filter_active), editor::SLOT_IS_FILTER_ACTIVE * P);
    EXPECT_EQ(offsetof(EXFUNC, get_ycp_filtering), editor::SLOT_GET_YCP_FILTERING * P);
    EXPECT_EQ(offsetof(EXFUNC, exec_multi_thread_func), editor::SLOT_EXEC_MULTI_THREAD_FUNC * P);
    // An offset depends on all the fields before it, so a late field also vouches for the total
    // size of those ahead of it.
    EXPECT_EQ(offsetof(FILTER, exfunc), offsetof(editor::filter, exfunc));
    EXPECT_EQ(offsetof(FILTER, track), offsetof(editor::filter, track));
    EXPECT_EQ(offsetof(FILTER, dll_hinst), offsetof(editor::filter, dll_hinst));
    EXPECT_EQ(offsetof(FILTER_PROC_INFO, editp), offsetof(editor::filter_proc_info, editp));
}

}  // namespace
