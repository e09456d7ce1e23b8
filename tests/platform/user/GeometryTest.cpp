// Geometry and state: rectangles and mapping, SetWindowPos and its messages,
// size limits, show states and placement, z-order, enabling, the paint cycle,
// and moving and sizing driven by the hit-test codes.

#include "tests/platform/user/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace usertest;

namespace {

class GeometryTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        RegisterRecordingClass(L"VekTestGeom", CS_DBLCLKS);
        vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
    }
    void TearDown() override {
        vek::user::SetPaintDCProvider(nullptr);
        HeadlessTest::TearDown();
        vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
    }
};

RECT WindowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

TEST_F(GeometryTest, RectanglesAndMapping) {
    HWND top = CreateRecorded(L"VekTestGeom", WS_OVERLAPPEDWINDOW, RECT{100, 50, 500, 350});
    HWND child = CreateRecorded(L"VekTestGeom", WS_CHILD | WS_BORDER, RECT{10, 20, 60, 60}, top);
    RECT cr;
    GetClientRect(top, &cr);
    EXPECT_EQ(cr, (RECT{0, 0, 384, 261})); // 8-pixel sizing frame, 23-pixel caption
    POINT p{0, 0};
    ClientToScreen(top, &p);
    EXPECT_EQ(p.x, 108);
    EXPECT_EQ(p.y, 81);
    EXPECT_EQ(WindowRect(child), (RECT{118, 101, 168, 141}));
    POINT q{0, 0};
    int offset = MapWindowPoints(child, top, &q, 1);
    EXPECT_EQ(q.x, 11); // the child's 1-pixel border
    EXPECT_EQ(q.y, 21);
    EXPECT_EQ(offset, MAKELONG(11, 21));
    POINT s{200, 200};
    ScreenToClient(child, &s);
    EXPECT_EQ(s.x, 200 - 119);
    EXPECT_EQ(s.y, 200 - 102);
    RECT adjust{0, 0, 384, 261};
    AdjustWindowRectEx(&adjust, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(adjust, (RECT{-8, -31, 392, 269}));
    EXPECT_FALSE(ClientToScreen(reinterpret_cast<HWND>(0x6), &p));
}

TEST_F(GeometryTest, SetWindowPosMessagesAndChanges) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    Drain();
    Log().Clear();
    ASSERT_TRUE(MoveWindow(w, 10, 20, 200, 150, TRUE));
    std::vector<UINT> seq;
    for (auto& m : Log().All())
        seq.push_back(m.msg);
    std::vector<UINT> expected{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE};
    EXPECT_EQ(seq, expected);
    auto size = Log().Of({WM_SIZE});
    EXPECT_EQ(size.back().wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(size.back().lParam, MAKELPARAM(200, 150));
    EXPECT_EQ(Log().Of({WM_MOVE}).back().lParam, MAKELPARAM(10, 20));
    // a position handler may change the proposal
    SetHandler(w, [](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lp)->cx = 123;
        return std::nullopt;
    });
    SetWindowPos(w, nullptr, 0, 0, 300, 300, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(WindowRect(w), (RECT{10, 20, 133, 320}));
    // nothing moved: no WM_MOVE, no WM_SIZE
    Log().Clear();
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(Log().Count(WM_MOVE) + Log().Count(WM_SIZE), 0u);
    EXPECT_EQ(Log().Count(WM_WINDOWPOSCHANGED), 1u);
    // from another thread the owner thread does the work
    SetHandler(w, nullptr);
    std::atomic<bool> moved{false};
    std::thread t([&] {
        MoveWindow(w, 5, 5, 50, 50, TRUE);
        moved = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return moved.load(); }));
    t.join();
    EXPECT_EQ(WindowRect(w), (RECT{5, 5, 55, 55}));
}

