// Window geometry: sizing the window to the video, fitting a proposed window
// rectangle so that its video area has the video's ratio, placing a new size
// inside the work area, the pan-and-scan presets, the geometry record of the
// pan-and-scan window commands, the overlay panels over a full-screen or
// borderless window, the cursor's shown state and the full-screen display
// resolution.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/Presets.h"
#include "common/MonitorFunctions.h"
#include "common/WindowPlacement.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConBase.h"
#include "skin/YXConEdit.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredWnd.h"

#include <algorithm>

namespace window_fit {

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

// Tells which sides of a window lie on the work area's sides, so that resizing can leave a docked
// side in place.
struct EdgeContacts {
    BOOL left = FALSE, top = FALSE, right = FALSE, bottom = FALSE;
    // A side is kept when only it (of the two across) lies on a work-area side.
    bool KeepRight() const { return right && !left; }
    // A window touching both top and bottom counts as held at the top, so its bottom side moves.
    bool KeepBottom() const { return bottom && !top; }
};

EdgeContacts ContactsOf(const RECT& r) {
    EdgeContacts c;
    Yul::GetWorkAreaEdgeContacts(r, &c.left, &c.top, &c.right, &c.bottom);
    return c;
}

RECT WorkAreaOf(const RECT& r) {
    RECT work{};
    Yul::GetMonitorWorkArea(r, &work, nullptr);
    return work;
}

// How far a rectangle grows for its one retry after a minimum cut the video short.
constexpr int kRetryGrowth = 400;

} // namespace window_fit

// ---- cursor ----

void CBaseWnd::SetCursorShown(int show) {
    // ShowCursor counts: each call raises or lowers a counter, and the cursor shows while it is
    // not negative. Calling it only on a change keeps the counter in step; two hides in a row
    // would need two shows to undo.
    if (show != m_bCursorShown) ::ShowCursor(show);
    m_bCursorShown = show;
}

// ---- frame sizes ----

SIZE CBaseWnd::GetFrameSize(SIZE border) {
    // A borderless window in window mode is all picture, so nothing is added, not even the border
    // passed in.
    if (g_setting.nScreenMode == 0 && m_bBorderless) return SIZE{0, 0};
    const auto& g = m_skinGeometry;
    return SIZE{g.rightGap + g.leftGap + m_nFrameRight + m_nFrameLeft + border.cx,
                g.bottomGap + g.topGap + m_nFrameBottom + m_nFrameTop + border.cy};
}

SIZE CBaseWnd::GetWindowFrameSize() {
    SIZE border{0, 0};
    if (m_hWnd) {
        RECT window{}, client{};
        ::GetWindowRect(m_hWnd, &window);
        ::GetClientRect(m_hWnd, &client);
        // Window size minus client size is what the system's own border takes up. Without a window
        // it stays zero and just the skin's parts count.
        border = SIZE{window_fit::Width(window) - window_fit::Width(client),
                      window_fit::Height(window) - window_fit::Height(client)};
    }
    return GetFrameSize(border);
}

bool CBaseWnd::IsPlaylistDockShown() {
    YXConBase* dock = SkinStatic(mainwnd::kSkinPlaylistWindow);
    return dock && dock->visible;
}

bool CBaseWnd::IsChannelDockShown() {
    YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
    return dock && dock->visible;
}

// ---- the video's size and ratio ----

SIZE CBaseWnd::CurrentVideoSize() {
    // Without a graph the size is 0 by 0, which VideoSizeForFit replaces with a default.
    if (m_wndVideo && m_wndVideo->GetGraph()) return m_wndVideo->GetVideoSize();
    return SIZE{0, 0};
}

SIZE CBaseWnd::VideoSizeForFit() {
    SIZE v = CurrentVideoSize();
    // A forced ratio keeps the height and changes the width: 1920 by 1080 at 4:3 becomes 1440 by
    // 1080. The product is taken in 64 bits so that large values don't overflow. If either part of
    // the ratio is 0, the video's own size stands.
    if (g_setting.sizeRatio.cx != 0 && g_setting.sizeRatio.cy != 0)
        v.cx = static_cast<LONG>(static_cast<long long>(v.cy) * g_setting.sizeRatio.cx / g_setting.sizeRatio.cy);
    // Without a video the fit goes by a 4:3 picture.
    if (v.cx == 0 && v.cy == 0) v = SIZE{720, 540};
    return v;
}

