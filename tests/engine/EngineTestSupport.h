#pragma once
// Shared helpers of the engine tests: settings with the program's defaults,
// a host window, a message window that keeps what the engine posts, media
// made with ffmpeg and a way to play a graph object to its end without a
// display or a clock.

#include "app/GlobalSetting.h"
#include "host/GraphHost.h"
#include "engine/GraphMain.h"
#include "platform/ui/AfxWin.h"
#include "tests/common/TestWaitScale.h"

#include <memory>
#include <string>
#include <vector>

namespace enginetest {

// Settings as the program has them after a reset, with the seek-bar
// thumbnails off and no renderer module asked for.
std::unique_ptr<CGlobalSetting> MakeSettings();

// The main window as a graph object sees it. Counts what it is asked.
class TestHost : public IGraphHost {
public:
    HWND GetHostWindow() override { return nullptr; }
    void ApplySubtitleStyle(CGlobalSetting*) override { ++applySubtitleStyle; }
    bool CanScaleSubtitleToVideo() override { return canScale; }
    ISubtitle* GetSubtitle() override { return nullptr; }
    std::wstring GetCurrentMediaPath() override { return currentPath; }
    void SetMessageFont(const SFontStyle&) override { ++setMessageFont; }
    HWND GetPlayInfoWindow() override { return nullptr; }

    int applySubtitleStyle = 0;
    int setMessageFont = 0;
    bool canScale = false;
    std::wstring currentPath;
};

// A window of the calling thread that collects the messages posted to it.
class MessageWindow {
public:
    MessageWindow();
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    CWnd* Wnd() { return &m_wnd; }
    HWND Handle() const { return m_wnd.GetSafeHwnd(); }
    // Takes every message posted so far out of the queue.
    std::vector<MSG> Drain();
    // The pairs of WM_VEK_PBSTATE among messages.
    static std::vector<std::pair<int, int>> States(const std::vector<MSG>& messages);
    static int Count(const std::vector<MSG>& messages, UINT message);

private:
    CWnd m_wnd;
};

// Runs the graph as fast as it goes (no clock), handling its events the way
// the video window does, until the end of the stream or the time-out; true
// at the end of the stream.
bool PlayToEnd(CGraphMain& graph, DWORD timeoutMs = 60000);
// Handles the graph's events for at most timeoutMs, until `code` has come;
// the events are those the graph object would see.
bool PumpGraphEvents(CGraphMain& graph, DWORD timeoutMs);

// Frames the video renderer drew and dropped; -1 without a video renderer.
int RenderedVideoFrames(CGraphMain& graph);
// The number of video frames ffprobe decodes; -1 when unknown.
int ProbeVideoFrames(const std::string& path);
// A media file made once per run by ffmpeg; empty when ffmpeg failed.
std::string MakeMediaFile(const std::string& name, const std::vector<std::string>& args);
std::wstring Wide(const std::string& text);

// Names of the graph's filters, in enumeration order.
std::vector<std::wstring> FilterNames(IGraphBuilder* graph);

} // namespace enginetest
