/*
 * Checks how windows snap to the edges of other windows and of the work area. The arithmetic tests
 * call SnapPosition directly with rectangles; it takes x, y, width and height as the proposed
 * place and overwrites them with the snapped one. The window tests attach a YSnap to a window,
 * drive it with move and size messages or SetWindowPos, and then read back the resulting
 * rectangle.
 */
#include "common/YSnap.h"

#include "DesktopTestSupport.h"

using desktoptest::R;
using Yul::YSnap;

namespace {

const std::vector<RECT> kWork{{0, 0, 1920, 1040}};

// current is where the window stands before the step, proposed where it is about to go. The
// rectangles are kept as edges and turned into a position and size for the call.
struct SnapCase {
    const char* name;
    YSnap::Mode mode;
    RECT current;
    std::vector<RECT> targets;
    RECT proposed; // x, y, right, bottom
    RECT expected;
};

// The distance is inclusive: a left edge at 412 is 12 from 400 and snaps, 413 is 13 away and
// stays. The axes are settled separately, so the work-area case moves the right edge from 1915 to
// 1920 and the top from 8 to 0. In the refused resize the edge at 512 is 7 from 505, but snapping
// would leave a width of 5. In the last case 405 is within reach of 400, yet nothing changes
// because the proposal equals the current rectangle.
TEST(YSnapArithmetic, EdgesWithinTheDistanceMeet) {
    const RECT other{100, 100, 400, 400};
    const SnapCase cases[] = {
        {"left edge 12 px from a right edge",
         YSnap::Mode::Move,
         {600, 100, 800, 300},
         {other},
         {412, 150, 612, 350},
         {400, 150, 600, 350}},
        {"13 px: nothing",
         YSnap::Mode::Move,
         {600, 100, 800, 300},
         {other},
         {413, 150, 613, 350},
         {413, 150, 613, 350}},
        {"no vertical overlap: nothing",
         YSnap::Mode::Move,
         {600, 600, 800, 800},
         {other},
         {405, 600, 605, 800},
         {405, 600, 605, 800}},
        {"right edge to a left edge",
         YSnap::Mode::Move,
         {600, 100, 800, 300},
         {other},
         {-105, 150, 95, 350},
         {-100, 150, 100, 350}},
        {"top to a bottom edge and left to left",
         YSnap::Mode::Move,
         {600, 600, 800, 800},
         {other},
         {103, 395, 303, 595},
         {100, 400, 300, 600}},
        {"work-area edge",
         YSnap::Mode::Move,
         {600, 100, 800, 300},
         {kWork[0]},
         {1715, 8, 1915, 208},
         {1720, 0, 1920, 200}},
        // within one target, left-to-left wins over left-to-right at the same distance
        {"tie inside one target",
         YSnap::Mode::Move,
         {600, 600, 800, 800},
         {{100, 500, 110, 900}},
         {105, 600, 305, 800},
         {100, 600, 300, 800}},
        // between targets, the first in the list wins
        {"tie between targets",
         YSnap::Mode::Move,
         {600, 600, 800, 800},
         {{0, 500, 95, 900}, {0, 500, 105, 900}},
         {100, 600, 300, 800},
         {95, 600, 295, 800}},
        {"the nearer candidate wins",
         YSnap::Mode::Move,
         {600, 600, 800, 800},
         {{0, 500, 93, 900}, {0, 500, 102, 900}},
         {100, 600, 300, 800},
         {102, 600, 302, 800}},
        {"resize by the right edge",
         YSnap::Mode::Resize,
         {500, 100, 700, 300},
         {{715, 100, 900, 300}},
         {500, 100, 709, 300},
         {500, 100, 715, 300}},
        {"resize by the left edge",
         YSnap::Mode::Resize,
         {500, 100, 700, 300},
         {{100, 100, 404, 300}},
         {410, 100, 700, 300},
         {404, 100, 700, 300}},
        {"resize by the bottom edge",
         YSnap::Mode::Resize,
         {500, 100, 700, 300},
         {{500, 310, 700, 500}},
         {500, 100, 700, 303},
         {500, 100, 700, 310}},
        {"resize below 10 pixels is refused",
         YSnap::Mode::Resize,
         {500, 100, 700, 300},
         {{505, 90, 600, 400}},
         {500, 100, 512, 300},
         {500, 100, 512, 300}},
        {"unchanged position: nothing",
         YSnap::Mode::Move,
         {405, 100, 605, 300},
         {other},
         {405, 100, 605, 300},
         {405, 100, 605, 300}},
    };
    for (const auto& c : cases) {
        int x = c.proposed.left, y = c.proposed.top;
        int w = c.proposed.right - c.proposed.left, h = c.proposed.bottom - c.proposed.top;
        std::vector<RECT> targets = c.targets;
        // current is passed twice because the second rectangle is that of the whole group, and
        // without companions the group is the window itself.
        YSnap::SnapPosition(c.mode, 12, c.current, c.current, targets, kWork, x, y, w, h);
        EXPECT_EQ(R(RECT{x, y, x + w, y + h}), R(c.expected)) << c.name;
    }
}

TEST(YSnapArithmetic, ResultMustTouchAWorkArea) {
    // a target far outside the work areas pulls the window off screen: refused
    int x = 3012, y = 100, w = 200, h = 200;
    // The left edge is 12 from the target's right edge at 3000, but a window from 3000 to 3200
    // would miss the work area, which ends at 1920.
    YSnap::SnapPosition(YSnap::Mode::Move, 12, RECT{2500, 100, 2700, 300}, RECT{2500, 100, 2700, 300},
                        {RECT{2800, 0, 3000, 500}}, kWork, x, y, w, h);
    EXPECT_EQ(x, 3012);
    // without work areas (snapping to them switched off) nothing snaps
    x = 412;
    YSnap::SnapPosition(YSnap::Mode::Move, 12, RECT{600, 100, 800, 300}, RECT{600, 100, 800, 300},
                        {RECT{100, 100, 400, 400}}, {}, x, y, w, h);
    EXPECT_EQ(x, 412);
}

TEST(YSnapArithmetic, CompanionsSnapAsOneBlock) {
    // a panel docked at the right makes the group 100 px wider
    const RECT current{600, 100, 800, 300};
    const RECT group{600, 100, 900, 300};
    int x = 1615, y = 100, w = 200, h = 200;
    // The group would end at 1615 + 300 = 1915, 5 short of 1920, so x moves by 5. The window's own
    // right edge, 1815, is out of reach.
    YSnap::SnapPosition(YSnap::Mode::Move, 12, current, group, kWork, kWork, x, y, w, h);
    EXPECT_EQ(x, 1620); // the group's right edge meets the work area's
    EXPECT_EQ(w, 200);
}

class YSnapWindowTest : public desktoptest::DesktopTest {
protected:
    // Sends what the system sends when the user starts a drag, so the snapper sees a move begin
    // without a real one.
    void BeginMove(HWND w) { SendMessageW(w, WM_ENTERSIZEMOVE, 0, 0); }
};

// Attach swaps the window procedure and destroying the snapper puts the old one back. A second
// snapper is refused and keeps previousProc null, so its own destruction must leave the window
// alone.
TEST_F(YSnapWindowTest, AttachOncePerWindow) {
    HWND w = MakeWindow({600, 100, 800, 300});
    const auto original = GetWindowLongPtrW(w, GWLP_WNDPROC);
    {
        YSnap first, second;
        EXPECT_EQ(first.snapDistance, 8);
        EXPECT_EQ(first.enabled, 0);
        EXPECT_EQ(first.Attach(w, 12), 1);
        EXPECT_NE(GetWindowLongPtrW(w, GWLP_WNDPROC), original);
        EXPECT_EQ(second.Attach(w, 10), 0);
        EXPECT_EQ(second.snapDistance, 10); // the fields are taken even so
        EXPECT_EQ(second.previousProc, nullptr);
    }
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), original);
    // after the snapper went, a new one can attach
    YSnap again;
    EXPECT_EQ(again.Attach(w, 12), 1);
}

