// The playlist and channel areas next to the video: each a separate child
// window of the skin or a panel docked in the skin window. The channel area
// shows the maker's channel page (from the host setting.ini names; with none,
// the skin's own start page) or the mobile-TV view.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/WindowPlacement.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXWindowMain.h"

#include <algorithm>
#include <cwctype>

namespace side_panels {

bool Shown(const YXWindowMain* w) {
    return w && w->m_hWnd && ::IsWindowVisible(w->m_hWnd);
}

// Needs a window that is not null. The skin's visible flag is set together with the real window
// state, so the two stay in step.
void ShowChild(YXWindowMain* w, bool show) {
    w->visible = show ? 1 : 0;
    ::ShowWindow(w->m_hWnd, show ? SW_SHOW : SW_HIDE);
}

// Builds a string from b, which therefore must not be null. Lengths are compared first, so a mere
// prefix does not match.
bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    const std::wstring other = b;
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(other[i])) return false;
    return true;
}

} // namespace side_panels

// ---- the playlist area ----

bool CBaseWnd::IsPlaylistVisible() {
    // Either form counts: a child window that is on the screen, or a docked panel whose visible
    // flag is set.
    if (side_panels::Shown(SkinChildWindow(mainwnd::kSkinPlaylistWindow))) return true;
    YXConBase* dock = SkinStatic(mainwnd::kSkinPlaylistWindow);
    return dock && dock->visible;
}

// Flips whichever form of the playlist the skin has and records the result in bShowPlayListWnd. If
// a skin had both, both would flip and the docked panel's state would be the one recorded.
void CBaseWnd::OnPlaylistToggleShow() {
    YXWindowMain* window = SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    YXConBase* dock = SkinStatic(mainwnd::kSkinPlaylistWindow);
    if ((!window || !window->m_hWnd) && !dock) {
        // A notice without buttons that ends by itself after two seconds.
        MessageDlg(m_hWnd, mainwnd::StringTable(L"lang_PLSkinNotSupport"), GetProductDisplayName(), 0,
                   MESSAGEDLG_TIMEOUT | MESSAGEDLG_NOTICE, MessageDlgExtra(2));
        return;
    }
    if (window && window->m_hWnd) {
        if (side_panels::Shown(window)) {
            side_panels::ShowChild(window, false);
            g_setting.bShowPlayListWnd = 0;
        } else {
            // Placed before it is shown, so the window does not appear at its old position first.
            PlaceSideWindowBeside(window, true);
            side_panels::ShowChild(window, true);
            g_setting.bShowPlayListWnd = 1;
            SetFocus();
        }
    }
    if (dock) {
        dock->visible = dock->visible ? 0 : 1;
        PostSkinRefresh(dock);
        g_setting.bShowPlayListWnd = dock->visible;
        // The docked panel takes its room from inside the main window, whose own size does not
        // change. No size message comes from that, so OnSize is called by hand with the present
        // client size.
        if (g_setting.nScreenMode == 0) {
            UpdateVideoRegion(0);
            if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
            CRect r;
            GetClientRect(&r);
            OnSize(SIZE_RESTORED, r.Width(), r.Height());
        }
        PlaceVideoAndPanels();
    }
    // SetScreenMode sets this flag after its own call to this method, to bring the playlist back
    // in window mode. A toggle made during full screen clears it, so the user's last choice stands
    // on return.
    m_bPlaylistHidden = 0;
}

// Testing the state first turns the toggle into a plain show that can be repeated. A skin without
// a playlist area is left before the toggle, which would put up its notice.
void CBaseWnd::OnPlaylistShow() {
    if (!SkinChildWindow(mainwnd::kSkinPlaylistWindow) && !SkinStatic(mainwnd::kSkinPlaylistWindow)) return;
    if (!IsPlaylistVisible()) OnPlaylistToggleShow();
}

void CBaseWnd::OnPlaylistHide() {
    if (!SkinChildWindow(mainwnd::kSkinPlaylistWindow) && !SkinStatic(mainwnd::kSkinPlaylistWindow)) return;
    if (IsPlaylistVisible()) OnPlaylistToggleShow();
}

// ---- the channel area ----

bool CBaseWnd::IsChannelWindowVisible() {
    if (side_panels::Shown(SkinChildWindow(mainwnd::kSkinChannelWindow))) return true;
    YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
    return dock && dock->visible;
}

