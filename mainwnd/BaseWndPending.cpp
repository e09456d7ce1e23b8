// Operations of the main window that belong to its other handler groups (the
// open path, transport, playlist, skin loading and layout, the setters behind
// the preferences, dialogs and online content). Each keeps the window usable
// until its group lands: it does nothing and answers "nothing there". None of
// them is done.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"

void CBaseWnd::RefreshPlayInfoDialog() { }
void CBaseWnd::RemoveOpenBanners() { }
HRESULT CBaseWnd::ShowDescriptorBanners(const std::wstring& path, LONGLONG position, int flag, const std::wstring& timeText) { return E_NOTIMPL; }
LRESULT CBaseWnd::OnHttpDownloadDone(WPARAM wParam, LPARAM lParam) { return 0; }
void CBaseWnd::BuildDvdTitleMenu(CMenu* menu) { }
void CBaseWnd::BuildDvdAudioMenu(CMenu* menu) { }
void CBaseWnd::BuildDvdSubtitleMenu(CMenu* menu) { }
void CBaseWnd::BuildDvdAngleMenu(CMenu* menu) { }
void CBaseWnd::BuildBookmarkMenu(CMenu* menu) { }
void CBaseWnd::BuildSecondSubtitleMenu(CMenu* second) { }
void CBaseWnd::SetLayeredMessageText(const std::wstring& text) { }
bool CBaseWnd::PreTranslateForBrowsers(MSG* pMsg) { return false; }
HWND CBaseWnd::SubtitleBrowserWindow() { return {}; }
bool CBaseWnd::IsPlaylistListFocused() { return false; }
bool CBaseWnd::PlaylistHasSelection() { return false; }
void CBaseWnd::OnSizeToFit() { }
void CBaseWnd::OnCloseAll() { }
BOOL CBaseWnd::CaptureFrameToPath(const std::wstring& path) { return 0; }
void CBaseWnd::StepLiveCommand() { }
void CBaseWnd::NavigateControlPage(const std::wstring& url, int doNotRemember) { }
void CBaseWnd::RunShutdownCountdown() { }
void CBaseWnd::ShowOverlayPanels(int bottom, int top, int left, int right, int animate, int autoHide) { }
void CBaseWnd::SetScreenMode(int mode, int arg1, int arg2) { }
void CBaseWnd::ChangeDisplayMode(BOOL active) { }
void CBaseWnd::ResizeWindowToVideo(int percent) { }
void CBaseWnd::CreateLayeredPanels() { }
void CBaseWnd::ShowLayeredPage(const std::wstring& page, int hideDelay, int value, int repeatTimer) { }
std::vector<std::pair<int, std::wstring>> CBaseWnd::CollectSubtitleLanguageNames(ISubtitle* subtitle) { return {}; }
void CBaseWnd::CreateEndpointVolumeCallback() { }
void CBaseWnd::PickRandomSkin() { }
void CBaseWnd::InitMiniAppHost() { }
void CBaseWnd::StartWebPages() { }
void CBaseWnd::SetLiveClientWindow() { }
void CBaseWnd::RefreshWebMoviePage() { }
void CBaseWnd::PrepareSearchBox() { }
void CBaseWnd::CreateTextToSpeech() { }
std::wstring CBaseWnd::MakerPageAddress(const std::wstring& page) { return {}; }
void CBaseWnd::ShowMiniBrowserOnce() { }
void CBaseWnd::TickBannerImpressions() { }
int CBaseWnd::UpdateSeekBarRange(int duration, int playable) { return 0; }
void CBaseWnd::FirePagePositionEvent() { }
void CBaseWnd::SetLayeredMediaTime(LONGLONG position) { }
void CBaseWnd::SpeakText(const std::wstring& text) { }
void CBaseWnd::SendLiveStopReport() { }
bool CBaseWnd::PlayNextDescriptorEntry() { return false; }
void CBaseWnd::RefreshControlPage() { }
void CBaseWnd::RefreshSeekRangeAfterIndex(int durationSeconds) { }
bool CBaseWnd::ParseStreamItemInfo(const std::wstring& path, mainwnd::StreamItemInfo& item) { return false; }
void CBaseWnd::ShowRenderErrorDialog(LPARAM dialog) { }
void CBaseWnd::ShowMediaFileError(const std::wstring& path, const std::wstring& text) { }
bool CBaseWnd::DvdClickAt(CPoint point, int activate) { return false; }
bool CBaseWnd::TakeBannerClick(CPoint point) { return false; }
void CBaseWnd::HidePopupPanelOutside(CPoint point) { }
bool CBaseWnd::WheelScrollsPlaylist(CPoint screenPoint, short delta) { return false; }
bool CBaseWnd::PointInPopupPanel(CPoint point) { return false; }
bool CBaseWnd::IsLayeredNoticeVisible() { return false; }
void CBaseWnd::RemoveVideoHostRegion(bool fullScreen) { }
void CBaseWnd::SetActiveImage(bool active) { }
void CBaseWnd::ForgetFirstInstanceWindow() { }
int CBaseWnd::HandleLauncherResult(int code) { return 0; }
void CBaseWnd::DestroyPlayInfoDialog() { }
void CBaseWnd::DestroyGrabBitmapDialog() { }
void CBaseWnd::SetCaptureRecordingState(bool paused) { }
void CBaseWnd::DestroyCapAudioDialog() { }
void CBaseWnd::DestroyBookmarkEditDialog() { }
bool CBaseWnd::GraphHasOwnSubtitle() { return false; }
int CBaseWnd::LayeredAreaTest(int columns, int x, int y) { return 0; }
void CBaseWnd::LoadSecondSubtitle(const std::wstring& path) { }
void CBaseWnd::LoadBookmarkFileFor(const std::wstring& mediaPath, const std::wstring& bookmarkFile) { }
void CBaseWnd::PlaceWebMovieFrameOnVideo() { }
void CBaseWnd::SetPlayPauseLook(bool pause) { }
void CBaseWnd::RecordMiniAppWatchHistory(const std::wstring& title, const std::wstring& url) { }
int CBaseWnd::MiniAppPageState() { return 0; }
void CBaseWnd::SetMiniAppPageState(int state) { }
void CBaseWnd::SetSkinBackgroundColor(UINT id, int colour) { }
void CBaseWnd::AddMiniAppBookmark() { }
void CBaseWnd::DeleteMiniAppBookmark() { }
void CBaseWnd::InstallBridge(const std::wstring& launcherIni) { }
bool CBaseWnd::IsLayeredPageOnShow(const std::wstring& page) { return false; }
void CBaseWnd::ShowLayeredFullWindow(bool show) { }
void CBaseWnd::RestartLayeredHideDelay(UINT ms) { }
void CBaseWnd::ToggleWirelessDisplayDialog() { }
void CBaseWnd::DestroyWirelessDisplayDialog() { }
void CBaseWnd::EnqueueMiniAppPage(const std::wstring& url, const std::wstring& title) { }
void CBaseWnd::SetMiniAppSeekRange() { }
void CBaseWnd::SetOnTopMode(int mode, BOOL showMessage) { }
void CBaseWnd::SetTopMost(bool topMost) { }
void CBaseWnd::StartCaptureThread(int kind) { }
void CBaseWnd::CaptureAudioToFile() { }
void CBaseWnd::AddUrlLines(const std::wstring& text) { }
void CBaseWnd::RefreshBookmarks() { }
bool CBaseWnd::ApplyPanScanPreset(const std::wstring& name) { return false; }
bool CBaseWnd::IsPanScanPresetActive(const std::wstring& name) { return false; }
void CBaseWnd::SetSubtitleExPosY(int y, BOOL showMessage) { }
void CBaseWnd::SetSubtitleSize(int charsPerLine, int fontSize) { }
int CBaseWnd::MoveWindowByGeometry(const SWindowGeometry* record) { return 0; }
int CBaseWnd::GetWindowGeometry(SWindowGeometry* record) { return 0; }
void CBaseWnd::SetAspectRatioType(int fit) { }
void CBaseWnd::SetCustomAspectRatio(int cx, int cy) { }
void CBaseWnd::SetAspectRatioMode(int type) { }
int CBaseWnd::FitWindowRectToVideo(RECT* rect, BOOL retried, BOOL raw) { return 0; }
CPlugin_dsp* CBaseWnd::LoadDspPlugin(const std::wstring& path, int moduleIndex) { return nullptr; }
void CBaseWnd::UpdateVideoRegion(BOOL onlyWhenChanged) { }
std::wstring CBaseWnd::GetPositionPercentText(double seconds) { return {}; }
bool CBaseWnd::ShiftSubtitleSync(LONGLONG offset) { return false; }
void CBaseWnd::SetSubtitleSyncStep(int step) { }
int CBaseWnd::EnableBluetoothKeys(BOOL on, BOOL store) { return 0; }
void CBaseWnd::OpenYouTubeLink(const std::wstring& url, const std::wstring& title) { }
void CBaseWnd::DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) { }
void CBaseWnd::ShowTrayIcon(BOOL reshow) { }
void CBaseWnd::DropTextLines(const std::list<std::wstring>& lines, int x, int y) { }
void CBaseWnd::ShowDropHint(const std::list<std::wstring>& paths, int x, int y) { }
void CBaseWnd::UpdateDropHint(const std::list<std::wstring>& paths, int x, int y) { }
void CBaseWnd::HideDropHint() { }
void CBaseWnd::ShowPreferences(int tab, int page) { }
void CBaseWnd::EnterFullScreen() { }
void CBaseWnd::LeaveFullScreen() { }
void CBaseWnd::RestartMainTimer() { }
void CBaseWnd::ApplyTtsSettings() { }
void CBaseWnd::OpenAudioCaptureFolder() { }
void CBaseWnd::CaptureFrameToClipboard() { }
void CBaseWnd::StepFrameBack() { }
void CBaseWnd::StepFrame() { }
void CBaseWnd::CaptureFrameToFile() { }
void CBaseWnd::OpenCaptureFolder() { }
void CBaseWnd::SetWallpaperCenter() { }
void CBaseWnd::SetWallpaperTile() { }
void CBaseWnd::SetWallpaperStretch() { }
void CBaseWnd::RemoveWallpaper() { }
void CBaseWnd::ShowSnapshotDialog() { }
void CBaseWnd::ResetSubtitleSync() { }
void CBaseWnd::SubtitleSyncForward() { }
void CBaseWnd::SubtitleSyncBackward() { }
void CBaseWnd::HandleIntroLink(int ignored) { }
void CBaseWnd::OnBrowserNewWindow(const std::wstring& url) { }
HWND CBaseWnd::GetHostWindow() { return {}; }
void CBaseWnd::ApplySubtitleStyle(CGlobalSetting* setting) { }
HWND CBaseWnd::GetPlayInfoWindow() { return {}; }
void CBaseWnd::Process() { }
void CBaseWnd::OnSearch(const std::wstring& text, BOOL restart) { }
void CBaseWnd::SetMessageFont(const SFontStyle& font) { }
