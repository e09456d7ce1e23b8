// The SHOUTcast filter in a graph: frames and times against ffprobe, the
// metadata events and texts, and the filter's interfaces.

#include "filters/ynf/ShoutcastFilter.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/testing/Harness.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

// The ICY test server and the MP3 fixture of ShoutcastTest.cpp are reused through these.
namespace shoutcast_filter_test {
// Starts a new station in place of the one before and returns its URL. Only the first connection
// gets audio. `textBlocks` may be null; otherwise it receives the number of metadata blocks that
// hold text, leaving out those of length 0.
std::string RadioUrl(bool withMetadata, int* textBlocks);
// A station that sends the MP3 on every connection.
std::string RepeatingRadioUrl();
const std::vector<int>& RadioFrameSizes();
const std::string& RadioBytes();
void StopRadio();
} // namespace shoutcast_filter_test

namespace {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;

// Returns the first pin of the given direction with a reference held for the caller, or null when
// the enumeration fails or runs out. Each round uses a fresh ComPtr, so a pin of the other
// direction is released before the next one is fetched.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.GetAddressOf());
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (!pins || pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK) return nullptr;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction) return pin;
    }
}

// `filter` and `sink` are plain pointers into objects that `source` and `sinkFilter` keep alive,
// so they must not be used after those are released. A null `filter` means the constructor gave up
// early and `sink` is null too, which is why each test asserts `filter` first.
struct RadioGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source;
    vek::ynf::CSHOUTcast_Filter* filter = nullptr;
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter;

    RadioGraph() {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        HRESULT hr = S_OK;
        CUnknown* object = vek::ynf::CSHOUTcast_Filter::CreateInstance(nullptr, &hr);
        if (!object) return;
        // The new object comes without a reference, as usual for CUnknown classes; this query
        // takes the first one and hands it to `source`.
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        // Nothing checks these casts at run time, so they must name the same class as the
        // CreateInstance call above.
        filter = static_cast<vek::ynf::CSHOUTcast_Filter*>(static_cast<vek::ynf::YSourceFilter*>(object));
        graph->AddFilter(source.Get(), L"Quindle Network(SHOUTcast) Filter");
        sinkFilter = RecordingSink::Create(nullptr, true, &sink);
        graph->AddFilter(sinkFilter.Get(), L"Sink");
    }
    HRESULT Load(const std::string& url) {
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
        // The wide string is a temporary that lives until Load returns, so the filter has to copy
        // the name if it wants to keep it.
        return file->Load(vek::ynf::AnsiToWide(url.c_str()).c_str(), nullptr);
    }
    HRESULT Connect() {
        // ConnectDirect puts no other filter in between, so the sink receives exactly the type and
        // the samples the source pin offers.
        return graph->ConnectDirect(FirstPin(source.Get(), PINDIR_OUTPUT).Get(), sink->InputPin(), nullptr);
    }
    void Run() {
        ComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
        // Without a clock the samples are not held back until their start times, so the 3 s of
        // audio need not take 3 s. This has to come before Run, or the graph would choose a clock
        // itself.
        mediaFilter->SetSyncSource(nullptr);
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
        control->Run();
    }
    void Stop() {
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
        control->Stop();
    }
    // Events until EC_COMPLETE (or the time-out); the codes in order.
    std::vector<LONG> EventsUntilComplete(DWORD timeoutMs, const std::function<void(LONG)>& seen = nullptr) {
        ComPtr<IMediaEvent> events;
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
        std::vector<LONG> codes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            // Waits at most 20 ms, so the deadline is checked often even when no event comes.
            if (events->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            // Every event fetched must have its parameters freed. `seen` is called after that and
            // therefore gets the code alone.
            events->FreeEventParams(code, a, b);
            codes.push_back(code);
            if (seen) seen(code);
            if (code == EC_COMPLETE || code == EC_ERRORABORT) break;
        }
        // On a time-out the list simply lacks a closing EC_COMPLETE, so callers must look at its
        // last entry.
        return codes;
    }
};

