// Shared helpers of the engine tests.

#include "tests/engine/EngineTestSupport.h"

#include "app/RegisteredMessages.h"
#include "engine/SuiteFilters.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using vek::ComPtr;

namespace enginetest {

namespace {

// Every test program run: renderers keep their pictures in memory, and the
// module cache is emptied at the end, as the program does at exit.
class EngineEnvironment : public ::testing::Environment {
public:
    // Googletest runs this before the first test, so no test's graph can create a renderer while
    // memory mode is still off.
    void SetUp() override { vek::dshow::SetVideoRendererMemoryMode(true); }
    void TearDown() override { FreeFilterModules(); }
};
// Registering from a static initialiser lets the environment join before main starts the tests.
// Googletest takes ownership of the object and deletes it, so nothing here may free it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The function-local static registers the class on the first call and hands back the same atom
// afterwards. A second RegisterClassW with this name in the same module would fail.
ATOM MessageClass() {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"EngineTestMessages";
        return RegisterClassW(&wc);
    }();
    return atom;
}

} // namespace

// The reset has to come first, so that it cannot undo the two values set after it.
std::unique_ptr<CGlobalSetting> MakeSettings() {
    auto settings = std::make_unique<CGlobalSetting>();
    settings->Reset(false);
    settings->bSeekbarThumbnailImg = 0;
    settings->iVideoRenderer = 0;
    return settings;
}

MessageWindow::MessageWindow() {
    MessageClass();
    // HWND_MESSAGE makes a message-only window: it is never shown and receives no broadcasts, so
    // what is posted to it comes from code that knows its handle.
    HWND hwnd = CreateWindowExW(0, L"EngineTestMessages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
    m_wnd.Attach(hwnd);
}

MessageWindow::~MessageWindow() {
    // Detaching first leaves m_wnd without a handle before the window goes away. DestroyWindow
    // works only on the thread that created the window, so the object must die on that thread.
    HWND hwnd = m_wnd.Detach();
    if (hwnd) DestroyWindow(hwnd);
}

std::vector<MSG> MessageWindow::Drain() {
    std::vector<MSG> messages;
    MSG msg;
    // Messages are removed but not dispatched, and the loop ends as soon as the queue has none
    // left rather than waiting. It must run on the window's own thread, because PeekMessageW sees
    // only that thread's queue.
    while (PeekMessageW(&msg, Handle(), 0, 0, PM_REMOVE))
        messages.push_back(msg);
    return messages;
}

// Keeps the posting order. The casts to int bring back negative values that were widened into
// wParam or lParam.
std::vector<std::pair<int, int>> MessageWindow::States(const std::vector<MSG>& messages) {
    std::vector<std::pair<int, int>> states;
    for (const MSG& m : messages)
        if (m.message == WM_VEK_PBSTATE)
            states.emplace_back(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
    return states;
}

int MessageWindow::Count(const std::vector<MSG>& messages, UINT message) {
    int n = 0;
    for (const MSG& m : messages)
        if (m.message == message) ++n;
    return n;
}

// Returns after the first signal, so true means that one round of events was handled, not that the
// stream has ended. A time-out of 0 gives false without looking at the handle.
bool PumpGraphEvents(CGraphMain& graph, DWORD timeoutMs) {
    ComPtr<IGraphBuilder> builder = graph.GetGraph();
    ComPtr<IMediaEvent> events;
    if (!builder ||
        FAILED(builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()))))
        return false;
    OAEVENT handle = 0;
    // The event handle belongs to the graph and must not be closed here.
    events->GetEventHandle(&handle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (WaitForSingleObject(reinterpret_cast<HANDLE>(handle), static_cast<DWORD>(left.count())) !=
            WAIT_OBJECT_0)
            return false;
        graph.ProcessGraphEvents();
        return true;
    }
}

bool PlayToEnd(CGraphMain& graph, DWORD timeoutMs) {
    ComPtr<IGraphBuilder> builder = graph.GetGraph();
    if (!builder) return false;
    ComPtr<IMediaFilter> filter;
    builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    // Without a reference clock the renderers do not wait for presentation times. This is set
    // before Play, because otherwise the graph picks a default clock when it starts to run.
    if (filter) filter->SetSyncSource(nullptr);
    if (FAILED(graph.Play(true))) return false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(vektest::ScaledWaitMs(static_cast<int>(timeoutMs)));
    while (graph.GetPlaybackState() == PlaybackPlaying) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The result is ignored on purpose of the loop: the playback state and the deadline, both
        // checked on each pass, decide when to stop.
        PumpGraphEvents(graph, static_cast<DWORD>(left.count()));
    }
    return graph.GetPlaybackState() == PlaybackStopped;
}

int RenderedVideoFrames(CGraphMain& graph) {
    ComPtr<IGraphBuilder> builder = graph.GetGraph();
    ComPtr<IEnumFilters> e;
    if (!builder || FAILED(builder->EnumFilters(&e))) return -1;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK) {
        ComPtr<IQualProp> quality;
        // The first filter that offers IQualProp is taken as the video renderer.
        if (SUCCEEDED(f->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(quality.GetAddressOf())))) {
            int drawn = 0, dropped = 0;
            quality->get_FramesDrawn(&drawn);
            quality->get_FramesDroppedInRenderer(&dropped);
            // Adding the two covers frames that arrived but were not shown: 98 drawn and 2 dropped
            // give 100.
            return drawn + dropped;
        }
    }
    return -1;
}

int ProbeVideoFrames(const std::string& path) {
    const auto r = mediatest::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    char* end = nullptr;
    const long value = std::strtol(r.out.c_str(), &end, 10);
    // strtol leaves end at the start when it finds no digits, so empty output gives -1 while "250"
    // gives 250.
    return end != r.out.c_str() ? static_cast<int>(value) : -1;
}

std::string MakeMediaFile(const std::string& name, const std::vector<std::string>& args) {
    return mediatest::MakeMedia(name, args);
}

std::wstring Wide(const std::string& text) {
    return vek::text::Utf8ToWide(text);
}

std::vector<std::wstring> FilterNames(IGraphBuilder* graph) {
    std::vector<std::wstring> names;
    ComPtr<IEnumFilters> e;
    if (!graph || FAILED(graph->EnumFilters(&e))) return names;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK)
        names.push_back(FilterName(f));
    return names;
}

} // namespace enginetest
