// The stock media filters end to end: RenderFile of generated files builds
// File Source -> FFmpeg Splitter -> decoders -> renderers by itself and plays
// to the end with the right durations; seeking, rate, broken and truncated
// files.

#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/VideoRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace dshowtest;
using vek::dshow::testing::GraphRunner;
using vek::dshow::testing::RunReport;
using vek::dshow::testing::StreamCall;

constexpr REFERENCE_TIME kSecond = 10000000;

std::wstring Wide(const std::string& s) {
    return vek::text::Utf8ToWide(s);
}

// Returns the first renderer report with this major type, or null when there is none. The pointer
// refers into the report, so it is valid only while the caller's RunReport lives.
const vek::dshow::testing::RendererReport* ReportOfStock(const RunReport& report, const GUID& major) {
    for (const auto& renderer : report.renderers)
        if (renderer.majorType == major) return &renderer;
    return nullptr;
}

bool HasFilter(IGraphBuilder* graph, const CLSID& clsid) {
    for (const auto& filter : GraphFilters(graph))
        if (ClassOf(filter.Get()) == clsid) return true;
    return false;
}

class StockMedia : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        vek::dshow::SetVideoRendererMemoryMode(true);
    }
};

struct FileCase {
    const char* kind;
    bool video;
    bool audio;
};

TEST_F(StockMedia, RenderFilePlaysGeneratedFilesToTheEnd) {
    const FileCase cases[] = {
        {"mp4", true, true}, {"mkv", true, true}, {"avi", true, true}, {"ogg", true, true},
        {"mp3", false, true}, {"wav", false, true}, {"flv", true, true}, {"ts", true, true},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = mediatest::Sample(c.kind);
        ASSERT_FALSE(path.empty());
        const double seconds = mediatest::ProbeDuration(path);
        ASSERT_GT(seconds, 1.5);
        const RunReport report = GraphRunner::RunFile(Wide(path), {30000, false});
        ASSERT_TRUE(SUCCEEDED(report.renderResult)) << std::hex << report.renderResult;
        EXPECT_EQ(report.endEvent, EC_COMPLETE);
        // Times count in 100 ns units, so a duration of 20000000 divided by kSecond is 2.0 s; a
        // difference of 0.1 s from the probed length is accepted.
        EXPECT_NEAR(static_cast<double>(report.duration) / kSecond, seconds, 0.1);
        const auto* video = ReportOfStock(report, MEDIATYPE_Video);
        const auto* audio = ReportOfStock(report, MEDIATYPE_Audio);
        ASSERT_EQ(video != nullptr, c.video);
        ASSERT_EQ(audio != nullptr, c.audio);
        if (video) {
            EXPECT_TRUE(video->endOfStream);
            // 2 s at 25 fps: every frame decoded, the last one ending at the end.
            EXPECT_NEAR(static_cast<double>(video->samples), 50.0, 1.0);
            EXPECT_NEAR(static_cast<double>(video->lastStop) / kSecond, 2.0, 0.1);
            EXPECT_LE(video->firstStart, kSecond / 10);
        }
        if (audio) {
            EXPECT_TRUE(audio->endOfStream);
            EXPECT_NEAR(static_cast<double>(audio->lastStop) / kSecond, 2.0, 0.1);
        }
    }
}

TEST_F(StockMedia, RenderFileBuildsTheChainFromTheStockFilters) {
    const std::string path = mediatest::Sample("mp4");
    ASSERT_FALSE(path.empty());
    ComPtr<IGraphBuilder> graph = NewGraph();
    // S_OK is demanded exactly, because RenderFile also has success codes such as
    // VFW_S_PARTIAL_RENDER for a file with a stream that could not be rendered.
    ASSERT_EQ(graph->RenderFile(Wide(path).c_str(), nullptr), S_OK);
    EXPECT_TRUE(HasFilter(graph.Get(), CLSID_AsyncReader));
    EXPECT_TRUE(HasFilter(graph.Get(), vek::dshow::CLSID_FfmpegSplitter));
    EXPECT_TRUE(HasFilter(graph.Get(), vek::dshow::CLSID_FfmpegVideoDecoder));
    EXPECT_TRUE(HasFilter(graph.Get(), vek::dshow::CLSID_FfmpegAudioDecoder));
    EXPECT_TRUE(HasFilter(graph.Get(), CLSID_VideoRenderer));
    EXPECT_TRUE(HasFilter(graph.Get(), CLSID_DSoundRender));
    // Source, splitter, two decoders and two renderers make 6. With these found above, the count
    // shows that no converter or second copy was inserted.
    EXPECT_EQ(GraphFilters(graph.Get()).size(), 6u);
}

