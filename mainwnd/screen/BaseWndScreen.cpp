// Screen modes: window mode and the three full-screen modes (keep the ratio,
// stretch, fill), switched in one place that takes the window over the whole
// monitor, hides the side panels and the frame, lays the video out with the
// mode's fit and puts everything back when window mode returns; the on-top
// modes and the aspect settings that redo the full-screen layout.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/MonitorFunctions.h"
#include "dialogs/SmallDialogs.h"
#include "engine/GraphDVD.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConBase.h"
#include "skin/YXWindowMain.h"

namespace screen_modes {

// The video fit of each full-screen mode: 1 keep the ratio, 0 stretch, 2 fill.
int FitOfMode(int mode) {
    switch (mode) {
    case 2: return 0;
    case 3: return 2;
    default: return 1;
    }
}

// The screen mode that shows a fit in full screen.
int ModeOfFit(int fit) {
    switch (fit) {
    case 0: return 2;
    case 2: return 3;
    default: return 1;
    }
}

bool ChildShown(const YXWindowMain* w) {
    return w && w->m_hWnd && ::IsWindowVisible(w->m_hWnd);
}

const wchar_t* const kOnTopTexts[3] = {L"lang_OnTopOffBtn", L"lang_AlwaysOntopBtn", L"lang_PlayOnTopBtn"};

// Floating skin windows that full screen hides (the mini-app window and the
// two that follow the floating window).
constexpr UINT kHiddenFloating[3] = {1003, 1005, 1006};

// Frame statics that window mode shows again, and the full-screen side panel it hides.
constexpr UINT kFrameStatics[6] = {502, 503, 504, 521, 522, 505};

} // namespace screen_modes