// Only the docked form takes width from the main window; a separate channel window counts as 0.
// SetScreenMode uses this to widen a window too narrow for the panel.
int CBaseWnd::GetChannelPanelWidth() {
    YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
    return dock && dock->visible ? m_nChannelDockWidth : 0;
}

// Opens the area through the toggle, so a visible one must be sorted out first or it would be
// closed. The docked panel is asked only when the skin has no separate window. A nonzero quiet
// suppresses the message about an unsupported skin.
void CBaseWnd::ShowChannelWindow(int quiet) {
    YXWindowMain* window = SkinChildWindow(mainwnd::kSkinChannelWindow);
    YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
    if (!window && !dock) {
        if (!quiet) ShowSkinMessage(mainwnd::StringTable(L"IDS_SKIN_TV_NOT_SUPPORT"));
        return;
    }
    if (side_panels::Shown(window)) return;
    if (!window && dock && dock->visible) return;
    ToggleChannelPanel(1, 0, -1);
}

void CBaseWnd::OnChannelShow() {
    ShowChannelWindow(0);
}

// Passes resize as 1, so hiding a docked panel also takes its width off the window.
void CBaseWnd::OnChannelHide() {
    YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
    if (side_panels::Shown(SkinChildWindow(mainwnd::kSkinChannelWindow)) || (dock && dock->visible))
        ToggleChannelPanel(1, 1, 0);
}

// Turns the command into the mode 0 to 3 and ignores other ids. ToggleChannelPanel tells 0 apart
// from the rest, for one extra refresh of the video host in borderless mode.
void CBaseWnd::OnChannelToggleShow(UINT id) {
    int mode = 0;
    switch (id) {
    case ID_CHANNEL_TOGGLESHOW:
        mode = 0;
        break;
    case 33465:
        mode = 1;
        break;
    case 33466:
        mode = 2;
        break;
    case 33467:
        mode = 3;
        break;
    default:
        return;
    }
    ToggleChannelPanel(1, 0, mode);
}

// With resize set, a docked panel changes the window's width by its own: at 300 a window of 1000
// grows to 1300 and later shrinks back. On leaving full screen SetScreenMode passes 0, because the
// saved rectangle it restores already includes the panel.
void CBaseWnd::ToggleChannelPanel(int resize, int quiet, int mode) {
    YXWindowMain* window = SkinChildWindow(mainwnd::kSkinChannelWindow);
    YXConBase* dock = SkinStatic(mainwnd::kSkinChannelWindow);
    // 1.
    if (!window && !dock) {
        if (!quiet) ShowSkinMessage(mainwnd::StringTable(L"IDS_SKIN_TV_NOT_SUPPORT"));
        return;
    }
    // 2.
    if (window && window->m_hWnd) {
        if (side_panels::Shown(window)) {
            side_panels::ShowChild(window, false);
            g_setting.bShowChannelWnd = 0;
        } else {
            PlaceSideWindowBeside(window, true);
            side_panels::ShowChild(window, true);
            g_setting.bShowChannelWnd = 1;
            SetFocus();
        }
    }
    // 3.
    if (YXConBase* maxFrame = SkinStatic(523)) {
        // In window mode this static is hidden; in full screen it gives way to a visible channel
        // area.
        maxFrame->visible = g_setting.nScreenMode == 0 ? 0 : (IsChannelWindowVisible() ? 0 : 1);
        PostSkinRefresh(maxFrame);
    }
    // 4.
    if (dock) {
        if (dock->visible || g_setting.bBridgeNotice) {
            g_setting.bShowChannelWnd = 0;
            dock->visible = 0;
            PostSkinRefresh(dock);
            if (resize) GrowWindowBy(-m_nChannelDockWidth, 0);
            SetFocus();
        } else {
            // The flag must be set before ApplyChannelPanelDefault, which reads it to decide
            // whether to create the mobile-TV window and load the page.
            g_setting.bShowChannelWnd = 1;
            ApplyChannelPanelDefault();
            dock->visible = 1;
            PostSkinRefresh(dock);
            if (resize) GrowWindowBy(m_nChannelDockWidth, 0);
            if (YXConBase* right = SkinStatic(521); right && g_setting.nScreenMode == 1) {
                right->visible = 0;
                PostSkinRefresh(right);
            }
        }
        if (m_bBorderless) {
            if (YXConBase* right = SkinStatic(521); right && g_setting.nScreenMode == 0) {
                right->visible = IsChannelWindowVisible() ? 1 : 0;
                PostSkinRefresh(right);
            }
            if (YXConBase* host = SkinControl(mainwnd::kSkinVideoHost); host && mode == 0) PostSkinRefresh(host);
        }
        if (m_pSkinWnd) m_pSkinWnd->ResetSkin();
    }
    // 5.
    if (g_setting.bShowChannelWnd) LoadChannelPage();
    // The skin's script is handed bShowChannelWnd, so it is told after the steps above have
    // settled that value.
    NotifyChannelToggle();
    SetSkinButtonImage(ID_CHANNEL_TOGGLESHOW, g_setting.bShowChannelWnd ? 1 : 0);
    PlaceVideoAndPanels();
    PlaceFloatingPanels();
}

