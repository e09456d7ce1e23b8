// Operations of the main window that belong to its other handler groups (the
// open path, transport, playlist, skin loading and layout, the setters behind
// the preferences, dialogs and online content). Each keeps the window usable
// until its group lands: it does nothing and answers "nothing there". None of
// them is done.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"

void CBaseWnd::BuildSecondSubtitleMenu(CMenu* second) { }
void CBaseWnd::SetLayeredMessageText(const std::wstring& text) { }
bool CBaseWnd::PreTranslateForBrowsers(MSG* pMsg) { return false; }
HWND CBaseWnd::SubtitleBrowserWindow() { return {}; }
bool CBaseWnd::IsPlaylistListFocused() { return false; }
bool CBaseWnd::PlaylistHasSelection() { return false; }
void CBaseWnd::NavigateControlPage(const std::wstring& url, int doNotRemember) { }
void CBaseWnd::CreateLayeredPanels() { }
void CBaseWnd::ShowLayeredPage(const std::wstring& page, int hideDelay, int value, int repeatTimer) { }
void CBaseWnd::PickRandomSkin() { }
void CBaseWnd::InitMiniAppHost() { }
void CBaseWnd::StartWebPages() { }
void CBaseWnd::SetLiveClientWindow() { }
void CBaseWnd::RefreshWebMoviePage() { }
void CBaseWnd::PrepareSearchBox() { }
std::wstring CBaseWnd::MakerPageAddress(const std::wstring& page) { return {}; }
void CBaseWnd::ShowMiniBrowserOnce() { }
void CBaseWnd::FirePagePositionEvent() { }
void CBaseWnd::SetLayeredMediaTime(LONGLONG position) { }
void CBaseWnd::SendLiveStopReport() { }
void CBaseWnd::RefreshControlPage() { }
void CBaseWnd::HidePopupPanelOutside(CPoint point) { }
bool CBaseWnd::WheelScrollsPlaylist(CPoint screenPoint, short delta) { return false; }
bool CBaseWnd::PointInPopupPanel(CPoint point) { return false; }
bool CBaseWnd::IsLayeredNoticeVisible() { return false; }
void CBaseWnd::RemoveVideoHostRegion(bool fullScreen) { }
void CBaseWnd::SetActiveImage(bool active) { }
void CBaseWnd::DestroyGrabBitmapDialog() { }
void CBaseWnd::SetCaptureRecordingState(bool paused) { }
bool CBaseWnd::GraphHasOwnSubtitle() { return false; }
int CBaseWnd::LayeredAreaTest(int columns, int x, int y) { return 0; }
void CBaseWnd::LoadSecondSubtitle(const std::wstring& path) { }
void CBaseWnd::PlaceWebMovieFrameOnVideo() { }
void CBaseWnd::SetPlayPauseLook(bool pause) { }
void CBaseWnd::RecordMiniAppWatchHistory(const std::wstring& title, const std::wstring& url) { }
int CBaseWnd::MiniAppPageState() { return 0; }
void CBaseWnd::SetMiniAppPageState(int state) { }
void CBaseWnd::SetSkinBackgroundColor(UINT id, int colour) { }
void CBaseWnd::AddMiniAppBookmark() { }
void CBaseWnd::DeleteMiniAppBookmark() { }
bool CBaseWnd::IsLayeredPageOnShow(const std::wstring& page) { return false; }
void CBaseWnd::ShowLayeredFullWindow(bool show) { }
void CBaseWnd::RestartLayeredHideDelay(UINT ms) { }
void CBaseWnd::DestroyWirelessDisplayDialog() { }
void CBaseWnd::EnqueueMiniAppPage(const std::wstring& url, const std::wstring& title) { }
void CBaseWnd::SetMiniAppSeekRange() { }
void CBaseWnd::UpdateVideoRegion(BOOL onlyWhenChanged) { }
void CBaseWnd::OpenYouTubeLink(const std::wstring& url, const std::wstring& title) { }
void CBaseWnd::ShowDropHint(const std::list<std::wstring>& paths, int x, int y) { }
void CBaseWnd::UpdateDropHint(const std::list<std::wstring>& paths, int x, int y) { }
void CBaseWnd::HideDropHint() { }
void CBaseWnd::ShowSnapshotDialog() { }
void CBaseWnd::HandleIntroLink(int ignored) { }
void CBaseWnd::OnBrowserNewWindow(const std::wstring& url) { }
HWND CBaseWnd::GetHostWindow() { return {}; }
void CBaseWnd::OnSearch(const std::wstring& text, BOOL restart) { }
void CBaseWnd::SetMessageFont(const SFontStyle& font) { }
