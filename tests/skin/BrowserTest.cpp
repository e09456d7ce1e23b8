// The skin's browser control over the web view (Qt back end): a "./" page of
// the skin loads and shows, and a skin unloaded while a page is loading leaves
// nothing behind that the finished load could reach.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConBrowser.h"

#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"

#include <QCoreApplication>

// The web engine's own code (Chromium inside QtWebEngineCore) deletes objects
// through pointers of other sizes, which the address sanitizer reports as a
// type mismatch; that one check is off for this program.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace browser_test {

using namespace skintest;

class BrowserOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
        owner = std::make_unique<Owner>(320, 240, WS_POPUP | WS_VISIBLE);
        window = MakeWindow(*owner, 320, 240);
        folder.Write("page.html", std::string("<html><body style=\"background:#208040\">skin page</body></html>"));
        folder.Write("other.html", std::string("<html><body>other</body></html>"));
        folder.Write("ids.ini", std::string("[CONTROL_ID]\n"));
        folder.Write("skin.xml", Description("<BrowserControl ID=\"W\" Align=\"client\" URL=\"./page.html\" "
                                             "BkgndColor=\"#000000\"/>",
                                             "<DefineControlID ID=\"W\" Value=\"90\"/>"));
    }
    void TearDown() override {
        window.reset();
        owner.reset();
        PumpAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vek::user::SelectBackend(vek::user::Backend::Headless);
    }
    YXConBrowser* Load() {
        EXPECT_TRUE(LoadSkin(*window, folder.Path(), L"skin.xml", folder.Path() + L"ids.ini"))
            << vek::text::WideToUtf8(window->GetLoadErrorText());
        return dynamic_cast<YXConBrowser*>(window->GetControl(90));
    }
    SkinFolder folder;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<YXWindowMain> window;
};

TEST_F(BrowserOnScreen, ASkinPageLoadsAndShows) {
    YXConBrowser* browser = Load();
    ASSERT_NE(browser, nullptr);
    if (!browser->m_hWnd) GTEST_SKIP() << "no web view module";
    EXPECT_EQ(browser->GetURL(), folder.Path() + L"page.html");
    ASSERT_TRUE(PumpUntil([&] { return browser->loaded != 0; }, 60000));
    EXPECT_EQ(browser->m_nLastNavigateError, 0);
    const std::wstring shown = browser->LocationURL();
    EXPECT_NE(shown.find(L"page.html"), std::wstring::npos) << vek::text::WideToUtf8(shown);
    PumpAll();
    EXPECT_TRUE(::IsWindowVisible(browser->m_hWnd));
    RECT r{};
    ::GetWindowRect(browser->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 320);
}

TEST_F(BrowserOnScreen, UnloadedWhileAPageLoads) {
    YXConBrowser* browser = Load();
    ASSERT_NE(browser, nullptr);
    if (!browser->m_hWnd) GTEST_SKIP() << "no web view module";
    browser->Navigate(folder.Path() + L"other.html");
    window->UnloadSkin(); // the control and its view go while the load runs
    EXPECT_EQ(window->GetControl(90), nullptr);
    // Another browser loading a page to its end: by then the first load has
    // finished or been dropped, and nothing reached the deleted control.
    CWebBrowserWnd other;
    ASSERT_TRUE(other.Create(owner->hwnd));
    other.Navigate(folder.Path() + L"page.html", false);
    EXPECT_TRUE(PumpUntil([&] { return other.m_bDocumentComplete != 0; }, 60000));
    EXPECT_EQ(other.m_nLastNavigateError, 0);
}

TEST_F(BrowserOnScreen, BelowItsMinimumSizeTheBrowserHidesAndComesBack) {
    folder.Write("skin.xml", Description("<BrowserControl ID=\"W\" Align=\"client\" URL=\"./page.html\" "
                                         "MinSize=\"200,150\"/>",
                                         "<DefineControlID ID=\"W\" Value=\"90\"/>"));
    YXConBrowser* browser = Load();
    ASSERT_NE(browser, nullptr);
    if (!browser->m_hWnd) GTEST_SKIP() << "no web view here";
    // The URL given before the first layout went out when the control got its size.
    EXPECT_EQ(browser->GetURL(), folder.Path() + L"page.html");
    ASSERT_TRUE(PumpUntil([&] { return browser->loaded != 0; }, 60000));
    PumpAll();
    EXPECT_TRUE(::IsWindowVisible(browser->m_hWnd));
    auto resize = [&](int w, int h) {
        ::SetWindowPos(owner->hwnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE);
        ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE);
        PumpAll();
    };
    // Too narrow: the control makes itself invisible, the layout gives it no
    // area and the browser window shrinks away with it.
    auto showsSomething = [&] {
        RECT r{};
        ::GetWindowRect(browser->m_hWnd, &r);
        return ::IsWindowVisible(browser->m_hWnd) && r.right > r.left && r.bottom > r.top;
    };
    resize(150, 240);
    EXPECT_EQ(browser->visible, 0);
    EXPECT_EQ(browser->sizeHidden, 1);
    EXPECT_FALSE(showsSomething());
    resize(320, 240);
    EXPECT_EQ(browser->visible, 1);
    EXPECT_TRUE(showsSomething());
    RECT r{};
    ::GetWindowRect(browser->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 240);
}

} // namespace browser_test
