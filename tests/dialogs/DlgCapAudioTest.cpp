/*
 * Drives the audio capture dialog through fake host callbacks, so no sound is recorded and no
 * folder picker opens. The fixture installs the callbacks in a shared host, and they read and
 * write its own fields. A test sets those fields, sends the dialog a command or timer message, and
 * then compares the controls, the settings and the noted calls. The tests send WM_TIMER themselves
 * to make the dialog ask the host for the capture state. Because the callbacks refer to test
 * objects, the host is reset at the end of each test.
 */
#include "dialogs/DlgCapAudio.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using dialogs_test::Press;

// Part seconds are dropped: 48000 * 3725 + 47999 samples at 48000 hold 3725 whole seconds, which
// is 01:02:05, and the 47999 left over add nothing. A rate of 0 must give 00:00:00 instead of
// dividing by it.
TEST(CaptureTime, HoursMinutesAndSecondsOfTheSamples) {
    const struct {
        int32_t samples, rate;
        const wchar_t* text;
    } cases[] = {
        {441000, 44100, L"00:00:10"}, {44100 * 3600, 44100, L"01:00:00"}, {48000 * 3725 + 47999, 48000, L"01:02:05"},
        {1000, 0, L"00:00:00"},       {0, 44100, L"00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatCaptureTime(c.samples, c.rate), c.text) << c.samples << "/" << c.rate;
}

class DlgCapAudioTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
        settings->iACapFormat = 0;
        settings->dwACapQuality = 120;
        settings->bACapAutoStart = 0;
        settings->sACapFolder = L"/nowhere/";
        main = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        CapAudioHost& host = TheCapAudioHost();
        // The lambdas look at the fixture's fields when they are called, not when they are
        // installed, so a test can change haveMain, capturing or state while the dialog is open.
        host.mainWindow = [this] { return haveMain ? main : nullptr; };
        host.startCapture = [this] { calls.push_back(L"start"); };
        host.stopCapture = [this] {
            calls.push_back(L"stop");
            capturing = false;
        };
        host.captureState = [this](AudioCaptureState& s) {
            // With no capture running, s stays untouched and only the false result tells the
            // dialog so.
            if (!capturing) return false;
            s = state;
            return true;
        };
        host.openCaptureFolder = [this] { calls.push_back(L"open"); };
        host.browseForFolder = [this](HWND, const std::wstring& start, const std::wstring& title) {
            calls.push_back(L"browse " + start + L" " + title);
            return chosen;
        };
    }
    void TearDown() override {
        DestroyWindow(main);
        // The callbacks hold this fixture's address, so they must leave the shared host before the
        // fixture is destroyed.
        ResetCapAudioHost();
        dialogs_test::DialogHeadless::TearDown();
    }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(dialog->m_hWnd, id)) != FALSE; }
    std::wstring Text(int id) const { return uitest::TextOf(GetDlgItem(dialog->m_hWnd, id)); }

    // Declared before dialog and so destroyed after it; the dialog writes its changes straight
    // into this object.
    std::unique_ptr<CGlobalSetting> settings;
    std::unique_ptr<CDlgCapAudio> dialog;
    HWND main = nullptr;
    bool haveMain = true, capturing = false;
    AudioCaptureState state;
    std::wstring chosen;
    std::vector<std::wstring> calls;
};