// Gives the part of an area that the picture would leave empty, as a surplus width or height.
// False means there is no graph or no result, and then callers must not rely on the surplus.
bool CBaseWnd::CalcVideoBarsForFit(int width, int height, int* surplusWidth, int* surplusHeight) {
    if (!m_wndVideo || !m_wndVideo->GetGraph()) return false;
    return m_wndVideo->CalcVideoRect(width, height, surplusWidth, surplusHeight, nullptr, false);
}

// ---- sizing to the video ----

void CBaseWnd::ResizeWindowToVideo(int percent) {
    using namespace window_fit;
    // The screen mode and a minimised or maximised state are undone first, because the sizes read
    // below must be those of the normal window. This happens even if there turns out to be no
    // graph.
    if (g_setting.nScreenMode > 0) SetScreenMode(0, 0, 1);
    if (!m_hWnd) return;
    if (::IsIconic(m_hWnd) || ::IsZoomed(m_hWnd)) ::ShowWindow(m_hWnd, SW_RESTORE);
    if (!HasGraphObject()) return;
    const SIZE video = VideoSizeForFit();
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const RECT work = WorkAreaOf(window);
    const auto& g = m_skinGeometry;

    // -1 means as large as the work area allows. The surplus is worked out for the area inside the
    // frame and then taken off the whole work area, which is right because the frame stays the
    // same size. With a work area 1920 wide and a surplus of 71, the window becomes 1849 wide,
    // placed at the top left.
    if (percent == -1) {
        const int availableWidth = Width(work) - g.leftGap - g.rightGap - m_nFrameLeft - m_nFrameRight;
        const int availableHeight = Height(work) - g.topGap - g.bottomGap - m_nFrameTop - m_nFrameBottom;
        const int dock = IsChannelDockShown() ? m_nChannelDockWidth : 0;
        int surplusWidth = 0, surplusHeight = 0;
        RECT target = work;
        if (CalcVideoBarsForFit(availableWidth - dock, availableHeight, &surplusWidth, &surplusHeight)) {
            if (surplusWidth > 0)
                target.right -= surplusWidth;
            else if (surplusHeight > 0)
                target.bottom -= surplusHeight;
        }
        // Lives until the end of the block, so it covers the MoveWindow call after it.
        Yul::YSnapSuspension own(m_hWnd);
        ::MoveWindow(m_hWnd, target.left, target.top, Width(target), Height(target), TRUE);
        return;
    }

    // -3 means as small as the skin allows. The fit may still enlarge one direction to suit the
    // picture's ratio; if it fails, the smallest size is used unchanged.
    if (percent == -3) {
        int width = g.minSize.cx;
        if (SkinStatic(mainwnd::kSkinChannelWindow) && g_setting.bShowChannelWnd) width += m_nChannelDockWidth;
        int height = g.minSize.cy;
        RECT fitted{0, 0, width, height};
        if (FitWindowRectToVideo(&fitted, FALSE, FALSE)) {
            width = Width(fitted);
            height = Height(fitted);
        }
        ResizeWindowInWorkArea(window, width, height);
        return;
    }

    // Other values are per cent of the video's size, which needs a width to count from.
    if (video.cx == 0) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const SIZE frame = GetFrameSize(SIZE{Width(window) - Width(client), Height(window) - Height(client)});
    // The percentage applies to the picture and not to the frame: a 1280 by 720 video at 50 with a
    // frame of 16 by 80 gives 656 by 440. The product is taken in 64 bits.
    int width = frame.cx + static_cast<int>(static_cast<long long>(video.cx) * percent / 100);
    int height = frame.cy + static_cast<int>(static_cast<long long>(video.cy) * percent / 100);
    // The docks lie beside the picture, so they widen the window; FitWindowRectToVideo takes the
    // shown ones off again before it measures the picture.
    if (IsPlaylistDockShown()) width += m_nPlaylistDockLeft + m_nPlaylistDockRight;
    const int channel = GetChannelPanelWidth();
    width += channel;
    // Just the size of this rectangle is used afterwards. Its place at the origin does not matter,
    // because ResizeWindowInWorkArea positions the window from its real rectangle.
    RECT fitted{0, 0, width, height};
    if (FitWindowRectToVideo(&fitted, FALSE, FALSE)) {
        width = Width(fitted);
        height = Height(fitted);
    } else {
        // Without a fit, the skin's smallest size has to be enforced here, with room for the
        // channel panel.
        width = std::max(width, static_cast<int>(g.minSize.cx) + channel);
        height = std::max(height, static_cast<int>(g.minSize.cy));
    }
    // The work area has the last word, after the minimum, so on a small screen the window can end
    // up below the skin's smallest size.
    width = std::min(width, Width(work));
    height = std::min(height, Height(work));
    ResizeWindowInWorkArea(window, width, height);
}

