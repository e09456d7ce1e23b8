// Window layout: the skin window follows the main window on every size and
// move; maximising, restoring and minimising; the skin's child windows are
// placed when a skin is shown; a caption drag takes the side windows that
// touch the main window along (and those touching them); the window group
// snaps to the work area's left and top edges, and a snap preview offers the
// maximise at the top edge. Work areas come from the window layer; where the
// desktop moves windows itself (Wayland) the layer reports the result.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/MonitorFunctions.h"
#include "common/WindowPlacement.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/gdi/LayeredWindows.h"
#include "skin/layered/DlgLayeredFullWnd.h"
#include "skin/YXConButton.h"
#include "skin/YXConEdit.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredFullWnd.h"

#include <algorithm>
#include <memory>

namespace window_layout {

// The side windows a drag notes, in the order of the drag record.
constexpr UINT kNotedWindows[8] = {1000, 1001, 1002, 1004, 1007, 1008, 1009, 1010};

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

// A child window's size kept within its own limits (0 or less: none).
void LimitSize(const YXWindowMain* w, RECT& r) {
    int width = Width(r), height = Height(r);
    if (w->maxTrackWidth > 0) width = std::min(width, w->maxTrackWidth);
    if (w->minTrackWidth > 0) width = std::max(width, w->minTrackWidth);
    if (w->maxTrackHeight > 0) height = std::min(height, w->maxTrackHeight);
    if (w->minTrackHeight > 0) height = std::max(height, w->minTrackHeight);
    r.right = r.left + width;
    r.bottom = r.top + height;
}

void ShowChild(YXWindowMain* w, bool show) {
    w->visible = show ? 1 : 0;
    if (w->m_hWnd) ::ShowWindow(w->m_hWnd, show ? SW_SHOW : SW_HIDE);
}

bool ChildVisible(const YXWindowMain* w) {
    return w && w->m_hWnd && ::IsWindowVisible(w->m_hWnd);
}

// How small a side window may be made to dock beside the main window: its
// own minimum along the docking direction (none: it is not made smaller).
int MinDockLength(const YXWindowMain* w, Yul::DockSides sides) {
    const int minimum = sides == Yul::DockSides::RightThenLeft ? w->minTrackWidth : w->minTrackHeight;
    return std::max(minimum, 0);
}

// Where a side window's remembered or default rectangle puts it: beside the
// main window rather than over it, inside the work area of its monitor.
RECT Docked(const YXWindowMain* w, const RECT& r, const RECT& main, Yul::DockSides sides) {
    RECT work{};
    Yul::GetMonitorWorkArea(main, &work, nullptr);
    return Yul::DockBesideRect(r, main, work, sides, MinDockLength(w, sides));
}

// A window docked at the main window's right or left takes its top and its
// height, within the window's own limits and the work area.
RECT LevelBeside(const YXWindowMain* w, RECT r, const RECT& main, const RECT& work) {
    if (r.left != main.right && r.right != main.left) return r;
    int height = Height(main);
    if (w->maxTrackHeight > 0) height = std::min(height, w->maxTrackHeight);
    if (w->minTrackHeight > 0) height = std::max(height, w->minTrackHeight);
    r.top = main.top;
    r.bottom = main.top + height;
    RECT fitted{};
    Yul::FitRectToWorkArea(&r, &fitted, &work);
    return fitted;
}

} // namespace window_layout

// ---- fitting the skin window ----

void CBaseWnd::LayoutSkinWindow(int repaint) {
    if (!m_bSkinShown || !m_pSkinWnd || !m_pSkinWnd->m_hWnd || m_bMaximizing) return;
    if (m_bPopupStyle) {
        CRect client;
        GetClientRect(&client);
        m_pSkinWnd->MoveWindow(0, 0, client.Width(), client.Height(), repaint);
    } else {
        CRect r;
        GetWindowRect(&r);
        if (g_setting.nScreenMode == 0 && !m_bMaximized && !m_skinGeometry.innerGapEmpty) {
            r.left += m_skinGeometry.innerGap.left;
            r.top += m_skinGeometry.innerGap.top;
            r.right -= m_skinGeometry.innerGap.right;
            r.bottom -= m_skinGeometry.innerGap.bottom;
        }
        m_pSkinWnd->MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint);
    }
    PlaceFloatingPanels();
}

