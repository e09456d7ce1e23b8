#pragma once
// The main window over the real playback engine, for the tests that play
// media: the open and close paths belong to another part of the window, so a
// small stand-in opens the request's file in the file graph and plays it on
// the thread it is called on, as the open path does.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "engine/CheckMediaFormat.h"
#include "engine/GraphStandard.h"
#include "engine/VideoWnd.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/GraphThread.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/OpenMediaSrc.h"
#include "platform/core/Sync.h"
#include "platform/core/Thread.h"
#include "platform/user/UserLayer.h"
#include "tests/common/TestWaitScale.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <atomic>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mainwndtest {

class EngineMainWnd : public CBaseWnd {
public:
    // Modal dialogs are not run in tests: each answers Cancel at once.
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    std::atomic<int> openResult{-100};
    std::atomic<DWORD> openThread{0};
    std::atomic<DWORD> refreshThread{0};
    std::atomic<DWORD> layoutThread{0};
    std::atomic<int> layoutUpdates{0};
    HANDLE openDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    ~EngineMainWnd() override { CloseHandle(openDone); }

    void OpenMedia(COpenMediaSrc* request) override {
        std::unique_ptr<COpenMediaSrc> owned(request);
        openThread = GetCurrentThreadId();
        m_bOpenOnGraphThread = GetCurrentThreadId() != m_dwUiThreadId;
        m_iMediaLoadState = 1;
        bool network = false;
        const int code = CheckMediaFormat(request->m_strPath, &network);
        int result = -1;
        if (m_graphFile->CreateGraph(code, m_wndVideo, this)) {
            result = m_graphFile->OpenMedia(request->m_strPath.c_str(), 0);
            if (result == 0 && FAILED(m_graphFile->Play(true))) result = -2;
        }
        m_iMediaLoadState = result == 0 ? 2 : 3;
        openResult = result;
        SetEvent(openDone);
    }
    void CloseMedia(int) override {
        m_graphFile->CloseGraph();
        m_iMediaLoadState = 0;
        m_bOpenOnGraphThread = 0;
    }
    void RequestCloseMedia(BOOL) override {
        if (m_bOpenOnGraphThread && RunOnGraphThread(WM_GRAPHTHREAD_CLOSE, 1, mainwnd::kGraphThreadQuitMs)) return;
        CloseMedia(1);
    }
    // Runs first in each video refresh (set it while no refresh runs).
    std::function<void()> beforeRefresh;
    void RefreshVideoFilter() override {
        if (beforeRefresh) beforeRefresh();
        refreshThread = GetCurrentThreadId();
        CBaseWnd::RefreshVideoFilter();
    }
    void UpdateVideoLayout() override {
        layoutThread = GetCurrentThreadId();
        ++layoutUpdates;
        CBaseWnd::UpdateVideoLayout();
    }
};

// Serves this thread's messages until the event is set or the limit passes
// (stretched for slow runs: tests/common/TestWaitScale.h).
inline bool PumpUntil(HANDLE event, DWORD limitMs) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::milliseconds(limitMs) * vektest::WaitScale());
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        MsgWaitForMultipleObjects(1, &event, FALSE, 20, QS_ALLINPUT);
    }
}

// Serves this thread's messages until pred holds or the limit passes (stretched
// the same way).
template <class Pred>
bool PumpUntilTrue(Pred pred, DWORD limitMs) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::milliseconds(limitMs) * vektest::WaitScale());
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