// A file rendered with the registered filters, each renderer then replaced by
// a recording sink on the same pin; the graph runs without a clock.
class RenderedFile {
public:
    // Lets the graph build itself first and then swaps the renderers, so the decoders are those
    // that RenderFile chose. When rendering fails the interfaces stay null, so a test must check
    // render before using them.
    explicit RenderedFile(const std::string& path) {
        graph = NewGraph();
        render = graph->RenderFile(Wide(path).c_str(), nullptr);
        if (FAILED(render)) return;
        // GraphFilters returns a list with its own references, so filters can be removed and added
        // in this loop without disturbing an enumerator.
        for (const auto& filter : GraphFilters(graph.Get())) {
            ComPtr<IPin> input = FindPin(filter.Get(), PINDIR_INPUT);
            // A renderer is recognised by its pins: an input and no output. The source has no
            // input, while the splitter and decoders have outputs, so these stay in place.
            if (!input || FindPin(filter.Get(), PINDIR_OUTPUT)) continue;
            ComPtr<IPin> upstream;
            if (FAILED(input->ConnectedTo(upstream.ReleaseAndGetAddressOf()))) continue;
            AM_MEDIA_TYPE type{};
            // The type and the upstream pin have to be read before RemoveFilter, which breaks the
            // connection. The major type goes to the same index in majors that the sink gets in
            // sinks, and Sink relies on that pairing.
            upstream->ConnectionMediaType(&type);
            majors.push_back(type.majortype);
            FreeMediaType(type);
            graph->RemoveFilter(filter.Get());
            RecordingSink* sink = nullptr;
            ComPtr<IBaseFilter> replacement = RecordingSink::Create(nullptr, false, &sink);
            graph->AddFilter(replacement.Get(), nullptr);
            // RemoveFilter left the upstream pin unconnected, so it can take the sink now. The
            // null type leaves the choice of format to the two pins, and ConnectDirect adds no
            // filters in between.
            EXPECT_EQ(graph->ConnectDirect(upstream.Get(), sink->InputPin(), nullptr), S_OK);
            sinks.push_back(sink);
            // Keeps a reference to the filter for as long as the raw pointer in sinks may be used.
            sinkFilters.push_back(replacement);
        }
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf()));
        ComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.ReleaseAndGetAddressOf()));
        // Without a reference clock there is no presentation time to wait for, so 2 s of media can
        // run through as fast as it decodes.
        mediaFilter->SetSyncSource(nullptr);
    }
    ~RenderedFile() {
        if (control) control->Stop();
    }
    RecordingSink* Sink(const GUID& major) const {
        for (size_t i = 0; i < sinks.size(); ++i)
            if (majors[i] == major) return sinks[i];
        return nullptr;
    }
    // Pause can return while filters are still waiting for their first data. GetState gives the
    // transition up to 5 s to finish, so that a following seek or rate change meets a settled
    // graph.
    void PauseAndWait() {
        control->Pause();
        OAFilterState state;
        control->GetState(5000, &state);
    }
    // The wait is bounded, so a stalled graph gives a failed comparison in the caller instead of a
    // hanging test.
    LONG RunToEnd() {
        control->Run();
        LONG_PTR p1 = 0;
        LONG code = 0;
        for (LONG want : {EC_COMPLETE, EC_ERRORABORT})
            if (WaitForGraphEvent(graph.Get(), want, want == EC_COMPLETE ? 20000 : 0, &p1)) code = want;
        return code;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    HRESULT render = E_FAIL;
    std::vector<RecordingSink*> sinks;
    std::vector<ComPtr<IBaseFilter>> sinkFilters;
    std::vector<GUID> majors;
};

