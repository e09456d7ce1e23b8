// Frame capture: the current frame to the clipboard, to a BMP or JPEG file or
// as the wallpaper; bursts of frames by the video filter or, when it cannot,
// by the capture thread; the capture folder; a frame to a given path for
// remote control. The capture parameters are shared with the capture thread
// and kept under their own lock.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/ClipboardFunctions.h"
#include "common/DebugTrace.h"
#include "common/DibImage.h"
#include "common/PathFunctions.h"
#include "common/ThreadModule.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "filters/yvf/IYvf.h"
#include "mainwnd/OpenMediaSrc.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "online/MediaInfo.h"
#include "online/PlayListMain.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Time.h"
#include "platform/core/WriteWatch.h"
#include "platform/text/Compare.h"
#include "platform/text/Format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Longest base name (folder and title) a capture file is named from.
constexpr size_t kCaptureMaxBase = 230;

bool CaptureGraphReady(CGraphMain* graph) {
    if (!graph) return false;
    const int state = graph->GetPlaybackState();
    return state == 3 || state == 4;
}

// A JPEG written to its end: the start-of-image marker first and the
// end-of-image marker last.
bool IsWholeJpegFile(const std::wstring& path) {
    std::FILE* file = std::fopen(vek::PathToNative(path).c_str(), "rb");
    if (!file) return false;
    unsigned char head[2] = {}, tail[2] = {};
    const bool whole = std::fread(head, 1, 2, file) == 2 && std::fseek(file, -2, SEEK_END) == 0 &&
                       std::fread(tail, 1, 2, file) == 2 && std::ftell(file) > 4;
    std::fclose(file);
    return whole && head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
}

// Serves the thread's messages for about `ms`: pre-translated and dispatched as
// the main loop does. False on WM_QUIT, which is left for the main loop.
bool ServeMessagesFor(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            if (AfxPreTranslateMessage(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const DWORD now = GetTickCount();
        if (static_cast<int>(end - now) <= 0) return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
    }
}

std::wstring CaptureWithSlash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    return folder;
}

} // namespace

// A title or media name made into one plain file name: separators become
// "_", leading dots and blanks go; nothing usable gives the empty text.
std::wstring CBaseWnd::CapturePlainName(const std::wstring& text) {
    std::wstring name = text;
    for (wchar_t& c : name)
        if (c == L'/' || c == L'\\' || c == L'\0') c = L'_';
    const size_t first = name.find_first_not_of(L". ");
    return first == std::wstring::npos ? std::wstring() : name.substr(first);
}

std::wstring CBaseWnd::CaptureDisplayTitle() {
    CGraphMain* graph = m_pGraph.load();
    const std::wstring path = GetCurrentMediaPath();
    return graph ? graph->GetDisplayTitle(path.c_str()) : Yul::GetFileNameFromPath(path);
}

bool CBaseWnd::CurrentPlaylistEntryTitle(std::wstring& title) {
    if (!m_pPlayList) return false;
    CMediaInfo* item = m_pPlayList->GetCurrentItem();
    if (!item) return false;
    title = item->m_strTitle;
    return true;
}

std::wstring CBaseWnd::CaptureBaseName(const std::wstring& folder) {
    std::wstring title = CaptureDisplayTitle();
    std::wstring entry;
    if (CurrentPlaylistEntryTitle(entry)) {
        const std::wstring media = GetMediaTitle();
        std::wstring chosen = media.compare(0, entry.size(), entry) == 0 ? entry : media;
        chosen.erase(0, chosen.find_first_not_of(L' ') == std::wstring::npos ? chosen.size()
                                                                             : chosen.find_first_not_of(L' '));
        if (!chosen.empty()) title = chosen;
    }
    // The title becomes part of a file name inside the folder: a URL's title holds "/".
    const std::wstring base = CaptureWithSlash(folder) + CapturePlainName(title);
    return base.size() > kCaptureMaxBase ? CaptureWithSlash(folder) : base;
}