void CBaseWnd::GrowWindowBy(int dx, int dy) {
    using namespace window_fit;
    // Only a window in the window screen mode that is not maximised changes
    // its size: never below the skin's smallest size, never beyond the work area.
    if (g_setting.nScreenMode != 0 || m_bMaximized || !m_hWnd) return;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const RECT work = WorkAreaOf(window);
    const auto& g = m_skinGeometry;
    // A window 500 wide with dx = -200 and a minimum of 400 becomes 400 wide. The work area is
    // applied last and wins over the minimum.
    const int width = std::min(std::max(static_cast<int>(g.minSize.cx), Width(window) + dx), Width(work));
    const int height = std::min(std::max(static_cast<int>(g.minSize.cy), Height(window) + dy), Height(work));
    ResizeWindowInWorkArea(window, width, height);
}

void CBaseWnd::ResizeWindowInWorkArea(const RECT& rect, int width, int height) {
    using namespace window_fit;
    // The contacts are read from the old rectangle, before its size changes. A window docked at
    // the right side at 1920 and resized to 800 gets its left side at 1120; one that touches
    // neither or both sides keeps its left.
    const EdgeContacts c = ContactsOf(rect);
    RECT r = rect;
    if (c.KeepRight())
        r.left = r.right - width;
    else
        r.right = r.left + width;
    if (c.KeepBottom())
        r.top = r.bottom - height;
    else
        r.bottom = r.top + height;
    RECT fitted{};
    // Growing may push the free side out of the work area, so the rectangle is brought back inside
    // before the move.
    Yul::FitRectToWorkArea(&r, &fitted, nullptr);
    Yul::YSnapSuspension own(m_hWnd);
    if (m_hWnd) ::MoveWindow(m_hWnd, fitted.left, fitted.top, Width(fitted), Height(fitted), TRUE);
}

// ---- fitting a rectangle to the video ----

int CBaseWnd::FitWindowRectToVideo(RECT* rect, BOOL retried, BOOL raw) {
    using namespace window_fit;
    // Changes the rectangle in place and answers 1 when it was fitted. On a first call, 0 means it
    // is untouched and the caller has to choose a size itself.
    if (!rect) return 0;
    const auto& g = m_skinGeometry;
    int w = Width(*rect), h = Height(*rect);
    // Takes the skin's frame off to get the picture's area. With raw set, or in a borderless
    // window, the rectangle counts as having no frame.
    if (!raw && !m_bBorderless) {
        w -= g.leftGap + g.rightGap + m_nFrameLeft + m_nFrameRight;
        h -= g.topGap + g.bottomGap + m_nFrameTop + m_nFrameBottom;
    }
    const bool playlistDock = IsPlaylistDockShown();
    const bool channelDock = IsChannelDockShown();
    if (playlistDock) w -= m_nPlaylistDockLeft + m_nPlaylistDockRight;
    if (channelDock) w -= m_nChannelDockWidth;
    // Read before the rectangle changes, so the side that is docked now decides which side moves
    // in all the steps below.
    const EdgeContacts c = ContactsOf(*rect);

    int surplusWidth = 0, surplusHeight = 0;
    // The surplus is measured inside the frame and docks but taken off the outer rectangle, as
    // those parts keep their size. For a 16:9 picture in an area of 1000 by 500 the picture is
    // about 889 wide, so the window loses about 111.
    if (!CalcVideoBarsForFit(w, h, &surplusWidth, &surplusHeight)) return 0;
    if (c.KeepRight())
        rect->left += surplusWidth;
    else
        rect->right -= surplusWidth;
    if (c.KeepBottom())
        rect->top += surplusHeight;
    else
        rect->bottom -= surplusHeight;

    const int minWidth = g.minSize.cx, minHeight = g.minSize.cy;
    // The skin's minimum wins over the ratio. This may bring bars back, which the retry below
    // tries to remove.
    if (Height(*rect) < minHeight) {
        if (c.bottom)
            rect->top = rect->bottom - minHeight;
        else
            rect->bottom = rect->top + minHeight;
    }
    // With the channel dock shown, the minimum applies to what is left beside it, so the dock's
    // width is added.
    if (channelDock && Width(*rect) < minWidth + m_nChannelDockWidth) rect->right = rect->left + minWidth + m_nChannelDockWidth;
    if (Width(*rect) < minWidth) {
        if (c.right)
            rect->left = rect->right - minWidth;
        else
            rect->right = rect->left + minWidth;
    }
    // Ends the recursion: a second pass accepts its result, whatever the minimum did to it.
    if (retried) return 1;

    // A minimum cut the video short: give the other direction room and fit once more.
    const SIZE video = VideoSizeForFit();
    const SIZE frame = GetWindowFrameSize();
    // The width was held at its minimum, so a tall picture may lack height. For a 9:16 video in an
    // area 384 wide the picture needs about 683 of height; the rectangle grows by 400, and the
    // second pass cuts off what is too much. The test on video.cx skips this for a video narrower
    // than the area.
    if (Width(*rect) == minWidth && Height(*rect) > minHeight && video.cx >= Width(*rect) - frame.cx) {
        if (c.bottom)
            rect->top -= kRetryGrowth;
        else
            rect->bottom += kRetryGrowth;
        return FitWindowRectToVideo(rect, TRUE, raw);
    }
    // The same for a wide picture whose height was held at the minimum: the width grows and the
    // second pass trims it.
    if (Height(*rect) == minHeight && video.cy >= Height(*rect) - frame.cy) {
        if (c.right)
            rect->left -= kRetryGrowth;
        else
            rect->right += kRetryGrowth;
        return FitWindowRectToVideo(rect, TRUE, raw);
    }
    return 1;
}

