/*
 * Drives the real preferences frame from timers, because opening it blocks the caller in a modal
 * loop until it closes. A helper puts a run record on its stack, points a global at it, starts a
 * thread timer and makes the blocking call; the modal loop then serves the timer, whose callback
 * finds the window and runs the test's body in it. When the call returns, the helper stops the
 * timer and checks that the body ran. The fixture builds a fresh main window for each test and
 * keeps a slower timer for message boxes nobody answers.
 */
#ifdef VEK_MAINWND_TEST_ENGINE

#include "tests/prefs/player/PlayerPrefsSupport.h"

#include "app/RegisteredMessages.h"
#include "program/VekApp.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/RegistryFunctions.h"
#include "platform/registry/Registry.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "filters/yvf/IYvf.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "siblings/yaf/IYaf.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <chrono>
#include <filesystem>

namespace player_prefs {

namespace {

struct PrefsRun {
    std::function<void(CSettingDlgMain&)> body;
    bool running = false;
    bool done = false;
};
PrefsRun* g_prefsRun = nullptr;

void CALLBACK PrefsTick(HWND, UINT, UINT_PTR, DWORD) {
    PrefsRun* run = g_prefsRun;
    // A body may serve messages itself, which lets this timer tick again in the middle of it; the
    // running flag stops a second entry. The done flag covers ticks that arrive while the frame is
    // closing.
    if (!run || run->running || run->done) return;
    CSettingDlgMain* frame = g_pSettingDlgMain;
    // The frame object can exist before its window is shown, so an early tick just leaves the work
    // to a later one.
    if (!frame || !frame->m_hWnd || !IsWindowVisible(frame->m_hWnd)) return;
    run->running = true;
    run->body(*frame);
    run->running = false;
    run->done = true;
    // The frame's Close button, unless the body ended the frame itself.
    if (g_pSettingDlgMain == frame && frame->m_hWnd) prefs_test::Click(frame->m_hWnd, IDOK);
}

struct DialogRun {
    int control = 0;
    std::function<void(HWND)> body;
    bool done = false;
};
DialogRun* g_dialogRun = nullptr;

void CALLBACK DialogTick(HWND, UINT, UINT_PTR, DWORD) {
    DialogRun* run = g_dialogRun;
    if (!run || run->done) return;
    // The frame that owns the button may still be the active window when a tick comes. Requiring
    // the named control tells the awaited dialog from it.
    HWND dialog = GetActiveWindow();
    if (!dialog || !GetDlgItem(dialog, run->control) || !IsWindowVisible(dialog)) return;
    // Set before the body runs, unlike in PrefsTick, so this one flag also keeps out ticks that
    // arrive during the body.
    run->done = true;
    run->body(dialog);
    // A body that stopped early leaves the dialog open: it is cancelled so
    // that the test goes on.
    if (IsWindow(dialog) && IsWindowVisible(dialog)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// A message box that no test answered waits for a user who never comes, and
// the run would hang until it is killed: the test fails naming the box, and
// the box is closed so that the run goes on. Boxes a test drives itself
// (ClickWithDialog) are left to it.
BOOL CALLBACK CloseUnansweredBox(HWND window, LPARAM) {
    // Returning TRUE keeps the enumeration going, so several open boxes are each reported and
    // closed in one pass.
    if (!IsWindowVisible(window) || !GetPropW(window, L"MessageDlg")) return TRUE;
    wchar_t caption[128] = {};
    GetWindowTextW(window, caption, 128);
    ADD_FAILURE() << "a message box that no test answered: \"" << vek::text::WideToUtf8(caption) << "\"";
    PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

void CALLBACK UnansweredBoxTick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_dialogRun) return;
    EnumThreadWindows(GetCurrentThreadId(), CloseUnansweredBox, 0);
}

UINT_PTR g_unansweredBoxTimer = 0;

} // namespace

void ClickWithDialog(HWND page, int button, int dialogControl, const std::function<void(HWND)>& body) {
    DialogRun run{dialogControl, body};
    // The previous run is kept and put back afterwards, so a body may itself call ClickWithDialog
    // for a dialog opened from its dialog.
    DialogRun* outer = g_dialogRun;
    g_dialogRun = &run;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, DialogTick);
    // Does not return until the modal dialog has ended, so the timer has to be running before the
    // click.
    prefs_test::Click(page, button);
    KillTimer(nullptr, timer);
    g_dialogRun = outer;
    EXPECT_TRUE(run.done) << "the dialog did not open";
}

void PlayerPrefs::SetUp() {
    mainwndtest::UseEnglishTexts();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    // The services the program installs at start, among them the update
    // code's way to the preferences.
    InstallApplicationServices();
    vek::ui::testing::SetScriptedOnly(true);
    vek::ui::testing::ClearScript();
    ClearMessageDlgScript();
    // The reset comes before the assignments below, which would otherwise be overwritten by it.
    g_setting.Reset(false);
    g_setting.nSettingLanguage = 1;
    g_setting.nLastPrefCategory = 0;
    g_setting.nLastPrefPage = 0;
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bSeekbarThumbnailImg = 0;
    g_setting.bEnableThreadForOpening = 0;
    g_setting.bUseRecentFilePosition = 0;
    g_setting.bChangeWindowSize2 = 0;
    g_setting.bCheckUpdate = 0;
    // No shortcut keys of an earlier run: the window loads them when it is made.
    std::error_code ignored;
    std::filesystem::remove(
        vek::text::WideToUtf8(Yul::GetMakerAppDataFolder(L"VekPlayer") + L"CustomKey.ini"), ignored);
    wnd = std::make_unique<PlayerWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
    // The skin makes the video window when it loads; without a skin the test does.
    if (!wnd->GetVideoWnd()->m_hWnd) {
        ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 480, 360}));
    }
    ASSERT_EQ(g_pBaseWnd, wnd.get());
    g_unansweredBoxTimer = SetTimer(nullptr, 0, 250, UnansweredBoxTick);
}

