// Built while the playback engine's code is not in the tree: the graph reads
// of the skin handlers answer as for nothing open, and the logo choice is
// kept without a video window to show it.

#include "mainwnd/BaseWnd.h"

#include "common/DibImage.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConBase.h"

int CBaseWnd::GraphAudioStreamCount() {
    return 0;
}

int CBaseWnd::GraphCurrentAudioStream() {
    return 0;
}

bool CBaseWnd::GraphAudioStreamName(int, std::wstring&) {
    return false;
}

double CBaseWnd::GraphRate() {
    return 0.0;
}

bool CBaseWnd::GraphAudioDelay(int&) {
    return false;
}

std::wstring CBaseWnd::GraphDisplayTitle(const std::wstring& path) {
    // The file name of a local path, the address itself for a URL.
    if (IsNetworkPath(path)) return path;
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool CBaseWnd::GraphGrabPreview(LONGLONG, std::unique_ptr<CDibImage>&) {
    return false;
}

void CBaseWnd::GraphSetRate(double) {}

void CBaseWnd::GraphDvdChapter(bool) {}

void CBaseWnd::VideoShowLogoFile(const std::wstring& path) {
    m_videoLogo.file = path;
    m_videoLogo.dataSize = 0;
}

void CBaseWnd::VideoShowLogoData(const std::vector<BYTE>& bytes) {
    m_videoLogo.file.clear();
    m_videoLogo.dataSize = bytes.size();
}

void CBaseWnd::VideoSetLogoLook(int pictureMode, COLORREF background) {
    m_videoLogo.pictureMode = pictureMode;
    m_videoLogo.background = background;
}

bool CBaseWnd::VideoHasLogo() {
    return !m_videoLogo.file.empty() || m_videoLogo.dataSize > 0;
}

void CBaseWnd::VideoSetLogoMode(bool shown) {
    m_videoLogo.logoMode = shown;
}

void CBaseWnd::VideoInvalidate() {}

RECT CBaseWnd::CurrentVideoRect() {
    RECT r{};
    if (YXConBase* host = SkinControl(mainwnd::kSkinVideoHost)) host->GetScreenRect(&r);
    return r;
}

bool CBaseWnd::IsDmbGraph() {
    return false;
}

int CBaseWnd::DmbSignalLevel() {
    return 0;
}

bool CBaseWnd::DmbCurrentChannel(int&, int&) {
    return false;
}

std::wstring CBaseWnd::DmbRecordFilePath() {
    return {};
}

bool CBaseWnd::DmbStartRecording(const std::wstring&) {
    return false;
}

void CBaseWnd::DmbStopRecording() {}

void CBaseWnd::RunDmbRecordingDialog(int, HWND) {}

void CBaseWnd::RunDmbTimerRecordDialog(const SDMB_TimerRecordInfo*) {}
