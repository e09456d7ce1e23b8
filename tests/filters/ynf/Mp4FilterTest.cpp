// The MP4 network source in a graph over nginx: samples straight from its
// pins against ffprobe, playback through the layer's decoders to the end,
// and seeking into the part not yet downloaded by a ranged request.

#include "filters/ynf/Mp4Filter.h"
#include "filters/ynf/YMemoryFile.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/testing/Harness.h"
#include "tests/filters/ynf/Mp4TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mp4filtertest {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;
using namespace mp4test;

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    filter->EnumPins(e.GetAddressOf());
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (!e || e->Next(1, pin.GetAddressOf(), &fetched) != S_OK) break;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction) pins.push_back(pin);
    }
    return pins;
}

struct Mp4Graph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source;
    std::vector<RecordingSink*> sinks;
    std::vector<ComPtr<IBaseFilter>> filters;

    Mp4Graph() {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        HRESULT hr = S_OK;
        CUnknown* object = vek::ynf::CMP4_Filter::CreateInstance(nullptr, &hr);
        if (!object) return;
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        graph->AddFilter(source.Get(), L"Quindle Network(MP4) Filter");
    }
    HRESULT Load(const std::string& url) {
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
        return file->Load(vek::ynf::AnsiToWide(url.c_str()).c_str(), nullptr);
    }
    // Each output pin into a sink, through a decoder when asked.
    bool Connect(bool decode) {
        for (const ComPtr<IPin>& out : PinsOf(source.Get(), PINDIR_OUTPUT)) {
            AM_MEDIA_TYPE mt{};
            ComPtr<IEnumMediaTypes> types;
            out->EnumMediaTypes(types.GetAddressOf());
            AM_MEDIA_TYPE* first = nullptr;
            ULONG fetched = 0;
            if (!types || types->Next(1, &first, &fetched) != S_OK) return false;
            const bool video = first->majortype == MEDIATYPE_Video;
            DeleteMediaType(first);
            (void)mt;
            IPin* into = nullptr;
            ComPtr<IBaseFilter> decoder;
            RecordingSink* sink = nullptr;
            ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, !decode, &sink);
            graph->AddFilter(sinkFilter.Get(), video ? L"Video sink" : L"Audio sink");
            filters.push_back(sinkFilter);
            sinks.push_back(sink);
            if (decode) {
                CoCreateInstance(video ? vek::dshow::CLSID_FfmpegVideoDecoder : vek::dshow::CLSID_FfmpegAudioDecoder,
                                 nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                 reinterpret_cast<void**>(decoder.GetAddressOf()));
                if (!decoder) return false;
                graph->AddFilter(decoder.Get(), video ? L"Video decoder" : L"Audio decoder");
                filters.push_back(decoder);
                if (graph->ConnectDirect(out.Get(), PinsOf(decoder.Get(), PINDIR_INPUT)[0].Get(), nullptr) != S_OK)
                    return false;
                if (graph->Connect(PinsOf(decoder.Get(), PINDIR_OUTPUT)[0].Get(), sink->InputPin()) != S_OK)
                    return false;
            } else {
                into = sink->InputPin();
                if (graph->ConnectDirect(out.Get(), into, nullptr) != S_OK) return false;
            }
        }
        return !sinks.empty();
    }
    template <class I> ComPtr<I> Query(REFIID iid) {
        ComPtr<I> p;
        graph->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf()));
        return p;
    }
    void Run() {
        Query<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
        Query<IMediaControl>(IID_IMediaControl)->Run();
    }
    void Stop() { Query<IMediaControl>(IID_IMediaControl)->Stop(); }
    // Waits for `done` as the player would: a download that holds too little
    // pauses the graph, and the event's 100 runs it again.
    template <class Done> bool WaitRunningOnBuffering(Done done, DWORD timeoutMs) {
        ComPtr<IMediaEvent> events = Query<IMediaEvent>(IID_IMediaEvent);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            if (events->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            events->FreeEventParams(code, a, b);
            if (code == vek::ynf::EC_YNF_BUFFERING && a == 100) Query<IMediaControl>(IID_IMediaControl)->Run();
        }
        return done();
    }
    // On the first sink, after its last EndFlush, a sample before the start of
    // its segment and then one at or past it: the pass that flush began has
    // read from the key frame before the seek's target and handed on a packet
    // at or past the target. Samples of the old pass are never before their
    // segment's start (it began at 0), and the one it had in hand when the
    // flush came is recorded before the EndFlush.
    bool WaitForPassPastSegmentStartRunningOnBuffering(DWORD timeoutMs) {
        return WaitRunningOnBuffering(
            [&] {
                const auto calls = sinks[0]->Calls();
                const auto samples = sinks[0]->Samples();
                bool before = false, past = false;
                for (const auto& call : calls) {
                    if (call.kind == vek::dshow::testing::StreamCall::EndFlush) before = past = false;
                    if (call.kind != vek::dshow::testing::StreamCall::Sample || call.sampleIndex >= samples.size() ||
                        !samples[call.sampleIndex].hasTime)
                        continue;
                    if (samples[call.sampleIndex].start < 0)
                        before = true;
                    else if (before)
                        past = true;
                }
                return past;
            },
            timeoutMs);
    }
    LONG WaitForEnd(DWORD timeoutMs) {
        ComPtr<IMediaEvent> events = Query<IMediaEvent>(IID_IMediaEvent);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            if (events->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            events->FreeEventParams(code, a, b);
            if (code == EC_COMPLETE || code == EC_ERRORABORT) return code;
        }
        return 0;
    }
};