TEST_F(GeometryTest, SizeLimitsComeFromMinMaxInfo) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 300});
    SetHandler(w, [](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (m != WM_GETMINMAXINFO) return std::nullopt;
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
        mmi->ptMinTrackSize = POINT{200, 150};
        mmi->ptMaxTrackSize = POINT{500, 400};
        mmi->ptMaxPosition = POINT{10, 10};
        mmi->ptMaxSize = POINT{700, 600};
        return 0;
    });
    SetWindowPos(w, nullptr, 0, 0, 50, 50, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(WindowRect(w), (RECT{0, 0, 200, 150}));
    SetWindowPos(w, nullptr, 0, 0, 900, 900, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(WindowRect(w), (RECT{0, 0, 500, 400}));
    ShowWindow(w, SW_SHOWMAXIMIZED); // the maximised size is the application's too
    EXPECT_EQ(WindowRect(w), (RECT{10, 10, 710, 610}));
    // a popup without a sizing frame is not limited
    HWND p = CreateRecorded(L"VekTestGeom", WS_POPUP, RECT{0, 0, 300, 300});
    SetWindowPos(p, nullptr, 0, 0, 20, 20, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(WindowRect(p), (RECT{0, 0, 20, 20}));
}

TEST_F(GeometryTest, ShowStatesAndPlacement) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_POPUP | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX,
                            RECT{100, 100, 420, 340});
    EXPECT_FALSE(ShowWindow(w, SW_SHOW)); // was hidden
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_TRUE(ShowWindow(w, SW_SHOW));
    Log().Clear();
    ShowWindow(w, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_EQ(WindowRect(w), (RECT{0, 0, 1920, 1040})); // the work area: no frame to hide
    EXPECT_EQ(Log().Of({WM_SIZE}).back().wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(wp.rcNormalPosition, (RECT{100, 100, 420, 340}));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(Log().Of({WM_SIZE}).back().wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(wp.flags & WPF_RESTORETOMAXIMIZED, static_cast<UINT>(WPF_RESTORETOMAXIMIZED));
    ShowWindow(w, SW_RESTORE); // back to maximised, where it was minimised from
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(WindowRect(w), (RECT{100, 100, 420, 340}));
    // a new normal rectangle moves a window in its normal state
    wp.showCmd = SW_SHOWNORMAL;
    wp.flags = 0;
    wp.rcNormalPosition = RECT{50, 60, 250, 260};
    ASSERT_TRUE(SetWindowPlacement(w, &wp));
    EXPECT_EQ(WindowRect(w), (RECT{50, 60, 250, 260}));
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(w));
    // a child of a hidden window is not visible
    HWND child = CreateRecorded(L"VekTestGeom", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, w);
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(w, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(GeometryTest, PlacementUsesWorkspaceCoordinates) {
    // a taskbar at the top moves the work area's origin
    vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 40, 1920, 1080}, true}});
    HWND w = CreateRecorded(L"VekTestGeom", WS_POPUP, RECT{100, 140, 300, 340});
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(w, &wp);
    EXPECT_EQ(wp.rcNormalPosition, (RECT{100, 100, 300, 300}));
    SetWindowPlacement(w, &wp);
    EXPECT_EQ(WindowRect(w), (RECT{100, 140, 300, 340}));
}

std::vector<HWND> TopLevelOrder() {
    std::vector<HWND> all;
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

TEST_F(GeometryTest, ZOrderAndTopmost) {
    HWND a = CreateRecorded(L"VekTestGeom", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    HWND b = CreateRecorded(L"VekTestGeom", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    HWND c = CreateRecorded(L"VekTestGeom", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    auto order = [&] {
        std::vector<HWND> mine;
        for (HWND h : TopLevelOrder())
            if (h == a || h == b || h == c) mine.push_back(h);
        return mine;
    };
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(a, GWL_EXSTYLE)) & WS_EX_TOPMOST,
              static_cast<DWORD>(WS_EX_TOPMOST));
    EXPECT_EQ(order(), (std::vector<HWND>{a, c, b}));
    BringWindowToTop(b); // stays below the topmost band
    EXPECT_EQ(order(), (std::vector<HWND>{a, b, c}));
    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(a, GWL_EXSTYLE)) & WS_EX_TOPMOST, 0u);
    EXPECT_EQ(order(), (std::vector<HWND>{a, b, c}));
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{b, c, a}));
    SetWindowPos(b, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); // behind c
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
}

TEST_F(GeometryTest, EnableWindow) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    Log().Clear();
    EXPECT_FALSE(EnableWindow(w, FALSE)); // was enabled
    EXPECT_FALSE(IsWindowEnabled(w));
    EXPECT_TRUE(EnableWindow(w, FALSE)); // already disabled: no message
    EXPECT_TRUE(EnableWindow(w, TRUE));
    auto enables = Log().Of({WM_ENABLE});
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(enables[1].wParam, static_cast<WPARAM>(TRUE));
}

