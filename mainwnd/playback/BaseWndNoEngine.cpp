// Built while the playback engine's code is not in the tree: the window then
// has no graph objects and no video window, and every graph read answers as
// for a window with nothing open.

#include "mainwnd/BaseWnd.h"

void CBaseWnd::ConstructGraphObjects() {}

void CBaseWnd::StartFilterModulePreload() {}

void CBaseWnd::WaitFilterModulePreload() {}

void CBaseWnd::DestroyGraphObjects() {
    m_pGraph = nullptr;
}

int CBaseWnd::GraphPlaybackState() {
    return 0;
}

int CBaseWnd::CurrentGraphKind() {
    return 0;
}

bool CBaseWnd::PauseGraph() {
    return false;
}

bool CBaseWnd::GraphHasGraph() {
    return false;
}

bool CBaseWnd::GraphIsOpen() {
    return false;
}

LONGLONG CBaseWnd::GraphPosition() {
    return 0;
}

LONGLONG CBaseWnd::GraphDuration() {
    return 0;
}

LONGLONG CBaseWnd::GraphPlayableDuration() {
    return 0;
}

bool CBaseWnd::GraphSeekableRange(LONGLONG&, LONGLONG&) {
    return false;
}

int CBaseWnd::GraphFormatCode() {
    return 58;
}

bool CBaseWnd::GraphStopAt(LONGLONG) {
    return false;
}

bool CBaseWnd::GraphPlay(bool) {
    return false;
}

std::wstring CBaseWnd::GraphSourceErrorText() {
    return {};
}

std::wstring CBaseWnd::GraphMediaPath() {
    return {};
}

void CBaseWnd::SetVideoMessageText(const std::wstring&) {}

void CBaseWnd::GraphRefreshFilter(bool) {}

void CBaseWnd::UpdateVideoLayout() {}

bool CBaseWnd::IsNetworkPath(const std::wstring& path) {
    // Without the engine's source-type check: the schemes a stream comes by.
    for (const wchar_t* prefix : {L"http://", L"https://", L"mms://", L"rtsp://", L"www."})
        if (path.compare(0, wcslen(prefix), prefix) == 0) return true;
    return false;
}

bool CBaseWnd::PointInVideoArea(CPoint, bool emptyCountsAsHit) {
    return emptyCountsAsHit;
}

HWND CBaseWnd::VideoWindowHandle() {
    return nullptr;
}

// Without the engine there is no graph to draw a watermark.
void CBaseWnd::SetGraphWatermark(const std::wstring&, int, int, int) {}

void CBaseWnd::AdjustWatermarkForCrop(int&, int&) {}

// Without the engine there is no graph: no filters, no audio streams.
void CBaseWnd::BuildFilterMenu(CMenu* menu) {
    FillFilterMenu(menu, {});
}

void CBaseWnd::BuildAudioStreamMenu(CMenu*) {}
