// The navigator's custom-drawn controls: the scrolling rules as tables, the
// scroll bar's geometry, the list's answers to the scroll messages, the
// arrow auto-repeat driven by timer messages, and press-and-release rows.

#include "tests/prefs/PrefsTestSupport.h"

#include "prefs/NavigatorControls.h"

namespace navigator_controls_test {

using namespace prefs_test;

// A buddy that counts the scroll bar's messages.
class CountingWnd : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        // The position arrives in wParam and the range in lParam. Messages handled here stop here;
        // the rest go on to CWnd.
        if (message == CustomScrollMessage()) {
            scrolls.emplace_back(static_cast<int>(w), static_cast<int>(l));
            return 0;
        }
        if (message == CustomScrollUpMessage()) {
            ++ups;
            return 0;
        }
        if (message == CustomScrollDnMessage()) {
            ++downs;
            return 0;
        }
        return CWnd::WindowProc(message, w, l);
    }
    std::vector<std::pair<int, int>> scrolls;
    int ups = 0, downs = 0;
};

// Logs the activated row indexes, so a test can tell a completed click from a press that was
// released elsewhere.
class RecordingList : public YCustomListBox {
public:
    void ActivateItem(int index) override { activated.push_back(index); }
    std::vector<int> activated;
};

// Delivers what the controls posted to their buddy; until this runs, the counters may lag behind.
// Real timer messages are taken out and dropped, so a slow run cannot add repeat steps to the ones
// a test sends itself.
void PumpPosted() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER) continue; // timers are driven by hand here
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class NavigatorControls : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        LPCWSTR cls = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
        ASSERT_TRUE(owner.CreateEx(0, cls, L"owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp failed, and then there is no window to
        // destroy.
        if (owner.m_hWnd) owner.DestroyWindow();
        PrefsFixture::TearDown();
    }
    CountingWnd owner;
};

TEST(NavigatorScrollRules, PositionsAndTopRows) {
    struct PositionsCase {
        int rows, client, rowHeight, positions;
    };
    // Four rows of 12 fit in 48 pixels, so 10 rows give 10 - 4 + 1 = 7 possible top rows. A partly
    // visible row does not count: 50 pixels still hold 4, and 5 rows give 2. When the rows fit,
    // the answer is 0 and not 1.
    const PositionsCase positions[] = {{10, 48, 12, 7}, {4, 48, 12, 0}, {3, 48, 12, 0}, {5, 50, 12, 2}, {0, 48, 12, 0}};
    for (const auto& c : positions)
        EXPECT_EQ(nav_scroll::Positions(c.rows, c.client, c.rowHeight), c.positions) << c.rows << " rows";

    struct ScrollCase {
        int positions, position, range, top;
    };
    // The top row is positions * position / range, rounded down: 7 * 500 / 1000 = 3. Positions
    // outside the range are clamped to its ends, and a zero range gives 0 instead of a division by
    // zero.
    const ScrollCase scrolls[] = {{7, 500, 1000, 3}, {7, 1000, 1000, 7}, {7, 1500, 1000, 7}, {7, -1, 1000, 0},
                                  {7, 5, 0, 0},      {0, 500, 1000, 0},  {7, 0, 1000, 0}};
    for (const auto& c : scrolls)
        EXPECT_EQ(nav_scroll::TopForScroll(c.positions, c.position, c.range), c.top)
            << c.positions << " " << c.position << "/" << c.range;

    struct StepCase {
        int positions, wanted, top;
    };
    // Asking for the last position, 6 of 7, gives 7, one past it; the list box then limits the
    // value itself. With one position or none the result is 0 whatever was asked.
    const StepCase steps[] = {{7, 6, 7}, {7, 3, 3}, {7, -1, 0}, {7, 9, 7}, {1, 3, 0}, {0, 2, 0}, {3, 1, 1}};
    for (const auto& c : steps)
        EXPECT_EQ(nav_scroll::TopForStep(c.positions, c.wanted), c.top) << c.positions << " to " << c.wanted;

    // The last top row is 6, so row 3 lies halfway: 3 * 1000 / 6 = 500. With a single position
    // that divisor would be 0, hence the -1 answer.
    EXPECT_EQ(nav_scroll::BarPosition(7, 3), 500);
    EXPECT_EQ(nav_scroll::BarPosition(1, 0), -1) << "too few positions: the bar stays";
}

