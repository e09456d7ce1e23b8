// The built-in source module: made from feedmill.so through its class
// factory, loaded with generated files of each container, played to the end
// through the registered decoders; its pins' media types, time stamps and
// flags, seeking (key frame and exact, the seek mode), the control interface
// (rotation, album art, index rebuilding), growing, truncated and broken files.

#include "tests/platform/media/MediaTestSupport.h"
#include "tests/siblings/feedmill/SourceTestSupport.h"

#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/text/TextConv.h"
#include "siblings/feedmill/FeedmillInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace sourcetest;
using vek::dshow::testing::StreamCall;

// REFERENCE_TIME counts units of 100 ns, so one second is 10,000,000 of them. The checks below
// divide by this constant to compare in seconds: a duration of 20,000,000 becomes 2.0.
constexpr REFERENCE_TIME kSecond = 10000000;
// One second over 25 frames: 10,000,000 / 25 = 400,000 units, or 40 ms. The samples hold this
// rate, so expected sample times are whole multiples of it.
constexpr REFERENCE_TIME kFrame = 400000; // 25 fps
// The HEVC row of the container table uses this twice: as the subtype that the pin must report,
// and as the switch for the extra check of its parameter sets.
constexpr GUID kHvc1 = vek::dshow::FourccGuid(MAKEFOURCC('H', 'V', 'C', '1'));

std::wstring Wide(const std::string& s) {
    return vek::text::Utf8ToWide(s);
}

// A skip in SetUp keeps the test body from running, so without ffmpeg every test here is reported
// as skipped and not as failed. A test gets its source from NewSource when it wants an empty one,
// or from Loaded when the file matters.
class Feedmill : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        // Set ahead of the test body, so that it is in force before a graph creates a video
        // renderer. The fixture has no TearDown and does not switch it back.
        vek::dshow::SetVideoRendererMemoryMode(true);
    }

    // ASSERT macros need a function that returns void, so a failure is only noted here and the
    // empty pointer is passed on. Callers have to test the pointer before they use it.
    ComPtr<IBaseFilter> NewSource() {
        HRESULT hr = E_FAIL;
        ComPtr<IBaseFilter> source = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource, &hr);
        EXPECT_EQ(hr, S_OK);
        return source;
    }

    // A file written moments ago counts as still growing for a while: the
    // samples made for the run are dated back so that they end at once.
    static void Settle(const std::string& path) {
        // utimensat takes the access time first and the modification time second. Both get the
        // same moment, the current time less 60 seconds.
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 60;
        times[1] = times[0];
        // The result is ignored on purpose of use: tests also pass paths that do not exist, where
        // this call fails and the error that counts is the one from Load.
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // Creates a source, lets the caller set it up, then loads the file. A failed Load gives an
    // empty pointer and the source is released; the code itself goes to result, when given. If no
    // source could be made, result keeps the caller's value. Pass settle as false when the file's
    // times must stay as they are, as for a file still growing.
    ComPtr<IBaseFilter> Loaded(const std::string& path, HRESULT* result = nullptr,
                               const std::function<void(IFeedmillControl*)>& before = nullptr,
                               bool settle = true) {
        if (settle) Settle(path);
        ComPtr<IBaseFilter> source = NewSource();
        if (!source) return {};
        // The callback runs before Load, so that switches such as index rebuilding or album art
        // are set by the time the file is opened. The interface pointer is held by a temporary and
        // is good only for the length of this call; the callback must not keep it.
        if (before) before(Control(source.Get()).Get());
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter,
                               reinterpret_cast<void**>(file.ReleaseAndGetAddressOf()));
        const HRESULT hr = file->Load(Wide(path).c_str(), nullptr);
        if (result) *result = hr;
        return SUCCEEDED(hr) ? source : ComPtr<IBaseFilter>();
    }

    // The result of QueryInterface is not returned: a source without the interface shows up as an
    // empty pointer, which the class factory test checks for.
    static ComPtr<IFeedmillControl> Control(IBaseFilter* source) {
        ComPtr<IFeedmillControl> control;
        source->QueryInterface(IID_IFeedmillControl,
                               reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
        return control;
    }
};

// The pointer leads into the report, so the report must outlive it. With several sinks of one
// major type the first wins; null means that no stream of this type was connected, which the tests
// for audio-only files expect.
const SinkReport* SinkOf(const PlayReport& report, const GUID& major) {
    for (const SinkReport& sink : report.sinks)
        if (sink.majorType == major) return &sink;
    return nullptr;
}

// Takes the largest stop time and not that of the final sample, so the answer does not depend on
// the order of arrival. Samples without a stop time are passed over, and with none at all the
// result is 0.
REFERENCE_TIME LastStop(const SinkReport& sink) {
    REFERENCE_TIME last = 0;
    for (const auto& s : sink.samples)
        if (s.hasStop) last = std::max(last, s.stop);
    return last;
}

// Times of the first video stream's packets (all, or the key frames), as ffprobe reads them.
std::vector<double> VideoPacketTimes(const std::string& path, bool keyFramesOnly) {
    // Asks for one line per packet, holding its time and its flags. The tests get their expected
    // key frames from here, independently of the source under test.
    const auto r = mediatest::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "packet=pts_time,flags", "-of", "csv=p=0", path});
    std::vector<double> times;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        double t = 0;
        char flags[16] = {};
        // A line such as "0.480000,K__" yields 0.48 and "K__"; the K in first place marks a key
        // frame. Both fields must be read, so a packet without a numeric time is left out. The
        // width of 15 leaves room for the closing zero in the 16-byte buffer.
        if (std::sscanf(line.c_str(), "%lf,%15s", &t, flags) == 2 && (!keyFramesOnly || flags[0] == 'K'))
            times.push_back(t);
    }
    // ffprobe lists packets in the order of the file, which can differ from the order of display
    // when frames are reordered. Callers rely on rising times.
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> KeyFrameTimes(const std::string& path) {
    return VideoPacketTimes(path, true);
}

// Works on a copy in the temporary folder, so that the shared sample stays whole for the other
// tests. The default for keep exceeds any file size and copies everything; a smaller value cuts
// the tail off.
std::string CopyOf(const std::string& path, const std::string& name, size_t keep = SIZE_MAX) {
    std::vector<uint8_t> data = mediatest::ReadFile(path);
    // Only ever shrinks: without the comparison, a keep larger than the file would make resize pad
    // the copy with zeros.
    if (keep < data.size()) data.resize(keep);
    const std::string copy = mediatest::TempDir() + "/" + name;
    mediatest::WriteFile(copy, data.data(), data.size());
    return copy;
}

