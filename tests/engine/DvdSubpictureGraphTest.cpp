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

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

// Makes two small DVD-Video folders with command-line tools, plays each through a DirectShow graph
// that draws subpictures into decoded video, and checks the brightness of small patches in the
// recorded pictures. The disc builders run once per process and return an empty path when a tool
// or a step fails, on which the tests skip. A rig builds the graph in a fixed order: filters and
// disc first, then the video and subpicture pins rendered. One test plays a title to its end and
// looks pictures up by time; the other waits on a standing menu and looks at the last picture
// received.
extern char** environ;

namespace dvdsubpicturegraphtest {

using vek::ComPtr;
using vek::dshow::testing::RecordedSample;
using vek::dshow::testing::RecordingSink;
namespace fs = std::filesystem;

constexpr REFERENCE_TIME kOneSecond = 10'000'000;

// spumux reads the stream on stdin and writes it on stdout.
bool RunSpumux(const std::string& xml, int stream, const std::string& in, const std::string& out) {
    // The redirections are carried out in the child, so this process keeps its own stdin, stdout
    // and stderr. Output is truncated first, which keeps bytes of an earlier, longer file out of
    // the new one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string streamArg = std::to_string(stream);
    // argv wants writable pointers, hence the casts. The strings behind them must live until the
    // spawn returns, which is why the stream number has a named variable, and the list must end
    // with a null.
    std::vector<char*> args = {const_cast<char*>("spumux"), const_cast<char*>("-s"),
                               const_cast<char*>(streamArg.c_str()), const_cast<char*>(xml.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns the error number itself rather than setting errno;
    // anything but 0 means that there is no child to wait for.
    const int rc = posix_spawnp(&pid, "spumux", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Waiting reaps the child and makes sure that the output file is complete before the next step
    // reads it.
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code, so it counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The VIDEO_TS folder, made once per run; empty when the tools are missing.
const std::string& SubtitleDisc() {
    // The static's initialiser runs on the first call only. A failure is kept as well: after one
    // empty result later calls return empty at once instead of trying the tools again.
    static const std::string made = [] {
        if (!mediatest::HaveProgram("ffmpeg") || !mediatest::HaveProgram("dvdauthor") ||
            !mediatest::HaveProgram("spumux"))
            return std::string();
        const std::string dir = mediatest::TempDir() + "/dvd-subpictures";
        fs::create_directories(dir);
        // Runs ffmpeg with only errors printed; -y overwrites files that are already there, where
        // ffmpeg would otherwise ask.
        auto ff = [](std::vector<std::string> args) {
            std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
            argv.insert(argv.end(), args.begin(), args.end());
            return mediatest::Run(argv).exitCode == 0;
        };
        // The colour and silence sources have no end of their own, so -t 3 is what gives the title
        // its length, and -frames:v 1 what makes the box a single picture.
        if (!ff({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25", "-f", "lavfi", "-i",
                 "anullsrc=r=48000:cl=stereo", "-t", "3", "-target", "pal-dvd", "-aspect", "4:3", "-b:v", "1000k",
                 dir + "/t.mpg"}) ||
            !ff({"-f", "lavfi", "-i", "color=c=white:s=64x32,format=rgba", "-frames:v", "1", "-update", "1",
                 dir + "/box.png"}))
            return std::string();
        const std::string box = dir + "/box.png";
        // The times are seconds with hundredths. The 64x32 box placed at (96, 96) covers x 96 to
        // 159 and y 96 to 127. The gap from 1.40 to 1.60 keeps the two units of this stream from
        // overlapping.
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
        // Each pass adds one stream, and the second reads what the first wrote: t.mpg becomes
        // t0.mpg with stream 0, then t1.mpg with both. Only t1.mpg goes on the disc.
        if (!RunSpumux(dir + "/s0.xml", 0, dir + "/t.mpg", dir + "/t0.mpg") ||
            !RunSpumux(dir + "/s1.xml", 1, dir + "/t0.mpg", dir + "/t1.mpg"))
            return std::string();
        // The two subpicture elements declare streams 0 and 1 in this order, matching the numbers
        // given to spumux.
        const std::string xml = "<dvdauthor dest=\"" + dir +
                                "/disc\"><vmgm/><titleset><titles><subpicture lang=\"en\"/><subpicture "
                                "lang=\"de\"/><pgc><vob file=\"" +
                                dir + "/t1.mpg\"/></pgc></titles></titleset></dvdauthor>";
        mediatest::WriteFile(dir + "/dvd.xml", xml.data(), xml.size());
        if (mediatest::Run({"dvdauthor", "-x", dir + "/dvd.xml"}, {"VIDEO_FORMAT=PAL"}).exitCode != 0)
            return std::string();
        // The path is handed out only if the disc's main information file is really there,
        // whatever exit code the tool gave.
        if (!fs::exists(dir + "/disc/VIDEO_TS/VIDEO_TS.IFO")) return std::string();
        return dir + "/disc/VIDEO_TS";
    }();
    return made;
}

// A menu of two buttons (grey boxes at (100, 100) and (100, 300), 160x64,
// drawn white when selected) standing still, whose buttons play the title.
const std::string& MenuDisc() {
    // Works like the other disc: built on the first call, with success or failure kept for the
    // rest of the run.
    static const std::string made = [] {
        if (!mediatest::HaveProgram("ffmpeg") || !mediatest::HaveProgram("dvdauthor") ||
            !mediatest::HaveProgram("spumux"))
            return std::string();
        const std::string dir = mediatest::TempDir() + "/dvd-menu";
        fs::create_directories(dir);
        auto ff = [](std::vector<std::string> args) {
            std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
            argv.insert(argv.end(), args.begin(), args.end());
            return mediatest::Run(argv).exitCode == 0;
        };
        // Two opaque boxes on a clear picture (drawbox leaves the alpha clear: overlay).
        auto image = [&](const char* colour, const std::string& file) {
            // The 160x64 colour box is laid over the clear picture twice, at (100, 100) and (100,
            // 300), so that it fills x 100 to 259 and y 100 to 163 or 300 to 363. The button
            // rectangles below use the same corners.
            return ff({"-f", "lavfi", "-i", "color=c=black@0.0:s=720x576,format=rgba", "-f", "lavfi", "-i",
                       std::string("color=c=") + colour + ":s=160x64,format=rgba", "-filter_complex",
                       "[0][1]overlay=100:100:format=auto[a];[a][1]overlay=100:300:format=auto,format=rgba",
                       "-frames:v", "1", "-update", "1", dir + "/" + file});
        };
        // Menu and title are separate files of one second of black each. Three subpicture images
        // follow: grey for the normal state, white for both the highlighted and the selected one.
        if (!ff({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25", "-f", "lavfi", "-i",
                 "anullsrc=r=48000:cl=stereo", "-t", "1", "-target", "pal-dvd", "-aspect", "4:3", "-b:v", "1000k",
                 dir + "/menu.mpg"}) ||
            !ff({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25", "-f", "lavfi", "-i",
                 "anullsrc=r=48000:cl=stereo", "-t", "1", "-target", "pal-dvd", "-aspect", "4:3", "-b:v", "1000k",
                 dir + "/t.mpg"}) ||
            !image("gray", "normal.png") || !image("white", "highlight.png") || !image("white", "select.png"))
            return std::string();
        // The unit is forced, so it is drawn without subtitles being switched on. The links
        // between the buttons, down from b1 and up from b2, are what a relative button move
        // follows.
        const std::string buttons = "<subpictures><stream><spu force=\"yes\" start=\"00:00:00.00\" image=\"" + dir +
                                    "/normal.png\" highlight=\"" + dir + "/highlight.png\" select=\"" + dir +
                                    "/select.png\">"
                                    "<button name=\"b1\" x0=\"100\" y0=\"100\" x1=\"260\" y1=\"164\" down=\"b2\"/>"
                                    "<button name=\"b2\" x0=\"100\" y0=\"300\" x1=\"260\" y1=\"364\" up=\"b1\"/>"
                                    "</spu></stream></subpictures>";
        mediatest::WriteFile(dir + "/buttons.xml", buttons.data(), buttons.size());
        if (!RunSpumux(dir + "/buttons.xml", 0, dir + "/menu.mpg", dir + "/menus.mpg")) return std::string();
        // The first-play command jumps straight to the menu, so a test needs to choose nothing
        // after starting the graph. The endless pause after the menu's pictures is what raises the
        // still event.
        const std::string xml = "<dvdauthor dest=\"" + dir +
                                "/disc\"><vmgm><fpc>jump vmgm menu 1;</fpc><menus><pgc>"
                                "<button name=\"b1\">jump title 1;</button><button name=\"b2\">jump title 1;</button>"
                                "<vob file=\"" + dir + "/menus.mpg\" pause=\"inf\"/></pgc></menus></vmgm>"
                                "<titleset><titles><pgc><vob file=\"" + dir +
                                "/t.mpg\"/></pgc></titles></titleset></dvdauthor>";
        mediatest::WriteFile(dir + "/dvd.xml", xml.data(), xml.size());
        if (mediatest::Run({"dvdauthor", "-x", dir + "/dvd.xml"}, {"VIDEO_FORMAT=PAL"}).exitCode != 0)
            return std::string();
        if (!fs::exists(dir + "/disc/VIDEO_TS/VIDEO_TS.IFO")) return std::string();
        return dir + "/disc/VIDEO_TS";
    }();
    return made;
}

// Gives an empty pointer for a null object or an interface it lacks; the HRESULT is dropped, so
// the pointer is what callers can test. The iid must be that of I, since the cast checks nothing.
template <class I> ComPtr<I> As(IUnknown* object, REFIID iid) {
    ComPtr<I> out;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}

// Walks the filter's pins and returns the first output whose name matches exactly, case included,
// or an empty pointer when none does.
ComPtr<IPin> OutputPinNamed(IBaseFilter* filter, const wchar_t* name) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return {};
    ComPtr<IPin> pin;
    // The pointer is reused for each pin, so the one from the round before has to be released
    // before Next writes over it.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_INFO info{};
        pin->QueryPinInfo(&info);
        // QueryPinInfo returns the owning filter with a reference added; without this release the
        // filter would never be destroyed.
        if (info.pFilter) info.pFilter->Release();
        if (info.dir == PINDIR_OUTPUT && std::wcscmp(info.achName, name) == 0) return pin;
    }
    return {};
}

// True when every pin of the direction has a peer, and so also when there is no such pin. One
// unconnected pin is enough for false.
bool Connected(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return false;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        ComPtr<IPin> peer;
        // ConnectedTo fails on a pin without a peer. The peer is fetched only for that answer and
        // released at the end of the round.
        if (dir == direction && FAILED(pin->ConnectedTo(peer.GetAddressOf()))) return false;
    }
    return true;
}

// The title played through navigator, decoder, mixer and a recording sink.
struct Playback {
    std::vector<RecordedSample> frames;
    // Bytes from one luma row to the next; stays 0 when the graph could not be built, and LumaAt
    // then answers -1.
    int stride = 0;
    bool mixerInPath = false;
};

// Navigator, decoder, mixer and a recording sink of planar pictures, without a clock.
struct MixerRig {
    // Members are destroyed in reverse order, so the control interface and the filters are let go
    // before the graph.
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> navigator, mixer, sinkFilter;
    ComPtr<IDvdControl2> control;
    // A plain pointer that takes no reference: it can be used only while sinkFilter holds the
    // filter, and only after Build has set it.
    RecordingSink* sink = nullptr;
    bool mixerInPath = false;
    bool Build(const std::string& disc);
    // A planar luma plane has one byte per pixel, so the header's width also serves as the row
    // length in bytes. Needs a built rig, as it asks the sink for its connected type; 0 means that
    // the type has no bitmap header.
    int Stride() const {
        const CMediaType type = sink->ConnectedType();
        const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(type);
        return bmi ? bmi->biWidth : 0;
    }
};

// Returns true only with the mixer fully connected. The steps depend on each other: the mixer and
// the sink must be in the graph before the pins are rendered, because the graph builder tries
// filters already present before it turns to registered ones.
bool MixerRig::Build(const std::string& disc) {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(navigator.GetAddressOf()));
    vek::dshow::CreateDvdSubpictureMixer(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(mixer.GetAddressOf()));
    EXPECT_TRUE(graph && navigator && mixer);
    // The expectation above records a failure but lets the code run on, so this return is what
    // prevents the use of a null pointer.
    if (!graph || !navigator || !mixer) return false;
    control = As<IDvdControl2>(navigator.Get(), IID_IDvdControl2);
    EXPECT_EQ(graph->AddFilter(navigator.Get(), L"DVD Navigator"), S_OK);
    EXPECT_EQ(control->SetDVDDirectory(vek::text::Utf8ToWide(disc).c_str()), S_OK);
    control->SetOption(DVD_ResetOnStop, FALSE);
    EXPECT_EQ(graph->AddFilter(mixer.Get(), vek::dshow::kDvdSubpictureMixerName), S_OK);
    // Planar pictures only, so that the luma plane is the buffer's start.
    sinkFilter = RecordingSink::Create(
        [](const CMediaType& mt) {
            // The three subtypes differ only in how colour is stored after the luma plane. The
            // patches are read from luma alone, so any of them will do.
            return *mt.Type() == MEDIATYPE_Video &&
                   (*mt.Subtype() == MEDIASUBTYPE_YV12 || *mt.Subtype() == MEDIASUBTYPE_I420 ||
                    *mt.Subtype() == MEDIASUBTYPE_NV12);
        },
        true, &sink);
    EXPECT_EQ(graph->AddFilter(sinkFilter.Get(), L"Sink"), S_OK);
    ComPtr<IPin> video = OutputPinNamed(navigator.Get(), L"Video");
    ComPtr<IPin> subpicture = OutputPinNamed(navigator.Get(), L"SubPicture");
    EXPECT_TRUE(video && subpicture);
    if (!video || !subpicture) return false;
    EXPECT_EQ(graph->Render(video.Get()), S_OK);
    // Rendered after the video, so that the decoder and the mixer are already in place when the
    // subpicture pin looks for an input.
    EXPECT_EQ(graph->Render(subpicture.Get()), S_OK);
    // Rendering may succeed along a path that bypasses the mixer, so its pins are checked too: all
    // inputs and all outputs need a peer.
    mixerInPath = Connected(mixer.Get(), PINDIR_INPUT) && Connected(mixer.Get(), PINDIR_OUTPUT);
    // Without a reference clock no sample waits for its presentation time, so the title runs as
    // fast as it can be decoded and is not dropped for being late.
    As<IMediaFilter>(graph.Get(), IID_IMediaFilter)->SetSyncSource(nullptr);
    return mixerInPath;
}

// Plays title 1 to its end and returns what the sink received. The setup callback gets the DVD
// control after the graph is built and before the title is started. A rig that fails to build
// returns early with no frames.
template <class Setup> Playback Play(const std::string& disc, Setup&& setup) {
    Playback result;
    MixerRig rig;
    result.mixerInPath = rig.Build(disc);
    if (!result.mixerInPath) return result;
    auto& control = rig.control;
    auto& graph = rig.graph;
    auto* sink = rig.sink;
    setup(control.Get());
    EXPECT_EQ(control->PlayTitle(1, 0, nullptr), S_OK);
    auto media = As<IMediaControl>(graph.Get(), IID_IMediaControl);
    EXPECT_TRUE(SUCCEEDED(media->Run()));
    EXPECT_TRUE(sink->WaitForEndOfStream(60000));
    media->Stop();
    result.frames = sink->Samples();
    // Read while the rig still exists: the connected type comes from the sink, which goes away
    // when this function returns.
    result.stride = rig.Stride();
    return result;
}

// The mean luma of an 8x8 patch centred on (x, y) in the frame shown at `time`.
int LumaAt(const Playback& playback, REFERENCE_TIME time, int x, int y) {
    // Picks the picture with the latest start not after the time, which is the one on screen then.
    // Of two pictures with the same start the first received wins.
    const RecordedSample* best = nullptr;
    for (const RecordedSample& frame : playback.frames)
        if (frame.hasTime && frame.start <= time && (!best || frame.start > best->start)) best = &frame;
    if (!best || playback.stride <= 0) return -1;
    int sum = 0;
    for (int dy = -4; dy < 4; ++dy)
        for (int dx = -4; dx < 4; ++dx) {
            // With rows of 720 bytes the patch around (128, 112) begins at 108 * 720 + 124 =
            // 77884. The check that follows keeps a short buffer from being read past its end.
            const size_t at = size_t(y + dy) * playback.stride + (x + dx);
            if (at >= best->data.size()) return -1;
            sum += best->data[at];
        }
    return sum / 64;
}

struct Spot {
    int x, y;
};
// Each spot is the middle of its 64x32 box: (96 + 32, 96 + 16) here, (96 + 32, 300 + 16) and (400
// + 32, 200 + 16) below. The 8x8 patch therefore stays well inside the box edges.
constexpr Spot kFirstBox{128, 112};   // stream 0, 0.4 to 1.4 s
constexpr Spot kForcedBox{128, 316};  // stream 0, forced, 1.6 to 2.6 s
constexpr Spot kSecondBox{432, 216};  // stream 1, 0.4 to 2.6 s
constexpr Spot kNothing{600, 500}; // never covered

// Plays the whole title once per case in a new graph, so no stream choice or subtitle state
// carries over from one case to the next.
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
            // A missing picture gives -1, which would pass as "not lit" in the cases that expect
            // no box; this makes it a failure.
            EXPECT_GE(luma, 0) << c.name;
            return luma > 150;
        };
        // Values from 40 to 150 count as neither lit nor dark, so a half-drawn box satisfies
        // neither check.
        auto dark = [&](REFERENCE_TIME t, Spot s) { return LumaAt(playback, t, s.x, s.y) < 40; };
        // 0.2 s lies before every unit. 1 s lies in the first box's time and 2 s in the forced
        // box's, after the first has ended at 1.4 s; the second stream's box covers both.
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

