// The main window's side of the web mini-app host: the host is made once and
// attached to the skin's web-movie browser and mini browser (and let go of
// them before the skin's controls go), the page's video state, the watch
// history and favourites, pages queued into the playlist, and the seek bar's
// range while a page plays.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/WindowPlacement.h"
#include "mainwnd/SkinControlIds.h"
#include "online/MiniAppPlayer.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"

#include <algorithm>

namespace mini_app_host {

// The seek bar's range while a page plays its own video.
constexpr int kPageSeekRange = 1022320;

} // namespace mini_app_host

void CBaseWnd::InitMiniAppHost() {
    if (!m_spMiniAppPlayer) m_spMiniAppPlayer = std::make_shared<MiniAppPlayer>(&g_setting.bUseMiniappsWatchHistory);
    m_spMiniAppPlayer->Initialize(SkinControlAs<YXConBrowser>(mainwnd::kSkinWebMovie),
                                  SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser), MiniAppCallback());
}

void CBaseWnd::DetachMiniAppHost() {
    if (!m_spMiniAppPlayer) return;
    m_spMiniAppPlayer->m_view.Attach(nullptr, std::wstring());
    m_spMiniAppPlayer->m_list.Attach(nullptr, std::wstring());
}

void CBaseWnd::RecordMiniAppWatchHistory(const std::wstring&, const std::wstring& url) {
    if (m_spMiniAppPlayer) m_spMiniAppPlayer->AddWatchHistory(url);
}

int CBaseWnd::MiniAppPageState() {
    return m_spMiniAppPlayer ? m_spMiniAppPlayer->m_nPageVideoState : 0;
}

void CBaseWnd::SetMiniAppPageState(int state) {
    if (m_spMiniAppPlayer) m_spMiniAppPlayer->m_nPageVideoState = state;
}

void CBaseWnd::AddMiniAppBookmark() {
    if (m_spMiniAppPlayer) m_spMiniAppPlayer->AddCurrentBookmark();
}

void CBaseWnd::DeleteMiniAppBookmark() {
    if (m_spMiniAppPlayer && m_spMiniAppPlayer->m_spDatabase)
        m_spMiniAppPlayer->m_spDatabase->DeleteBookmark(m_spMiniAppPlayer->m_current.detaillink);
}

void CBaseWnd::EnqueueMiniAppPage(const std::wstring& url, const std::wstring& title) {
    if (!m_pPlayList) return;
    AddMiniAppItemToPlaylist(title, url);
    YXWindowMain* playlist = SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    if (!playlist || !playlist->m_hWnd || ::IsWindowVisible(playlist->m_hWnd)) return;
    Yul::DockWindowBeside(playlist->m_hWnd, m_hWnd, Yul::DockSides::RightThenLeft,
                          std::max(playlist->minTrackWidth, 0));
    playlist->visible = 1;
    ::ShowWindow(playlist->m_hWnd, SW_SHOW);
    g_setting.bShowPlayListWnd = 1;
    if (m_hWnd) SetFocus();
}

void CBaseWnd::SetMiniAppSeekRange() {
    auto* bar = SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    if (!bar) return;
    bar->SetRestrictRange(1, 0, mini_app_host::kPageSeekRange, 1);
    bar->minimum = 0;
    bar->maximum = mini_app_host::kPageSeekRange;
    bar->reverse = 0;
    bar->position = 0;
    bar->selectionStart = -1;
    bar->selectionEnd = -1;
    bar->UpdateLayout(1);
    InvalidateSkinControl(bar);
}