std::wstring CBaseWnd::CaptureFileNameFrom(const std::wstring& base, int format, int rule, LONGLONG milliseconds) {
    if (format < 0 || format > 2) return {};
    const std::wstring extension = format == 0 ? L"bmp" : L"jpg";
    if (rule == 1) {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        return vek::text::FormatPrintf(L"%s_%04d%02d%02d_%02d%02d%02d.%03d.%s",
                                       {base, int(t.wYear), int(t.wMonth), int(t.wDay), int(t.wHour), int(t.wMinute),
                                        int(t.wSecond), int(t.wMilliseconds), extension});
    }
    return vek::text::FormatPrintf(L"%s_%09d.%s", {base, static_cast<int>(milliseconds), extension});
}

std::wstring CBaseWnd::BuildCaptureFileName(LONGLONG frameTime) {
    std::wstring folder;
    int format = 0;
    {
        std::lock_guard<std::mutex> lock(m_captureLock);
        folder = m_captureParams.folder;
        format = m_captureParams.format;
    }
    if (format < 0 || format > 2) return {};
    const int rule = g_setting.iVCapFileNameRule;
    const LONGLONG milliseconds = rule == 1 ? 0 : (frameTime >= 0 ? frameTime : GraphPosition()) / 10000;
    return CaptureFileNameFrom(CaptureBaseName(folder), format, rule, milliseconds);
}

// What the video filter is handed for one capture. Named by time of play, the
// file carries the time of the frame in the picture, which only the filter
// knows: the frame it takes is the next one it makes, not the one on show
// when the command came. The filter adds that frame's time and the extension
// to a base without one. A base that already ends in the extension (the title
// of a picture file) would be written as it is: that one is named here.
std::wstring CBaseWnd::CaptureRequestName(int format) {
    if (g_setting.iVCapFileNameRule == 1) return BuildCaptureFileName();
    std::wstring folder;
    {
        std::lock_guard<std::mutex> lock(m_captureLock);
        folder = m_captureParams.folder;
    }
    const std::wstring base = CaptureBaseName(folder);
    const std::wstring extension = format == 0 ? L".bmp" : L".jpg";
    const size_t dot = base.rfind(L'.');
    if (dot != std::wstring::npos && base.find(L'/', dot) == std::wstring::npos &&
        vek::text::CompareNoCase(base.substr(dot), extension) == 0)
        return BuildCaptureFileName();
    return base;
}

bool CBaseWnd::SaveFrameToFile(const std::vector<BYTE>& frame, int format, SIZE size, const std::wstring& file,
                               int quality) {
    // The grab: a 32-bit frame time, then the picture as a DIB.
    if (frame.size() <= sizeof(int32_t) + sizeof(BITMAPINFOHEADER) || file.empty()) return false;
    if (format != 0 && format != 1) return false;
    BITMAPINFOHEADER header{};
    std::memcpy(&header, frame.data() + sizeof(int32_t), sizeof header);
    // The DIB is read in place; its header must be aligned for that.
    std::vector<BYTE> dib(frame.begin() + sizeof(int32_t), frame.end());
    std::unique_ptr<CDibImage> image =
        Yul::CreateDibFromFrame(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), size.cx, size.cy);
    if (!image) return false;
    if (format == 0) return image->SaveBmp(file.c_str()) != FALSE;
    if (quality < 0) quality = static_cast<int>(g_setting.dwVCapQuality);
    return image->SaveJpegToFile(file.c_str(), static_cast<int>(quality * 0.39215686)) != FALSE;
}

void CBaseWnd::LoadCaptureParams(bool keepFolder) {
    std::lock_guard<std::mutex> lock(m_captureLock);
    m_captureParams.format = g_setting.iVCapFormat;
    m_captureParams.interval = g_setting.dwVCapInterval;
    m_captureParams.frames = g_setting.dwVCapFrames;
    if (!keepFolder) m_captureParams.folder = g_setting.sVCapFolder;
    m_captureParams.exactRatio = g_setting.bCaptureUsingExactRatio;
}