class Mp4FilterMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveTool("/usr/bin/ffmpeg") || !HaveTool("/usr/bin/ffprobe") || !HaveTool("/usr/sbin/nginx")) return;
        dir_ = new std::string(ynftest::TempDir());
        const std::string d = *dir_ + "/";
        const std::string av =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 ";
        RunOutput(av + "-t 2 -c:v libx264 -g 12 -bf 2 -c:a aac -movflags +faststart '" + d + "fast.mp4'");
        RunOutput(av + "-t 2 -c:v libx264 -g 12 -bf 2 -c:a aac '" + d + "last.mp4'");
        // Large enough that a seek near its end lies far beyond a throttled download.
        RunOutput("ffmpeg -v error -y -f lavfi -i 'testsrc=size=320x240:rate=25,noise=alls=40:allf=t' "
                  "-f lavfi -i sine=sample_rate=44100 -t 8 -c:v libx264 -preset ultrafast -crf 20 -g 25 -c:a aac -movflags +faststart '" + d + "big.mp4'");
        site_ = new RangeLoggingSite(*dir_);
        if (!site_->started()) {
            delete site_;
            site_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_ || !site_) GTEST_SKIP() << "ffmpeg, ffprobe and nginx (nginx-light) are needed";
    }
    static std::string Path(const std::string& name) { return *dir_ + "/" + name; }

    static std::string* dir_;
    static RangeLoggingSite* site_;
};
std::string* Mp4FilterMedia::dir_ = nullptr;
RangeLoggingSite* Mp4FilterMedia::site_ = nullptr;

TEST_F(Mp4FilterMedia, PinsDeliverFfprobesPacketsInOrder) {
    for (const char* name : {"fast.mp4", "last.mp4"}) {
        SCOPED_TRACE(name);
        Mp4Graph g;
        ASSERT_EQ(g.Load(site_->Url(std::string("/") + name)), S_OK);
        ASSERT_TRUE(g.Connect(false));
        ASSERT_EQ(g.sinks.size(), 2u);
        const CMediaType video = g.sinks[0]->ConnectedType();
        EXPECT_EQ(*video.Subtype(), MEDIASUBTYPE_AVC1);
        EXPECT_EQ(*video.FormatType(), FORMAT_MPEG2Video);
        const CMediaType audio = g.sinks[1]->ConnectedType();
        EXPECT_EQ(*audio.Subtype(), vek::dshow::FourccGuid(0xFF));
        g.Run();
        ASSERT_EQ(g.WaitForEnd(60000), EC_COMPLETE);
        for (int stream = 0; stream < 2; ++stream) {
            SCOPED_TRACE(stream);
            const auto samples = g.sinks[size_t(stream)]->Samples();
            const auto probe = ProbePackets(Path(name), stream);
            const auto [num, den] = ProbeTimeBase(Path(name), stream);
            ASSERT_EQ(samples.size(), probe.size());
            for (size_t i = 0; i < samples.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(samples[i].length, int(probe[i].size));
                EXPECT_EQ(samples[i].syncPoint, probe[i].key || i == 0);
                ASSERT_TRUE(samples[i].hasTime);
                const int64_t expected = (probe[i].dts - probe[0].dts) * num * 10000000 / den;
                EXPECT_LE(std::llabs(samples[i].start - expected), 1);
            }
        }
        g.Stop();
    }
}