struct FakeDC : vek::user::PaintDCProvider {
    HDC BeginPaint(HWND, const RECT& paint) override {
        began.push_back(paint);
        return reinterpret_cast<HDC>(0xD0);
    }
    void EndPaint(HWND, HDC dc) override { ended.push_back(dc); }
    HDC GetDC(HWND, bool whole) override { return reinterpret_cast<HDC>(whole ? 0xD2 : 0xD1); }
    int ReleaseDC(HWND, HDC) override { return 1; }
    bool EraseBackground(HWND, HDC dc, HBRUSH brush) override {
        erased.emplace_back(dc, brush);
        return true;
    }
    std::vector<RECT> began;
    std::vector<HDC> ended;
    std::vector<std::pair<HDC, HBRUSH>> erased;
};

// A child window that moves, shrinks or hides leaves what it covered to be
// painted again: in its parent and in the sibling under it, and only there.
// With SWP_NOREDRAW the caller repaints itself.
TEST_F(GeometryTest, WhatAChildNoLongerCoversIsPaintedAgain) {
    HWND parent = CreateRecorded(L"VekTestGeom", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300});
    HWND under = CreateRecorded(L"VekTestGeom", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, parent);
    HWND over = CreateRecorded(L"VekTestGeom", WS_CHILD | WS_VISIBLE, RECT{100, 100, 300, 200}, parent);
    ASSERT_TRUE(parent && under && over);
    SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    auto validate = [&] {
        for (HWND h : {parent, under, over})
            ValidateRect(h, nullptr);
    };
    auto update = [](HWND h) {
        RECT r{};
        return GetUpdateRect(h, &r, FALSE) ? r : RECT{};
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        RECT uncovered; // in the parent's client area; empty: nothing
    };
    const Case cases[] = {
        {"hidden", [&] { ShowWindow(over, SW_HIDE); }, RECT{100, 100, 300, 200}},
        {"moved right, the left part uncovered",
         [&] { SetWindowPos(over, nullptr, 150, 100, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE); },
         RECT{100, 100, 150, 200}},
        {"shrunk from below", [&] { MoveWindow(over, 100, 100, 200, 40, TRUE); }, RECT{100, 140, 300, 200}},
        {"moved away", [&] { MoveWindow(over, 0, 250, 50, 50, TRUE); }, RECT{100, 100, 300, 200}},
        {"grown", [&] { MoveWindow(over, 90, 90, 220, 120, TRUE); }, RECT{}},
        {"moved without redrawing", [&] { MoveWindow(over, 150, 100, 200, 100, FALSE); }, RECT{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowWindow(over, SW_SHOWNA);
        MoveWindow(over, 100, 100, 200, 100, FALSE);
        validate();
        c.change();
        EXPECT_EQ(update(parent), c.uncovered);
        EXPECT_EQ(update(under), c.uncovered);
    }
    DestroyWindow(parent);
}

TEST_F(GeometryTest, PaintCycle) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"VekTestPaint";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassExW(&wc);
    FakeDC dc;
    vek::user::SetPaintDCProvider(&dc);
    HWND w = CreateRecorded(L"VekTestPaint", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
    PumpUntil([] { return Log().Count(WM_PAINT) >= 1; }); // shown: painted once
    ASSERT_EQ(dc.began.size(), 1u);
    EXPECT_EQ(dc.began[0], (RECT{0, 0, 200, 100}));
    ASSERT_EQ(dc.erased.size(), 1u); // the default WM_ERASEBKGND, with the class brush
    EXPECT_EQ(dc.erased[0].first, reinterpret_cast<HDC>(0xD0));
    EXPECT_EQ(dc.erased[0].second, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_EQ(dc.ended.size(), 1u);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));

    RECT a{10, 10, 20, 20}, b{50, 5, 60, 15};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    RECT u;
    EXPECT_TRUE(GetUpdateRect(w, &u, FALSE));
    EXPECT_EQ(u, (RECT{10, 5, 60, 20}));
    PostMessageW(w, WM_APP, 0, 0);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP)); // paint waits for posted messages
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageW(&m);
    EXPECT_EQ(dc.began.back(), (RECT{10, 5, 60, 20}));
    EXPECT_EQ(dc.erased.size(), 1u); // not asked to erase this time
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));

    // a procedure that never validates is not painted forever
    SetHandler(w, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_PAINT) return 0;
        return std::nullopt;
    });
    InvalidateRect(w, nullptr, TRUE);
    ASSERT_TRUE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_REMOVE));
    DispatchMessageW(&m);
    EXPECT_FALSE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_REMOVE));

    // what another thread makes invalid while the window paints (a renderer's
    // next picture) is painted next, after a queued paint and after UpdateWindow
    static const RECT late{30, 30, 40, 40};
    static int paints = 0;
    SetHandler(w, [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        if (++paints == 1) std::thread([hwnd] { InvalidateRect(hwnd, &late, FALSE); }).join();
        EndPaint(hwnd, &ps);
        return 0;
    });
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued" : "UpdateWindow");
        paints = 0;
        InvalidateRect(w, nullptr, FALSE);
        if (queued) {
            ASSERT_TRUE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_REMOVE));
            DispatchMessageW(&m);
        } else {
            UpdateWindow(w);
        }
        EXPECT_EQ(paints, 1);
        EXPECT_TRUE(GetUpdateRect(w, &u, FALSE));
        EXPECT_EQ(u, late);
        ASSERT_TRUE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_REMOVE));
        DispatchMessageW(&m);
        EXPECT_EQ(paints, 2);
        EXPECT_EQ(dc.began.back(), late);
        EXPECT_FALSE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    }

    // hidden windows wait; UpdateWindow paints at once, without the queue
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, FALSE);
    EXPECT_FALSE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    SetHandler(w, nullptr);
    ShowWindow(w, SW_SHOWNA);
    size_t before = Log().Count(WM_PAINT);
    UpdateWindow(w);
    EXPECT_EQ(Log().Count(WM_PAINT), before + 1);
    EXPECT_FALSE(PeekMessageW(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // RedrawWindow reaches the children
    HWND child = CreateRecorded(L"VekTestPaint", WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 20}, w);
    UpdateWindow(child);
    before = Log().Count(WM_PAINT);
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(Log().Count(WM_PAINT), before + 2);
    ValidateRect(w, nullptr);
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST_F(GeometryTest, SurfaceFollowsTheClientSize) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_POPUP, RECT{0, 0, 40, 30});
    auto s = vek::user::GetWindowSurface(w);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 40);
    EXPECT_EQ(s->height, 30);
    s->pixels[0] = 0xFF112233u;
    MoveWindow(w, 0, 0, 60, 20, TRUE);
    auto t = vek::user::GetWindowSurface(w);
    EXPECT_NE(t, s); // replaced: the old one stays valid for its holder
    EXPECT_EQ(t->width, 60);
    EXPECT_EQ(t->height, 20);
    EXPECT_EQ(t->pixels[0], 0xFF112233u); // what overlaps is kept
    EXPECT_EQ(s->pixels.size(), 40u * 30u);
}