// ---- the geometry record of the pan-and-scan window commands ----

int CBaseWnd::GetWindowGeometry(SWindowGeometry* record) {
    // Fills the whole record or, on 0, leaves it untouched.
    if (!m_hWnd || !record) return 0;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const RECT work = window_fit::WorkAreaOf(window);
    record->x = window.left;
    record->y = window.top;
    record->workLeft = work.left;
    record->workTop = work.top;
    record->workRight = work.right;
    record->workBottom = work.bottom;
    record->width = window_fit::Width(window);
    record->height = window_fit::Height(window);
    // The lower limit in the record is a fixed 20 by 20 and not the skin's smallest size; the
    // upper limit is the work area of the window's monitor.
    record->minWidth = 20;
    record->minHeight = 20;
    record->maxWidth = window_fit::Width(work);
    record->maxHeight = window_fit::Height(work);
    return 1;
}

int CBaseWnd::MoveWindowByGeometry(const SWindowGeometry* record) {
    if (!m_hWnd || !record || g_setting.nScreenMode != 0) return 0;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // A minimised or maximised window is not moved, since MoveWindow would change its size without
    // changing its state.
    if (!::GetWindowPlacement(m_hWnd, &wp) || wp.showCmd != SW_SHOWNORMAL) return 0;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    // A change of size keeps the window's centre.
    const int left = record->x + (window_fit::Width(window) - record->width) / 2;
    // Half the difference goes to each side: a window 600 high at y = 100, set to 400, gets its
    // top at 200 and its bottom at 600, so the middle stays at 400.
    const int top = record->y + (window_fit::Height(window) - record->height) / 2;
    RECT target{left, top, left + record->width, top + record->height};
    RECT fitted{};
    // Fitting comes after centring, so close to a screen edge the centre may move.
    Yul::FitRectToWorkArea(&target, &fitted, nullptr);
    Yul::YSnapSuspension own(m_hWnd);
    ::MoveWindow(m_hWnd, fitted.left, fitted.top, window_fit::Width(fitted), window_fit::Height(fitted), TRUE);
    return 1;
}

// ---- pan-and-scan presets ----

bool CBaseWnd::ApplyPanScanPreset(const std::wstring& name) {
    // An unknown name changes nothing and answers false.
    SPSPreset* preset = FindPresetByName(g_setting.psPresets.Records(), name);
    if (!preset) return false;
    PanScanParams params;
    params.posX = preset->x;
    params.posY = preset->y;
    params.sizeX = preset->cx;
    params.sizeY = preset->cy;
    if (m_wndVideo) {
        m_wndVideo->PanScan() = params;
        // The values are set even if the video window has no handle yet; just the layout update
        // needs one.
        if (m_wndVideo->m_hWnd) m_wndVideo->UpdateVideoLayout();
    }
    // The name is remembered even without a video window.
    g_setting.sCurPsPreset = name;
    return true;
}

