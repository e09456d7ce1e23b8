// Subpictures of a DVD-Video folder made at test time (ffmpeg, spumux,
// dvdauthor) drawn into the decoded pictures: navigator -> decoder -> mixer
// -> a recording renderer, run without a clock. A black title of 3 s with
// two subpicture streams: stream 0 a box at (96, 96) from 0.4 to 1.4 s and a
// forced box at (96, 300) from 1.6 to 2.6 s; stream 1 a box at (400, 200)
// from 0.4 to 2.6 s.

#include "platform/dshow/DvdNavigator.h"
#include "platform/dshow/DvdSubpictureMixer.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/testing/Harness.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace dvdsubpicturegraphtest {

using vek::ComPtr;
using vek::dshow::testing::RecordedSample;
using vek::dshow::testing::RecordingSink;
namespace fs = std::filesystem;

constexpr REFERENCE_TIME kOneSecond = 10'000'000;

// spumux reads the stream on stdin and writes it on stdout.
bool RunSpumux(const std::string& xml, int stream, const std::string& in, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string streamArg = std::to_string(stream);
    std::vector<char*> args = {const_cast<char*>("spumux"), const_cast<char*>("-s"),
                               const_cast<char*>(streamArg.c_str()), const_cast<char*>(xml.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "spumux", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The VIDEO_TS folder, made once per run; empty when the tools are missing.
const std::string& SubtitleDisc() {
    static const std::string made = [] {
        if (!mediatest::HaveProgram("ffmpeg") || !mediatest::HaveProgram("dvdauthor") ||
            !mediatest::HaveProgram("spumux"))
            return std::string();
        const std::string dir = mediatest::TempDir() + "/dvd-subpictures";
        fs::create_directories(dir);
        auto ff = [](std::vector<std::string> args) {
            std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
            argv.insert(argv.end(), args.begin(), args.end());
            return mediatest::Run(argv).exitCode == 0;
        };
        if (!ff({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25", "-f", "lavfi", "-i",
                 "anullsrc=r=48000:cl=stereo", "-t", "3", "-target", "pal-dvd", "-aspect", "4:3", "-b:v", "1000k",
                 dir + "/t.mpg"}) ||
            !ff({"-f", "lavfi", "-i", "color=c=white:s=64x32,format=rgba", "-frames:v", "1", "-update", "1",
                 dir + "/box.png"}))
            return std::string();
        const std::string box = dir + "/box.png";
        const std::string first = "<subpictures><stream>"
                                  "<spu start=\"00:00:00.40\" end=\"00:00:01.40\" image=\"" + box +
                                  "\" xoffset=\"96\" yoffset=\"96\"/>"
                                  "<spu start=\"00:00:01.60\" end=\"00:00:02.60\" image=\"" + box +
                                  "\" xoffset=\"96\" yoffset=\"300\" force=\"yes\"/>"
                                  "</stream></subpictures>";
        const std::string second = "<subpictures><stream><spu start=\"00:00:00.40\" end=\"00:00:02.60\" image=\"" +
                                   box + "\" xoffset=\"400\" yoffset=\"200\"/></stream></subpictures>";
        mediatest::WriteFile(dir + "/s0.xml", first.data(), first.size());
        mediatest::WriteFile(dir + "/s1.xml", second.data(), second.size());
        if (!RunSpumux(dir + "/s0.xml", 0, dir + "/t.mpg", dir + "/t0.mpg") ||
            !RunSpumux(dir + "/s1.xml", 1, dir + "/t0.mpg", dir + "/t1.mpg"))
            return std::string();
        const std::string xml = "<dvdauthor dest=\"" + dir +
                                "/disc\"><vmgm/><titleset><titles><subpicture lang=\"en\"/><subpicture "
                                "lang=\"de\"/><pgc><vob file=\"" +
                                dir + "/t1.mpg\"/></pgc></titles></titleset></dvdauthor>";
        mediatest::WriteFile(dir + "/dvd.xml", xml.data(), xml.size());
        if (mediatest::Run({"dvdauthor", "-x", dir + "/dvd.xml"}, {"VIDEO_FORMAT=PAL"}).exitCode != 0)
            return std::string();
        if (!fs::exists(dir + "/disc/VIDEO_TS/VIDEO_TS.IFO")) return std::string();
        return dir + "/disc/VIDEO_TS";
    }();
    return made;
}

template <class I> ComPtr<I> As(IUnknown* object, REFIID iid) {
    ComPtr<I> out;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}

ComPtr<IPin> OutputPinNamed(IBaseFilter* filter, const wchar_t* name) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return {};
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_INFO info{};
        pin->QueryPinInfo(&info);
        if (info.pFilter) info.pFilter->Release();
        if (info.dir == PINDIR_OUTPUT && std::wcscmp(info.achName, name) == 0) return pin;
    }
    return {};
}

bool Connected(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return false;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        ComPtr<IPin> peer;
        if (dir == direction && FAILED(pin->ConnectedTo(peer.GetAddressOf()))) return false;
    }
    return true;
}

// The title played through navigator, decoder, mixer and a recording sink.
struct Playback {
    std::vector<RecordedSample> frames;
    int stride = 0;
    bool mixerInPath = false;
};