TEST_F(Feedmill, MadeThroughTheModulesClassFactory) {
    // Starts as a failure, so that S_OK can only come from the call itself.
    HRESULT hr = E_FAIL;
    ComPtr<IBaseFilter> source = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(source);
    CLSID clsid{};
    source->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_FeedmillSource);
    EXPECT_TRUE(Control(source.Get()));
    ComPtr<IFileSourceFilter> file;
    EXPECT_EQ(source->QueryInterface(IID_IFileSourceFilter,
                                     reinterpret_cast<void**>(file.ReleaseAndGetAddressOf())),
              S_OK);
    // Nothing loaded: no pins, no name.
    ComPtr<IEnumPins> pins;
    source->EnumPins(pins.ReleaseAndGetAddressOf());
    IPin* pin = nullptr;
    ULONG fetched = 0;
    // Next answers S_FALSE when it hands out fewer items than asked for; asking for one and
    // getting none shows that the list is empty.
    EXPECT_EQ(pins->Next(1, &pin, &fetched), S_FALSE);
    // A deliberately wrong non-null value: the check for null below passes only if GetCurFile
    // really writes to the pointer. The second argument shows that the media type may be left out.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(file->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, nullptr);

    // An arbitrary class id that the module does not offer. The factory must refuse it with the
    // proper code, and no object may come back.
    const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_FALSE(CreateFromModule("Feedmill.ax", other, &hr));
    EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(Feedmill, PlaysEveryContainerToTheEnd) {
    struct Case {
        const char* kind;
        bool video;
    };
    // One pass per container, with a flag telling whether a video stream is expected. An ASSERT
    // inside the loop ends the whole test, so later containers are not tried after one; the trace
    // names the container that failed.
    for (const Case& c : {Case{"mp4", true}, Case{"mkv", true}, Case{"avi", true}, Case{"ogg", true},
                          Case{"flv", true}, Case{"ts", true}, Case{"mp3", false}, Case{"wav", false}}) {
        SCOPED_TRACE(c.kind);
        const std::string path = mediatest::Sample(c.kind);
        ASSERT_FALSE(path.empty());
        ComPtr<IBaseFilter> source = Loaded(path);
        ASSERT_TRUE(source);
        SourceGraph graph(source.Get(), true);
        // Any success code will do here, while the test of the other containers insists on S_OK.
        ASSERT_TRUE(SUCCEEDED(graph.RenderResult()));
        const PlayReport report = graph.Run();
        EXPECT_EQ(report.endEvent, EC_COMPLETE);
        EXPECT_NEAR(static_cast<double>(report.duration) / kSecond, mediatest::ProbeDuration(path), 0.1);
        const SinkReport* audio = SinkOf(report, MEDIATYPE_Audio);
        ASSERT_TRUE(audio);
        EXPECT_TRUE(audio->endOfStream);
        // The tolerance leaves room for whole audio frames: one AAC frame of 1024 samples at 44.1
        // kHz lasts about 23 ms, so 0.1 s is roughly four of them.
        EXPECT_NEAR(static_cast<double>(LastStop(*audio)) / kSecond, 2.0, 0.1);
        const SinkReport* video = SinkOf(report, MEDIATYPE_Video);
        // Compares both ways: it fails when a video stream is missing and also when an audio-only
        // file produces one.
        ASSERT_EQ(video != nullptr, c.video);
        if (video) {
            EXPECT_TRUE(video->endOfStream);
            // Two seconds at 25 frames a second make 50 frames; one more or less is accepted.
            EXPECT_NEAR(static_cast<double>(video->samples.size()), 50.0, 1.0);
            EXPECT_NEAR(static_cast<double>(LastStop(*video)) / kSecond, 2.0, 0.1);
        }
    }
}

