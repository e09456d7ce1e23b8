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
void CBaseWnd::CreateTextToSpeech() { }
void CBaseWnd::TickBannerImpressions() { }
void CBaseWnd::SpeakText(const std::wstring& text) { }
bool CBaseWnd::PlayNextDescriptorEntry() { return false; }
void CBaseWnd::RefreshSeekRangeAfterIndex(int durationSeconds) { }
bool CBaseWnd::ParseStreamItemInfo(const std::wstring& path, mainwnd::StreamItemInfo& item) { return false; }
bool CBaseWnd::DvdClickAt(CPoint point, int activate) { return false; }
bool CBaseWnd::TakeBannerClick(CPoint point) { return false; }
int CBaseWnd::HandleLauncherResult(int code) { return 0; }
void CBaseWnd::DestroyGrabBitmapDialog() { }
void CBaseWnd::SetCaptureRecordingState(bool paused) { }
void CBaseWnd::DestroyCapAudioDialog() { }
void CBaseWnd::InstallBridge(const std::wstring& launcherIni) { }
void CBaseWnd::DestroyWirelessDisplayDialog() { }
void CBaseWnd::CaptureAudioToFile() { }
std::wstring CBaseWnd::GetPositionPercentText(double seconds) { return {}; }
int CBaseWnd::EnableBluetoothKeys(BOOL on, BOOL store) { return 0; }
void CBaseWnd::DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) { }
void CBaseWnd::ShowSnapshotDialog() { }
