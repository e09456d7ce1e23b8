// The AVI network source over nginx: its pins against ffprobe's packets,
// playback through the layer's decoders, seeking into the part not yet
// downloaded by a ranged request, and files that cannot be streamed.

#include "filters/ynf/AviFilter.h"
#include "filters/ynf/YMemoryFile.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/testing/Harness.h"
#include "tests/filters/ynf/Mp4TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace avifiltertest {

using vek::ComPtr;
using vek::dshow::testing::RecordedSample;
using vek::dshow::testing::RecordingSink;
using vek::dshow::testing::StreamCall;
using namespace mp4test;

std::vector<ComPtr<IPin>> OutputPins(IBaseFilter* filter, PIN_DIRECTION direction = PINDIR_OUTPUT) {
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

struct AviEvent {
    LONG code;
    LONG_PTR param1;
};

struct AviGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source;
    ComPtr<IYnf> ynf;
    std::vector<RecordingSink*> sinks;
    std::vector<ComPtr<IBaseFilter>> filters;
    std::vector<AviEvent> events;

    AviGraph() {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        HRESULT hr = S_OK;
        CUnknown* object = vek::ynf::CAVI_Filter::CreateInstance(nullptr, &hr);
        if (!object) return;
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        source->QueryInterface(IID_IYnf, reinterpret_cast<void**>(ynf.GetAddressOf()));
        graph->AddFilter(source.Get(), L"Quindle Network(AVI) Filter");
    }
    ~AviGraph() {
        if (graph) Query<IMediaControl>(IID_IMediaControl)->Stop();
    }
    HRESULT Load(const std::string& url) {
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
        return file->Load(vek::ynf::AnsiToWide(url.c_str()).c_str(), nullptr);
    }
    int32_t State() {
        int32_t state = 0;
        ynf->GetReaderState(&state);
        return state;
    }
    // Takes the graph's events for a while (or until `until` is seen), keeping them.
    bool Events(DWORD timeoutMs, LONG until = 0) {
        ComPtr<IMediaEvent> queue = Query<IMediaEvent>(IID_IMediaEvent);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            if (queue->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            queue->FreeEventParams(code, a, b);
            events.push_back({code, a});
            if (code == until) return true;
        }
        return false;
    }
    // The header is in when the pins exist (ready) or the download has ended (idle).
    int32_t WaitUntilOpened(DWORD timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (State() == vek::ynf::CAVI_Filter::kOpening && std::chrono::steady_clock::now() < deadline)
            Events(10);
        return State();
    }
    bool Connect(bool decode) {
        for (const ComPtr<IPin>& out : OutputPins(source.Get())) {
            ComPtr<IEnumMediaTypes> types;
            out->EnumMediaTypes(types.GetAddressOf());
            AM_MEDIA_TYPE* first = nullptr;
            ULONG fetched = 0;
            if (!types || types->Next(1, &first, &fetched) != S_OK) return false;
            const bool video = first->majortype == MEDIATYPE_Video;
            DeleteMediaType(first);
            RecordingSink* sink = nullptr;
            ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, !decode, &sink);
            graph->AddFilter(sinkFilter.Get(), video ? L"Video sink" : L"Audio sink");
            filters.push_back(sinkFilter);
            sinks.push_back(sink);
            if (decode) {
                ComPtr<IBaseFilter> decoder;
                CoCreateInstance(video ? vek::dshow::CLSID_FfmpegVideoDecoder : vek::dshow::CLSID_FfmpegAudioDecoder,
                                 nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                 reinterpret_cast<void**>(decoder.GetAddressOf()));
                if (!decoder) return false;
                graph->AddFilter(decoder.Get(), video ? L"Video decoder" : L"Audio decoder");
                filters.push_back(decoder);
                if (graph->ConnectDirect(out.Get(), OutputPins(decoder.Get(), PINDIR_INPUT)[0].Get(), nullptr) != S_OK)
                    return false;
                if (graph->Connect(OutputPins(decoder.Get())[0].Get(), sink->InputPin()) != S_OK) return false;
            } else if (graph->ConnectDirect(out.Get(), sink->InputPin(), nullptr) != S_OK) {
                return false;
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
    // Plays to the end: a pin that held the graph for buffering gets it run again on 100.
    LONG PlayToEnd(DWORD timeoutMs) {
        ComPtr<IMediaEvent> queue = Query<IMediaEvent>(IID_IMediaEvent);
        ComPtr<IMediaControl> control = Query<IMediaControl>(IID_IMediaControl);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            if (queue->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            queue->FreeEventParams(code, a, b);
            events.push_back({code, a});
            if (code == vek::ynf::EC_YNF_BUFFERING && a == 100) control->Run();
            if (code == EC_COMPLETE || code == EC_ERRORABORT) return code;
        }
        return 0;
    }
    bool Saw(LONG code, LONG_PTR param1) const {
        for (const AviEvent& e : events)
            if (e.code == code && e.param1 == param1) return true;
        return false;
    }
};

class AviFilterMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveTool("/usr/bin/ffmpeg") || !HaveTool("/usr/bin/ffprobe") || !HaveTool("/usr/sbin/nginx")) return;
        dir_ = new std::string(ynftest::TempDir());
        const std::string d = *dir_ + "/";
        RunOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 "
                  "-t 2 -c:v mpeg4 -vtag XVID -g 10 -c:a libmp3lame '" + d + "av.avi'");
        // Large enough that a seek near its end lies far beyond a throttled download.
        RunOutput("ffmpeg -v error -y -f lavfi -i 'testsrc=size=320x240:rate=25,noise=alls=40:allf=t' "
                  "-f lavfi -i sine=sample_rate=44100 -t 8 -c:v mpeg4 -vtag XVID -q:v 3 -g 25 -c:a libmp3lame '" + d +
                  "big.avi'");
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
    static void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    static std::string* dir_;
    static RangeLoggingSite* site_;
};
std::string* AviFilterMedia::dir_ = nullptr;
RangeLoggingSite* AviFilterMedia::site_ = nullptr;