// Colour bars with a tone, H.264 and AAC in MP4, made by ffmpeg once per run
// and dated a while back (a file written just now counts as still growing);
// empty when ffmpeg cannot make it.
inline std::string MakeBarsAndTone(const std::string& name, int seconds, const char* size = "320x240") {
    const std::string length = std::to_string(seconds);
    const std::string path = mediatest::MakeMedia(
        name, {"-f", "lavfi", "-i", std::string("smptebars=size=") + size + ":rate=25:duration=" + length, "-f",
               "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + length, "-c:v", "libx264",
               "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-ac", "2", "-shortest"});
    if (!path.empty())
        std::filesystem::last_write_time(path,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

// The main window with its own open and close paths, as the player runs
// it; only modal dialogs answer at once and error boxes are recorded.
class PlayerMainWnd : public CBaseWnd {
public:
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    void ShowErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void ShowModelessErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void ShowMediaFileError(const std::wstring&, const std::wstring& text) override {
        errorBoxes.push_back(text);
    }
    CGraphMain* Graph() { return m_pGraph.load(); }
    std::vector<std::wstring> errorBoxes;
};

// Media whose picture and sound tell their own time, 160x120 at 25 frames a
// second with a key frame every `keyInterval` frames: the left half of the
// picture is a grey whose level counts the seconds (40 + 7 a second), the
// right half one that counts the frames within the second (40 + 8 a frame);
// the tone is 400 Hz in the first second, 800 Hz in the second and so on.
// H.264 and AAC in MP4, dated a while back (a file written just now counts as
// still growing); empty when ffmpeg cannot make it.
inline std::string MakeTimedMedia(const std::string& name, int seconds, int keyInterval) {
    const std::string length = std::to_string(seconds);
    const std::string key = std::to_string(keyInterval);
    const std::string path =
        mediatest::MakeMedia(name, {"-f",
                                    "lavfi",
                                    "-i",
                                    "color=c=black:size=160x120:rate=25:duration=" + length +
                                        ",geq=lum='if(lt(X,W/2),40+7*floor(T),40+8*mod(N,25))':cb=128:cr=128",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "aevalsrc='0.3*sin(2*PI*400*(1+floor(t))*t)':s=44100:d=" + length,
                                    "-c:v",
                                    "libx264",
                                    "-g",
                                    key,
                                    "-keyint_min",
                                    key,
                                    "-sc_threshold",
                                    "0",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-c:a",
                                    "aac",
                                    "-shortest"});
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    return path;
}

// The time a picture of MakeTimedMedia shows, from the (limited-range) luma
// of its two halves; 100-ns units.
inline LONGLONG TimedPictureTime(double leftLuma, double rightLuma) {
    const long seconds = std::lround((leftLuma - 40.0) / 7.0);
    const long frames = std::lround((rightLuma - 40.0) / 8.0);
    return seconds * 10000000LL + frames * 400000LL;
}

// The time of the picture of MakeTimedMedia that the video window shows: on
// the middle row of its pixels, the picture is what is not black (the bars
// around it are); -1 when there is none.
inline LONGLONG ShownPictureTime(HWND videoWindow) {
    std::shared_ptr<vek::user::WindowSurface> surface = vek::user::GetWindowSurface(videoWindow);
    if (!surface) return -1;
    auto lock = vek::user::LockSurfaces();
    if (surface->width < 8 || surface->height < 8 ||
        surface->pixels.size() < static_cast<size_t>(surface->width) * surface->height)
        return -1;
    const uint32_t* row = surface->pixels.data() + static_cast<size_t>(surface->height / 2) * surface->width;
    // BGRA: the green of a pixel.
    auto green = [&](int x) { return static_cast<int>((row[x] >> 8) & 0xFF); };
    int left = 0, right = surface->width - 1;
    while (left < surface->width && green(left) < 12)
        ++left;
    while (right > left && green(right) < 12)
        --right;
    if (right - left < 8) return -1;
    const int width = right - left + 1;
    auto luma = [&](int x) { return 16.0 + green(x) * 219.0 / 255.0; };
    return TimedPictureTime(luma(left + width / 4), luma(left + width * 3 / 4));
}

// The time of ffmpeg's own frame at `seconds` (an accurate seek), from the
// same levels; -1 when ffmpeg fails.
inline LONGLONG FfmpegFrameTime(const std::string& path, double seconds) {
    const mediatest::RunResult r =
        mediatest::Run({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", path, "-frames:v", "1",
                        "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    // The luma plane comes first, as coded.
    if (r.exitCode != 0 || r.out.size() != 160u * 120u * 3 / 2) return -1;
    auto level = [&](int x) { return static_cast<double>(static_cast<uint8_t>(r.out[60 * 160 + x])); };
    return TimedPictureTime(level(40), level(120));
}

} // namespace mainwndtest

#endif // VEK_MAINWND_TEST_ENGINE
