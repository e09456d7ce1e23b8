// The graph reads of the skin handlers and the logo of the video window, over
// the engine's graph objects. The mobile-TV graphs come with the engine's
// special graphs; until then no graph is a mobile-TV graph.

#include "mainwnd/BaseWnd.h"

#include "common/DibImage.h"
#include "engine/DmbRecordDialogs.h"
#include "engine/GraphDMB.h"
#include "engine/GraphMain.h"
#include "engine/GraphStandard.h"
#include "engine/GraphThumbnailMaker.h"
#include "engine/VideoWnd.h"

// Answers questions about the playing graph and passes commands to it, and keeps the record of the
// video window's logo. Functions that use the graph copy m_pGraph into a local once, so the null
// test and the call work on the same pointer; without a suitable graph they return zero, false or
// an empty text, or do nothing. The mobile-TV functions also require the graph to be a CGraphDMB.
// Logo changes are written to m_videoLogo first and reach m_wndVideo only if it exists, so
// VideoHasLogo can answer without a window.
int CBaseWnd::GraphAudioStreamCount() {
    CGraphMain* graph = m_pGraph;
    int count = 0;
    if (graph) graph->GetAudioStreamCount(&count);
    return count;
}

// 0 is returned both for the first stream and when there is no graph; GraphAudioStreamCount tells
// the two apart.
int CBaseWnd::GraphCurrentAudioStream() {
    CGraphMain* graph = m_pGraph;
    int index = 0;
    if (graph) graph->GetCurrentAudioStream(&index);
    return index;
}

// On failure the caller's name is left as it was. The length goes in as the buffer's capacity of
// 260 characters.
bool CBaseWnd::GraphAudioStreamName(int index, std::wstring& name) {
    CGraphMain* graph = m_pGraph;
    if (!graph) return false;
    wchar_t buffer[260] = {};
    int length = 260;
    if (FAILED(graph->GetAudioStreamName(index, buffer, &length))) return false;
    name = buffer;
    return true;
}

// 0.0 means that there is no graph, so test for it before dividing by the rate.
double CBaseWnd::GraphRate() {
    CGraphMain* graph = m_pGraph;
    return graph ? graph->GetRate() : 0.0;
}

bool CBaseWnd::GraphAudioDelay(int& milliseconds) {
    CGraphMain* graph = m_pGraph;
    return graph && SUCCEEDED(graph->GetAudioDelay(&milliseconds));
}