bool CBaseWnd::CaptureFrames(bool byFilter, bool burst) {
    CGraphMain* graph = m_pGraph.load();
    if (!CaptureGraphReady(graph)) return false;
    const bool paused = graph->GetPlaybackState() == 3;
    LoadCaptureParams(burst);
    SCaptureParams params;
    {
        std::lock_guard<std::mutex> lock(m_captureLock);
        params = m_captureParams;
    }
    if (!byFilter) return BeginSnapshot(false, TakeCaptureJob(params, graph));
    if (!params.folder.empty()) Yul::EnsureFolderExists(params.folder);
    HRESULT hr = E_FAIL;
    const int quality = g_setting.dwVCapQuality;
    if (burst) {
        const std::wstring base = CaptureBaseName(params.folder);
        if (params.format == 0)
            hr = graph->CaptureBitmapFiles(base.c_str(), params.frames, params.interval);
        else if (params.format == 1)
            hr = graph->CaptureJpegFilesTagged(base.c_str(), quality, params.frames, params.interval);
        else
            return params.format == 2; // the capture dialog makes the animation itself
    } else {
        const std::wstring name = CaptureRequestName(params.format);
        if (params.format == 0)
            hr = graph->CaptureBitmapFiles(name.c_str(), 1, 0);
        else if (params.format == 1 || params.format == 2)
            hr = graph->CaptureJpegFilesTagged(name.c_str(), quality, 1, 0);
        else
            return false;
    }
    if (hr != S_OK) return false;
    if (paused) {
        // The filter's capture stage waits for a frame: a paused video sends
        // the picture it shows once more, and that is the one saved. It is
        // not stepped on: the picture stays where the user paused it.
        graph->SyncPresentationTime();
        graph->ShowPausedFrameAgain();
    }
    return true;
}

void CBaseWnd::CaptureFrameToClipboard() {
    CGraphMain* graph = m_pGraph.load();
    if (!CaptureGraphReady(graph)) return;
    m_grabAbort = false;
    bool byFilter = false;
    SIZE size = graph->GetVideoSize(nullptr, g_setting.bCaptureUsingExactRatio != 0, &byFilter);
    bool done = false;
    if (byFilter) {
        done = graph->CaptureToClipboard() == S_OK;
        if (done) graph->ShowPausedFrameAgain();
    } else {
        // its message is shown when the frame is on the clipboard
        SCaptureJob job;
        job.graph = graph;
        job.params.exactRatio = g_setting.bCaptureUsingExactRatio;
        BeginSnapshot(true, job);
    }
    if (!done) return;
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_CapClipboard"));
}

void CBaseWnd::CaptureFrameToFile() {
    CGraphMain* graph = m_pGraph.load();
    if (graph) graph->SetCaptureFileNameRule(g_setting.iVCapFileNameRule);
    if (!CaptureGraphReady(graph)) return;
    bool byFilter = false;
    graph->GetVideoSize(nullptr, g_setting.bCaptureUsingExactRatio != 0, &byFilter);
    m_grabAbort = false;
    if (!CaptureFrames(byFilter, false)) return;
    // a snapshot that waits for its frame shows the message when the file is written
    if (byFilter) ShowOsdMessage(0, mainwnd::StringTable(L"lang_CapBitmap"));
}

bool CBaseWnd::BeginSnapshot(bool toClipboard, const SCaptureJob& job) {
    EndPendingSnapshot();
    // one grab at a time: a bookmark still waiting for its picture goes without
    FinishPendingBookmark();
    CGraphMain* graph = job.graph;
    if (!CaptureGraphReady(graph) || !graph->StartFrameGrab()) return false;
    m_pendingSnapshot = SPendingSnapshot{toClipboard, job};
    SetTimer(mainwnd::kTimerSnapshotPicture, 50);
    return true;
}

