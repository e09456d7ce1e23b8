// The packet-fed source base: the pins' sample making (times, rate, flags,
// merged and untimed packets), seeking capabilities and the seek protocol,
// with a scripted source in a graph.

#include "filters/ynf/BitReader.h"
#include "filters/ynf/YSourceFilter.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/testing/Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        HRESULT hr = S_OK;
        source = new ScriptedPacketSource(duration, std::move(script), &hr);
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

} // namespace
