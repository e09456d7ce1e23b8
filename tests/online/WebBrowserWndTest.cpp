// The web browser host over the web view module (Qt back end, offscreen):
// creation, navigation with and without waiting, errors, and a host that is
// deleted while it waits.

#include "online/browser/WebBrowserWnd.h"

#include "platform/core/Time.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"

#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

// The web engine's own code (Chromium inside QtWebEngineCore) deletes objects
// through pointers of other sizes, which the address sanitizer reports as a
// type mismatch; that one check is off for this program.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace {

using onlinetest::WebPumpUntil;

void WebEnsureApp() {
    onlinetest::EnsureWebApp();
}

// A host whose owner deletes it when told (WM_APP), from inside any message loop.
CWebBrowserWnd* g_doomed = nullptr;

LRESULT CALLBACK WebOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP) {
        delete g_doomed;
        g_doomed = nullptr;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class WebBrowserHost : public ::testing::Test {
protected:
    void SetUp() override {
        WebEnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = WebOwnerProc;
            wc.lpszClassName = L"WebTestOwner";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        owner = CreateWindowExW(0, L"WebTestOwner", L"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        fixture::WriteText(dir / "page.html", "<html><head><title>t</title></head><body>hello</body></html>");
    }
    void TearDown() override {
        DestroyWindow(owner);
        WebPumpUntil([] { return true; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vek::user::SelectBackend(vek::user::Backend::Headless);
    }
    std::wstring Page(const std::string& name) const { return fixture::Wide(dir / name); }
    // A host made in the owner, or a skip where the module cannot be had.
    bool Make(CWebBrowserWnd& host) {
        if (host.Create(owner)) return true;
        return false;
    }
    fixture::ScratchDir dir;
    HWND owner = nullptr;
};

TEST_F(WebBrowserHost, CreatesNavigatesAndWaitsForTheDocument) {
    CWebBrowserWnd host;
    if (!Make(host)) GTEST_SKIP() << "no web view here";
    EXPECT_FALSE(host.Create(owner)); // one browser per host
    ASSERT_NE(host.m_hWnd, nullptr);
    EXPECT_EQ(GetParent(host.m_hWnd), owner);
    EXPECT_TRUE(host.IsBrowserWindow(host.m_hWnd));
    EXPECT_FALSE(host.IsBrowserWindow(owner));
    EXPECT_TRUE(host.MoveTo(RECT{0, 0, 300, 200}, TRUE));
    host.Navigate(Page("page.html"), true);
    EXPECT_EQ(host.m_bDocumentComplete, 1);
    EXPECT_EQ(host.m_nLastNavigateError, 0);
    const std::wstring url = host.LocationURL();
    EXPECT_EQ(url.rfind(L"file://", 0), 0u);
    EXPECT_NE(url.find(L"page.html"), std::wstring::npos);
    // Without waiting the call returns at once; completion comes later.
    host.Navigate(Page("page.html") + L"?again", false);
    EXPECT_EQ(host.m_bDocumentComplete, 0);
    EXPECT_TRUE(WebPumpUntil([&] { return host.m_bDocumentComplete != 0; }));
}

TEST_F(WebBrowserHost, AMissingPageIsAnError) {
    CWebBrowserWnd host;
    if (!Make(host)) GTEST_SKIP() << "no web view here";
    host.Navigate(Page("missing.html"), true);
    EXPECT_EQ(host.m_bDocumentComplete, 1);
    EXPECT_NE(host.m_nLastNavigateError, 0);
    // The next good page clears it.
    host.Navigate(Page("page.html"), true);
    EXPECT_EQ(host.m_nLastNavigateError, 0);
}

TEST_F(WebBrowserHost, AHostDeletedWhileItWaitsIsNotTouchedAgain) {
    auto* host = new CWebBrowserWnd;
    if (!Make(*host)) {
        delete host;
        GTEST_SKIP() << "no web view here";
    }
    g_doomed = host;
    PostMessageW(owner, WM_APP, 0, 0); // handled inside the wait
    host->Navigate(Page("page.html"), true);
    EXPECT_EQ(g_doomed, nullptr); // deleted meanwhile; the address sanitizer watches the rest
}

// What the receivers hear of back and forward, and the page's title.
struct WebCommandLog : CWebBrowserEventReceiver {
    std::vector<std::pair<int, bool>> states;
    std::wstring title;
    void WBE_CommandStateChange(CWebBrowserWnd*, int command, bool enabled) override {
        states.emplace_back(command, enabled);
    }
    void WBE_TitleChange(CWebBrowserWnd*, const std::wstring& text) override { title = text; }
    bool Has(int command, bool enabled) const {
        return std::find(states.begin(), states.end(), std::make_pair(command, enabled)) != states.end();
    }
};

TEST_F(WebBrowserHost, BackAndForwardAvailabilityReachesTheReceivers) {
    WebCommandLog log;
    CWebBrowserWnd host(&log);
    if (!Make(host)) GTEST_SKIP() << "no web view here";
    host.Navigate(Page("page.html"), true);
    EXPECT_FALSE(log.Has(2, true));
    fixture::WriteText(dir / "second.html", "<html><body>second</body></html>");
    host.Navigate(Page("second.html"), true);
    ASSERT_TRUE(WebPumpUntil([&] { return log.Has(2, true); }));
    EXPECT_FALSE(log.Has(1, true));
    host.GoBack();
    ASSERT_TRUE(WebPumpUntil([&] { return log.Has(1, true) && log.Has(2, false); }));
}

// A wheel turn over the page scrolls it, unless the owner blocks the wheel.
TEST_F(WebBrowserHost, TheWheelReachesThePageUnlessBlocked) {
    WebCommandLog log;
    CWebBrowserWnd host(&log);
    if (!Make(host)) GTEST_SKIP() << "no web view here";
    fixture::WriteText(dir / "tall.html",
                       "<html><head><title>top</title></head><body style='height:5000px'>"
                       "<script>window.addEventListener('scroll',function(){document.title='scrolled';});</script>"
                       "</body></html>");
    ShowWindow(host.m_hWnd, SW_SHOW);
    ASSERT_TRUE(host.MoveTo(RECT{0, 0, 300, 200}, TRUE));
    auto turnWheel = [&] {
        // The engine's input widget: the widget every other one hands its focus to.
        QWidget* container = vek::user::WidgetForWindow(host.m_hWnd);
        ASSERT_NE(container, nullptr);
        QWidget* input = nullptr;
        for (QWidget* w : container->findChildren<QWidget*>())
            if (w->focusProxy()) input = w->focusProxy();
        ASSERT_NE(input, nullptr);
        const QPointF at(100, 100);
        QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(input, &wheel);
    };
    host.m_bBlockMouseWheel = 1;
    host.Navigate(Page("tall.html"), true);
    ASSERT_TRUE(WebPumpUntil([&] { return log.title == L"top"; }));
    turnWheel();
    WebPumpUntil([] { return false; }, 500);
    EXPECT_EQ(log.title, L"top");
    host.m_bBlockMouseWheel = 0;
    turnWheel();
    EXPECT_TRUE(WebPumpUntil([&] { return log.title == L"scrolled"; }));
}

TEST(WebBrowserHostHeadless, NoBrowserWithoutTheQtBackEnd) {
    WebEnsureApp();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    CWebBrowserWnd host;
    EXPECT_FALSE(host.Create(parent));
    EXPECT_EQ(host.m_hWnd, nullptr);
    host.Navigate(L"file:///nothing.html", true); // nothing to do, returns at once
    EXPECT_EQ(host.m_bDocumentComplete, 0);
    EXPECT_EQ(host.LocationURL(), L"");
    DestroyWindow(parent);
}

} // namespace