TEST_F(Mp4FilterMedia, PlaysThroughTheDecodersToTheEnd) {
    Mp4Graph g;
    ASSERT_EQ(g.Load(site_->Url("/last.mp4")), S_OK);
    ASSERT_TRUE(g.Connect(true));
    g.Run();
    ASSERT_EQ(g.WaitForEnd(60000), EC_COMPLETE);
    EXPECT_EQ(int(g.sinks[0]->SampleCount()), ProbeFrameCount(Path("last.mp4"), 0));
    EXPECT_GT(g.sinks[1]->SampleCount(), 0u);
    EXPECT_TRUE(g.sinks[1]->WaitForEndOfStream(0));
    g.Stop();
}

TEST_F(Mp4FilterMedia, SeekBeyondTheDownloadAsksForTheRangeBeforeTheSample) {
    // A throttled copy of the site: the download is far behind the seek target.
    const std::string slowDir = ynftest::TempDir();
    RunOutput("cp '" + Path("big.mp4") + "' '" + slowDir + "/big.mp4'");
    RangeLoggingSite slow(slowDir, ThrottledRate(300));
    if (!slow.started()) GTEST_SKIP() << "nginx did not start";
    LONGLONG target = 65000000;
    // The key frame at 6 s is the seek's (6.5 s); found before the download starts.
    const auto probe = ProbePackets(Path("big.mp4"), 0);
    const auto [num, den] = ProbeTimeBase(Path("big.mp4"), 0);
    size_t key = 0;
    for (size_t i = 0; i < probe.size(); ++i)
        if (probe[i].key && (probe[i].dts - probe[0].dts) * num * 10 <= 65 * den) key = i;
    ASSERT_GT(key, 0u);
    {
        Mp4Graph g;
        ASSERT_EQ(g.Load(slow.Url("/big.mp4")), S_OK);
        ASSERT_TRUE(g.Connect(false));
        ComPtr<IMediaControl> control = g.Query<IMediaControl>(IID_IMediaControl);
        g.Query<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
        control->Pause();
        ASSERT_TRUE(g.sinks[0]->WaitForSamples(1, vektest::ScaledWaitMs(30000)));
        // Seek to 6.5 s: the key frame's bytes are not downloaded yet.
        ComPtr<IMediaSeeking> seeking = g.Query<IMediaSeeking>(IID_IMediaSeeking);
        LONGLONG stop = 0;
        ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                                     AM_SEEKING_NoPositioning)));
        control->Run();
        // A download that holds too little pauses the graph; the player runs it again on the event's 100.
        ComPtr<IMediaEvent> events = g.Query<IMediaEvent>(IID_IMediaEvent);
        const auto deadline = std::chrono::steady_clock::now() + vektest::ScaledWait(std::chrono::seconds(60));
        const size_t before = g.sinks[0]->SampleCount();
        while (g.sinks[0]->SampleCount() < before + 3 && std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            if (events->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            events->FreeEventParams(code, a, b);
            if (code == vek::ynf::EC_YNF_BUFFERING) {
                EXPECT_GE(a, 0);
                EXPECT_LE(a, 100);
                if (a == 100) control->Run();
            }
        }
        ASSERT_GE(g.sinks[0]->SampleCount(), before + 3);
        // The samples after the seek's new segment. The pin goes on delivering:
        // a call may name a sample recorded after the copy was taken.
        const auto calls = g.sinks[0]->Calls();
        const auto all = g.sinks[0]->Samples();
        std::vector<vek::dshow::testing::RecordedSample> samples;
        for (const auto& call : calls) {
            if (call.kind == vek::dshow::testing::StreamCall::NewSegment) samples.clear();
            if (call.kind == vek::dshow::testing::StreamCall::Sample && call.sampleIndex < all.size())
                samples.push_back(all[call.sampleIndex]);
        }
        ASSERT_GE(samples.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(samples[i].length, int(probe[key + i].size));
        }
        EXPECT_TRUE(samples[0].syncPoint);
        g.Stop();
    }
    // The graph is gone, and its download with it: the server logs the ranged request.
    // The download restarted 1 MiB before the key frame's bytes.
    vek::ynf::YMp4ReadHandler local;
    ASSERT_TRUE(local.OpenMp4File(std::make_unique<vek::ynf::YMemoryFile>(
        reinterpret_cast<const uint8_t*>(ReadAll(Path("big.mp4")).data()), ReadAll(Path("big.mp4")).size())));
    vek::ynf::Mp4Track& video = *local.Tracks()[0];
    ASSERT_TRUE(local.SelectTrackAt(video, target));
    const uint64_t offset = local.SampleOffset(video);
    ASSERT_GT(offset, 0x100000u);
    const std::string expected = "bytes=" + std::to_string(offset - 0x100000) + "-";
    EXPECT_TRUE(slow.WaitForLogged(expected, 20000)) << "no request for " << expected;
}

