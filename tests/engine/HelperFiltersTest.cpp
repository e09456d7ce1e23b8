// The null text renderer, the file writer and the MD5 text helper.

#include "engine/HelperFilters.h"

#include "engine/SuiteFilters.h"

#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace helperfilterstest {

using vek::ComPtr;

// The filter's first reference is the one NonDelegatingQueryInterface puts into the returned
// pointer. The raw pointer passed out through object carries no reference, so it may be used only
// while the filter is held elsewhere.
ComPtr<IBaseFilter> NewTextSink(CNullTextRenderer** object = nullptr) {
    HRESULT hr = S_OK;
    auto* sink = new CNullTextRenderer(&hr);
    ComPtr<IBaseFilter> filter;
    sink->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    if (object) *object = sink;
    return filter;
}

TEST(HelperFilters, TextSinkGrowsAPinForEveryConnection) {
    CNullTextRenderer* sink = nullptr;
    ComPtr<IBaseFilter> filter = NewTextSink(&sink);
    EXPECT_EQ(sink->GetPinCount(), 1);
    EXPECT_EQ(FilterClassId(filter), CLSID_NullTextRenderer);
    std::vector<dshowtest::SourceOptions> pins(3);
    const GUID majors[] = {MEDIATYPE_Text, MEDIATYPE_ScriptCommand, MEDIATYPE_Subtitle};
    for (int i = 0; i < 3; ++i) {
        // Each pin offers a different major type, so the sink has to accept text, script commands
        // and subtitles alike.
        pins[static_cast<size_t>(i)].type = dshowtest::MakeType(majors[i], dshowtest::UniqueSubtype());
        pins[static_cast<size_t>(i)].pinName = L"T" + std::to_wstring(i);
    }
    ComPtr<IBaseFilter> source = dshowtest::TestSource::Create(pins);
    ComPtr<IGraphBuilder> graph = dshowtest::NewGraph();
    graph->AddFilter(source, L"src");
    graph->AddFilter(filter, L"NullTextRenderer");
    for (int i = 0; i < 3; ++i) {
        // Input pin i exists only once i connections have been made, so pins are looked up one at
        // a time inside the loop. The sink starts with pin 0, and connecting that makes pin 1
        // available.
        ComPtr<IPin> free = dshowtest::FindPin(filter, PINDIR_INPUT, i);
        ASSERT_TRUE(free);
        ASSERT_EQ(graph->ConnectDirect(dshowtest::FindPin(source, PINDIR_OUTPUT, i), free, nullptr), S_OK)
            << i;
    }
    // Three connected pins plus one spare make four; the spare is at index 3 and must still be
    // unconnected.
    EXPECT_EQ(sink->GetPinCount(), 4);
    ComPtr<IPin> last = dshowtest::FindPin(filter, PINDIR_INPUT, 3);
    ComPtr<IPin> peer;
    EXPECT_NE(last->ConnectedTo(&peer), S_OK);
    // Valid indexes are now 0 to 3, so 4 and -1 test both sides of the range.
    EXPECT_EQ(sink->GetPin(4), nullptr);
    EXPECT_EQ(sink->GetPin(-1), nullptr);
    // The samples are taken and dropped.
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    ComPtr<IMediaFilter> media;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.GetAddressOf()));
    // Without a reference clock, rendering does not wait for sample times.
    media->SetSyncSource(nullptr);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    control->Stop();
}

TEST(HelperFilters, TextSinkRefusesOtherStreams) {
    ComPtr<IBaseFilter> filter = NewTextSink();
    dshowtest::SourceOptions video;
    video.type = dshowtest::MakeType(MEDIATYPE_Video, dshowtest::UniqueSubtype());
    ComPtr<IBaseFilter> source = dshowtest::TestSource::Create({video});
    ComPtr<IGraphBuilder> graph = dshowtest::NewGraph();
    graph->AddFilter(source, L"src");
    graph->AddFilter(filter, L"NullTextRenderer");
    // ConnectDirect puts no converter between the pins, so the refusal comes from the two pins
    // themselves.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(dshowtest::FindPin(source, PINDIR_OUTPUT),
                                            dshowtest::FindPin(filter, PINDIR_INPUT), nullptr)));
}

// Holds a file writer and, after Connect, the graph around it. FileWriterNames uses the writer
// alone; the tests that stream call Connect first, then set a file name, then start the graph.
struct DumpRig {
    DumpRig() {
        HRESULT hr = S_OK;
        dump = new CDumpRenderer(nullptr, &hr);
        // The first reference is taken through the file sink interface, and the base filter
        // interface is then asked from that, so both pointers keep one object alive.
        dump->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.GetAddressOf()));
        sink->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    }
    // A stream source feeding the writer in a graph that runs without a clock.
    void Connect(int frames) {
        dshowtest::SourceOptions options;
        options.type = dshowtest::MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_NULL);
        options.frames = frames;
        options.frameSize = 100;
        source = dshowtest::TestSource::Create({options});
        graph = dshowtest::NewGraph();
        graph->AddFilter(source, L"src");
        graph->AddFilter(filter, L"File Writer");
        // A fatal assertion needs a function returning void, so it can stand here but not in the
        // constructor. On failure it leaves Connect only, and control stays null.
        ASSERT_EQ(graph->ConnectDirect(dshowtest::FindPin(source, PINDIR_OUTPUT),
                                       dshowtest::FindPin(filter, PINDIR_INPUT), nullptr),
                  S_OK);
        ComPtr<IMediaFilter> media;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.GetAddressOf()));
        media->SetSyncSource(nullptr);
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    }
    // Not counted: sink and filter own the object. It gives access to state such as IsFileOpen and
    // HasWriteError.
    CDumpRenderer* dump = nullptr;
    ComPtr<IFileSinkFilter> sink;
    ComPtr<IBaseFilter> filter;
    ComPtr<IBaseFilter> source;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
};