TEST_F(NavigatorControls, ScrollBarGeometryAndAZeroRange) {
    YCustomScrollBar bar;
    // The buddy is set before Create, so the first layout already has a window to notify.
    bar.m_buddy = &owner;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 200), &owner, 100));
    EXPECT_EQ(bar.Thumb().Width(), 18);
    EXPECT_EQ(bar.Thumb().Height(), 30);
    EXPECT_EQ(bar.UpArrow().Width(), 18);
    EXPECT_EQ(bar.UpArrow().Height(), 18);
    EXPECT_EQ(bar.DownArrow().Height(), 18);
    EXPECT_EQ(bar.Track(), CRect(0, 21, 20, 179));
    // The track runs from 21 to 179, which is 158 pixels. Less the 30-pixel thumb, that leaves 128
    // pixels of travel.
    EXPECT_EQ(bar.TrackLength(), 158 - 30);
    PumpPosted();
    ASSERT_FALSE(owner.scrolls.empty()) << "the first layout shows the buddy's first row";
    EXPECT_EQ(owner.scrolls.back(), std::make_pair(0, 10));

    struct PosCase {
        int position, range, offset, thumbTop;
    };
    // Position 5 of 10 gives an offset of 64 and a thumb top of 85. Position 20 of 10 keeps the
    // raw offset of 256, but the drawn thumb stops at 149, where its 30 pixels end exactly at the
    // track's end.
    const PosCase cases[] = {{5, 10, 64, 20 + 64 + 1}, {10, 10, 128, 20 + 128 + 1}, {20, 10, 256, 20 + 128 + 1},
                             {0, 10, 0, 21},           {-1, 0, 0, 21}};
    for (const auto& c : cases) {
        bar.SetPos(c.position, c.range, false);
        EXPECT_EQ(bar.ThumbOffset(), c.offset) << c.position << "/" << c.range;
        EXPECT_EQ(bar.Thumb().top, c.thumbTop) << c.position << "/" << c.range;
    }
}

TEST_F(NavigatorControls, ArrowAutoRepeatByTimerMessages) {
    YCustomScrollBar bar;
    bar.m_buddy = &owner;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 200), &owner, 100));
    PumpPosted();
    // The point (10, 10) lies in the up arrow. The press posts its first step at once, without
    // waiting for a timer.
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PumpPosted();
    EXPECT_EQ(owner.ups, 1) << "one step at once";
    EXPECT_EQ(bar.PressedArrow(), 0);
    // Timer 1 is the initial delay. Its tick starts the repeat but makes no step, so the count
    // stays at 1.
    bar.SendMessage(WM_TIMER, 1, 0); // after 500 ms the repeat starts
    PumpPosted();
    EXPECT_EQ(owner.ups, 1);
    // Timer 2 repeats the up arrow: the first step and three ticks make 4.
    for (int i = 0; i < 3; ++i)
        bar.SendMessage(WM_TIMER, 2, 0);
    PumpPosted();
    EXPECT_EQ(owner.ups, 4);
    // The cursor leaves the arrow: the press ends and the repeat stops.
    bar.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 100));
    EXPECT_EQ(bar.PressedArrow(), -1);
    // A tick that was already on its way when the press ended must not scroll further.
    bar.SendMessage(WM_TIMER, 2, 0);
    PumpPosted();
    EXPECT_EQ(owner.ups, 4);
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 100));

    // At y = 195 the press is in the down arrow, whose repeat is timer 3. The press and one tick
    // make 2 steps.
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 195));
    bar.SendMessage(WM_TIMER, 1, 0);
    bar.SendMessage(WM_TIMER, 3, 0);
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 195));
    PumpPosted();
    EXPECT_EQ(owner.downs, 2);
}

TEST_F(NavigatorControls, ListAnswersTheScrollMessages) {
    RecordingList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
                                LBS_NOINTEGRALHEIGHT,
                            CRect(0, 0, 200, 48), &owner, 101));
    list.SetListFont(L"Arial", 11, 11.0 / 12.0);
    // The expected top rows and the click points below rest on this height: 48 pixels hold exactly
    // four rows of 12, and y = 18 falls in row 1.
    ASSERT_EQ(list.m_rowHeight, 12);
    for (int i = 0; i < 10; ++i) {
        const int row = list.AddString((L"row " + std::to_wstring(i)).c_str());
        list.SetItemData(row, 1);
    }
    ASSERT_EQ(list.Positions(), 7);
    EXPECT_EQ(list.SendMessage(CustomScrollMessage(), 500, 1000), 0);
    EXPECT_EQ(list.GetTopIndex(), 3);
    // From top row 5 a step down asks for 6, which the step rule turns into 7. With 10 rows and 4
    // visible the list box stops at 6, and the step up then returns to 5.
    list.SetTopIndex(5);
    list.SendMessage(CustomScrollDnMessage(), 0, 0);
    EXPECT_EQ(list.GetTopIndex(), 6) << "7 asked, limited to the last possible top row";
    list.SendMessage(CustomScrollUpMessage(), 0, 0);
    EXPECT_EQ(list.GetTopIndex(), 5);

    // Pressed on row 0, released over row 1: selected, not activated.
    list.SetTopIndex(0);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 6));
    EXPECT_EQ(list.PressedRow(), 0);
    list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(20, 18));
    EXPECT_EQ(list.PressedRow(), -1);
    EXPECT_TRUE(list.activated.empty());
    // Press and release on the same row activate it, once.
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 18));
    list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(20, 18));
    EXPECT_EQ(list.activated, std::vector<int>{1});
}