// ---- the channel page ----

std::wstring CBaseWnd::ChannelPageAddress() {
    // Without a configured host the result is empty, which callers take as no page to open; they
    // then leave the browser as it is.
    const std::wstring host = MakerServiceHost(L"MINIAPP_HOST");
    return host.empty() ? std::wstring() : L"https://" + host + L"/channel/";
}

// Does nothing once the browser has loaded, so the toggle and ApplyChannelPanelDefault may both
// call it in one pass. Without a connection it returns before navigating, and a later call can try
// again.
void CBaseWnd::LoadChannelPage() {
    auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    if (!browser || browser->loaded || !IsInternetConnectedNow()) return;
    const std::wstring address = ChannelPageAddress();
    if (address.empty()) return;
    browser->Navigate(address);
    SetTimer(mainwnd::kTimerShowMiniBrowser, 2000);
}

// The counterpart of LoadChannelPage: it navigates again only in a browser that has already
// loaded.
void CBaseWnd::ReloadChannelPage() {
    auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    if (!browser || !browser->loaded) return;
    const std::wstring address = ChannelPageAddress();
    if (address.empty()) return;
    browser->Navigate(address);
    SetTimer(mainwnd::kTimerShowMiniBrowser, 2000);
}

void CBaseWnd::OnChannelRefresh() {
    if (g_setting.bShowChannelWnd) LoadChannelPage();
}

void CBaseWnd::OnOfflineRefresh() {
    auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    if (!browser || !IsInternetConnectedNow()) return;
    // An address that is an existing file means a local page is on show. Only that one is replaced
    // by the online page; a web page stays.
    if (!Yul::FileExistsAtPath(browser->GetURL())) return;
    const std::wstring address = ChannelPageAddress();
    if (address.empty()) return;
    browser->Navigate(address);
    SetTimer(mainwnd::kTimerShowMiniBrowser, 2000);
}

// ---- what the channel area shows ----

void CBaseWnd::ApplyChannelPanelDefault() {
    // 1. The player's own basic skins show the channel page.
    const std::wstring& skin = g_setting.sSkinFileName;
    if ((side_panels::EqualsNoCase(skin, L"basic") || side_panels::EqualsNoCase(skin, L"vek2013") ||
         side_panels::EqualsNoCase(skin, L"vek2014")) &&
        side_panels::EqualsNoCase(g_setting.sSkinXmlFileName, L"skin.xml"))
        g_setting.nChannelShowMode = 0;
    // 2.
    YXConBase* dmb = SkinControl(mainwnd::kSkinDmb);
    // The mobile-TV window is created once, the first time mode 1 or another nonzero mode is met
    // with the area switched on and the control in the skin.
    if (!m_bDmbWindowCreated) {
        // Until the mobile-TV window is made the area is left as it is.
        if (g_setting.nChannelShowMode == 0 || g_setting.bShowChannelWnd == 0) return;
        if (dmb) {
            CreateDmbWindow();
            m_bDmbWindowCreated = 1;
        }
    }
    // 3.
    auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    // The browser and the mobile-TV view share the area and are switched as a pair, so a skin with
    // just one of them keeps its own visibility.
    if (!browser || !dmb) return;
    // 4.
    if (g_setting.nChannelShowMode == 0) {
        browser->visible = 1;
        PostSkinRefresh(browser);
        dmb->visible = 0;
        PostSkinRefresh(dmb);
        if (g_setting.bShowChannelWnd) LoadChannelPage();
    } else if (g_setting.nChannelShowMode == 1) {
        browser->visible = 0;
        PostSkinRefresh(browser);
        dmb->visible = 1;
        PostSkinRefresh(dmb);
    } else {
        // Any other stored value, such as 2, falls back to the channel page mode; the two controls
        // are not switched in this pass.
        g_setting.nChannelShowMode = 0;
    }
}