TEST(HelperFilters, FileWriterNames) {
    DumpRig rig;
    const std::wstring tooLong(261, L'a');
    // This code comes back as a bare number, while the missing folder below yields a value wrapped
    // by HRESULT_FROM_WIN32. The exact value is compared for that reason.
    EXPECT_EQ(rig.sink->SetFileName(tooLong.c_str(), nullptr), 206);
    EXPECT_FALSE(rig.dump->IsFileOpen());
    EXPECT_EQ(rig.sink->SetFileName(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(rig.sink->SetFileName(L"", nullptr), S_FALSE);
    EXPECT_EQ(rig.dump->OpenFile(), 123);
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE mt;
    // The garbage fill proves that GetCurFile really writes the media type; a zeroed structure
    // would pass the GUID_NULL check untouched.
    std::memset(&mt, 0xCC, sizeof(mt));
    EXPECT_EQ(rig.sink->GetCurFile(&name, &mt), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, L"");
    // The name is the caller's to free, with the COM task allocator.
    CoTaskMemFree(name);
    EXPECT_EQ(mt.majortype, GUID_NULL);
    EXPECT_EQ(rig.sink->GetCurFile(nullptr, nullptr), E_POINTER);
    // A name that cannot be created is the system's error.
    EXPECT_EQ(rig.sink->SetFileName(L"/nonexistent/folder/out.ts", nullptr),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST(HelperFilters, FileWriterWritesEverySample) {
    const std::string path = mediatest::TempDir() + "/dump.bin";
    DumpRig rig;
    rig.Connect(5);
    ASSERT_EQ(rig.sink->SetFileName(vek::text::Utf8ToWide(path).c_str(), nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(rig.control->Run()));
    // Completion is signalled after the end of the stream. Stopping earlier could leave the last
    // samples unwritten.
    ASSERT_TRUE(dshowtest::WaitForGraphEvent(rig.graph, EC_COMPLETE, 10000));
    rig.control->Stop();
    EXPECT_FALSE(rig.dump->IsFileOpen());
    const auto bytes = mediatest::ReadFile(path);
    // Five frames of 100 bytes each, with nothing added between them.
    ASSERT_EQ(bytes.size(), 500u);
    for (int i = 0; i < 5; ++i) {
        int32_t index;
        // Each frame starts with its own number, so frame 3 is checked at byte 300. This catches
        // lost, repeated or reordered samples that the size alone would miss.
        std::memcpy(&index, bytes.data() + i * 100, 4);
        EXPECT_EQ(index, i);
    }
    // Seeking goes through the writer to the source.
    ComPtr<IMediaSeeking> seeking;
    EXPECT_EQ(rig.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf())),
              S_OK);
}

TEST(HelperFilters, FullDiskClosesTheFileAndTellsTheGraph) {
    // On Linux this device opens normally but fails each write as if the disk were full.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    DumpRig rig;
    rig.Connect(50);
    ASSERT_EQ(rig.sink->SetFileName(L"/dev/full", nullptr), S_OK);
    // Paused: the writer takes samples at once, and a run would clear the failure.
    ASSERT_TRUE(SUCCEEDED(rig.control->Pause()));
    LONG_PTR p1 = 0;
    // The first parameter of the event carries the failure code, which must be the disk error
    // itself.
    ASSERT_TRUE(dshowtest::WaitForGraphEvent(rig.graph, EC_ERRORABORT, 10000, &p1));
    EXPECT_EQ(static_cast<HRESULT>(p1), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_TRUE(rig.dump->HasWriteError());
    EXPECT_FALSE(rig.dump->IsFileOpen());
    rig.control->Stop();
    // A pause does not reopen the file after the failure; a run does.
    rig.control->Pause();
    EXPECT_FALSE(rig.dump->IsFileOpen());
    rig.control->Stop();
    ComPtr<IMediaFilter> media;
    rig.filter->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.GetAddressOf()));
    // Only the writer is run here, not the graph. The source stays stopped, so no new sample can
    // fail and set the error again before the checks.
    media->Run(0);
    EXPECT_FALSE(rig.dump->HasWriteError());
    EXPECT_TRUE(rig.dump->IsFileOpen());
    media->Stop();
}

TEST(HelperFilters, Md5OfUtf16Text) {
    // The digest covers the six bytes 61 00 62 00 63 00, without a terminator. Hashing wchar_t
    // memory directly would give another result where wchar_t has four bytes.
    EXPECT_EQ(Md5HexString(L"abc"), L"ce1473cf80c6b3fda8e3dfc006adc315");
    EXPECT_EQ(Md5HexString(L""), L"d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace helperfilterstest