size_t CountCalls(const RecordingSink* sink, StreamCall::Kind kind) {
    size_t n = 0;
    for (const auto& call : sink->Calls())
        if (call.kind == kind) ++n;
    return n;
}

// Returns a pointer into the caller's vector, so the vector has to be a named copy that outlives
// the result. A stream may begin more than one segment, hence the last match; null means that none
// was recorded.
const StreamCall* LastCallStock(const std::vector<StreamCall>& calls, StreamCall::Kind kind) {
    const StreamCall* last = nullptr;
    for (const auto& call : calls)
        if (call.kind == kind) last = &call;
    return last;
}

TEST_F(StockMedia, SeekingFlushesAndStartsANewSegmentOnEveryDecodedStream) {
    // Key frames at 0, 0.48, 0.96, 1.44 and 1.92 s.
    struct Case {
        DWORD flags;
        REFERENCE_TIME segment;
        size_t frames; // decoded frames from the segment start on
    };
    // The file has 50 frames of 0.04 s. A key frame seek to 1 s lands on the one at 0.96 s, which
    // is frame 24, so 50 - 24 = 26 frames follow. The exact seek leaves 25: decoding still has to
    // begin at the key frame, but frame 24 must not come out.
    for (const Case& c : {Case{AM_SEEKING_SeekToKeyFrame, 9600000, 26}, Case{0, kSecond, 25}}) {
        SCOPED_TRACE(c.flags);
        RenderedFile file(mediatest::Sample("mp4"));
        ASSERT_EQ(file.render, S_OK);
        ASSERT_EQ(file.sinks.size(), 2u);
        file.PauseAndWait();
        // Drops what the sinks recorded during the pause, so the calls and samples checked below
        // belong to the seek.
        for (RecordingSink* sink : file.sinks) sink->ClearRecords();
        LONGLONG position = kSecond;
        // ReturnTime makes position an output too, holding the place really reached. The stop time
        // has NoPositioning and keeps its value.
        ASSERT_EQ(file.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime | c.flags,
                                             nullptr, AM_SEEKING_NoPositioning),
                  S_OK);
        EXPECT_EQ(position, c.segment);
        EXPECT_EQ(file.RunToEnd(), EC_COMPLETE);
        for (const GUID* major : {&MEDIATYPE_Video, &MEDIATYPE_Audio}) {
            RecordingSink* sink = file.Sink(*major);
            ASSERT_TRUE(sink);
            const auto calls = sink->Calls();
            // A seek on the graph can travel up from both renderers to the one splitter. Exactly
            // one flush per sink shows that it was carried out once.
            EXPECT_EQ(CountCalls(sink, StreamCall::BeginFlush), 1u);
            EXPECT_EQ(CountCalls(sink, StreamCall::EndFlush), 1u);
            const StreamCall* segment = LastCallStock(calls, StreamCall::NewSegment);
            ASSERT_TRUE(segment);
            EXPECT_EQ(segment->start, c.segment);
            const auto samples = sink->Samples();
            ASSERT_FALSE(samples.empty());
            // Nothing before the segment start reaches the renderers.
            EXPECT_GE(samples.front().start, 0);
            EXPECT_LT(samples.front().start, kSecond / 20);
            if (*major == MEDIATYPE_Video) {
                EXPECT_EQ(samples.size(), c.frames);
            }
        }
    }
}

TEST_F(StockMedia, RateChangeScalesTheTimes) {
    RenderedFile file(mediatest::Sample("mp4"));
    ASSERT_EQ(file.render, S_OK);
    file.PauseAndWait();
    ASSERT_EQ(file.seeking->SetRate(2.0), S_OK);
    EXPECT_EQ(file.RunToEnd(), EC_COMPLETE);
    RecordingSink* video = file.Sink(MEDIATYPE_Video);
    ASSERT_TRUE(video);
    const auto calls = video->Calls();
    const StreamCall* segment = LastCallStock(calls, StreamCall::NewSegment);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->rate, 2.0);
    REFERENCE_TIME last = 0;
    // Takes the largest stop time, so the result does not depend on the order of the samples. At
    // rate 2.0 the 2 s of media end at 1.0 s of stream time.
    for (const auto& s : video->Samples()) last = std::max(last, s.stop);
    EXPECT_NEAR(static_cast<double>(last) / kSecond, 1.0, 0.05);
}

