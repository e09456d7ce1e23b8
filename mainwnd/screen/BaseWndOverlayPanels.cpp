// The layered windows over the video (the subtitle and message layer, the
// full-window notice page), the video host's window region, the pop-up panel
// and the playlist list as the mouse and keys see them, and the drop hint.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/RegisteredMessages.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/OverlayPanels.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/gdi/LayeredWindows.h"
#include "skin/YXConBase.h"
#include "skin/YXConEdit.h"
#include "skin/YXConListBox.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredFullWnd.h"
#include "skin/layered/DlgLayeredWnd.h"

#include <cwctype>

namespace mainwnd::overlay_panels {

// Compares the text of two paths, not the files they name. The lengths must match, then each pair
// of characters is folded to lower case: "C:\A.htm" equals "c:\a.htm", but "C:/A.htm" does not,
// because the separators differ.
bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

// The IsWindow test covers a handle whose window has already been destroyed. IsWindowVisible is
// also false while a parent window is hidden, so true means the whole chain is shown.
bool WindowShown(HWND window) {
    return window && ::IsWindow(window) && ::IsWindowVisible(window);
}

} // namespace mainwnd::overlay_panels

// ---- the layered windows ----

CBaseWnd::SLayeredPanelOwner::~SLayeredPanelOwner() {
    Reset();
}

// Deletes both windows and clears the pointers, so a second call, or the destructor after it, has
// nothing left to do. The window's own m_pLayeredWnd and m_pLayeredFullWnd are plain copies of
// these pointers and are not cleared here; the caller must do that.
void CBaseWnd::SLayeredPanelOwner::Reset() {
    delete full;
    full = nullptr;
    delete layered;
    layered = nullptr;
}

// Builds both layers anew, so it can be called again, for instance with other skin measures. A
// layer whose Create fails leaves its pointer null, and the methods below check for that before
// they use it.
void CBaseWnd::CreateLayeredPanels() {
    // The plain copies are cleared before Reset deletes the objects, so that code running during
    // the deletion finds null and not a dying window.
    m_pLayeredFullWnd = nullptr;
    m_pLayeredWnd = nullptr;
    m_layeredPanels.Reset();
    if (!m_hWnd) return;
    // The layers leave the skin's frame around the video free; the right
    // frame grows by the side panel's extra width.
    int extraRight = 0;
    if (YXConBase* side = SkinStatic(523)) extraRight = side->Width();
    else if (YXConBase* restored = SkinStatic(521)) extraRight = restored->Width();
    const int left = m_skinGeometry.leftGap + m_nFrameLeft, top = m_skinGeometry.topGap + m_nFrameTop;
    const int right = m_skinGeometry.rightGap + m_nFrameRight + extraRight;
    const int bottom = m_skinGeometry.bottomGap + m_nFrameBottom;
    // SkinStatic finds the docked form of an area. Without a docked control the layers get no
    // width for that area here.
    const bool channelArea = SkinStatic(mainwnd::kSkinChannelWindow) != nullptr;
    const bool playlistArea = SkinStatic(mainwnd::kSkinPlaylistWindow) != nullptr;

    auto layered = std::make_unique<CDlgLayeredWnd>(this);
    auto full = std::make_unique<CDlgLayeredFullWnd>(this);
    // A generic lambda, because the two layer classes are set through fields of the same names.
    // Both must get the same margins to cover the same video area.
    auto margins = [&](auto& w) {
        w.m_nVideoMarginLeft = left;
        w.m_nVideoMarginTop = top;
        w.m_nVideoMarginRight = right;
        w.m_nVideoMarginBottom = bottom;
        if (channelArea) w.m_nChannelWidth = m_nChannelDockWidth;
        if (playlistArea) {
            w.m_nPlaylistLeftWidth = m_nPlaylistDockLeft;
            w.m_nPlaylistRightWidth = m_nPlaylistDockRight;
        }
    };
    margins(*layered);
    margins(*full);
    // The callback keeps a bare this, so the page window must not outlive the main window.
    full->m_playState = [this] { return GetPagePlayState(); };
    // Ownership passes to m_layeredPanels after a successful Create; otherwise the unique_ptr
    // deletes the object at the end of this method.
    if (layered->Create(this)) {
        m_layeredPanels.layered = layered.release();
        m_pLayeredWnd = m_layeredPanels.layered;
    }
    if (full->Create(this)) {
        m_layeredPanels.full = full.release();
        m_pLayeredFullWnd = m_layeredPanels.full;
    }
    PositionLayeredPanels();
    if (m_pLayeredWnd) {
        m_pLayeredWnd->m_bPlaying = (m_nPagePlayState == 1 || m_nPagePlayState == 2) ? 1 : 0;
        m_pLayeredWnd->RedrawLayer();
        mainwnd::RefreshLayeredVisibility(*this);
    }
    if (m_pLayeredFullWnd) {
        // Hidden until a page is shown (ShowLayer(false) only acts on a shown one).
        m_pLayeredFullWnd->m_bShown = 0;
        ::ShowWindow(m_pLayeredFullWnd->m_hWnd, SW_HIDE);
    }
}

