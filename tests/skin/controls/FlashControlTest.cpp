// The Flash control without a Flash player: the control hides and the skin
// loads; the rectangle lists; the one mouse hook of all Flash controls and
// what it does with clicks over a player's window.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConFlash.h"

#include "platform/core/Module.h"
#include "platform/gdi/Cursors.h"
#include "platform/text/TextConv.h"

namespace flash_control_test {

using namespace skintest;

class FlashFixture : public SkinHarness {};

TEST_F(FlashFixture, WithoutAPlayerTheControlHidesAndTheSkinLoads) {
    EXPECT_FALSE(IsFlashPlayerInstalled());
    const std::string xml =
        Description("<FlashControl ID=\"F\" Align=\"client\" URL=\"./movie.swf\" OffURL=\"./off.swf\" "
                    "BkgndColor=\"#102030\"/>"
                    "<StaticControl ID=\"S\" Align=\"lefttop\" Width=\"10\" Height=\"10\"/>",
                    "<DefineControlID ID=\"F\" Value=\"10\"/><DefineControlID ID=\"S\" Value=\"11\"/>");
    ASSERT_TRUE(Build(xml)) << ErrorText();
    auto* f = Control<YXConFlash>(10);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->visible, 0);
    EXPECT_EQ(f->m_hWnd, nullptr);
    EXPECT_NE(window->GetControl(11), nullptr);
    PumpAll(); // the posted refresh finds the control hidden
    EXPECT_TRUE(IsRectEmpty(&f->rect));
    // It never enters the hook's list, though the hook exists while it does.
    ASSERT_NE(CFlashMouseHookMan::Instance(), nullptr);
    EXPECT_EQ(CFlashMouseHookMan::Instance()->FindByWindow(nullptr), nullptr);
    EXPECT_TRUE(CFlashMouseHookMan::Instance()->entries.empty());
    window->UnloadSkin();
    EXPECT_EQ(CFlashMouseHookMan::Instance(), nullptr);
}

TEST(FlashRectangles, ListTable) {
    struct Case {
        const char* text;
        std::vector<RECT> rects;
    } cases[] = {
        {"2,0,0,10,10,20,20,5,5", {{0, 0, 10, 10}, {20, 20, 25, 25}}},
        {"2,0,0,10,10", {{0, 0, 10, 10}}},
        {"0", {}},
        {"05,1,1,1,1", {}},
        {"1,1,2,3", {}},
        {"", {}},
        {"1,5,6,-2,4,9,9,9,9", {{5, 6, 3, 10}}},
        {"3,0,0,1,1,2,2,1,1,4,4,1", {{0, 0, 1, 1}, {2, 2, 3, 3}}},
    };
    auto same = [](const std::vector<RECT>& a, const std::vector<RECT>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right ||
                a[i].bottom != b[i].bottom)
                return false;
        return true;
    };
    YXConFlash flash(nullptr);
    for (const Case& c : cases) {
        flash.enableRects = {{9, 9, 9, 9}};
        flash.SetEnableRects(vek::text::Utf8ToWide(c.text));
        EXPECT_TRUE(same(flash.enableRects, c.rects)) << c.text;
        EXPECT_EQ(flash.enableMode, 2);
        flash.SetBrandRects(vek::text::Utf8ToWide(c.text));
        EXPECT_TRUE(same(flash.brandRects, c.rects)) << c.text;
    }
}

TEST(FlashHook, OneHookForAllControls) {
    EnsureApp();
    ASSERT_EQ(CFlashMouseHookMan::Instance(), nullptr);
    auto first = std::make_unique<YXConFlash>(nullptr);
    CFlashMouseHookMan* man = CFlashMouseHookMan::Instance();
    ASSERT_NE(man, nullptr);
    const HHOOK hook = man->hook;
    EXPECT_NE(hook, nullptr);
    auto second = std::make_unique<YXConFlash>(nullptr);
    EXPECT_EQ(CFlashMouseHookMan::Instance(), man);
    EXPECT_EQ(man->refs.load(), 2);
    first.reset();
    ASSERT_EQ(CFlashMouseHookMan::Instance(), man);
    EXPECT_EQ(man->hook, hook);
    second.reset();
    EXPECT_EQ(CFlashMouseHookMan::Instance(), nullptr);
    EXPECT_FALSE(UnhookWindowsHookEx(hook)); // removed with the last control
}