// The containers beyond the common ones: Windows Media (in place of the
// stock ASF reader), RealMedia, an MPEG program stream, raw audio streams,
// HEVC in MP4 and six-channel PCM.
TEST_F(Feedmill, PlaysTheOtherContainersToTheEnd) {
    // A generated test picture of 160x120 at 25 fps for 2 seconds, so 50 frames. The checks at the
    // end of the loop depend on these numbers.
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2"};
    // Gives a two-second sine input followed by the filter that sets its channel layout. As the
    // filter option comes after the input, ffmpeg applies it to the output; the tone therefore has
    // to be the last input in a joined list, after the picture.
    auto tone = [](int rate, const char* layout) {
        return std::vector<std::string>{
            "-f",  "lavfi",
            "-i",  std::string("sine=frequency=440:duration=2:sample_rate=") + std::to_string(rate),
            "-af", std::string("aformat=channel_layouts=") + layout};
    };
    // Strings the argument lists together in the order given. That order matters to ffmpeg: inputs
    // first, then the codec options that belong to the output file.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* file;
        std::vector<std::string> args;
        bool video;
        GUID videoSubtype; // checked when not null
        WORD audioTag;     // checked when not 0
    };
    // Each row gives the file to make, the ffmpeg arguments and what the pins must report.
    // GUID_NULL or a tag of 0 turns a check off: the HEVC row tests the video subtype but not the
    // audio tag, the WMV row the other way round.
    const Case cases[] = {
        {"o.wmv",
         join({picture, tone(44100, "stereo"), {"-c:v", "wmv2", "-g", "12", "-c:a", "wmav2", "-b:a", "64k"}}),
         true, GUID_NULL, 0x0161},
        // RealVideo keeps its FOURCC; its private data travels after the header.
        {"o.rm", join({picture, tone(44100, "stereo"), {"-c:v", "rv20", "-g", "12", "-c:a", "ac3"}}), true,
         vek::dshow::FourccGuid(MAKEFOURCC('R', 'V', '2', '0')), 0x2000},
        {"o.mpg",
         join({picture,
               tone(44100, "stereo"),
               {"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2", "-b:a", "128k"}}),
         true, GUID_NULL, 0x0050},
        {"o.aac", join({tone(44100, "stereo"), {"-c:a", "aac", "-b:a", "64k", "-f", "adts"}}), false,
         GUID_NULL, 0x00FF},
        {"o.flac", join({tone(48000, "stereo"), {"-c:a", "flac"}}), false, GUID_NULL, 0xF1AC},
        {"o-51.wav", join({tone(48000, "5.1"), {"-c:a", "pcm_s16le"}}), false, GUID_NULL,
         WAVE_FORMAT_EXTENSIBLE},
        {"o-hevc.mp4",
         join({picture,
               tone(44100, "stereo"),
               {"-c:v", "libx265", "-x265-params", "log-level=error", "-g", "12", "-pix_fmt", "yuv420p",
                "-tag:v", "hvc1", "-c:a", "aac"}}),
         true, kHvc1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = mediatest::MakeMedia(c.file, c.args);
        ASSERT_FALSE(path.empty());
        ComPtr<IBaseFilter> source = Loaded(path);
        ASSERT_TRUE(source);
        // The media types are read from the pins before a graph connects them. A stream without a
        // pin would pass through this loop unnoticed; the checks on the sinks after playback catch
        // that.
        for (const auto& pin : OutputPins(source.Get())) {
            const CMediaType type = FirstType(pin.Get());
            if (*type.Type() == MEDIATYPE_Video && c.videoSubtype != GUID_NULL) {
                EXPECT_EQ(*type.Subtype(), c.videoSubtype);
                if (c.videoSubtype == vek::dshow::FourccGuid(MAKEFOURCC('R', 'V', '2', '0'))) {
                    // The decoder refuses RealVideo without its eight-byte header.
                    const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(type);
                    // biSize covers the header and the private data behind it. With the 40 bytes
                    // of BITMAPINFOHEADER and 8 more, it must be at least 48.
                    ASSERT_TRUE(bmi);
                    EXPECT_GE(bmi->biSize, sizeof(BITMAPINFOHEADER) + 8);
                }
                if (c.videoSubtype == kHvc1) {
                    // The hvcC parameter sets travel in the format block.
                    ASSERT_EQ(*type.FormatType(), FORMAT_MPEG2Video);
                    // The cast is valid only for this format type, hence the ASSERT before it. The
                    // length check then shows that the sequence header was filled in.
                    EXPECT_GT(reinterpret_cast<const MPEG2VIDEOINFO*>(type.Format())->cbSequenceHeader, 20u);
                }
            }
            if (*type.Type() == MEDIATYPE_Audio && c.audioTag) {
                // The pointer is formed before the length is known but read only after the ASSERT
                // that follows, so a short format block ends the test and is not read past its
                // end.
                const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
                ASSERT_GE(type.FormatLength(), sizeof(WAVEFORMATEX));
                EXPECT_EQ(wfx->wFormatTag, c.audioTag);
                if (c.audioTag == WAVE_FORMAT_EXTENSIBLE) {
                    EXPECT_EQ(wfx->nChannels, 6);
                    // The extensible structure is longer than WAVEFORMATEX, so its size is checked
                    // again before the channel mask is read. The expected mask has six bits set,
                    // one for each of the six channels.
                    ASSERT_GE(type.FormatLength(), sizeof(WAVEFORMATEXTENSIBLE));
                    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx)->dwChannelMask,
                              0x3Fu); // FFmpeg's 5.1: the back speakers
                }
            }
        }
        SourceGraph graph(source.Get(), true);
        // Demands S_OK and not just success, so a graph that could connect only some of the pins
        // does not pass.
        ASSERT_EQ(graph.RenderResult(), S_OK);
        const PlayReport report = graph.Run();
        EXPECT_EQ(report.endEvent, EC_COMPLETE);
        EXPECT_NEAR(static_cast<double>(report.duration) / kSecond, mediatest::ProbeDuration(path), 0.1);
        const SinkReport* audio = SinkOf(report, MEDIATYPE_Audio);
        ASSERT_TRUE(audio);
        EXPECT_TRUE(audio->endOfStream);
        EXPECT_NEAR(static_cast<double>(LastStop(*audio)) / kSecond, 2.0, 0.1);
        const SinkReport* video = SinkOf(report, MEDIATYPE_Video);
        ASSERT_EQ(video != nullptr, c.video);
        if (video) {
            EXPECT_TRUE(video->endOfStream);
            EXPECT_NEAR(static_cast<double>(video->samples.size()), 50.0, 1.0);
        }
    }
}

// The whole chain as the player builds it: source, the registered decoders
// and the stock renderers on the graph's clock; an exact seek half-way, then
// playback to the end.
TEST_F(Feedmill, PlaysThroughTheRenderersOnTheClock) {
    ComPtr<IBaseFilter> source = Loaded(mediatest::Sample("mp4"));
    ASSERT_TRUE(source);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(graph.ReleaseAndGetAddressOf())),
              S_OK);
    // The filter has to be in the graph before its pins can be rendered there. Render then
    // connects each pin, bringing in decoders and a renderer.
    ASSERT_EQ(graph->AddFilter(source.Get(), L"Quindle Source Filter"), S_OK);
    for (const auto& pin : OutputPins(source.Get()))
        ASSERT_EQ(graph->Render(pin.Get()), S_OK);
    ComPtr<IBaseFilter> videoRenderer, audioRenderer;
    ComPtr<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(filters.ReleaseAndGetAddressOf()), S_OK);
    // The renderers are found by what they can do: the one with IBasicVideo draws, the one with
    // IBasicAudio plays. Each pass drops the reference to the previous filter, while the copies
    // kept outside the loop hold their own.
    for (ComPtr<IBaseFilter> filter; filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
        ComPtr<IBasicVideo> video;
        ComPtr<IBasicAudio> audio;
        if (SUCCEEDED(filter->QueryInterface(IID_IBasicVideo,
                                             reinterpret_cast<void**>(video.ReleaseAndGetAddressOf()))))
            videoRenderer = filter;
        if (SUCCEEDED(filter->QueryInterface(IID_IBasicAudio,
                                             reinterpret_cast<void**>(audio.ReleaseAndGetAddressOf()))))
            audioRenderer = filter;
    }
    ASSERT_TRUE(videoRenderer);
    ASSERT_TRUE(audioRenderer);

    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf()));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.ReleaseAndGetAddressOf()));
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration) / kSecond, 2.0, 0.05);
    // Pause may report success before the graph is ready, so any success code is accepted here and
    // GetState then waits up to ten seconds for the change to finish.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    OAFilterState state = State_Stopped;
    EXPECT_EQ(control->GetState(10000, &state), S_OK);
    // 1.2 s, chosen between two key frames. A seek that snapped to the key frame before it would
    // hand back 9,600,000, so an unchanged position shows that the seek was exact.
    LONGLONG position = 12000000;
    ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime,
                                    nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(position, 12000000);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    LONGLONG current = 0;
    seeking->GetCurrentPosition(&current);
    EXPECT_NEAR(static_cast<double>(current) / kSecond, 2.0, 0.1);
    // The video renderer drew the frames from the seek on (0.8 s at 25 fps).
    ComPtr<IQualProp> quality;
    // The count runs from 1.2 s to 2.0 s: 0.8 x 25 = 20 frames. Dropped frames are added so that a
    // slow machine does not fail the test. The frames decoded only to get from the key frame at
    // 0.96 s to the target number 6; if they reached the screen the sum would be 26, outside the
    // tolerance.
    ASSERT_EQ(videoRenderer->QueryInterface(IID_IQualProp,
                                            reinterpret_cast<void**>(quality.ReleaseAndGetAddressOf())),
              S_OK);
    int drawn = 0, dropped = 0;
    quality->get_FramesDrawn(&drawn);
    quality->get_FramesDroppedInRenderer(&dropped);
    EXPECT_NEAR(drawn + dropped, 20, 2);
    control->Stop();
}