TEST_F(AviFilterMedia, PinsDeliverFfprobesPacketsWithTheirTimes) {
    AviGraph g;
    LONGLONG a = 0, b = 0;
    EXPECT_EQ(g.ynf->GetAvailableTimes(&a, &b), E_FAIL); // nothing downloaded yet
    ASSERT_EQ(g.Load(site_->Url("/av.avi")), S_OK);
    EXPECT_EQ(g.Load(site_->Url("/av.avi")), E_FAIL);
    ASSERT_EQ(g.WaitUntilOpened(30000), vek::ynf::CAVI_Filter::kReady);
    EXPECT_TRUE(g.Saw(vek::ynf::EC_YNF_OPENING, 100));
    ASSERT_TRUE(g.Connect(false));
    ASSERT_EQ(g.sinks.size(), 2u);
    const CMediaType video = g.sinks[0]->ConnectedType();
    EXPECT_EQ(*video.Subtype(), vek::dshow::FourccGuid(MAKEFOURCC('X', 'V', 'I', 'D')));
    EXPECT_EQ(*video.FormatType(), FORMAT_VideoInfo);
    const CMediaType audio = g.sinks[1]->ConnectedType();
    EXPECT_EQ(*audio.Subtype(), vek::dshow::FourccGuid(0x55));
    EXPECT_EQ(*audio.FormatType(), FORMAT_WaveFormatEx);
    g.Run();
    ASSERT_EQ(g.PlayToEnd(60000), EC_COMPLETE);
    for (int stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream);
        const auto samples = g.sinks[size_t(stream)]->Samples();
        const auto probe = ProbePackets(Path("av.avi"), stream);
        const auto [num, den] = ProbeTimeBase(Path("av.avi"), stream);
        ASSERT_EQ(samples.size(), probe.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(samples[i].length, int(probe[i].size));
            // Only the first sample after a start is marked.
            EXPECT_EQ(samples[i].syncPoint, i == 0);
            ASSERT_TRUE(samples[i].hasTime);
            // A sample ends where its packet (one frame, or one audio chunk) ends and
            // starts where the one before ended, so the time of an empty chunk (a
            // dropped frame) goes to the sample after it.
            const int64_t end = (probe[i].dts + 1) * num * 10000000 / den;
            EXPECT_LE(std::llabs(samples[i].stop - end), 1);
            EXPECT_EQ(samples[i].start, i == 0 ? 0 : samples[i - 1].stop);
        }
    }
    ASSERT_EQ(g.ynf->GetAvailableTimes(&a, &b), S_OK);
    EXPECT_EQ(a, 0);
    EXPECT_GE(b, 19000000); // the whole file is in the window
}

