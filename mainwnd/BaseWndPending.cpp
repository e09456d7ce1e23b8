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
bool CBaseWnd::PreTranslateForBrowsers(MSG* pMsg) { return false; }
HWND CBaseWnd::SubtitleBrowserWindow() { return {}; }
void CBaseWnd::NavigateControlPage(const std::wstring& url, int doNotRemember) { }
void CBaseWnd::InitMiniAppHost() { }
void CBaseWnd::StartWebPages() { }
void CBaseWnd::SetLiveClientWindow() { }
void CBaseWnd::RefreshWebMoviePage() { }
void CBaseWnd::PrepareSearchBox() { }
void CBaseWnd::CreateTextToSpeech() { }
std::wstring CBaseWnd::MakerPageAddress(const std::wstring& page) { return {}; }
void CBaseWnd::ShowMiniBrowserOnce() { }
void CBaseWnd::TickBannerImpressions() { }
void CBaseWnd::SpeakText(const std::wstring& text) { }
void CBaseWnd::SendLiveStopReport() { }
bool CBaseWnd::PlayNextDescriptorEntry() { return false; }
void CBaseWnd::RefreshControlPage() { }
void CBaseWnd::RefreshSeekRangeAfterIndex(int durationSeconds) { }
bool CBaseWnd::ParseStreamItemInfo(const std::wstring& path, mainwnd::StreamItemInfo& item) { return false; }
bool CBaseWnd::DvdClickAt(CPoint point, int activate) { return false; }
bool CBaseWnd::TakeBannerClick(CPoint point) { return false; }
int CBaseWnd::HandleLauncherResult(int code) { return 0; }
void CBaseWnd::DestroyGrabBitmapDialog() { }
void CBaseWnd::SetCaptureRecordingState(bool paused) { }
void CBaseWnd::DestroyCapAudioDialog() { }
void CBaseWnd::PlaceWebMovieFrameOnVideo() { }
void CBaseWnd::RecordMiniAppWatchHistory(const std::wstring& title, const std::wstring& url) { }
int CBaseWnd::MiniAppPageState() { return 0; }
void CBaseWnd::SetMiniAppPageState(int state) { }
void CBaseWnd::AddMiniAppBookmark() { }
void CBaseWnd::DeleteMiniAppBookmark() { }
void CBaseWnd::InstallBridge(const std::wstring& launcherIni) { }
void CBaseWnd::DestroyWirelessDisplayDialog() { }
void CBaseWnd::EnqueueMiniAppPage(const std::wstring& url, const std::wstring& title) { }
void CBaseWnd::SetMiniAppSeekRange() { }
void CBaseWnd::CaptureAudioToFile() { }
std::wstring CBaseWnd::GetPositionPercentText(double seconds) { return {}; }
int CBaseWnd::EnableBluetoothKeys(BOOL on, BOOL store) { return 0; }
void CBaseWnd::OpenYouTubeLink(const std::wstring& url, const std::wstring& title) { }
void CBaseWnd::DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) { }
void CBaseWnd::ShowSnapshotDialog() { }
void CBaseWnd::HandleIntroLink(int ignored) { }
void CBaseWnd::OnBrowserNewWindow(const std::wstring& url) { }
HWND CBaseWnd::GetHostWindow() { return {}; }
void CBaseWnd::OnSearch(const std::wstring& text, BOOL restart) { }