TEST_F(Feedmill, PinsCarryTheStreamsMediaTypes) {
    // MP4: H.264 with its avcC as MPEG2VIDEOINFO, AAC with its configuration.
    ComPtr<IBaseFilter> mp4 = Loaded(mediatest::Sample("mp4"));
    ASSERT_TRUE(mp4);
    // The checks go by position: video is the first pin and audio the second. A change in the
    // order of the pins breaks this test, and SeekAndPlay too, which takes the first sink as the
    // video.
    auto pins = OutputPins(mp4.Get());
    ASSERT_EQ(pins.size(), 2u);
    CMediaType video = FirstType(pins[0].Get());
    EXPECT_EQ(*video.Type(), MEDIATYPE_Video);
    EXPECT_EQ(*video.Subtype(), MEDIASUBTYPE_AVC1);
    // An ASSERT, since the cast on the next line would misread the block if it held another
    // format.
    ASSERT_EQ(*video.FormatType(), FORMAT_MPEG2Video);
    const auto* mpeg2 = reinterpret_cast<const MPEG2VIDEOINFO*>(video.Format());
    // For this subtype the field gives the size in bytes of the length in front of each NAL unit.
    EXPECT_EQ(mpeg2->dwFlags, 4u);
    EXPECT_EQ(mpeg2->hdr.bmiHeader.biWidth, 160);
    EXPECT_EQ(mpeg2->hdr.bmiHeader.biHeight, 120);
    EXPECT_EQ(mpeg2->hdr.AvgTimePerFrame, kFrame);
    // The aspect ratio is reduced to lowest terms: 160:120 becomes 4:3.
    EXPECT_EQ(mpeg2->hdr.dwPictAspectRatioX, 4u);
    EXPECT_EQ(mpeg2->hdr.dwPictAspectRatioY, 3u);
    ASSERT_GT(mpeg2->cbSequenceHeader, 4u);
    // The sequence header begins inside the structure, whose last member is only its first
    // element. Hence offsetof: adding sizeof would skip the first bytes. The low five bits of the
    // byte after the length give the NAL unit type, so 0x67 & 0x1F is 7.
    const BYTE* seq = video.Format() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    EXPECT_EQ(seq[2] & 0x1F, 7); // a sequence parameter set after the two-byte length
    CMediaType audio = FirstType(pins[1].Get());
    EXPECT_EQ(*audio.Subtype(), MEDIASUBTYPE_RAW_AAC1);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(audio.Format());
    EXPECT_EQ(wfx->wFormatTag, 0x00FF);
    EXPECT_EQ(wfx->nChannels, 1);
    EXPECT_EQ(wfx->nSamplesPerSec, 44100u);
    // The AudioSpecificConfig: AAC LC, 44.1 kHz, one channel.
    ASSERT_GE(wfx->cbSize, 2);
    // The extra bytes follow directly after the WAVEFORMATEX. Read as bits, 0x12 0x08 is 00010
    // 0100 0001 000: object type 2, rate index 4 and channel count 1, with three zero bits left
    // over.
    const BYTE* config = audio.Format() + sizeof(WAVEFORMATEX);
    EXPECT_EQ(config[0], 0x12);
    EXPECT_EQ(config[1], 0x08);
    PIN_INFO info{};
    pins[1]->QueryPinInfo(&info);
    // QueryPinInfo hands out a counted reference to the filter. It must be released each time,
    // also before info is filled again for the Matroska pins, or the source would never be freed.
    if (info.pFilter) info.pFilter->Release();
    EXPECT_EQ(std::wstring(info.achName), L"Audio [eng]");

    // Matroska: the ASS subtitle stream with its language and script header.
    ComPtr<IBaseFilter> mkv = Loaded(mediatest::Sample("mkv"));
    ASSERT_TRUE(mkv);
    pins = OutputPins(mkv.Get());
    ASSERT_EQ(pins.size(), 3u);
    pins[0]->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    EXPECT_EQ(std::wstring(info.achName), L"Video - Main video");
    CMediaType subtitle = FirstType(pins[2].Get());
    EXPECT_EQ(*subtitle.Type(), MEDIATYPE_Subtitle);
    EXPECT_EQ(*subtitle.Subtype(), MEDIASUBTYPE_ASS);
    // The script header starts at byte 520, after the fixed part. This check guarantees at least
    // one byte of it, so the subtraction below cannot wrap around.
    ASSERT_GT(subtitle.FormatLength(), 520u);
    const auto* sub = reinterpret_cast<const vek::dshow::SUBTITLEINFO*>(subtitle.Format());
    EXPECT_EQ(sub->dwOffset, 520u);
    EXPECT_STREQ(sub->IsoLang, "kor");
    // The length is passed explicitly because the text in the format block need not end with a
    // zero.
    const std::string header(reinterpret_cast<const char*>(subtitle.Format()) + 520,
                             subtitle.FormatLength() - 520);
    EXPECT_NE(header.find("[Script Info]"), std::string::npos);

    // AVI: MPEG-4 part 2 by its FOURCC, MP3 by its format tag.
    ComPtr<IBaseFilter> avi = Loaded(mediatest::Sample("avi"));
    ASSERT_TRUE(avi);
    pins = OutputPins(avi.Get());
    ASSERT_EQ(pins.size(), 2u);
    video = FirstType(pins[0].Get());
    EXPECT_EQ(*video.FormatType(), FORMAT_VideoInfo2);
    // A subtype made from a FOURCC carries the code in its first 32 bits, so comparing Data1 is
    // enough.
    EXPECT_EQ(video.Subtype()->Data1, MAKEFOURCC('F', 'M', 'P', '4'));
    audio = FirstType(pins[1].Get());
    EXPECT_EQ(*audio.Subtype(), MEDIASUBTYPE_MP3);
}

