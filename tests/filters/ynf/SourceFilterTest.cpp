// The packet-fed source base: the pins' sample making (times, rate, flags,
// merged and untimed packets), seeking capabilities and the seek protocol,
// with a scripted source in a graph.

#include "filters/ynf/BitReader.h"
#include "filters/ynf/YSourceFilter.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/testing/Harness.h"
#include "tests/common/TestWaitScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;
using vek::ynf::kNoPacketTime;
using vek::ynf::SourcePinInfo;
using vek::ynf::YPacket;
using vek::ynf::YSourceFilter;
using vek::ynf::YSourcePin;

// {6D0E6A51-9C1B-4B7E-8E35-2F4A1C0D7B21}
VEK_GUID(CLSID_ScriptedPacketSource, 0x6D0E6A51, 0x9C1B, 0x4B7E, 0x8E, 0x35, 0x2F, 0x4A, 0x1C, 0x0D, 0x7B, 0x21);

struct ScriptedPacket {
    REFERENCE_TIME start;
    int size;
    bool mergeable = false;
    bool sync = false;
    int streamId = 0;
};

class ScriptedPin : public YSourcePin {
public:
    using YSourcePin::GetMediaType;
    using YSourcePin::YSourcePin;
};

class ScriptedPacketSource : public YSourceFilter {
public:
    ScriptedPacketSource(REFERENCE_TIME duration, std::vector<ScriptedPacket> script, HRESULT* phr)
        : YSourceFilter(NAME("Scripted packet source"), nullptr, CLSID_ScriptedPacketSource, phr),
          m_script(std::move(script)) {
        m_duration = duration;
        SourcePinInfo info;
        info.name = L"Out";
        CMediaType type;
        type.SetType(&MEDIATYPE_Audio);
        type.SetSubtype(&MEDIASUBTYPE_PCM);
        info.mediaTypes.push_back(type);
        new ScriptedPin(phr, this, info);
    }
    ~ScriptedPacketSource() override {
        if (ThreadExists()) {
            CallWorker(kCmdExit);
            Close();
        }
    }
    ScriptedPin* Pin() { return static_cast<ScriptedPin*>(SourcePin(0)); }
    std::vector<REFERENCE_TIME> Seeks() {
        CAutoLock lock(&m_seekLock);
        return m_seeks;
    }

protected:
    HRESULT OnStartStreaming() override { return S_OK; }
    void SeekSource(REFERENCE_TIME start) override {
        CAutoLock lock(&m_seekLock);
        m_seeks.push_back(start);
    }
    void DeliverSource() override {
        for (const ScriptedPacket& s : m_script) {
            auto* p = new YPacket;
            p->streamId = s.streamId;
            p->start = s.start;
            p->stop = s.start == kNoPacketTime ? kNoPacketTime : s.start + 100000;
            p->mergeable = s.mergeable;
            p->syncPoint = s.sync;
            p->data.assign(size_t(s.size), uint8_t(s.size));
            if (FAILED(DeliverPacket(p))) return;
        }
    }

private:
    std::vector<ScriptedPacket> m_script;
    CCritSec m_seekLock;
    std::vector<REFERENCE_TIME> m_seeks;
};

struct PacketGraph {
    ComPtr<IGraphBuilder> graph;
    ScriptedPacketSource* source = nullptr;
    ComPtr<IBaseFilter> sourceFilter;
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter;

    PacketGraph(REFERENCE_TIME duration, std::vector<ScriptedPacket> script) {
        HRESULT hr = S_OK;
        Build(new ScriptedPacketSource(duration, std::move(script), &hr));
    }
    explicit PacketGraph(ScriptedPacketSource* made) { Build(made); }
    void Build(ScriptedPacketSource* made) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        source = made;
        source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(sourceFilter.GetAddressOf()));
        graph->AddFilter(sourceFilter.Get(), L"Source");
        sinkFilter = RecordingSink::Create(nullptr, true, &sink);
        graph->AddFilter(sinkFilter.Get(), L"Sink");
        graph->ConnectDirect(source->Pin(), sink->InputPin(), nullptr);
        ComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
        mediaFilter->SetSyncSource(nullptr);
    }
    ComPtr<IMediaControl> Control() {
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
        return control;
    }
    ComPtr<IMediaSeeking> PinSeeking() {
        ComPtr<IMediaSeeking> seeking;
        source->Pin()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
        return seeking;
    }
};