void CBaseWnd::OnSnapshotTimer() {
    CGraphMain* graph = m_pGraph.load();
    std::vector<BYTE> frame;
    const CGraphMain::FrameGrabState state =
        m_pendingSnapshot && graph == m_pendingSnapshot->job.graph && CaptureGraphReady(graph)
            ? graph->PollFrameGrab(frame)
            : CGraphMain::FrameGrabState::Failed;
    if (state == CGraphMain::FrameGrabState::Waiting) return;
    KillTimer(mainwnd::kTimerSnapshotPicture);
    if (!m_pendingSnapshot) return;
    const SPendingSnapshot snapshot = std::move(*m_pendingSnapshot);
    m_pendingSnapshot.reset();
    if (state != CGraphMain::FrameGrabState::Done) {
        if (graph == snapshot.job.graph && graph) graph->EndFrameGrab();
        return;
    }
    if (snapshot.toClipboard) {
        if (frame.size() <= sizeof(int32_t) + sizeof(BITMAPINFOHEADER)) return;
        const SIZE size = graph->GetVideoSize(nullptr, snapshot.job.params.exactRatio != 0, nullptr);
        std::vector<BYTE> dib(frame.begin() + sizeof(int32_t), frame.end());
        std::unique_ptr<CDibImage> image =
            Yul::CreateDibFromFrame(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), size.cx, size.cy);
        if (!image || !image->bitmap || !Yul::CopyBitmapToClipboard(image->bitmap, m_hWnd)) return;
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_CapClipboard"));
        return;
    }
    if (!SaveJobFrame(snapshot.job, frame)) return;
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_CapBitmap"));
}

void CBaseWnd::EndPendingSnapshot() {
    if (!m_pendingSnapshot) return;
    CGraphMain* graph = m_pendingSnapshot->job.graph;
    m_pendingSnapshot.reset();
    if (m_hWnd) KillTimer(mainwnd::kTimerSnapshotPicture);
    if (graph && graph == m_pGraph.load()) graph->EndFrameGrab();
}

SCaptureJob CBaseWnd::TakeCaptureJob(const SCaptureParams& params, CGraphMain* graph) {
    SCaptureJob job;
    job.params = params;
    job.base = CaptureBaseName(params.folder);
    job.nameRule = g_setting.iVCapFileNameRule;
    job.quality = static_cast<int>(g_setting.dwVCapQuality);
    job.graph = graph;
    return job;
}

bool CBaseWnd::SaveGrabbedFrame(const SCaptureJob& job) {
    CGraphMain* graph = job.graph;
    if (!CaptureGraphReady(graph)) return false;
    return SaveJobFrame(job, graph->GrabCurrentFrame(&m_grabAbort));
}

bool CBaseWnd::SaveJobFrame(const SCaptureJob& job, const std::vector<BYTE>& frame) {
    CGraphMain* graph = job.graph;
    if (frame.empty() || !graph) return false;
    if (!job.params.folder.empty()) Yul::EnsureFolderExists(job.params.folder);
    const SIZE size = graph->GetVideoSize(nullptr, job.params.exactRatio != 0, nullptr);
    // The grab begins with its frame's time in milliseconds (1 for the
    // frame at 0: a 0 there means no frame yet).
    int32_t frameMs = -1;
    if (frame.size() >= sizeof frameMs) std::memcpy(&frameMs, frame.data(), sizeof frameMs);
    if (frameMs == 1) frameMs = 0;
    const LONGLONG milliseconds = frameMs >= 0 ? LONGLONG(frameMs) : graph->GetCurrentPosition() / 10000;
    return SaveFrameToFile(frame, job.params.format, size,
                           CaptureFileNameFrom(job.base, job.params.format, job.nameRule, milliseconds), job.quality);
}

// Ends a running burst and waits for its thread: the grab in progress gives up
// at once and the job sees its thread's stop request between frames.
void CBaseWnd::StopCaptureThread() {
    m_grabAbort = true;
    if (m_pCaptureThread) m_pCaptureThread->Stop();
    m_grabAbort = false;
}