void CBaseWnd::OnMove(int, int) {
    LayoutSkinWindow(1);
    PositionLayeredPanels();
}

void CBaseWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    if (type == SIZE_MAXIMIZED) {
        if (m_bMaximized) return;
        m_bMaximized = 1;
        CRect r;
        GetWindowRect(&r);
        RECT work{}, monitor{};
        Yul::GetMonitorWorkArea(r, &work, &monitor);
        RECT bar{};
        bool autoHide = false, onTop = false;
        // An auto-hiding taskbar on top of everything keeps a one-pixel strip
        // on its side, so that it can still be reached.
        if (GetTaskbarState(bar, autoHide, onTop) && autoHide && onTop) {
            RECT rest{};
            if (SubtractRect(&rest, &work, &bar)) {
                const int width = window_layout::Width(bar), height = window_layout::Height(bar);
                if (bar.left == bar.top) {
                    if (height > width)
                        work.left += 1;
                    else if (width > height)
                        work.top += 1;
                    else
                        work.right -= 1;
                } else if (bar.top > bar.left) {
                    work.bottom -= 1;
                } else {
                    work.right -= 1;
                }
            }
        }
        SetWindowPos(nullptr, work.left, work.top, window_layout::Width(work), window_layout::Height(work),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateMaximizeButton(1);
    } else if (type == SIZE_RESTORED) {
        m_bMaximized = 0;
        UpdateMaximizeButton(1);
        // Back from the taskbar into full screen: the video host is clipped to
        // its rectangle again, as minimising took its region away. (There is
        // no taskbar window here to put below the window: GetTaskbarState.)
        if (g_setting.nScreenMode > 0)
            if (auto* host = SkinControlAs<YXConWindow>(mainwnd::kSkinVideoHost)) host->regionMode = 1;
        if (m_bRestoreDragPending) {
            m_bRestoreDragPending = 0;
            if (IsLeftButtonDown()) {
                // The drag started on the maximised window goes on with the
                // restored one: centred under the cursor, its top just above it.
                const POINT cursor = CurrentCursorPos();
                CRect r;
                GetWindowRect(&r);
                SetWindowPos(nullptr, cursor.x - r.Width() / 2, cursor.y - 10, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
            }
        }
        if (YXConBase* maxFrame = SkinStatic(523); maxFrame && maxFrame->visible) {
            maxFrame->visible = 0;
            PostSkinRefresh(maxFrame);
            if (YXConBase* restored = SkinStatic(521)) {
                restored->visible = 1;
                PostSkinRefresh(restored);
            }
        }
    } else if (type == SIZE_MINIMIZED) {
        m_bMaximized = 0;
        if (g_setting.nScreenMode > 0 && SkinControl(mainwnd::kSkinVideoHost)) RemoveVideoHostRegion(true);
        return;
    }
    LayoutSkinWindow(1);
    PositionLayeredPanels();
    if (m_pSkinWnd && m_pSkinWnd->m_hWnd) ::InvalidateRect(m_pSkinWnd->m_hWnd, nullptr, FALSE);
    PlaceVideoAndPanels();
    if (m_bBorderless) RemoveVideoHostRegion(false);
    if (YXWindowMain* popup = SkinChildWindow(mainwnd::kSkinPopupPanel); window_layout::ChildVisible(popup))
        OnPopupPanelToggle();
}

void CBaseWnd::UpdateMaximizeButton(int repaint) {
    auto* button = SkinControlAs<YXConButton>(ID_SYS_MAXIMIZE);
    if (!button) return;
    if (m_bMaximized || g_setting.nScreenMode > 0) {
        // The second picture of the button: the first of its frames above 0 that is defined.
        for (int i = 1; i < 6; ++i) {
            if (button->images[i]) {
                button->SetImageNum(i, repaint);
                return;
            }
        }
        button->SetImageNum(0, repaint);
    } else {
        button->SetImageNum(0, repaint);
    }
}

// ---- the child windows ----

void CBaseWnd::PlaceChildWindows() {
    CRect main;
    GetWindowRect(&main);
    // 1. The channel window, 300 pixels wide at the right of the main window
    // when it was never placed.
    if (YXWindowMain* channel = SkinChildWindow(mainwnd::kSkinChannelWindow); channel && channel->m_hWnd) {
        RECT r = g_setting.rChannelWnd;
        if (r.left == -1) {
            r = RECT{main.right, main.top, main.right + 300, main.bottom};
            g_setting.rChannelWnd = r;
        }
        window_layout::LimitSize(channel, r);
        const RECT fitted = window_layout::Docked(channel, r, main, Yul::DockSides::RightThenLeft);
        channel->MoveWindow(fitted.left, fitted.top, window_layout::Width(fitted), window_layout::Height(fitted), TRUE);
        if (g_setting.bShowChannelWnd) window_layout::ShowChild(channel, true);
    }
    // 2. The docked channel area.
    if (YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow)) {
        const bool show = g_setting.bShowChannelWnd && !g_setting.bBridgeNotice;
        dock->visible = show ? 1 : 0;
        if (show && main.Width() < m_skinGeometry.minSize.cx + m_nChannelDockWidth)
            SetWindowPos(nullptr, 0, 0, m_skinGeometry.minSize.cx + m_nChannelDockWidth, main.Height(),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        PostSkinRefresh(dock);
        if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
    }
    // 3. The control panel, directly below the main window when never placed.
    if (YXWindowMain* panel = SkinChildWindow(mainwnd::kSkinControlPanel); panel && panel->m_hWnd) {
        POINT p = g_setting.posChildControlWnd;
        if (p.x == -1) p = POINT{main.left, main.bottom};
        RECT own{};
        ::GetWindowRect(panel->m_hWnd, &own);
        RECT r{p.x, p.y, p.x + window_layout::Width(own), p.y + window_layout::Height(own)};
        const RECT fitted = window_layout::Docked(panel, r, main, Yul::DockSides::BelowThenAbove);
        panel->MoveWindow(fitted.left, fitted.top, window_layout::Width(fitted), window_layout::Height(fitted), TRUE);
        if (g_setting.bShowControlWnd) window_layout::ShowChild(panel, true);
    }
    // 4. The playlist window, right of the main window (and of a docked
    // channel area) when never placed; the docked playlist area.
    if (YXWindowMain* playlist = SkinChildWindow(mainwnd::kSkinPlaylistWindow); playlist && playlist->m_hWnd) {
        RECT r = g_setting.rPlayList;
        if (r.left == -1) {
            YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
            const int left = main.right + (dock && dock->visible ? m_nChannelDockWidth : 0);
            r = RECT{left, main.top, left + 300, main.bottom};
        }
        window_layout::LimitSize(playlist, r);
        const RECT fitted = window_layout::Docked(playlist, r, main, Yul::DockSides::RightThenLeft);
        playlist->MoveWindow(fitted.left, fitted.top, window_layout::Width(fitted), window_layout::Height(fitted), TRUE);
        if (g_setting.bShowPlayListWnd) window_layout::ShowChild(playlist, true);
    }
    if (YXConBase* dock = SkinStatic(mainwnd::kSkinPlaylistWindow)) {
        dock->visible = g_setting.bShowPlayListWnd ? 1 : 0;
        PostSkinRefresh(dock);
        if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
    }
    // The side windows now stand against the main window as it is.
    m_bSideWindowsMainKnown = false;
    KeepSideWindowsBeside();
    // 5-6.
    PlaceFloatingPanels();
    if (YXWindowMain* floating = SkinChildWindow(mainwnd::kSkinFloatingWindow); floating && floating->m_hWnd) {
        if (!m_bLayeredLookedUp) {
            m_pfnSetLayeredWindowAttributes = &::SetLayeredWindowAttributes;
            m_bLayeredLookedUp = 1;
        }
        SetWindowAlpha(m_pfnSetLayeredWindowAttributes, floating->m_hWnd, 60);
    }
}

void CBaseWnd::PlaceSideWindows() {
    PlaceChildWindows();
}

void CBaseWnd::PlaceFloatingPanels() {
    const RECT video = CurrentVideoRect();
    CRect main;
    GetWindowRect(&main);
    auto sizeOf = [](YXWindowMain* w) {
        RECT r{};
        ::GetWindowRect(w->m_hWnd, &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    };
    auto moveIfChanged = [](YXWindowMain* w, const RECT& r) {
        RECT now{};
        ::GetWindowRect(w->m_hWnd, &now);
        if (!EqualRect(&now, &r)) w->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    };
    if (YXWindowMain* floating = SkinChildWindow(mainwnd::kSkinFloatingWindow); floating && floating->m_hWnd) {
        const SIZE s = sizeOf(floating);
        POINT p{};
        if (YXConBase* frame = SkinStatic(mainwnd::kSkinWebMovieWrapper)) {
            RECT f{};
            frame->GetScreenRect(&f);
            p = POINT{f.right - 9 - s.cx, f.top + 40};
            YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
            if (m_bChannelHidden && g_setting.nScreenMode == 0 && !(dock && dock->visible)) p.x -= m_nChannelDockWidth;
        } else {
            p = POINT{main.left + m_nFrameLeft + 20, main.top + m_nFrameTop + 20};
        }
        moveIfChanged(floating, RECT{p.x, p.y, p.x + s.cx, p.y + s.cy});
    }
    const int videoWidth = window_layout::Width(video);
    if (YXWindowMain* search = SkinChildWindow(1008); search && search->m_hWnd) {
        int width = videoWidth - 300;
        if (search->minTrackWidth > 0) width = std::max(width, search->minTrackWidth);
        if (search->maxTrackWidth > 0) width = std::min(width, search->maxTrackWidth);
        int height = sizeOf(search).cy;
        if (search->minTrackHeight > 0) height = std::max(height, search->minTrackHeight);
        if (search->maxTrackHeight > 0) height = std::min(height, search->maxTrackHeight);
        moveIfChanged(search, RECT{main.left, main.top, main.left + width, main.top + height});
    }
    if (YXWindowMain* functions = SkinChildWindow(1009); functions && functions->m_hWnd) {
        int width = videoWidth - 20;
        if (functions->maxTrackWidth > 0) width = std::min(width, functions->maxTrackWidth);
        const int height = sizeOf(functions).cy;
        const int left = video.left + videoWidth / 2 - width / 2;
        moveIfChanged(functions, RECT{left, video.bottom - 10 - height, left + width, video.bottom - 10});
    }
    if (YXWindowMain* share = SkinChildWindow(1010); share && share->m_hWnd) {
        const SIZE s = sizeOf(share);
        moveIfChanged(share, RECT{video.right - 10 - s.cx, video.bottom - 10 - s.cy, video.right - 10, video.bottom - 10});
    }
}

void CBaseWnd::ShowFrameParts(int show) {
    auto set = [&](UINT id, int value) {
        if (YXConBase* c = SkinStatic(id); c && c->visible != value) {
            c->visible = value;
            PostSkinRefresh(c);
        }
    };
    for (UINT id : {502u, 503u, 504u, 522u, 505u}) set(id, show ? 1 : 0);
    int right = show ? 1 : 0;
    if (!show && m_bBorderless && g_setting.nScreenMode == 0) {
        YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
        if (window_layout::ChildVisible(SkinChildWindow(mainwnd::kSkinChannelWindow)) || (dock && dock->visible))
            right = 1;
    }
    set(521, right);
    if (!show)
        set(517, 0);
    else if (SkinStatic(mainwnd::kSkinWebMovieWrapper))
        set(517, 1);
    if (window_layout::ChildVisible(SkinChildWindow(mainwnd::kSkinPopupPanel))) OnPopupPanelToggle();
}

void CBaseWnd::OnToggleControlPanel() {
    YXWindowMain* panel = SkinChildWindow(mainwnd::kSkinControlPanel);
    if (!panel || !panel->m_hWnd) {
        ShowSkinMessage(mainwnd::StringTable(L"lang_NotSupportControlPanel"));
        return;
    }
    if (window_layout::ChildVisible(panel)) {
        window_layout::ShowChild(panel, false);
        g_setting.bShowControlWnd = 0;
    } else {
        PlaceSideWindowBeside(panel, false);
        window_layout::ShowChild(panel, true);
        g_setting.bShowControlWnd = 1;
    }
    m_bControlPanelHidden = 0;
}

void CBaseWnd::ShowYoutubeButtons(int show) {
    const UINT ids[] = {ID_BTN_YOUTUBE_QUALITY, 33500, 33501, ID_BTN_SUBFIND, ID_CONTROLPANEL_TOGGLESHOW};
    for (UINT id : ids)
        if (!SkinControl(id)) return;
    const bool states[2][5] = {{false, true, true, true, true}, {true, false, true, false, false}};
    for (int i = 0; i < 5; ++i) ShowSkinControl(ids[i], states[show ? 1 : 0][i]);
}

// ---- dragging the window group ----

void CBaseWnd::NoteAttachedWindows() {
    CRect main;
    GetWindowRect(&main);
    m_dragState.left = main.left;
    m_dragState.top = main.top;
    int visible = 0, attachedCount = 0;
    for (int i = 0; i < 8; ++i) {
        m_dragState.noted[i] = 0;
        YXWindowMain* w = SkinChildWindow(window_layout::kNotedWindows[i]);
        if (!w || !w->m_hWnd) continue;
        ::GetWindowRect(w->m_hWnd, &m_dragState.rects[i]);
        if (i < 3) {
            m_dragState.attached[i] = 0;
            if (!window_layout::ChildVisible(w)) continue;
            m_dragState.noted[i] = 1;
            ++visible;
            if (RectsTouchOrAlign(m_dragState.rects[i], main)) {
                m_dragState.attached[i] = 1;
                ++attachedCount;
            }
        } else {
            m_dragState.noted[i] = 1;
        }
    }
    // A window touching an attached one comes along too, through any chain.
    if (visible > 1 && attachedCount > 0 && attachedCount < 3) {
        for (bool grew = true; grew;) {
            grew = false;
            for (int i = 0; i < 3; ++i) {
                if (!m_dragState.noted[i] || m_dragState.attached[i]) continue;
                for (int j = 0; j < 3; ++j) {
                    if (m_dragState.attached[j] && RectsTouchOrAlign(m_dragState.rects[i], m_dragState.rects[j])) {
                        m_dragState.attached[i] = 1;
                        grew = true;
                        break;
                    }
                }
            }
        }
    }
    m_snap.companions.clear();
    for (int i = 0; i < 8; ++i) {
        if (!m_dragState.noted[i] || (i < 3 && !m_dragState.attached[i])) continue;
        m_snap.companions.push_back(SkinChildWindow(window_layout::kNotedWindows[i])->m_hWnd);
    }
}

void CBaseWnd::OnNcLButtonDown(UINT hit, CPoint point) {
    if (hit != HTCAPTION) {
        CWnd::OnNcLButtonDown(hit, point);
        return;
    }
    // A maximised window stays where it is.
    if (m_bMaximized) return;
    if (CurrentGraphKind() != 2) SetFocus();
    m_dragState.dragging = 1;
    NoteAttachedWindows();
    ModifyStyle(WS_SYSMENU, 0);
    RunCaptionDrag(point);
    ModifyStyle(0, WS_SYSMENU);
    if (m_dragState.dragging) {
        m_dragState.dragging = 0;
        for (int& a : m_dragState.attached) a = 0;
        m_snap.companions.clear();
    }
}

void CBaseWnd::RunCaptionDrag(CPoint point) {
    DefWindowProc(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CBaseWnd::MoveAttachedWindows() {
    CRect main;
    GetWindowRect(&main);
    const int dx = main.left - m_dragState.left, dy = main.top - m_dragState.top;
    for (int i = 0; i < 8; ++i) {
        if (!m_dragState.noted[i] || (i < 3 && !m_dragState.attached[i])) continue;
        YXWindowMain* w = SkinChildWindow(window_layout::kNotedWindows[i]);
        if (!w || !w->m_hWnd) continue;
        RECT r = m_dragState.rects[i];
        OffsetRect(&r, dx, dy);
        // The group keeps its shape: the window goes with the main window, not
        // onto an edge its own snapper knows.
        Yul::YSnapSuspension carried(w->m_hWnd);
        w->MoveWindow(r.left, r.top, window_layout::Width(r), window_layout::Height(r), TRUE);
    }
}

void CBaseWnd::PlaceSideWindowBeside(YXWindowMain* window, bool rightSide) {
    const HWND side = window->m_hWnd;
    const Yul::DockSides sides = rightSide ? Yul::DockSides::RightThenLeft : Yul::DockSides::BelowThenAbove;
    CRect main;
    GetWindowRect(&main);
    RECT r{}, monitor{}, work{};
    if (!::GetWindowRect(side, &r)) return;
    Yul::GetMonitorWorkArea(main, &work, &monitor);
    // Over a whole monitor (full screen) the window is only kept on screen:
    // it comes back beside the window when that is restored.
    if (main.left <= monitor.left && main.top <= monitor.top && main.right >= monitor.right &&
        main.bottom >= monitor.bottom) {
        Yul::KeepWindowOnScreen(side);
        return;
    }
    // One left elsewhere (a place remembered against where the main window
    // stood then) comes to the main window's side.
    if (!RectsTouchOrAlign(r, main)) {
        const int width = window_layout::Width(r), height = window_layout::Height(r);
        r = rightSide ? RECT{main.right, main.top, main.right + width, main.top + height}
                      : RECT{main.left, main.bottom, main.left + width, main.bottom + height};
    }
    RECT placed = Yul::DockBesideRect(r, main, work, sides, window_layout::MinDockLength(window, sides));
    if (rightSide) placed = window_layout::LevelBeside(window, placed, main, work);
    RECT now{};
    ::GetWindowRect(side, &now);
    if (!EqualRect(&placed, &now))
        ::SetWindowPos(side, nullptr, placed.left, placed.top, window_layout::Width(placed),
                       window_layout::Height(placed), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBaseWnd::KeepSideWindowsBeside() {
    CRect now;
    GetWindowRect(&now);
    // Only the window screen mode's own places count: full screen, maximised
    // and minimised are left for the place the window comes back to.
    RECT monitor{};
    Yul::GetMonitorWorkArea(now, nullptr, &monitor);
    const bool coversMonitor = now.left <= monitor.left && now.top <= monitor.top &&
                               now.right >= monitor.right && now.bottom >= monitor.bottom;
    if (g_setting.nScreenMode != 0 || m_bMaximized || IsIconic() || IsZoomed() || coversMonitor ||
        now.Width() <= 0 || now.Height() <= 0)
        return;
    const RECT before = m_rcSideWindowsMain;
    const bool known = m_bSideWindowsMainKnown;
    m_rcSideWindowsMain = now;
    m_bSideWindowsMainKnown = true;
    if (!known || EqualRect(&before, &now)) return;
    RECT work{};
    Yul::GetMonitorWorkArea(now, &work, nullptr);
    const struct {
        UINT id;
        int dragIndex;
        Yul::DockSides sides;
    } sideWindows[] = {{mainwnd::kSkinControlPanel, 0, Yul::DockSides::BelowThenAbove},
                       {mainwnd::kSkinPlaylistWindow, 1, Yul::DockSides::RightThenLeft},
                       {mainwnd::kSkinChannelWindow, 2, Yul::DockSides::RightThenLeft}};
    for (const auto& s : sideWindows) {
        YXWindowMain* w = SkinChildWindow(s.id);
        if (!w || !w->m_hWnd) continue;
        if (m_dragState.dragging && m_dragState.attached[s.dragIndex]) continue; // the drag moves it
        RECT r{};
        ::GetWindowRect(w->m_hWnd, &r);
        if (!RectsTouchOrAlign(r, before)) continue; // placed away from the main window by the user
        const int width = window_layout::Width(r), height = window_layout::Height(r);
        // It keeps its gap to the edge it stands at and its offset along it.
        int left = r.left + (now.left - before.left), top = r.top + (now.top - before.top);
        if (r.left >= before.right)
            left = now.right + (r.left - before.right);
        else if (r.right <= before.left)
            left = now.left - (before.left - r.right) - width;
        if (r.top >= before.bottom)
            top = now.bottom + (r.top - before.bottom);
        else if (r.bottom <= before.top)
            top = now.top - (before.top - r.bottom) - height;
        const RECT wanted{left, top, left + width, top + height};
        RECT placed = Yul::DockBesideRect(wanted, now, work, s.sides, window_layout::MinDockLength(w, s.sides));
        // One as high as the main window at its side stays so as it grows or shrinks.
        if (s.sides == Yul::DockSides::RightThenLeft && r.top == before.top && r.bottom == before.bottom)
            placed = window_layout::LevelBeside(w, placed, now, work);
        if (!EqualRect(&placed, &r))
            ::SetWindowPos(w->m_hWnd, nullptr, placed.left, placed.top, window_layout::Width(placed),
                           window_layout::Height(placed), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CBaseWnd::OnWindowPosChanged(WINDOWPOS* pos) {
    CWnd::OnWindowPosChanged(pos);
    if (m_bBorderless && !(pos->flags & SWP_NOSIZE) && g_setting.nScreenMode == 0)
        ShowOverlayPanels(0, 0, 0, 0, 1, 0);
    if (m_dragState.dragging) MoveAttachedWindows();
    KeepSideWindowsBeside();
    if (g_setting.bUseAeroSnap && IsLeftButtonDown()) {
        const POINT cursor = CurrentCursorPos();
        RECT work{};
        Yul::GetWorkAreaAtPoint(cursor, &work);
        if (cursor.y - work.top < 5)
            ShowSnapPreview(&work);
        else
            ShowSnapPreview(nullptr);
    }
}

void CBaseWnd::OnWindowPosChanging(WINDOWPOS* pos) {
    if (g_setting.bUseAeroSnap) {
        m_rcDragStart = RECT{9999, 9999, 0, 0};
        const bool down = IsLeftButtonDown();
        if (down && !m_bSnapButtonDown) GetWindowRect(&m_rcDragStart);
        if (!down && m_bSnapButtonDown && IsSnapPreviewVisible()) {
            RECT preview{};
            ::GetWindowRect(m_pShadowWnd->m_hWnd, &preview);
            ShowSnapPreview(nullptr);
            m_ptSnapPreview = POINT{preview.left, preview.top};
            PostMessage(WM_COMMAND, ID_SYS_MAXIMIZE, 0);
        }
        m_bSnapButtonDown = down ? 1 : 0;
    }
    if (pos->flags & SWP_NOMOVE) {
        CWnd::OnWindowPosChanging(pos);
        return;
    }
    RECT own{}, group{};
    m_snap.GetGroupRect(&own, &group);
    const int dx = own.left - group.left, dy = own.top - group.top;
    if (!(pos->flags & SWP_NOSIZE) && (pos->cx == 0 || pos->cy == 0)) {
        CWnd::OnWindowPosChanging(pos);
        return;
    }
    RECT reference{};
    Yul::GetMonitorWorkArea(own, &reference, nullptr);
    // Where the group's left and top edges would go with this move.
    const int groupLeft = pos->x - dx, groupTop = pos->y - dy;
    if (std::abs(groupLeft - reference.left) < 12) pos->x = reference.left + dx;
    if (std::abs(groupTop - reference.top) < 12) pos->y = reference.top + dy;
    CWnd::OnWindowPosChanging(pos);
}

void CBaseWnd::ShowSnapPreview(const RECT* workArea) {
    if (!workArea) {
        DestroyShadowWindow();
        return;
    }
    CreateShadowWindow();
    if (!m_pShadowWnd || !m_pShadowWnd->m_hWnd) return;
    ::SetWindowPos(m_pShadowWnd->m_hWnd, nullptr, workArea->left, workArea->top,
                   workArea->right - workArea->left, workArea->bottom - workArea->top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

bool CBaseWnd::IsSnapPreviewVisible() {
    return m_pShadowWnd && m_pShadowWnd->m_hWnd && ::IsWindowVisible(m_pShadowWnd->m_hWnd);
}

void CBaseWnd::CreateShadowWindow() {
    if (m_pShadowWnd || !m_hWnd) return;
    auto shadow = std::make_unique<CDlgShadowWnd>(this);
    if (!shadow->Create(this)) return;
    ::ShowWindow(shadow->m_hWnd, SW_HIDE);
    m_pShadowWnd = shadow.release();
}

void CBaseWnd::DestroyShadowWindow() {
    if (!m_pShadowWnd) return;
    CDlgShadowWnd* shadow = m_pShadowWnd;
    m_pShadowWnd = nullptr;
    if (shadow->m_hWnd) ::ShowWindow(shadow->m_hWnd, SW_HIDE);
    delete shadow;
}

bool CBaseWnd::IsLeftButtonDown() {
    return (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

POINT CBaseWnd::CurrentCursorPos() {
    POINT p{0, 0};
    ::GetCursorPos(&p);
    return p;
}

bool CBaseWnd::GetTaskbarState(RECT&, bool&, bool&) {
    // The desktops here have no taskbar window to ask; the work area already
    // leaves out what their panels take.
    return false;
}

// ---- overlay panels in full screen ----

bool CBaseWnd::IsCursorOverWindow() {
    if (m_spMiniAppPlayer && MiniAppPageState() == 1) return false;
    if (!m_bBorderless) return false;
    CRect r;
    GetWindowRect(&r);
    r.top -= 1;
    const POINT p = CurrentCursorPos();
    return p.x > r.left && p.x < r.right && p.y > r.top && p.y < r.bottom;
}

void CBaseWnd::OnPanelHideTimer() {
    KillTimer(mainwnd::kTimerPanelHide);
    if (g_setting.nScreenMode <= 0) return;
    YXWindowMain* popup = SkinChildWindow(mainwnd::kSkinPopupPanel);
    if (window_layout::ChildVisible(popup) && !::IsIconic(popup->m_hWnd)) return;
    if (IsCursorOverWindow()) return;
    const int keepRight = IsChannelWindowVisible() ? 1 : 0;
    ShowOverlayPanels(0, 0, 0, keepRight, 1, 0);
}

// ---- rectangles ----

bool CBaseWnd::RectsTouchOrAlign(const RECT& a, const RECT& b) {
    RECT overlap{};
    const bool overlaps = IntersectRect(&overlap, &a, &b);
    if (!overlaps) {
        RECT grown = a;
        InflateRect(&grown, 1, 1);
        if (IntersectRect(&overlap, &grown, &b)) return true;
    }
    const bool vertical = a.left == b.left || a.right == b.right;
    const bool horizontal = a.top == b.top || a.bottom == b.bottom;
    return vertical && horizontal;
}

// ---- size changes asked for by the skin and the side panels ----

void CBaseWnd::ResizeMainWindowBy(int dx, int dy) {
    GrowWindowBy(dx, dy);
}