// Moving and sizing by the mouse: the input comes while the loop runs.
class MoveSizeTest : public GeometryTest {
protected:
    // On entering the loop, the handler feeds the drag.
    void FeedOnEnter(HWND w, POINT from, POINT to, bool escape = false) {
        SetHandler(w, [=](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_ENTERSIZEMOVE) {
                vek::user::SendMouseMove(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
                vek::user::SendMouseMove(to);
                if (escape) {
                    vek::user::SendKey(VK_ESCAPE, true);
                    vek::user::SendKey(VK_ESCAPE, false);
                } else {
                    vek::user::SendMouseButton(to, 1, false);
                }
            }
            return std::nullopt;
        });
    }
    void Drag(POINT from) {
        vek::user::SendMouseMove(from);
        vek::user::SendMouseButton(from, 1, true);
        ASSERT_TRUE(PumpUntil([] { return Log().Count(WM_EXITSIZEMOVE) > 0; }));
    }
};

TEST_F(MoveSizeTest, CaptionMovesTheWindow) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
    Drain();
    FeedOnEnter(w, POINT{250, 110}, POINT{280, 150});
    Drag(POINT{250, 110});
    EXPECT_EQ(WindowRect(w), (RECT{130, 140, 530, 440}));
    EXPECT_GE(Log().Count(WM_MOVING), 1u);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(MoveSizeTest, MovingRectangleCanBeAdjusted) {
    // what a snapping helper does: the proposal is changed in WM_MOVING
    HWND w = CreateRecorded(L"VekTestGeom", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300});
    Drain();
    auto feed = [](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (m == WM_NCHITTEST) return HTCAPTION; // a skin that drags by its whole surface
        if (m == WM_ENTERSIZEMOVE) {
            vek::user::SendMouseMove(POINT{145, 150});
            vek::user::SendMouseButton(POINT{145, 150}, 1, false);
        }
        if (m == WM_MOVING) {
            auto* r = reinterpret_cast<RECT*>(lp);
            if (r->left < 100) OffsetRect(r, -r->left, 0); // snap to the screen edge
        }
        return std::nullopt;
    };
    SetHandler(w, feed);
    Drag(POINT{150, 150});
    EXPECT_EQ(WindowRect(w), (RECT{0, 100, 200, 300}));
}

