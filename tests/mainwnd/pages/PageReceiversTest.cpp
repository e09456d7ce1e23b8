// What the skin's browser and Flash controls send back: load failures that
// send a browser back to its page, links and new-window requests, the Flash
// movies' command words by sender, and the web mini-app pages told of the
// player's transport.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "online/browser/WebBrowserWnd.h"
#include "platform/com/Automation.h"
#include "platform/text/TextConv.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXConFlash.h"

#include <algorithm>
#include <map>

namespace page_receivers_test {
namespace {

class PagesWnd : public commandstest::HandlerWnd {
public:
    int OpenCmdLine(const std::wstring& text) override {
        Record(L"OpenCmdLine " + text);
        return 1;
    }
    bool online = true;
    bool IsOnlineForTriggers() override { return online; }
    void RequestTriggerUrl(const std::wstring& url) override { Record(L"RequestTriggerUrl " + url); }
    bool browserOpens = true;
    bool FlashOpenInBrowser(const std::wstring& url) override {
        Record(L"OpenInBrowser " + url);
        return browserOpens;
    }
    void NavigateBrowserControl(YXConBrowser* browser, const std::wstring& url) override {
        navigated.emplace_back(browser, url);
    }
    std::vector<std::pair<YXConBrowser*, std::wstring>> navigated;
    void FireMiniAppPageEvent(int id) override { Record(L"PageEvent " + std::to_wstring(id)); }
};

// Puts controls of the test's own under skin ids for the test's length, and
// gives back what the skin had there.
class ControlsInPlace {
public:
    ControlsInPlace(CBaseWnd& w, std::map<UINT, YXConBase*> controls) : w_(w) {
        for (auto& [id, c] : controls) {
            auto it = w_.m_skinControls.find(id);
            saved_[id] = it == w_.m_skinControls.end() ? nullptr : it->second;
            w_.m_skinControls[id] = c;
        }
    }
    ~ControlsInPlace() {
        for (auto& [id, c] : saved_) {
            if (c)
                w_.m_skinControls[id] = c;
            else
                w_.m_skinControls.erase(id);
        }
    }

private:
    CBaseWnd& w_;
    std::map<UINT, YXConBase*> saved_;
};

class PageReceiversTest : public commandstest::CommandsFixture {
protected:
    PagesWnd& Make() {
        wnd = std::make_unique<PagesWnd>();
        auto& w = static_cast<PagesWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        Pump();
        w.calls.clear();
        return w;
    }
    // The registered messages of one kind waiting for the window (removed).
    static std::vector<MSG> Waiting(CWnd& w, UINT message) {
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageW(&msg, w.m_hWnd, message, message, PM_REMOVE))
            out.push_back(msg);
        return out;
    }
};

TEST_F(PageReceiversTest, AFailedLoadSendsTheBrowserBackToItsPage) {
    PagesWnd& w = Make();
    YXConBrowser mini(nullptr), ad(nullptr), stranger(nullptr);
    mini.currentUrl = L"https://pages.example/start.html";
    ControlsInPlace inPlace(w, {{mainwnd::kSkinMiniBrowser, &mini}, {ID_AD_HTML, &ad}});
    CWebBrowserEventReceiver* receiver = w.PageReceiver();
    struct Row {
        const char* name;
        CWebBrowserWnd* host;
        std::wstring failed;
        int status;
        bool cancelled, posted;
    };
    const Row rows[] = {
        {"a link of the page fails", &mini, L"https://pages.example/missing.html", 404, true, true},
        {"status 200 is only traced", &mini, L"https://pages.example/missing.html", 200, false, false},
        // Going back to a page that itself fails would fail again, endlessly.
        {"the page itself fails", &mini, L"https://pages.example/start.html", 500, true, false},
        {"a browser without a page", &ad, L"https://ads.example/a.html", 404, false, false},
        {"not one of the skin's browsers", &stranger, L"https://pages.example/missing.html", 404, false,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bool cancel = false;
        receiver->WBE_NavigateError(r.host, r.failed, r.status, &cancel);
        EXPECT_EQ(cancel, r.cancelled);
        std::vector<MSG> posted = Waiting(w, WM_POST_NAVIBROWSER);
        ASSERT_EQ(posted.size(), r.posted ? 1u : 0u);
        if (!r.posted) continue;
        EXPECT_EQ(posted[0].lParam, static_cast<LPARAM>(mainwnd::kSkinMiniBrowser));
        w.navigated.clear();
        EXPECT_EQ(w.SendMessage(WM_POST_NAVIBROWSER, posted[0].wParam, posted[0].lParam), 0);
        ASSERT_EQ(w.navigated.size(), 1u);
        EXPECT_EQ(w.navigated[0].first, &mini);
        EXPECT_EQ(w.navigated[0].second, L"https://pages.example/start.html");
    }
}

// The skin writes its page's address as it likes; the web view reports the
// failed load in its own form. The page failing itself is still recognised,
// and only another page's failure sends the browser back.
TEST_F(PageReceiversTest, ThePageItselfFailingIsRecognisedAsTheWebViewWritesIt) {
    PagesWnd& w = Make();
    YXConBrowser mini(nullptr);
    ControlsInPlace inPlace(w, {{mainwnd::kSkinMiniBrowser, &mini}});
    struct Row {
        const wchar_t* written;
        const wchar_t* reported;
        bool posted;
    };
    const Row rows[] = {
        {L"HTTPS://Pages.Example/start.html", L"https://pages.example/start.html", false},
        {L"https://pages.example", L"https://pages.example/", false},
        {L"http://pages.example:80/a/./b/../start.html", L"http://pages.example/a/start.html", false},
        {L"https://pages.example:443/a b.html", L"https://pages.example/a%20b.html", false},
        {L"/skins/pages/start.html", L"file:///skins/pages/start.html", false},
        {L"https://pages.example/start.html", L"https://pages.example/other.html", true},
        {L"https://pages.example:8443/start.html", L"https://pages.example/start.html", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(vek::text::WideToUtf8(r.written));
        mini.currentUrl = r.written;
        bool cancel = false;
        w.PageReceiver()->WBE_NavigateError(&mini, r.reported, 404, &cancel);
        EXPECT_TRUE(cancel);
        std::vector<MSG> posted = Waiting(w, WM_POST_NAVIBROWSER);
        EXPECT_EQ(posted.size(), r.posted ? 1u : 0u);
        for (const MSG& m : posted)
            SysFreeString(reinterpret_cast<BSTR>(m.wParam));
    }
}

TEST_F(PageReceiversTest, ABrowserGoneBeforeTheRequestIsServedIsLeftAlone) {
    PagesWnd& w = Make();
    YXConBrowser mini(nullptr);
    mini.currentUrl = L"https://pages.example/start.html";
    {
        ControlsInPlace inPlace(w, {{mainwnd::kSkinBrowser2, &mini}});
        bool cancel = false;
        w.PageReceiver()->WBE_NavigateError(&mini, L"https://pages.example/x.html", 404, &cancel);
    }
    // The skin changed meanwhile: the control is not the window's any more.
    std::vector<MSG> posted = Waiting(w, WM_POST_NAVIBROWSER);
    ASSERT_EQ(posted.size(), 1u);
    w.SendMessage(WM_POST_NAVIBROWSER, posted[0].wParam, posted[0].lParam);
    EXPECT_TRUE(w.navigated.empty());
    // A request without a control frees its address all the same (the leak check sees it).
    w.SendMessage(WM_POST_NAVIBROWSER, reinterpret_cast<WPARAM>(SysAllocString(L"https://x.example/")), 0);
    EXPECT_TRUE(w.navigated.empty());
}

// The mobile-TV view's service pages open in the skin's browser; the posted
// address is freed whether or not a browser takes it.
TEST_F(PageReceiversTest, AServicePagePostedByTheMobileTvViewOpensInTheSkinsBrowser) {
    PagesWnd& w = Make();
    EXPECT_EQ(w.SendMessage(WM_POST_NAVIVEKTV, 0, 0), 0);
    w.PostNavigateVekTv(L"https://service.example/rd?link_id=103");
    std::vector<MSG> posted = Waiting(w, WM_POST_NAVIVEKTV);
    ASSERT_EQ(posted.size(), 1u);
    w.SendMessage(WM_POST_NAVIVEKTV, posted[0].wParam, posted[0].lParam);
    EXPECT_TRUE(w.navigated.empty()) << "no browser in this skin";
    YXConBrowser mini(nullptr);
    ControlsInPlace inPlace(w, {{mainwnd::kSkinMiniBrowser, &mini}});
    w.PostNavigateVekTv(L"https://service.example/rd?link_id=103");
    posted = Waiting(w, WM_POST_NAVIVEKTV);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(w.SendMessage(WM_POST_NAVIVEKTV, posted[0].wParam, posted[0].lParam), 0);
    ASSERT_EQ(w.navigated.size(), 1u);
    EXPECT_EQ(w.navigated[0].first, &mini);
    EXPECT_EQ(w.navigated[0].second, L"https://service.example/rd?link_id=103");
}

TEST_F(PageReceiversTest, LinksAndNewWindowsOfTheSkinsBrowsers) {
    PagesWnd& w = Make();
    YXConBrowser mini(nullptr), second(nullptr);
    ControlsInPlace inPlace(w, {{mainwnd::kSkinMiniBrowser, &mini}, {mainwnd::kSkinBrowser2, &second}});
    w.ConnectSkinPageReceivers();
    EXPECT_NE(std::find(mini.m_receivers.begin(), mini.m_receivers.end(), w.PageReceiver()),
              mini.m_receivers.end());
    EXPECT_NE(std::find(second.m_receivers.begin(), second.m_receivers.end(), w.PageReceiver()),
              second.m_receivers.end());
    // A command link never navigates; from a page of no trusted origin it is not run.
    bool cancel = false;
    w.PageReceiver()->WBE_BeforeNavigate2(&mini, L"vekcmd:///add%20/tmp/a.mp4", &cancel);
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(w.Has(L"OpenCmdLine /add /tmp/a.mp4"));
    // The scheme has no case: in capitals it is the same command link.
    cancel = false;
    w.PageReceiver()->WBE_BeforeNavigate2(&mini, L"VEKCMD:///add%20/tmp/a.mp4", &cancel);
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(w.Has(L"OpenCmdLine /add /tmp/a.mp4"));
    cancel = false;
    w.PageReceiver()->WBE_BeforeNavigate2(&mini, L"https://pages.example/next.html", &cancel);
    EXPECT_FALSE(cancel);
    // A page opening a window takes the player off the top, from the mini browser only.
    g_setting.nOnTopMode = 1;
    w.PageReceiver()->WBE_NewWindow2(&second, &cancel);
    EXPECT_FALSE(w.Has(L"SetOnTopMode 0"));
    w.PageReceiver()->WBE_NewWindow2(&mini, &cancel);
    EXPECT_TRUE(w.Has(L"SetOnTopMode 0"));
    g_setting.nOnTopMode = 0;
}

TEST_F(PageReceiversTest, FlashCommandsBySender) {
    PagesWnd& w = Make();
    YXConFlash main(nullptr), side(nullptr), ad(nullptr), stranger(nullptr);
    ControlsInPlace inPlace(
        w, {{mainwnd::kSkinFlash1, &main}, {mainwnd::kSkinFlash2, &side}, {mainwnd::kSkinAdFlash, &ad}});
    struct Row {
        const char* name;
        YXConFlash* sender;
        std::wstring command, args;
        bool online;
        std::vector<std::wstring> calls;
    };
    const Row rows[] = {
        {"command line", &main, L"vekcmd", L"/add /tmp/a.mp4", true, {L"OpenCmdLine /add /tmp/a.mp4"}},
        {"command line from the side movie", &side, L"vekcmd", L"/stop", true, {L"OpenCmdLine /stop"}},
        {"words are exact", &main, L"VEKCMD", L"/stop", true, {}},
        {"a movie not of the skin", &stranger, L"vekcmd", L"/stop", true, {}},
        {"browser",
         &main,
         L"browseropen",
         L"https://maker.example/",
         true,
         {L"OpenInBrowser https://maker.example/"}},
        {"browser, not an address", &main, L"browseropen", L"maker", true, {}},
        {"main trigger",
         &main,
         L"trigger",
         L"http://t.example/1",
         true,
         {L"DispatchTrigger http://t.example/1 1"}},
        {"side movie trigger", &side, L"trigger", L"http://t.example/1", true, {}},
        {"advert tracking",
         &ad,
         L"trigger",
         L"http://t.example/2",
         true,
         {L"RequestTriggerUrl http://t.example/2"}},
        {"advert tracking offline", &ad, L"trigger", L"http://t.example/2", false, {}},
        {"advert tracking, not the web", &ad, L"triggermust", L"file:///etc/passwd", true, {}},
        {"advert must",
         &ad,
         L"triggermust",
         L"http://t.example/3",
         true,
         {L"RequestTriggerUrl http://t.example/3"}},
        {"main must",
         &main,
         L"triggermust",
         L"http://t.example/4",
         true,
         {L"RequestTriggerUrl http://t.example/4"}},
        {"main must offline", &main, L"triggermust", L"http://t.example/4", false, {}},
        {"unknown word", &main, L"fullscreen", L"1", true, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        w.calls.clear();
        w.online = r.online;
        w.FlashReceiver()->OnFSCommand(r.sender, r.command, r.args);
        EXPECT_EQ(w.calls, r.calls);
    }
}

TEST_F(PageReceiversTest, FlashKeysAndClickAreas) {
    PagesWnd& w = Make();
    YXConFlash main(nullptr), side(nullptr), ad(nullptr);
    ControlsInPlace inPlace(
        w, {{mainwnd::kSkinFlash1, &main}, {mainwnd::kSkinFlash2, &side}, {mainwnd::kSkinAdFlash, &ad}});
    CFlashEventReceive* receiver = w.FlashReceiver();
    // Keys are posted to the window as if pressed there.
    receiver->OnFSCommand(&ad, L"keydown", L"32");
    receiver->OnFSCommand(&ad, L"keyup", L"32");
    std::vector<MSG> down = Waiting(w, WM_KEYDOWN), up = Waiting(w, WM_KEYUP);
    ASSERT_EQ(down.size(), 1u);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(down[0].wParam, 32u);
    EXPECT_EQ(up[0].wParam, 32u);
    // A band on one side of the sending movie only.
    receiver->OnFSCommand(&side, L"setenablearea", L"bottom 40");
    EXPECT_EQ(side.enableMode, 1);
    EXPECT_EQ(side.stripEdge, 2);
    EXPECT_EQ(side.stripSize, 40);
    EXPECT_EQ(main.enableMode, 0);
    for (const wchar_t* wrong : {L"middle 40", L"bottom", L"left 10 20"}) {
        SCOPED_TRACE(testing::Message() << vek::text::WideToUtf8(wrong));
        receiver->OnFSCommand(&main, L"setenablearea", wrong);
        EXPECT_EQ(main.enableMode, 0);
    }
    receiver->OnFSCommand(&ad, L"setenablearea", L"top 10");
    EXPECT_EQ(ad.enableMode, 0);
    // Rectangle lists.
    receiver->OnFSCommand(&main, L"setenablerect", L"2,0,0,10,10,5,5,20,20");
    EXPECT_EQ(main.enableMode, 2);
    ASSERT_EQ(main.enableRects.size(), 2u);
    EXPECT_EQ(main.enableRects[1].right, 25);
    receiver->OnFSCommand(&main, L"setenablerect_brand", L"1,1,2,3,4");
    ASSERT_EQ(main.brandRects.size(), 1u);
    EXPECT_EQ(main.brandRects[0].bottom, 6);
    receiver->OnFSCommand(&ad, L"setenablerect", L"1,1,2,3,4");
    EXPECT_TRUE(ad.enableRects.empty());
}

TEST_F(PageReceiversTest, MiniAppPagesHearOfTheTransport) {
    PagesWnd& w = Make();
    ASSERT_TRUE(w.m_spMiniAppPlayer);
    // Seeks, file steps and volume are told also with nothing open.
    w.CBaseWnd::OnFF();
    w.CBaseWnd::OnRew();
    w.OnPlaylistNext();
    w.OnPlaylistPrevious();
    w.SetVolume(40);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"PageEvent 3", L"PageEvent 4", L"PageEvent 5",
                                                  L"PageEvent 6", L"PageEvent 7"}));
    // Stop tells the page and ends its play state.
    w.SetMiniAppPageState(1);
    w.calls.clear();
    w.OnStop();
    EXPECT_TRUE(w.Has(L"PageEvent 0"));
    EXPECT_EQ(w.MiniAppPageState(), 0);
}

TEST_F(PageReceiversTest, PlayPauseOfAPagePlayingItsOwnVideo) {
    PagesWnd& w = Make();
    ASSERT_TRUE(w.m_spMiniAppPlayer);
    YXConButton button(nullptr);
    ControlsInPlace inPlace(w, {{static_cast<UINT>(ID_PLAYPAUSE), &button}});
    w.currentItem = 1;
    w.m_bMiniAppItem = 1;
    w.hasGraph = true;
    struct Row {
        int stateBefore, toggled;
        std::wstring event;
        int stateAfter;
    };
    const Row rows[] = {{2, 0, L"PageEvent 1", 1}, {1, 1, L"PageEvent 2", 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stateBefore);
        w.calls.clear();
        w.SetMiniAppPageState(r.stateBefore);
        button.checked = r.toggled;
        w.OnPlayPause();
        EXPECT_TRUE(w.Has(r.event));
        EXPECT_EQ(w.MiniAppPageState(), r.stateAfter);
        // The page plays its own video: the graph is left alone.
        EXPECT_FALSE(w.Has(L"GraphTogglePlayPause"));
    }
    // Without a page playing, play/pause is the graph's, and the page hears nothing.
    w.SetMiniAppPageState(0);
    w.calls.clear();
    w.OnPlayPause();
    EXPECT_TRUE(w.Has(L"GraphTogglePlayPause"));
    EXPECT_EQ(w.Count(L"PageEvent"), 0u);
    w.SetMiniAppPageState(0);
}

TEST_F(PageReceiversTest, ADvdStepsChaptersInsteadOfTheList) {
    PagesWnd& w = Make();
    w.graphKind = 3;
    w.osd.clear();
    w.OnPlaylistNext();
    EXPECT_TRUE(w.osd.empty());
    w.graphKind = 0;
    w.OnPlaylistNext();
    EXPECT_FALSE(w.osd.empty()); // the empty list's message
}

// "/navchannel" on a command line shows its web page in the skin's mini
// browser; an address that is no web page is not shown.
TEST_F(PageReceiversTest, TheChannelPageOfACommandLineOpensInTheMiniBrowser) {
    PagesWnd& w = Make();
    w.CBaseWnd::OpenCmdLine(L"/navchannel https://pages.example/ch.html");
    EXPECT_TRUE(w.navigated.empty()); // no mini browser in the skin
    YXConBrowser mini(nullptr);
    ControlsInPlace inPlace(w, {{mainwnd::kSkinMiniBrowser, &mini}});
    w.CBaseWnd::OpenCmdLine(L"/navchannel https://pages.example/ch.html");
    w.CBaseWnd::OpenCmdLine(L"/navtv file:///etc/passwd");
    w.CBaseWnd::OpenCmdLine(L"/navtv javascript:alert(1)");
    ASSERT_EQ(w.navigated.size(), 1u);
    EXPECT_EQ(w.navigated[0].first, &mini);
    EXPECT_EQ(w.navigated[0].second, L"https://pages.example/ch.html");
}

} // namespace
} // namespace page_receivers_test