std::wstring CBaseWnd::GraphDisplayTitle(const std::wstring& path) {
    CGraphMain* graph = m_pGraph;
    if (graph) return graph->GetDisplayTitle(path.c_str());
    const size_t slash = path.find_last_of(L'/');
    // Without a graph a local path is cut after its last slash, so "/media/a.mkv" gives "a.mkv".
    // Network paths and names without a slash are returned whole.
    return IsNetworkPath(path) || slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool CBaseWnd::GraphGrabPreview(LONGLONG time, std::unique_ptr<CDibImage>& picture) {
    // The cast gives null both for no graph and for one that can't make thumbnails, so a single
    // test covers both.
    auto* thumbnails = dynamic_cast<GraphThumbnailMaker*>(m_pGraph.load());
    return thumbnails && thumbnails->GrabFrame(time, picture);
}

void CBaseWnd::GraphSetRate(double rate) {
    if (CGraphMain* graph = m_pGraph) graph->SetRate(rate);
}

void CBaseWnd::GraphDvdChapter(bool) {
    // The DVD graph comes with the engine's special graphs.
}

// A logo comes from a file or from data, never both: each setter resets the other's field. An
// empty path therefore leaves no logo recorded.
void CBaseWnd::VideoShowLogoFile(const std::wstring& path) {
    m_videoLogo.file = path;
    m_videoLogo.dataSize = 0;
    if (m_wndVideo) m_wndVideo->ShowImageFile(path);
}

void CBaseWnd::VideoShowLogoData(const std::vector<BYTE>& bytes) {
    m_videoLogo.file.clear();
    // Only the size is recorded, not the bytes, which is enough for VideoHasLogo but not for
    // showing the picture again from the record.
    m_videoLogo.dataSize = bytes.size();
    if (m_wndVideo) m_wndVideo->ShowImageData(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Sets the window's fields directly and requests no repaint; VideoInvalidate does that.
void CBaseWnd::VideoSetLogoLook(int pictureMode, COLORREF background) {
    m_videoLogo.pictureMode = pictureMode;
    m_videoLogo.background = background;
    if (m_wndVideo) {
        m_wndVideo->m_nBackgroundMode = pictureMode;
        m_wndVideo->m_crBackground = background;
    }
}

bool CBaseWnd::VideoHasLogo() {
    return !m_videoLogo.file.empty() || m_videoLogo.dataSize > 0;
}

// The mode is recorded even before the window has a handle, but is passed on only once it has one.
void CBaseWnd::VideoSetLogoMode(bool shown) {
    m_videoLogo.logoMode = shown;
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->SetLogoMode(shown ? TRUE : FALSE);
}

void CBaseWnd::VideoInvalidate() {
    if (m_wndVideo && m_wndVideo->m_hWnd) ::InvalidateRect(m_wndVideo->m_hWnd, nullptr, FALSE);
}

RECT CBaseWnd::CurrentVideoRect() {
    RECT r{};
    if (!m_wndVideo || !m_wndVideo->m_hWnd) return r;
    // The rectangle is relative to the video window. Mapping its two corners to a null target
    // turns them into screen coordinates.
    r = m_wndVideo->GetVideoRect();
    ::MapWindowPoints(m_wndVideo->m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool CBaseWnd::IsDmbGraph() {
    return dynamic_cast<CGraphDMB*>(m_pGraph.load()) != nullptr;
}

int CBaseWnd::DmbSignalLevel() {
    auto* graph = dynamic_cast<CGraphDMB*>(m_pGraph.load());
    return graph ? graph->GetSignalStrength() : 0;
}

// Both ids are taken from one copy of the channel, so they belong together. Without a mobile-TV
// graph the outputs keep their old values.
bool CBaseWnd::DmbCurrentChannel(int& ensembleId, int& serviceId) {
    auto* graph = dynamic_cast<CGraphDMB*>(m_pGraph.load());
    if (!graph) return false;
    const SDMB_ChannelInfo channel = graph->GetChannel();
    ensembleId = static_cast<int>(channel.nEnsembleKey);
    serviceId = static_cast<int>(channel.nServiceId);
    return true;
}

std::wstring CBaseWnd::DmbRecordFilePath() {
    auto* graph = dynamic_cast<CGraphDMB*>(m_pGraph.load());
    return graph ? graph->GetRecordFilePath() : std::wstring();
}

bool CBaseWnd::DmbStartRecording(const std::wstring& file) {
    auto* graph = dynamic_cast<CGraphDMB*>(m_pGraph.load());
    return graph && SUCCEEDED(graph->StartRecording(file));
}

void CBaseWnd::DmbStopRecording() {
    if (auto* graph = dynamic_cast<CGraphDMB*>(m_pGraph.load())) graph->StopRecording();
}

void CBaseWnd::RunDmbRecordingDialog(int seconds, HWND owner) {
    auto* graph = dynamic_cast<CGraphDMB*>(m_pGraph.load());
    if (!graph) return;
    CDlgDmbRecording dialog(graph, seconds, owner ? CWnd::FromHandle(owner) : nullptr);
    RunModalDialog(dialog);
}

// Needs no running graph, unlike RunDmbRecordingDialog, and takes this window as its parent.
void CBaseWnd::RunDmbTimerRecordDialog(const SDMB_TimerRecordInfo* prefill) {
    CDlgDmbTimerRecord dialog(prefill, this);
    RunModalDialog(dialog);
}