// A window standing in for a player's window: it counts the clicks it gets.
struct PlayerCounts {
    int left = 0, right = 0, middle = 0;
};
PlayerCounts g_playerCounts;

LRESULT CALLBACK PlayerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        ++g_playerCounts.left;
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        ++g_playerCounts.right;
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        ++g_playerCounts.middle;
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

class FlashHookFixture : public SkinHarness {
protected:
    void SetUp() override {
        SkinHarness::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = &PlayerProc;
        wc.lpszClassName = L"FlashPlayerStandIn";
        RegisterClassW(&wc);
        // A skin with a button that captures the left button and reports a command.
        folder.Write("b.png", SolidPng(10, 8, 0xFFFF0000u));
        const std::string xml = Description(
            "<FlashControl ID=\"F\" Align=\"client\"/>"
            "<ButtonControl ID=\"B\" Align=\"none\" Left=\"20\" Top=\"20\" Width=\"10\" Height=\"8\" "
            "ButtonControlType=\"bitmap\" Image=\"b.png\" CMD=\"GO\" RCMD=\"MENU\"/>",
            "<DefineControlID ID=\"F\" Value=\"10\"/><DefineControlID ID=\"B\" Value=\"11\"/>"
            "<DefineControlID ID=\"GO\" Value=\"12\"/><DefineControlID ID=\"MENU\" Value=\"13\"/>");
        ASSERT_TRUE(Build(xml)) << ErrorText();
        flash = Control<YXConFlash>(10);
        ASSERT_NE(flash, nullptr);
        // The player window lies over the button, as a movie would.
        player = CreateWindowExW(0, L"FlashPlayerStandIn", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100,
                                 window->m_hWnd, nullptr, nullptr, nullptr);
        ASSERT_NE(player, nullptr);
        CFlashMouseHookMan::Instance()->Add(flash, player);
        g_playerCounts = PlayerCounts{};
        arrow = LoadCursorW(nullptr, IDC_ARROW);
    }
    void TearDown() override {
        SetCursor(arrow);
        if (player) DestroyWindow(player);
        SkinHarness::TearDown();
    }
    // A click posted to the player's window, as the input system would.
    void PostClick(UINT down, UINT up, int x, int y) {
        POINT screen{x, y};
        ClientToScreen(player, &screen);
        SetCursorPos(screen.x, screen.y);
        PostMessageW(player, down, 0, MAKELPARAM(x, y));
        PostMessageW(player, up, 0, MAKELPARAM(x, y));
        PumpAll();
    }
    YXConFlash* flash = nullptr;
    HWND player = nullptr;
    HCURSOR arrow = nullptr;
};

TEST_F(FlashHookFixture, ClicksOverThePlayer) {
    EXPECT_EQ(CFlashMouseHookMan::Instance()->FindByWindow(player)->control, flash);
    // The arrow cursor: the skin gets the left click (the button sends its command), the movie does not.
    SetCursor(arrow);
    PostClick(WM_LBUTTONDOWN, WM_LBUTTONUP, 24, 24);
    EXPECT_EQ(g_playerCounts.left, 0);
    EXPECT_EQ(Commands(), std::vector<int>{12});
    // Another cursor (a movie's button): the movie gets the click.
    owner->notes.clear();
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    PostClick(WM_LBUTTONDOWN, WM_LBUTTONUP, 24, 24);
    EXPECT_EQ(g_playerCounts.left, 2);
    EXPECT_TRUE(Commands().empty());
    // The right button always goes to the skin; a right double-click to nobody.
    PostClick(WM_RBUTTONDOWN, WM_RBUTTONUP, 24, 24);
    EXPECT_EQ(g_playerCounts.right, 0);
    EXPECT_EQ(Commands(), std::vector<int>{13});
    owner->notes.clear();
    PostMessageW(player, WM_RBUTTONDBLCLK, 0, MAKELPARAM(24, 24));
    PumpAll();
    EXPECT_EQ(g_playerCounts.right, 0);
    EXPECT_TRUE(Commands().empty());
    PostClick(WM_MBUTTONDOWN, WM_MBUTTONUP, 24, 24);
    EXPECT_EQ(g_playerCounts.middle, 0);
    // A window that is no player's is left alone.
    CFlashMouseHookMan::Instance()->Remove(flash);
    PostClick(WM_RBUTTONDOWN, WM_RBUTTONUP, 24, 24);
    EXPECT_EQ(g_playerCounts.right, 2);
}

} // namespace flash_control_test