TEST_F(Feedmill, SamplesCarryTimesKeyFramesAndDiscontinuities) {
    const std::string path = mediatest::Sample("mp4");
    ComPtr<IBaseFilter> source = Loaded(path);
    ASSERT_TRUE(source);
    SourceGraph graph(source.Get(), false);
    ASSERT_EQ(graph.RenderResult(), S_OK);
    const PlayReport report = graph.Run();
    ASSERT_EQ(report.endEvent, EC_COMPLETE);
    const SinkReport* video = SinkOf(report, MEDIATYPE_Video);
    ASSERT_TRUE(video);
    // An exact count, unlike the tolerance in the playback tests: the samples are looked at one by
    // one here, and the loop relies on the full set.
    ASSERT_EQ(video->samples.size(), 50u);
    std::vector<REFERENCE_TIME> starts, keys;
    for (size_t i = 0; i < video->samples.size(); ++i) {
        const auto& s = video->samples[i];
        ASSERT_TRUE(s.hasTime && s.hasStop);
        EXPECT_EQ(s.stop - s.start, kFrame);
        // Only the first sample may carry the discontinuity flag. A second one would mean that the
        // source saw a gap in an unbroken file.
        EXPECT_EQ(s.discontinuity, i == 0);
        starts.push_back(s.start);
        if (s.syncPoint) keys.push_back(s.start);
    }
    // Samples arrive in the order of decoding, which need not be that of display, so the start
    // times are sorted before they are held against 0, 400,000, 800,000 and so on. The tolerance
    // of 1000 units is 0.1 ms, which absorbs rounding from the file's time base.
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(static_cast<double>(starts[i]), static_cast<double>(i * kFrame), 1000.0);
    const std::vector<double> expectedKeys = KeyFrameTimes(path);
    // The sync points are compared with the key frames that ffprobe finds. The counts must match
    // first, as the loop below indexes both lists; dividing by 1e7 turns 4,800,000 into 0.48 s.
    ASSERT_EQ(keys.size(), expectedKeys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_NEAR(keys[i] / 1e7, expectedKeys[i], 0.001);

    const SinkReport* audio = SinkOf(report, MEDIATYPE_Audio);
    ASSERT_TRUE(audio);
    // Audio must be gapless: each sample begins where the one before ended, to within 0.1 ms. It
    // starts at 1 because the first sample has no predecessor.
    for (size_t i = 1; i < audio->samples.size(); ++i)
        EXPECT_NEAR(static_cast<double>(audio->samples[i].start),
                    static_cast<double>(audio->samples[i - 1].stop), 1000.0);
    // NewSegment before the first sample, end of stream after the last.
    ASSERT_FALSE(video->calls.empty());
    EXPECT_EQ(video->calls.front().kind, StreamCall::NewSegment);
    EXPECT_EQ(video->calls.back().kind, StreamCall::EndOfStream);
}

// The first video sample after a seek, and the segment it starts.
struct SeekResult {
    // Starts as a failure and stays so when the graph could not be built. Look at it first: the
    // other fields mean something only after a seek that succeeded.
    HRESULT hr = E_FAIL;
    LONGLONG returned = -1;
    // Start of the last segment announced after the seek, in file time. The sample times below are
    // relative to it.
    REFERENCE_TIME segmentStart = -1;
    // Can be negative: after an exact seek, the samples between the key frame and the target lie
    // before the segment's start.
    REFERENCE_TIME firstStart = 0;
    bool firstSync = false;
    size_t samplesAfter = 0;
};

// Builds a graph of its own, pauses it, seeks, and plays to the end, recording what the first sink
// receives. The source may be passed in again for another seek, since the graph lasts only for
// this call. Position comes back in the result as the filter adjusted it, which tells a key frame
// seek from an exact one.
SeekResult SeekAndPlay(IBaseFilter* source, LONGLONG target, DWORD flags) {
    SeekResult result;
    SourceGraph graph(source, false);
    if (FAILED(graph.RenderResult())) return result;
    graph.Control()->Pause();
    OAFilterState state;
    // Waits for the pause to complete, so that the seek is made from a graph that is already cued
    // and not from one still starting up.
    graph.Control()->GetState(5000, &state);
    RecordingSink* video = graph.Sinks().front();
    // Cleared before the seek, which drops what was delivered while cueing. Clearing afterwards
    // could throw away the NewSegment call and the first samples that the seek itself brings.
    video->ClearRecords();
    LONGLONG position = target;
    result.hr = graph.Seeking()->SetPositions(&position,
                                              AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime | flags,
                                              nullptr, AM_SEEKING_NoPositioning);
    result.returned = position;
    graph.Control()->Run();
    graph.WaitForEnd(20000);
    // The graph is stopped before the records are read, so that no more samples are being
    // delivered meanwhile.
    graph.Control()->Stop();
    // Each later NewSegment overwrites the one before, so the last segment counts.
    for (const auto& call : video->Calls())
        if (call.kind == StreamCall::NewSegment) result.segmentStart = call.start;
    const auto samples = video->Samples();
    result.samplesAfter = samples.size();
    if (!samples.empty()) {
        result.firstStart = samples.front().start;
        result.firstSync = samples.front().syncPoint;
    }
    return result;
}

TEST_F(Feedmill, SeeksToKeyFramesOrExactly) {
    const std::string path = mediatest::Sample("mp4");
    // Key frames at 0, 0.48, 0.96, 1.44, 1.92 s.
    {
        // The target of 1.0 s lies between the key frames at 0.96 s and 1.44 s, and the seek must
        // go to the earlier one. Of the 50 frames, 0.96 x 25 = 24 come before it, which leaves 26.
        // The first sample starts at 0 because its time is relative to the segment, which begins
        // on that very frame.
        ComPtr<IBaseFilter> source = Loaded(path);
        const SeekResult r = SeekAndPlay(source.Get(), kSecond, AM_SEEKING_SeekToKeyFrame);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.returned, 9600000);
        EXPECT_EQ(r.segmentStart, 9600000);
        EXPECT_EQ(r.firstStart, 0);
        EXPECT_TRUE(r.firstSync);
        EXPECT_EQ(r.samplesAfter, 26u);
    }
    {
        // Exact: the segment starts where asked; decoding starts at the key frame before.
        ComPtr<IBaseFilter> source = Loaded(path);
        // The same target without the key frame flag: the segment begins at 1.0 s and the first
        // sample is still the key frame at 0.96 s, so its time is 0.96 - 1.00 = -0.04 s, one frame
        // before zero.
        const SeekResult r = SeekAndPlay(source.Get(), kSecond, 0);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.returned, kSecond);
        EXPECT_EQ(r.segmentStart, kSecond);
        EXPECT_EQ(r.firstStart, -kFrame);
        EXPECT_TRUE(r.firstSync);
    }
    {
        // Seek mode 0 (seeks from the seek bar): the seek's flags still decide.
        ComPtr<IBaseFilter> source = Loaded(path);
        CallSlot(Control(source.Get()).Get(), 3, 0); // method 3: the seek mode
        const SeekResult exact = SeekAndPlay(source.Get(), kSecond, 0);
        EXPECT_EQ(exact.returned, kSecond);
        EXPECT_EQ(exact.segmentStart, kSecond);
        EXPECT_EQ(exact.firstStart, -kFrame);
        // Runs on the same source as the exact seek, with the mode still set, so the two results
        // can differ only through the flags.
        const SeekResult key = SeekAndPlay(source.Get(), kSecond, AM_SEEKING_SeekToKeyFrame);
        EXPECT_EQ(key.returned, 9600000);
        EXPECT_EQ(key.segmentStart, 9600000);
    }
}

