// The FLV tag reader and filter against ffprobe on files made by ffmpeg,
// seeking by the keyframe table, and hand-made hostile tags and parameter sets.

#include "filters/ynf/FlvFilter.h"
#include "filters/ynf/FlvReader.h"
#include "filters/ynf/YMemoryFile.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/testing/Harness.h"
#include "tests/filters/ynf/Mp4TestSupport.h"
#include "tests/filters/ynf/StallingSite.h"

#include <gtest/gtest.h>

#include <chrono>

namespace flvtest {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;
using vek::ynf::FlvHandler;
using vek::ynf::Fourcc;
using namespace mp4test;

// Times are in 100 ns units, like the reader's, so the two compare without conversion.
struct FlvProbePacket {
    int64_t pts = 0;
    uint32_t size = 0;
    bool key = false;
};

// ffprobe prints one "pts,size,flags" line per packet in the file's order, so index i here belongs
// to the i-th tag of that stream. The pts counts milliseconds, FLV's time base, and times 10000
// gives 100 ns units: 480 becomes 4800000. A line without a number for pts or size is skipped, and
// missing flags leave key false. A stream that the file doesn't have gives an empty vector.
std::vector<FlvProbePacket> FlvProbe(const std::string& file, const char* selector) {
    std::vector<FlvProbePacket> packets;
    std::istringstream lines(RunOutput(std::string("ffprobe -v error -select_streams ") + selector +
                                       " -show_entries packet=pts,size,flags -of csv=p=0 '" + file + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        long long pts = 0;
        unsigned size = 0;
        char flags[16] = {};
        if (std::sscanf(line.c_str(), "%lld,%u,%15s", &pts, &size, flags) < 2) continue;
        packets.push_back({pts * 10000, size, flags[0] == 'K'});
    }
    return packets;
}

// The length comes from the string object, so zero bytes inside the tags don't end the file early.
std::unique_ptr<vek::ynf::YFileBase> FlvMemory(const std::string& bytes) {
    return std::make_unique<vek::ynf::YMemoryFile>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The size is the payload without the codec's own header bytes, which is why it can equal
// ffprobe's packet size. For video, the high four bits of flags hold the frame type.
struct WalkedTag {
    int64_t time;
    uint32_t size;
    uint8_t flags;
};

// The audio and video tags from the current one to the end, as the filter walks them.
void WalkTags(FlvHandler& reader, std::vector<WalkedTag>& audio, std::vector<WalkedTag>& video) {
    // The reader must already stand on a tag, as OpenFlvFile and SeekFlvTag leave it, because the
    // loop takes the current tag before moving on. GotoNextTag moves and FillFlvTag then loads the
    // new tag's header, so their order matters, and a failure of either ends the walk.
    do {
        uint32_t size = 0;
        int64_t time = 0;
        reader.GetTagTime(&time);
        // Only payloads that arrive whole count.
        if (reader.IsAudioTag(&size) && size) {
            std::vector<uint8_t> data(size);
            if (reader.ReadTagData(data.data())) audio.push_back({time, size, reader.TagFlags()});
        } else if (reader.IsVideoTag(&size) && size) {
            std::vector<uint8_t> data(size);
            if (reader.ReadTagData(data.data())) video.push_back({time, size, reader.TagFlags()});
        }
    } while (reader.GotoNextTag() && reader.FillFlvTag());
}

class FlvMedia : public ::testing::Test {
protected:
    // The clips are encoded once and shared by the tests of the suite. If a tool is missing, dir_
    // stays null, which is the signal SetUp skips on.
    static void SetUpTestSuite() {
        if (!HaveTool("/usr/bin/ffmpeg") || !HaveTool("/usr/bin/ffprobe")) return;
        dir_ = new std::string(ynftest::TempDir());
        const std::string d = *dir_ + "/";
        const std::string ff = "ffmpeg -v error -y ";
        const std::string av =
            "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 -pix_fmt yuv420p ";
        // 2 s at 25 frames per second are 50 frames, with a key frame at least every 12, or 0.48
        // s. -bf 2 allows B frames, which are stored in another order than they are shown, so a
        // tag's decode time alone would not match ffprobe's pts. add_keyframe_index writes the
        // table of times and file positions that seeking uses.
        RunOutput(ff + av + "-t 2 -c:v libx264 -g 12 -bf 2 -c:a aac -flvflags add_keyframe_index '" + d + "avc.flv'");
        RunOutput(ff + av + "-t 1 -c:v flv1 -g 10 -c:a libmp3lame -flvflags add_keyframe_index '" + d + "sorenson.flv'");
        RunOutput(ff + "-f lavfi -i sine=sample_rate=44100 -t 1 -c:a libmp3lame '" + d + "audio.flv'");
        // add_keyframe_index is left out on purpose here, so this file has no table to seek by.
        RunOutput(ff + av + "-t 1 -c:v libx264 -g 12 -c:a aac '" + d + "nokeys.flv'");
        // 0.04 s is a single frame. 1080 is not a multiple of 16, so H.264 codes 1088 rows and
        // crops 8 of them.
        RunOutput(ff + "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.04 -c:v libx264 -preset ultrafast '" + d +
                  "hd.flv'");
    }
    static void TearDownTestSuite() {
        // Deleting null is allowed, which covers a run without the tools. Going back to null lets
        // a repeated run of the suite start afresh.
        delete dir_;
        dir_ = nullptr;
    }
    // A skip here keeps the test body from running, and the bodies depend on that, since Path
    // dereferences dir_.
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
    static std::string Path(const std::string& name) { return *dir_ + "/" + name; }
    static std::string* dir_;
};
std::string* FlvMedia::dir_ = nullptr;

// One walk collects both streams of a file, and each is then set against ffprobe's list. The
// format tag 0xFF goes with the AAC clip and 0x55 with the two MP3 clips. audio.flv has no video,
// so its compression of 0 is not looked at.
TEST_F(FlvMedia, TagsMatchFfprobe) {
    struct Case {
        const char* file;
        bool audio, video;
        uint16_t formatTag;
        uint32_t compression;
    };
    for (const Case& c : {Case{"avc.flv", true, true, 0xFF, Fourcc("AVC1")},
                          Case{"sorenson.flv", true, true, 0x55, Fourcc("FLV1")},
                          Case{"audio.flv", true, false, 0x55, 0}}) {
        SCOPED_TRACE(c.file);
        FlvHandler reader;
        ASSERT_TRUE(reader.OpenFlvFile(FlvMemory(ReadAll(Path(c.file)))));
        EXPECT_EQ(reader.AudioPresent(), c.audio);
        EXPECT_EQ(reader.VideoPresent(), c.video);
        if (c.audio) {
            WAVEFORMATEX wfx;
            // Codec data may follow the structure, so the header can be longer than sizeof wfx but
            // not shorter. This check keeps the memcpy within the vector.
            ASSERT_GE(reader.AudioHeader().size(), sizeof wfx);
            std::memcpy(&wfx, reader.AudioHeader().data(), sizeof wfx);
            EXPECT_EQ(wfx.wFormatTag, c.formatTag);
            EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
        }
        if (c.video) {
            ASSERT_TRUE(reader.VideoHeader());
            EXPECT_EQ(reader.VideoHeader()->biCompression, c.compression);
            EXPECT_EQ(reader.VideoHeader()->biWidth, 160);
            EXPECT_EQ(reader.VideoHeader()->biHeight, 120);
        }
        std::vector<WalkedTag> audio, video;
        WalkTags(reader, audio, video);
        // For audio.flv the "v:0" pass compares two empty lists.
        for (const auto& [selector, tags] : {std::pair{"a:0", &audio}, std::pair{"v:0", &video}}) {
            SCOPED_TRACE(selector);
            const auto probe = FlvProbe(Path(c.file), selector);
            // This must stop the test on a mismatch, because the loop below indexes both lists
            // with the same i.
            ASSERT_EQ(tags->size(), probe.size());
            for (size_t i = 0; i < probe.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ((*tags)[i].size, probe[i].size);
                EXPECT_EQ((*tags)[i].time, probe[i].pts);
                if (std::string(selector) == "v:0") {
                    // The frame type is in the high four bits: 0x17 & 0x30 is 0x10 for a key
                    // frame, while 0x27 gives 0x20 for one that builds on other frames.
                    EXPECT_EQ(((*tags)[i].flags & 0x30) == 0x10, probe[i].key);
                }
            }
        }
    }
}

TEST_F(FlvMedia, ConfigurationSeekTableAndDuration) {
    FlvHandler reader;
    ASSERT_TRUE(reader.OpenFlvFile(FlvMemory(ReadAll(Path("avc.flv")))));
    // The AAC record keeps its AudioSpecificConfig; the H.264 record its parameter sets.
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, reader.AudioHeader().data(), sizeof wfx);
    // cbSize counts the bytes that follow the structure, here a two-byte AudioSpecificConfig.
    EXPECT_EQ(wfx.cbSize, 2);
    // The sine source is mono, but FLV marks its AAC tags as stereo whatever they hold, so 2 is
    // expected.
    EXPECT_EQ(wfx.nChannels, 2);
    EXPECT_EQ(reader.AvcConfig().nalLengthSize, 4u);
    EXPECT_EQ(reader.AvcConfig().profile, 100u);
    ASSERT_GT(reader.AvcConfig().sequenceHeader.size(), 4u);
    // Two length bytes come before the set, so its NAL header is at index 2. The low five bits are
    // the NAL type: 0x67 & 0x1F is 7. The size check above keeps the index in range.
    EXPECT_EQ(reader.AvcConfig().sequenceHeader[2] & 0x1F, 7) << "an SPS comes first";
    // The duration is the last tag's time.
    const auto audio = FlvProbe(Path("avc.flv"), "a:0");
    const auto video = FlvProbe(Path("avc.flv"), "v:0");
    ASSERT_FALSE(reader.SeekTable().empty());
    // The clip is 2 s long, or 20000000 units. The 0.1 s on either side leaves room for a last
    // frame that starts before the end and for audio padding.
    EXPECT_GE(reader.Duration(), 19000000);
    EXPECT_LE(reader.Duration(), 21000000);
    // Key frames every 12 frames: 0.48 s apart. A seek lands on the table's entry at or before the time.
    struct Case {
        int64_t time, landed;
    };
    // Requests round down: 0.5 s lands on the key frame at 0.48 s. 0.97 s is only just past the
    // one at 0.96 s and must not fall back to 0.48 s.
    for (const Case& c : {Case{0, 0}, Case{5000000, 4800000}, Case{9700000, 9600000}}) {
        SCOPED_TRACE(c.time);
        // A seek leaves the reader on the entry's tag, so WalkTags goes on from there. It also
        // works after the previous case has walked to the end, without reopening the file.
        ASSERT_TRUE(reader.SeekFlvTag(c.time));
        std::vector<WalkedTag> a, v;
        WalkTags(reader, a, v);
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v[0].flags & 0x30, 0x10);
        // Finds ffprobe's packet for the landing point. The comparison is >= and not ==, because
        // with B frames a key frame's pts can lie later than the time in its table entry. The
        // assertion after the loop catches a search that finds nothing.
        size_t key = 0;
        while (key < video.size() && !(video[key].key && video[key].pts >= c.landed)) ++key;
        ASSERT_LT(key, video.size());
        EXPECT_EQ(v[0].size, video[key].size);
        // With key frames at 0, 12 and 24 of 50 frames, the three seeks leave 50, 38 and 26 tags,
        // so a tag lost or repeated after the seek would show.
        EXPECT_EQ(v.size(), video.size() - key);
    }
    EXPECT_FALSE(reader.SeekFlvTag(50000000)) << "past the duration";
}

// The clip lasts 1 s, yet Duration is 0 when there is no table, so a 0 here does not mean an empty
// file. Time 0 needs no table entry, as it is the start of the tags.
TEST_F(FlvMedia, WithoutKeyframesOnlyTheStartCanBeSought) {
    FlvHandler reader;
    ASSERT_TRUE(reader.OpenFlvFile(FlvMemory(ReadAll(Path("nokeys.flv")))));
    EXPECT_TRUE(reader.SeekTable().empty());
    EXPECT_EQ(reader.Duration(), 0);
    EXPECT_TRUE(reader.SeekFlvTag(0));
    EXPECT_FALSE(reader.SeekFlvTag(5000000));
}

// The coded height is 68 × 16 = 1088 rows. A reader that ignored the cropping fields would report
// that instead of 1080.
TEST_F(FlvMedia, HdSizeComesFromTheCroppedSps) {
    FlvHandler reader;
    ASSERT_TRUE(reader.OpenFlvFile(FlvMemory(ReadAll(Path("hd.flv")))));
    ASSERT_TRUE(reader.VideoHeader());
    EXPECT_EQ(reader.VideoHeader()->biWidth, 1920);
    EXPECT_EQ(reader.VideoHeader()->biHeight, 1080);
}

// Runs a whole graph for each clip: load over HTTP, one recording sink per pin, run to the end of
// the stream, then compare the recorded samples with ffprobe's list. A sink and its selector are
// pushed together, so index s means the same stream in both vectors.
TEST_F(FlvMedia, FilterPlaysOverHttpWithFfprobesPackets) {
    if (!HaveTool("/usr/sbin/nginx")) GTEST_SKIP() << "nginx (nginx-light) is not installed";
    RangeLoggingSite site(*dir_);
    if (!site.started()) GTEST_SKIP() << "nginx did not start";
    for (const char* name : {"avc.flv", "audio.flv"}) {
        SCOPED_TRACE(name);
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        HRESULT hr = S_OK;
        // A CUnknown starts with a reference count of 0. The NonDelegatingQueryInterface below
        // takes the first reference, and from then on source owns the object, so it must not be
        // deleted by hand.
        CUnknown* object = vek::ynf::CFLV_Filter::CreateInstance(nullptr, &hr);
        ASSERT_TRUE(object);
        ComPtr<IBaseFilter> source;
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        graph->AddFilter(source.Get(), L"Quindle Network(FLV) Filter");
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
        ASSERT_EQ(file->Load(vek::ynf::AnsiToWide(site.Url(std::string("/") + name).c_str()).c_str(), nullptr), S_OK);
        // A filter that has loaded a file refuses a second one.
        EXPECT_EQ(file->Load(L"http://127.0.0.1:1/again.flv", nullptr), E_FAIL);
        std::vector<RecordingSink*> sinks;
        std::vector<const char*> selectors;
        ComPtr<IEnumPins> pins;
        source->EnumPins(pins.GetAddressOf());
        for (;;) {
            ComPtr<IPin> pin;
            ULONG fetched = 0;
            if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK) break;
            PIN_INFO info{};
            pin->QueryPinInfo(&info);
            // QueryPinInfo hands out a counted reference to the filter. Without this Release the
            // filter would outlive the graph.
            if (info.pFilter) info.pFilter->Release();
            const bool audio = std::wstring(info.achName) == L"Audio Pin";
            // The raw pointer stays valid after sinkFilter goes out of scope because the graph
            // holds its own reference. The sinks must therefore not be used once the graph is
            // gone.
            RecordingSink* sink = nullptr;
            ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, false, &sink);
            graph->AddFilter(sinkFilter.Get(), audio ? L"Audio sink" : L"Video sink");
            ASSERT_EQ(graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr), S_OK);
            sinks.push_back(sink);
            selectors.push_back(audio ? "a:0" : "v:0");
        }
        ASSERT_EQ(sinks.size(), std::string(name) == "audio.flv" ? 1u : 2u);
        ComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
        // Without a reference clock there is nothing to pace the samples by their presentation
        // times, so the clip need not take its real length to play.
        mediaFilter->SetSyncSource(nullptr);
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
        control->Run();
        // Samples is read after this wait, since the streaming threads add to the lists until the
        // stream ends.
        for (RecordingSink* sink : sinks) EXPECT_TRUE(sink->WaitForEndOfStream(60000));
        for (size_t s = 0; s < sinks.size(); ++s) {
            SCOPED_TRACE(selectors[s]);
            const auto samples = sinks[s]->Samples();
            const auto probe = FlvProbe(Path(name), selectors[s]);
            ASSERT_EQ(samples.size(), probe.size());
            for (size_t i = 0; i < samples.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(samples[i].length, int(probe[i].size));
                EXPECT_EQ(samples[i].start, probe[i].pts);
                // A sample stops one unit, 100 ns, after it starts; the time is a mark and not the
                // frame's duration.
                EXPECT_EQ(samples[i].stop, probe[i].pts + 1);
            }
        }
        control->Stop();
    }
}