TEST_F(DlgCapAudioTest, SettingsFollowTheControlsAndTheStateFollowsTheCapture) {
    dialog = std::make_unique<CDlgCapAudio>(*settings, nullptr);
    ASSERT_TRUE(dialog->Create(nullptr));
    EXPECT_EQ(Text(IDC_ED_CAPFOLDER), L"/nowhere/");
    EXPECT_EQ(Text(IDC_ED_QUALITY), L"120");
    EXPECT_FALSE(Enabled(IDC_ED_QUALITY)) << "quality is for Ogg Vorbis only";
    EXPECT_TRUE(Enabled(IDC_BTN_START));
    EXPECT_FALSE(Enabled(IDC_BTN_STOP));

    dialog->m_comboFormat.SetCurSel(1);
    // SetCurSel sends no notification, so the test sends the one that a user's choice would cause.
    SendMessageW(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CB_FORMAT, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(dialog->m_comboFormat.m_hWnd));
    EXPECT_EQ(settings->iACapFormat, 1);
    EXPECT_TRUE(Enabled(IDC_ED_QUALITY));
    // Setting the text must be enough to change the setting; no further command follows.
    SetWindowTextW(GetDlgItem(dialog->m_hWnd, IDC_ED_QUALITY), L"200");
    EXPECT_EQ(settings->dwACapQuality, 200);
    // CheckDlgButton changes the box without telling the dialog, so Press follows to have the new
    // state read.
    CheckDlgButton(dialog->m_hWnd, IDC_CK_AUTOSTART, BST_CHECKED);
    Press(dialog->m_hWnd, IDC_CK_AUTOSTART);
    EXPECT_EQ(settings->bACapAutoStart, 1);

    // A folder that does not exist is ignored; an existing one gets its '/'.
    chosen = L"/nonexistent-folder";
    Press(dialog->m_hWnd, IDC_BTN_CAPFOLDER);
    EXPECT_EQ(settings->sACapFolder, L"/nowhere/");
    const std::string real = mediatest::TempDir() + "/acap";
    std::filesystem::create_directories(real);
    chosen = vek::PathFromNative(real);
    Press(dialog->m_hWnd, IDC_BTN_CAPFOLDER);
    EXPECT_EQ(settings->sACapFolder, chosen + L"/");
    EXPECT_EQ(Text(IDC_ED_CAPFOLDER), chosen + L"/");

    Press(dialog->m_hWnd, IDC_BTN_START);
    // The start callback only notes the call, so the test itself switches the fake capture on.
    capturing = true;
    // 44100 * 75 samples at 44100 make 75 seconds, shown below as 00:01:15.
    state = {L"/music/out/take one.ogg", 44100, 2, 44100 * 75};
    SendMessageW(dialog->m_hWnd, WM_TIMER, 0, 0);
    EXPECT_EQ(Text(IDC_ED_FILENAME), L"take one.ogg");
    EXPECT_EQ(Text(IDC_ST_SAMPLERATE), L"44100");
    EXPECT_EQ(Text(IDC_ST_CHANNELS), L"2");
    EXPECT_EQ(Text(IDC_ST_CAPTIME), L"00:01:15");
    EXPECT_FALSE(Enabled(IDC_BTN_START));
    EXPECT_TRUE(Enabled(IDC_BTN_STOP));

    // Closing stops the capture and hands the dialog back to the main window.
    Press(dialog->m_hWnd, IDCANCEL);
    MSG msg{};
    // The filter takes just this message from the queue of main, where the dialog must have posted
    // it.
    EXPECT_TRUE(PeekMessageW(&msg, main, WM_CAPAUDIO_CLOSE, WM_CAPAUDIO_CLOSE, PM_REMOVE));
    EXPECT_EQ(calls.back(), L"stop");
    // The stop callback has cleared capturing, so this poll gets false: the buttons switch back,
    // while the texts are not cleared.
    SendMessageW(dialog->m_hWnd, WM_TIMER, 0, 0);
    EXPECT_TRUE(Enabled(IDC_BTN_START));
    EXPECT_EQ(Text(IDC_ED_FILENAME), L"take one.ogg") << "the fields keep their last texts";
    dialog->DestroyWindow();
}

TEST_F(DlgCapAudioTest, WithoutAMainWindowButtonsAndClosingDoNothing) {
    haveMain = false;
    dialog = std::make_unique<CDlgCapAudio>(*settings, nullptr);
    ASSERT_TRUE(dialog->Create(nullptr));
    // IDCANCEL is among the commands: with no main window to hand back to, even closing leaves the
    // window in place, as checked below.
    for (int id : {IDC_BTN_START, IDC_BTN_STOP, IDC_BTN_OPEN_CAPFOLDER, IDCANCEL}) Press(dialog->m_hWnd, id);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(IsWindow(dialog->m_hWnd));
    dialog->DestroyWindow();
}

class DlgCapAudioScreenshot : public dialogs_test::DialogQt {};

TEST_F(DlgCapAudioScreenshot, ForReview) {
    auto settings = enginetest::MakeSettings();
    settings->sACapFolder = L"/home/user/Music/Capture/";
    settings->iACapFormat = 1;
    settings->dwACapQuality = 128;
    AudioCaptureState state{L"/home/user/Music/Capture/Concert.ogg", 48000, 2, 48000 * 83};
    CapAudioHost& host = TheCapAudioHost();
    // Not a real window; being non-null, it makes the dialog see a main window.
    host.mainWindow = [] { return reinterpret_cast<HWND>(1); };
    host.captureState = [&](AudioCaptureState& s) {
        s = state;
        return true;
    };
    CDlgCapAudio dialog(*settings, nullptr);
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.ShowWindow(SW_SHOW);
    EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-audio-capture.png")));
    dialog.DestroyWindow();
    // The captureState callback refers to the local state, so it is removed before that goes out
    // of scope.
    ResetCapAudioHost();
}

} // namespace