// Played to the end and stopped there, the stream is sought elsewhere and
// back to the start while stopped (a repeat after a seek): the next run starts
// at the start, not where the demuxer was last moved to.
TEST_F(Feedmill, ASeekBackToTheStartAfterTheEndPlaysFromTheStart) {
    const std::string path = mediatest::Sample("mp4");
    ComPtr<IBaseFilter> source = Loaded(path);
    ASSERT_TRUE(source);
    SourceGraph graph(source.Get(), false);
    ASSERT_EQ(graph.RenderResult(), S_OK);
    const PlayReport first = graph.Run();
    ASSERT_EQ(first.endEvent, EC_COMPLETE);
    const SinkReport* video = SinkOf(first, MEDIATYPE_Video);
    ASSERT_TRUE(video);
    const size_t all = video->samples.size();
    // Guards the comparison at the end: equal counts would prove little if the first run had
    // delivered next to nothing.
    ASSERT_GT(all, 10u);
    // With a two-second file the detours are 1.5 s and 1.0 s. The second round also starts from a
    // graph that has already been replayed once.
    for (LONGLONG elsewhere : {first.duration - kSecond / 2, kSecond}) {
        SCOPED_TRACE(elsewhere);
        LONGLONG position = elsewhere;
        ASSERT_EQ(graph.Seeking()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning),
                  S_OK);
        position = 0;
        ASSERT_EQ(graph.Seeking()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning),
                  S_OK);
        // Records of the earlier run have to go first, or the first sample and the count would mix
        // both runs.
        for (RecordingSink* sink : graph.Sinks())
            sink->ClearRecords();
        const PlayReport again = graph.Run();
        EXPECT_EQ(again.endEvent, EC_COMPLETE);
        const SinkReport* replayed = SinkOf(again, MEDIATYPE_Video);
        ASSERT_TRUE(replayed);
        ASSERT_FALSE(replayed->samples.empty());
        // Both checks are needed: the first sample shows where playback began, the count shows
        // that nothing was left out after it.
        EXPECT_EQ(replayed->samples.front().start, 0);
        EXPECT_EQ(replayed->samples.size(), all);
    }
}

TEST_F(Feedmill, SeeksInAnAviWithoutIndexWithAndWithoutRebuilding) {
    const std::string path = mediatest::Sample("noindex");
    ASSERT_FALSE(path.empty());
    // The last key frame at or before 1.5 s, and the frames from it to the end.
    const std::vector<double> keys = KeyFrameTimes(mediatest::Sample("avi"));
    ASSERT_FALSE(keys.empty());
    double key = 0;
    // The times are sorted, so the last one that passes is the largest at or before 1.5 s.
    for (double k : keys)
        if (k <= 1.5) key = k;
    // Rounded and not cut off: the product of a decimal fraction and 1e7 can fall just short of
    // the whole number, and the comparison with the returned position is exact.
    const auto keyUnits = static_cast<LONGLONG>(std::llround(key * 1e7));
    // The outcome must be the same with rebuilding off and on; only the way the source finds the
    // key frame may differ. Method 4 is called through the callback, before the file is loaded.
    for (int rebuild : {0, 1}) {
        SCOPED_TRACE(rebuild);
        ComPtr<IBaseFilter> source =
            Loaded(path, nullptr, [&](IFeedmillControl* c) { CallSlot(c, 4, rebuild); });
        ASSERT_TRUE(source);
        const SeekResult r = SeekAndPlay(source.Get(), 15000000, AM_SEEKING_SeekToKeyFrame);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.returned, keyUnits);
        EXPECT_TRUE(r.firstSync);
        const auto packets = VideoPacketTimes(mediatest::Sample("avi"), false);
        // Counts the packets from the key frame on. The margin of 1 ms keeps the key frame itself
        // in the count whatever the rounding of the two doubles.
        EXPECT_EQ(r.samplesAfter,
                  static_cast<size_t>(std::count_if(packets.begin(), packets.end(),
                                                    [&](double t) { return t >= key - 0.001; })));
    }
}

TEST_F(Feedmill, ReportsTheRotationOfTheVideo) {
    // Without a file the question cannot be answered yet, but a null pointer is reported first,
    // even in this state.
    ComPtr<IBaseFilter> unloaded = NewSource();
    int degrees = -1;
    EXPECT_EQ(Control(unloaded.Get())->GetRotation(0, &degrees), E_UNEXPECTED);
    EXPECT_EQ(Control(unloaded.Get())->GetRotation(0, nullptr), E_POINTER);

    // A quarter turn counter-clockwise equals three quarters clockwise, so 360 - 90 = 270 is
    // expected: the interface counts clockwise.
    ComPtr<IBaseFilter> rotated = Loaded(mediatest::Sample("rotated"));
    ASSERT_TRUE(rotated);
    // Method 5, as the file graph calls it after loading.
    EXPECT_EQ(CallSlot(Control(rotated.Get()).Get(), 5, 0, &degrees), S_OK);
    // The file's display matrix turns the picture a quarter counter-clockwise.
    EXPECT_EQ(degrees, 270);
    // The first argument picks a video stream, counted from 0. This file has only one, so 1 is
    // refused; in the audio-only file below even 0 is.
    EXPECT_EQ(Control(rotated.Get())->GetRotation(1, &degrees), E_INVALIDARG);

    // degrees still holds 270 from the rotated file, so the 0 expected here has to be written by
    // the call.
    ComPtr<IBaseFilter> plain = Loaded(mediatest::Sample("mp4"));
    EXPECT_EQ(Control(plain.Get())->GetRotation(0, &degrees), S_OK);
    EXPECT_EQ(degrees, 0);
    ComPtr<IBaseFilter> audioOnly = Loaded(mediatest::Sample("mp3"));
    EXPECT_EQ(Control(audioOnly.Get())->GetRotation(0, &degrees), E_INVALIDARG);
}