TEST(SourceFilterBase, SamplesFromPackets) {
    const REFERENCE_TIME s = 10000000;
    PacketGraph g(0, {
                         {-2, 10},                        // before the segment: preroll
                         {10 * s, 20},                    // 10 s
                         {kNoPacketTime, 5, true},        // joins the 10 s packet
                         {kNoPacketTime, 7, false},       // untimed alone: never delivered
                         {11 * s, 30, false, true},       // a sync point
                         {12 * s, 40, false, false, 9},   // a stream without a pin: dropped
                         {13 * s, 50},                    // last: delivered once the end marker follows
                     });
    ASSERT_TRUE(g.source->Pin()->IsConnected());
    ASSERT_EQ(g.PinSeeking()->SetRate(2.0), S_OK);
    g.Control()->Run();
    ASSERT_TRUE(g.sink->WaitForEndOfStream(20000));
    const auto samples = g.sink->Samples();
    ASSERT_EQ(samples.size(), 4u);
    struct Expected {
        REFERENCE_TIME start;
        LONG length;
        bool preroll, discontinuity, sync;
    };
    const Expected expected[] = {
        {-1, 10, true, true, true}, // the run's first sample
        {5 * s, 25, false, false, false},
        {11 * s / 2, 30, false, false, true},
        {13 * s / 2, 50, false, false, false},
    };
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i].start, expected[i].start);
        EXPECT_EQ(samples[i].length, expected[i].length);
        EXPECT_EQ(samples[i].preroll, expected[i].preroll);
        EXPECT_EQ(samples[i].discontinuity, expected[i].discontinuity);
        EXPECT_EQ(samples[i].syncPoint, expected[i].sync);
    }
    // The segment carries the rate; the stop is open without a duration.
    const auto calls = g.sink->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].kind, vek::dshow::testing::StreamCall::NewSegment);
    EXPECT_EQ(calls[0].rate, 2.0);
    EXPECT_EQ(calls[0].stop, REFERENCE_TIME(0x7FFFFFFFFFFFFFFF));
    g.Control()->Stop();
}

