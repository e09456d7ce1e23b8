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
#include "mainwnd/OpenMediaSrc.h"
#include "platform/core/Sync.h"
#include "platform/core/Thread.h"
#include "platform/user/UserLayer.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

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
        if (m_bOpenOnGraphThread && RunOnGraphThread(WM_GRAPHTHREAD_CLOSE, 1)) return;
        CloseMedia(1);
    }
    void RefreshVideoFilter() override {
        refreshThread = GetCurrentThreadId();
        CBaseWnd::RefreshVideoFilter();
    }
    void UpdateVideoLayout() override {
        layoutThread = GetCurrentThreadId();
        ++layoutUpdates;
        CBaseWnd::UpdateVideoLayout();
    }
};

// Serves this thread's messages until the event is set or the limit passes.
inline bool PumpUntil(HANDLE event, DWORD limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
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

template <class Pred>
bool PumpUntilTrue(Pred pred, DWORD limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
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

} // namespace mainwndtest

#endif // VEK_MAINWND_TEST_ENGINE
