// On-top modes, shutdown and exit cycles, preference shortcuts and Escape.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"

namespace commandstest {
namespace {

class StateCommandsTest : public CommandsFixture {
protected:
    void Command(HandlerWnd& w, int id) { w.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

// Both commands share one setting: 0 is off, 1 always and 2 only during playback. A command sent
// in its own mode turns it off, and in the other mode it replaces that mode directly, so 1 becomes
// 2 with a single message.
TEST_F(StateCommandsTest, OnTopCycles) {
    HandlerWnd& w = Create();
    g_setting.nOnTopMode = 0;
    Command(w, ID_ALWAYS_ONTOP);
    EXPECT_EQ(g_setting.nOnTopMode, 1);
    Command(w, ID_INPLAY_ONTOP);
    EXPECT_EQ(g_setting.nOnTopMode, 2);
    Command(w, ID_INPLAY_ONTOP);
    EXPECT_EQ(g_setting.nOnTopMode, 0);
    Command(w, ID_ALWAYS_ONTOP);
    Command(w, ID_ALWAYS_ONTOP);
    EXPECT_EQ(g_setting.nOnTopMode, 0);
    EXPECT_EQ(w.osd, (std::vector<std::wstring>{L"Always on Top - On", L"On top while playing - On",
                                                L"On top while playing - Off", L"Always on Top - On",
                                                L"Always on Top - Off"}));
}

TEST_F(StateCommandsTest, ShutdownAndExitModesTable) {
    struct Row {
        int from;
        int command;
        int to;
        const wchar_t* text;
    };
    // The commands for a single mode set it, or go back to 0 when it is already set. ID_SHUTDOWN
    // and 1091 are cycles instead: the second goes 3, 4, 0, and either one enters at its own first
    // mode when the current mode belongs to the other, so ID_SHUTDOWN takes 4 to 1 and 1091 takes
    // 1 to 3.
    const Row rows[] = {
        {0, ID_SHUTDOWN_EOF, 1, L"lang_ShutdownEof"},     {1, ID_SHUTDOWN_EOF, 0, L"lang_ShutdownNone"},
        {1, ID_SHUTDOWN_EOL, 2, L"lang_ShutdownEol"},     {2, ID_SHUTDOWN_EOL, 0, L"lang_ShutdownNone"},
        {0, ID_SHUTDOWN_VEK_EOF, 3, L"lang_ShutdownVekEof"}, {4, ID_SHUTDOWN_VEK_EOL, 0, L"lang_ShutdownNone"},
        {0, ID_SHUTDOWN, 1, L"lang_ShutdownEof"},         {2, ID_SHUTDOWN, 0, L"lang_ShutdownNone"},
        {4, ID_SHUTDOWN, 1, L"lang_ShutdownEof"},         {1, 1091, 3, L"lang_ShutdownVekEof"},
        {3, 1091, 4, L"lang_ShutdownVekEol"},             {4, 1091, 0, L"lang_ShutdownNone"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.from << " " << r.command);
        HandlerWnd& w = Create();
        // Set by hand for each row, so a row does not depend on the mode the row before it ended
        // in.
        g_setting.nShutdownMode = r.from;
        Command(w, r.command);
        EXPECT_EQ(g_setting.nShutdownMode, r.to);
        ASSERT_EQ(w.osd.size(), 1u);
        EXPECT_EQ(w.osd[0], mainwnd::StringTable(r.text));
        TearDown();
        SetUp();
    }
}

TEST_F(StateCommandsTest, PreferenceShortcutsAndTaskbar) {
    HandlerWnd& w = Create();
    Command(w, ID_PREFERENCE);
    Command(w, ID_VIDEO_EXPERT);
    Command(w, ID_SET_FILTER);
    // The two numbers are the category and the page; the general command passes -1 for both,
    // naming neither.
    EXPECT_EQ(w.With(L"ShowPreferences"),
              (std::vector<std::wstring>{L"ShowPreferences -1 -1", L"ShowPreferences 3 0", L"ShowPreferences 5 3"}));
    g_setting.bShowTrayIcon = 0;
    Command(w, ID_SHOW_TASKBAR);
    EXPECT_EQ(g_setting.bShowTrayIcon, 1);
    EXPECT_TRUE(w.Has(L"ShowTrayIcon"));
    // The message speaks of the taskbar and not of the icon: turning the tray icon on is announced
    // as hiding the taskbar button.
    EXPECT_EQ(w.osd.back(), mainwnd::StringTable(L"lang_HideTaskbar"));
}

TEST_F(StateCommandsTest, PostedPreferenceRequestsOpenTheirCategoryAndPage) {
    HandlerWnd& w = Create();
    // The high word is the category and the low word the page: 0x20003 gives 2 and 3, and 0x00007
    // gives category 0, page 7.
    for (WPARAM request : {WPARAM{0x20003}, WPARAM{0x00007}, WPARAM{0x70001}})
        EXPECT_EQ(w.SendMessage(WM_POST_DOSETTING, request, 0), 0);
    EXPECT_EQ(w.With(L"ShowPreferences"),
              (std::vector<std::wstring>{L"ShowPreferences 2 3", L"ShowPreferences 0 7", L"ShowPreferences 7 1"}));
}

TEST_F(StateCommandsTest, EscapeLeavesFullScreenThenMinimisesAndPauses) {
    HandlerWnd& w = Create();
    g_setting.nScreenMode = 2;
    // In full screen Escape only returns to mode 0; no pause may be among the calls yet.
    Command(w, ID_ESCAPE);
    EXPECT_EQ(g_setting.nScreenMode, 0);
    EXPECT_FALSE(w.Has(L"GraphPlay 0"));
    // The second Escape finds a window in mode 0 with an open file, and now the pause must come,
    // recorded as GraphPlay with 0.
    w.hasGraph = true;
    w.mediaPath = L"/m/a.mkv";
    Command(w, ID_ESCAPE);
    EXPECT_TRUE(w.Has(L"GraphPlay 0"));
}

} // namespace
} // namespace commandstest
