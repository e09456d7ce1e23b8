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
void CBaseWnd::SelectPlaylistEntry(int index) { }
std::wstring CBaseWnd::PlaylistPathAt(int index) { return {}; }
void CBaseWnd::SetLayeredMessageText(const std::wstring& text) { }
bool CBaseWnd::PreTranslateForBrowsers(MSG* pMsg) { return false; }
HWND CBaseWnd::SubtitleBrowserWindow() { return {}; }
bool CBaseWnd::IsPlaylistListFocused() { return false; }
bool CBaseWnd::PlaylistHasSelection() { return false; }
void CBaseWnd::OpenMedia(COpenMediaSrc* request) { }
void CBaseWnd::CloseMedia(int argument) { }
void CBaseWnd::OnSizeToFit() { }
void CBaseWnd::OnCloseAll() { }
BOOL CBaseWnd::CaptureFrameToPath(const std::wstring& path) { return 0; }
void CBaseWnd::NotifyPagesPlayState() { }
void CBaseWnd::DispatchTrigger(const std::wstring& trigger, int type) { }
int CBaseWnd::OpenPlaylistEntry(CKezInfo* item) { return 0; }
int CBaseWnd::MakeOpenRequestFromEntry(COpenMediaSrc* request, CKezInfo* descriptor, int entry) { return 0; }
void CBaseWnd::AddMiniAppItemToPlaylist(const std::wstring& title, const std::wstring& url) { }
void CBaseWnd::OnPlaylistPrevious() { }
void CBaseWnd::StepLiveCommand() { }
void CBaseWnd::NavigateControlPage(const std::wstring& url, int doNotRemember) { }
bool CBaseWnd::GetRepeatRange(LONGLONG& start, LONGLONG& end) { return false; }
bool CBaseWnd::GetRepeatRangeSeconds(int& startSeconds, int& endSeconds) { return false; }
void CBaseWnd::RunShutdownCountdown() { }
void CBaseWnd::ShowOverlayPanels(int bottom, int top, int left, int right, int animate, int autoHide) { }
bool CBaseWnd::IsChannelWindowVisible() { return false; }
void CBaseWnd::ShowChannelWindow(int quiet) { }
void CBaseWnd::OnChannelHide() { }
void CBaseWnd::SetScreenMode(int mode, int arg1, int arg2) { }
void CBaseWnd::UpdateMaximizeButton(int flag) { }
void CBaseWnd::LayoutSkinWindow(int flag) { }
void CBaseWnd::ChangeDisplayMode(BOOL active) { }
void CBaseWnd::ResizeWindowToVideo(int percent) { }
void CBaseWnd::ApplyWindowTransparency(int percent) { }
void CBaseWnd::CreateLayeredPanels() { }
void CBaseWnd::UpdateLogoScreen(int flag) { }
void CBaseWnd::OnPanelHideTimer() { }
bool CBaseWnd::IsCursorOverWindow() { return false; }
void CBaseWnd::UpdateTrayTip() { }
void CBaseWnd::ShowLayeredPage(const std::wstring& page, int hideDelay, int value, int repeatTimer) { }
bool CBaseWnd::CanScaleSubtitleToVideo() { return false; }
std::vector<std::pair<int, std::wstring>> CBaseWnd::CollectSubtitleLanguageNames(ISubtitle* subtitle) { return {}; }
bool CBaseWnd::GetMenuPosBelowControl(UINT controlId, int itemCount, POINT& point, UINT& flags) { return false; }
void CBaseWnd::CreatePlaylist() { }
void CBaseWnd::CreateEndpointVolumeCallback() { }
void CBaseWnd::PickRandomSkin() { }
// A window without a skin until skin loading lands.
bool CBaseWnd::OpenSkin(const std::wstring& skinName, const std::wstring& descriptionFile) { return true; }
void CBaseWnd::PlaceSideWindows() { }
void CBaseWnd::InitMiniAppHost() { }
void CBaseWnd::StartWebPages() { }
void CBaseWnd::SetLiveClientWindow() { }
void CBaseWnd::RefreshWebMoviePage() { }
void CBaseWnd::PrepareSearchBox() { }
void CBaseWnd::CreateTextToSpeech() { }
std::wstring CBaseWnd::MakerPageAddress(const std::wstring& page) { return {}; }
void CBaseWnd::OnDmbTimer() { }
void CBaseWnd::ShowMiniBrowserOnce() { }
void CBaseWnd::TickBannerImpressions() { }
int CBaseWnd::UpdateSeekBarRange(int duration, int playable) { return 0; }
void CBaseWnd::FirePagePositionEvent() { }
void CBaseWnd::SetLayeredMediaTime(LONGLONG position) { }
void CBaseWnd::SpeakText(const std::wstring& text) { }
void CBaseWnd::CheckTimedRecordings() { }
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
void CBaseWnd::SortPlaylist(BOOL descending) { }
bool CBaseWnd::GraphHasOwnSubtitle() { return false; }
int CBaseWnd::LayeredAreaTest(int columns, int x, int y) { return 0; }
void CBaseWnd::LoadSecondSubtitle(const std::wstring& path) { }
void CBaseWnd::LoadBookmarkFileFor(const std::wstring& mediaPath, const std::wstring& bookmarkFile) { }
void CBaseWnd::PlaceWebMovieFrameOnVideo() { }
void CBaseWnd::NavigateSkinBrowser(UINT id, const std::wstring& url) { }
void CBaseWnd::SetPlayPauseLook(bool pause) { }
void CBaseWnd::RecordMiniAppWatchHistory(const std::wstring& title, const std::wstring& url) { }
int CBaseWnd::MiniAppPageState() { return 0; }
void CBaseWnd::SetMiniAppPageState(int state) { }
void CBaseWnd::SetSkinStateValue(UINT id, int value) { }
void CBaseWnd::SetSkinBackgroundColor(UINT id, int colour) { }
void CBaseWnd::SetSkinButtonImage(UINT id, int image) { }
void CBaseWnd::AddMiniAppBookmark() { }
void CBaseWnd::DeleteMiniAppBookmark() { }
void CBaseWnd::InstallBridge(const std::wstring& launcherIni) { }
bool CBaseWnd::IsLayeredPageOnShow(const std::wstring& page) { return false; }
void CBaseWnd::ShowLayeredFullWindow(bool show) { }
void CBaseWnd::RestartLayeredHideDelay(UINT ms) { }
void CBaseWnd::ToggleWirelessDisplayDialog() { }
void CBaseWnd::DestroyWirelessDisplayDialog() { }
void CBaseWnd::EnqueueMiniAppPage(const std::wstring& url, const std::wstring& title) { }
int CBaseWnd::FindPlaylistEntryByPath(const std::wstring& path) { return 0; }
void CBaseWnd::RemoveAllPlaylistEntries() { }
void CBaseWnd::SelectPlaylistEntryByPath(const std::wstring& path) { }
bool CBaseWnd::SetSkinSliderPos(UINT id, int value) { return false; }
void CBaseWnd::SetMiniAppSeekRange() { }
bool CBaseWnd::CallSkinScriptIfDefined(const std::wstring& function) { return false; }
void CBaseWnd::SetOnTopMode(int mode, BOOL showMessage) { }
void CBaseWnd::SetTopMost(bool topMost) { }
void CBaseWnd::SetAudioFilterMode(int mode) { }
void CBaseWnd::SetAudioFilterOption19(int value) { }
void CBaseWnd::SetAudioFilterOption21(int value) { }
void CBaseWnd::SetAudioGainDb(int decibels) { }
void CBaseWnd::StartCaptureThread(int kind) { }
void CBaseWnd::CaptureAudioToFile() { }
void CBaseWnd::StopAudioCapture() { }
bool CBaseWnd::GetAudioCaptureFile(wchar_t* buffer) { return false; }
void CBaseWnd::ClearPlaylist() { }
void CBaseWnd::AddUrlToPlaylist(const std::wstring& url, const std::wstring& subtitlePath) { }
void CBaseWnd::AddFileToPlaylist(const std::list<std::wstring>& paths) { }
int CBaseWnd::CollectFolderMediaFiles(const std::wstring& folder, std::list<std::wstring>& files, BOOL includeSubfolders) { return 0; }
int CBaseWnd::PlayFirstPlaylistItem(BOOL skipIfOpen) { return 0; }
int CBaseWnd::PlayNextPlaylistItem() { return 0; }
int CBaseWnd::PlayPlaylistItemAt(int index) { return 0; }
int CBaseWnd::HasCurrentPlaylistItem() { return 0; }
int CBaseWnd::GetPlaylistCount() { return 0; }
void CBaseWnd::AddToPlaylist(const std::wstring& title, const std::wstring& path, const std::wstring& subtitlePath, BOOL literal, const std::wstring& text1, const std::wstring& text2, const std::wstring& text3, BOOL keepAds, int linkKind) { }
int CBaseWnd::PlayPlaylistItemByPath(const std::wstring& path) { return 0; }
std::wstring CBaseWnd::GetPlaylistTitle(const std::wstring& path) { return {}; }
std::wstring CBaseWnd::GetPlaylistPositionText() { return {}; }
std::wstring CBaseWnd::GetMediaTitle() { return {}; }
void CBaseWnd::ShowPlaylistPopupMenu(UINT menuId) { }
void CBaseWnd::DeletePlaylistEntries(BOOL selectedRows, BOOL toTrash, BOOL currentOnly, const wchar_t* question) { }
int CBaseWnd::PlayRandomPlaylistItem() { return 0; }
void CBaseWnd::AddUrlLines(const std::wstring& text) { }
bool CBaseWnd::IsPlaylistVisible() { return false; }
void CBaseWnd::PreparePlaylistMenu(CMenu* menu, UINT menuId) { }
int CBaseWnd::HandlePlaylistMenuCommand(UINT commandId) { return 0; }
void CBaseWnd::ShowPlaylistContextMenu(int screenX, int screenY) { }
void CBaseWnd::RefreshBookmarks() { }
void CBaseWnd::SetDeblocking(int cx, int cy, int quality) { }
void CBaseWnd::SetSoften(BOOL on, int value) { }
void CBaseWnd::SetSharpen(BOOL on, int value) { }
void CBaseWnd::SetNoise(BOOL on, int value, BOOL colour) { }
void CBaseWnd::SetDeinterlace(int mode) { }
void CBaseWnd::SetResizeOption1(BOOL on) { }
void CBaseWnd::SetResizeOption2(BOOL on) { }
bool CBaseWnd::ApplyPanScanPreset(const std::wstring& name) { return false; }
bool CBaseWnd::IsPanScanPresetActive(const std::wstring& name) { return false; }
void CBaseWnd::SetOutputOffsetEnabled(BOOL on) { }
void CBaseWnd::SetLumaOffsetX(int offset) { }
void CBaseWnd::SetLumaOffsetY(int offset) { }
void CBaseWnd::SetChromaOffsetX(int offset) { }
void CBaseWnd::SetChromaOffsetY(int offset) { }
void CBaseWnd::ToggleSubtitles() { }
void CBaseWnd::SetSubtitleRenderMode(int mode) { }
bool CBaseWnd::SetSubtitleFont(const SFontStyle* style) { return false; }
void CBaseWnd::SetSubtitlePosition(int x, int y, BOOL showMessage) { }
void CBaseWnd::SetSubtitleExPosY(int y, BOOL showMessage) { }
void CBaseWnd::SetSubtitleMargins(int x, int y) { }
void CBaseWnd::SetSubtitleExtraStyle(int charSpacing, int lineSpacing) { }
void CBaseWnd::SetSubtitleAlignment(BOOL leftAligned) { }
int CBaseWnd::SetSubtitleAutoSize(BOOL on, int charsPerLine) { return 0; }
void CBaseWnd::SetSubtitleSize(int charsPerLine, int fontSize) { }
void CBaseWnd::ToggleMessages() { }
void CBaseWnd::SetMessageRenderMode(int mode) { }
bool CBaseWnd::SetMessageFont(const SFontStyle* style) { return false; }
void CBaseWnd::SetMessagePosXY(int x, int y) { }
void CBaseWnd::SetMessageMarginXY(int x, int y) { }
void CBaseWnd::SetMessageSpacing(int charSpacing, int lineSpacing) { }
void CBaseWnd::SetMessageExtraStyle(int milliseconds) { }
void CBaseWnd::SetMessageAutoSize(BOOL on, int charsPerLine) { }
void CBaseWnd::SetResizeMethod(int cropMethod) { }
SZoomRatio CBaseWnd::SetZoomRatio(int r1, int r2) { return {}; }
int CBaseWnd::SetZoomPosition(int position) { return 0; }
SZoomPixels CBaseWnd::SetZoomPixels(int left, int right, int top, int bottom) { return {}; }
void CBaseWnd::SetBorderColor(COLORREF colour) { }
int CBaseWnd::OpenMediaItem(const std::wstring& title, const std::wstring& path, int autoPlay, const std::wstring& subtitlePath) { return 0; }
int CBaseWnd::LoadSubtitleFile(const std::wstring& path) { return 0; }
int CBaseWnd::SetSubtitle(ISubtitle* subtitle) { return 0; }
void CBaseWnd::SetBrightness(int value, BOOL moveSlider, BOOL showMessage) { }
void CBaseWnd::SetContrast(int value, BOOL moveSlider, BOOL showMessage) { }
void CBaseWnd::SetSaturation(int value, BOOL moveSlider, BOOL showMessage) { }
void CBaseWnd::SetHue(int value) { }
void CBaseWnd::SetFlipInput(BOOL on) { }
void CBaseWnd::SetFlipOutput(BOOL on) { }
void CBaseWnd::SetMirrorInput(BOOL on) { }
void CBaseWnd::SetMirrorOutput(BOOL on) { }
void CBaseWnd::SetRotation(BOOL on) { }
void CBaseWnd::SetVideoOutputOption(int colourKey) { }
void CBaseWnd::SetColorSpaceMode(int fourccChoice) { }
int CBaseWnd::MoveWindowByGeometry(const SWindowGeometry* record) { return 0; }
int CBaseWnd::GetWindowGeometry(SWindowGeometry* record) { return 0; }
void CBaseWnd::SetAspectRatioType(int fit) { }
void CBaseWnd::SetCustomAspectRatio(int cx, int cy) { }
void CBaseWnd::SetAspectRatioMode(int type) { }
int CBaseWnd::FitWindowRectToVideo(RECT* rect, BOOL retried, BOOL raw) { return 0; }
CPlugin_dsp* CBaseWnd::LoadDspPlugin(const std::wstring& path, int moduleIndex) { return nullptr; }
void CBaseWnd::SetEqualizerEnabled(BOOL on) { }
void CBaseWnd::SetEqualizerBand(int band, int value) { }
void CBaseWnd::SetNormalizerEnabled(BOOL on) { }
void CBaseWnd::SetNormalizerLevel(int volume) { }
void CBaseWnd::SetNormalizerAmplify(BOOL on) { }
void CBaseWnd::SetVolumeLimit100(BOOL on) { }
void CBaseWnd::SetVoiceFilter(int filter) { }
void CBaseWnd::SetReverbEnabled(BOOL on) { }
void CBaseWnd::SetReverbParams(int level, int frequency, int delay) { }
void CBaseWnd::SetSurroundEnabled(BOOL on) { }
void CBaseWnd::SetSurroundLevel(int level) { }
int CBaseWnd::ChangeSkin(const std::wstring& skinName, const std::wstring& descriptionFile) { return 0; }
void CBaseWnd::SetColorTheme(int index) { }
void CBaseWnd::ResizeMainWindowBy(int dx, int dy) { }
void CBaseWnd::SetLogoImage(const std::wstring& file, int pictureMode, COLORREF background) { }
void CBaseWnd::ShowLogoScreen(BOOL show) { }
void CBaseWnd::UpdateVideoRegion(BOOL onlyWhenChanged) { }
void CBaseWnd::SetHideSkinWhilePlaying(BOOL flag) { }
BOOL CBaseWnd::SetDvdSubtitleGuard(BOOL flag) { return 0; }
bool CBaseWnd::SeekTo(double seconds, int seekType) { return false; }
std::wstring CBaseWnd::GetPositionPercentText(double seconds) { return {}; }
void CBaseWnd::SetSeekPreview(BOOL on) { }
bool CBaseWnd::ShiftSubtitleSync(LONGLONG offset) { return false; }
void CBaseWnd::SetSubtitleSyncStep(int step) { }
void CBaseWnd::SetSectionSkipEnabled(BOOL on) { }
void CBaseWnd::SetSkipStart(BOOL on, int seconds) { }
void CBaseWnd::SetSkipEnd(BOOL on, int seconds) { }
int CBaseWnd::EnableBluetoothKeys(BOOL on, BOOL store) { return 0; }
void CBaseWnd::OpenYouTubeLink(const std::wstring& url, const std::wstring& title) { }
void CBaseWnd::DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) { }
void CBaseWnd::RequestCloseMedia(BOOL final) { }
void CBaseWnd::NotifyAdFlashPlayState() { }
void CBaseWnd::ShowAdControls(BOOL show) { }
void CBaseWnd::ShowTrayIcon(BOOL reshow) { }
std::wstring CBaseWnd::GetCurrentMediaPath() { return {}; }
std::wstring CBaseWnd::GetRequestSubtitlePath() { return {}; }
std::wstring CBaseWnd::GetSubtitlePathForMedia(int mode) { return {}; }
void CBaseWnd::DropTextLines(const std::list<std::wstring>& lines, int x, int y) { }
void CBaseWnd::ShowDropHint(const std::list<std::wstring>& paths, int x, int y) { }
void CBaseWnd::UpdateDropHint(const std::list<std::wstring>& paths, int x, int y) { }
void CBaseWnd::HideDropHint() { }
void CBaseWnd::ShowPreferences(int tab, int page) { }
void CBaseWnd::ReloadChannelPage() { }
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
void CBaseWnd::OpenSkinBrowser() { }
void CBaseWnd::ResetSubtitleSync() { }
void CBaseWnd::SubtitleSyncForward() { }
void CBaseWnd::SubtitleSyncBackward() { }
void CBaseWnd::HandleIntroLink(int ignored) { }
void CBaseWnd::OnBrowserNewWindow(const std::wstring& url) { }
HWND CBaseWnd::GetHostWindow() { return {}; }
void CBaseWnd::ApplySubtitleStyle(CGlobalSetting* setting) { }
void CBaseWnd::SetMessageFont(const SFontStyle& font) { }
HWND CBaseWnd::GetPlayInfoWindow() { return {}; }
void CBaseWnd::Process() { }
void CBaseWnd::OnSearch(const std::wstring& text, BOOL restart) { }
