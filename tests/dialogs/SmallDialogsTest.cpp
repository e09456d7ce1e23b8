/*
 * Drives the small modal dialogs from inside their own message loops. A test builds a dialog,
 * hands a list of lambdas to Steps, and calls DoModal, which blocks while the steps press buttons,
 * type and read controls. The Steps object has to exist before DoModal, and the last step has to
 * close the dialog unless the dialog ends by itself. Results are then read from DoModal's return
 * value, the dialog's members, the recorded message boxes or the callbacks of the section-skip
 * host. A final test saves pictures of four dialogs.
 */
#include "dialogs/SmallDialogs.h"

#include "app/GlobalSetting.h"
#include "app/Presets.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "platform/ui/WinControls.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

using dialogs_test::Press;
using dialogs_test::Steps;

// With bars present, the text is cut at the first pair and later pairs stay in the second part:
// "a||b||c" gives "a" and "b||c". Without bars the first part is empty and the second is the text
// less its first character, so "abc" gives "bc" and "x" gives nothing.
TEST(PairTexts, SplitAtTheFirstBars) {
    const struct {
        const wchar_t* text;
        const wchar_t* first;
        const wchar_t* second;
    } cases[] = {
        {L"a||b||c", L"a", L"b||c"}, {L"||b", L"", L"b"}, {L"name||", L"name", L""},
        {L"abc", L"", L"bc"},        {L"", L"", L""},     {L"x", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PairTextFirst(c.text), c.first) << c.text;
        EXPECT_EQ(PairTextSecond(c.text), c.second) << c.text;
    }
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Sends characters one by one, so the edit control applies its length limit and reports changes as
// it does for a user. SetWindowTextW is not held to that limit. SendMessageW returns after the
// character is handled, so the text can be checked at once.
void Type(HWND edit, const std::wstring& text) {
    SetFocus(edit);
    for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 0);
}

class SmallDialogsTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
    }
    void TearDown() override {
        // The host is shared by the whole process and its callbacks capture locals of a test body
        // by reference. They have to go before another test can call them.
        ResetSectionSkipHost();
        dialogs_test::DialogHeadless::TearDown();
    }
    std::unique_ptr<CGlobalSetting> settings;
};

TEST_F(SmallDialogsTest, NewPresetNameEnablesOkAndRefusesDuplicates) {
    SEQPreset existing;
    std::wcscpy(existing.name, L"Rock");
    settings->lstEQPresets.push_back(existing);
    // Queued before DoModal, because the duplicate name raises its message box while the dialog's
    // loop is running and the test body is blocked.
    QueueMessageDlgAnswer(IDOK);
    CDlgNewEQPreset dialog(*settings, nullptr);
    // Filled in by the first step, since the dialog's window does not exist until DoModal creates
    // it; the later steps reuse it.
    HWND edit = nullptr;
    Steps steps({
        [&] {
            EXPECT_EQ(uitest::TextOf(dialog.m_hWnd), L"New Preset");
            edit = GetDlgItem(dialog.m_hWnd, IDC_ED_PRESETNAME);
            EXPECT_FALSE(Enabled(dialog.m_hWnd, IDOK));
            Type(edit, L"R");
            EXPECT_TRUE(Enabled(dialog.m_hWnd, IDOK));
            SendMessageW(edit, WM_CHAR, VK_BACK, 0);
            EXPECT_EQ(uitest::TextOf(edit), L"");
            EXPECT_FALSE(Enabled(dialog.m_hWnd, IDOK));
            Press(dialog.m_hWnd, IDOK); // an empty name does nothing
        },
        [&] {
            EXPECT_TRUE(IsWindow(dialog.m_hWnd));
            Type(edit, std::wstring(256, L'x'));
            EXPECT_EQ(uitest::TextOf(edit).size(), 255u) << "the 256th character cannot be typed";
            SetWindowTextW(edit, L"Rock");
            Press(dialog.m_hWnd, IDOK);
        },
        [&] {
            EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << "a duplicate name keeps the dialog open";
            EXPECT_EQ(uitest::TextOf(edit), L"Rock");
            // Names are compared with case, so "rock" is accepted beside the existing "Rock".
            SetWindowTextW(edit, L"rock");
            Press(dialog.m_hWnd, IDOK);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
    EXPECT_EQ(dialog.m_strPresetName, L"rock");
    const auto shown = MessageDlgsShown();
    // Just the duplicate raised a message; pressing OK on the empty name and accepting "rock" were
    // both silent.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"Same preset name already exists.");
    EXPECT_EQ(shown[0].caption, GetProductDisplayName());
}

TEST_F(SmallDialogsTest, UpdateNoticeButtonsAnswerWithoutABrowser) {
    const struct {
        int button;
        INT_PTR result;
    } cases[] = {{IDOK, IDYES}, {IDCANCEL, IDNO}, {ID_UPDATESETTING, IDCANCEL}};
    // The dialog's result is not the id of the pressed button. IDCANCEL as a result stands for the
    // update settings button, while the Cancel button itself answers IDNO.
    for (const auto& c : cases) {
        CDlgNotifyUpdate dialog(L"http://127.0.0.1:9/update.html", nullptr);
        Steps steps({[&] {
            EXPECT_EQ(dialog.Browser(), nullptr) << "the headless back end has no browser";
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, ID_UPDATESETTING)), L"Update settings");
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog.m_hWnd, IDC_ST_RECT)));
            Press(dialog.m_hWnd, c.button);
        }});
        EXPECT_EQ(dialog.DoModal(), c.result) << c.button;
    }
}