TEST(ShoutcastFilter, PlaysTheStationFrameByFrame) {
    int texts = 0;
    const std::string url = shoutcast_filter_test::RadioUrl(true, &texts);
    const std::vector<int>& frames = shoutcast_filter_test::RadioFrameSizes();
    ASSERT_FALSE(frames.empty());
    RadioGraph g;
    ASSERT_TRUE(g.filter);
    ASSERT_EQ(g.Load(url), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    const CMediaType type = g.sink->ConnectedType();
    EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_MP3);
    // The format is a bare WAVEFORMATEX, with no MP3 fields after it.
    ASSERT_EQ(type.FormatLength(), sizeof(WAVEFORMATEX));
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
    EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nSamplesPerSec, 44100u);

    ComPtr<IYSHOUTcast> radio;
    ASSERT_EQ(g.source->QueryInterface(IID_IYSHOUTcast, reinterpret_cast<void**>(radio.GetAddressOf())), S_OK);
    std::vector<std::string> titles;
    g.Run();
    // The title is fetched inside the callback, while the station still plays. The caller owns the
    // returned string and frees it, and freeing null does nothing. Empty titles are left out, as a
    // header may have cleared the text by the time the event is handled.
    const std::vector<LONG> events = g.EventsUntilComplete(60000, [&](LONG code) {
        if (code != vek::ynf::EC_YNF_STREAM_METADATA) return;
        char* title = nullptr;
        if (radio->GetStreamTitle(&title) == S_OK && title && *title) titles.emplace_back(title);
        CoTaskMemFree(title);
    });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), EC_COMPLETE);
    // One event per text, and the one read while loading once more at Run.
    EXPECT_EQ(std::count(events.begin(), events.end(), vek::ynf::EC_YNF_STREAM_METADATA), texts + 1);

    const auto samples = g.sink->Samples();
    // The last frame has no header after it to confirm it.
    ASSERT_EQ(samples.size() + 1, frames.size());
    std::string delivered;
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i].length, frames[i]);
        ASSERT_TRUE(samples[i].hasTime);
        // A frame lasts 1152 * 10000000 / 44100 = 261224.49 units of 100 ns, cut to 261224. The
        // cut duration is what adds up, so frame 100 starts at 26122400 and not at 26122448.
        EXPECT_EQ(samples[i].start, REFERENCE_TIME(i) * 261224);
        EXPECT_EQ(samples[i].stop, REFERENCE_TIME(i + 1) * 261224);
        EXPECT_EQ(samples[i].discontinuity, i == 0);
        delivered.append(samples[i].data.begin(), samples[i].data.end());
    }
    // Comparing the bytes, and not just the sizes, shows that no metadata byte was left in a frame
    // and none of the audio was lost.
    EXPECT_EQ(delivered, shoutcast_filter_test::RadioBytes().substr(0, delivered.size()));

    // The texts were readable while the station played (each reconnect's header clears them).
    ASSERT_FALSE(titles.empty());
    for (const std::string& t : titles) EXPECT_TRUE(t[0] == 't' || t.rfind("long ", 0) == 0) << t;
    EXPECT_EQ(radio->GetStreamTitle(nullptr), E_POINTER);
    g.Stop();
    shoutcast_filter_test::StopRadio();
}

TEST(ShoutcastFilter, EveryRunStartsItsClockAtZero) {
    RadioGraph g;
    ASSERT_TRUE(g.filter);
    // This needs the repeating station: one from RadioUrl would answer a second connection with
    // its header alone and leave the second run without samples.
    ASSERT_EQ(g.Load(shoutcast_filter_test::RepeatingRadioUrl()), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Clears what the run before recorded; otherwise samples[0] would still be the first
        // sample of run 0.
        g.sink->ClearRecords();
        g.Run();
        ASSERT_TRUE(g.sink->WaitForSamples(20, 20000));
        g.Stop();
        const auto samples = g.sink->Samples();
        EXPECT_EQ(samples[0].start, 0);
        EXPECT_TRUE(samples[0].discontinuity);
        EXPECT_EQ(samples[1].start, 261224);
    }
    shoutcast_filter_test::StopRadio();
}

TEST(ShoutcastFilter, InterfacesAndLoadFailures) {
    RadioGraph g;
    ASSERT_TRUE(g.filter);
    ComPtr<IFileSourceFilter> file;
    ASSERT_EQ(g.source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf())), S_OK);
    EXPECT_EQ(file->Load(nullptr, nullptr), E_POINTER);
    // A value that is not null shows that GetCurFile itself writes the null and does not just
    // leave the pointer alone.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(file->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, nullptr) << "nothing loaded";
    EXPECT_EQ(file->GetCurFile(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(g.Load("http://127.0.0.1:" + std::to_string(nettest::FreePort()) + "/x"), E_FAIL);

    const std::string url = shoutcast_filter_test::RadioUrl(false, nullptr);
    // Loading succeeds on the same filter whose Load has just failed, so a failure must leave it
    // usable.
    ASSERT_EQ(g.Load(url), S_OK);
    ASSERT_EQ(file->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(vek::ynf::WideToAnsi(name), url);
    CoTaskMemFree(name);
    // The pin does not seek.
    ComPtr<IPin> pin = FirstPin(g.source.Get(), PINDIR_OUTPUT);
    ASSERT_TRUE(pin);
    ComPtr<IMediaSeeking> seeking;
    EXPECT_EQ(pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf())), E_NOINTERFACE);
    shoutcast_filter_test::StopRadio();
}

} // namespace
