// The graph's state machine: cueing, state changes from a streaming
// thread, EC_COMPLETE after the last renderer, events and the notify window,
// frame stepping.

#include "tests/platform/dshow/TestFilters.h"
#include "tests/common/TestWaitScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#if defined(VEK_TEST_WITH_USER)
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#endif

namespace {

using namespace dshowtest;
using namespace std::chrono_literals;

template <class I> ComPtr<I> QueryState(IUnknown* object) {
    ComPtr<I> result;
    object->QueryInterface(vek::com::IidOf<I>(), reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
    return result;
}

struct Line {
    ComPtr<IGraphBuilder> graph = NewGraph();
    TestSource* source = nullptr;
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sourceFilter, sinkFilter;

    explicit Line(SourceOptions options, const wchar_t* suffix = L"") {
        if (!options.type.IsValid()) options.type = MakeType(MEDIATYPE_Video, UniqueSubtype());
        sourceFilter = TestSource::Create({options}, &source);
        sinkFilter = RecordingSink::Create(nullptr, true, &sink);
        graph->AddFilter(sourceFilter.Get(), (std::wstring(L"Source") + suffix).c_str());
        graph->AddFilter(sinkFilter.Get(), (std::wstring(L"Sink") + suffix).c_str());
        graph->ConnectDirect(FindPin(sourceFilter.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr);
    }
    ComPtr<IMediaControl> Control() { return QueryState<IMediaControl>(graph.Get()); }
    void NoClock() { QueryState<IMediaFilter>(graph.Get())->SetSyncSource(nullptr); }
};

struct Gate {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Gate() { CloseHandle(event); }
};

// A filter whose Pause waits (boundedly) for a thread of its own that lists
// the graph's filters and asks the graph for another clock, as a network
// source's worker does as it starts (it looks for the audio renderer's clock).
class ClockAskingFilter final : public CBaseFilter, public CAMThread {
public:
    ClockAskingFilter() : CBaseFilter(NAME("Clock-asking filter"), nullptr, &m_lock, GUID_NULL) {}
    ~ClockAskingFilter() override { Close(); }
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    STDMETHODIMP Pause() override {
        const HRESULT hr = CBaseFilter::Pause();
        if (!ThreadExists()) Create();
        m_answered = m_done.Wait(DWORD(vektest::ScaledWaitMs(10000))) != FALSE;
        return hr;
    }
    DWORD ThreadProc() override {
        ComPtr<IMediaFilter> graph;
        GetFilterGraph()->QueryInterface(IID_IMediaFilter,
                                         reinterpret_cast<void**>(graph.ReleaseAndGetAddressOf()));
        ComPtr<IEnumFilters> filters;
        if (SUCCEEDED(GetFilterGraph()->EnumFilters(filters.ReleaseAndGetAddressOf())) && filters) {
            ComPtr<IBaseFilter> each;
            while (filters->Next(1, each.ReleaseAndGetAddressOf(), nullptr) == S_OK) ++m_listed;
        }
        m_answer = graph->SetSyncSource(nullptr);
        m_done.Set();
        return 0;
    }
    bool m_answered = false;
    HRESULT m_answer = E_PENDING;
    int m_listed = 0;

private:
    CCritSec m_lock;
    CAMEvent m_done{TRUE};
};

// The application's thread holds the graph while the filter waits for its
// thread: that thread's listing of the filters and its clock request are
// answered at once (the graph is busy changing state) instead of waiting for
// the graph for ever.
TEST(GraphState, AClockRequestFromAFilterThreadDoesNotWaitForTheGraph) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    auto* filter = new ClockAskingFilter;
    ComPtr<IBaseFilter> held;
    filter->NonDelegatingQueryInterface(IID_IBaseFilter,
                                        reinterpret_cast<void**>(held.ReleaseAndGetAddressOf()));
    ASSERT_EQ(graph->AddFilter(held.Get(), L"Asker"), S_OK);
    ComPtr<IMediaControl> control = QueryState<IMediaControl>(graph.Get());
    control->Pause();
    EXPECT_TRUE(filter->m_answered) << "the filter's thread waited for the graph its caller held";
    EXPECT_EQ(filter->m_listed, 1);
    EXPECT_EQ(filter->m_answer, VFW_E_NOT_STOPPED);
    control->Stop();
    filter->Close();
    // From the application's own thread a stopped graph takes a clock as before.
    EXPECT_EQ(QueryState<IMediaFilter>(graph.Get())->SetSyncSource(nullptr), S_OK);
}

TEST(GraphState, PauseCuesAndGetStateWaits) {
    Gate gate;
    SourceOptions options;
    options.firstFrameGate = gate.event;
    Line line(options);
    ComPtr<IMediaControl> control = line.Control();

    EXPECT_EQ(control->Pause(), S_FALSE); // the renderer has nothing yet
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(50, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);

    SetEvent(gate.event);
    EXPECT_EQ(control->GetState(5000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(line.sink->RenderedCount(), 0u); // cued, not shown

    EXPECT_EQ(control->Run(), S_OK);
    EXPECT_EQ(control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_TRUE(line.sink->WaitForEndOfStream(5000));

    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

// Run on a graph whose renderer has not cued yet (just sought, or started)
// starts the clock only once it has: the application is not kept waiting, the
// graph counts as running, and the first sample is shown in time, not late.
TEST(GraphState, RunStartsTheClockOnceTheRenderersHaveCued) {
    {
        Gate gate;
        SourceOptions options;
        options.firstFrameGate = gate.event;
        Line line(options);
        ComPtr<IMediaControl> control = line.Control();
        EXPECT_EQ(control->Run(), S_FALSE); // returned while the renderer waits
        OAFilterState state = -1;
        EXPECT_EQ(control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
        EXPECT_EQ(state, State_Running);
        FILTER_STATE sinkState = State_Stopped;
        line.sinkFilter->GetState(0, &sinkState);
        EXPECT_EQ(sinkState, State_Paused); // the clock has not started
        SetEvent(gate.event);
        const auto end = std::chrono::steady_clock::now() + 20s;
        do {
            std::this_thread::sleep_for(5ms);
            line.sinkFilter->GetState(0, &sinkState);
        } while (sinkState != State_Running && std::chrono::steady_clock::now() < end);
        EXPECT_EQ(sinkState, State_Running) << "the graph did not run once the renderer had cued";
        EXPECT_TRUE(line.sink->WaitForEndOfStream(20000));
        // Every frame shown, the first one too.
        EXPECT_EQ(line.sink->RenderedCount(), 10u);
        EXPECT_EQ(control->Stop(), S_OK);
    }
    {
        // A pause before the renderer has cued calls the run off.
        Gate gate;
        SourceOptions options;
        options.firstFrameGate = gate.event;
        Line line(options);
        ComPtr<IMediaControl> control = line.Control();
        EXPECT_EQ(control->Run(), S_FALSE);
        EXPECT_TRUE(SUCCEEDED(control->Pause()));
        OAFilterState state = -1;
        control->GetState(0, &state);
        EXPECT_EQ(state, State_Paused);
        SetEvent(gate.event);
        EXPECT_EQ(control->GetState(20000, &state), S_OK);
        EXPECT_EQ(state, State_Paused);
        std::this_thread::sleep_for(100ms); // what a forgotten run would need to start
        FILTER_STATE sinkState = State_Stopped;
        line.sinkFilter->GetState(0, &sinkState);
        EXPECT_EQ(sinkState, State_Paused);
        EXPECT_EQ(line.sink->RenderedCount(), 0u);
        EXPECT_EQ(control->Stop(), S_OK);
    }
    {
        // Run asked again while the first waits for the cue (a play command
        // twice, a seek in between) still runs once the renderer has cued, and
        // the wait for the end of the stream is allowed meanwhile.
        Gate gate;
        SourceOptions options;
        options.firstFrameGate = gate.event;
        Line line(options);
        ComPtr<IMediaControl> control = line.Control();
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(
            line.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())),
            S_OK);
        EXPECT_EQ(control->Run(), S_FALSE);
        EXPECT_EQ(control->Run(), S_FALSE);
        LONG code = 0;
        EXPECT_EQ(events->WaitForCompletion(0, &code), E_ABORT); // running, not complete yet
        SetEvent(gate.event);
        EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(line.sink->RenderedCount(), 10u);
        EXPECT_EQ(control->Stop(), S_OK);
    }
}

// StopWhenReady does not make its caller wait for a renderer that is still
// cueing (closing the media or the program must not hang on a renderer): the
// graph counts as stopped at once and really stops once the renderer has cued,
// unless a state change overtakes it, or when the graph is released.
TEST(GraphState, StopWhenReadyLeavesTheCueingToTheGraph) {
    {
        Gate gate;
        SourceOptions options;
        options.firstFrameGate = gate.event;
        Line line(options);
        ComPtr<IMediaControl> control = line.Control();
        ASSERT_EQ(control->Pause(), S_FALSE);
        EXPECT_EQ(control->StopWhenReady(), S_FALSE); // returned while the renderer waits
        OAFilterState state = -1;
        EXPECT_EQ(control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
        FILTER_STATE sinkState = State_Running;
        line.sinkFilter->GetState(0, &sinkState);
        EXPECT_EQ(sinkState, State_Paused); // still cueing
        SetEvent(gate.event);
        const auto end = std::chrono::steady_clock::now() + 20s;
        do {
            std::this_thread::sleep_for(10ms);
            line.sinkFilter->GetState(0, &sinkState);
        } while (sinkState != State_Stopped && std::chrono::steady_clock::now() < end);
        EXPECT_EQ(sinkState, State_Stopped) << "the graph did not stop once the renderer had cued";
    }
    {
        // A run before the renderer has cued cancels the pending stop.
        Gate gate;
        SourceOptions options;
        options.firstFrameGate = gate.event;
        Line line(options);
        line.NoClock();
        ComPtr<IMediaControl> control = line.Control();
        ASSERT_EQ(control->Pause(), S_FALSE);
        EXPECT_EQ(control->StopWhenReady(), S_FALSE);
        EXPECT_TRUE(SUCCEEDED(control->Run()));
        SetEvent(gate.event);
        EXPECT_TRUE(line.sink->WaitForEndOfStream(20000));
        OAFilterState state = -1;
        EXPECT_EQ(control->GetState(2000, &state), S_OK);
        EXPECT_EQ(state, State_Running);
        EXPECT_EQ(control->Stop(), S_OK);
    }
    {
        // Released while the renderer still waits: the filters stop with the graph.
        Gate gate;
        SourceOptions options;
        options.firstFrameGate = gate.event;
        Line line(options);
        ASSERT_EQ(line.Control()->Pause(), S_FALSE);
        EXPECT_EQ(line.Control()->StopWhenReady(), S_FALSE);
        line.graph = nullptr;
        FILTER_STATE sinkState = State_Running;
        line.sinkFilter->GetState(0, &sinkState);
        EXPECT_EQ(sinkState, State_Stopped);
        EXPECT_EQ(WaitForSingleObject(gate.event, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // never opened
    }
}

TEST(GraphState, EcCompleteComesOnceAfterTheLastRenderer) {
    Gate gate;
    ComPtr<IGraphBuilder> graph = NewGraph();
    SourceOptions shortStream, longStream;
    shortStream.type = MakeType(MEDIATYPE_Video, UniqueSubtype());
    shortStream.frames = 3;
    longStream.type = MakeType(MEDIATYPE_Audio, UniqueSubtype());
    longStream.frames = 8;
    longStream.firstFrameGate = gate.event;
    RecordingSink *sinkA = nullptr, *sinkB = nullptr;
    ComPtr<IBaseFilter> a = TestSource::Create({shortStream}), b = TestSource::Create({longStream});
    ComPtr<IBaseFilter> ra = RecordingSink::Create(nullptr, true, &sinkA), rb = RecordingSink::Create(nullptr, true, &sinkB);
    graph->AddFilter(a.Get(), L"A");
    graph->AddFilter(b.Get(), L"B");
    graph->AddFilter(ra.Get(), L"RA");
    graph->AddFilter(rb.Get(), L"RB");
    ASSERT_EQ(graph->ConnectDirect(FindPin(a.Get(), PINDIR_OUTPUT).Get(), sinkA->InputPin(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(FindPin(b.Get(), PINDIR_OUTPUT).Get(), sinkB->InputPin(), nullptr), S_OK);
    QueryState<IMediaFilter>(graph.Get())->SetSyncSource(nullptr);

    ASSERT_TRUE(SUCCEEDED(QueryState<IMediaControl>(graph.Get())->Run()));
    ASSERT_TRUE(sinkA->WaitForEndOfStream(5000));
    EXPECT_FALSE(WaitForGraphEvent(graph.Get(), EC_COMPLETE, 200));
    SetEvent(gate.event);
    LONG_PTR status = -1;
    ASSERT_TRUE(WaitForGraphEvent(graph.Get(), EC_COMPLETE, 5000, &status));
    EXPECT_EQ(status, S_OK);
    EXPECT_TRUE(sinkB->WaitForEndOfStream(0));
    EXPECT_FALSE(WaitForGraphEvent(graph.Get(), EC_COMPLETE, 200));
    QueryState<IMediaControl>(graph.Get())->Stop();

    // With the default handling cancelled each renderer's EC_COMPLETE comes
    // through, naming its filter.
    QueryState<IMediaEvent>(graph.Get())->CancelDefaultHandling(EC_COMPLETE);
    SetEvent(gate.event);
    LONGLONG zero = 0;
    QueryState<IMediaSeeking>(graph.Get())->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    QueryState<IMediaControl>(graph.Get())->Run();
    LONG_PTR first = 0, second = 0;
    ASSERT_TRUE(WaitForGraphEvent(graph.Get(), EC_COMPLETE, 5000, nullptr, &first));
    ASSERT_TRUE(WaitForGraphEvent(graph.Get(), EC_COMPLETE, 5000, nullptr, &second));
    EXPECT_NE(first, second);
    QueryState<IMediaControl>(graph.Get())->Stop();
    EXPECT_EQ(QueryState<IMediaEvent>(graph.Get())->CancelDefaultHandling(EC_ERRORABORT), E_INVALIDARG);
}

TEST(GraphState, StreamingThreadMayPauseAndRunTheGraph) {
    ComPtr<IMediaControl> control;
    std::mutex mutex;
    std::vector<HRESULT> answers;
    SourceOptions options;
    options.frames = 12;
    options.onFrame = [&](int frame) {
        if (frame != 4) return;
        // Buffering: pause and resume from the streaming thread itself.
        std::lock_guard<std::mutex> lock(mutex);
        answers.push_back(control->Pause());
        answers.push_back(control->Run());
    };
    Line line(options);
    line.NoClock();
    control = line.Control();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForGraphEvent(line.graph.Get(), EC_COMPLETE, 10000));
    EXPECT_EQ(line.sink->SampleCount(), 12u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(answers, (std::vector<HRESULT>{S_FALSE, S_FALSE}));
    }
    OAFilterState state;
    EXPECT_EQ(control->GetState(2000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(control->Stop(), S_OK);
    control = nullptr;
}

TEST(GraphState, StopWinsOverABufferingPauseFromTheStream) {
    Gate gate;
    ComPtr<IMediaControl> control;
    SourceOptions options;
    options.frames = 1000;
    options.onFrame = [&](int frame) {
        if (frame == 2) {
            control->Pause();
            WaitForSingleObject(gate.event, 5000);
        }
    };
    Line line(options);
    control = line.Control();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(line.sink->WaitForSamples(2, 5000));
    SetEvent(gate.event);
    EXPECT_EQ(control->Stop(), S_OK);
    OAFilterState state;
    EXPECT_EQ(control->GetState(2000, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    control = nullptr;
}

class PostRecorder {
public:
    PostRecorder() {
        vek::dshow::SetGraphNotifyPoster([this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_posts.push_back({hwnd, message, wParam, lParam});
            return TRUE;
        });
    }
    ~PostRecorder() { vek::dshow::SetGraphNotifyPoster(nullptr); }
    struct Post {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Post> Posts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts;
    }

private:
    std::mutex m_mutex;
    std::vector<Post> m_posts;
};

TEST(GraphEvents, PrivateCodesPassThroughAndThePostAnnouncesThem) {
    PostRecorder recorder;
    SourceOptions options;
    Line line(options);
    ComPtr<IMediaEventEx> events = QueryState<IMediaEventEx>(line.graph.Get());
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), 0x8000 + 7, 42), S_OK);

    const LONG codes[] = {0x5001, 0x5002, 0x6001, 0x6002, 0x6003, 0x8001, 0xB001, 0xB011, EC_ERRORABORT};
    for (LONG code : codes) line.source->NotifyEvent(code, code + 1, 7);
    for (LONG code : codes) {
        LONG got = 0;
        LONG_PTR p1 = 0, p2 = 0;
        ASSERT_EQ(events->GetEvent(&got, &p1, &p2, 1000), S_OK);
        EXPECT_EQ(got, code);
        EXPECT_EQ(p1, code + 1);
        EXPECT_EQ(p2, 7);
        events->FreeEventParams(got, p1, p2);
    }
    LONG got = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&got, &p1, &p2, 0), E_ABORT);

    const auto posts = recorder.Posts();
    ASSERT_EQ(posts.size(), std::size(codes));
    for (const auto& post : posts) {
        EXPECT_EQ(post.hwnd, window);
        EXPECT_EQ(post.message, 0x8007u);
        EXPECT_EQ(post.lParam, 42);
    }

    // No notification: nothing is queued or posted.
    events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY);
    line.source->NotifyEvent(0x5001, 1, 0);
    EXPECT_EQ(events->GetEvent(&got, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(recorder.Posts().size(), std::size(codes));
}

TEST(GraphEvents, SourceFailureArrivesAsErrorAbort) {
    SourceOptions options;
    options.provider = [](int index, BYTE*, LONG, LONG* actual) -> HRESULT {
        *actual = 0;
        return index == 3 ? E_OUTOFMEMORY : (*actual = 8, S_OK);
    };
    options.frames = 10;
    Line line(options);
    line.NoClock();
    line.Control()->Run();
    LONG_PTR hr = 0;
    ASSERT_TRUE(WaitForGraphEvent(line.graph.Get(), EC_ERRORABORT, 5000, &hr));
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_TRUE(line.sink->WaitForEndOfStream(1000));
    line.Control()->Stop();
}

#if defined(VEK_TEST_WITH_USER)
TEST(GraphEvents, NotifyMessageReachesARealWindow) {
    vek::user::SelectBackend(vek::user::Backend::Headless);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"DShowNotifyTest";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"DShowNotifyTest", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    SourceOptions options;
    Line line(options);
    ComPtr<IMediaEventEx> events = QueryState<IMediaEventEx>(line.graph.Get());
    events->SetNotifyWindow(reinterpret_cast<OAHWND>(hwnd), WM_APP + 9, 77);
    line.source->NotifyEvent(0x6001, 5, 0);
    MSG msg{};
    bool seen = false;
    for (int i = 0; i < 1000 && !seen; ++i) { // bounded: ten seconds at least
        if (PeekMessageW(&msg, hwnd, WM_APP + 9, WM_APP + 9, PM_REMOVE)) seen = true;
        else std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(msg.lParam, 77);
    DestroyWindow(hwnd);
}
#endif

TEST(GraphState, FrameStepRendersTheFramesAskedAndPauses) {
    SourceOptions options;
    options.frames = 50;
    options.frameDuration = 400000;
    Line line(options);
    line.sink->EnableFrameStep(true);
    ComPtr<IMediaControl> control = line.Control();
    control->Pause();
    OAFilterState state;
    ASSERT_EQ(control->GetState(5000, &state), S_OK);
    EXPECT_EQ(line.sink->RenderedCount(), 0u);

    ComPtr<IVideoFrameStep> step = QueryState<IVideoFrameStep>(line.graph.Get());
    EXPECT_EQ(step->CanStep(0, nullptr), S_OK);
    ASSERT_EQ(step->Step(2, nullptr), S_OK);
    ASSERT_TRUE(WaitForGraphEvent(line.graph.Get(), EC_STEP_COMPLETE, 5000));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(line.sink->RenderedCount(), 2u);
    EXPECT_EQ(control->GetState(2000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    control->Stop();

    // Without a renderer that can step.
    Line plain(options);
    EXPECT_EQ(QueryState<IVideoFrameStep>(plain.graph.Get())->Step(1, nullptr), VFW_E_FRAME_STEP_UNSUPPORTED);
}

// A step asked while the frame of the step before is on its way to the screen
// (the asker may have seen it already) shows a frame of its own: that frame
// does not count for it.
TEST(GraphState, AStepAskedWhileTheSteppedFrameIsShownGetsAFrameOfItsOwn) {
    SourceOptions options;
    options.frames = 50;
    Line line(options);
    line.sink->EnableFrameStep(true);
    Gate shown, go;
    std::atomic<int> renders{0};
    line.sink->SetRenderHook([&](REFERENCE_TIME) {
        if (renders++ != 0) return;
        SetEvent(shown.event);
        WaitForSingleObject(go.event, DWORD(vektest::ScaledWaitMs(10000)));
    });
    ComPtr<IMediaControl> control = line.Control();
    control->Pause();
    OAFilterState state;
    ASSERT_EQ(control->GetState(5000, &state), S_OK);
    ComPtr<IVideoFrameStep> step = QueryState<IVideoFrameStep>(line.graph.Get());
    ASSERT_EQ(step->Step(1, nullptr), S_OK);
    ASSERT_EQ(WaitForSingleObject(shown.event, DWORD(vektest::ScaledWaitMs(5000))), WAIT_OBJECT_0);
    ASSERT_EQ(step->Step(1, nullptr), S_OK);
    SetEvent(go.event);
    ASSERT_TRUE(WaitForGraphEvent(line.graph.Get(), EC_STEP_COMPLETE, 5000));
    std::this_thread::sleep_for(200ms);
    const std::vector<REFERENCE_TIME> times = line.sink->RenderedTimes();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1] - times[0], options.frameDuration);
    EXPECT_EQ(control->GetState(2000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    control->Stop();
}

// A frame whose time comes as the graph pauses (its wait has ended, the
// pause takes the renderer first) is not lost: it is the one the next step
// shows, right after the last one shown while running.
TEST(GraphState, AFrameDueAsTheGraphPausesIsTheNextStepsFrame) {
    SourceOptions options;
    options.frames = 200;
    Line line(options);
    line.sink->EnableFrameStep(true);
    Gate woken, paused;
    std::atomic<bool> armed{true};
    line.sink->SetPrepareRenderHook([&] {
        if (line.sink->RenderedCount() != 4 || !armed.exchange(false)) return;
        SetEvent(woken.event);
        WaitForSingleObject(paused.event, DWORD(vektest::ScaledWaitMs(10000)));
    });
    ComPtr<IMediaControl> control = line.Control();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_EQ(WaitForSingleObject(woken.event, DWORD(vektest::ScaledWaitMs(5000))), WAIT_OBJECT_0);
    control->Pause();
    OAFilterState state;
    EXPECT_EQ(control->GetState(5000, &state), S_OK);
    SetEvent(paused.event);
    std::this_thread::sleep_for(200ms);
    const std::vector<REFERENCE_TIME> before = line.sink->RenderedTimes();
    ASSERT_EQ(before.size(), 4u);
    ComPtr<IVideoFrameStep> step = QueryState<IVideoFrameStep>(line.graph.Get());
    ASSERT_EQ(step->Step(1, nullptr), S_OK);
    ASSERT_TRUE(WaitForGraphEvent(line.graph.Get(), EC_STEP_COMPLETE, 5000));
    const std::vector<REFERENCE_TIME> after = line.sink->RenderedTimes();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after.back() - before.back(), options.frameDuration);
    control->Stop();
}

} // namespace