TEST_F(StockMedia, BrokenFilesFailToRenderOrEndWithAnError) {
    const std::string dir = mediatest::TempDir();
    const std::vector<uint8_t> mp4 = mediatest::ReadFile(mediatest::Sample("mp4"));
    const std::vector<uint8_t> mkv = mediatest::ReadFile(mediatest::Sample("mkv"));
    // A fixed seed gives the same noise on each run. The generator is shared between the calls to
    // noise, the mp3 first and the mkv later, so changing their order changes the bytes of both
    // files.
    std::mt19937 random(3);
    auto noise = [&](std::vector<uint8_t> bytes, size_t from) {
        for (size_t i = from; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random());
        return bytes;
    };
    // An MP4 cut before its index; an MKV whose clusters are all noise;
    // a WAV header with nothing after it; an MP3 of noise after the tag.
    std::vector<uint8_t> cut(mp4.begin(), mp4.begin() + static_cast<ptrdiff_t>(mp4.size() / 2));
    std::vector<uint8_t> wav = mediatest::ReadFile(mediatest::Sample("wav"));
    wav.resize(44);
    std::vector<uint8_t> mp3 = noise(mediatest::ReadFile(mediatest::Sample("mp3")), 64);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"cut.mp4", cut}, {"noise.mkv", noise(mkv, 4096)}, {"empty.wav", wav}, {"noise.mp3", mp3}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir + "/" + f.name;
        mediatest::WriteFile(path, f.bytes.data(), f.bytes.size());
        const RunReport report = GraphRunner::RunFile(Wide(path), {15000, false});
        if (FAILED(report.renderResult)) continue; // a render failure
        EXPECT_NE(report.endEvent, 0) << "no end";
        bool played = false;
        // Damage may begin after some good data, so a file that delivered samples may end either
        // way. One sample at one renderer counts as played.
        for (const auto& renderer : report.renderers) played = played || renderer.samples > 0;
        // A file that renders but has nothing playable says so.
        if (!played) {
            EXPECT_EQ(report.endEvent, EC_ERRORABORT);
        }
    }
}