TEST_F(AviFilterMedia, PlaysThroughTheDecodersToTheEnd) {
    AviGraph g;
    ASSERT_EQ(g.Load(site_->Url("/av.avi")), S_OK);
    ASSERT_EQ(g.WaitUntilOpened(30000), vek::ynf::CAVI_Filter::kReady);
    ASSERT_TRUE(g.Connect(true));
    g.Run();
    ASSERT_EQ(g.PlayToEnd(60000), EC_COMPLETE);
    EXPECT_EQ(int(g.sinks[0]->SampleCount()), ProbeFrameCount(Path("av.avi"), 0));
    EXPECT_GT(g.sinks[1]->SampleCount(), 0u);
    EXPECT_TRUE(g.sinks[1]->WaitForEndOfStream(0));
}

TEST_F(AviFilterMedia, SeekBeyondTheDownloadAsksForTheKeyFramesChunk) {
    const std::string slowDir = ynftest::TempDir();
    RunOutput("cp '" + Path("big.avi") + "' '" + slowDir + "/big.avi'");
    RangeLoggingSite slow(slowDir, ThrottledRate(200));
    if (!slow.started()) GTEST_SKIP() << "nginx did not start";
    // 6.5 s: the key frame at 6 s, and the audio chunk of that time, lie beyond
    // the download; found before it starts.
    uint32_t chunk = 0xFFFFFFFFu;
    uint32_t keyIndex = 0;
    {
        const std::string bytes = ReadAll(Path("big.avi"));
        vek::ynf::YMemoryFile local(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        vek::ynf::YAviReadHandler reader;
        ASSERT_TRUE(reader.Open(&local));
        for (int s = 0; s < reader.StreamCount(); ++s) {
            vek::ynf::YAviReadStream* stream = reader.Stream(s);
            const uint32_t k = stream->KeyIndexBefore(stream->IndexForTime(6.5));
            if (s == 0) keyIndex = k;
            chunk = std::min(chunk, stream->Entry(k) & ~1u);
        }
        ASSERT_GT(chunk, 1000000u);
    }
    {
        AviGraph g;
        ASSERT_EQ(g.Load(slow.Url("/big.avi")), S_OK);
        ASSERT_EQ(g.WaitUntilOpened(vektest::ScaledWaitMs(60000)), vek::ynf::CAVI_Filter::kReady);
        ASSERT_TRUE(g.Connect(false));
        ComPtr<IMediaControl> control = g.Query<IMediaControl>(IID_IMediaControl);
        g.Query<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
        control->Pause();
        ASSERT_TRUE(g.sinks[0]->WaitForSamples(1, vektest::ScaledWaitMs(30000)));
        ComPtr<IMediaSeeking> seeking = g.Query<IMediaSeeking>(IID_IMediaSeeking);
        LONGLONG target = 65000000, stop = 0;
        ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                                     AM_SEEKING_NoPositioning)));
        control->Run();
        ComPtr<IMediaEvent> events = g.Query<IMediaEvent>(IID_IMediaEvent);
        const auto deadline = std::chrono::steady_clock::now() + vektest::ScaledWait(std::chrono::seconds(60));
        auto samplesAfterSeek = [&] {
            // Calls first: every sample they name is then among the samples.
            const auto calls = g.sinks[0]->Calls();
            const auto all = g.sinks[0]->Samples();
            std::vector<RecordedSample> samples;
            for (const auto& call : calls) {
                if (call.kind == StreamCall::NewSegment) samples.clear();
                if (call.kind == StreamCall::Sample && call.sampleIndex < all.size()) samples.push_back(all[call.sampleIndex]);
            }
            return samples;
        };
        bool buffered = false;
        while (samplesAfterSeek().size() < 3 && std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            if (events->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            events->FreeEventParams(code, a, b);
            if (code == vek::ynf::EC_YNF_BUFFERING) {
                EXPECT_GE(a, 0);
                EXPECT_LE(a, 100);
                if (a == 100) {
                    buffered = true;
                    control->Run();
                }
            }
        }
        // Too little was read ahead after the seek: a pin held the graph until enough was there.
        EXPECT_TRUE(buffered);
        const auto samples = samplesAfterSeek();
        ASSERT_GE(samples.size(), 3u);
        // The key frame's packet first, stamped before the segment start (preroll).
        const auto probe = ProbePackets(Path("big.avi"), 0);
        const auto [num, den] = ProbeTimeBase(Path("big.avi"), 0);
        size_t key = 0;
        for (size_t i = 0; i < probe.size(); ++i)
            if (probe[i].key && probe[i].dts * num * 10 <= 65 * den) key = i;
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(samples[i].length, int(probe[key + i].size));
        }
        EXPECT_TRUE(samples[0].syncPoint);
        EXPECT_EQ(samples[0].start, REFERENCE_TIME(keyIndex) * 400000 - target);
        control->Stop();
    }
    // The graph is gone, and its download with it: the server logs the ranged request.
    const std::string expected = "bytes=" + std::to_string(chunk) + "-";
    EXPECT_TRUE(slow.WaitForLogged(expected, 20000)) << "no request for " << expected;
}