TEST_F(NavigatorControls, AListWhoseRowsAllFitDoesNotScroll) {
    YCustomListBox list;
    YCustomScrollBar bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(200, 0, 220, 200), &owner, 100));
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                            CRect(0, 0, 200, 120), &owner, 101));
    // The two controls point at each other: the list moves the bar through m_scrollBar, and the
    // bar sends its scroll messages to m_buddy.
    list.m_scrollBar = &bar;
    bar.m_buddy = &list;
    for (int i = 0; i < 3; ++i)
        list.AddString(L"row");
    // Parks the thumb well away from the top, at about 7/10 of its 128 pixels of travel, so that
    // an unwanted reset to 0 would show.
    bar.SetPos(7, 10, false);
    const int offset = bar.ThumbOffset();
    EXPECT_EQ(list.Positions(), 0);
    list.SendMessage(CustomScrollMessage(), 500, 1000);
    EXPECT_EQ(list.GetTopIndex(), 0);
    // With no positions to scroll through, the list must leave the bar as it is and not send it to
    // the start.
    list.UpdateScrollBar();
    EXPECT_EQ(bar.ThumbOffset(), offset) << "the bar is not moved";
}

} // namespace navigator_controls_test

namespace navigator_controls_paint_test {

using namespace prefs_test;

class NavigatorControlsPainted : public PrefsQtFixture {};

// RDW_UPDATENOW makes the window paint before the call returns, so the pixel read next is from the
// current state and not from an earlier one.
COLORREF PixelOf(HWND window, int x, int y) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(window);
    const COLORREF color = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return color;
}

TEST_F(NavigatorControlsPainted, GradientLabelAndButtonColours) {
    CWnd owner;
    LPCWSTR cls = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    ASSERT_TRUE(owner.CreateEx(0, cls, L"owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 100), nullptr, 0));

    YCustomStatic label;
    // Entries 0 and 1 are the light and dark frame colours; 2 and 3 are the top and bottom of the
    // gradient.
    label.m_colors[0] = RGB(255, 255, 255);
    label.m_colors[1] = RGB(0, 0, 0);
    label.m_colors[2] = RGB(200, 0, 0);
    label.m_colors[3] = RGB(0, 0, 200);
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 20), &owner, 1));
    struct Sample {
        int y;
        COLORREF color;
    };
    // Row i of 20: each channel is top - i * (top - bottom) / 20; rows 0 and 19 are the frame.
    const Sample samples[] = {{1, RGB(190, 0, 10)}, {10, RGB(100, 0, 100)}, {18, RGB(20, 0, 180)},
                              {0, RGB(255, 255, 255)}, {19, RGB(0, 0, 0)}};
    // Column 50 is the middle of the label, away from the frame's left and right edges.
    for (const Sample& s : samples)
        EXPECT_EQ(PixelOf(label.m_hWnd, 50, s.y), s.color) << "row " << s.y;

    YCustomButton button;
    button.m_normal[0] = RGB(250, 250, 250);
    button.m_normal[1] = RGB(10, 10, 10);
    button.m_normal[2] = RGB(30, 60, 90);
    button.m_normal[3] = RGB(255, 255, 0);
    // The focused fill differs from the normal one, so the pixel at (3, 3) shows which colour set
    // was used.
    button.m_focused[2] = RGB(90, 60, 30);
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 30, 80, 60), &owner, 2));
    EXPECT_EQ(PixelOf(button.m_hWnd, 3, 3), RGB(30, 60, 90));
    EXPECT_EQ(PixelOf(button.m_hWnd, 0, 0), RGB(250, 250, 250)) << "raised: light at the top left";
    // The client area is 80 by 30, so (79, 29) is its last pixel, on the dark side of the raised
    // frame.
    EXPECT_EQ(PixelOf(button.m_hWnd, 79, 29), RGB(10, 10, 10));
    button.SetFocus();
    EXPECT_EQ(PixelOf(button.m_hWnd, 3, 3), RGB(90, 60, 30)) << "the focused colours";
    // Destroying the owner also destroys the label and button windows, while their C++ objects
    // still exist.
    owner.DestroyWindow();
}

} // namespace navigator_controls_paint_test