// The video decoder's output in each layout the downstream pin may ask for,
// with its stride and row order, holds the picture (red above, blue below).
TEST_F(StockMedia, TheVideoDecoderWritesEveryLayoutTheDownstreamTakes) {
    const std::string path = mediatest::Sample("redblue");
    ASSERT_FALSE(path.empty());
    struct Case {
        GUID subtype;
        bool topDownRgb; // offer RGB with a negative height
    };
    for (const Case& c : {Case{MEDIASUBTYPE_YV12, false}, Case{MEDIASUBTYPE_I420, false}, Case{MEDIASUBTYPE_NV12, false},
                          Case{MEDIASUBTYPE_YUY2, false}, Case{MEDIASUBTYPE_RGB32, false}, Case{MEDIASUBTYPE_RGB24, false},
                          Case{MEDIASUBTYPE_RGB32, true}}) {
        SCOPED_TRACE(GetSubtypeName(&c.subtype));
        ComPtr<IGraphBuilder> graph = NewGraph();
        ComPtr<IBaseFilter> source, splitter, decoder;
        ASSERT_EQ(graph->AddSourceFilter(Wide(path).c_str(), L"Source", source.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(CoCreateInstance(vek::dshow::CLSID_FfmpegSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(splitter.ReleaseAndGetAddressOf())),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(vek::dshow::CLSID_FfmpegVideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(decoder.ReleaseAndGetAddressOf())),
                  S_OK);
        graph->AddFilter(splitter.Get(), L"Splitter");
        graph->AddFilter(decoder.Get(), L"Decoder");
        // Connected by hand, pin to pin: with ConnectDirect no colour converter can slip in
        // between, so the layout that arrives is the decoder's own.
        ASSERT_EQ(graph->ConnectDirect(FindPin(source.Get(), PINDIR_OUTPUT).Get(), FindPin(splitter.Get(), PINDIR_INPUT).Get(),
                                       nullptr),
                  S_OK);
        ASSERT_EQ(graph->ConnectDirect(FindPin(splitter.Get(), PINDIR_OUTPUT).Get(), FindPin(decoder.Get(), PINDIR_INPUT).Get(),
                                       nullptr),
                  S_OK);
        RecordingSink* sink = nullptr;
        const GUID wanted = c.subtype;
        ComPtr<IBaseFilter> sinkFilter =
            RecordingSink::Create([wanted](const CMediaType& t) { return *t.Subtype() == wanted; }, true, &sink);
        graph->AddFilter(sinkFilter.Get(), L"Sink");
        ComPtr<IPin> decoderOut = FindPin(decoder.Get(), PINDIR_OUTPUT);
        if (c.topDownRgb) {
            // The decoder's own RGB32 type, turned top-down.
            ComPtr<IEnumMediaTypes> types;
            decoderOut->EnumMediaTypes(types.ReleaseAndGetAddressOf());
            CMediaType offer;
            AM_MEDIA_TYPE* t = nullptr;
            ULONG fetched = 0;
            while (types->Next(1, &t, &fetched) == S_OK) {
                const bool match = t->subtype == wanted && t->formattype == FORMAT_VideoInfo;
                // The assignment copies the format block too, so the enumerator's type can be
                // deleted right after. Deleting comes before the break, which frees the matching
                // entry as well.
                if (match) offer = *t;
                DeleteMediaType(t);
                if (match) break;
            }
            ASSERT_TRUE(offer.Format());
            auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(offer.Format());
            // For RGB a positive height means that the bottom row is stored first, a negative one
            // the top row; 48 becomes -48.
            vih->bmiHeader.biHeight = -vih->bmiHeader.biHeight;
            ASSERT_EQ(graph->ConnectDirect(decoderOut.Get(), sink->InputPin(), &offer), S_OK);
        } else {
            ASSERT_EQ(graph->ConnectDirect(decoderOut.Get(), sink->InputPin(), nullptr), S_OK);
        }
        ComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.ReleaseAndGetAddressOf()));
        mediaFilter->SetSyncSource(nullptr);
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
        control->Run();
        EXPECT_TRUE(WaitForGraphEvent(graph.Get(), EC_COMPLETE, 10000));
        control->Stop();

        const auto samples = sink->Samples();
        ASSERT_EQ(samples.size(), 10u);
        const CMediaType type = sink->ConnectedType();
        const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(type);
        ASSERT_TRUE(bmi);
        EXPECT_EQ(bmi->biHeight < 0, c.topDownRgb);
        vek::media::PictureFormat format;
        ASSERT_TRUE(vek::dshow::PictureFormatFromSubtype(c.subtype, format));
        // Bytes from one row to the next. RGB24 rows are padded to a multiple of 4: a width of 64
        // gives 192 as it is, while 65 would give 195 and round up to 196. For YV12, I420 and NV12
        // this is the stride of the Y plane.
        const int stride = format == vek::media::PictureFormat::RGB32   ? bmi->biWidth * 4
                           : format == vek::media::PictureFormat::RGB24 ? (bmi->biWidth * 3 + 3) & ~3
                           : format == vek::media::PictureFormat::YUY2  ? bmi->biWidth * 2
                                                                        : bmi->biWidth;
        const bool rgb = format == vek::media::PictureFormat::RGB32 || format == vek::media::PictureFormat::RGB24;
        std::vector<uint32_t> picture(64 * 48);
        const auto& data = samples.back().data;
        // The last flag is set for RGB with a positive height. YUV pictures are stored from the
        // top row down whatever the sign of the height, so they do not set it.
        ASSERT_TRUE(vek::dshow::ConvertToRgb32(c.subtype, data.data(), data.size(), 64, 48, stride,
                                               rgb && bmi->biHeight > 0, picture.data()));
        // Two points in the middle column, in rows 10 and 38. Both lie 14 rows from the border at
        // row 24, so blurred colour at the edge does not reach them.
        const uint32_t top = picture[10 * 64 + 32], bottom = picture[38 * 64 + 32];
        // Red is in bits 16 to 23 and blue in the lowest 8. The limits are loose because YUV
        // conversion and lossy coding shift pure colours; a picture read upside down would swap
        // the two and fail.
        EXPECT_GT((top >> 16) & 0xFF, 200u);
        EXPECT_LT(top & 0xFF, 60u);
        EXPECT_GT(bottom & 0xFF, 200u);
        EXPECT_LT((bottom >> 16) & 0xFF, 60u);
    }
}