void CBaseWnd::StartCaptureThread(int kind) {
    StopCaptureThread();
    // A stop of the bursts before (the capture dialog's close) is not this one's.
    m_bStopCapture = 0;
    std::wstring folder = g_setting.sVCapFolder;
    if (g_setting.bCreateCapFolder && m_pOpenMediaSrc) {
        // The burst goes into a folder named after the media (a plain name only).
        const std::wstring name = CapturePlainName(Yul::GetFileNameFromPath(m_pOpenMediaSrc->m_strPath));
        if (!name.empty() && name != L"..") folder = CaptureWithSlash(g_setting.sVCapFolder) + name + L"/";
    }
    {
        std::lock_guard<std::mutex> lock(m_captureLock);
        m_captureParams.format = g_setting.iVCapFormat;
        m_captureParams.interval = g_setting.dwVCapInterval;
        m_captureParams.frames = g_setting.dwVCapFrames;
        m_captureParams.folder = folder;
        m_captureParams.exactRatio = g_setting.bCaptureUsingExactRatio;
    }
    CGraphMain* graph = m_pGraph.load();
    if (graph) graph->SetCaptureFileNameRule(g_setting.iVCapFileNameRule);
    bool byFilter = false;
    if (graph) graph->GetVideoSize(nullptr, g_setting.bCaptureUsingExactRatio != 0, &byFilter);
    if (byFilter) {
        CaptureFrames(true, true);
    } else {
        Yul::ThreadModule* previous = m_pCaptureThread;
        m_pCaptureThread = new Yul::ThreadModule(this, L"Capture thread");
        delete previous;
        // Everything the job names its files from is taken here: the close of
        // the media frees the request and the playlist entry it came from.
        SCaptureParams params;
        {
            std::lock_guard<std::mutex> lock(m_captureLock);
            params = m_captureParams;
        }
        m_captureJob = TakeCaptureJob(params, graph);
        m_captureJob.module = m_pCaptureThread;
        m_pCaptureThread->Start();
    }
    ShowOsdMessage(0, mainwnd::StringTable(kind == 2 ? L"lang_GifCaptureStart" : L"lang_CapGrabBitmap"));
}

bool CBaseWnd::CaptureStopRequested() const {
    return m_grabAbort.load() || m_bStopCapture.load() != 0 ||
           (m_captureJob.module && m_captureJob.module->StopRequested());
}

void CBaseWnd::WaitCaptureInterval(int interval, const std::function<void(DWORD)>& sleep) {
    if (interval <= 0) return;
    if (interval <= 100) {
        sleep(static_cast<DWORD>(interval));
        return;
    }
    for (int i = 0; i < interval / 100; ++i) {
        if (CaptureStopRequested()) return;
        sleep(100);
    }
    if (CaptureStopRequested()) return;
    if (interval % 100) sleep(static_cast<DWORD>(interval % 100));
}

void CBaseWnd::Process() {
    RunCaptureJob();
}

void CBaseWnd::RunCaptureJob() {
    // The capture thread's job: one grabbed frame after another. The frame
    // count and the interval are read before each frame (a change of them
    // counts at the next one); the rest is what the burst started with.
    const SCaptureJob job = m_captureJob;
    CGraphMain* graph = job.graph;
    const bool wasPaused = graph && graph->GetPlaybackState() == 3;
    if (wasPaused) graph->Play(true);
    for (int i = 0;; ++i) {
        int frames = 0, interval = 0;
        {
            std::lock_guard<std::mutex> lock(m_captureLock);
            frames = m_captureParams.frames;
            interval = m_captureParams.interval;
        }
        if (i >= frames || CaptureStopRequested()) break;
        SaveGrabbedFrame(job);
        WaitCaptureInterval(interval, [](DWORD ms) { Sleep(ms); });
    }
    if (wasPaused && graph) graph->Play(false);
}