void PlayerPrefs::TearDown() {
    // TearDown also runs when an assertion in SetUp failed, so the timer and the window may not
    // exist yet and are checked first.
    if (g_unansweredBoxTimer) KillTimer(nullptr, g_unansweredBoxTimer);
    g_unansweredBoxTimer = 0;
    if (wnd && wnd->m_hWnd) {
        wnd->RequestCloseMedia(TRUE);
        wnd->DestroyWindow();
    }
    wnd.reset();
    // The filter modules are released only after the media is closed and the window that held the
    // graph is gone, since filters still alive would need their code.
    FreeFilterModules();
    ClearMessageDlgScript();
    vek::ui::testing::ClearScript();
}

void PlayerPrefs::OpenAndWait(const std::string& path) {
    // As a file is opened by the user: it becomes the playlist and plays.
    wnd->ClearPlaylist();
    wnd->AddFileToPlaylist({vek::text::Utf8ToWide(path)});
    wnd->PlayFirstPlaylistItem(FALSE);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000))
        << "the open did not complete; state " << wnd->State();
    ASSERT_TRUE(WaitPlaying());
}

bool PlayerPrefs::WaitState(int state) {
    // The graph is fetched anew on each pass, because it can be absent while media opens. No graph
    // counts as not there yet.
    return mainwndtest::PumpUntilTrue(
        [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == state; }, 30000);
}

bool PlayerPrefs::WaitPlaying() {
    return WaitState(PlaybackPlaying);
}

vek::ComPtr<IYvf> PlayerPrefs::Yvf() {
    vek::ComPtr<IYvf> yvf;
    CGraphMain* graph = wnd->Graph();
    vek::ComPtr<IBaseFilter> filter = graph ? graph->GetVideoFilter() : vek::ComPtr<IBaseFilter>();
    if (filter) filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()));
    return yvf;
}

vek::ComPtr<IYaf> PlayerPrefs::Yaf() {
    vek::ComPtr<IYaf> yaf;
    CGraphMain* graph = wnd->Graph();
    vek::ComPtr<IBaseFilter> filter = graph ? graph->GetAudioFilter() : vek::ComPtr<IBaseFilter>();
    if (filter) filter->QueryInterface(IID_IYaf, reinterpret_cast<void**>(yaf.GetAddressOf()));
    return yaf;
}

void PlayerPrefs::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void PlayerPrefs::WithPreferencesFrame(const std::function<void()>& open,
                                       const std::function<void(CSettingDlgMain&)>& body) {
    PrefsRun run;
    run.body = body;
    g_prefsRun = &run;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, PrefsTick);
    // Must block until the frame has closed: the run record and the timer are withdrawn as soon as
    // it returns, and a body not run by then is reported as a failure.
    open();
    KillTimer(nullptr, timer);
    g_prefsRun = nullptr;
    EXPECT_TRUE(run.done) << "the preferences did not open";
    EXPECT_EQ(g_pSettingDlgMain, nullptr) << "the frame closed";
    Pump();
}

void PlayerPrefs::UsePreferences(int category, int page,
                                 const std::function<void(CSettingDlgMain&, HWND)>& body) {
    // The low word carries the page and the high word the category: category 3, page 4 is sent as
    // 0x00030004.
    WithPreferencesFrame([&] { wnd->SendMessage(WM_POST_DOSETTING, MAKEWPARAM(page, category), 0); },
                         [&](CSettingDlgMain& frame) {
                             HWND pageWnd = prefs_test::PageWindow(frame, category, page);
                             EXPECT_NE(pageWnd, nullptr) << "the page opened with the frame";
                             EXPECT_EQ(frame.CurrentCategory(), category);
                             // Without a page window the body is skipped, but the frame is still
                             // closed and the test goes on to report the failure.
                             if (pageWnd) body(frame, pageWnd);
                         });
}

std::string BarsAndTone() {
    return mainwndtest::MakeBarsAndTone("prefs-player.mp4", 20);
}

void DragSlider(HWND page, int id, int position, UINT scrollMessage) {
    HWND slider = GetDlgItem(page, id);
    // TBM_SETPOS moves the thumb without telling the parent, so the two scroll messages of a drag
    // are sent by hand. The position travels in a high word and must fit 16 bits.
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
    SendMessageW(page, scrollMessage, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(slider));
    SendMessageW(page, scrollMessage, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

DWORD StoredDword(const wchar_t* name, DWORD fallback) {
    // The fallback makes the round trip through int unchanged, so 0xDEADBEEF comes back as the
    // same DWORD.
    int value = static_cast<int>(fallback);
    Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, name, &value, static_cast<int>(fallback));
    return static_cast<DWORD>(value);
}

std::wstring StoredString(const wchar_t* name) {
    std::wstring text;
    Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, name, text);
    return text;
}

} // namespace player_prefs

#endif // VEK_MAINWND_TEST_ENGINE
