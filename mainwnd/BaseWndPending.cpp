// Operations of the main window that belong to its other handler groups (the
// open path, transport, playlist, skin loading and layout, the setters behind
// the preferences, dialogs and online content). Each keeps the window usable
// until its group lands: it does nothing and answers "nothing there". None of
// them is done.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"

void CBaseWnd::RemoveOpenBanners() { }
HRESULT CBaseWnd::ShowDescriptorBanners(const std::wstring& path, LONGLONG position, int flag, const std::wstring& timeText) { return E_NOTIMPL; }
LRESULT CBaseWnd::OnHttpDownloadDone(WPARAM wParam, LPARAM lParam) { return 0; }
void CBaseWnd::BuildDvdTitleMenu(CMenu* menu) { }
void CBaseWnd::BuildDvdAudioMenu(CMenu* menu) { }
void CBaseWnd::BuildDvdSubtitleMenu(CMenu* menu) { }
void CBaseWnd::BuildDvdAngleMenu(CMenu* menu) { }
void CBaseWnd::BuildSecondSubtitleMenu(CMenu* second) { }
void CBaseWnd::SetLayeredMessageText(const std::wstring& text) { }
bool CBaseWnd::IsPlaylistListFocused() { return false; }
bool CBaseWnd::PlaylistHasSelection() { return false; }
void CBaseWnd::CreateLayeredPanels() { }
void CBaseWnd::ShowLayeredPage(const std::wstring& page, int hideDelay, int value, int repeatTimer) { }
void CBaseWnd::PickRandomSkin() { }
void CBaseWnd::CreateTextToSpeech() { }
void CBaseWnd::TickBannerImpressions() { }
void CBaseWnd::FirePagePositionEvent() { }
void CBaseWnd::SetLayeredMediaTime(LONGLONG position) { }
void CBaseWnd::SpeakText(const std::wstring& text) { }
bool CBaseWnd::PlayNextDescriptorEntry() { return false; }
void CBaseWnd::RefreshSeekRangeAfterIndex(int durationSeconds) { }
bool CBaseWnd::ParseStreamItemInfo(const std::wstring& path, mainwnd::StreamItemInfo& item) { return false; }
bool CBaseWnd::DvdClickAt(CPoint point, int activate) { return false; }
bool CBaseWnd::TakeBannerClick(CPoint point) { return false; }
void CBaseWnd::HidePopupPanelOutside(CPoint point) { }
bool CBaseWnd::WheelScrollsPlaylist(CPoint screenPoint, short delta) { return false; }
bool CBaseWnd::PointInPopupPanel(CPoint point) { return false; }
bool CBaseWnd::IsLayeredNoticeVisible() { return false; }
void CBaseWnd::RemoveVideoHostRegion(bool fullScreen) { }
void CBaseWnd::SetActiveImage(bool active) { }
int CBaseWnd::HandleLauncherResult(int code) { return 0; }
void CBaseWnd::DestroyGrabBitmapDialog() { }
void CBaseWnd::SetCaptureRecordingState(bool paused) { }
void CBaseWnd::DestroyCapAudioDialog() { }
bool CBaseWnd::GraphHasOwnSubtitle() { return false; }
int CBaseWnd::LayeredAreaTest(int columns, int x, int y) { return 0; }
void CBaseWnd::LoadSecondSubtitle(const std::wstring& path) { }
void CBaseWnd::SetPlayPauseLook(bool pause) { }
void CBaseWnd::SetSkinBackgroundColor(UINT id, int colour) { }
void CBaseWnd::InstallBridge(const std::wstring& launcherIni) { }
bool CBaseWnd::IsLayeredPageOnShow(const std::wstring& page) { return false; }
void CBaseWnd::ShowLayeredFullWindow(bool show) { }
void CBaseWnd::RestartLayeredHideDelay(UINT ms) { }
void CBaseWnd::DestroyWirelessDisplayDialog() { }
void CBaseWnd::CaptureAudioToFile() { }
void CBaseWnd::UpdateVideoRegion(BOOL onlyWhenChanged) { }
std::wstring CBaseWnd::GetPositionPercentText(double seconds) { return {}; }
int CBaseWnd::EnableBluetoothKeys(BOOL on, BOOL store) { return 0; }
void CBaseWnd::DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) { }
void CBaseWnd::ShowDropHint(const std::list<std::wstring>& paths, int x, int y) { }
void CBaseWnd::UpdateDropHint(const std::list<std::wstring>& paths, int x, int y) { }
void CBaseWnd::HideDropHint() { }
void CBaseWnd::ShowSnapshotDialog() { }
void CBaseWnd::SetMessageFont(const SFontStyle& font) { }