// Checks the request as well as the samples: the byte range asked of the server has to follow from
// the seek table's entry, and the samples have to begin at that entry's key frame.
TEST_F(FlvMedia, FilterSeeksByTheTablesPosition) {
    if (!HaveTool("/usr/sbin/nginx")) GTEST_SKIP() << "nginx (nginx-light) is not installed";
    RangeLoggingSite site(*dir_);
    if (!site.started()) GTEST_SKIP() << "nginx did not start";
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    HRESULT hr = S_OK;
    CUnknown* object = vek::ynf::CFLV_Filter::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(object);
    ComPtr<IBaseFilter> source;
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
    // QueryInterface gives out interfaces, not the class, and the test needs the class to read the
    // seek table through Reader().
    auto* filter = static_cast<vek::ynf::CFLV_Filter*>(static_cast<vek::ynf::YSourceFilter*>(object));
    graph->AddFilter(source.Get(), L"Quindle Network(FLV) Filter");
    ComPtr<IFileSourceFilter> file;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
    ASSERT_EQ(file->Load(vek::ynf::AnsiToWide(site.Url("/avc.flv").c_str()).c_str(), nullptr), S_OK);
    RecordingSink* video = nullptr;
    std::vector<ComPtr<IBaseFilter>> sinks;
    ComPtr<IEnumPins> pins;
    source->EnumPins(pins.GetAddressOf());
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK) break;
        RecordingSink* sink = nullptr;
        sinks.push_back(RecordingSink::Create(nullptr, false, &sink));
        graph->AddFilter(sinks.back().Get(), L"Sink");
        ASSERT_EQ(graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr), S_OK);
        PIN_INFO info{};
        pin->QueryPinInfo(&info);
        if (info.pFilter) info.pFilter->Release();
        if (std::wstring(info.achName) == L"Video Pin") video = sink;
    }
    ASSERT_TRUE(video);
    ComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
    mediaFilter->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    // Pausing starts the stream from the beginning, so the seek comes while the filter is already
    // active. What was recorded before the seek is dropped further down.
    control->Pause();
    ComPtr<IMediaSeeking> seeking;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
    LONGLONG target = 10000000, stop = 0;
    ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                                 AM_SEEKING_NoPositioning)));
    control->Run();
    ASSERT_TRUE(video->WaitForEndOfStream(60000));
    // The last table entry at or before 1 s, read from its PreviousTagSize field on.
    const auto& table = filter->Reader().SeekTable();
    // The last match wins, which relies on the entries being in ascending time. For 1 s it is the
    // key frame at 0.96 s.
    uint64_t position = 0;
    for (const auto& entry : table)
        if (entry.time <= target) position = entry.position;
    // position is unsigned, so position - 4 would wrap if no entry had matched and it were still
    // 0.
    ASSERT_GT(position, 4u);
    // The request has been answered to the end; the server logs it as it finishes.
    EXPECT_TRUE(site.WaitForLogged("bytes=" + std::to_string(position - 4) + "-", 20000))
        << "no request from the table's position";
    // The samples after the seek's new segment.
    const auto all = video->Samples();
    std::vector<vek::dshow::testing::RecordedSample> samples;
    // Calls keeps the order of segments and samples, which the list of samples alone does not
    // show. Clearing at a NewSegment leaves the samples that came after the last one.
    for (const auto& call : video->Calls()) {
        if (call.kind == vek::dshow::testing::StreamCall::NewSegment) samples.clear();
        if (call.kind == vek::dshow::testing::StreamCall::Sample) samples.push_back(all[call.sampleIndex]);
    }
    const auto probe = FlvProbe(Path("avc.flv"), "v:0");
    ASSERT_FALSE(samples.empty());
    // 9600000 is 0.96 s, the last key frame at or before the target; the next one would be at 1.44
    // s.
    size_t key = 0;
    while (key < probe.size() && !(probe[key].key && probe[key].pts >= 9600000)) ++key;
    ASSERT_EQ(samples.size(), probe.size() - key);
    EXPECT_EQ(samples[0].length, int(probe[key].size));
    // A decoder can start at a key frame only, so the first sample after a seek has to carry the
    // flag.
    EXPECT_TRUE(samples[0].syncPoint);
    control->Stop();
}