// Shows the layer while it has something to draw and hides it otherwise. It acts on a change
// alone, so it can be called after every update; a layer already in the right state is neither
// moved nor redrawn.
void mainwnd::RefreshLayeredVisibility(CBaseWnd& window) {
    CDlgLayeredWnd* layer = window.m_pLayeredWnd;
    if (!layer || !layer->m_hWnd) return;
    // Each term is one reason to keep the layer up. A drop grid counts with both columns and rows,
    // so 1 by 0 is no content, and a message text counts while msgDrawType is 2.
    const bool content = g_setting.bLayerShowClock || g_setting.bLayerShowLogo || g_setting.bLayerEditMode ||
                         layer->Subtitle() != nullptr || (layer->DropColumns() > 0 && layer->DropRows() > 0) ||
                         (g_setting.msgDrawType == 2 && !layer->MessageText().empty());
    const bool shown = ::IsWindowVisible(layer->m_hWnd) != FALSE;
    if (content && !shown) {
        // The layer is placed before it appears and redrawn after it, since SetLayeredMediaTime
        // skips the drawing while the layer is hidden and its picture may be out of date.
        window.PositionLayeredPanels();
        ::ShowWindow(layer->m_hWnd, SW_SHOWNOACTIVATE);
        layer->RedrawLayer();
    } else if (!content && shown) {
        ::ShowWindow(layer->m_hWnd, SW_HIDE);
    }
}

// An empty text takes the message away; the visibility check at the end then hides the layer if
// nothing else is on it.
void CBaseWnd::SetLayeredMessageText(const std::wstring& text) {
    if (!m_pLayeredWnd) return;
    m_pLayeredWnd->SetMessageText(text);
    m_pLayeredWnd->RedrawLayer();
    mainwnd::RefreshLayeredVisibility(*this);
}

// The time is stored even for a hidden layer, so that the next redraw starts from the latest
// position.
void CBaseWnd::SetLayeredMediaTime(LONGLONG position) {
    if (!m_pLayeredWnd) return;
    m_pLayeredWnd->m_llSubtitleTime = position;
    // A layer off the screen has nothing to draw; it is drawn when it comes back.
    if (m_pLayeredWnd->m_hWnd && ::IsWindowVisible(m_pLayeredWnd->m_hWnd)) m_pLayeredWnd->RedrawLayer();
}

int CBaseWnd::LayeredAreaTest(int columns, int x, int y) {
    if (!m_pLayeredWnd || !m_pLayeredWnd->m_hWnd) return 0;
    return m_pLayeredWnd->HitTestDropCell(columns, x, y);
}

LRESULT CBaseWnd::OnLayeredSettingMessage(WPARAM, LPARAM) {
    OnLayeredSettingNotify();
    return 0;
}

// Brings the layer in line with the current settings and can be repeated at will. The visibility
// check comes last because the clock, the logo and edit mode each decide whether the layer has
// content.
void CBaseWnd::OnLayeredSettingNotify() {
    CDlgLayeredWnd* layer = m_pLayeredWnd;
    if (!layer || !layer->m_hWnd) return;
    // 1. The clock, ticking every second while shown.
    if (g_setting.bLayerShowClock)
        layer->SetTimer(100, 1000, nullptr);
    else
        layer->KillTimer(100);
    layer->m_bShowClock = g_setting.bLayerShowClock ? 1 : 0;
    layer->RedrawLayer();
    // 2. The logo.
    layer->SetImageFile(g_setting.sLayerLogoFile);
    layer->m_bShowLogo = g_setting.bLayerShowLogo ? 1 : 0;
    layer->RedrawLayer();
    // 3. In edit mode the layer takes the mouse; otherwise clicks pass through.
    if (g_setting.bLayerEditMode)
        layer->ModifyStyleEx(WS_EX_TRANSPARENT, 0);
    else
        layer->ModifyStyleEx(0, WS_EX_TRANSPARENT);
    layer->RedrawLayer();
    mainwnd::RefreshLayeredVisibility(*this);
}