TEST_F(MoveSizeTest, BorderSizesTheWindowWithinLimits) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
    Drain();
    FeedOnEnter(w, POINT{498, 398}, POINT{548, 428});
    Drag(POINT{498, 398});
    EXPECT_EQ(WindowRect(w), (RECT{100, 100, 550, 430}));
    auto sizing = Log().Of({WM_SIZING});
    ASSERT_FALSE(sizing.empty());
    EXPECT_EQ(sizing.back().wParam, static_cast<WPARAM>(WMSZ_BOTTOMRIGHT));
    // the left edge, past the minimum width: the right edge stays
    Log().Clear();
    FeedOnEnter(w, POINT{101, 250}, POINT{600, 250});
    Drag(POINT{101, 250});
    RECT r = WindowRect(w);
    EXPECT_EQ(r.right, 550);
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXMINTRACK));
}

TEST_F(MoveSizeTest, EscapePutsTheWindowBack) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
    Drain();
    FeedOnEnter(w, POINT{250, 110}, POINT{400, 300}, true);
    Drag(POINT{250, 110});
    vek::user::SendMouseButton(POINT{400, 300}, 1, false);
    Drain();
    EXPECT_EQ(WindowRect(w), (RECT{100, 100, 500, 400}));
}

// The release places the window once more, as the system's own loop does: a
// window that watches its position changes for the button going up (a snap
// to the top that maximises) sees it although the mouse stood still.
TEST_F(MoveSizeTest, ReleasingTheButtonBringsAPositionChangeWithTheButtonUp) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
    Drain();
    // The handler outlives the test body: the window goes at tear-down.
    auto downAtChange = std::make_shared<std::vector<bool>>();
    SetHandler(w, [downAtChange](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_ENTERSIZEMOVE) vek::user::SendMouseMove(POINT{280, 150});
        if (m == WM_WINDOWPOSCHANGING) downAtChange->push_back((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0);
        // The button goes up after the move's change, with the mouse where it is.
        if (m == WM_WINDOWPOSCHANGED && downAtChange->size() == 1)
            vek::user::SendMouseButton(POINT{280, 150}, 1, false);
        return std::nullopt;
    });
    Drag(POINT{250, 110});
    EXPECT_EQ(*downAtChange, (std::vector<bool>{true, false}));
    EXPECT_EQ(WindowRect(w), (RECT{130, 140, 530, 440}));
    auto order = Log().Of({WM_WINDOWPOSCHANGING, WM_EXITSIZEMOVE});
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back().msg, static_cast<UINT>(WM_EXITSIZEMOVE));
}

TEST_F(MoveSizeTest, CaptionDoubleClickMaximises) {
    vek::user::UseManualClock(true, 5000);
    HWND w = CreateRecorded(L"VekTestGeom", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
    Drain();
    POINT cap{250, 110};
    vek::user::SendMouseMove(cap);
    for (int i = 0; i < 2; ++i) {
        vek::user::SendMouseButton(cap, 1, true);
        vek::user::SendMouseButton(cap, 1, false);
    }
    ASSERT_TRUE(PumpUntil([&] { return IsZoomed(w) != FALSE; }));
    EXPECT_EQ(Log().Count(WM_NCLBUTTONDBLCLK), 1u);
}

} // namespace