bool CBaseWnd::IsPanScanPresetActive(const std::wstring& name) {
    SPSPreset* preset = FindPresetByName(g_setting.psPresets.Records(), name);
    if (!preset || !m_wndVideo) return false;
    const PanScanParams& p = m_wndVideo->PanScan();
    // Compares the values and not the stored name, so two presets with equal values both count as
    // active, and a preset stops being active once the picture is moved or resized.
    return p.posX == preset->x && p.posY == preset->y && p.sizeX == preset->cx && p.sizeY == preset->cy;
}

// ---- overlay panels ----

void CBaseWnd::ShowOverlayPanels(int bottom, int top, int left, int right, int repaint, int force) {
    // Mind the order: the arguments start with bottom, while m_overlayPanels starts with top. The
    // left flag counts for the timer and the comparison and is stored, but no control is shown or
    // hidden for it.
    if (m_dragState.dragging) return;
    if (g_setting.nScreenMode == 0 && m_bBorderless) {
        // The timer runs while at least one panel is asked for. It is set before the early returns
        // below, so a call that changes no panel still restarts the 300 ms.
        if (!bottom && !top && !left && !right) {
            KillTimer(mainwnd::kTimerPanelLeave);
        } else {
            // The video host keeps its place and is clipped to its rectangle
            // while panels lie over the picture.
            if (auto* host = SkinControlAs<YXConWindow>(mainwnd::kSkinVideoHost)) host->regionMode = 1;
            SetTimer(mainwnd::kTimerPanelLeave, 300, nullptr);
        }
    }
    if (m_bFullScreenReturn == 1) return;
    // m_overlayPanels: top, bottom, left, right.
    if (!force && m_overlayPanels[0] == top && m_overlayPanels[1] == bottom && m_overlayPanels[2] == left &&
        m_overlayPanels[3] == right)
        return;

    // Skins may lack a control, so null is accepted and skipped.
    auto show = [&](YXConBase* control, int flag) {
        if (!control) return;
        control->visible = flag ? 1 : 0;
        PostSkinRefresh(control);
    };
    // The bottom edge of the window on the screen, as the margins are per cent of it.
    RECT window{};
    // Without a window the rectangle stays zero, and the divisions by b below are skipped.
    if (m_hWnd) ::GetWindowRect(m_hWnd, &window);
    const int b = window.bottom;
    CGraphMain* graph = m_pGraph.load();

    if (YXConBase* panel = SkinStatic(mainwnd::kSkinBelowVideo); panel && (force || bottom != m_overlayPanels[1])) {
        int m = g_setting.subMarginY;
        if (bottom) {
            // Subtitles are lifted above the panel, but never below the user's own margin. With a
            // frame of 40, a borderless panel 60 high and b = 1000, 100 is covered, which is 10
            // per cent; a setting of 5 gives 10, a setting of 15 stays 15. The panel's height
            // counts just in a borderless window.
            const int covered = m_nFrameBottom + (m_bBorderless ? panel->Height() : 0);
            m = b != 0 ? covered * 100 / b : 0;
            m = std::max(m, g_setting.subMarginY);
        }
        if (graph) {
            // A negative margin is kept from the graph and its renderer, but the video window and
            // the layered window still receive it.
            if (m >= 0) {
                graph->SetSubMarginY(m);
                graph->SetRendererSubtitleMarginY(m);
            }
            if (m_wndVideo) m_wndVideo->SetSubtitleMargin(g_setting.subMarginX, m);
            if (m_pLayeredWnd) {
                m_pLayeredWnd->m_nSubMarginX = g_setting.subMarginX;
                m_pLayeredWnd->m_nSubMarginY = m;
                m_pLayeredWnd->RedrawLayer();
            }
        }
        show(panel, bottom);
        // When the bottom panel goes, an open popup panel is sent command 4602.
        if (!bottom) {
            YXWindowMain* popup = SkinChildWindow(mainwnd::kSkinPopupPanel);
            if (popup && popup->m_hWnd && ::IsWindowVisible(popup->m_hWnd)) SendMessage(WM_COMMAND, 4602, 0);
        }
        show(SkinStatic(522), bottom);
    }

    if (YXConBase* panel = SkinStatic(502); panel && (force || top != m_overlayPanels[0])) {
        int m = g_setting.msgMarginY;
        // Messages get the same treatment at the top, but with the frame alone: a frame of 30 with
        // b = 1000 is 3 per cent, so a setting of 5 stays.
        if (top) m = std::max(b != 0 ? m_nFrameTop * 100 / b : 0, g_setting.msgMarginY);
        if (graph) {
            if (m >= 0) {
                graph->SetMsgMarginY(m);
                graph->SetRendererMessageMarginY(m);
            }
            if (m_wndVideo) m_wndVideo->SetMessageMargin(g_setting.msgMarginX, m);
        }
        show(panel, top);
    }

    YXWindowMain* channelWindow = SkinChildWindow(mainwnd::kSkinChannelWindow);
    const bool channelShown =
        (channelWindow && channelWindow->m_hWnd && ::IsWindowVisible(channelWindow->m_hWnd)) || IsChannelDockShown();
    // A shown channel window or dock in a borderless window keeps the right panel on against the
    // caller's 0. The forced 1 is what gets stored, so a later call with 0 gets past the
    // comparison above and is decided here again.
    if (channelShown && m_bBorderless && right == 0) right = 1;
    // Unlike the bottom and top panels, this one ignores force and reacts to a change alone. The
    // control to show depends on the screen mode.
    if (right != m_overlayPanels[3])
        show(SkinStatic(g_setting.nScreenMode > 0 ? mainwnd::kSkinChannelStatic : 521), right);

    if (repaint) {
        if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
        if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->Invalidate(FALSE);
    }
    // Stored last, since the steps above compare against the previous state.
    m_overlayPanels[0] = top;
    m_overlayPanels[1] = bottom;
    m_overlayPanels[2] = left;
    m_overlayPanels[3] = right;
}

