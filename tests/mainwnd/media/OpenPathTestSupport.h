#pragma once
// The main window over the real engine with its own open path, for the tests
// of opening, completing and closing media. What would be shown to the user
// (message boxes) and what goes out (triggers) is recorded.

#include "app/GlobalSetting.h"
#include "dialogs/DlgErrorMedia.h"
#include "engine/GraphMain.h"
#include "engine/GraphStandard.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/GraphThread.h"
#include "mainwnd/OpenMediaSrc.h"
#include "online/YoutubeMovieParser.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace openpathtest {

class OpenWnd : public CBaseWnd {
public:
    // Modal dialogs are not run in tests: each answers Cancel at once. The
    // media error dialogs are noted ("codec": streams without a decoder,
    // "file": a file that could not be played).
    INT_PTR RunModalDialog(CDialog& dialog) override {
        if (runDialog) return runDialog(dialog);
        if (dynamic_cast<CDlgErrorMediaType*>(&dialog))
            dialogs.push_back("codec");
        else if (dynamic_cast<CDlgErrorMediaFile*>(&dialog))
            dialogs.push_back("file");
        return IDCANCEL;
    }
    std::vector<std::string> dialogs;
    // When set, runs the window's modal dialogs in place of the Cancel answer.
    std::function<INT_PTR(CDialog&)> runDialog;
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    std::vector<std::wstring> errorBoxes;
    std::vector<std::pair<std::wstring, int>> triggers;
    std::atomic<int> layouts{0};

    void ShowErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void ShowModelessErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void DispatchTrigger(const std::wstring& trigger, int type) override {
        if (!trigger.empty()) triggers.emplace_back(trigger, type);
    }
    void UpdateVideoLayout() override {
        ++layouts;
        CBaseWnd::UpdateVideoLayout();
    }
    // A test's own YouTube parser (none: the real one).
    std::function<std::unique_ptr<YoutubeMovieParser>()> makeParser;
    std::unique_ptr<YoutubeMovieParser> MakeYoutubeParser() override {
        return makeParser ? makeParser() : CBaseWnd::MakeYoutubeParser();
    }
    // The subtitle database has no service here: each check the window
    // starts is noted by its media path and goes no further.
    std::vector<std::wstring> databaseChecks;
    bool StartLumoCheck(const std::wstring& media, const std::wstring&, const std::wstring&, int*) override {
        databaseChecks.push_back(media);
        return false;
    }
    // When set, takes the skin browsers' navigations in place of the browser.
    std::function<void(YXConBrowser*, const std::wstring&)> navigateBrowser;
    void NavigateBrowserControl(YXConBrowser* browser, const std::wstring& url) override {
        if (navigateBrowser)
            navigateBrowser(browser, url);
        else
            CBaseWnd::NavigateBrowserControl(browser, url);
    }
    CGraphMain* Graph() { return m_pGraph.load(); }
    int State() const { return m_iMediaLoadState.load(); }
};

// A link parser that holds the open on the graph thread until it is let go:
// a wait that no cancel reaches, unlike the network's. `waiting` counts the
// parses begun, `returned` (when given) those let go.
class HeldParser : public YoutubeMovieParser {
public:
    HeldParser(HANDLE release, std::atomic<int>& waiting, std::atomic<int>* returned = nullptr)
        : release_(release), waiting_(waiting), returned_(returned) {}
    void Parse(const std::wstring&) override {
        ++waiting_;
        WaitForSingleObject(release_, INFINITE);
        if (returned_) ++*returned_;
    }

private:
    HANDLE release_;
    std::atomic<int>& waiting_;
    std::atomic<int>* returned_;
};

// A web link of a known kind: no source check, the link is resolved (by the
// window's parser) on the graph thread.
inline COpenMediaSrc* MakeParsedLinkRequest() {
    auto* request = new COpenMediaSrc;
    request->m_strPath = L"http://www.youtube.com/watch?v=abcdefghijk";
    request->m_nLinkKind = 1;
    request->m_nMediaFormat = 19;
    return request;
}

// A media file aged an hour (a file written just now counts as still growing).
inline std::string AgedSample(const std::string& kind) {
    const std::string path = mediatest::Sample(kind);
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

class OpenPathFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        wnd = MakeWindow();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
        // The skin makes the video window when it loads; without a skin the test does.
        if (!wnd->GetVideoWnd()->m_hWnd) {
            ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 480, 360}));
        }
        ASSERT_TRUE(wnd->HasGraphThread());
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
        FreeFilterModules();
    }
    // The window the fixture makes (a test's own kind of it).
    virtual std::unique_ptr<OpenWnd> MakeWindow() { return std::make_unique<OpenWnd>(); }
    // Opens through the control interface and waits until the media is open.
    void OpenAndWait(const std::string& path, const std::wstring& subtitle = L"") {
        wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, subtitle);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000))
            << "the open did not complete; state " << wnd->State();
    }
    // The user's close; one that the graph thread finishes later (it was
    // busy past the window's short wait) is waited for here.
    void CloseAndWait(BOOL final = TRUE) {
        wnd->RequestCloseMedia(final);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_CLOSED && !wnd->m_graphCloseDone; },
                                               30000))
            << "the close did not finish; state " << wnd->State();
    }
    bool WaitPlaying() {
        return mainwndtest::PumpUntilTrue(
            [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPlaying; }, 30000);
    }

    std::unique_ptr<OpenWnd> wnd;
};

} // namespace openpathtest