namespace dvdsubpicturegraphtest {

// The mean luma of an 8x8 patch centred on (x, y) in the last picture received.
int LastLumaAt(MixerRig& rig, int x, int y) {
    // One copy is taken and used throughout, because the graph may still be running and adding
    // pictures while the patch is read.
    const std::vector<RecordedSample> frames = rig.sink->Samples();
    const int stride = rig.Stride();
    if (frames.empty() || stride <= 0) return -1;
    int sum = 0;
    for (int dy = -4; dy < 4; ++dy)
        for (int dx = -4; dx < 4; ++dx) {
            const size_t at = size_t(y + dy) * stride + (x + dx);
            if (at >= frames.back().data.size()) return -1;
            sum += frames.back().data[at];
        }
    return sum / 64;
}

// Covers the two ways a menu is drawn: the highlight in the running pictures, and the redraw of a
// picture already shown when the selection moves during a still.
TEST(DvdSubpictures, MenuHighlightFollowsTheSelectedButtonOnAStill) {
    const std::string disc = MenuDisc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    MixerRig rig;
    ASSERT_TRUE(rig.Build(disc));
    auto media = As<IMediaControl>(rig.graph.Get(), IID_IMediaControl);
    ASSERT_TRUE(SUCCEEDED(media->Run()));
    // The menu's second of pictures, then it stands still.
    auto events = As<IMediaEvent>(rig.graph.Get(), IID_IMediaEvent);
    bool still = false;
    // Each wait lasts up to 100 ms, so 600 rounds allow about a minute. A wait without an event
    // just goes to the next round.
    for (int i = 0; i < 600 && !still; ++i) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
        still = code == EC_DVD_STILL_ON;
        // Parameters of an event may own memory or references, so each event taken from the queue
        // is freed, whichever code it has.
        events->FreeEventParams(code, p1, p2);
    }
    ASSERT_TRUE(still);
    // Every picture of the menu is the same: any one received shows the first state.
    ASSERT_TRUE(rig.sink->WaitForSamples(10, 30000));
    DVD_DOMAIN domain{};
    ASSERT_EQ(As<IDvdInfo2>(rig.navigator.Get(), IID_IDvdInfo2)->GetCurrentDomain(&domain), S_OK);
    EXPECT_EQ(domain, DVD_DOMAIN_VideoManagerMenu);
    // The button centres are (100 + 80, 100 + 32) and (100 + 80, 300 + 32); the third point lies
    // to the right of both boxes.
    const int b1 = LastLumaAt(rig, 180, 132), b2 = LastLumaAt(rig, 180, 332), outside = LastLumaAt(rig, 500, 232);
    // The first button is selected: its box in the highlight's white, the other in the plain grey.
    EXPECT_GT(b1, 200);
    EXPECT_GT(b2, 60);
    EXPECT_LT(b2, 180);
    EXPECT_LT(outside, 40);
    // Moving down draws the standing picture again (a picture of a time
    // already shown) with the second button lit.
    ASSERT_EQ(rig.control->SelectRelativeButton(DVD_Relative_Lower), S_OK);
    bool redrawn = false;
    // Asks for one picture more than have arrived, then one more each round, until the redraw is
    // seen or a wait runs out. A wait that succeeds leaves at least one picture, which back() and
    // end() - 1 below need.
    for (size_t n = rig.sink->SampleCount() + 1; !redrawn && rig.sink->WaitForSamples(n, 10000); ++n) {
        const std::vector<RecordedSample> frames = rig.sink->Samples();
        const RecordedSample& last = frames.back();
        // The standing picture comes again with its old time, so the newest picture must share its
        // start with an earlier one. A newly decoded picture with a later time does not count.
        const bool repeat = std::any_of(frames.begin(), frames.end() - 1,
                                        [&](const RecordedSample& f) { return f.start == last.start; });
        // The second box must now measure exactly what the first one did while it was selected.
        redrawn = repeat && LastLumaAt(rig, 180, 332) == b1;
    }
    EXPECT_TRUE(redrawn);
    // The reverse must hold as well: the first box has gone back to the plain grey, so the
    // highlight has moved rather than grown.
    EXPECT_EQ(LastLumaAt(rig, 180, 132), b2);
    media->Stop();
}

} // namespace dvdsubpicturegraphtest
