// The slide-in notification on the headless desktop: the corner next to the
// taskbar on each edge, the cut to a low work area, the timers with the
// pointer over the window and away, one notification at a time, and the page
// file.

#include "online/TrayMessageWnd.h"

#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinAnimate.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Drives the tray notice through its public calls and window messages, without a real desktop. The
// fixture selects the headless back end, a test creates a notice with CreateTrayMessageWindow, and
// CurrentTrayMessageWindow then gives the handle to inspect. That current window and the monitor
// layout outlive a test, so TearDown puts both back. The animation flag test needs no window, and
// the picture test runs on the Qt back end and does its own clean-up.
struct TrayMessageFixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless)); }
    void TearDown() override {
        if (HWND w = vek::online::CurrentTrayMessageWindow()) DestroyWindow(w);
        onlinetest::PumpUntil([] { return true; });
        vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
    }
};

// Each row pairs a work area with the expected rectangle of a 250 x 130 window. For "bottom" the
// right and lower sides touch the work area: 1920 - 250 = 1670 and 1040 - 130 = 910. The low work
// area is only 100 high, so the window is cut to 100 instead of starting above the screen.
TEST_F(TrayMessageFixture, ComesUpInTheCornerNextToTheTaskbar) {
    const RECT screen{0, 0, 1920, 1080};
    struct Case {
        const char* edge;
        RECT work;
        RECT window;
    };
    const Case cases[] = {
        {"bottom", RECT{0, 0, 1920, 1040}, RECT{1670, 910, 1920, 1040}},
        {"top", RECT{0, 40, 1920, 1080}, RECT{1670, 40, 1920, 170}},
        {"left", RECT{60, 0, 1920, 1080}, RECT{60, 950, 310, 1080}},
        {"right", RECT{0, 0, 1860, 1080}, RECT{1610, 950, 1860, 1080}},
        {"none", RECT{0, 0, 1920, 1080}, RECT{0, 0, 250, 130}}, // shown where it was made
        {"low work area", RECT{0, 0, 1920, 100}, RECT{1670, 0, 1920, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        // The layout has to be set before the window is created: the rectangle is read straight
        // after creation, with no messages pumped between.
        vek::user::SetHeadlessMonitors({{screen, c.work, true}});
        ASSERT_TRUE(CreateTrayMessageWindow(nullptr, nullptr, L"<html><body>hi</body></html>", 0, 0));
        HWND w = vek::online::CurrentTrayMessageWindow();
        ASSERT_NE(w, nullptr);
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.window.left);
        EXPECT_EQ(r.top, c.window.top);
        EXPECT_EQ(r.right, c.window.right);
        EXPECT_EQ(r.bottom, c.window.bottom);
        EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE);
        EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
        DestroyWindow(w);
    }
}