TEST_F(Feedmill, AlbumArtIsAPinUnlessDisabled) {
    const std::string path = mediatest::Sample("cover");
    ASSERT_FALSE(path.empty());
    ComPtr<IBaseFilter> withArt = Loaded(path);
    ASSERT_TRUE(withArt);
    // The music and the picture, each with a pin of its own.
    ASSERT_EQ(OutputPins(withArt.Get()).size(), 2u);
    SourceGraph graph(withArt.Get(), false);
    const PlayReport report = graph.Run();
    EXPECT_EQ(report.endEvent, EC_COMPLETE);
    const SinkReport* picture = SinkOf(report, MEDIATYPE_Video);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pinName, L"Picture");
    // A still picture is delivered once, as a key frame at time 0, and the stream then ends.
    // Without that end the graph would wait for the pin and never complete.
    ASSERT_EQ(picture->samples.size(), 1u);
    EXPECT_TRUE(picture->samples[0].syncPoint);
    EXPECT_EQ(picture->samples[0].start, 0);
    EXPECT_TRUE(picture->endOfStream);
    // The picture is a PNG file.
    ASSERT_GE(picture->samples[0].data.size(), 8u);
    // A PNG signature is eight bytes long and has the letters PNG from its second byte on, which
    // is why index 1 is looked at.
    EXPECT_EQ(picture->samples[0].data[1], 'P');

    // The switch is set before Load, since the pins exist once the file is loaded.
    ComPtr<IBaseFilter> without = Loaded(path, nullptr, [](IFeedmillControl* c) { CallSlot(c, 6, 1); });
    ASSERT_TRUE(without);
    ASSERT_EQ(OutputPins(without.Get()).size(), 1u);
    EXPECT_EQ(*FirstType(OutputPins(without.Get())[0].Get()).Type(), MEDIATYPE_Audio);
}

TEST_F(Feedmill, GetCurFileGivesTheNameAndTheLoadType) {
    const std::string path = mediatest::Sample("mp3");
    ComPtr<IBaseFilter> source = NewSource();
    ComPtr<IFileSourceFilter> file;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.ReleaseAndGetAddressOf()));
    // Carries nothing but a format type, enough to recognise the media type when GetCurFile hands
    // it back.
    CMediaType marker;
    const GUID format = {0xA592352E, 0x2658, 0x42EE, {0x8F, 0x96, 0x4C, 0xF1, 0x25, 0xFB, 0xF0, 0x72}};
    marker.SetFormatType(&format);
    ASSERT_EQ(file->Load(Wide(path).c_str(), &marker), S_OK);
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(file->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::wstring(name), Wide(path));
    EXPECT_EQ(type.formattype, format);
    // Both results belong to the caller: the name was allocated with the COM allocator, and the
    // media type may own a format block.
    CoTaskMemFree(name);
    FreeMediaType(type);
    // The name pointer is required, unlike the media type, which the first test leaves out without
    // an error.
    EXPECT_EQ(file->GetCurFile(nullptr, nullptr), E_POINTER);
}

TEST_F(Feedmill, FilesThatCannotBeLoaded) {
    const std::string dir = mediatest::TempDir();
    std::vector<uint8_t> noise(64 * 1024);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& b : noise)
        b = static_cast<uint8_t>(random());
    mediatest::WriteFile(dir + "/noise.bin", noise.data(), noise.size());
    mediatest::WriteFile(dir + "/empty.mkv", "", 0);
    struct Case {
        std::string path;
        HRESULT expected;
    };
    // The last two cases differ in what is absent: a file in a folder that exists, or the folder
    // itself. Each has its own error code, and a caller can tell them apart.
    for (const Case& c : {Case{dir + "/noise.bin", VFW_E_INVALID_FILE_FORMAT},
                          Case{dir + "/empty.mkv", VFW_E_INVALID_FILE_FORMAT},
                          Case{dir + "/missing.mp4", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                          Case{dir + "/no/such/folder.mp4", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)}}) {
        SCOPED_TRACE(c.path);
        // Starts as success, so the expected error must really have been written by Loaded.
        HRESULT hr = S_OK;
        EXPECT_FALSE(Loaded(c.path, &hr));
        EXPECT_EQ(hr, c.expected);
    }
    // A folder or a named pipe is no file (and opening the pipe does not wait for a writer).
    const std::string pipe = dir + "/pipe.mp4";
    // mkfifo fails when the name is already taken, so the pipe is removed again at the end of the
    // test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {dir, pipe}) {
        SCOPED_TRACE(path);
        HRESULT hr = S_OK;
        EXPECT_FALSE(Loaded(path, &hr, nullptr, false));
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_OPEN_FAILED));
    }
    unlink(pipe.c_str());
}

TEST_F(Feedmill, DamagedDataEndsTheStreamsWithoutHanging) {
    // Half of an MKV's clusters overwritten with noise: the source goes on where it can,
    // or reports the damage; it always ends.
    const std::string path = mediatest::Sample("mkv");
    std::vector<uint8_t> data = mediatest::ReadFile(path);
    std::mt19937 random(11);
    // The noise covers the second and third quarters. The first quarter stays intact so that the
    // headers can still be read; the test requires the load to succeed.
    for (size_t i = data.size() / 4; i < data.size() * 3 / 4; ++i)
        data[i] = static_cast<uint8_t>(random());
    const std::string damaged = mediatest::TempDir() + "/damaged.mkv";
    mediatest::WriteFile(damaged, data.data(), data.size());
    ComPtr<IBaseFilter> source = Loaded(damaged);
    ASSERT_TRUE(source);
    SourceGraph graph(source.Get(), true);
    const PlayReport report = graph.Run(20000);
    // Either outcome is right, as it depends on what can be salvaged. A run that timed out would
    // give neither code and fail here.
    EXPECT_TRUE(report.endEvent == EC_COMPLETE || report.endEvent == EC_ERRORABORT) << report.endEvent;
}