TEST(SourceFilterBase, CapabilitiesAndMediaTypes) {
    for (REFERENCE_TIME duration : {REFERENCE_TIME(0), REFERENCE_TIME(50000000)}) {
        PacketGraph g(duration, {});
        DWORD caps = 0;
        ASSERT_EQ(g.PinSeeking()->GetCapabilities(&caps), S_OK);
        EXPECT_EQ(caps, duration ? 0x37u : 0x30u);
        LONGLONG stop = 0;
        g.PinSeeking()->GetStopPosition(&stop);
        EXPECT_EQ(stop, duration ? duration : LONGLONG(0x7FFFFFFFFFFFFFFF));
        CMediaType type;
        EXPECT_EQ(g.source->Pin()->GetMediaType(-1, &type), E_INVALIDARG);
        EXPECT_EQ(g.source->Pin()->GetMediaType(0, &type), S_OK);
        EXPECT_EQ(g.source->Pin()->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    }
}

TEST(GraphLookups, RendererByTheMajorTypeOfItsInput) {
    PacketGraph g(0, {});
    ComPtr<IFilterGraph> graph;
    g.graph->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(graph.GetAddressOf()));
    IBaseFilter* found = nullptr;
    EXPECT_EQ(vek::ynf::FindAudioRenderer(graph.Get(), &found), S_OK);
    EXPECT_EQ(found, g.sinkFilter.Get()) << "the source has an output and is never taken";
    if (found) found->Release();
    found = reinterpret_cast<IBaseFilter*>(1);
    vek::ynf::FindRendererByMajorType(graph.Get(), &MEDIATYPE_Video, &found);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(vek::ynf::FindAudioRenderer(nullptr, &found), E_NOINTERFACE);
    int inputs = -1, outputs = -1;
    EXPECT_EQ(vek::ynf::CountFilterPins(g.sourceFilter.Get(), &inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 1);
    EXPECT_EQ(vek::ynf::GetFilterPin(g.sourceFilter.Get(), 0), nullptr);
    IPin* input = vek::ynf::GetFilterPin(g.sinkFilter.Get(), 0);
    EXPECT_EQ(input, g.sink->InputPin());
    if (input) input->Release();
    EXPECT_EQ(vek::ynf::CountFilterPins(nullptr, &inputs, &outputs), E_POINTER);
}

TEST(SourceFilterBase, OneSeekPerNewStartAndFromThere) {
    const REFERENCE_TIME s = 10000000;
    PacketGraph g(60 * s, {{2 * s, 10}, {3 * s, 10}});
    g.Control()->Run();
    ASSERT_TRUE(g.sink->WaitForEndOfStream(20000));
    // The position reached (the last packet's start) is no new start: nothing happens.
    LONGLONG start = 3 * s;
    ASSERT_EQ(g.PinSeeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    start = 2 * s;
    ASSERT_EQ(g.PinSeeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_TRUE(g.sink->WaitForCall(vek::dshow::testing::StreamCall::EndOfStream, 2, 20000));
    g.Control()->Stop();
    const auto seeks = g.source->Seeks();
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(seeks[0], -1) << "the first pass starts where the source is";
    EXPECT_EQ(seeks[1], 2 * s);
    // After the seek the times are relative to the new start.
    const auto samples = g.sink->Samples();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[2].start, 0);
    EXPECT_EQ(samples[3].start, 1 * s);
    EXPECT_TRUE(samples[2].discontinuity);
}

// --- Waking a worker that waits on its source -----------------------------------

// A pass that waits on its source, as a reader waits for a stalled server's
// bytes, until the worker has a command; the wake-up it is given tests again
// at once, before the command could have been sent.
class WaitingSource : public ScriptedPacketSource {
public:
    explicit WaitingSource(HRESULT* phr) : ScriptedPacketSource(60 * 10000000LL, {}, phr) {}
    ~WaitingSource() override {
        if (ThreadExists()) {
            SendWorkerCommand(kCmdExit);
            Close();
        }
    }
    bool WaitForPass(int pass) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, vektest::ScaledWait(std::chrono::seconds(20)),
                                  [&] { return m_passes >= pass && m_waiting; });
    }
    int MissedWakeUps() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_missed;
    }