TEST_F(TrayMessageFixture, StaysWhileHoveredAndGoesWhenThePointerLeaves) {
    ASSERT_TRUE(CreateTrayMessageWindow(nullptr, nullptr, L"<p>x</p>", 5000, 0));
    HWND w = vek::online::CurrentTrayMessageWindow();
    ASSERT_NE(w, nullptr);
    RECT r{};
    GetWindowRect(w, &r);
    // Puts the pointer 10 pixels inside the window. The timer messages are then sent by hand, so
    // the test never waits out the 5000 display time, and SendMessageW returns only after the
    // window has handled each one.
    SetCursorPos(r.left + 10, r.top + 10);
    SendMessageW(w, WM_TIMER, vek::online::kTrayDisplayTimer, 0);
    EXPECT_TRUE(IsWindow(w));
    SendMessageW(w, WM_TIMER, vek::online::kTrayHoverTimer, 0);
    EXPECT_TRUE(IsWindow(w));
    // Now the pointer is outside, and the next hover tick closes the window. The display timer
    // already fired during the hover, so it is the hover timer that ends the notice.
    SetCursorPos(r.left - 10, r.top - 10);
    SendMessageW(w, WM_TIMER, vek::online::kTrayHoverTimer, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(vek::online::CurrentTrayMessageWindow(), nullptr);

    // Not hovered when the display time ends: closed at once.
    ASSERT_TRUE(CreateTrayMessageWindow(nullptr, nullptr, L"<p>y</p>", 5000, 0));
    // The pointer still lies where the first half left it, outside the corner, so this notice
    // counts as not hovered.
    w = vek::online::CurrentTrayMessageWindow();
    SendMessageW(w, WM_TIMER, vek::online::kTrayDisplayTimer, 0);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(TrayMessageFixture, ANewNoticeClosesThePreviousOneAndItsPageFile) {
    ASSERT_TRUE(CreateTrayMessageWindow(nullptr, nullptr, L"first\nline \uD55C\uAE00", 0, 949));
    HWND first = vek::online::CurrentTrayMessageWindow();
    // Kept as a copy, because the same call names the second notice's file once that one is up.
    const std::wstring file = vek::online::CurrentTrayMessagePageFile();
    ASSERT_FALSE(file.empty());
    EXPECT_NE(file.find(L"lumotemp"), std::wstring::npos);
    std::ifstream in(vek::text::WideToUtf8(file), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The page is stored in the code page passed as the last argument, here 949, and the lone line
    // feed becomes a CR LF pair. The stream is binary so that these bytes are compared untouched.
    EXPECT_EQ(bytes.str(), vek::text::WideToCodePage(949, L"first\r\nline \uD55C\uAE00"));

    ASSERT_TRUE(CreateTrayMessageWindow(nullptr, nullptr, L"second", 0, 0));
    HWND second = vek::online::CurrentTrayMessageWindow();
    EXPECT_NE(second, first);
    // The first window may outlive the call that replaces it, so messages are pumped until it is
    // gone. Its file is checked only after that.
    ASSERT_TRUE(onlinetest::PumpUntil([&] { return !IsWindow(first); }));
    EXPECT_TRUE(IsWindow(second));
    EXPECT_NE(vek::online::CurrentTrayMessagePageFile(), file);
    EXPECT_NE(access(vek::text::WideToUtf8(file).c_str(), F_OK), 0); // removed with its window
    CloseTrayMessageWindow();
    ASSERT_TRUE(onlinetest::PumpUntil([&] { return !IsWindow(second); }));
}

// The arguments are kind, edge and whether the window is being shown. Hiding reverses the
// direction: edge 1 slides up when shown and down when hidden. Adding 0x10 to kind 1 drops
// AW_SLIDE and keeps the direction. Kinds are not combined as bits, so 3 is not 1 plus 2 and gives
// no flags.
TEST(TrayMessageAnimation, FlagsByKindAndEdge) {
    using vek::online::TrayAnimationFlags;
    EXPECT_EQ(TrayAnimationFlags(1, 1, true), DWORD(AW_SLIDE | AW_VER_NEGATIVE));
    EXPECT_EQ(TrayAnimationFlags(1, 1, false), DWORD(AW_SLIDE | AW_VER_POSITIVE));
    EXPECT_EQ(TrayAnimationFlags(0x11, 3, true), DWORD(AW_HOR_POSITIVE));
    EXPECT_EQ(TrayAnimationFlags(1, 4, false), DWORD(AW_SLIDE | AW_HOR_POSITIVE));
    EXPECT_EQ(TrayAnimationFlags(2, 2, true), DWORD(AW_BLEND | AW_CENTER));
    EXPECT_EQ(TrayAnimationFlags(4, 2, false), DWORD(AW_CENTER));
    EXPECT_EQ(TrayAnimationFlags(8, 2, true), DWORD(AW_SLIDE | AW_HOR_NEGATIVE | AW_VER_POSITIVE));
    EXPECT_EQ(TrayAnimationFlags(8, 3, false), DWORD(AW_SLIDE | AW_HOR_NEGATIVE | AW_VER_POSITIVE));
    EXPECT_EQ(TrayAnimationFlags(3, 1, true), 0u);
}

} // namespace

namespace {

// A picture of the notice in each corner, with its page (Qt back end).
TEST(TrayMessagePictures, EachCorner) {
    const char* shots = std::getenv("VEK_SCREENSHOT_DIR");
    if (!shots) GTEST_SKIP() << "no VEK_SCREENSHOT_DIR";
    onlinetest::EnsureWebApp();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    const std::wstring page =
        L"<html><body style=\"margin:0;background:#223;color:#eee;font:13px sans-serif\">"
        L"<div style=\"padding:10px\"><b>Subtitles found</b><br>The subtitle database has subtitles for "
        L"this video.<br><a style=\"color:#9cf\" href=\"#\" id=\"LUMO_OPEN\">Show them</a></div></body></html>";
    ASSERT_TRUE(CreateTrayMessageWindow(nullptr, nullptr, page, 0, 0));
    HWND w = vek::online::CurrentTrayMessageWindow();
    ASSERT_NE(w, nullptr);
    // The condition never becomes true, so only the limit of 500 ends the pumping.
    onlinetest::WebPumpUntil([] { return false; }, 500); // let the page paint (pictures only)
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 250);
    EXPECT_TRUE(uitest::SaveScreenshot(w, std::string(shots) + "/tray-notice.png"));
    // The window goes before the back end is switched, since it was made by the Qt one. Headless
    // is selected again for tests that run later in the same process.
    DestroyWindow(w);
    onlinetest::WebPumpUntil([] { return true; });
    vek::user::SelectBackend(vek::user::Backend::Headless);
}

} // namespace