// Output types a downstream pin may propose with impossible sizes are refused,
// not computed with.
TEST_F(StockMedia, TheVideoDecoderRefusesImpossibleLayouts) {
    const std::string path = mediatest::Sample("redblue");
    ASSERT_FALSE(path.empty());
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source, splitter, decoder;
    ASSERT_EQ(graph->AddSourceFilter(Wide(path).c_str(), L"Source", source.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(CoCreateInstance(vek::dshow::CLSID_FfmpegSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(splitter.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_EQ(CoCreateInstance(vek::dshow::CLSID_FfmpegVideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(decoder.ReleaseAndGetAddressOf())),
              S_OK);
    graph->AddFilter(splitter.Get(), L"Splitter");
    graph->AddFilter(decoder.Get(), L"Decoder");
    ASSERT_EQ(graph->ConnectDirect(FindPin(source.Get(), PINDIR_OUTPUT).Get(), FindPin(splitter.Get(), PINDIR_INPUT).Get(),
                                   nullptr),
              S_OK);
    ASSERT_EQ(graph->ConnectDirect(FindPin(splitter.Get(), PINDIR_OUTPUT).Get(), FindPin(decoder.Get(), PINDIR_INPUT).Get(),
                                   nullptr),
              S_OK);
    ComPtr<IPin> out = FindPin(decoder.Get(), PINDIR_OUTPUT);
    CMediaType rgb;
    {
        ComPtr<IEnumMediaTypes> types;
        out->EnumMediaTypes(types.ReleaseAndGetAddressOf());
        AM_MEDIA_TYPE* t = nullptr;
        ULONG fetched = 0;
        while (types->Next(1, &t, &fetched) == S_OK) {
            const bool match = t->subtype == MEDIASUBTYPE_RGB32 && t->formattype == FORMAT_VideoInfo;
            if (match) rgb = *t;
            DeleteMediaType(t);
            if (match) break;
        }
    }
    ASSERT_TRUE(rgb.Format());
    // The offered type must pass unchanged first, so that a refusal below can be put down to the
    // altered sizes.
    EXPECT_EQ(out->QueryAccept(&rgb), S_OK);
    struct Case {
        const char* name;
        LONG width, height;
        RECT target;
    };
    const LONG kMin = std::numeric_limits<LONG>::min(), kMax = std::numeric_limits<LONG>::max();
    // Each case strains 32-bit arithmetic in its own way: 0x40000000 pixels of 4 bytes make a row
    // of 4294967296 bytes, which wraps to 0; kMin has no positive counterpart; and the distance
    // from kMin to kMax is 4294967295, more than a LONG holds.
    for (const Case& c : {Case{"huge width", 0x40000000, 48, {}}, Case{"most negative height", 64, kMin, {}},
                          Case{"target wider than any int", 64, 48, {kMin, 0, kMax, 48}}}) {
        SCOPED_TRACE(c.name);
        // Copies the format block as well, so the edits do not leak into rgb and each case starts
        // from the accepted type.
        CMediaType odd = rgb;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(odd.Format());
        vih->bmiHeader.biWidth = c.width;
        vih->bmiHeader.biHeight = c.height;
        vih->rcTarget = c.target;
        // QueryAccept may report a refusal with S_FALSE, which is a success code, so the test
        // compares with S_OK instead of using FAILED.
        EXPECT_NE(out->QueryAccept(&odd), S_OK);
    }
}

} // namespace
