// A skin window's input through real window messages: capture, hover and
// leave, what reaches the owner, hit-testing, cursors, keys to the focus
// control, and input state that must not outlive an unloaded skin.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConButton.h"
#include "skin/YXConListBox.h"
#include "skin/YXSubBitmap.h"

#include "app/RegisteredMessages.h"
#include "platform/gdi/Cursors.h"
#include "platform/user/UserLayer.h"

namespace input_test {

using namespace skintest;

// A control that records what it is told and answers as it is set up to.
class Probe : public YXConBase {
public:
    using YXConBase::YXConBase;
    struct Up {
        int button, x, y, captured;
    };
    std::vector<Up> ups;
    int downs = 0;
    int moves = 0;
    int leaves = 0;
    int keys = 0;
    int takeUp = 1;
    int askLeave = 1;
    int takeKeys = 1;
    int OnButtonDown(int, int, int, int* capture) override {
        ++downs;
        *capture = 1;
        return 1;
    }
    int OnButtonUp(int button, int x, int y, int captured, int*) override {
        ups.push_back(Up{button, x, y, captured});
        return takeUp;
    }
    int OnMouseMove(int, int, int, int* track) override {
        ++moves;
        *track = askLeave;
        return 0;
    }
    int OnMouseLeave() override {
        ++leaves;
        return 1;
    }
    int OnKeyDown(UINT, UINT, UINT) override {
        ++keys;
        return takeKeys;
    }
};

class InputFixture : public SkinHarness {
protected:
    void SetUp() override {
        SkinHarness::SetUp();
        // Shown, so that the mouse is over the window (leave tracking checks it).
        ::ShowWindow(owner->hwnd, SW_SHOW);
        window->RegisterControlFactory(L"ProbeControl", [](YXWindowMain* w) { return new Probe(w); });
    }
    // Two probes side by side and an empty strip below them.
    bool BuildProbes(const std::string& windowAttributes = std::string()) {
        return Build(Description("<ProbeControl ID=\"P1\" Align=\"none\" Left=\"10\" Top=\"10\" Width=\"40\" Height=\"30\"/>"
                                 "<ProbeControl ID=\"P2\" Align=\"none\" Left=\"60\" Top=\"10\" Width=\"40\" Height=\"30\"/>",
                                 "<DefineControlID ID=\"P1\" Value=\"80\"/><DefineControlID ID=\"P2\" Value=\"81\"/>",
                                 windowAttributes));
    }
    Probe* P(int id) { return dynamic_cast<Probe*>(window->GetControl(id)); }
    // Mouse input at a point of the skin window, routed as the display would
    // route it (to the capture window or the window under the point).
    void At(UINT msg, int x, int y) {
        POINT screen{x, y};
        ::ClientToScreen(window->m_hWnd, &screen);
        switch (msg) {
        case WM_MOUSEMOVE:
            vek::user::SendMouseMove(screen);
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            vek::user::SendMouseMove(screen);
            vek::user::SendMouseButton(screen, 1, msg == WM_LBUTTONDOWN);
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            vek::user::SendMouseMove(screen);
            vek::user::SendMouseButton(screen, 2, msg == WM_RBUTTONDOWN);
            break;
        default:
            ADD_FAILURE() << "no such input";
        }
        PumpAll();
    }
    LRESULT HitTest(int x, int y) { return Mouse(window->m_hWnd, WM_NCHITTEST, x, y); }
};

TEST_F(InputFixture, ReleasedOutsideTheCapturedControlGetsItsButtonUp) {
    ASSERT_TRUE(BuildProbes()) << ErrorText();
    Probe* p = P(80);
    At(WM_LBUTTONDOWN, 20, 20);
    EXPECT_EQ(p->downs, 1);
    EXPECT_EQ(::GetCapture(), window->m_hWnd);
    owner->notes.clear();
    At(WM_LBUTTONUP, 150, 80);
    ASSERT_EQ(p->ups.size(), 1u);
    EXPECT_EQ(p->ups[0].button, 1);
    EXPECT_EQ(p->ups[0].captured, 1);
    EXPECT_EQ(p->ups[0].x, 140); // local to the captured control
    EXPECT_EQ(p->ups[0].y, 70);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(owner->Count(WM_LBUTTONUP), 0u);
    // A captured control that does not take the release: the owner gets it.
    p->takeUp = 0;
    At(WM_RBUTTONDOWN, 20, 20);
    At(WM_RBUTTONUP, 150, 80);
    ASSERT_EQ(p->ups.size(), 2u);
    EXPECT_EQ(p->ups[1].button, 2);
    EXPECT_EQ(owner->Count(WM_RBUTTONUP), 1u);
    // Released over the second probe after a press on the first: the first gets it.
    P(81)->takeUp = 1;
    p->takeUp = 1;
    At(WM_LBUTTONDOWN, 20, 20);
    At(WM_LBUTTONUP, 70, 20);
    EXPECT_EQ(p->ups.size(), 3u);
    EXPECT_TRUE(P(81)->ups.empty());
}

TEST_F(InputFixture, MovesNobodyTakesGoToTheOwnerOfATopWindowOnly) {
    ASSERT_TRUE(Build(Description(
        "<SkinWindow ID=\"CHILD\" Align=\"none\" Left=\"100\" Top=\"0\" Width=\"100\" Height=\"100\" BkgndColor=\"#101010\">"
        "<ControlDefine/></SkinWindow>",
        "<DefineControlID ID=\"CHILD\" Value=\"900\"/>")))
        << ErrorText();
    YXWindowMain* child = window->GetChildWindow(900);
    ASSERT_NE(child, nullptr);
    owner->notes.clear();
    At(WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(owner->Count(WM_MOUSEMOVE), 1u);
    // The same position again is not handled, and not passed again.
    Mouse(window->m_hWnd, WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(owner->Count(WM_MOUSEMOVE), 1u);
    Mouse(child->m_hWnd, WM_MOUSEMOVE, 10, 10);
    EXPECT_EQ(owner->Count(WM_MOUSEMOVE), 1u);
}

TEST_F(InputFixture, HoverAndLeaveTellTheControlAndTheOwner) {
    ASSERT_TRUE(BuildProbes()) << ErrorText();
    Probe* a = P(80);
    Probe* b = P(81);
    owner->notes.clear();
    At(WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(a->moves, 1);
    const OwnerNote* entered = owner->Last(WM_YXSKIN_NOTIFY);
    ASSERT_NE(entered, nullptr);
    EXPECT_EQ(entered->wParam, 0u);
    EXPECT_EQ(entered->lParam, reinterpret_cast<LPARAM>(static_cast<YXConBase*>(a)));
    // Moving onto the other probe ends the first one's hover.
    At(WM_MOUSEMOVE, 70, 20);
    EXPECT_EQ(a->leaves, 1);
    EXPECT_EQ(b->moves, 1);
    // Leaving the window ends the hover and tells the owner (code 5).
    owner->notes.clear();
    ::SendMessageW(window->m_hWnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(b->leaves, 1);
    const OwnerNote* left = owner->Last(WM_YXSKIN_NOTIFY);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->wParam, 5u);
    EXPECT_EQ(left->lParam, reinterpret_cast<LPARAM>(window.get()));
}

TEST_F(InputFixture, ButtonsShowTheirHoverFrameAndLoseItWhenTheMouseLeaves) {
    folder.Write("strip.png", PatternPng(40, 8, [](int x, int) { return 0xFF000000u | (static_cast<uint32_t>(40 * (x / 10 + 1)) << 16); }));
    ASSERT_TRUE(Build(Description("<ButtonControl ID=\"P1\" Align=\"none\" Left=\"10\" Top=\"10\" Width=\"10\" Height=\"8\" "
                                  "ButtonControlType=\"bitmap\" Image=\"strip.png\" Split=\"4\"/>",
                                  "<DefineControlID ID=\"P1\" Value=\"80\"/>")))
        << ErrorText();
    auto* button = dynamic_cast<YXConButton*>(window->GetControl(80));
    ASSERT_NE(button, nullptr);
    auto frameOnScreen = [&] { return static_cast<int>(((window->BackBuffer()->PixelAt(15, 14) >> 16) & 0xFF) / 40) - 1; };
    EXPECT_EQ(frameOnScreen(), 0);
    At(WM_MOUSEMOVE, 15, 14);
    PumpAll();
    EXPECT_EQ(button->CurrentFrame(), 1);
    EXPECT_EQ(frameOnScreen(), 1);
    At(WM_MOUSEMOVE, 100, 50);
    PumpAll();
    EXPECT_EQ(frameOnScreen(), 0);
    // Pressed: the pressed frame; released on it: a command and the hover frame again.
    owner->notes.clear();
    At(WM_LBUTTONDOWN, 15, 14);
    EXPECT_EQ(frameOnScreen(), 2);
    At(WM_LBUTTONUP, 15, 14);
    PumpAll();
    EXPECT_EQ(Commands(), (std::vector<int>{80}));
    // A double-click that the button does not take as such is a second press.
    Mouse(window->m_hWnd, WM_LBUTTONDBLCLK, 15, 14, MK_LBUTTON);
    EXPECT_EQ(::GetCapture(), window->m_hWnd);
    EXPECT_EQ(button->state, 2);
    At(WM_LBUTTONUP, 15, 14);
}

TEST_F(InputFixture, HitTestingBordersControlsCaptionAndModeTwo) {
    ASSERT_TRUE(BuildProbes("ResizeBorder=\"true\" ClientCaption=\"true\"")) << ErrorText();
    const int fx = ::GetSystemMetrics(SM_CXFRAME);
    struct Case {
        int x, y;
        LRESULT code;
    } cases[] = {
        {0, 0, HTTOPLEFT},     {199, 0, HTTOPRIGHT},     {199, 99, HTBOTTOMRIGHT}, {0, 99, HTBOTTOMLEFT},
        {100, 0, HTTOP},       {100, 99, HTBOTTOM},      {0, 50, HTLEFT},          {199, 50, HTRIGHT},
        {20, 20, HTCLIENT},    {150, 60, HTCAPTION},     {fx + 1, 60, HTCAPTION},
    };
    for (const Case& c : cases) EXPECT_EQ(HitTest(c.x, c.y), c.code) << c.x << "," << c.y;
    P(81)->ncHitTest = HTCAPTION;
    EXPECT_EQ(HitTest(70, 20), HTCAPTION);
    // Without the resize border the edges are client area; the caption stays.
    window->resizeBorder = 0;
    EXPECT_EQ(HitTest(0, 0), HTCAPTION);
    window->clientCaption = 0;
    EXPECT_EQ(HitTest(0, 0), HTCLIENT);
    // Mode 2: only the caption survives.
    window->hitTestMode = 2;
    window->clientCaption = 1;
    P(80)->ncHitTest = HTRIGHT;
    EXPECT_EQ(HitTest(20, 20), HTCLIENT);
    EXPECT_EQ(HitTest(150, 60), HTCAPTION);
    EXPECT_EQ(HitTest(70, 20), HTCAPTION);
    window->resizeBorder = 1;
    EXPECT_EQ(HitTest(100, 0), HTCAPTION); // the top border is a caption in mode 2
    EXPECT_EQ(HitTest(0, 50), HTCLIENT);
    // The client-only flag keeps the window's own codes inside the client area.
    window->hitTestMode = 1;
    window->clientOnly = 1;
    EXPECT_EQ(HitTest(0, 50), HTCLIENT);
    EXPECT_EQ(HitTest(20, 20), HTRIGHT); // a control's own code stays
}

TEST_F(InputFixture, CursorsComeFromTheControlUnderTheMouse) {
    ASSERT_TRUE(Build(Description(
        "<StaticControl ID=\"P1\" Align=\"none\" Left=\"10\" Top=\"10\" Width=\"40\" Height=\"30\" CursorName=\"hand\"/>"
        "<StaticControl ID=\"P2\" Align=\"none\" Left=\"60\" Top=\"10\" Width=\"40\" Height=\"30\"/>",
        "<DefineControlID ID=\"P1\" Value=\"80\"/><DefineControlID ID=\"P2\" Value=\"81\"/>"
        "<Cursor CursorName=\"hand\" PredefinedCursor=\"IDC_HAND\"/>")))
        << ErrorText();
    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    ASSERT_EQ(window->GetControl(80)->cursor, hand);
    auto setCursor = [&](int x, int y) {
        POINT screen{x, y};
        ::ClientToScreen(window->m_hWnd, &screen);
        ::SetCursorPos(screen.x, screen.y);
        ::SetCursor(nullptr);
        return ::SendMessageW(window->m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(window->m_hWnd),
                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    };
    EXPECT_EQ(setCursor(20, 20), TRUE);
    EXPECT_EQ(::GetCursor(), hand);
    // A control without a cursor leaves it to the default processing (the class arrow).
    setCursor(70, 20);
    EXPECT_NE(::GetCursor(), hand);
    // Disabled: no cursor of its own.
    window->GetControl(80)->enabled = 0;
    setCursor(20, 20);
    EXPECT_NE(::GetCursor(), hand);
}

TEST_F(InputFixture, KeysGoToTheFocusControlThenToTheOwner) {
    ASSERT_TRUE(Build(Description("<ListBoxControl ID=\"P1\" Align=\"client\" ItemHeight=\"20\"/>",
                                  "<DefineControlID ID=\"P1\" Value=\"80\"/>")))
        << ErrorText();
    auto* list = dynamic_cast<YXConListBox*>(window->GetControl(80));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 4; ++i) list->InsertItem(i, L"row", 0);
    owner->notes.clear();
    // No focus control yet: the key is the owner's.
    ::SendMessageW(window->m_hWnd, WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(owner->Count(WM_KEYDOWN), 1u);
    // A click makes the list the focus control.
    At(WM_LBUTTONDOWN, 20, 25);
    At(WM_LBUTTONUP, 20, 25);
    EXPECT_TRUE(list->IsSelected(1));
    EXPECT_EQ(::SendMessageW(window->m_hWnd, WM_KEYDOWN, VK_DOWN, 1), 1);
    EXPECT_TRUE(list->IsSelected(2));
    EXPECT_EQ(owner->Count(WM_KEYDOWN), 1u);
    // A key the list does not use goes on to the owner.
    ::SendMessageW(window->m_hWnd, WM_KEYDOWN, VK_F7, 1);
    EXPECT_EQ(owner->Count(WM_KEYDOWN), 2u);
}

TEST_F(InputFixture, WheelAndButtonsNobodyTakesReachTheOwnerUnlessPopup) {
    ASSERT_TRUE(BuildProbes()) << ErrorText();
    owner->notes.clear();
    At(WM_LBUTTONDOWN, 150, 80);
    At(WM_LBUTTONUP, 150, 80);
    EXPECT_EQ(owner->Count(WM_LBUTTONDOWN), 1u);
    EXPECT_EQ(owner->Count(WM_LBUTTONUP), 1u);
    Mouse(window->m_hWnd, WM_MOUSEWHEEL, 150, 80, MAKEWPARAM(0, static_cast<WORD>(-120)));
    EXPECT_EQ(owner->Count(WM_MOUSEWHEEL), 1u);
    // Non-client presses are the owner's, which moves or sizes itself.
    ::SendMessageW(window->m_hWnd, WM_NCRBUTTONDOWN, HTCAPTION, MAKELPARAM(150, 80));
    EXPECT_EQ(owner->Count(WM_NCRBUTTONDOWN), 1u);
    // A draggable window drags itself from an empty spot; a popup keeps the press.
    ASSERT_TRUE(BuildProbes("Draggable=\"true\" PopupWindow=\"true\"")) << ErrorText();
    owner->notes.clear();
    Mouse(window->m_hWnd, WM_LBUTTONDOWN, 150, 80, MK_LBUTTON);
    MSG m{};
    EXPECT_TRUE(::PeekMessageW(&m, window->m_hWnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(owner->Count(WM_LBUTTONDOWN), 0u);
    // and handles its non-client presses itself.
    ::SendMessageW(window->m_hWnd, WM_NCRBUTTONDOWN, HTCAPTION, MAKELPARAM(150, 80));
    EXPECT_EQ(owner->Count(WM_NCRBUTTONDOWN), 0u);
}

TEST_F(InputFixture, UnloadingForgetsCaptureHoverFocusAndQueuedRefreshes) {
    ASSERT_TRUE(BuildProbes()) << ErrorText();
    Probe* p = P(80);
    At(WM_MOUSEMOVE, 20, 20);               // hovered and last under the mouse
    At(WM_LBUTTONDOWN, 20, 20); // captured
    window->SetFocusControl(p);
    p->PostRefresh();
    window->UnloadSkin();
    MSG m{};
    EXPECT_FALSE(::PeekMessageW(&m, window->m_hWnd, WM_YXSKINCONTROL_REFRESHCONTROL, WM_YXSKINCONTROL_REFRESHCONTROL,
                                PM_NOREMOVE));
    EXPECT_EQ(window->GetFocusedControl(), nullptr);
    // None of these may reach the deleted probe (the address sanitizer watches).
    owner->notes.clear();
    At(WM_LBUTTONUP, 20, 20);
    At(WM_MOUSEMOVE, 25, 25);
    ::SendMessageW(window->m_hWnd, WM_MOUSELEAVE, 0, 0);
    ::SendMessageW(window->m_hWnd, WM_KEYDOWN, VK_DOWN, 1);
    PumpAll();
    EXPECT_EQ(owner->Count(WM_LBUTTONUP), 1u);
    EXPECT_EQ(owner->Count(WM_KEYDOWN), 1u);
    EXPECT_EQ(::GetCapture(), nullptr);
    // A new skin starts with no hover: its first move enters.
    ASSERT_TRUE(BuildProbes()) << ErrorText();
    At(WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(P(80)->moves, 1);
    EXPECT_EQ(P(80)->leaves, 0);
}

TEST_F(InputFixture, ADisabledWindowIgnoresTheMouse) {
    ASSERT_TRUE(BuildProbes()) << ErrorText();
    window->inputEnabled = 0;
    owner->notes.clear();
    At(WM_LBUTTONDOWN, 20, 20);
    At(WM_MOUSEMOVE, 30, 30);
    EXPECT_EQ(P(80)->downs, 0);
    EXPECT_EQ(P(80)->moves, 0);
    EXPECT_EQ(owner->Count(WM_LBUTTONDOWN), 0u);
}

} // namespace input_test
