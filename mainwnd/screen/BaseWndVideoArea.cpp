// The video area (the part of the client area the skin leaves for the
// picture), the layered panels placed on it, the message telling its new size,
// and moves between monitors and halves of a monitor.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/MonitorFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/text/Format.h"
#include "skin/YXConBase.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredFullWnd.h"
#include "skin/layered/DlgLayeredWnd.h"

namespace mainwnd::video_area {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        reinterpret_cast<std::vector<CBaseWnd::SMonitorArea>*>(data)->push_back({info.rcMonitor, info.rcWork});
    return TRUE;
}

RECT LeftHalf(const RECT& work) {
    return RECT{work.left, work.top, (work.left + work.right) / 2, work.bottom};
}

RECT RightHalf(const RECT& work) {
    return RECT{(work.left + work.right) / 2, work.top, work.right, work.bottom};
}

} // namespace mainwnd::video_area

void CBaseWnd::GetVideoRect(RECT* rect) {
    if (!rect) return;
    *rect = RECT{0, 0, 0, 0};
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    RECT r = client;
    if (g_setting.nScreenMode == 0) {
        r.left += m_skinGeometry.leftGap + m_nFrameLeft;
        r.top += m_skinGeometry.topGap + m_nFrameTop;
        r.right -= m_skinGeometry.rightGap + m_nFrameRight;
        r.bottom -= m_skinGeometry.bottomGap + m_nFrameBottom;
        if (YXConBase* playlist = SkinStatic(mainwnd::kSkinPlaylistWindow); playlist && playlist->visible) {
            r.left += m_nPlaylistDockLeft;
            r.right -= m_nPlaylistDockRight;
        }
        if (YXConBase* channel = SkinStatic(mainwnd::kSkinChannelWindow); channel && channel->visible)
            r.right -= m_nChannelDockWidth;
    }
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ::MapWindowPoints(m_hWnd, nullptr, corners, 2);
    // A mirrored window maps its right edge to the smaller screen coordinate.
    *rect = RECT{std::min(corners[0].x, corners[1].x), corners[0].y, std::max(corners[0].x, corners[1].x),
                 corners[1].y};
}

void CBaseWnd::ShowCurrentVideoSize(const RECT& videoRect) {
    // In full screen the size named is what the monitor shows: the window
    // reaches a row past it when it had the monitor's size before (so that
    // the change is noticed), and that row is not seen.
    RECT rect = videoRect;
    if (g_setting.nScreenMode != 0) {
        RECT monitor{};
        Yul::GetMonitorWorkArea(videoRect, nullptr, &monitor);
        RECT seen{};
        if (::IntersectRect(&seen, &videoRect, &monitor)) rect = seen;
    }
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int lastWidth = m_lastVideoRect.right - m_lastVideoRect.left;
    const int lastHeight = m_lastVideoRect.bottom - m_lastVideoRect.top;
    // The sizes of the window being made and its first layout once shown
    // are where it starts, not changes the user made.
    const bool shown = m_hWnd && ::IsWindowVisible(m_hWnd);
    if (shown && m_bVideoSizeSeen && (width != lastWidth || height != lastHeight) && width != 0 && height != 0)
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_CurVideoSize"), width, height);
    if (shown) m_bVideoSizeSeen = true;
    m_lastVideoRect = rect;
}

