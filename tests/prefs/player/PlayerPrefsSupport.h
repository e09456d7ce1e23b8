#pragma once
// The preferences over the running player: the real main window over the
// real engine, with media made by ffmpeg playing. The preferences open as
// the user opens them (the main window's registered message), a test's body
// runs inside the frame's modal loop, and the frame's Close button ends it;
// the opener then saves the settings as it always does.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "mainwnd/BaseWnd.h"
#include "platform/com/ComPtr.h"
#include "prefs/SettingDlgMain.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/prefs/PrefsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct IYvf;
struct IYaf;

namespace player_prefs {

class PlayerWnd : public CBaseWnd {
public:
    // Dialogs the window runs itself are not run in tests: each answers Cancel.
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    std::vector<std::wstring> errorBoxes;
    void ShowErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void ShowModelessErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void DispatchTrigger(const std::wstring&, int) override {}

    CGraphMain* Graph() { return m_pGraph.load(); }
    int State() const { return m_iMediaLoadState.load(); }
    ISubtitle* Subtitle() { return m_pSubtitle; }
    CTextToSpeech* Speech() { return m_pTextToSpeech; }
};

class PlayerPrefs : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the file as the user does (it becomes the playlist) and waits
    // until it plays; a subtitle file of the same name beside it comes along.
    void OpenAndWait(const std::string& path);
    bool WaitPlaying();
    bool WaitState(int state);
    // The video decoder and audio filters of what plays; null when none.
    vek::ComPtr<IYvf> Yvf();
    vek::ComPtr<IYaf> Yaf();
    // Serves this thread's messages until nothing is left.
    void Pump();

    // Opens the preferences at `category` and `page` through the message the
    // main window handles, runs `body` with the frame and the page's window
    // inside the frame's loop, then presses Close.
    void UsePreferences(int category, int page, const std::function<void(CSettingDlgMain&, HWND)>& body);
    // Runs `body` inside the preferences frame that `open` opens, then
    // presses Close.
    void WithPreferencesFrame(const std::function<void()>& open,
                              const std::function<void(CSettingDlgMain&)>& body);

    std::unique_ptr<PlayerWnd> wnd;
};

// Bars with a tone (H.264 and AAC, 320x240), made once per run; empty when
// ffmpeg cannot make it.
std::string BarsAndTone();
// Clicks `button` on `page`; `body` runs inside the modal dialog it opens
// (the active window that has a control `dialogControl`).
void ClickWithDialog(HWND page, int button, int dialogControl, const std::function<void(HWND)>& body);
// Moves a trackbar to `position` as a drag does, telling its page.
void DragSlider(HWND page, int id, int position, UINT scrollMessage = WM_HSCROLL);
// A registry value of the settings key, as the opener saved it.
DWORD StoredDword(const wchar_t* name, DWORD fallback = 0xDEADBEEF);
std::wstring StoredString(const wchar_t* name);

} // namespace player_prefs

#endif // VEK_MAINWND_TEST_ENGINE