// Damage spread over the headers and the data of every container: the
// source refuses the file or plays it to an end, and never crashes.
TEST_F(Feedmill, DamagedFilesOfEveryContainerEnd) {
    constexpr int rounds = 2;
    for (const char* kind : {"mp4", "mkv", "avi", "ogg", "flv", "ts", "mp3"}) {
        const std::vector<uint8_t> original = mediatest::ReadFile(mediatest::Sample(kind));
        ASSERT_FALSE(original.empty());
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::string(kind) + " round " + std::to_string(round));
            std::vector<uint8_t> data = original;
            // The seed depends on the container and the round, so the damage varies but is the
            // same on every run. For mp4, round 0 gives 109 x 7 + 112 = 875 and round 1 gives 131
            // more, 1006.
            std::mt19937 random(static_cast<unsigned>(round * 131 + kind[0] * 7 + kind[1]));
            // A few bytes in the first kilobytes (headers), more over the whole file.
            for (int i = 0; i < 6; ++i)
                data[random() % std::min<size_t>(data.size(), 4096)] = static_cast<uint8_t>(random());
            // Positions may repeat, and a new value may equal the old one, so these are upper
            // limits for the number of bytes changed.
            for (int i = 0; i < 24; ++i)
                data[random() % data.size()] = static_cast<uint8_t>(random());
            const std::string path = mediatest::TempDir() + "/damaged-" + std::to_string(round) + "." + kind;
            mediatest::WriteFile(path, data.data(), data.size());
            HRESULT hr = S_OK;
            ComPtr<IBaseFilter> source = Loaded(path, &hr);
            // A refusal is a valid result, but it has to come with an error code and not just an
            // empty pointer.
            if (!source) {
                EXPECT_TRUE(FAILED(hr));
                continue;
            }
            SourceGraph graph(source.Get(), true);
            // Damaged headers can describe streams that no decoder accepts. That is allowed too,
            // and there is nothing to play then.
            if (FAILED(graph.RenderResult())) continue;
            const PlayReport report = graph.Run(20000);
            // Which event ends the run is left open; only that there was one counts.
            EXPECT_NE(report.endEvent, 0);
        }
    }
}

TEST_F(Feedmill, ATruncatedFileEndsWhereItsDataEnds) {
    const std::string path = mediatest::Sample("mkv");
    const size_t size = mediatest::ReadFile(path).size();
    // Multiplied before dividing, since 6 / 10 alone would be 0 in whole numbers.
    const std::string cut = CopyOf(path, "cut.mkv", size * 6 / 10);
    ComPtr<IBaseFilter> source = Loaded(cut);
    ASSERT_TRUE(source);
    SourceGraph graph(source.Get(), false);
    const PlayReport report = graph.Run(20000);
    EXPECT_NE(report.endEvent, 0);
    const SinkReport* video = SinkOf(report, MEDIATYPE_Video);
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->endOfStream);
    // Loose bounds, because how many frames fit in 60 percent of the bytes depends on the encoder.
    // Fewer than the full 50 proves that the cut took effect, more than 10 that the intact part
    // was played.
    EXPECT_GT(video->samples.size(), 10u);
    EXPECT_LT(video->samples.size(), 50u);

    // Cut while the graph is paused and ready: it still ends.
    const std::string whole = CopyOf(path, "cut-later.mkv");
    ComPtr<IBaseFilter> later = Loaded(whole);
    ASSERT_TRUE(later);
    SourceGraph graph2(later.Get(), true);
    graph2.Control()->Pause();
    OAFilterState state;
    graph2.Control()->GetState(5000, &state);
    // The file shrinks to a fifth under a source that has it open and has already read from it.
    // The length it saw when loading is now wrong, and reads past the new end return nothing.
    ASSERT_EQ(truncate(whole.c_str(), static_cast<off_t>(size / 5)), 0);
    graph2.Control()->Run();
    EXPECT_NE(graph2.WaitForEnd(20000), 0);
}

TEST_F(Feedmill, FollowsAFileThatIsStillBeingWritten) {
    const std::string path = mediatest::Sample("ts");
    const std::vector<uint8_t> data = mediatest::ReadFile(path);
    const std::string growing = mediatest::TempDir() + "/growing.ts";
    // A recorder writes whole transport packets.
    const size_t first = data.size() * 3 / 10 / 188 * 188;
    // Cut down to whole packets of 188 bytes. For a file of 100,016 bytes, three tenths are
    // 30,004, which holds 159 packets, so 29,892 bytes are written first.
    mediatest::WriteFile(growing, data.data(), first);
    // Not settled: the fresh modification time is what makes the source treat the file as still
    // growing and wait for more at its end.
    ComPtr<IBaseFilter> source = Loaded(growing, nullptr, nullptr, false);
    ASSERT_TRUE(source);
    SourceGraph graph(source.Get(), false);
    ASSERT_EQ(graph.RenderResult(), S_OK);
    // S_FALSE while the renderers are still cueing.
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Run()));
    // The rest arrives in pieces.
    const size_t piece = ((data.size() - first) / 5 / 188 + 1) * 188;
    // Each piece is a whole number of packets and slightly more than a fifth of the rest, so there
    // are at most five. In the example 70,124 bytes remain: a fifth is 14,024, or 74 packets, and
    // one more makes 75, or 14,100 bytes. The added packet also keeps the step above zero for a
    // tiny file, where the loop would not end.
    for (size_t at = first; at < data.size(); at += piece) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // The last argument appends to what is there, and the minimum keeps the final piece from
        // reading past the end of the data.
        mediatest::WriteFile(growing, data.data() + at, std::min(piece, data.size() - at), true);
    }
    EXPECT_EQ(graph.WaitForEnd(20000), EC_COMPLETE);
    graph.Control()->Stop();
    const PlayReport report = graph.Report();
    const SinkReport* video = SinkOf(report, MEDIATYPE_Video);
    ASSERT_TRUE(video);
    // All 50 frames must arrive, including those written after playback began. Fewer would mean
    // that the source took the end of the first part for the end of the file.
    EXPECT_EQ(video->samples.size(), 50u);
    EXPECT_TRUE(video->endOfStream);
}

} // namespace
