// Stopping a push source while its streaming thread is on its way to read the
// seek positions. The filter's Stop holds the state lock while it waits for
// the thread; the thread reads the positions under the seeking lock, to make
// its next sample or to find the end of the stream. Were the seeking lock the
// state lock, the two would wait for each other for ever.

#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <thread>

namespace sourcestoptest {

using namespace dshowtest;

struct StopCase {
    const char* name;
    int parkAtFill;          // the FillBuffer call that waits for the Stop's command
    std::vector<int> frames; // what the sink has received when the Stop returns
    bool endOfStream;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class SourceStopWhileStreaming : public ::testing::TestWithParam<StopCase> {};

// Outlives the filters of the test that park on it.
struct ParkedEvent {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~ParkedEvent() { CloseHandle(event); }
};

// What the stopping thread and the test share; the thread may outlive the
// test when the Stop never returns.
struct StopCall {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HRESULT> result{E_PENDING};
    ~StopCall() { CloseHandle(done); }
};

TEST_P(SourceStopWhileStreaming, StopReturnsAndTheThreadEndsItsSample) {
    const StopCase& c = GetParam();
    ParkedEvent parked;
    SourceOptions options;
    options.type = MakeType(MEDIATYPE_Video, UniqueSubtype());
    options.frames = 3;
    options.parkAtFill = c.parkAtFill;
    options.parked = parked.event;
    TestSource* source = nullptr;
    ComPtr<IBaseFilter> sourceFilter = TestSource::Create({options}, &source);
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, true, &sink);
    ComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(sourceFilter.Get(), L"Source");
    graph->AddFilter(sinkFilter.Get(), L"Sink");
    ASSERT_EQ(
        graph->ConnectDirect(FindPin(sourceFilter.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr),
        S_OK);
    ComPtr<IMediaFilter> media;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.ReleaseAndGetAddressOf()));
    media->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_EQ(WaitForSingleObject(parked.event, 10000), WAIT_OBJECT_0);

    // The source alone, as the graph stops it, on a thread of its own: a Stop
    // that never returns fails the test instead of hanging it.
    auto call = std::make_shared<StopCall>();
    IBaseFilter* filter = sourceFilter.Get();
    filter->AddRef();
    std::thread([call, filter] {
        call->result = filter->Stop();
        filter->Release();
        SetEvent(call->done);
    }).detach();
    if (WaitForSingleObject(call->done, 10000) != WAIT_OBJECT_0) {
        // The stopping thread and the streaming thread wait for each other:
        // everything they hold is left to them.
        graph.Detach();
        sourceFilter.Detach();
        sinkFilter.Detach();
        media.Detach();
        control.Detach();
        FAIL() << "the source's Stop did not return";
    }
    EXPECT_EQ(call->result.load(), S_OK);

    // The thread finished what it was doing when the Stop came.
    std::vector<int> frames;
    for (const auto& sample : sink->Samples()) {
        int frame = -1;
        if (sample.data.size() >= sizeof(frame)) std::memcpy(&frame, sample.data.data(), sizeof(frame));
        frames.push_back(frame);
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(sink->WaitForEndOfStream(0), c.endOfStream);
    EXPECT_EQ(control->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceStopWhileStreaming,
                         ::testing::Values(StopCase{"MakingItsSecondSample", 1, {0, 1}, false},
                                           StopCase{"FindingTheEndOfTheStream", 3, {0, 1, 2}, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace sourcestoptest
