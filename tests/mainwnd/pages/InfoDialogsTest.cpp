// The play-information dialog: one at a time, gone with its close message.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/RegisteredMessages.h"
#include "dialogs/DlgPlayInfo.h"
#include "lang/ResourceIds.h"
#include "platform/text/TextConv.h"

namespace pagestest {
namespace {

// Drives the main window through real WM_COMMAND messages to check the play-information dialog and
// the jump-to-time command. JumpWnd stands in for the time prompt: it records the text offered and
// answers with a preset one, or passes the call on to the real dialog, which a thread timer then
// fills in. What the command did is read back from the seeks and osd lists, so these are cleared
// before each case.
class InfoDialogsTest : public commandstest::CommandsFixture {};

TEST_F(InfoDialogsTest, PlayInformationOpensOnceAndCloses) {
    commandstest::HandlerWnd& w = Create();
    w.SendMessage(WM_COMMAND, ID_PLAYINFO, 0);
    CDlgPlayInfo* dialog = w.m_pPlayInfoDlg;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(::IsWindowVisible(dialog->m_hWnd));
    EXPECT_EQ(w.GetPlayInfoWindow(), dialog->m_hWnd);
    w.SendMessage(WM_COMMAND, ID_PLAYINFO, 0);
    // The same pointer after a second command shows that the open dialog is kept rather than
    // replaced.
    EXPECT_EQ(w.m_pPlayInfoDlg, dialog);
    w.RefreshPlayInfoDialog();
    // Its own close button tells the window, which lets it go.
    dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
    // Pumping comes before the checks so that a close notice which is posted, not sent, has been
    // handled by then.
    Pump();
    EXPECT_EQ(w.m_pPlayInfoDlg, nullptr);
    EXPECT_EQ(w.GetPlayInfoWindow(), nullptr);
}

} // namespace
} // namespace pagestest

namespace pagestest {
namespace {

class JumpWnd : public commandstest::HandlerWnd {
public:
    std::vector<std::wstring> offered;
    std::wstring typed;
    bool confirm = true;
    bool realDialog = false; // the window's own dialog, typed into by a timer
    bool AskJumpTime(std::wstring& text) override {
        offered.push_back(text);
        if (realDialog) return CBaseWnd::AskJumpTime(text);
        if (confirm) text = typed;
        return confirm;
    }
};

// A timer callback gets no user pointer, so the window whose text is to be typed is passed through
// this global.
JumpWnd* g_typing = nullptr;

// Types the text into the open time dialog and presses its OK.
void CALLBACK TypeIntoTimeDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = ::GetActiveWindow();
    HWND edit = dialog ? ::GetDlgItem(dialog, IDC_EDIT_GO) : nullptr;
    // Returning before KillTimer leaves the timer running, so a tick that arrives before the
    // dialog is active tries again on the next one.
    if (!edit || !g_typing) return;
    ::KillTimer(nullptr, timer);
    ::SetWindowTextW(edit, g_typing->typed.c_str());
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
}

class TimeJumpTest : public commandstest::CommandsFixture {};

TEST_F(TimeJumpTest, TypedTimesSeekExactly) {
    wnd = std::make_unique<JumpWnd>();
    auto& w = static_cast<JumpWnd&>(*wnd);
    ASSERT_TRUE(w.CreateMainWindow());
    w.hasGraph = true;
    // Times are in units of 100 ns, so this is two hours, longer than the furthest row (3723.5 s).
    w.duration = 7200LL * 10000000;
    struct Row {
        std::wstring typed;
        bool seeks;
        double seconds;
    };
    const Row rows[] = {
        {L"1:02:03.5", true, 3723.5}, {L"90", true, 90}, {L"5:30", true, 330}, {L"0:00:12.250", true, 12.25},
        {L"00:01:05:250", true, 65.25}, // the form the dialog's message asks for
        {L"-5", false, 0},              // negative: nothing
        {L"1:x:3", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(vek::text::WideToUtf8(r.typed));
        w.seeks.clear();
        w.osd.clear();
        w.typed = r.typed;
        w.position = 3723LL * 10000000 + 4567000; // 1:02:03.4567
        w.SendMessage(WM_COMMAND, ID_GO, 0);
        // The offered position is rounded to milliseconds, not cut: .4567 becomes .457.
        EXPECT_EQ(w.offered.back(), L"01:02:03.457");
        ASSERT_EQ(w.seeks.size(), r.seeks ? 1u : 0u);
        if (!r.seeks) continue;
        EXPECT_DOUBLE_EQ(w.seeks[0].first, r.seconds);
        EXPECT_EQ(w.seeks[0].second, 0);
        ASSERT_EQ(w.osd.size(), 1u);
        EXPECT_EQ(w.osd[0].rfind(L"Seeking / ", 0), 0u);
    }
    // The same through the window's own dialog.
    w.realDialog = true;
    g_typing = &w;
    for (const std::wstring& typed : {std::wstring(L"00:01:05:250"), std::wstring(L"00:01:05.250")}) {
        SCOPED_TRACE(vek::text::WideToUtf8(typed));
        w.seeks.clear();
        w.typed = typed;
        // The timer must be set before the command, because SendMessage returns only once the
        // dialog has closed; its ticks are delivered by the dialog's own message loop.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 5, TypeIntoTimeDialog);
        w.SendMessage(WM_COMMAND, ID_GO, 0);
        ::KillTimer(nullptr, timer);
        ASSERT_EQ(w.seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(w.seeks[0].first, 65.25);
    }
    g_typing = nullptr;
    w.realDialog = false;
    // A cancelled dialog seeks nowhere.
    w.confirm = false;
    // On cancel the text keeps the offered time, which is itself valid, so ignoring the false
    // result would show up here as a seek.
    w.seeks.clear();
    w.SendMessage(WM_COMMAND, ID_GO, 0);
    EXPECT_TRUE(w.seeks.empty());
}

} // namespace
} // namespace pagestest