// A server that stops sending while the worker reads: a seek and Stop cut the
// read short (before, each waited for the connection's 10 s time-out).
TEST_F(FlvMedia, SeekAndStopDoNotWaitForAStalledServer) {
    ynftest::StallingSite site(*dir_);
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    HRESULT hr = S_OK;
    CUnknown* object = vek::ynf::CFLV_Filter::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(object);
    ComPtr<IBaseFilter> source;
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
    graph->AddFilter(source.Get(), L"Quindle Network(FLV) Filter");
    ComPtr<IFileSourceFilter> file;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
    ASSERT_EQ(file->Load(vek::ynf::AnsiToWide(site.Url("/avc.flv").c_str()).c_str(), nullptr), S_OK);
    std::vector<ComPtr<IBaseFilter>> sinks;
    ComPtr<IEnumPins> pins;
    source->EnumPins(pins.GetAddressOf());
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK) break;
        RecordingSink* sink = nullptr;
        sinks.push_back(RecordingSink::Create(nullptr, false, &sink));
        graph->AddFilter(sinks.back().Get(), L"Sink");
        ASSERT_EQ(graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr), S_OK);
    }
    ASSERT_EQ(sinks.size(), 2u);
    ComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
    mediaFilter->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    ComPtr<IMediaSeeking> seeking;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
    // The stall begins after Load and the pin connections, which need the start of the file, and
    // before Run, so that the requests of the seeks are the ones left hanging.
    site.Stall();
    control->Run();
    // AM_SEEKING_NoPositioning leaves the stop time alone, so the 0 passed for it has no effect.
    auto seekTo = [&](LONGLONG target) {
        LONGLONG stop = 0;
        EXPECT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                                     AM_SEEKING_NoPositioning)));
    };
    seekTo(10000000);
    // The timing below means something only while a request is held by the server; without this
    // wait the second seek might find nothing to interrupt.
    ASSERT_TRUE(site.WaitForStalled(1)) << "the seek sent no request";
    const auto seek = ynftest::TimeOf([&] { seekTo(4000000); });
    // The bound is far below the connection's 10 s time-out, so meeting it shows that the read was
    // cut short and did not run out.
    EXPECT_LE(seek, vektest::ScaledWait(std::chrono::seconds(1)));
    // Stop is measured under the same condition, with the second seek's own request hanging.
    ASSERT_TRUE(site.WaitForStalled(2)) << "the second seek sent no request";
    const auto stop = ynftest::TimeOf([&] { control->Stop(); });
    EXPECT_LE(stop, vektest::ScaledWait(std::chrono::seconds(1)));
    std::printf("seek %lld ms, stop %lld ms\n", static_cast<long long>(seek.count()),
                static_cast<long long>(stop.count()));
}