void CBaseWnd::PositionLayeredPanels() {
    if (m_pLayeredFullWnd && m_pLayeredFullWnd->m_hWnd && ::IsWindowVisible(m_pLayeredFullWnd->m_hWnd)) {
        CRect client;
        GetClientRect(&client);
        POINT corner{0, 0};
        ::ClientToScreen(m_hWnd, &corner);
        ::SetWindowPos(m_pLayeredFullWnd->m_hWnd, nullptr, corner.x, corner.y, client.Width(), client.Height(),
                       SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (m_pLayeredWnd && m_pLayeredWnd->m_hWnd) {
        RECT video{};
        GetVideoRect(&video);
        ::SetWindowPos(m_pLayeredWnd->m_hWnd, nullptr, video.left, video.top, video.right - video.left,
                       video.bottom - video.top, SWP_NOACTIVATE | SWP_NOZORDER);
    }
}

void CBaseWnd::PlaceVideoAndPanels() {
    RECT video{};
    GetVideoRect(&video);
    ShowCurrentVideoSize(video);
    PositionLayeredPanels();
}

std::vector<CBaseWnd::SMonitorArea> CBaseWnd::MonitorAreas() {
    std::vector<SMonitorArea> areas;
    EnumDisplayMonitors(nullptr, nullptr, mainwnd::video_area::AddMonitor, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

void CBaseWnd::MoveFullScreenToMonitor(int next) {
    namespace va = mainwnd::video_area;
    const std::vector<SMonitorArea> areas = MonitorAreas();
    const int count = static_cast<int>(areas.size());
    if (count < 2 || !m_hWnd) return;
    CRect window;
    GetWindowRect(&window);
    int index = -1;
    for (int i = 0; i < count; ++i)
        if (va::SameRect(areas[i].monitor, window)) index = i;
    if (index < 0) return;
    const int target = next ? (index + 1) % count : (index + count - 1) % count;
    if (IsZoomed()) ShowWindow(SW_RESTORE);
    const RECT& r = areas[target].monitor;
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    ShowWindow(SW_SHOW);
    UpdateVideoLayout();
    if (YXConBase* host = SkinControl(mainwnd::kSkinVideoHost)) PostSkinRefresh(host);
    if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
}

void CBaseWnd::SnapWindowToHalf(int right) {
    namespace va = mainwnd::video_area;
    if (!m_hWnd) return;
    const std::vector<SMonitorArea> areas = MonitorAreas();
    const int count = static_cast<int>(areas.size());
    if (count == 0) return;
    CRect window;
    GetWindowRect(&window);
    // The work area of the monitor under the window's centre.
    const POINT centre{(window.left + window.right) / 2, (window.top + window.bottom) / 2};
    int index = -1;
    for (int i = 0; i < count && index < 0; ++i)
        if (::PtInRect(&areas[i].monitor, centre)) index = i;
    if (index < 0) return;
    if (IsZoomed()) ShowWindow(SW_RESTORE);
    // The halves and the middle are where the window goes, not the nearest edge.
    Yul::YSnapSuspension own(m_hWnd);
    GetWindowRect(&window);
    const RECT work = areas[index].work;
    const bool atLeft = va::SameRect(window, va::LeftHalf(work));
    const bool atRight = va::SameRect(window, va::RightHalf(work));
    RECT target{};
    if (right ? atLeft : atRight) {
        // Back from a half: the window's own size at the middle.
        CenterWindow();
        ResizeWindowToVideo(100);
        CenterWindow();
        return;
    }
    if (!atLeft && !atRight) {
        target = right ? va::RightHalf(work) : va::LeftHalf(work);
    } else if (right) {
        target = va::LeftHalf(areas[(index + 1) % count].work);
    } else {
        target = va::RightHalf(areas[(index + count - 1) % count].work);
    }
    MoveWindow(target.left, target.top, target.right - target.left, target.bottom - target.top, TRUE);
}

void CBaseWnd::OnMoveToRight() {
    if (g_setting.nScreenMode != 0) MoveFullScreenToMonitor(1);
    else SnapWindowToHalf(1);
}

void CBaseWnd::OnMoveToLeft() {
    if (g_setting.nScreenMode != 0) MoveFullScreenToMonitor(0);
    else SnapWindowToHalf(0);
}

namespace mainwnd {

std::span<const CommandRow> VideoAreaCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_MOVETO_RIGHT, ID_MOVETO_RIGHT, &Self::OnMoveToRight, nullptr},
        {ID_MOVETO_LEFT, ID_MOVETO_LEFT, &Self::OnMoveToLeft, nullptr},
    };
    return rows;
}

} // namespace mainwnd