void CBaseWnd::OpenCaptureFolder() {
    if (!g_setting.sVCapFolder.empty()) Yul::EnsureFolderExists(g_setting.sVCapFolder);
    OpenFolderInShell(g_setting.sVCapFolder);
}

void CBaseWnd::SetWallpaperStyle(int style) {
    CGraphMain* graph = m_pGraph.load();
    if (!CaptureGraphReady(graph)) return;
    WCHAR windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring path = CaptureWithSlash(windows) + L"VEK_Wallpaper";
    if (graph->CaptureWallpaper(path.c_str(), style) != S_OK) return;
    const wchar_t* key = style == 0 ? L"lang_CapWpCenter" : style == 1 ? L"lang_CapWpTile" : L"lang_CapWpStretch";
    ShowOsdMessage(0, mainwnd::StringTable(key));
    graph->ShowPausedFrameAgain();
}

void CBaseWnd::SetWallpaperCenter() {
    SetWallpaperStyle(0);
}
void CBaseWnd::SetWallpaperTile() {
    SetWallpaperStyle(1);
}
void CBaseWnd::SetWallpaperStretch() {
    SetWallpaperStyle(2);
}

void CBaseWnd::RemoveWallpaper() {
    SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(L""), SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
}

BOOL CBaseWnd::CaptureFrameToPath(const std::wstring& path) {
    CGraphMain* graph = m_pGraph.load();
    if (!CaptureGraphReady(graph)) return FALSE;
    vek::ComPtr<IBaseFilter> videoFilter = graph->GetVideoFilter();
    if (!videoFilter || IsFilterUnconnected(videoFilter.Get())) return FALSE;
    SVideoStreamInfo info{};
    if (FAILED(graph->GetVideoInfo(&info))) return FALSE;
    // One at a time: a second would take over the filter's request.
    if (m_bRemoteCaptureWaiting) return FALSE;
    // The name is held by an empty file before the filter writes: the picture
    // is there once a writer has closed the file and it holds a whole JPEG.
    vek::WriteWatch watch(path);
    if (!watch.Valid()) return FALSE;
    if (graph->CaptureJpegFilesTagged(path.c_str(), g_setting.dwVCapQuality, 1, 0) != S_OK) return FALSE;
    // A paused video sends the picture it shows once more, and that is the
    // one saved; the picture stays where the user paused it.
    const bool paused = graph->GetPlaybackState() == PlaybackPaused;
    if (paused) {
        graph->SyncPresentationTime();
        graph->ShowPausedFrameAgain();
    }
    Yul::TraceToReceiver(L"CAPTURE WRITE %s", path);
    // The requester waits in its call, but the window goes on answering: a
    // stop, a close or the window's end meanwhile gives the capture up.
    m_bRemoteCaptureWaiting = true;
    const HWND self = m_hWnd;
    bool written = false;
    for (int poll = 1; poll <= 100; ++poll) {
        const vek::WriteWatch::Event event = watch.Poll();
        if (event == vek::WriteWatch::Event::Removed) break;
        if (event == vek::WriteWatch::Event::Written && IsWholeJpegFile(path)) {
            written = true;
            break;
        }
        if (!ServeMessagesFor(50) || m_hWnd != self || m_bExiting || m_pGraph.load() != graph ||
            !CaptureGraphReady(graph))
            break;
        if (poll == 50 && paused) graph->ShowPausedFrameAgain();
    }
    m_bRemoteCaptureWaiting = false;
    if (!written) {
        // A frame that comes later writes nothing.
        if (m_hWnd == self && m_pGraph.load() == graph) graph->StopCapture();
        return FALSE;
    }
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_CapBitmap"));
    return TRUE;
}

void CBaseWnd::OnCaptureBurst() {
    StartCaptureThread(0);
}

namespace mainwnd {

std::span<const CommandRow> CaptureCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_VCAP_GRABBITMAP, ID_VCAP_GRABBITMAP, &Self::OnCaptureBurst, nullptr},
    };
    return rows;
}

} // namespace mainwnd