// ---- display resolution ----

DEVMODEW* CBaseWnd::ChangeDisplayMode(BOOL set) {
    auto apply = [](const DEVMODEW& from, DWORD width, DWORD height, DWORD bpp, DWORD frequency) {
        DEVMODEW mode = from;
        // The rest of the mode is copied from the given record; dmFields names the four values the
        // system should take from it.
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmBitsPerPel = bpp;
        mode.dmDisplayFrequency = frequency;
        ::ChangeDisplaySettingsW(&mode, CDS_TEST);
        return ::ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
    };
    if (set) {
        // All four values have to be set; a single 0 means the display mode is left alone.
        if (g_setting.dwFullWidth == 0 || g_setting.dwFullHeight == 0 || g_setting.dwFullBpp == 0 ||
            g_setting.dwFullFrequency == 0)
            return nullptr;
        // The saved mode must stay the one from before the first switch. Reading it again now
        // would save the full-screen mode, and the restore would lead back to that.
        if (m_pSavedDisplayMode) return m_pSavedDisplayMode.get();
        auto saved = std::make_unique<DEVMODEW>();
        // EnumDisplaySettingsW needs the structure's size filled in before the call.
        saved->dmSize = sizeof(DEVMODEW);
        if (!::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, saved.get())) return nullptr;
        if (!apply(*saved, static_cast<DWORD>(g_setting.dwFullWidth), static_cast<DWORD>(g_setting.dwFullHeight),
                   static_cast<DWORD>(g_setting.dwFullBpp), static_cast<DWORD>(g_setting.dwFullFrequency)))
            return nullptr;
        // Kept just after a successful switch, so a saved record means there is something to
        // restore.
        m_pSavedDisplayMode = std::move(saved);
        return m_pSavedDisplayMode.get();
    }
    if (m_pSavedDisplayMode) {
        const DEVMODEW& s = *m_pSavedDisplayMode;
        // A restore that fails keeps the record, so that a later one tries again.
        if (apply(s, s.dmPelsWidth, s.dmPelsHeight, s.dmBitsPerPel, s.dmDisplayFrequency)) m_pSavedDisplayMode.reset();
    }
    // After a restore, null means the old mode is back or nothing was saved; a pointer means the
    // restore failed. The record still belongs to the window, so the caller must not free it.
    return m_pSavedDisplayMode.get();
}
