// The command's host is written from the plug-in's own header; here it is read through the
// editor's layout, slot by slot.
#include <gtest/gtest.h>

#include "tests/support/editor_interface.h"
#include "tool/filter_host.h"

namespace {

TEST(FilterHost, ServesExactlyTheEditorsThreeSlots)
{
    const filter_host host(default_settings(), host_geometry(8, 6));
    const auto* slots = reinterpret_cast<const editor::service*>(&host.services());
    const size_t count = sizeof(EXFUNC) / sizeof(editor::service);
    ASSERT_GT(count, static_cast<size_t>(editor::SLOT_GET_YCP_FILTERING));
    for (size_t i = 0; i < count; ++i) {
        const bool served = i == editor::SLOT_FILTER_WINDOW_UPDATE || i == editor::SLOT_IS_FILTER_ACTIVE ||
                            i == editor::SLOT_GET_YCP_FILTERING;
        EXPECT_EQ(slots[i] != nullptr, served) << "slot " << i;
    }
}

}  // namespace