// The sink's calls, one a line, with the samples' times.
std::string DescribeCalls(const RecordingSink* sink) {
    static const char* const kNames[] = {"Sample", "NewSegment", "BeginFlush", "EndFlush", "EndOfStream"};
    const auto samples = sink->Samples();
    std::string out;
    for (const auto& call : sink->Calls()) {
        out += kNames[call.kind];
        if (call.kind == vek::dshow::testing::StreamCall::Sample && call.sampleIndex < samples.size())
            out += " " + std::to_string(samples[call.sampleIndex].start);
        if (call.kind == vek::dshow::testing::StreamCall::NewSegment) out += " " + std::to_string(call.start);
        out += "\n";
    }
    return out;
}

size_t BeginFlushes(const RecordingSink* sink) {
    size_t n = 0;
    for (const auto& call : sink->Calls())
        n += call.kind == vek::dshow::testing::StreamCall::BeginFlush;
    return n;
}

// The graph hands a seek to every pin in turn: the second pin asking for the
// time the first one asked for makes no second pass, even after the first
// pass has delivered samples; the same pin asking again does.
TEST_F(Mp4FilterMedia, OnePassServesEveryPinSeekingToTheSameTime) {
    Mp4Graph g;
    ASSERT_EQ(g.Load(site_->Url("/fast.mp4")), S_OK);
    ASSERT_TRUE(g.Connect(false));
    const auto pins = PinsOf(g.source.Get(), PINDIR_OUTPUT);
    ASSERT_EQ(pins.size(), 2u);
    g.Run();
    ASSERT_TRUE(g.sinks[0]->WaitForSamples(1, 30000));
    auto seekPin = [&](size_t i, LONGLONG target) {
        ComPtr<IMediaSeeking> seeking;
        pins[i]->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
        ASSERT_TRUE(seeking);
        ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                                    AM_SEEKING_NoPositioning)));
    };
    // Between packets of either track: a seek to the time of the last packet
    // the demultiplexer handed on makes no pass, and the running pass may
    // stand at any packet when a seek comes.
    const LONGLONG target = 10100000;
    const size_t before = BeginFlushes(g.sinks[0]);
    seekPin(0, target);
    ASSERT_EQ(BeginFlushes(g.sinks[0]), before + 1);
    // Let the new pass deliver, so that the last packet time is past the target.
    ASSERT_TRUE(g.WaitForPassPastSegmentStartRunningOnBuffering(30000));
    seekPin(1, target);
    EXPECT_EQ(BeginFlushes(g.sinks[0]), before + 1) << "the second pin made a second pass";
    seekPin(0, target);
    EXPECT_EQ(BeginFlushes(g.sinks[0]), before + 2) << "the same pin asking again made no new pass\n"
                                                    << DescribeCalls(g.sinks[0]);
    g.Stop();
}