protected:
    void DeliverSource() override {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_passes;
        m_waiting = true;
        m_changed.notify_all();
        // Bounded as a connection's time-out bounds a read; a wait that ran
        // to its bound was not woken (the command is there by then).
        const auto bound = vektest::ScaledWait(std::chrono::seconds(5));
        const auto until = std::chrono::steady_clock::now() + bound;
        m_changed.wait_until(guard, until, [&] {
            ++m_tests;
            m_changed.notify_all();
            return WorkerRequestPending();
        });
        m_waiting = false;
        if (std::chrono::steady_clock::now() >= until) ++m_missed;
    }
    void OnWorkerRequest(DWORD) override {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_waiting) return;
        const int before = m_tests;
        m_changed.notify_all();
        m_changed.wait_for(guard, vektest::ScaledWait(std::chrono::seconds(5)), [&] { return m_tests > before; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_passes = 0;
    int m_tests = 0;
    bool m_waiting = false;
    int m_missed = 0;
};

TEST(SourceFilterBase, SeekAndStopWakeAWorkerWaitingOnItsSource) {
    HRESULT hr = S_OK;
    auto* source = new WaitingSource(&hr);
    PacketGraph g(source);
    ASSERT_EQ(g.Control()->Run(), S_OK);
    ASSERT_TRUE(source->WaitForPass(1));
    LONGLONG start = 20000000;
    ASSERT_EQ(g.PinSeeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(source->MissedWakeUps(), 0) << "the seek waited for the pass to give up";
    ASSERT_TRUE(source->WaitForPass(2));
    g.Control()->Stop();
    EXPECT_EQ(source->MissedWakeUps(), 0) << "Stop waited for the pass to give up";
}

// --- The worker's start against a seek or a restart of the pins ---------------

// {0B7C2E44-5D1A-4F36-9A0E-6C3B8D2F1A57}
VEK_GUID(CLSID_RestartingSource, 0x0B7C2E44, 0x5D1A, 0x4F36, 0x9A, 0x0E, 0x6C, 0x3B, 0x8D, 0x2F, 0x1A, 0x57);

class RestartingSource;

// Tells its filter of every flush it begins, so that a flush from the
// application's thread can be held while the worker is still starting.
class FlushReportingPin : public YSourcePin {
public:
    FlushReportingPin(HRESULT* phr, RestartingSource* filter, const SourcePinInfo& info);
    HRESULT BeginFlushAt(REFERENCE_TIME start) override;

private:
    RestartingSource* m_filter;
};

// Restarts its pins when its worker starts, as the network filters do, and
// sends a packet every half second of the source from the pass's start on.
// The worker's start waits (up to two seconds) for a flush from another
// thread; such a flush then waits for the worker's first sample to reach the
// paused sink: the order in which a loaded machine once ran them.
class RestartingSource : public YSourceFilter {
public:
    static constexpr REFERENCE_TIME kStep = 5000000;

    RestartingSource(REFERENCE_TIME duration, RecordingSink** sink, HRESULT* phr)
        : YSourceFilter(NAME("Restarting source"), nullptr, CLSID_RestartingSource, phr), m_sink(sink) {
        m_duration = duration;
        SourcePinInfo info;
        info.name = L"Out";
        CMediaType type;
        type.SetType(&MEDIATYPE_Audio);
        type.SetSubtype(&MEDIASUBTYPE_PCM);
        info.mediaTypes.push_back(type);
        new FlushReportingPin(phr, this, info);
    }
    ~RestartingSource() override {
        if (ThreadExists()) {
            CallWorker(kCmdExit);
            Close();
        }
    }
    YSourcePin* Pin() { return SourcePin(0); }

    bool WaitForWorkerStart(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_workerStarted; });
    }
    bool FlushedWhileStarting() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_flushedWhileStarting;
    }

    void OnFlushBegun() {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (std::this_thread::get_id() == m_worker || !m_workerStarted || m_startDone) return;
            m_flushedWhileStarting = true;
            m_releaseStart = true;
        }
        m_wake.notify_all();
        (*m_sink)->WaitForSamples(1, DWORD(vektest::ScaledWaitMs(10000)));
    }

protected:
    HRESULT OnStartStreaming() override {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_worker = std::this_thread::get_id();
            m_workerStarted = true;
            m_wake.notify_all();
            m_wake.wait_for(lock, std::chrono::seconds(2), [&] { return m_releaseStart; });
        }
        BeginFlushAllPins(-1);
        EndFlushAllPins();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_startDone = true;
        return S_OK;
    }
    void SeekSource(REFERENCE_TIME start) override { m_from = start < 0 ? 0 : start; }
    void DeliverSource() override {
        for (REFERENCE_TIME t = m_from; t < m_duration; t += kStep) {
            auto* p = new YPacket;
            p->start = t;
            p->stop = t + kStep;
            p->syncPoint = 1;
            p->data.assign(16, uint8_t(t / kStep));
            if (FAILED(DeliverPacket(p))) return;
        }
    }

private:
    RecordingSink** m_sink;
    REFERENCE_TIME m_from = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread::id m_worker;
    bool m_workerStarted = false;
    bool m_releaseStart = false;
    bool m_startDone = false;
    bool m_flushedWhileStarting = false;
};

FlushReportingPin::FlushReportingPin(HRESULT* phr, RestartingSource* filter, const SourcePinInfo& info)
    : YSourcePin(phr, filter, info), m_filter(filter) {}

HRESULT FlushReportingPin::BeginFlushAt(REFERENCE_TIME start) {
    const HRESULT hr = YSourcePin::BeginFlushAt(start);
    m_filter->OnFlushBegun();
    return hr;
}