TEST_F(YSnapWindowTest, ProgrammaticMovesSnapUnlessSuspended) {
    MakeWindow({100, 100, 400, 400});
    HWND w = MakeWindow({600, 100, 800, 300});
    YSnap snap;
    ASSERT_EQ(snap.Attach(w, 12), 1);
    BeginMove(w);
    // The left edge at 410 is 10 from the neighbour's 400 and snaps; the top, 50 from its 100,
    // does not.
    SetWindowPos(w, nullptr, 410, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(R(WindowRect(w)), R(RECT{400, 150, 600, 350}));

    snap.suspended = 1;
    SetWindowPos(w, nullptr, 405, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(R(WindowRect(w)), R(RECT{405, 160, 605, 360}));
}

TEST_F(YSnapWindowTest, HiddenAndShellWindowsAreNoTargets) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"Shell_TrayWnd";
    RegisterClassW(&wc);
    MakeWindow({100, 100, 400, 400}, true, L"Shell_TrayWnd");
    MakeWindow({100, 500, 400, 700}, false);
    HWND maximized = MakeWindow({900, 100, 1000, 200});
    ShowWindow(maximized, SW_MAXIMIZE);
    HWND w = MakeWindow({600, 600, 800, 800});
    YSnap snap;
    ASSERT_EQ(snap.Attach(w, 12), 1);
    BeginMove(w);
    // The hidden window's right edge at 400 is 10 away and shares the rows 550 to 700, so it would
    // pull the window over if it counted.
    SetWindowPos(w, nullptr, 410, 550, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(R(WindowRect(w)), R(RECT{410, 550, 610, 750}));
}

TEST_F(YSnapWindowTest, CompanionsAreNoTargetsAndMoveAsOneBlock) {
    HWND w = MakeWindow({600, 100, 800, 300});
    HWND panel = MakeWindow({800, 100, 900, 300});
    YSnap snap;
    ASSERT_EQ(snap.Attach(w, 12), 1);
    RECT own{}, group{};
    EXPECT_EQ(snap.GetGroupRect(&own, &group), 0);
    EXPECT_EQ(R(group), R(own));
    snap.companions.push_back(panel);
    EXPECT_EQ(snap.GetGroupRect(&own, &group), 1);
    EXPECT_EQ(R(group), R(RECT{600, 100, 900, 300}));
    BeginMove(w);
    // the panel's left edge at 800 would be 5 px away, but it is part of the block
    SetWindowPos(w, nullptr, 805, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(WindowRect(w).left, 805);
    // The window now ends at 805 + 200 = 1005. With the panel back there the block is 300 wide
    // again, so a move to 1615 ends at 1915.
    SetWindowPos(panel, nullptr, 1005, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER); // the owner docks it again
    SetWindowPos(w, nullptr, 1615, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(WindowRect(w).left, 1620); // the panel's right edge meets the work area's
}

TEST_F(YSnapWindowTest, MovingFollowsTheCursorAndSizingSnapsTheDraggedEdge) {
    MakeWindow({100, 100, 400, 400});
    HWND w = MakeWindow({600, 100, 800, 300});
    YSnap snap;
    ASSERT_EQ(snap.Attach(w, 12), 1);
    // The cursor must be placed before the move begins, as later positions are measured from here:
    // going to (511, 170) shifts it by -189 and +50, so the window's corner goes from (600, 100)
    // to (411, 150), and 411 snaps to 400.
    vek::user::SendMouseMove(POINT{700, 120});
    BeginMove(w);
    vek::user::SendMouseMove(POINT{511, 170});
    RECT proposed{0, 0, 1, 1}; // the system's proposal is not used
    SendMessageW(w, WM_MOVING, 0, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(R(proposed), R(RECT{400, 150, 600, 350}));
    SendMessageW(w, WM_EXITSIZEMOVE, 0, 0);

    BeginMove(w);
    // WM_MOVING changed the passed rectangle and not the window, so the left edge is still 600.
    // The right edge at 1913 is 7 from 1920.
    RECT sizing{590, 100, 1913, 300}; // only the right edge is taken
    SendMessageW(w, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&sizing));
    EXPECT_EQ(snap.sizing, 1);
    EXPECT_EQ(R(sizing), R(RECT{600, 100, 1920, 300}));
    SendMessageW(w, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(snap.sizing, 0);
}

} // namespace
