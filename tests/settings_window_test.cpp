/*
 * Sends window messages to the plug-in's settings window procedure and checks what it asks of the
 * window system and the editor. Window-system calls land in the global list window_system_calls,
 * which SetUp clears and the tests clear again before the step they examine; editor services are
 * answered and recorded by the fixture's host. Whether a button press emptied the frame cache is
 * read from the frames that the next proc has to fetch.
 */
#include <gtest/gtest.h>

#include "host/window_system_stand_in.h"
#include "tests/support/plugin_fixture.h"

namespace {

// Arbitrary handles, compared only as numbers: both must turn up again among the arguments that
// create the button.
HWND const SETTINGS_WINDOW = reinterpret_cast<HWND>(0x7700);
HINSTANCE const MODULE = reinterpret_cast<HINSTANCE>(0x4400);

class SettingsWindow : public plugin_test {
protected:
    void SetUp() override
    {
        plugin_test::SetUp();
        window_system_calls.clear();
        host.filter.dll_hinst = MODULE;
    }
    int send(unsigned message, uintptr_t wparam = 0) { return host.window_message(SETTINGS_WINDOW, message, wparam); }
};

TEST_F(SettingsWindow, InitMakesTheButtonInItsFont)
{
    EXPECT_EQ(send(WM_FILTER_INIT), 0);
    ASSERT_EQ(window_system_calls.size(), 3u);
    const window_system_call& button = window_system_calls[0];
    EXPECT_EQ(button.function, "CreateWindowExA");
    EXPECT_EQ(button.text, (std::vector<std::string>{"BUTTON", "Cache Reset"}));
    // 0x7700 and 0x4400 are the window and module handles above, and 40001 is the id that a press
    // later carries in WM_COMMAND.
    EXPECT_EQ(button.values, (std::vector<long long>{0, 0x50000000, 230, 117, 80, 18, 0x7700, 40001, 0x4400, 0}));

    const window_system_call& font = window_system_calls[1];
    EXPECT_EQ(font.function, "CreateFontA");
    EXPECT_EQ(font.values, (std::vector<long long>{12, 0, 0, 0, 500, 0, 0, 0, 128, 0, 0, 2, 0x30}));
    // Spelled as bytes so that the comparison does not depend on this source file's encoding; the
    // array has no terminator, so sizeof is the exact length.
    const unsigned char face[] = {0x82, 0x6C, 0x82, 0x72, 0x20, 0x82, 0x6F, 0x83,
                                  0x53, 0x83, 0x56, 0x83, 0x62, 0x83, 0x4E};
    EXPECT_EQ(font.text[0], std::string(reinterpret_cast<const char*>(face), sizeof face));

    const window_system_call& set_font = window_system_calls[2];
    EXPECT_EQ(set_font.function, "SendMessageA");
    // The first and third values are the results of the two earlier calls, which ties this font to
    // this button.
    EXPECT_EQ(set_font.values,
              (std::vector<long long>{reinterpret_cast<long long>(button.result), 0x30,
                                      reinterpret_cast<long long>(font.result), 0}));

    window_system_calls.clear();
    EXPECT_EQ(send(WM_FILTER_EXIT), 0);
    ASSERT_EQ(window_system_calls.size(), 1u);
    EXPECT_EQ(window_system_calls[0].function, "DeleteObject");
    EXPECT_EQ(window_system_calls[0].values[0], reinterpret_cast<long long>(font.result));
}

TEST_F(SettingsWindow, TheFontIsDeletedOnceThoughExitComesTwice)
{
    // Fonts made and deleted, in order: the handle, negative when deleted.
    std::vector<long long> fonts;
    // The second exit must add nothing to the list, and the init after it must make a font again,
    // giving h1, -h1, h2, -h2.
    for (const UINT message : {WM_FILTER_INIT, WM_FILTER_EXIT, WM_FILTER_EXIT, WM_FILTER_INIT, WM_FILTER_EXIT}) {
        window_system_calls.clear();
        EXPECT_EQ(send(message), 0);
        for (const window_system_call& call : window_system_calls) {
            if (call.function == "CreateFontA")
                fonts.push_back(reinterpret_cast<long long>(call.result));
            else if (call.function == "DeleteObject")
                fonts.push_back(-call.values[0]);
        }
    }
    ASSERT_EQ(fonts.size(), 4u) << "two fonts made, each deleted once";
    EXPECT_EQ(fonts[1], -fonts[0]);
    EXPECT_EQ(fonts[3], -fonts[2]);
}

struct press_case {
    const char* what;
    std::vector<int> answers;  // is_filter_active, first and second
    bool tags_emptied;
};

// The handler asks is_filter_active twice: the first answer decides whether the cache is emptied,
// the second is what the message returns. With {1, 0} the cache is emptied and 0 comes back; with
// {2, 7} it is kept and 7 comes back.
TEST_F(SettingsWindow, APressEmptiesTheCacheOnlyWhileTheFilterIsOn)
{
    const press_case cases[] = {
        {"on", {1, 1}, true},
        {"off", {0, 0}, false},
        {"any other value counts as off", {2, 7}, false},
        {"the answer is the second one", {1, 0}, true},
    };
    send(WM_FILTER_INIT);
    for (const press_case& c : cases) {
        host.frame_n = 10;
        // Fills the cache for frame 4, so a later fetch can only mean that the press emptied it.
        host.proc(4);
        window_system_calls.clear();
        host.window_updates = 0;
        host.answers = c.answers;
        // The notification code in the high word is not looked at.
        EXPECT_EQ(send(WM_COMMAND, (5u << 16) | 40001u), c.answers[1]) << c.what;
        EXPECT_EQ(host.window_updates, 1) << c.what;
        ASSERT_EQ(window_system_calls.size(), 1u) << c.what;
        EXPECT_EQ(window_system_calls[0].values[1], 0x0008) << c.what << ": the button loses the focus";
        // Drops the fetches of the filling call. Frame 4 needs its neighbours too, so an emptied
        // cache fetches 3, 4 and 5 and a kept one fetches nothing.
        host.fetches.clear();
        host.proc(4);
        EXPECT_EQ(host.fetches, c.tags_emptied ? (std::vector<int>{3, 4, 5}) : std::vector<int>{}) << c.what;
    }
}

TEST_F(SettingsWindow, APressTakesTheFocusAwayFirstThenAsksUpdatesAndAsksAgain)
{
    send(WM_FILTER_INIT);
    // The handle is copied out before clear() destroys the record that holds it.
    const HWND button = static_cast<HWND>(window_system_calls[0].result);
    window_system_calls.clear();
    // Each service call, with how many window-system calls came before it.
    std::vector<std::string> order;
    // The hook runs inside each service call, so the list size at that moment shows that the focus
    // message had already gone out.
    host.on_service = [&order](const char* service) {
        order.push_back(std::string(service) + " after " + std::to_string(window_system_calls.size()));
    };
    send(WM_COMMAND, 40001);
    EXPECT_EQ(order, (std::vector<std::string>{"is_filter_active after 1", "filter_window_update after 1",
                                               "is_filter_active after 1"}));
    ASSERT_EQ(window_system_calls.size(), 1u);
    EXPECT_EQ(window_system_calls[0].function, "SendMessageA");
    EXPECT_EQ(window_system_calls[0].values,
              (std::vector<long long>{reinterpret_cast<long long>(button), 0x0008, 0, 0}));
}

TEST_F(SettingsWindow, OtherMessagesDoNothing)
{
    host.proc(0);
    window_system_calls.clear();
    // The button's id is sent along with each message, so the id alone must not count as a press.
    for (UINT message : {0x0001u, 0x000Fu, 0x0466u, 0x0469u})
        EXPECT_EQ(send(message, 40001), 0) << message;
    EXPECT_EQ(send(WM_COMMAND, 40002), 0);
    EXPECT_TRUE(window_system_calls.empty());
    EXPECT_EQ(host.window_updates, 0);
    // Frame 0, cached by the proc above, still has its tag, so none of these messages emptied the
    // cache.
    EXPECT_EQ(cache_tag[0], 0);
}

}  // namespace
