// The sibling source module ysfu.so: which classes it makes, the interfaces
// the file graph calls on them with their methods at the positions the graph
// calls (called through the interface table as the graph does), loading with
// the marker media type, and playback to the end.

#include "tests/platform/media/MediaTestSupport.h"
#include "tests/siblings/feedmill/SourceTestSupport.h"

#include "platform/dshow/VideoRenderer.h"
#include "platform/text/TextConv.h"
#include "siblings/feedmill/FeedmillInterfaces.h"
#include "siblings/ysf/YsfInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>
#include <utility>

namespace {

using namespace sourcetest;

// REFERENCE_TIME counts units of 100 ns, so ten million of them make one second. Dividing a stream
// time by this gives seconds, the unit ffprobe reports.
constexpr REFERENCE_TIME kSecond = 10000000;

// Returns null when the filter lacks the interface; the HRESULT is dropped because callers only
// test the pointer. The result is typed IUnknown but holds the very pointer QueryInterface gave
// for iid, so its interface table is that interface's own. The CallSlot tests depend on this: a
// further query for IUnknown could give a pointer with a different table.
ComPtr<IUnknown> Interface(IBaseFilter* filter, const IID& iid) {
    ComPtr<IUnknown> object;
    filter->QueryInterface(iid, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
    return object;
}

// The marker sits in the format type alone; the major type stays GUID_NULL and no format block is
// set.
CMediaType MarkerType() {
    CMediaType marker;
    marker.majortype = GUID_NULL;
    marker.SetFormatType(&FORMAT_YsfMarker);
    return marker;
}

// Moves the access time (times[0]) and the modification time (times[1]) to one minute ago, so that
// a sample made moments before doesn't look like a file still being written. The contents are
// untouched.
void Settle(const std::string& path) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Ages the file first, then loads it through IFileSourceFilter. A null type means loading without
// a media type. The result is the source's own HRESULT, or E_NOINTERFACE when the filter can't
// load files, so tests can compare it with S_OK directly.
HRESULT Load(IBaseFilter* filter, const std::string& path, const AM_MEDIA_TYPE* type) {
    Settle(path);
    ComPtr<IFileSourceFilter> file;
    if (FAILED(filter->QueryInterface(IID_IFileSourceFilter,
                                      reinterpret_cast<void**>(file.ReleaseAndGetAddressOf()))))
        return E_NOINTERFACE;
    // The temporary wide string lives until the full expression ends, so its pointer stays valid
    // for the whole call.
    return file->Load(vek::text::Utf8ToWide(path).c_str(), type);
}

class Ysf : public ::testing::Test {
protected:
    // A skip here returns from SetUp at once and keeps the test body from running. The identifier
    // test uses plain TEST instead of this fixture, so it runs without ffmpeg too. The renderer
    // mode is set before each test, so no test relies on another having run first.
    void SetUp() override {
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        vek::dshow::SetVideoRendererMemoryMode(true);
    }
};

// The identifiers as the player's tables write them.
TEST(YsfIdentifiers, ReadAsThePlayerWritesThem) {
    // Several class and interface identifiers differ in one digit only, such as 6BA9DD10 for the
    // AVI class and 6BA9DD11 for its interface, and are easily swapped. The second Ogg source
    // breaks that pattern: its interface identifier is unrelated to its class identifier.
    const std::pair<const GUID*, const wchar_t*> cases[] = {
        {&CLSID_YsfSource4, L"{07D8B782-BC02-485B-8B45-0C6073127B2B}"},
        {&CLSID_YsfSource5, L"{5A9841E4-3164-48AB-B54F-633A792FB047}"},
        {&CLSID_YsfAviSource, L"{6BA9DD10-09B9-4C8B-89A8-8AC445601214}"},
        {&CLSID_YsfOggSource, L"{8B359726-D939-41A8-8CBD-69A27675D978}"},
        {&CLSID_YsfOggSource2, L"{4A9A79B3-6EAA-46AE-B024-5918C04C169E}"},
        {&CLSID_YsfSource9, L"{0D84C574-0C1D-466C-9D7B-49FD7BBF6E87}"},
        {&CLSID_YsfSource10, L"{4D40E319-013F-4F5C-900D-25EA9C1FF16D}"},
        {&CLSID_YsfMatroskaSource, L"{9794BD42-281E-45EE-94CC-70A260E407B5}"},
        {&CLSID_YsfMp4Source, L"{D18284FE-DE51-4F33-A9BB-A8D3AE4B66BB}"},
        {&CLSID_YsfFlvSource, L"{4CDD9B3E-1D8E-48DE-8B5B-80AFADCB8CA1}"},
        {&CLSID_YsfMp3Source, L"{C846F6AA-63EE-42CB-AB73-229BE6A795AA}"},
        {&FORMAT_YsfMarker, L"{A592352E-2658-42EE-8F96-4CF125FBF072}"},
        {&IID_IYsfAviSource, L"{6BA9DD11-09B9-4C8B-89A8-8AC445601214}"},
        {&IID_IYsfOggSource, L"{8B359727-D939-41A8-8CBD-69A27675D978}"},
        {&IID_IYsfOggSource2, L"{3F11BC6D-B131-4C79-97FD-239E6FCC80C4}"},
        {&IID_IYsfMatroskaSource, L"{9794BD43-281E-45EE-94CC-70A260E407B5}"},
        {&IID_IYsfMp4Source, L"{D18284FF-DE51-4F33-A9BB-A8D3AE4B66BB}"},
        {&CLSID_FeedmillSource, L"{9F9A1391-B0B9-4A28-9AF8-DB123B24AFAD}"},
        {&IID_IFeedmillControl, L"{52C7552F-F778-4C63-BB9B-418675F794BD}"},
    };
    for (const auto& [guid, text] : cases)
        EXPECT_EQ(GuidToString(*guid), text);
}

TEST_F(Ysf, MakesTheSourcesTheFileGraphUsesAndNoOthers) {
    struct Case {
        const CLSID* clsid;
        const IID* iid; // the interface the file graph asks for, if any
        bool present;
    };
    const Case cases[] = {
        {&CLSID_YsfSource4, nullptr, false},
        {&CLSID_YsfSource5, nullptr, false},
        {&CLSID_YsfAviSource, &IID_IYsfAviSource, true},
        {&CLSID_YsfOggSource, &IID_IYsfOggSource, true},
        {&CLSID_YsfOggSource2, &IID_IYsfOggSource2, true},
        {&CLSID_YsfSource9, nullptr, false},
        {&CLSID_YsfSource10, nullptr, false},
        {&CLSID_YsfMatroskaSource, &IID_IYsfMatroskaSource, true},
        {&CLSID_YsfMp4Source, &IID_IYsfMp4Source, true},
        {&CLSID_YsfFlvSource, nullptr, true},
        {&CLSID_YsfMp3Source, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vek::text::WideToUtf8(GuidToString(*c.clsid)));
        HRESULT hr = S_OK;
        // hr starts as S_OK, so the error expected below for an absent class can only come from
        // the creation attempt.
        ComPtr<IBaseFilter> filter = CreateFromModule("ysfu.ax", *c.clsid, &hr);
        // An absent class must fail with exactly this code; a null filter alone could also come
        // from some other failure.
        if (!c.present) {
            EXPECT_FALSE(filter);
            EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
            continue;
        }
        // ASSERT leaves the whole test, not just this case, so the later classes go unchecked once
        // one can't be made.
        ASSERT_TRUE(filter);
        CLSID clsid{};
        filter->GetClassID(&clsid);
        EXPECT_EQ(clsid, *c.clsid);
        EXPECT_TRUE(Interface(filter.Get(), IID_IFileSourceFilter));
        EXPECT_TRUE(Interface(filter.Get(), IID_IFeedmillControl));
        // The FLV and MP3 sources have no interface of their own in the table and are checked for
        // the two common ones only.
        if (c.iid) {
            EXPECT_TRUE(Interface(filter.Get(), *c.iid));
        }
    }
}

// Slots count from 0 in the interface table, where 0 to 2 are IUnknown's methods, so 3 is the
// first method an interface adds. The same switch sits at 7 and 8 in the AVI interface but at 3
// and 4 in the others, so reordering a declaration breaks this test.
TEST_F(Ysf, KeyFrameSeekingThroughEachInterfacesSlots) {
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        int set, get;
    };
    for (const Case& c : {Case{&CLSID_YsfAviSource, &IID_IYsfAviSource, 7, 8},
                          Case{&CLSID_YsfOggSource, &IID_IYsfOggSource, 3, 4},
                          Case{&CLSID_YsfOggSource2, &IID_IYsfOggSource2, 3, 4},
                          Case{&CLSID_YsfMatroskaSource, &IID_IYsfMatroskaSource, 3, 4}}) {
        ComPtr<IBaseFilter> filter = CreateFromModule("ysfu.ax", *c.clsid);
        ASSERT_TRUE(filter);
        ComPtr<IUnknown> object = Interface(filter.Get(), *c.iid);
        ASSERT_TRUE(object);
        // Starts at a value the getter shouldn't give, so reading 0 proves that it wrote the
        // default.
        int value = -1;
        EXPECT_EQ(CallSlot(object.Get(), c.get, &value), S_OK);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(CallSlot(object.Get(), c.set, 1), S_OK);
        EXPECT_EQ(CallSlot(object.Get(), c.get, &value), S_OK);
        EXPECT_EQ(value, 1);
        // The cast gives the null argument the pointer type the method takes; a bare nullptr would
        // have a type of its own.
        EXPECT_EQ(CallSlot(object.Get(), c.get, static_cast<int*>(nullptr)), E_POINTER);
    }
}

TEST_F(Ysf, KeyFrameSeekingMovesSeeksToKeyFrames) {
    const std::string path = mediatest::Sample("mkv");
    ComPtr<IBaseFilter> filter = CreateFromModule("ysfu.ax", CLSID_YsfMatroskaSource);
    ASSERT_TRUE(filter);
    const CMediaType marker = MarkerType();
    ASSERT_EQ(Load(filter.Get(), path, &marker), S_OK);
    ComPtr<IUnknown> object = Interface(filter.Get(), IID_IYsfMatroskaSource);
    ASSERT_EQ(CallSlot(object.Get(), 3, 1), S_OK);
    SourceGraph graph(filter.Get(), false);
    ASSERT_EQ(graph.RenderResult(), S_OK);
    // Pause may return before the graph has finished the change; GetState waits up to 5 s for it,
    // so the seek starts from a settled state.
    graph.Control()->Pause();
    OAFilterState state;
    graph.Control()->GetState(5000, &state);
    // Both input and output: it asks for 1 s, and AM_SEEKING_ReturnTime has the position really
    // taken written back into it.
    LONGLONG position = kSecond;
    // No key-frame flag: the source's switch decides.
    ASSERT_EQ(graph.Seeking()->SetPositions(&position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime,
                                            nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    // The last key frame at or before 1 s, on the container's time line.
    const auto keys = mediatest::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "packet=pts_time,flags", "-of", "csv=p=0", path});
    const auto start = mediatest::Run(
        {"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0", path});
    // Packet times include the container's start time, while the graph's positions begin at 0.
    // With a start of 0.5, a packet at 1.3 lies at 0.8 on the graph's time line.
    const double origin = std::atof(start.out.c_str());
    double key = -1;
    std::stringstream lines(keys.out);
    std::string line;
    while (std::getline(lines, line)) {
        double t = 0;
        char flags[16] = {};
        // A line such as "0.500000,K__" gives t = 0.5 and a flag of K. Lines without a numeric
        // time yield fewer than two fields and are passed over. Taking the maximum makes the order
        // of packets irrelevant.
        if (std::sscanf(line.c_str(), "%lf,%15s", &t, flags) == 2 && flags[0] == 'K' && t - origin <= 1.0)
            key = std::max(key, t - origin);
    }
    // Fails when no key frame was found (key still -1) and also when the only one is near the
    // start, where a seek that merely fell back to 0 would be hard to tell from a right one.
    ASSERT_GT(key, 0.5);
    EXPECT_NEAR(static_cast<double>(position) / kSecond, key, 0.001);
}

TEST_F(Ysf, AvailableDurationAtEachInterfacesSlot) {
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        int slot;
        const char* kind;
    };
    for (const Case& c : {Case{&CLSID_YsfAviSource, &IID_IYsfAviSource, 6, "avi"},
                          Case{&CLSID_YsfOggSource2, &IID_IYsfOggSource2, 5, "ogg"},
                          Case{&CLSID_YsfMp4Source, &IID_IYsfMp4Source, 8, "mp4"}}) {
        SCOPED_TRACE(c.kind);
        ComPtr<IBaseFilter> filter = CreateFromModule("ysfu.ax", *c.clsid);
        ASSERT_TRUE(filter);
        const std::string path = mediatest::Sample(c.kind);
        ASSERT_EQ(Load(filter.Get(), path, nullptr), S_OK);
        ComPtr<IUnknown> object = Interface(filter.Get(), *c.iid);
        // The sample was aged by Load, so the whole file should count as available, within 0.1 s
        // of ffprobe's duration.
        LONGLONG available = 0;
        EXPECT_EQ(CallSlot(object.Get(), c.slot, &available), S_OK);
        EXPECT_NEAR(static_cast<double>(available) / kSecond, mediatest::ProbeDuration(path), 0.1);
        EXPECT_EQ(CallSlot(object.Get(), c.slot, static_cast<LONGLONG*>(nullptr)), E_POINTER);
    }
}