TEST_F(SmallDialogsTest, SectionSkipEnablingFollowsTheCheckBoxes) {
    settings->bSectionSkip = 1;
    settings->bIntroSkip = 1;
    settings->bOutroSkip = 0;
    settings->nIntroSec = 75;
    settings->nOutroSec = 20;
    std::vector<std::wstring> calls;
    SectionSkipHost& host = TheSectionSkipHost();
    host.hasMainWindow = [] { return true; };
    host.setSectionSkipEnabled = [&](BOOL on) { calls.push_back(L"enabled " + std::to_wstring(on)); };
    host.setSkipStart = [&](BOOL on, int s) { calls.push_back(L"start " + std::to_wstring(on) + L" " + std::to_wstring(s)); };
    host.setSkipEnd = [&](BOOL on, int s) { calls.push_back(L"end " + std::to_wstring(on) + L" " + std::to_wstring(s)); };

    CDlgSectionSkip dialog(*settings, nullptr);
    const int valueControls[] = {IDC_ED_INTRO, IDC_SP_INTRO, IDC_ED_OUTRO, IDC_SP_OUTRO};
    // The order is the intro and outro check boxes, then the edit and spin of the intro, then
    // those of the outro. At the start that gives four times true and two times false: both boxes
    // can be used, the intro is on and the outro is off.
    auto states = [&] {
        std::vector<bool> out;
        for (int id : {IDC_CK_INTRO, IDC_CK_OUTRO}) out.push_back(Enabled(dialog.m_hWnd, id));
        for (int id : valueControls) out.push_back(Enabled(dialog.m_hWnd, id));
        return out;
    };
    // BM_SETCHECK changes the mark without notifying the dialog, so the mark is flipped first and
    // the press follows. The dialog then reads the new state when it handles the press.
    auto click = [&](int id) {
        HWND box = GetDlgItem(dialog.m_hWnd, id);
        SendMessageW(box, BM_SETCHECK, SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        Press(dialog.m_hWnd, id);
    };
    Steps steps({[&] {
        EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_ED_INTRO)), L"75");
        EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_ED_OUTRO)), L"20");
        EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true, false, false}));
        // The main switch disables all six controls but leaves the marks of the two boxes alone,
        // so switching it back on restores the same pattern as before.
        click(IDC_CK_SKIPACTIVE);
        EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false, false}));
        click(IDC_CK_SKIPACTIVE);
        EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true, false, false}));
        click(IDC_CK_INTRO);
        click(IDC_CK_OUTRO);
        EXPECT_EQ(states(), (std::vector<bool>{true, true, false, false, true, true}));
        SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_ED_OUTRO), L"90");
        Press(dialog.m_hWnd, IDOK);
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The main switch is applied first, then the start, then the end. The seconds of a section
    // that is off are still passed on: the intro goes out as 0 with its 75.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"enabled 1", L"start 0 75", L"end 1 90"}));

    // Without a main window nothing is applied.
    calls.clear();
    // The recording callbacks stay installed, so an empty list shows that the dialog itself held
    // back. OK still closes it with IDOK.
    host.hasMainWindow = [] { return false; };
    CDlgSectionSkip second(*settings, nullptr);
    Steps pressOk({[&] { Press(second.m_hWnd, IDOK); }});
    EXPECT_EQ(second.DoModal(), IDOK);
    EXPECT_TRUE(calls.empty());
}