namespace {
// The end of the mapping that holds the address; 0 when none does.
uintptr_t MappingEnd(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2 && at >= from && at < to)
            return to;
    }
    return 0;
}

// True when some mapping of this process covers the address.
bool AddressMapped(const void* address) {
    return MappingEnd(address) != 0;
}
} // namespace

// Pixel buffers of every size are whole and writable from the first byte to
// the last; the large ones (mapped on their own, on a large-page boundary)
// leave no mapping behind when freed, not even the alignment's spare part.
TEST(PixelMemory, BuffersAreWholeAndLargeOnesGiveEverythingBack) {
    const size_t kLarge = size_t(2) << 20;
    for (size_t bytes : {size_t(1), size_t(4096), kLarge - 1, kLarge, kLarge + 1, size_t(1918) * 972 * 4,
                         size_t(1920) * 1080 * 4, size_t(3840) * 2160 * 4}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(vek::user::AllocatePixels(bytes));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, bytes);
        EXPECT_EQ(p[0], 0x5A);
        EXPECT_EQ(p[bytes - 1], 0x5A);
        if (bytes >= kLarge) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kLarge, 0u);
        }
        vek::user::FreePixels(p, bytes);
        if (bytes >= kLarge) {
            EXPECT_FALSE(AddressMapped(p));
            EXPECT_FALSE(AddressMapped(p + bytes - 1));
            EXPECT_FALSE(AddressMapped(p - 1)); // the spare part before the boundary
        }
    }
}

// The last bytes of a large buffer lie in a large page too (a first write
// there would otherwise fault every 4 KB) where that costs at most a quarter
// of the buffer; a buffer just over one large page keeps its tail in small pages.
TEST(PixelMemory, TailOfALargeBufferIsInALargePageWhereThatIsCheap) {
    const size_t kLarge = size_t(2) << 20;
    const struct {
        size_t bytes;
        bool tailInLargePage;
    } cases[] = {
        {kLarge, true},
        {kLarge + 1, false},
        {size_t(3) * kLarge + kLarge / 2, true},
        {size_t(1918) * 972 * 4, true},
        {size_t(1920) * 1080 * 4, true},
        {size_t(3840) * 2160 * 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto* p = static_cast<unsigned char*>(vek::user::AllocatePixels(c.bytes));
        ASSERT_NE(p, nullptr);
        const uintptr_t end = MappingEnd(p + c.bytes - 1);
        ASSERT_NE(end, 0u);
        EXPECT_EQ(end % kLarge == 0, c.tailInLargePage) << std::hex << end;
        vek::user::FreePixels(p, c.bytes);
        EXPECT_FALSE(AddressMapped(p + c.bytes - 1));
    }
}

// A full-screen surface starts black, keeps what overlaps when the window
// grows to it, and its memory goes when the window shrinks and no one holds it.
TEST_F(GeometryTest, FullScreenSurfaceIsBlackKeepsOverlapAndGoesWhenReplaced) {
    HWND w = CreateRecorded(L"VekTestGeom", WS_POPUP, RECT{0, 0, 40, 30});
    vek::user::GetWindowSurface(w)->pixels[0] = 0xFF112233u;
    MoveWindow(w, 0, 0, 1920, 1080, TRUE);
    auto s = vek::user::GetWindowSurface(w);
    ASSERT_EQ(s->pixels.size(), size_t(1920) * 1080);
    EXPECT_EQ(s->pixels[0], 0xFF112233u);
    EXPECT_EQ(s->pixels[1920 * 1080 - 1], 0xFF000000u);
    EXPECT_EQ(std::count(s->pixels.begin(), s->pixels.end(), 0xFF000000u), 1920 * 1080 - 1);
    const uint32_t* old = s->pixels.data();
    s.reset();
    MoveWindow(w, 0, 0, 40, 30, TRUE);
    EXPECT_EQ(vek::user::GetWindowSurface(w)->pixels[0], 0xFF112233u);
    EXPECT_FALSE(AddressMapped(old));
}