// A recording still being written: the available duration covers what is
// there now and grows with the file.
TEST_F(Ysf, AvailableDurationFollowsAGrowingFile) {
    const std::string path = mediatest::Sample("ts");
    const std::vector<uint8_t> data = mediatest::ReadFile(path);
    const double full = mediatest::ProbeDuration(path);
    const std::string growing = mediatest::TempDir() + "/ysf-growing.ts";
    // About 40 % of the file, rounded down to whole 188-byte transport stream packets. For
    // 1,000,000 bytes: 400,000, then 2127 packets, so 399,876 bytes.
    const size_t first = data.size() * 4 / 10 / 188 * 188;
    mediatest::WriteFile(growing, data.data(), first);
    ComPtr<IBaseFilter> filter = CreateFromModule("ysfu.ax", CLSID_YsfMp4Source);
    ASSERT_TRUE(filter);
    ComPtr<IFileSourceFilter> file;
    filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.ReleaseAndGetAddressOf()));
    // Calls the interface directly instead of the Load helper, which would set the file's time
    // back and make it look finished.
    ASSERT_EQ(file->Load(vek::text::Utf8ToWide(growing).c_str(), nullptr), S_OK);
    ComPtr<IUnknown> object = Interface(filter.Get(), IID_IYsfMp4Source);
    LONGLONG before = 0;
    ASSERT_EQ(CallSlot(object.Get(), 8, &before), S_OK);
    EXPECT_GT(before, 0);
    // Some 40 % of the data is there; the limit of 70 % leaves room for an estimate yet still
    // rules out the full duration.
    EXPECT_LT(static_cast<double>(before) / kSecond, full * 0.7);
    // Appends the rest from where the first part stopped. The filter stays loaded, so the next
    // call has to notice the growth by itself.
    mediatest::WriteFile(growing, data.data() + first, data.size() - first, true);
    LONGLONG after = 0;
    ASSERT_EQ(CallSlot(object.Get(), 8, &after), S_OK);
    EXPECT_GT(after, before);
    // Estimated from the length while the file may still grow.
    EXPECT_NEAR(static_cast<double>(after) / kSecond, full, full * 0.15);
}