// The count starts at 30 and each timer message takes one off. Tick 1 shows 29, tick 30 shows 0,
// and tick 31 brings the count to -1 and ends the dialog with the shutdown result.
TEST_F(SmallDialogsTest, ShutdownCountsDownAndEndsWith32000) {
    CDlgShutdown dialog;
    std::vector<std::wstring> notices;
    HWND notice = nullptr;
    Steps steps({[&] {
        notice = GetDlgItem(dialog.m_hWnd, IDC_STATIC_NOTICE);
        notices.push_back(uitest::TextOf(notice));
        EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDOK)), L"Cancel");
        // The ticks are sent here, so the test does not wait half a minute.
        for (int tick = 1; tick <= 31 && IsWindow(dialog.m_hWnd); ++tick) {
            SendMessageW(dialog.m_hWnd, WM_TIMER, 0, 0);
            // The tick that ends the dialog may also destroy its controls, so the notice is read
            // only while it exists. That is why at least 31 entries are required below: the empty
            // text before the first tick and one for each of 30 ticks.
            if (IsWindow(notice)) notices.push_back(uitest::TextOf(notice));
        }
    }});
    EXPECT_EQ(dialog.DoModal(), CDlgShutdown::kResultShutdown);
    ASSERT_GE(notices.size(), 31u);
    EXPECT_EQ(notices[0], L"");
    EXPECT_EQ(notices[1], L"Shutting down system in 29 sec.");
    EXPECT_EQ(notices[30], L"Shutting down system in 0 sec.");
    EXPECT_EQ(dialog.SecondsLeft(), -1);

    CDlgShutdown cancelled;
    Steps cancel({[&] {
        for (int tick = 0; tick < 12; ++tick) SendMessageW(cancelled.m_hWnd, WM_TIMER, 0, 0);
        Press(cancelled.m_hWnd, IDOK);
    }});
    EXPECT_EQ(cancelled.DoModal(), IDOK);
    // 30 less the 12 ticks sent; cancelling leaves the count where it stood.
    EXPECT_EQ(cancelled.SecondsLeft(), 18);
}

// No steps are queued, so the dialog has to end by itself or this test would hang.
TEST_F(SmallDialogsTest, DummyDialogEndsAtOnce) {
    CDummyDlg dialog;
    EXPECT_EQ(dialog.DoModal(), 0);
}

class SmallDialogsScreenshot : public dialogs_test::DialogQt {};

// Checks that the pictures can be saved, not what they show; they are meant to be looked at. Each
// dialog has its own block, so it is gone before the next one opens.
TEST_F(SmallDialogsScreenshot, ForReview) {
    auto settings = enginetest::MakeSettings();
    settings->bSectionSkip = 1;
    {
        CDlgSectionSkip dialog(*settings, nullptr);
        Steps steps({[&] {
            EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-section-skip.png")));
            Press(dialog.m_hWnd, IDCANCEL);
        }});
        dialog.DoModal();
    }
    {
        CDlgShutdown dialog;
        Steps steps({[&] {
            // The notice is empty until the first tick, so one is sent to get the countdown text
            // into the picture.
            SendMessageW(dialog.m_hWnd, WM_TIMER, 0, 0);
            EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-shutdown.png")));
            // This button is labelled Cancel, so pressing it closes the dialog without the
            // shutdown result.
            Press(dialog.m_hWnd, IDOK);
        }});
        dialog.DoModal();
    }
    {
        CDlgNewEQPreset dialog(*settings, nullptr);
        Steps steps({[&] {
            SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_ED_PRESETNAME), L"Evening");
            EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-new-preset.png")));
            Press(dialog.m_hWnd, IDCANCEL);
        }});
        dialog.DoModal();
    }
    {
        CDlgNotifyUpdate dialog(L"about:blank", nullptr);
        Steps steps({[&] {
            EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-update.png")));
            Press(dialog.m_hWnd, IDCANCEL);
        }});
        dialog.DoModal();
    }
}

} // namespace