TEST_F(AviFilterMedia, InterfaceAnswersOfTheAviStream) {
    AviGraph g;
    char text[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(g.ynf->GetStreamText(text, sizeof text), S_OK);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(g.ynf->GetStreamText(nullptr, 4), E_POINTER);
    int32_t state = 0;
    EXPECT_EQ(g.ynf->GetReaderState(&state), S_OK);
    EXPECT_EQ(state, vek::ynf::CAVI_Filter::kIdle);
    EXPECT_EQ(g.ynf->GetSubtitleState(&state), S_OK);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(g.ynf->GetConnectionBlock(nullptr), E_POINTER);
    const std::string saved = Path("saved.bin");
    EXPECT_EQ(g.ynf->SaveDownloadToFile(vek::ynf::AnsiToWide(saved.c_str()).c_str()), E_FAIL);
    EXPECT_NE(::access(saved.c_str(), F_OK), 0);
    ComPtr<IFileSourceFilter> file;
    g.source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(file->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(g.Load(site_->Url("/av.avi")), S_OK);
    EXPECT_EQ(file->GetCurFile(&name, nullptr), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::wstring(name), vek::ynf::AnsiToWide(site_->Url("/av.avi").c_str()));
    CoTaskMemFree(name);
}

// Stops the graph when the test ends, on a thread of its own: a Stop that
// does not return in time fails the test instead of hanging it, and the graph
// is then left to the threads that wait for each other.
class AviBoundedStop {
public:
    explicit AviBoundedStop(std::unique_ptr<AviGraph>& graph) : m_graph(graph) {}
    ~AviBoundedStop() {
        struct Call {
            HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ~Call() { CloseHandle(done); }
        };
        auto call = std::make_shared<Call>();
        ComPtr<IMediaControl> control = m_graph->Query<IMediaControl>(IID_IMediaControl);
        std::thread([call, control] {
            control->Stop();
            SetEvent(call->done);
        }).detach();
        if (WaitForSingleObject(call->done, 20000) == WAIT_OBJECT_0) return;
        ADD_FAILURE() << "the graph's Stop did not return";
        m_graph.release();
    }
    AviBoundedStop(const AviBoundedStop&) = delete;
    AviBoundedStop& operator=(const AviBoundedStop&) = delete;

private:
    std::unique_ptr<AviGraph>& m_graph;
};

// Stop and Pause hold the filter's state lock while they wait for the pins'
// threads: a pin's thread gets through its segment start, its samples, the
// restart of a seek and its end of stream without that lock (with it, the
// thread would wait for the Stop that waits for the thread).
TEST_F(AviFilterMedia, PinThreadsStreamAndSeekWhileTheStateLockIsHeld) {
    auto g = std::make_unique<AviGraph>();
    ASSERT_EQ(g->Load(site_->Url("/av.avi")), S_OK);
    ASSERT_EQ(g->WaitUntilOpened(30000), vek::ynf::CAVI_Filter::kReady);
    auto* filter = static_cast<vek::ynf::CAVI_Filter*>(g->source.Get());
    // The whole file first: no pin then holds the graph for buffering (its
    // Pause of the graph would rightly wait for the state lock).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!filter->NetComplete() && std::chrono::steady_clock::now() < deadline)
        g->Events(10);
    ASSERT_TRUE(filter->NetComplete());
    ASSERT_TRUE(g->Connect(false));
    AviBoundedStop stopAtEnd(g);
    const LONGLONG start = 10000000;
    // The last segment's start, and whether samples and an end of stream came after it.
    auto lastSegment = [](const std::vector<StreamCall>& calls, REFERENCE_TIME* segmentStart) {
        int segment = -1;
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].kind == StreamCall::NewSegment) segment = int(i);
        if (segment < 0) return false;
        *segmentStart = calls[size_t(segment)].start;
        return calls.back().kind == StreamCall::EndOfStream && size_t(segment) + 2 < calls.size();
    };
    CAutoLock held(filter->pStateLock());
    g->Run(); // this thread's own lock: the graph's calls into the filter take it again
    for (RecordingSink* sink : g->sinks)
        ASSERT_TRUE(sink->WaitForSamples(1, 20000));
    for (RecordingSink* sink : g->sinks)
        sink->ClearRecords();
    LONGLONG at = start;
    ASSERT_TRUE(SUCCEEDED(
        g->Query<IMediaSeeking>(IID_IMediaSeeking)
            ->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)));
    for (RecordingSink* sink : g->sinks) {
        // The stream may have ended before the seek (one end of stream) or not (two).
        ASSERT_TRUE(sink->WaitForCall(StreamCall::NewSegment, 1, 20000));
        REFERENCE_TIME segmentStart = -1;
        bool ended = false;
        for (size_t ends = 1; ends <= 2 && !ended; ++ends)
            ended = sink->WaitForCall(StreamCall::EndOfStream, ends, 20000) &&
                    lastSegment(sink->Calls(), &segmentStart);
        EXPECT_TRUE(ended);
        EXPECT_EQ(segmentStart, start);
    }
}