TEST_F(Ysf, TheOtherSlotsTheGraphCalls) {
    // AVI: 3 (index rebuilding) before loading; the parameter pair 9 and 10; the reserved 4 and 5.
    ComPtr<IBaseFilter> avi = CreateFromModule("ysfu.ax", CLSID_YsfAviSource);
    ComPtr<IUnknown> aviControl = Interface(avi.Get(), IID_IYsfAviSource);
    EXPECT_EQ(CallSlot(aviControl.Get(), 3, 1), S_OK);
    EXPECT_EQ(CallSlot(aviControl.Get(), 4), E_NOTIMPL);
    EXPECT_EQ(CallSlot(aviControl.Get(), 5), E_NOTIMPL);
    EXPECT_EQ(CallSlot(aviControl.Get(), 9, 1), E_NOTIMPL);
    EXPECT_EQ(CallSlot(aviControl.Get(), 10, 1), E_NOTIMPL);
    const CMediaType marker = MarkerType();
    // Loaded after slot 3 was switched on, with the sample kind that bears on index rebuilding.
    EXPECT_EQ(Load(avi.Get(), mediatest::Sample("noindex"), &marker), S_OK);

    // MP4: 4 (1) before the graph lets it go closes the file of a stopped, unconnected filter.
    ComPtr<IBaseFilter> mp4 = CreateFromModule("ysfu.ax", CLSID_YsfMp4Source);
    ASSERT_EQ(Load(mp4.Get(), mediatest::Sample("mp4"), &marker), S_OK);
    // Counted before closing, so that the empty pin list further down shows that slot 4 removed
    // the pins.
    EXPECT_EQ(OutputPins(mp4.Get()).size(), 2u);
    ComPtr<IUnknown> mp4Control = Interface(mp4.Get(), IID_IYsfMp4Source);
    EXPECT_EQ(CallSlot(mp4Control.Get(), 3), E_NOTIMPL);
    EXPECT_EQ(CallSlot(mp4Control.Get(), 6, 0), E_NOTIMPL);
    EXPECT_EQ(CallSlot(mp4Control.Get(), 7, 0), E_NOTIMPL);
    EXPECT_EQ(CallSlot(mp4Control.Get(), 4, 1), S_OK);
    EXPECT_TRUE(OutputPins(mp4.Get()).empty());

    // No file is loaded here: these slots answer E_NOTIMPL on a fresh filter.
    ComPtr<IBaseFilter> mkv = CreateFromModule("ysfu.ax", CLSID_YsfMatroskaSource);
    ComPtr<IUnknown> mkvControl = Interface(mkv.Get(), IID_IYsfMatroskaSource);
    EXPECT_EQ(CallSlot(mkvControl.Get(), 5, 0), E_NOTIMPL);
    EXPECT_EQ(CallSlot(mkvControl.Get(), 6, 0), E_NOTIMPL);
}

