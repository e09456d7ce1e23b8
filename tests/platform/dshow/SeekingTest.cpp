// Seeking through the graph: the flush and the new segment reach every pin
// (through a transform and the Infinite Pin Tee to two renderers), the
// key-frame flag reaches the source, seeking while stopped, the stop
// position, the duration, IMediaPosition and the rate.

#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace dshowtest;
using vek::dshow::testing::RecordedSample;
using vek::dshow::testing::StreamCall;

// Seeks a graph with two renderers and checks what arrives at each end: counters in the source and
// transform, recorded calls and samples in the sinks. TeeGraph builds and connects the chain, the
// tests drive it through the graph's control and seeking interfaces, and the frame number inside
// each sample tells where streaming resumed. Streaming runs on other threads, so the tests wait
// for states, samples or events before they compare. Tests that play to the end, except in part
// the rate test's wording, remove the clock first so that samples are not held back to real time.
template <class I> ComPtr<I> Query(IUnknown* object) {
    ComPtr<I> result;
    object->QueryInterface(vek::com::IidOf<I>(), reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
    return result;
}

// The source's frame number is in the first bytes of the sample. A sample too short to hold one
// gives -1, which matches no frame.
int FrameOf(const RecordedSample& sample) {
    int frame = -1;
    if (sample.data.size() >= sizeof(frame)) std::memcpy(&frame, sample.data.data(), sizeof(frame));
    return frame;
}

constexpr REFERENCE_TIME kFrame = 400000; // 40 ms

// source -> transform -> Infinite Pin Tee -> two recording renderers.
struct TeeGraph {
    ComPtr<IGraphBuilder> graph = NewGraph();
    // Borrowed views of the test filters, valid as long as the ComPtrs below hold the objects.
    TestSource* source = nullptr;
    TestTransform* transform = nullptr;
    RecordingSink* sinks[2] = {};
    ComPtr<IBaseFilter> sourceFilter, transformFilter, tee, sinkFilters[2];

    // Connects from the source downwards, because the tee can offer a type on its outputs only
    // once its input has one. ConnectDirect keeps the graph manager from inserting other filters.
    // The checks are EXPECTs since ASSERT cannot be used in a constructor.
    explicit TeeGraph(int frames = 100) {
        SourceOptions options;
        const GUID in = UniqueSubtype(), out = UniqueSubtype();
        options.type = MakeType(MEDIATYPE_Video, in);
        options.frames = frames;
        options.frameDuration = kFrame;
        sourceFilter = TestSource::Create({options}, &source);
        transformFilter = TestTransform::Create({MEDIATYPE_Video, in, MEDIATYPE_Video, out}, GUID_NULL, &transform);
        EXPECT_EQ(CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(tee.ReleaseAndGetAddressOf())),
                  S_OK);
        for (int i = 0; i < 2; ++i) sinkFilters[i] = RecordingSink::Create(nullptr, true, &sinks[i]);
        graph->AddFilter(sourceFilter.Get(), L"Source");
        graph->AddFilter(transformFilter.Get(), L"Transform");
        graph->AddFilter(tee.Get(), L"Tee");
        graph->AddFilter(sinkFilters[0].Get(), L"Sink A");
        graph->AddFilter(sinkFilters[1].Get(), L"Sink B");
        EXPECT_EQ(graph->ConnectDirect(FindPin(sourceFilter.Get(), PINDIR_OUTPUT).Get(),
                                       FindPin(transformFilter.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
        EXPECT_EQ(graph->ConnectDirect(FindPin(transformFilter.Get(), PINDIR_OUTPUT).Get(),
                                       FindPin(tee.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
        // The tee grows an output pin whenever all are connected.
        EXPECT_EQ(graph->ConnectDirect(FindPin(tee.Get(), PINDIR_OUTPUT, 0).Get(), sinks[0]->InputPin(), nullptr), S_OK);
        ComPtr<IPin> second = FindPin(tee.Get(), PINDIR_OUTPUT, 1);
        EXPECT_TRUE(second);
        if (second) {
            EXPECT_EQ(graph->ConnectDirect(second.Get(), sinks[1]->InputPin(), nullptr), S_OK);
        }
    }
    ComPtr<IMediaControl> Control() { return Query<IMediaControl>(graph.Get()); }
    ComPtr<IMediaSeeking> Seeking() { return Query<IMediaSeeking>(graph.Get()); }
};

// The index of the last call of a kind, -1 when none.
int LastCall(const std::vector<StreamCall>& calls, StreamCall::Kind kind) {
    // The index is signed so that the loop can end below zero, also for an empty list.
    for (int i = static_cast<int>(calls.size()) - 1; i >= 0; --i)
        if (calls[static_cast<size_t>(i)].kind == kind) return i;
    return -1;
}

TEST(GraphSeeking, FlushAndNewSegmentReachEveryPin) {
    TeeGraph g;
    ComPtr<IMediaControl> control = g.Control();
    control->Pause();
    OAFilterState state;
    // Pause may return before the samples have reached the renderers; this waits for the change of
    // state to finish.
    ASSERT_EQ(control->GetState(5000, &state), S_OK);
    ASSERT_TRUE(g.sinks[0]->WaitForSamples(1, 5000));
    ASSERT_TRUE(g.sinks[1]->WaitForSamples(1, 5000));
    // Starting the stream has already caused a segment, so only an increase over this count shows
    // the effect of the seek.
    const int segmentsBefore = g.transform->newSegments;

    ComPtr<IMediaSeeking> seeking = g.Seeking();
    DWORD caps = 0;
    ASSERT_EQ(seeking->GetCapabilities(&caps), S_OK);
    EXPECT_TRUE(caps & AM_SEEKING_CanSeekAbsolute);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    // 100 frames of 400000 units make 40000000, or 4 s.
    EXPECT_EQ(duration, 100 * kFrame);

    LONGLONG position = 50 * kFrame; // 2 s
    ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(control->GetState(5000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);

    // The source was asked once (the tee's second output does not seek), with the flag.
    EXPECT_EQ(g.source->Stream(0)->seeks.load(), 1);
    EXPECT_TRUE(g.source->Stream(0)->lastStartFlags.load() & AM_SEEKING_SeekToKeyFrame);
    // The transform was flushed and started a new segment at the position.
    EXPECT_GE(g.transform->beginFlushes.load(), 1);
    // Equal counts show that each flush begun was also ended; a flush left open would make the
    // pins refuse data.
    EXPECT_EQ(g.transform->beginFlushes.load(), g.transform->endFlushes.load());
    EXPECT_GT(g.transform->newSegments.load(), segmentsBefore);
    EXPECT_EQ(g.transform->lastSegmentStart.load(), position);

    for (RecordingSink* sink : g.sinks) {
        // The new segment arrives on the streaming thread, possibly after SetPositions has
        // returned. The first segment came from the start of streaming and the second from the
        // seek.
        ASSERT_TRUE(sink->WaitForCall(StreamCall::NewSegment, 2, 5000));
        ASSERT_TRUE(sink->WaitForSamples(2, 5000));
        const auto calls = sink->Calls();
        const int begin = LastCall(calls, StreamCall::BeginFlush);
        const int end = LastCall(calls, StreamCall::EndFlush);
        const int segment = LastCall(calls, StreamCall::NewSegment);
        // Needed because LastCall gives -1 for a missing flush, and -1 would pass the order check
        // below.
        ASSERT_GE(begin, 0);
        EXPECT_LT(begin, end);
        EXPECT_LT(end, segment);
        EXPECT_EQ(calls[static_cast<size_t>(segment)].start, position);
        // The first sample after the segment: the frame sought, at stream time 0, a discontinuity.
        ASSERT_LT(static_cast<size_t>(segment + 1), calls.size());
        const auto& next = calls[static_cast<size_t>(segment + 1)];
        ASSERT_EQ(next.kind, StreamCall::Sample);
        // The call list and the sample list are separate; sampleIndex links an entry of the first
        // to its data in the second.
        const RecordedSample sample = sink->Samples()[next.sampleIndex];
        EXPECT_EQ(FrameOf(sample), 50);
        EXPECT_TRUE(sample.discontinuity);
        // Sample times count from the start of the segment, so frame 50 at 2 s in a segment
        // starting at 2 s has time 0.
        EXPECT_EQ(sample.start, 0);
    }
    LONGLONG current = -1;
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, position);

    // Relative positioning and ReturnTime.
    LONGLONG delta = 10 * kFrame;
    // The move is added to the current position, 50 + 10 = 60 frames, and ReturnTime makes the
    // call overwrite delta with the absolute result.
    ASSERT_EQ(seeking->SetPositions(&delta, AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(delta, 60 * kFrame);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 60 * kFrame);
    control->Stop();
}

TEST(GraphSeeking, RunningGraphSeeksAndGoesOn) {
    TeeGraph g;
    ComPtr<IMediaControl> control = g.Control();
    Query<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr);
    // The stop position is exclusive: at 20 frames the sinks receive frames 0 to 19.
    LONGLONG stop = 20 * kFrame;
    ASSERT_EQ(g.Seeking()->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForGraphEvent(g.graph.Get(), EC_COMPLETE, 5000));
    for (RecordingSink* sink : g.sinks) EXPECT_EQ(sink->SampleCount(), 20u);
    LONGLONG got = 0;
    EXPECT_EQ(g.Seeking()->GetStopPosition(&got), S_OK);
    EXPECT_EQ(got, stop);

    // A seek while running (after the end): the graph starts over and ends again.
    for (RecordingSink* sink : g.sinks) sink->ClearRecords();
    LONGLONG start = 5 * kFrame;
    ASSERT_EQ(g.Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(WaitForGraphEvent(g.graph.Get(), EC_COMPLETE, 5000));
    for (RecordingSink* sink : g.sinks) {
        // The earlier stop position still holds, so frames 5 to 19 arrive, which is 15.
        ASSERT_EQ(sink->SampleCount(), 15u);
        EXPECT_EQ(FrameOf(sink->Samples().front()), 5);
    }
    OAFilterState state;
    EXPECT_EQ(control->GetState(1000, &state), S_OK);
    // EC_COMPLETE does not stop the graph; it stays running until told otherwise.
    EXPECT_EQ(state, State_Running);
    control->Stop();
}

// At the end of the stream a renderer's position is the stop position asked
// of the source (through the tee's first output and the transform), not the
// last sample's start.
TEST(GraphSeeking, AtTheEndTheRendererIsAtTheStopPosition) {
    TeeGraph g;
    Query<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr);
    ComPtr<IMediaSeeking> renderer = Query<IMediaSeeking>(g.sinkFilters[0].Get());
    ASSERT_TRUE(renderer);
    // Lies in the middle of frame 12: 4800000 + 200000 = 5000000. That frame starts before the
    // stop and is still sent, giving 13 samples, and the value differs from the start and the end
    // of any frame.
    LONGLONG stop = 12 * kFrame + kFrame / 2;
    ASSERT_EQ(g.Seeking()->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    ASSERT_TRUE(WaitForGraphEvent(g.graph.Get(), EC_COMPLETE, 5000));
    EXPECT_EQ(g.sinks[0]->SampleCount(), 13u);
    LONGLONG current = -1;
    EXPECT_EQ(renderer->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, stop);
    g.Control()->Stop();
}

TEST(GraphSeeking, SeekWhileStoppedTakesEffectOnRun) {
    TeeGraph g;
    Query<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr);
    // IMediaPosition in seconds.
    ComPtr<IMediaPosition> position = Query<IMediaPosition>(g.graph.Get());
    REFTIME length = 0;
    EXPECT_EQ(position->get_Duration(&length), S_OK);
    EXPECT_DOUBLE_EQ(length, 4.0);
    // 3.0 s is 30000000 units, and divided by 400000 that is frame 75.
    ASSERT_EQ(position->put_CurrentPosition(3.0), S_OK);
    REFTIME now = 0;
    EXPECT_EQ(position->get_CurrentPosition(&now), S_OK);
    EXPECT_DOUBLE_EQ(now, 3.0);

    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    ASSERT_TRUE(WaitForGraphEvent(g.graph.Get(), EC_COMPLETE, 5000));
    for (RecordingSink* sink : g.sinks) {
        ASSERT_EQ(sink->SampleCount(), 25u); // frames 75..99
        EXPECT_EQ(FrameOf(sink->Samples().front()), 75);
        const auto calls = sink->Calls();
        ASSERT_FALSE(calls.empty());
        // The first call is already the segment at the new position, so nothing from the start of
        // the stream was sent before it.
        EXPECT_EQ(calls.front().kind, StreamCall::NewSegment);
        EXPECT_EQ(calls.front().start, 75 * kFrame);
    }
    g.Control()->Stop();
}

TEST(GraphSeeking, RateChangeStartsASegmentWithTheRate) {
    TeeGraph g;
    ComPtr<IMediaControl> control = g.Control();
    Query<IMediaFilter>(g.graph.Get())->SetSyncSource(nullptr);
    control->Pause();
    OAFilterState state;
    ASSERT_EQ(control->GetState(5000, &state), S_OK);
    ComPtr<IMediaSeeking> seeking = g.Seeking();
    // A rate of zero is refused, and the later checks show that a valid rate can still be set
    // afterwards.
    EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
    ASSERT_EQ(seeking->SetRate(2.0), S_OK);
    double rate = 0;
    EXPECT_EQ(seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
    // The rate change restarts streaming in the paused graph, so the test waits for the pause to
    // be complete again.
    ASSERT_EQ(control->GetState(5000, &state), S_OK);

    for (RecordingSink* sink : g.sinks) {
        ASSERT_TRUE(sink->WaitForCall(StreamCall::NewSegment, 2, 5000));
        ASSERT_TRUE(sink->WaitForSamples(2, 5000));
        const auto calls = sink->Calls();
        const int segment = LastCall(calls, StreamCall::NewSegment);
        EXPECT_EQ(calls[static_cast<size_t>(segment)].rate, 2.0);
        ASSERT_LT(static_cast<size_t>(segment + 1), calls.size());
        const RecordedSample sample = sink->Samples()[calls[static_cast<size_t>(segment + 1)].sampleIndex];
        // Stream times run at twice the speed.
        EXPECT_EQ(sample.stop - sample.start, kFrame / 2);
    }

    // The stream plays to its end at the new rate.
    for (RecordingSink* sink : g.sinks) sink->ClearRecords();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForGraphEvent(g.graph.Get(), EC_COMPLETE, 5000));
    control->Stop();
    // IMediaPosition shows the same rate.
    double positionRate = 0;
    // Read after Stop, so the rate has to outlast the end of streaming.
    EXPECT_EQ(Query<IMediaPosition>(g.graph.Get())->get_Rate(&positionRate), S_OK);
    EXPECT_EQ(positionRate, 2.0);
}

} // namespace
