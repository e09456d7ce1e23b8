// RenderFile end to end with the registered filters: File Source (Async)
// chosen by the check bytes, a splitter found by the stream type, decoders
// and renderers by merit; the graph runner plays the file to the end.
// Partial renders, unknown and corrupt files, missing files.

#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

namespace {

using namespace dshowtest;
using vek::dshow::testing::GraphRunner;
using vek::dshow::testing::RunReport;

// Writes small container files with known frame counts, lets the graph manager pick from filters
// registered for the test, and compares the result with numbers worked out from those counts.
// Filters holds the registrations and makes the matching file bytes, so one object must serve both
// for the subtypes to agree. Some tests play the file through GraphRunner and read its report;
// others call RenderFile and inspect the graph. A new class id per registration keeps the decoders
// and renderers apart.
CLSID NewClsid() {
    CLSID clsid{};
    CoCreateGuid(&clsid);
    return clsid;
}

// The splitter, a decoder and a renderer per stream kind, registered for one test.
struct Filters {
    // Each stream has one subtype before its decoder and another after it. The renderers accept
    // only the second, so the splitter cannot connect to them directly and a decoder has to come
    // in between.
    GUID video = UniqueSubtype(), audio = UniqueSubtype();
    GUID videoOut = UniqueSubtype(), audioOut = UniqueSubtype();
    std::vector<std::unique_ptr<ScopedRegistration>> registrations;

    // Without the audio decoder the audio renderer is still registered, but nothing produces the
    // subtype it accepts.
    explicit Filters(bool withAudioDecoder = true) {
        RegisterTestContainerType();
        // The outputs are registered with GUID_NULL because the actual subtypes come from the file
        // and differ for each Filters object.
        registrations.push_back(std::make_unique<ScopedRegistration>(
            CLSID_TestSplitter, L"Test Splitter", MERIT_NORMAL,
            std::vector<vek::dshow::FilterPin>{InputPin(MEDIATYPE_Stream, MEDIASUBTYPE_TestContainer),
                                               OutputPin(MEDIATYPE_Video, GUID_NULL),
                                               OutputPin(MEDIATYPE_Audio, GUID_NULL)},
            [] { return CreateTestSplitter(); }));
        Decoder(MEDIATYPE_Video, video, videoOut);
        if (withAudioDecoder) Decoder(MEDIATYPE_Audio, audio, audioOut);
        Renderer(MEDIATYPE_Video, videoOut);
        Renderer(MEDIATYPE_Audio, audioOut);
    }
    // The same types go into the registration and into the filter's options: the first lets the
    // mapper find the decoder, the second decides what it connects with. The factory captures by
    // value because it runs after this function has returned.
    void Decoder(const GUID& major, const GUID& in, const GUID& out) {
        const CLSID clsid = NewClsid();
        TransformOptions options{major, in, major, out, L"Out"};
        registrations.push_back(std::make_unique<ScopedRegistration>(
            clsid, L"Test Decoder", MERIT_NORMAL,
            std::vector<vek::dshow::FilterPin>{InputPin(major, in), OutputPin(major, out)},
            [options, clsid] { return TestTransform::Create(options, clsid); }));
    }
    void Renderer(const GUID& major, const GUID& accepts) {
        registrations.push_back(std::make_unique<ScopedRegistration>(
            NewClsid(), L"Test Renderer", MERIT_NORMAL, std::vector<vek::dshow::FilterPin>{InputPin(major, accepts, true)},
            [accepts] {
                // Only the subtype is compared, which is enough because each one is made for a
                // single stream.
                return RecordingSink::Create([accepts](const CMediaType& t) { return *t.Subtype() == accepts; }, false);
            }));
    }
    // A count of zero leaves the stream out. Times are in 100 ns units: a video frame lasts 40 ms
    // and an audio frame 20 ms.
    std::vector<BYTE> File(int videoFrames, int audioFrames) const {
        std::vector<ContainerStream> streams;
        if (videoFrames > 0) streams.push_back({true, video, videoFrames, 400000, 64});
        if (audioFrames > 0) streams.push_back({false, audio, audioFrames, 200000, 32});
        return MakeContainer(streams);
    }
};

// Returns the first renderer of the major type, or null. The pointer goes into the report, which
// must outlive it.
const vek::dshow::testing::RendererReport* ReportOf(const RunReport& report, const GUID& major) {
    for (const auto& renderer : report.renderers)
        if (renderer.majorType == major) return &renderer;
    return nullptr;
}

TEST(RenderFile, PlaysToTheEndWithTheRightDurations) {
    Filters filters;
    TempFile file(".vkts", filters.File(25, 40)); // 1.0 s of video, 0.8 s of audio
    const RunReport report = GraphRunner::RunFile(file.Path());
    ASSERT_EQ(report.renderResult, S_OK);
    EXPECT_EQ(report.endEvent, EC_COMPLETE);
    // The longer stream decides: 25 * 400000 = 10000000 for video against 40 * 200000 = 8000000
    // for audio.
    EXPECT_EQ(report.duration, 10000000);
    ASSERT_EQ(report.renderers.size(), 2u);
    const auto* video = ReportOf(report, MEDIATYPE_Video);
    const auto* audio = ReportOf(report, MEDIATYPE_Audio);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->samples, 25u);
    EXPECT_EQ(video->firstStart, 0);
    EXPECT_EQ(video->lastStop, 10000000);
    EXPECT_TRUE(video->endOfStream);
    EXPECT_EQ(audio->samples, 40u);
    // Audio ends 0.2 s before video, so completion has to wait for the slower renderer.
    EXPECT_EQ(audio->lastStop, 8000000);
    EXPECT_TRUE(audio->endOfStream);
}