std::string AviLE32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Files that cannot be streamed end the download with their error; none plays.
TEST_F(AviFilterMedia, FilesThatCannotBeStreamedFailCleanly) {
    const std::string good = ReadAll(Path("av.avi"));
    const size_t movi = good.find("movi");
    const size_t idx1 = good.rfind("idx1");
    ASSERT_NE(movi, std::string::npos);
    ASSERT_NE(idx1, std::string::npos);
    std::string emptyMovie = good.substr(0, movi - 8) + "LIST" + AviLE32(4) + "movi";
    emptyMovie.replace(4, 4, AviLE32(uint32_t(emptyMovie.size() - 8)));
    std::string hugeIndex = good;
    hugeIndex.replace(idx1 + 4, 4, AviLE32(0x7FFFFFF0));
    std::string hugeMovie = good;
    hugeMovie.replace(movi - 4, 4, AviLE32(0xFFFFFFF0));
    struct Case {
        const char* name;
        std::string bytes;
        int error; // EC_YNF_ERROR's code
    };
    const Case cases[] = {
        {"notavi.avi", std::string("RIFF\x10\0\0\0WAVEfmt ", 16) + std::string(64, '\0'), vek::ynf::kErrNotStreamable},
        {"emptymovie.avi", emptyMovie, vek::ynf::kErrNotStreamable},
        {"hugeindex.avi", hugeIndex, vek::ynf::kErrNotStreamable},
        {"hugemovie.avi", hugeMovie, vek::ynf::kErrNotStreamable},
        {"short.avi", good.substr(0, 6), vek::ynf::kErrNotStreamable},
        {"missing.avi", "", vek::ynf::kErrConnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "missing.avi") Write(c.name, c.bytes);
        AviGraph g;
        ASSERT_EQ(g.Load(site_->Url(std::string("/") + c.name)), S_OK);
        EXPECT_TRUE(g.Events(30000, vek::ynf::EC_YNF_ERROR));
        EXPECT_TRUE(g.Saw(vek::ynf::EC_YNF_ERROR, c.error));
        EXPECT_EQ(g.State(), vek::ynf::CAVI_Filter::kIdle);
        EXPECT_TRUE(OutputPins(g.source.Get()).empty());
    }
}

// A file cut inside its movie data: what arrives plays, the cut ends the
// download with a receive error, and the pins end their streams.
TEST_F(AviFilterMedia, FileCutInsideItsMovieDataEndsTheStreams) {
    const std::string good = ReadAll(Path("av.avi"));
    Write("cut.avi", good.substr(0, good.size() / 2));
    AviGraph g;
    ASSERT_EQ(g.Load(site_->Url("/cut.avi")), S_OK);
    g.WaitUntilOpened(30000);
    if (!OutputPins(g.source.Get()).empty()) {
        ASSERT_TRUE(g.Connect(false));
        g.Run();
        EXPECT_EQ(g.PlayToEnd(60000), EC_COMPLETE);
    }
    g.Events(200);
    EXPECT_EQ(g.State(), vek::ynf::CAVI_Filter::kIdle);
    EXPECT_TRUE(g.Saw(vek::ynf::EC_YNF_ERROR, vek::ynf::kErrReceive) ||
                g.Saw(vek::ynf::EC_YNF_ERROR, vek::ynf::kErrNotStreamable));
}

} // namespace avifiltertest