// --- Hand-made tags -----------------------------------------------------------------------

std::string FlvTag(int type, const std::string& payload, uint32_t timeMs = 0, uint32_t previous = 0) {
    // Writes the previous tag's size (4 bytes), the type (1), payload size (3), time (3 + 1) and
    // stream id (3), so 15 bytes come before the payload. substr(1) drops the top byte for the
    // 24-bit fields. The time's top byte follows its lower three: 0x01020304 is written as 02 03
    // 04 01.
    std::string t = BE32(previous);
    t += char(type);
    t += BE32(uint32_t(payload.size())).substr(1);
    t += BE32(timeMs & 0xFFFFFF).substr(1);
    t += char(timeMs >> 24);
    t += std::string(3, '\0');
    return t + payload;
}

// The header is the signature, version 1, flags 5 for audio and video, and the data offset. An
// offset of 9 is the header's own length, so the tags follow directly.
std::string FlvFile(const std::string& tags) {
    return std::string("FLV\x01\x05", 5) + BE32(9) + tags;
}

TEST(FlvHostile, TagsAndTablesFromTheFileAreBounded) {
    // The second payload byte, 0, marks a sequence header: it carries the decoder's configuration
    // and no sound, so audioTags does not count it.
    const std::string aacConfig = FlvTag(8, std::string("\xAF\x00\x12\x10", 4));
    struct Case {
        const char* name;
        std::string file;
        bool opens;
        size_t audioTags;
    };
    // Lengths are given explicitly because a plain literal would end at its first zero byte. The
    // literal is split before "filepositions" since its f would be read as another hex digit of
    // \x0D. The positions are NaN and -2 and the times infinity and 1, so neither pair makes a
    // usable entry.
    const std::string amfNaN = std::string("\x02\x00\x0AonMetaData\x08\x00\x00\x00\x01", 17) +
                               std::string("\x00\x09keyframes\x03", 12) +
                               std::string("\x00\x0D""filepositions\x0A\x00\x00\x00\x02", 20) +
                               std::string("\x00\x7F\xF8\x00\x00\x00\x00\x00\x00", 9) +
                               std::string("\x00\xC0\x00\x00\x00\x00\x00\x00\x00", 9) +
                               std::string("\x00\x05times\x0A\x00\x00\x00\x02", 12) +
                               std::string("\x00\x7F\xF0\x00\x00\x00\x00\x00\x00", 9) +
                               std::string("\x00\x3F\xF0\x00\x00\x00\x00\x00\x00", 9);
    // In the truncated case the tag is 15 + 5 = 20 bytes long and is cut to 18, so 3 of its 5
    // payload bytes arrive and it does not count. The one-byte tag ends before the byte that tells
    // a header from sound; it is passed over and the walk still reaches the tag behind it.
    const Case cases[] = {
        {"AAC tag of one byte", FlvFile(aacConfig + FlvTag(8, "\xAF", 10) + FlvTag(8, std::string("\xAF\x01\x21\x22", 4), 20)), true, 1},
        {"AAC sequence header cut", FlvFile(aacConfig + FlvTag(8, std::string("\xAF\x00", 2), 10)), true, 0},
        {"stream id not 0", FlvFile(aacConfig + std::string("\0\0\0\0\x08\0\0\x02\0\0\0\0\0\0\x01\xAF\x01", 17)), true, 0},
        {"data offset past the file", std::string("FLV\x01\x05", 5) + BE32(0x7FFFFFFF), false, 0},
        {"data offset inside the header", std::string("FLV\x01\x05", 5) + BE32(3) + aacConfig, false, 0},
        {"not FLV", "FLX" + std::string(30, '\0'), false, 0},
        {"truncated payload", FlvFile(aacConfig + FlvTag(8, std::string("\xAF\x01\x21\x22\x23", 5)).substr(0, 18)), true, 0},
        {"keyframe doubles NaN, infinite, negative", FlvFile(FlvTag(18, amfNaN) + aacConfig + FlvTag(8, std::string("\xAF\x01\x21", 3), 5)), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvHandler reader;
        const BOOL opened = reader.OpenFlvFile(FlvMemory(c.file));
        ASSERT_EQ(opened != FALSE, c.opens);
        if (!opened) continue;
        EXPECT_TRUE(reader.SeekTable().empty()) << "entries of unusable doubles";
        std::vector<WalkedTag> audio, video;
        WalkTags(reader, audio, video);
        EXPECT_EQ(audio.size(), c.audioTags);
        // The longest payload in the table is 4 bytes. Taking two header bytes off a one-byte tag
        // in uint32_t would give 4294967295, and this bound stands against sizes like that.
        for (const WalkedTag& t : audio) EXPECT_LT(t.size, 16u);
    }
}

TEST(FlvHostile, Vp6HeadersAreReadWithinTheirBuffer) {
    // Codec 4 has an adjustment byte before the picture header; codec 5 also a
    // 3-byte alpha offset. The header's rows and columns are counted in 16s.
    struct Case {
        const char* name;
        std::string payload;
        bool taken;
        LONG width, height;
    };
    // In the first payload 0x14 is frame type 1 with codec 4, then comes the adjustment byte, then
    // 00 46 0F 14: 0x0F rows give 15 × 16 = 240 and 0x14 columns give 20 × 16 = 320. The
    // header-only case ends on the columns byte, so reading one byte further would leave the
    // buffer. The cut case ends before the rows.
    const Case cases[] = {
        {"VP6", std::string("\x14\x00\x00\x46\x0F\x14", 6) + std::string(8, '\x55'), true, 320, 240},
        {"VP6 with alpha", std::string("\x15\x00\x00\x20\x00\x00\x46\x0F\x14", 9) + std::string(8, '\x55'), true, 320, 240},
        {"VP6 with alpha, header only", std::string("\x15\x00\x00\x20\x00\x00\x46\x0F\x14", 9), true, 320, 240},
        {"VP6 with alpha cut in its header", std::string("\x15\x00\x00\x20\x00\x00\x46", 7), false, 0, 0},
        {"VP6 with a wrong version byte", std::string("\x15\x00\x00\x20\x00\x00\x48\x0F\x14", 9), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvHandler reader;
        // The result is not checked because the cases are judged by VideoHeader, which stays null
        // when the picture header is refused.
        reader.OpenFlvFile(FlvMemory(FlvFile(FlvTag(9, c.payload))));
        const BITMAPINFOHEADER* video = reader.VideoHeader();
        ASSERT_EQ(video != nullptr, c.taken);
        if (!video) continue;
        EXPECT_EQ(video->biCompression, Fourcc("FLV4"));
        EXPECT_EQ(video->biWidth, c.width);
        EXPECT_EQ(video->biHeight, c.height);
    }
}

TEST(FlvHostile, ParameterSetsAreDecodedWithinTheirBytes) {
    // A 1920×1088 SPS (profile 66) with frame_crop_bottom_offset 4.
    // Bits: profile 66, constraint 0xC0, level 40, sps_id ue 0, log2_max_frame_num ue 0, poc type ue 2,
    // max_ref ue 1, gaps 0, width_mbs-1 ue 119, height_maps-1 ue 67, frame_mbs_only 1, direct8x8 1,
    // cropping 1, left 0, right 0, top 0, bottom 4.
    struct Case {
        const char* name;
        std::vector<uint8_t> sps;
        bool ok;
        uint32_t width, height;
    };
    // The first case works out as (119 + 1) × 16 = 1920 and (67 + 1) × 16 = 1088, less 4 × 2
    // cropped rows, which is 1080. The overflowing width has 20 leading zeros, hence 2^20
    // macroblocks or 16777216 pixels. The huge count decodes to 33554430 entries with hardly a bit
    // left, so the parser has to stop at the end of the data and not loop that often. The last
    // case runs out inside its first scaling list.
    const Case cases[] = {
        {"1920x1080 by cropping", {0x67, 0x42, 0xC0, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x95, 0x00}, true, 1920, 1080},
        {"empty", {}, false, 0, 0},
        {"header only", {0x67, 0x42, 0xC0, 0x28}, false, 0, 0},
        {"width overflowing", {0x67, 0x42, 0xC0, 0x28, 0xDA, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x89, 0x90}, false, 0, 0},
        {"all zero bits", std::vector<uint8_t>(64, 0), false, 0, 0},
        {"poc type 1 with a huge count", {0x67, 0x42, 0xC0, 0x28, 0xD3, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xC0}, false, 0, 0},
        {"scaling lists at the end", {0x67, 0x64, 0x00, 0x28, 0xAF, 0xFF}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t w = 0, h = 0, profile = 0, level = 0;
        const bool ok = vek::ynf::FlvParseSps(c.sps.data(), c.sps.size(), w, h, profile, level);
        EXPECT_EQ(ok, c.ok);
        // On a refusal the sizes are not compared, so callers can't rely on what the outputs hold
        // then.
        if (c.ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

} // namespace flvtest