TEST(RenderFile, BuildsTheWholeChainOnItsOwn) {
    Filters filters;
    TempFile file(".vkts", filters.File(5, 5));
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(file.Path().c_str(), nullptr), S_OK);
    // source, splitter, two decoders, two renderers
    const auto all = GraphFilters(graph.Get());
    // An exact count, so a filter left over from a failed attempt would show up here.
    EXPECT_EQ(all.size(), 6u);
    ComPtr<IBaseFilter> source;
    // RenderFile adds the source under the path of the file, which makes it possible to find it by
    // name.
    EXPECT_EQ(graph->FindFilterByName(file.Path().c_str(), source.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(source);
    EXPECT_EQ(ClassOf(source.Get()), CLSID_AsyncReader);
    bool splitter = false;
    for (const auto& filter : all) splitter = splitter || ClassOf(filter.Get()) == CLSID_TestSplitter;
    EXPECT_TRUE(splitter);
}

TEST(RenderFile, AMissingDecoderGivesAPartialRender) {
    Filters filters(false);
    TempFile file(".vkts", filters.File(10, 10));
    const RunReport report = GraphRunner::RunFile(file.Path());
    // A success code: the graph is usable, and the video still plays to its end.
    EXPECT_EQ(report.renderResult, VFW_S_AUDIO_NOT_RENDERED);
    EXPECT_EQ(report.endEvent, EC_COMPLETE);
    ASSERT_EQ(report.renderers.size(), 1u);
    EXPECT_EQ(report.renderers[0].samples, 10u);
}

// One graph serves all the cases, so each failed render has to take out what it added before the
// next begins.
TEST(RenderFile, FilesThatCannotBePlayed) {
    Filters filters;
    // Recognised as the container but with a broken header: nothing renders it.
    std::vector<BYTE> broken = {'V', 'K', 'T', 'S', 0, 0, 0, 0};
    TempFile badHeader(".vkts", broken);
    ComPtr<IGraphBuilder> graph = NewGraph();
    // The check bytes match, so the failure comes later than for the unknown file below and has a
    // different code.
    EXPECT_EQ(graph->RenderFile(badHeader.Path().c_str(), nullptr), VFW_E_CANNOT_RENDER);
    EXPECT_TRUE(GraphFilters(graph.Get()).empty());

    // Not recognised at all.
    TempFile unknown(".bin", std::vector<BYTE>(1000, 0x42));
    EXPECT_EQ(graph->RenderFile(unknown.Path().c_str(), nullptr), VFW_E_UNSUPPORTED_STREAM);
    EXPECT_TRUE(GraphFilters(graph.Get()).empty());

    // Empty.
    TempFile empty(".vkts", {});
    // Only failure is required here, not a particular code.
    EXPECT_TRUE(FAILED(graph->RenderFile(empty.Path().c_str(), nullptr)));

    // Missing.
    const std::wstring missing = vek::text::Utf8ToWide(::testing::TempDir()) + L"dshow_no_such_file.vkts";
    EXPECT_EQ(graph->RenderFile(missing.c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(GraphFilters(graph.Get()).empty());
}

TEST(RenderFile, ATruncatedFileEndsInErrorAbort) {
    Filters filters;
    // With no audio stream the end of the file holds video frames only, so the cut removes 20 * 64
    // = 1280 bytes of them.
    std::vector<BYTE> bytes = filters.File(50, 0);
    bytes.resize(bytes.size() - 64 * 20); // the last 20 frames are missing
    TempFile file(".vkts", bytes);
    const RunReport report = GraphRunner::RunFile(file.Path(), {10000, false});
    // The header is whole, so the graph builds normally and the loss shows only while streaming.
    ASSERT_EQ(report.renderResult, S_OK);
    EXPECT_EQ(report.endEvent, EC_ERRORABORT);
    // The first parameter of EC_ERRORABORT carries the HRESULT of the failure.
    EXPECT_EQ(report.endParam1, VFW_E_INVALID_FILE_FORMAT);
    ASSERT_EQ(report.renderers.size(), 1u);
    // The 50 - 20 = 30 complete frames are delivered before the error ends the run.
    EXPECT_EQ(report.renderers[0].samples, 30u);
}

} // namespace