TEST(Mp4FilterHostile, TimesFarApartPlayWithoutSteppingThroughTheGap) {
    // Three samples 2^31 seconds apart: the demultiplexer must not walk the gap a tenth of a second at a time.
    const std::string movie =
        HandMovie({{"mdhd", FullBox("mdhd", 0, std::string(8, '\0') + BE32(1) + BE32(0x7FFFFFFF) + BE32(0))},
                   {"stts", FullBox("stts", 0, BE32(1) + BE32(3) + BE32(0x7FFFFFFF))}});
    HRESULT hr = S_OK;
    CUnknown* object = vek::ynf::CMP4_Filter::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(object);
    ComPtr<IBaseFilter> source;
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
    auto* filter = static_cast<vek::ynf::CMP4_Filter*>(static_cast<vek::ynf::YSourceFilter*>(object));
    ASSERT_EQ(filter->LoadFile(std::make_unique<vek::ynf::YMemoryFile>(
                                   reinterpret_cast<const uint8_t*>(movie.data()), movie.size()),
                               L"hand.mp4"),
              S_OK);
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    graph->AddFilter(source.Get(), L"MP4");
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, true, &sink);
    graph->AddFilter(sinkFilter.Get(), L"Sink");
    ASSERT_EQ(graph->ConnectDirect(PinsOf(source.Get(), PINDIR_OUTPUT)[0].Get(), sink->InputPin(), nullptr), S_OK);
    ComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
    mediaFilter->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    control->Run();
    ASSERT_TRUE(sink->WaitForEndOfStream(30000));
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(samples[i].length, 100);
        EXPECT_EQ(samples[i].start, REFERENCE_TIME(i) * 0x7FFFFFFF * 10000000);
    }
    control->Stop();
}

// A "twos" sound entry of no channels beside a video track: played, the
// video comes out whole and the sound track, whose samples have no size, is
// not offered at all.
TEST(Mp4FilterHostile, SoundEntryOfNoChannelsPlaysTheVideoAlone) {
    const std::string movie = VideoAndSoundMovie(PcmEntry("twos", 0, 16));
    HRESULT hr = S_OK;
    CUnknown* object = vek::ynf::CMP4_Filter::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(object);
    ComPtr<IBaseFilter> source;
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
    auto* filter = static_cast<vek::ynf::CMP4_Filter*>(static_cast<vek::ynf::YSourceFilter*>(object));
    ASSERT_EQ(filter->LoadFile(std::make_unique<vek::ynf::YMemoryFile>(
                                   reinterpret_cast<const uint8_t*>(movie.data()), movie.size()),
                               L"silent.mov"),
              S_OK);
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    graph->AddFilter(source.Get(), L"MP4");
    // Every pin offered is connected and played.
    std::vector<RecordingSink*> sinks;
    std::vector<ComPtr<IBaseFilter>> sinkFilters;
    for (const ComPtr<IPin>& pin : PinsOf(source.Get(), PINDIR_OUTPUT)) {
        RecordingSink* sink = nullptr;
        sinkFilters.push_back(RecordingSink::Create(nullptr, true, &sink));
        graph->AddFilter(sinkFilters.back().Get(), L"Sink");
        ASSERT_EQ(graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr), S_OK);
        sinks.push_back(sink);
    }
    ComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
    mediaFilter->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    control->Run();
    for (RecordingSink* sink : sinks)
        ASSERT_TRUE(sink->WaitForEndOfStream(30000));
    ASSERT_EQ(sinks.size(), 1u);
    EXPECT_EQ(*sinks[0]->ConnectedType().Type(), MEDIATYPE_Video);
    const auto samples = sinks[0]->Samples();
    ASSERT_EQ(samples.size(), 3u);
    for (const auto& sample : samples)
        EXPECT_EQ(sample.length, 100);
    control->Stop();
}

} // namespace mp4filtertest