void CBaseWnd::SetScreenMode(int mode, int force, int hidePanels) {
    const int current = g_setting.nScreenMode;
    if (!force && mode == current) return;
    if (!m_hWnd) return;

    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    RECT work{}, target{};
    Yul::GetMonitorWorkArea(window, &work, &target);

    CallSkinFunction(L"OnScreenModeChange", {}, {(m_bBorderless && mode == 0) ? -1 : mode});

    if (mode >= 1 && mode <= 3) {
        // The window's own position is saved only from window mode: taken
        // between full-screen modes it would be the monitor's rectangle.
        if (current == 0) {
            g_setting.posMainWnd2 = POINT{window.left, window.top};
            g_setting.sizeMainWnd = SIZE{window.right - window.left, window.bottom - window.top};
        }
        if (ChangeDisplayMode(TRUE)) target = RECT{0, 0, g_setting.dwFullWidth, g_setting.dwFullHeight};
        if (current == 0) g_setting.rcWindowMode = window;
        g_setting.nScreenMode = mode;
        // The video window takes the mode's fit from the run-time aspect
        // override (1 keep the ratio, 2 stretch, 3 fill), also on its own
        // later size changes; window mode clears it.
        g_setting.nAspectOverride = mode;

        ShowFrameParts(0);
        if (m_pSkinWnd) {
            if (m_nSkinCaptionBeforeFull < 0) m_nSkinCaptionBeforeFull = m_pSkinWnd->clientCaption;
            m_pSkinWnd->clientCaption = 0;
            m_pSkinWnd->resizeBorder = 0;
            m_pSkinWnd->regionFromControls = 0;
            if (m_pSkinWnd->m_hWnd) m_pSkinWnd->UpdateRegionFromControls(SIZE_RESTORED, 0, 0);
        }
        if (EqualRect(&target, &g_setting.rcWindowMode)) target.bottom += 1;

        if (hidePanels == 1) {
            if (screen_modes::ChildShown(SkinChildWindow(mainwnd::kSkinControlPanel))) {
                OnToggleControlPanel();
                m_bControlPanelHidden = 1;
            }
            if (IsPlaylistVisible()) {
                OnPlaylistToggleShow();
                m_bPlaylistHidden = 1;
            }
            if (screen_modes::ChildShown(SkinChildWindow(mainwnd::kSkinChannelWindow))) {
                ToggleChannelPanel(1, 0, -1);
                m_bChannelHidden = 1;
            }
        }
        if (IsChannelDockShown()) {
            ToggleChannelPanel(1, 0, -1);
            m_bChannelHidden = 1;
        }
        for (UINT id : screen_modes::kHiddenFloating) {
            YXConBase* floating = SkinControl(id);
            if (!floating || !floating->visible) continue;
            floating->visible = 0;
            PostSkinRefresh(floating);
        }

        // A taskbar window exists only under a desktop shell that has one.
        if (!m_hTaskbarWnd) m_hTaskbarWnd = ::FindWindowW(L"Shell_TrayWnd", nullptr);
        if (m_hTaskbarWnd && ::IsWindowVisible(m_hTaskbarWnd))
            ::SetWindowPos(m_hTaskbarWnd, m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

        const int width = target.right - target.left, height = target.bottom - target.top;
        ::SetWindowPos(m_hWnd, nullptr, target.left, target.top, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
        if (m_bMaximized) SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
        if (SkinControl(mainwnd::kSkinVideoHost)) m_bVideoHostRegionMarked = 1;
        if (m_nPagePlayState == 1 || m_nPagePlayState == 2) ShowLogoScreen(0);
        if (m_wndVideo && m_wndVideo->m_hWnd) {
            m_wndVideo->LayoutVideo(width, height, screen_modes::FitOfMode(mode));
            m_wndVideo->Invalidate(FALSE);
        }
        UpdateMaximizeButton(1);
        // One modal message loop runs before the caller goes on, so that the
        // placed windows have their size and paint messages handled.
        CDummyDlg dummy(this);
        RunModalDialog(dummy);
    } else if (mode == 0) {
        RECT restore = current > 0 ? g_setting.rcWindowMode : window;
        g_setting.nScreenMode = 0;
        g_setting.nAspectOverride = 0;
        if (!m_bBorderless && m_pSkinWnd) {
            if (m_nSkinCaptionBeforeFull >= 0) m_pSkinWnd->clientCaption = m_nSkinCaptionBeforeFull;
            m_pSkinWnd->resizeBorder = m_bResizeBorder;
            m_pSkinWnd->regionFromControls = 1;
        }
        m_nSkinCaptionBeforeFull = -1;
        ChangeDisplayMode(FALSE);

        const bool channelWasHidden = m_bChannelHidden != 0;
        if (m_bControlPanelHidden) OnToggleControlPanel();
        m_bControlPanelHidden = 0;
        if (m_bPlaylistHidden) OnPlaylistToggleShow();
        m_bPlaylistHidden = 0;
        if (m_bChannelHidden) ToggleChannelPanel(0, 1, -1);
        m_bChannelHidden = 0;
        if (m_bVideoHostRegionMarked) RemoveVideoHostRegion(false);
        m_bVideoHostRegionMarked = 0;

        if (m_bBorderless) {
            if (m_nPagePlayState == 1 || m_nPagePlayState == 2)
                ShowFrameParts(0);
            else
                SetHideSkinWhilePlaying(0);
            if (IsChannelWindowVisible()) ShowOverlayPanels(0, 0, 0, 1, 1, 0);
        } else {
            ShowOverlayPanels(0, 0, 0, 0, 1, 0);
            const int channelWidth = GetChannelPanelWidth();
            if (!channelWasHidden && channelWidth > 0 && restore.right - restore.left < channelWidth + m_skinGeometry.minSize.cx)
                restore.right += channelWidth;
            auto setShown = [&](UINT id, int shown) {
                YXConBase* c = SkinStatic(id);
                if (!c) return;
                c->visible = shown;
                PostSkinRefresh(c);
            };
            for (UINT id : screen_modes::kFrameStatics) setShown(id, 1);
            setShown(mainwnd::kSkinChannelStatic, 0);
            SetSubtitleMargins(g_setting.subMarginX, g_setting.subMarginY);
            SetMessageMarginXY(g_setting.msgMarginX, g_setting.msgMarginY);
        }
        ::SetWindowPos(m_hWnd, nullptr, restore.left, restore.top, restore.right - restore.left,
                       restore.bottom - restore.top, SWP_NOZORDER | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
        if (m_pSkinWnd && m_pSkinWnd->m_hWnd && m_pSkinWnd->regionFromControls) {
            RECT client{};
            ::GetClientRect(m_pSkinWnd->m_hWnd, &client);
            m_pSkinWnd->UpdateRegionFromControls(SIZE_RESTORED, client.right, client.bottom);
        }
        ClearBackgroundMovieMode();
    }

    const bool playing = m_nPagePlayState == 1 || m_nPagePlayState == 2;
    if ((m_bCursorShown || mode > 0 || g_setting.bHideCursorAlways) && playing)
        SetTimer(mainwnd::kTimerCursorHide, 2000, nullptr);
    else
        KillTimer(mainwnd::kTimerCursorHide);
    NotifyChannelToggle();
    if (m_pSkinWnd && m_pSkinWnd->m_hWnd) {
        ::InvalidateRect(m_pSkinWnd->m_hWnd, nullptr, FALSE);
        ::SetFocus(m_pSkinWnd->m_hWnd);
    }
}

void CBaseWnd::NotifyChannelToggle() {
    if (CallSkinFunction(L"OnChannelToggle2", {}, {g_setting.bShowChannelWnd, g_setting.nScreenMode > 0 ? 1 : 0}))
        return;
    CallSkinFunction(L"OnChannelToggle", {}, {g_setting.bShowChannelWnd});
}

void CBaseWnd::EnterFullScreen() {
    SetScreenMode(1, 0, 1);
}

void CBaseWnd::LeaveFullScreen() {
    SetScreenMode(0, 0, 1);
}

void CBaseWnd::OnEnterKey() {
    // On a DVD menu the key presses the selected button.
    auto* dvd = CurrentGraphKind() == 3 ? dynamic_cast<CGraphDVD*>(m_pGraph.load()) : nullptr;
    if (dvd && dvd->ActivateButton()) return;
    SetScreenMode(g_setting.nScreenMode == 1 ? 0 : 1, 0, 1);
}

void CBaseWnd::RestartMainTimer() {
    if (!m_hWnd) return;
    SetFocus();
    SetTimer(mainwnd::kTimerMain, 500, nullptr);
}

// ---- on top ----

void CBaseWnd::SetTopMost(bool topMost) {
    if (!m_hWnd) return;
    ::SetWindowPos(m_hWnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CBaseWnd::SetOnTopMode(int mode, BOOL showMessage) {
    const bool known = mode >= 0 && mode <= 2;
    if (known && SkinControl(ID_BTN_ONTOPMODE)) {
        SetSkinButtonImage(ID_BTN_ONTOPMODE, mode);
        SetSkinTooltip(ID_BTN_ONTOPMODE, mainwnd::StringTable(screen_modes::kOnTopTexts[mode]));
    }
    if (mode == g_setting.nOnTopMode) return;
    if (mode == 0)
        SetTopMost(false);
    else if (mode == 1)
        SetTopMost(true);
    else if (mode == 2)
        SetTopMost(HasGraphObject() && GraphPlaybackState() >= 4);
    g_setting.nOnTopMode = mode;
    if (showMessage && known) ShowOsdMessage(0, mainwnd::StringTable(screen_modes::kOnTopTexts[mode]));
}

// ---- aspect settings ----

void CBaseWnd::SetAspectRatioType(int fit) {
    g_setting.nKeepRatio = fit;
    if (g_setting.nScreenMode == 0) {
        UpdateVideoLayout();
        if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->Invalidate(FALSE);
        return;
    }
    if (fit >= 0 && fit <= 2) SetScreenMode(screen_modes::ModeOfFit(fit), 0, 1);
}

void CBaseWnd::SetCustomAspectRatio(int cx, int cy) {
    if (g_setting.sizeRatio.cx == cx && g_setting.sizeRatio.cy == cy) return;
    g_setting.sizeRatio = SIZE{cx, cy};
    if (g_setting.nScreenMode == 0) {
        UpdateVideoLayout();
        if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->Invalidate(FALSE);
        return;
    }
    SetScreenMode(1, 1, 0);
}

void CBaseWnd::SetAspectRatioMode(int type) {
    if (g_setting.nRatioOutputType == type) return;
    g_setting.nRatioOutputType = type;
    if (g_setting.nScreenMode == 0) {
        UpdateVideoLayout();
        if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->Invalidate(FALSE);
        return;
    }
    SetScreenMode(1, 1, 1);
}

namespace mainwnd {

std::span<const CommandRow> ScreenCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_KEY_ENTER, ID_KEY_ENTER, &Self::OnEnterKey, nullptr},
    };
    return rows;
}

} // namespace mainwnd