// ---- the full-window notice page ----

void CBaseWnd::ShowLayeredPage(const std::wstring& page, int hideDelay, int value, int repeatTimer) {
    CDlgLayeredFullWnd* notice = m_pLayeredFullWnd;
    if (!notice || !notice->m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    // The page is placed in screen coordinates, so the client area's top left corner is converted
    // first; the size needs no conversion.
    POINT corner{0, 0};
    ::ClientToScreen(m_hWnd, &corner);
    const bool loaded = notice->LoadNotifyFile(page.c_str());
    // Parsing empty input leaves the page without pictures when the file could not be loaded.
    if (!loaded) notice->ParseNotifyImages(std::string(), std::wstring());
    // The page is hidden while it is moved and resized, and is shown again once its mode is set.
    notice->ShowLayer(false);
    ::SetWindowPos(notice->m_hWnd, nullptr, corner.x, corner.y, client.Width(), client.Height(),
                   SWP_NOACTIVATE | SWP_NOZORDER);
    m_nLayeredPageValue = value;
    notice->m_bPlayMode = repeatTimer ? 1 : 0;
    if (!repeatTimer) notice->KillTimer(CDlgLayeredFullWnd::kTimerPlayState);
    notice->ShowLayer(true);
    notice->RedrawLayer();
    ::ShowWindow(notice->m_hWnd, SW_SHOWNOACTIVATE);
    // The page takes clicks. An empty one (its file missing or unreadable)
    // draws nothing and lets them through: the window layer cannot pass
    // clicks on through transparent pixels, so it stays click-through.
    if (loaded)
        notice->ModifyStyleEx(WS_EX_TRANSPARENT, 0);
    else
        notice->ModifyStyleEx(0, WS_EX_TRANSPARENT);
    if (g_setting.nScreenMode > 0) ShowOverlayPanels(1, 1, 0, 0, 1, 0);
    // A delay of zero or less starts no countdown here.
    if (hideDelay > 0) RestartLayeredHideDelay(static_cast<UINT>(hideDelay));
}

// Playing hides the full-window notice; the layer knows whether media is
// active (playing or paused).
void CBaseWnd::UpdateLayeredPanelsForPlayState() {
    // State 1 alone takes the notice away; pausing (2) leaves a visible one in place.
    if (m_nPagePlayState == 1 && IsLayeredNoticeVisible()) ShowLayeredFullWindow(false);
    if (!m_pLayeredWnd) return;
    // Playing and paused both give 1, so going from 1 to 2 and back changes nothing for the layer
    // and costs no redraw.
    const int active = (m_nPagePlayState == 1 || m_nPagePlayState == 2) ? 1 : 0;
    if (m_pLayeredWnd->m_bPlaying == active) return;
    m_pLayeredWnd->m_bPlaying = active;
    if (m_pLayeredWnd->m_hWnd) m_pLayeredWnd->RedrawLayer();
}

bool CBaseWnd::IsLayeredNoticeVisible() {
    return m_pLayeredFullWnd && mainwnd::overlay_panels::WindowShown(m_pLayeredFullWnd->m_hWnd);
}

// A page that was loaded but is hidden now gives false. The visibility test must come first, as it
// also makes sure that m_pLayeredFullWnd is not null before the path is read.
bool CBaseWnd::IsLayeredPageOnShow(const std::wstring& page) {
    return IsLayeredNoticeVisible() &&
           mainwnd::overlay_panels::SamePathIgnoringCase(m_pLayeredFullWnd->m_strDescriptionPath, page);
}

void CBaseWnd::ShowLayeredFullWindow(bool show) {
    if (m_pLayeredFullWnd && m_pLayeredFullWnd->m_hWnd) m_pLayeredFullWnd->ShowLayer(show);
}

// Stops a running countdown and a fade already under way, so the page gets the full new delay
// counted from this call.
void CBaseWnd::RestartLayeredHideDelay(UINT ms) {
    CDlgLayeredFullWnd* notice = m_pLayeredFullWnd;
    if (!notice || !notice->m_hWnd) return;
    notice->KillTimer(CDlgLayeredFullWnd::kTimerAutoHide);
    notice->KillTimer(CDlgLayeredFullWnd::kTimerFade);
    notice->SetTimer(CDlgLayeredFullWnd::kTimerAutoHide, ms, nullptr);
    notice->m_nAutoHide = static_cast<int>(ms);
}

// ---- the video host's window region ----

void CBaseWnd::RemoveVideoHostRegion(bool fullScreen) {
    auto* host = SkinControlAs<YXConWindow>(mainwnd::kSkinVideoHost);
    if (!host) return;
    // A null region gives the native window its full rectangle back. Clearing regionMode makes a
    // repeated call skip this step.
    if (host->regionMode) {
        if (host->nativeWindow && ::IsWindow(host->nativeWindow)) ::SetWindowRgn(host->nativeWindow, nullptr, TRUE);
        host->regionMode = 0;
    }
    if (!fullScreen) return;
    // Minimised out of full screen: the skin's own outline comes back.
    if (m_pSkinWnd) m_pSkinWnd->regionFromControls = 1;
    // Posted and not sent, so the refresh runs after the current change is finished.
    if (host->host && ::IsWindow(host->host)) ::PostMessageW(host->host, WM_YXSKINCONTROL_REFRESHCONTROL, 0, 0);
}

// With onlyWhenChanged equal to 1 a video area of unchanged size is skipped, even if it moved: 640
// by 360 at (0,0) and at (10,20) count as the same. Callers that changed the layout around the
// video pass 0 to force the update.
void CBaseWnd::UpdateVideoRegion(BOOL onlyWhenChanged) {
    RECT video{};
    GetVideoRect(&video);
    if (onlyWhenChanged == 1 && video.right - video.left == m_lastVideoRect.right - m_lastVideoRect.left &&
        video.bottom - video.top == m_lastVideoRect.bottom - m_lastVideoRect.top)
        return;
    // In full screen SetScreenMode lays the video out itself, so nothing is touched here.
    if (!m_pSkinWnd || g_setting.nScreenMode > 0) return;
    ShowOverlayPanels(0, 0, 0, 0, 1, 0);
    YXConBase* host = SkinControl(mainwnd::kSkinVideoHost);
    if (!host) return;
    const bool showsVideo = !m_videoLogo.logoMode;
    const bool flash = SkinControl(mainwnd::kSkinFlash1) || SkinControl(mainwnd::kSkinFlash2);
    // The host is left alone in just one case: the logo screen is on, the logo is in logoMode and
    // the skin has a flash control. Any other combination makes the host visible in its full
    // rectangle.
    if (!m_bLogoScreen || showsVideo || !flash) {
        RemoveVideoHostRegion(false);
        host->visible = 1;
        PostSkinRefresh(host);
        LayoutSkinWindow(1);
    }
    if (m_bLogoScreen) return;
    auto show = [&](UINT id, bool shown) {
        if (YXConBase* c = SkinStatic(id)) {
            c->visible = shown ? 1 : 0;
            PostSkinRefresh(c);
        }
    };
    // Static 511 stands in for the video with audio-only media, 512 while media is opening. If
    // neither applies, or the skin lacks the control, the host stays visible and the method ends.
    if (SkinStatic(511) && m_bAudioOnly) {
        show(512, false);
        show(511, true);
    } else if (SkinStatic(512) && m_iMediaLoadState == MLS_OPENING) {
        show(511, false);
        show(512, true);
    } else {
        LayoutSkinWindow(1);
        return;
    }
    // One of the two statics now covers the area, so the host made visible above is hidden again.
    host->visible = 0;
    PostSkinRefresh(host);
    show(mainwnd::kSkinWebMovieWrapper, false);
    LayoutSkinWindow(1);
}

// ---- the pop-up panel and the playlist list ----

bool CBaseWnd::PointInPopupPanel(CPoint point) {
    YXWindowMain* popup = SkinChildWindow(mainwnd::kSkinPopupPanel);
    if (!popup || !mainwnd::overlay_panels::WindowShown(popup->m_hWnd)) return false;
    // The point goes from this window's client area through the screen to the panel's. With this
    // window at (100,100) and the panel at (300,200), (250,150) becomes (350,250) and then
    // (50,50).
    POINT p = point;
    ::ClientToScreen(m_hWnd, &p);
    ::ScreenToClient(popup->m_hWnd, &p);
    RECT client{};
    ::GetClientRect(popup->m_hWnd, &client);
    return ::PtInRect(&client, p) != FALSE;
}

// The panel is known to be visible here, so the toggle closes it. Without the check above, a click
// elsewhere would open a hidden panel.
void CBaseWnd::HidePopupPanelOutside(CPoint point) {
    YXWindowMain* popup = SkinChildWindow(mainwnd::kSkinPopupPanel);
    if (!popup || !mainwnd::overlay_panels::WindowShown(popup->m_hWnd)) return;
    if (!PointInPopupPanel(point)) OnPopupPanelToggle();
}

// Takes a point in screen coordinates and returns true when the list used the wheel. False means
// the pointer is elsewhere, the list is hidden, or its rows all fit.
bool CBaseWnd::WheelScrollsPlaylist(CPoint screenPoint, short delta) {
    auto* list = SkinControlAs<YXConListBox>(mainwnd::kSkinPlaylistList);
    if (!list || !IsSkinControlVisible(mainwnd::kSkinPlaylistList)) return false;
    RECT r{};
    list->GetScreenRect(&r);
    if (!::PtInRect(&r, screenPoint)) return false;
    // Rows that fit: the height less the borders and the header.
    const int inner = list->Height() - 2 * list->cornerHeight - list->headerHeight;
    // A height of 200 with corners of 2 and a header of 20 leaves 176; rows of 20 give 8. Eight
    // items then do not scroll, nine do. The test also prevents a division by a row height of
    // zero.
    const int rows = list->itemHeight > 0 ? inner / list->itemHeight : 0;
    if (list->ItemCount() <= rows) return false;
    list->OnMouseWheel(0, delta, screenPoint.x - r.left, screenPoint.y - r.top);
    return true;
}

// This is the focus inside the skin, as the control's owner keeps it, not the system's keyboard
// focus.
bool CBaseWnd::IsPlaylistListFocused() {
    YXConBase* list = SkinControl(mainwnd::kSkinPlaylistList);
    return list && list->owner && list->owner->GetFocusedControl() == list;
}

bool CBaseWnd::PlaylistHasSelection() {
    auto* list = SkinControlAs<YXConListBox>(mainwnd::kSkinPlaylistList);
    return list && list->GetFirstSelected() != -1;
}

// ---- the drop hint ----

void CBaseWnd::ShowDropHint(const std::list<std::wstring>& paths, int x, int y) {
    if (!m_pLayeredWnd || paths.empty()) return;
    // The first path decides for the whole drag; further files are not looked at.
    const int kind = GetMediaFileKind(paths.front());
    if (kind == MEDIA_KIND_NONE) {
        HideDropHint();
        return;
    }
    // The list holds no row, one or two. It stays empty unless a subtitle is dragged over loaded
    // media, and a grid without rows does not keep the layer visible.
    std::vector<std::wstring> lines;
    if (kind == MEDIA_KIND_SUBTITLE && HasGraphObject() && HasCurrentPlaylistItem()) {
        if (m_pSubtitle || GraphHasOwnSubtitle()) {
            lines.push_back(mainwnd::StringTable(L"Lang_DragSubtitleExOpen"));
            lines.push_back(mainwnd::StringTable(L"Lang_DragSubtitleMainReplace"));
        } else {
            lines.push_back(mainwnd::StringTable(L"Lang_DragSubtitleMainOpen"));
        }
    }
    // One column, one row per choice.
    m_pLayeredWnd->SetDropGrid(1, static_cast<int>(lines.size()), x, y, lines);
    m_pLayeredWnd->RedrawLayer();
    mainwnd::RefreshLayeredVisibility(*this);
}

void CBaseWnd::UpdateDropHint(const std::list<std::wstring>& paths, int x, int y) {
    ShowDropHint(paths, x, y);
}

void CBaseWnd::HideDropHint() {
    if (!m_pLayeredWnd) return;
    // A grid of 0 by 0 ends the hint as a reason to show the layer; the visibility check then
    // hides it unless other content remains.
    m_pLayeredWnd->SetDropGrid(0, 0, 0, 0, {});
    m_pLayeredWnd->RedrawLayer();
    mainwnd::RefreshLayeredVisibility(*this);
}