// A seek or a stop or rate change made just after the graph paused, while the
// new worker still restarts the pins: the caller's flush must not interleave
// with the worker's restart. Interleaved, the caller stopped the pin thread,
// the worker ran it again and its first sample waited in the paused sink, and
// the caller's CMD_RUN to that thread was never answered.
TEST(SourceFilterBase, SeekOrRestartWhileTheWorkerStartsWaitsForIt) {
    const REFERENCE_TIME s = 10000000;
    enum class Change { Start, Stop, Rate };
    struct Case {
        const char* name;
        Change change;
    };
    for (const Case& c :
         {Case{"start", Change::Start}, Case{"stop", Change::Stop}, Case{"rate", Change::Rate}}) {
        SCOPED_TRACE(c.name);
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        RecordingSink* sink = nullptr;
        HRESULT hr = S_OK;
        auto* source = new RestartingSource(10 * s, &sink, &hr);
        ComPtr<IBaseFilter> sourceFilter;
        source->NonDelegatingQueryInterface(IID_IBaseFilter,
                                            reinterpret_cast<void**>(sourceFilter.GetAddressOf()));
        ASSERT_EQ(hr, S_OK);
        ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, false, &sink);
        graph->AddFilter(sourceFilter.Get(), L"Source");
        graph->AddFilter(sinkFilter.Get(), L"Sink");
        ASSERT_EQ(graph->ConnectDirect(source->Pin(), sink->InputPin(), nullptr), S_OK);
        ComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
        mediaFilter->SetSyncSource(nullptr);
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
        ComPtr<IMediaSeeking> seeking;
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));

        control->Pause();
        ASSERT_TRUE(source->WaitForWorkerStart(vektest::ScaledWaitMs(20000)));
        auto changed = std::async(std::launch::async, [&] {
            LONGLONG position = 4 * s;
            switch (c.change) {
            case Change::Start:
                return seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning);
            case Change::Stop:
                position = 6 * s;
                return seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &position,
                                             AM_SEEKING_AbsolutePositioning);
            case Change::Rate:
                return seeking->SetRate(2.0);
            }
            return E_FAIL;
        });
        if (changed.wait_for(vektest::ScaledWait(std::chrono::milliseconds(30000))) !=
            std::future_status::ready) {
            // The threads wait for each other for ever: nothing can be cleaned up.
            std::fprintf(stderr, "deadlock: the %s change while the worker started never returned\n", c.name);
            std::fflush(stderr);
            std::_Exit(1);
        }
        EXPECT_EQ(changed.get(), S_OK);
        EXPECT_FALSE(source->FlushedWhileStarting())
            << "the pins were flushed while the worker restarted them";

        if (c.change != Change::Start) {
            // The pin restarted with a new segment that carries the change.
            // (Its queue was emptied with the flush: the worker, whose pass
            // has ended, sends nothing more.)
            const auto calls = sink->Calls();
            const vek::dshow::testing::StreamCall* segment = nullptr;
            for (const auto& call : calls)
                if (call.kind == vek::dshow::testing::StreamCall::NewSegment) segment = &call;
            ASSERT_TRUE(segment);
            if (c.change == Change::Stop) EXPECT_EQ(segment->stop, 6 * s);
            if (c.change == Change::Rate) EXPECT_EQ(segment->rate, 2.0);
            control->Stop();
            continue;
        }
        control->Run();
        ASSERT_TRUE(sink->WaitForEndOfStream(DWORD(vektest::ScaledWaitMs(20000))));
        control->Stop();
        // The stream after the seek's new segment: from 4 s, counted from there.
        const auto calls = sink->Calls();
        const auto samples = sink->Samples();
        std::vector<vek::dshow::testing::RecordedSample> last;
        REFERENCE_TIME segmentStart = -1;
        for (const auto& call : calls) {
            if (call.kind == vek::dshow::testing::StreamCall::NewSegment) {
                last.clear();
                segmentStart = call.start;
            }
            if (call.kind == vek::dshow::testing::StreamCall::Sample)
                last.push_back(samples[call.sampleIndex]);
        }
        EXPECT_EQ(segmentStart, 4 * s);
        ASSERT_EQ(last.size(), size_t(6 * s / RestartingSource::kStep));
        EXPECT_EQ(last.front().start, 0);
        EXPECT_EQ(last.back().start, 6 * s - RestartingSource::kStep);
    }
}

} // namespace