TEST_F(Ysf, EachSourcePlaysItsKindToTheEnd) {
    struct Case {
        const CLSID* clsid;
        const char* kind;
        bool marker;
    };
    // The Ogg sources are loaded without a media type, the others with the marker.
    for (const Case& c : {Case{&CLSID_YsfAviSource, "avi", true}, Case{&CLSID_YsfOggSource, "ogg", false},
                          Case{&CLSID_YsfOggSource2, "ogg", false},
                          Case{&CLSID_YsfMatroskaSource, "mkv", true}, Case{&CLSID_YsfMp4Source, "mp4", true},
                          Case{&CLSID_YsfFlvSource, "flv", true}, Case{&CLSID_YsfMp3Source, "mp3", true}}) {
        SCOPED_TRACE(c.kind);
        ComPtr<IBaseFilter> filter = CreateFromModule("ysfu.ax", *c.clsid);
        ASSERT_TRUE(filter);
        const CMediaType marker = MarkerType();
        const std::string path = mediatest::Sample(c.kind);
        ASSERT_EQ(Load(filter.Get(), path, c.marker ? &marker : nullptr), S_OK);
        SourceGraph graph(filter.Get(), true);
        // Accepts any success code, not just S_OK, so a graph that reports partial success still
        // goes on to play.
        ASSERT_TRUE(SUCCEEDED(graph.RenderResult()));
        const PlayReport report = graph.Run();
        EXPECT_EQ(report.endEvent, EC_COMPLETE);
        EXPECT_NEAR(static_cast<double>(report.duration) / kSecond, mediatest::ProbeDuration(path), 0.1);
        // Without this, an empty list would let the loop below pass with nothing checked.
        ASSERT_FALSE(report.sinks.empty());
        for (const SinkReport& sink : report.sinks)
            EXPECT_TRUE(sink.endOfStream);
    }
}

} // namespace