template <class Setup> Playback Play(const std::string& disc, Setup&& setup) {
    Playback result;
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    ComPtr<IBaseFilter> navigator;
    CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(navigator.GetAddressOf()));
    ComPtr<IBaseFilter> mixer;
    vek::dshow::CreateDvdSubpictureMixer(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(mixer.GetAddressOf()));
    EXPECT_TRUE(graph && navigator && mixer);
    if (!graph || !navigator || !mixer) return result;
    auto control = As<IDvdControl2>(navigator.Get(), IID_IDvdControl2);
    EXPECT_EQ(graph->AddFilter(navigator.Get(), L"DVD Navigator"), S_OK);
    EXPECT_EQ(control->SetDVDDirectory(vek::text::Utf8ToWide(disc).c_str()), S_OK);
    control->SetOption(DVD_ResetOnStop, FALSE);
    EXPECT_EQ(graph->AddFilter(mixer.Get(), vek::dshow::kDvdSubpictureMixerName), S_OK);
    // Planar pictures only, so that the luma plane is the buffer's start.
    RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(
        [](const CMediaType& mt) {
            return *mt.Type() == MEDIATYPE_Video &&
                   (*mt.Subtype() == MEDIASUBTYPE_YV12 || *mt.Subtype() == MEDIASUBTYPE_I420 ||
                    *mt.Subtype() == MEDIASUBTYPE_NV12);
        },
        true, &sink);
    EXPECT_EQ(graph->AddFilter(sinkFilter.Get(), L"Sink"), S_OK);
    ComPtr<IPin> video = OutputPinNamed(navigator.Get(), L"Video");
    ComPtr<IPin> subpicture = OutputPinNamed(navigator.Get(), L"SubPicture");
    EXPECT_TRUE(video && subpicture);
    if (!video || !subpicture) return result;
    EXPECT_EQ(graph->Render(video.Get()), S_OK);
    EXPECT_EQ(graph->Render(subpicture.Get()), S_OK);
    result.mixerInPath = Connected(mixer.Get(), PINDIR_INPUT) && Connected(mixer.Get(), PINDIR_OUTPUT);
    As<IMediaFilter>(graph.Get(), IID_IMediaFilter)->SetSyncSource(nullptr);
    setup(control.Get());
    EXPECT_EQ(control->PlayTitle(1, 0, nullptr), S_OK);
    auto media = As<IMediaControl>(graph.Get(), IID_IMediaControl);
    EXPECT_TRUE(SUCCEEDED(media->Run()));
    EXPECT_TRUE(sink->WaitForEndOfStream(60000));
    media->Stop();
    result.frames = sink->Samples();
    const CMediaType type = sink->ConnectedType();
    if (const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(type)) result.stride = bmi->biWidth;
    return result;
}

// The mean luma of an 8x8 patch centred on (x, y) in the frame shown at `time`.
int LumaAt(const Playback& playback, REFERENCE_TIME time, int x, int y) {
    const RecordedSample* best = nullptr;
    for (const RecordedSample& frame : playback.frames)
        if (frame.hasTime && frame.start <= time && (!best || frame.start > best->start)) best = &frame;
    if (!best || playback.stride <= 0) return -1;
    int sum = 0;
    for (int dy = -4; dy < 4; ++dy)
        for (int dx = -4; dx < 4; ++dx) {
            const size_t at = size_t(y + dy) * playback.stride + (x + dx);
            if (at >= best->data.size()) return -1;
            sum += best->data[at];
        }
    return sum / 64;
}

struct Spot {
    int x, y;
};
constexpr Spot kFirstBox{128, 112};   // stream 0, 0.4 to 1.4 s
constexpr Spot kForcedBox{128, 316};  // stream 0, forced, 1.6 to 2.6 s
constexpr Spot kSecondBox{432, 216};  // stream 1, 0.4 to 2.6 s
constexpr Spot kNothing{600, 500}; // never covered

TEST(DvdSubpictures, StreamsAndStatesShowTheirUnits) {
    const std::string disc = SubtitleDisc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    struct Case {
        const char* name;
        ULONG stream;
        BOOL on;
        bool firstShown, forcedShown, secondShown;
    } cases[] = {
        {"first stream", 0, TRUE, true, true, false},
        {"first stream, subtitles off: the forced unit only", 0, FALSE, false, true, false},
        {"second stream", 1, TRUE, false, false, true},
    };
    for (const Case& c : cases) {
        const Playback playback = Play(disc, [&](IDvdControl2* control) {
            EXPECT_EQ(control->SelectSubpictureStream(c.stream, 0, nullptr), S_OK);
            EXPECT_EQ(control->SetSubpictureState(c.on, 0, nullptr), S_OK);
        });
        ASSERT_TRUE(playback.mixerInPath) << c.name;
        ASSERT_FALSE(playback.frames.empty()) << c.name;
        auto lit = [&](REFERENCE_TIME t, Spot s) {
            const int luma = LumaAt(playback, t, s.x, s.y);
            EXPECT_GE(luma, 0) << c.name;
            return luma > 150;
        };
        auto dark = [&](REFERENCE_TIME t, Spot s) { return LumaAt(playback, t, s.x, s.y) < 40; };
        const REFERENCE_TIME early = kOneSecond, late = 2 * kOneSecond, before = kOneSecond / 5;
        // Nothing before the first unit starts, nor where no unit lies.
        for (Spot s : {kFirstBox, kForcedBox, kSecondBox}) EXPECT_TRUE(dark(before, s)) << c.name << " " << s.x;
        EXPECT_TRUE(dark(early, kNothing)) << c.name;
        EXPECT_EQ(lit(early, kFirstBox), c.firstShown) << c.name;
        EXPECT_EQ(lit(late, kForcedBox), c.forcedShown) << c.name;
        EXPECT_EQ(lit(early, kSecondBox), c.secondShown) << c.name;
        EXPECT_EQ(lit(late, kSecondBox), c.secondShown) << c.name;
        // A unit's stop time ends it.
        EXPECT_TRUE(dark(late, kFirstBox)) << c.name;
    }
}

} // namespace dvdsubpicturegraphtest
