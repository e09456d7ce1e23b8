// The DVD graph and the DVD Navigator on a DVD-Video folder made at test time
// (ffmpeg, spumux, dvdauthor): two titles of two chapters, two audio streams
// and a subpicture stream in the first. Opening by folder, titles, chapters,
// streams, time codes, rates, events, bookmarks and broken discs.

#include "engine/GraphDVD.h"

#include "app/RegisteredMessages.h"
#include "engine/SuiteFilters.h"
#include "platform/core/SystemInfo.h"
#include "platform/dshow/DvdNavigator.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of this variable to the program. RunFiltered hands it to
// posix_spawnp so that the child inherits this process's environment, PATH included.
extern char** environ;

namespace dvdgraphtest {

using enginetest::MessageWindow;
using vek::ComPtr;
namespace fs = std::filesystem;

// Runs a program with stdin and stdout on files (spumux filters a stream).
bool RunFiltered(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
    // The child performs these actions in the order added, before the program starts. An input
    // file that cannot be opened therefore shows up as a failed spawn or a nonzero exit, and both
    // end in false.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the spawn call. The cast is needed
    // because posix_spawnp takes pointers to non-const char.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer. The list must also name a program, since
    // args[0] is what gets looked up.
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns the error number itself instead of setting errno, so
    // zero is the only success.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so WIFEXITED is tested first and such an end
    // counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The languages the authoring tool writes for the title set's streams.
const char* const kMainDiscStreams = "<audio lang=\"en\"/><audio lang=\"fr\"/><subpicture lang=\"en\"/>";
// The second disc: a language, a stream without one, another language.
const char* const kOtherDiscStreams = "<audio lang=\"ja\"/><audio/><subpicture lang=\"de\"/>";

// A disc folder (holding VIDEO_TS) made once per run; empty when the tools are missing.
std::string MakeDisc(const std::string& name, bool twoTitles, const std::string& streams) {
    // The cache goes by name alone: a second call with the same name but other arguments would get
    // the first disc. Each name must therefore stay tied to one set of arguments, as Disc and
    // OtherDisc do.
    static std::map<std::string, std::string> made;
    if (auto it = made.find(name); it != made.end()) return it->second;
    // The entry is created empty before any work, so each early return below leaves an empty path
    // in the cache. A failed build is then not tried again, and later tests skip at once. The
    // reference stays valid because a std::map does not move its elements.
    std::string& result = made[name];
    if (!mediatest::HaveProgram("ffmpeg") || !mediatest::HaveProgram("dvdauthor") || !mediatest::HaveProgram("spumux"))
        return result;
    const std::string dir = mediatest::TempDir() + "/dvd-" + name;
    fs::create_directories(dir);
    // dvdauthor takes the video standard from VIDEO_FORMAT. The value has to agree with the
    // pal-dvd target and the 720x576 pictures at 25 frames a second made below.
    const std::vector<std::string> pal = {"VIDEO_FORMAT=PAL"};
    auto ff = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        return mediatest::Run(argv).exitCode == 0;
    };
    // The sources are endless, so -t sets the lengths the tests rely on: 6 s for title 1 and 4 s
    // for title 2. The explicit -map options are needed in the first call because ffmpeg would
    // otherwise keep only one of the two tones. Any failing call ends the build with the empty
    // result.
    if (!ff({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-f",
             "lavfi", "-i", "sine=f=880:r=48000", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-t", "6", "-target",
             "pal-dvd", "-aspect", "4:3", "-b:v", "1500k", dir + "/t1.mpg"}) ||
        !ff({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i", "sine=f=660:r=48000", "-t",
             "4", "-target", "pal-dvd", "-aspect", "4:3", "-b:v", "1500k", dir + "/t2.mpg"}) ||
        !ff({"-f", "lavfi", "-i", "color=c=white:s=160x40,format=rgba", "-frames:v", "1", "-update", "1",
             dir + "/sub.png"}))
        return result;
    {
        // The picture is shown from second 1 to second 3 of title 1; force marks it to be shown
        // even when subpictures are switched off.
        const std::string xml = "<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:03.00\" image=\"" + dir +
                                "/sub.png\" force=\"yes\"/></stream></subpictures>";
        mediatest::WriteFile(dir + "/sub.xml", xml.data(), xml.size());
    }
    // spumux reads the MPEG stream on stdin and writes it with the subpicture added, as stream 0,
    // to stdout. The result goes to a new file, since the input is still being read while the
    // output is written.
    if (!RunFiltered({"spumux", "-s", "0", dir + "/sub.xml"}, dir + "/t1.mpg", dir + "/t1s.mpg")) return result;
    // The list gives the chapter starts in seconds: 0 and 3 make two chapters in the 6 s title, so
    // chapter 2 begins at 3 s. Playback tests measure against that point.
    std::string titles = "<pgc><vob file=\"" + dir + "/t1s.mpg\" chapters=\"0,3\"/></pgc>";
    // Each pgc element becomes a title of its own. This one has its second chapter at 2 s of 4 s.
    if (twoTitles) titles += "<pgc><vob file=\"" + dir + "/t2.mpg\" chapters=\"0,2\"/></pgc>";
    // The stream declarations stand before the pgc elements and belong to the title set, so both
    // titles share them.
    const std::string xml = "<dvdauthor dest=\"" + dir + "/disc\"><vmgm/><titleset><titles>" + streams + titles +
                            "</titles></titleset></dvdauthor>";
    mediatest::WriteFile(dir + "/dvd.xml", xml.data(), xml.size());
    if (mediatest::Run({"dvdauthor", "-x", dir + "/dvd.xml"}, pal).exitCode != 0) return result;
    // An exit code of zero is not taken as proof; the disc's main IFO has to exist as well.
    if (!fs::exists(dir + "/disc/VIDEO_TS/VIDEO_TS.IFO")) return result;
    // The path is stored only after all steps have passed, so a caller that gets a non-empty
    // string has a complete disc.
    result = dir + "/disc";
    return result;
}

std::string Disc() {
    return MakeDisc("main", true, kMainDiscStreams);
}

std::string OtherDisc() {
    return MakeDisc("other", false, kOtherDiscStreams);
}

// The result code is dropped, and a failed creation shows as a null pointer.
ComPtr<IBaseFilter> MakeNavigator() {
    ComPtr<IBaseFilter> navigator;
    CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(navigator.GetAddressOf()));
    return navigator;
}

// A null object and an interface the object lacks both give a null pointer, so calls can be
// chained without a check in between. The template argument and the iid must name the same
// interface, as the cast hides a mismatch.
template <class I> ComPtr<I> As(IUnknown* object, REFIID iid) {
    ComPtr<I> out;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}

// One player graph with what it needs around it. A test calls Open, drives the graph, pumps events
// to let time codes arrive, and closes the graph before the Rig goes out of scope.
struct Rig {
    Rig() : settings(enginetest::MakeSettings()), graph(&host, settings.get()) {}
    // The value on success is 0, and a failed open gives OpenMedia's own code, such as the 81
    // expected in the last test. E_FAIL means that the graph could not even be created.
    HRESULT Open(const std::string& path) {
        if (!graph.CreateGraph(60, nullptr, messages.Wnd())) return E_FAIL;
        return graph.OpenMedia(enginetest::Wide(path).c_str(), 0);
    }
    // Handles events until the condition holds; false after the bound.
    template <class F> bool PumpUntil(F&& done, int boundMs = 20000) {
        // The steady clock keeps changes of the system time out of the bound, and ScaledWaitMs
        // adjusts the bound itself.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(vektest::ScaledWaitMs(boundMs));
        // The condition is tested before the deadline, so one that already holds succeeds without
        // any pumping, and one met in the last round still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // Position and length change when graph events are processed, so the wait has to pump;
            // sleeping alone would never see them move.
            enginetest::PumpGraphEvents(graph, 100);
        }
        return true;
    }
    ComPtr<IDvdInfo2> Info() { return As<IDvdInfo2>(graph.GetNavigator().Get(), IID_IDvdInfo2); }
    ComPtr<IDvdControl2> Control() { return As<IDvdControl2>(graph.GetNavigator().Get(), IID_IDvdControl2); }
    // GetState waits up to 1000 ms for a pending change of state to finish. Without a graph the
    // answer is State_Stopped.
    OAFilterState State() {
        auto control = As<IMediaControl>(graph.GetGraph().Get(), IID_IMediaControl);
        OAFilterState state = State_Stopped;
        if (control) control->GetState(1000, &state);
        return state;
    }
    // Puts an event into the graph's queue the way a filter does. It takes effect only when
    // ProcessGraphEvents runs. The assertion leaves just this helper when it fails, not the
    // calling test.
    void Notify(LONG code, LONG_PTR p1, LONG_PTR p2) {
        auto sink = As<IMediaEventSink>(graph.GetGraph().Get(), IID_IMediaEventSink);
        ASSERT_TRUE(sink);
        sink->Notify(code, p1, p2);
    }
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    MessageWindow messages;
    // Members are built in the order of declaration and destroyed in reverse. The graph takes
    // pointers to the settings and the host, so it must stay below them: built after them and gone
    // before them.
    CGraphDVD graph;
};

// DirectShow counts time in units of 100 ns, which makes ten million to a second.
constexpr LONGLONG kSecond = 10'000'000;

TEST(DvdGraph, TimecodesConvertBothWays) {
    // A time code packs four bytes, from the lowest up: hours, minutes, seconds, frames.
    // 0x0C020100 is 0 h, 1 min, 2 s and frame 12; at 25 frames a second, 12 frames are 0.48 s or
    // 4,800,000 units. Five frames at 30 come to 1,666,666.67 units, and the fraction is cut off.
    struct Case {
        ULONG timecode;
        double rate;
        LONGLONG units;
    } cases[] = {
        {0x00000000, 25, 0},
        {0x000C3A01, 25, (3600 + 58 * 60 + 12) * kSecond}, // 1 h 58 min 12 s
        {0x0C020100, 25, 62 * kSecond + 4'800'000},        // 1 min 2 s, frame 12
        {0x05010000, 30, 1 * kSecond + 1'666'666},
        {0x05010000, 0, 1 * kSecond}, // no rate: no frame term
    };
    for (const Case& c : cases) EXPECT_EQ(CGraphDVD::TimecodeToUnits(c.timecode, c.rate), c.units) << std::hex << c.timecode;
    // The way back must give the same codes, with the 4,800,000 units left over after the full
    // seconds becoming frame 12 again.
    EXPECT_EQ(CGraphDVD::UnitsToTimecode(62 * kSecond + 4'800'000, 25), 0x0C020100u);
    EXPECT_EQ(CGraphDVD::UnitsToTimecode((3600 + 58 * 60 + 12) * kSecond, 25), 0x000C3A01u);
    // Hours wrap at 256.
    EXPECT_EQ(CGraphDVD::UnitsToTimecode(LONGLONG(257) * 3600 * kSecond, 25) & 0xFF, 1u);
    // The flags 1, 2 and 4 each have a rate; 8 and 0 show that other values fall back to 25. The
    // comparison is exact, so 29.97 must be that very constant and not 30000/1001.
    struct Flags {
        ULONG flags;
        double rate;
    } flags[] = {{1, 25}, {2, 30}, {4, 29.97}, {8, 25}, {0, 25}};
    for (const Flags& f : flags) EXPECT_EQ(CGraphDVD::FrameRateOfFlags(f.flags), f.rate) << f.flags;
}

TEST(DvdGraph, ClickPointsMapIntoTheShownPicture) {
    // The fields are the point, the picture's proportions, the window's size and the expected
    // point. A 4:3 picture in a 1000x600 window is 800 wide with bars of 100, so x 0 gives 100 and
    // x 1000 gives 900. A 16:9 picture in 800x600 is 450 high with bars of 75, so y 0 gives 75.
    struct Case {
        int x, y, w, h, dw, dh;
        LONG ex, ey;
    } cases[] = {
        {0, 0, 4, 3, 800, 600, 0, 0},        // fills the window
        {400, 300, 4, 3, 800, 600, 400, 300},
        {0, 0, 4, 3, 1000, 600, 100, 0},     // bars left and right
        {1000, 600, 4, 3, 1000, 600, 900, 600},
        {0, 0, 16, 9, 800, 600, 0, 75},      // bars above and below
    };
    for (const Case& c : cases) {
        const POINT p = CGraphDVD::MapClickPoint(c.x, c.y, c.w, c.h, c.dw, c.dh);
        EXPECT_EQ(p.x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.ey) << c.x << "," << c.y;
    }
}

TEST(DvdGraph, BookmarkRecordsPerDiscReplacedWhole) {
    const std::wstring file = enginetest::Wide(mediatest::TempDir() + "/bookmarks.bmk");
    // The file must be absent for the next check, which expects a missing file to read as no
    // bookmark rather than as an error.
    fs::remove(vek::text::WideToUtf8(file));
    EXPECT_FALSE(CGraphDVD::ReadBookmark(file, L"0123abc"));
    ASSERT_TRUE(CGraphDVD::WriteBookmark(file, L"0123abc", {1, 2, 3}));
    ASSERT_TRUE(CGraphDVD::WriteBookmark(file, L"ffee", {9}));
    // The new record is shorter than the old one, so a leftover third byte would show. The other
    // disc's record was written in between and has to survive the rewrite.
    ASSERT_TRUE(CGraphDVD::WriteBookmark(file, L"0123abc", {4, 5}));
    EXPECT_EQ(CGraphDVD::ReadBookmark(file, L"0123abc"), (std::vector<BYTE>{4, 5}));
    EXPECT_EQ(CGraphDVD::ReadBookmark(file, L"ffee"), (std::vector<BYTE>{9}));
    // Keys are hex digits only: nothing else can reach the file's lines.
    EXPECT_FALSE(CGraphDVD::WriteBookmark(file, L"ab cd\nx", {1}));
    // Neither the successful writes nor the refused one may leave a file with the .new suffix
    // beside the bookmarks.
    EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(file) + ".new"));
}

TEST(DvdNavigator, FoldersAreFoundWithoutCaseAndBrokenDiscsFail) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    // A copy whose folder is in lower case, one with a damaged IFO.
    const std::string lower = mediatest::TempDir() + "/dvd-lower";
    const std::string broken = mediatest::TempDir() + "/dvd-broken";
    fs::create_directories(lower);
    fs::create_directories(broken);
    // The copy is skipped when the folder is already there, because fs::copy without options fails
    // on files that exist.
    if (!fs::exists(lower + "/video_ts")) fs::copy(disc + "/VIDEO_TS", lower + "/video_ts");
    if (!fs::exists(broken + "/VIDEO_TS")) fs::copy(disc + "/VIDEO_TS", broken + "/VIDEO_TS");
    std::vector<uint8_t> junk(6144, 0x5A);
    mediatest::WriteFile(broken + "/VIDEO_TS/VIDEO_TS.IFO", junk.data(), junk.size());
    // The BUP is the disc's backup of the IFO. Both are damaged, or the navigator could still open
    // the disc from the intact one.
    mediatest::WriteFile(broken + "/VIDEO_TS/VIDEO_TS.BUP", junk.data(), junk.size());
    // The navigator wants the VIDEO_TS folder itself and refuses its parent, which CGraphDVD
    // accepts by trying longer paths. Case is tested both ways: a lower-case request for an
    // upper-case folder, and the reverse.
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {
        {disc + "/VIDEO_TS", true}, {disc + "/VIDEO_TS/", true}, {disc + "/video_ts", true},
        {lower + "/VIDEO_TS", true}, {disc, false},              {broken + "/VIDEO_TS", false},
        {mediatest::TempDir() + "/nothing-here/VIDEO_TS", false},
    };
    for (const Case& c : cases) {
        // Each case gets a new navigator, so a disc opened by an earlier case cannot affect the
        // answer.
        ComPtr<IBaseFilter> navigator = MakeNavigator();
        ASSERT_TRUE(navigator);
        auto control = As<IDvdControl2>(navigator.Get(), IID_IDvdControl2);
        EXPECT_EQ(SUCCEEDED(control->SetDVDDirectory(enginetest::Wide(c.path).c_str())), c.opens) << c.path;
    }
}

TEST(DvdNavigator, DiscFacts) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    ComPtr<IBaseFilter> navigator = MakeNavigator();
    auto control = As<IDvdControl2>(navigator.Get(), IID_IDvdControl2);
    auto info = As<IDvdInfo2>(navigator.Get(), IID_IDvdInfo2);
    ASSERT_EQ(control->SetDVDDirectory(enginetest::Wide(disc + "/VIDEO_TS").c_str()), S_OK);
    ULONG volumes = 0, volume = 0, titles = 0;
    DVD_DISC_SIDE side;
    ASSERT_EQ(info->GetDVDVolumeInfo(&volumes, &volume, &side, &titles), S_OK);
    EXPECT_EQ(titles, 2u);
    for (ULONG title : {1u, 2u}) {
        ULONG chapters = 0;
        EXPECT_EQ(info->GetNumberOfChapters(title, &chapters), S_OK);
        EXPECT_EQ(chapters, 2u) << title;
    }
    // The start value 9 is no valid answer here, so the 0 expected below must have been written by
    // the navigator.
    ULONG audio = 0, current = 9;
    ASSERT_EQ(info->GetCurrentAudio(&audio, &current), S_OK);
    EXPECT_EQ(audio, 2u);
    EXPECT_EQ(current, 0u);
    ULONG subpictures = 0;
    BOOL disabled = TRUE;
    ASSERT_EQ(info->GetCurrentSubpicture(&subpictures, &current, &disabled), S_OK);
    EXPECT_EQ(subpictures, 1u);
    // The expected 4:3 and 720 come from the -aspect option and the picture size given to ffmpeg
    // in MakeDisc.
    DVD_VideoAttributes video{};
    ASSERT_EQ(info->GetCurrentVideoAttributes(&video), S_OK);
    EXPECT_EQ(video.ulAspectX, 4u);
    EXPECT_EQ(video.ulAspectY, 3u);
    EXPECT_EQ(video.ulSourceResolutionX, 720u);
    wchar_t directory[MAX_PATH] = {};
    ULONG actual = 0;
    EXPECT_EQ(info->GetDVDDirectory(directory, 4, &actual), E_INVALIDARG) << "too small a buffer";
    ASSERT_EQ(info->GetDVDDirectory(directory, MAX_PATH, &actual), S_OK);
    EXPECT_EQ(std::wstring(directory), enginetest::Wide(disc + "/VIDEO_TS"));
    // Streams beyond the disc's are refused; the stream in use stays.
    EXPECT_EQ(control->SelectAudioStream(1, 4, nullptr), S_OK);
    EXPECT_EQ(control->SelectAudioStream(2, 4, nullptr), E_INVALIDARG);
    EXPECT_EQ(control->SelectSubpictureStream(0, 4, nullptr), S_OK);
    EXPECT_EQ(control->SelectSubpictureStream(3, 4, nullptr), E_INVALIDARG);
    ASSERT_EQ(info->GetCurrentAudio(&audio, &current), S_OK);
    EXPECT_EQ(current, 1u);
}

// The languages a disc's streams carry, as Windows language ids (0: none).
struct DvdStreamsCase {
    const char* name;
    // A function rather than a path: the disc is built when a test asks for it, not when the table
    // is set up.
    std::string (*disc)();
    // The position in the list is the stream's index on the disc, and the list's length is the
    // expected number of streams.
    std::vector<LCID> audio;
    std::vector<LCID> subpictures;
};

const std::vector<DvdStreamsCase>& StreamsCases() {
    static const std::vector<DvdStreamsCase> cases = {
        {"main", &Disc, {0x0409, 0x040C}, {0x0409}},  // English, French; English
        {"other", &OtherDisc, {0x0411, 0}, {0x0407}}, // Japanese, none; German
    };
    return cases;
}

// Counts, languages and stream records as the navigator answers them.
void ExpectStreams(IDvdInfo2* info, const DvdStreamsCase& c, const char* when) {
    // The checks are shared by two discs and two playback states, so each failure message needs to
    // say which of them it came from.
    SCOPED_TRACE(std::string(c.name) + ", " + when);
    ULONG audio = 0, current = 9, subpictures = 0;
    BOOL disabled = FALSE;
    ASSERT_EQ(info->GetCurrentAudio(&audio, &current), S_OK);
    // The loop indexes the expected list by stream number, so a wrong count has to stop here
    // before it reads past the end.
    ASSERT_EQ(audio, c.audio.size());
    for (ULONG i = 0; i < audio; ++i) {
        // A value that is no expected language, so a call that leaves its output alone fails even
        // where 0 is the right answer.
        LCID language = 0xBAD;
        EXPECT_EQ(info->GetAudioLanguage(i, &language), S_OK);
        EXPECT_EQ(language, c.audio[i]) << "audio " << i;
        DVD_AudioAttributes a;
        // Many of the expected fields are zero. Filling the record with other bytes first proves
        // that the navigator writes them instead of leaving them untouched.
        std::memset(&a, 0xCC, sizeof a);
        ASSERT_EQ(info->GetAudioAttributes(i, &a), S_OK);
        EXPECT_EQ(a.Language, c.audio[i]) << "audio " << i;
        EXPECT_EQ(a.AudioFormat, DVD_AudioFormat_AC3) << "audio " << i;
        EXPECT_EQ(a.dwFrequency, 48000u);
        EXPECT_EQ(a.bNumberOfChannels, 1) << "the test tones are mono";
        EXPECT_EQ(a.bQuantization, 0) << "a coded format has no sample size";
        EXPECT_EQ(a.AppMode, DVD_AudioMode_None);
        EXPECT_EQ(a.LanguageExtension, DVD_AUD_EXT_NotSpecified);
        EXPECT_FALSE(a.fHasMultichannelInfo);
    }
    ASSERT_EQ(info->GetCurrentSubpicture(&subpictures, &current, &disabled), S_OK);
    ASSERT_EQ(subpictures, c.subpictures.size());
    for (ULONG i = 0; i < subpictures; ++i) {
        LCID language = 0xBAD;
        EXPECT_EQ(info->GetSubpictureLanguage(i, &language), S_OK);
        EXPECT_EQ(language, c.subpictures[i]) << "subpicture " << i;
        DVD_SubpictureAttributes sp;
        std::memset(&sp, 0xCC, sizeof sp);
        ASSERT_EQ(info->GetSubpictureAttributes(i, &sp), S_OK);
        EXPECT_EQ(sp.Language, c.subpictures[i]);
        // A stream without a language also has no language type: the second disc's German stream
        // and the first disc's English one both take the first branch.
        EXPECT_EQ(sp.Type, c.subpictures[i] ? DVD_SPType_Language : DVD_SPType_NotSpecified);
        EXPECT_EQ(sp.CodingMode, DVD_SPCoding_RunLength);
        EXPECT_EQ(sp.LanguageExtension, DVD_SP_EXT_NotSpecified);
    }
    // Streams the disc lacks are refused.
    LCID language = 0;
    // A count is the first index beyond the streams, so the queries below use it directly. Index
    // 32 is out of range on any disc, as DVD-Video numbers its subpicture streams from 0 to 31.
    DVD_AudioAttributes a{};
    DVD_SubpictureAttributes sp{};
    EXPECT_EQ(info->GetAudioLanguage(audio, &language), E_INVALIDARG);
    EXPECT_EQ(info->GetAudioAttributes(audio, &a), E_INVALIDARG);
    EXPECT_EQ(info->GetSubpictureLanguage(subpictures, &language), E_INVALIDARG);
    EXPECT_EQ(info->GetSubpictureAttributes(32, &sp), E_INVALIDARG);
    // The index is valid here, so E_POINTER can only be due to the missing output.
    EXPECT_EQ(info->GetAudioLanguage(0, nullptr), E_POINTER);
    EXPECT_EQ(info->GetSubpictureAttributes(0, nullptr), E_POINTER);
}

TEST(DvdNavigator, StreamLanguagesAndAttributesBeforePlaying) {
    for (const DvdStreamsCase& c : StreamsCases()) {
        const std::string disc = c.disc();
        // The skip leaves the whole test and not just this round, so later discs are not tried
        // either.
        if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
        ComPtr<IBaseFilter> navigator = MakeNavigator();
        auto control = As<IDvdControl2>(navigator.Get(), IID_IDvdControl2);
        auto info = As<IDvdInfo2>(navigator.Get(), IID_IDvdInfo2);
        ASSERT_TRUE(control && info);
        LCID language = 0;
        EXPECT_NE(info->GetAudioLanguage(0, &language), S_OK) << "no disc yet";
        ASSERT_EQ(control->SetDVDDirectory(enginetest::Wide(disc + "/VIDEO_TS").c_str()), S_OK);
        ExpectStreams(info.Get(), c, "stopped");
    }
}

// The default languages are those last chosen (the user's own until then),
// in the ids the streams' languages use, so a stream can be matched to them.
TEST(DvdNavigator, DefaultLanguagesAreTheChosenOnes) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    ComPtr<IBaseFilter> navigator = MakeNavigator();
    auto control = As<IDvdControl2>(navigator.Get(), IID_IDvdControl2);
    auto info = As<IDvdInfo2>(navigator.Get(), IID_IDvdInfo2);
    ASSERT_EQ(control->SetDVDDirectory(enginetest::Wide(disc + "/VIDEO_TS").c_str()), S_OK);
    LCID language = 0;
    // Both variables start at values other than NotSpecified, so the checks below fail if the
    // calls do not write them.
    DVD_AUDIO_LANG_EXT audioExtension = DVD_AUD_EXT_Captions;
    DVD_SUBPICTURE_LANG_EXT subpictureExtension = DVD_SP_EXT_Forced;
    ASSERT_EQ(info->GetDefaultAudioLanguage(&language, &audioExtension), S_OK);
    EXPECT_EQ(language, GetUserDefaultLCID());
    EXPECT_EQ(audioExtension, DVD_AUD_EXT_NotSpecified);
    ASSERT_EQ(info->GetDefaultSubpictureLanguage(&language, &subpictureExtension), S_OK);
    EXPECT_EQ(language, GetUserDefaultLCID());
    EXPECT_EQ(subpictureExtension, DVD_SP_EXT_NotSpecified);

    ASSERT_EQ(control->SelectDefaultAudioLanguage(0x040C, DVD_AUD_EXT_DirectorComments1), S_OK);
    ASSERT_EQ(control->SelectDefaultSubpictureLanguage(0x0407, DVD_SP_EXT_Caption_Big), S_OK);
    // A language the navigator cannot choose leaves the choice as it was.
    EXPECT_NE(control->SelectDefaultAudioLanguage(0x0436, DVD_AUD_EXT_NotSpecified), S_OK);
    ASSERT_EQ(info->GetDefaultAudioLanguage(&language, &audioExtension), S_OK);
    EXPECT_EQ(language, 0x040Cu);
    EXPECT_EQ(audioExtension, DVD_AUD_EXT_DirectorComments1);
    LCID french = 0;
    // Stream 1 of the main disc is the one declared as fr. Its id must equal the default chosen
    // above, 0x040C, without any conversion.
    ASSERT_EQ(info->GetAudioLanguage(1, &french), S_OK);
    EXPECT_EQ(french, language) << "the French stream matches the default";
    ASSERT_EQ(info->GetDefaultSubpictureLanguage(&language, &subpictureExtension), S_OK);
    EXPECT_EQ(language, 0x0407u);
    EXPECT_EQ(subpictureExtension, DVD_SP_EXT_Caption_Big);
    EXPECT_EQ(info->GetDefaultAudioLanguage(nullptr, &audioExtension), E_POINTER);
    EXPECT_EQ(info->GetDefaultSubpictureLanguage(&language, nullptr), E_POINTER);
}

TEST(DvdGraph, StreamLanguagesAndAttributesWhileATitlePlays) {
    for (const DvdStreamsCase& c : StreamsCases()) {
        const std::string disc = c.disc();
        if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
        Rig rig;
        ASSERT_EQ(rig.Open(disc), 0);
        ASSERT_EQ(rig.graph.PlayTitle(1), S_OK);
        // A position above 0 means that a time code from the running title has been processed, so
        // the checks below really run during playback.
        ASSERT_TRUE(rig.PumpUntil([&] { return rig.graph.GetCurrentPosition() > 0; }));
        DVD_DOMAIN domain{};
        ASSERT_EQ(rig.Info()->GetCurrentDomain(&domain), S_OK);
        // Without this check the stream answers could come from another domain and still be
        // labelled as playing.
        ASSERT_EQ(domain, DVD_DOMAIN_Title);
        ExpectStreams(rig.Info().Get(), c, "playing");
        rig.graph.CloseGraph();
    }
}

// The "Open DVD files" command hands over the chosen VIDEO_TS.IFO: the disc
// of its folder plays.
TEST(DvdGraph, OpensByTheChosenIfoFile) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    Rig rig;
    ASSERT_EQ(rig.Open(disc + "/VIDEO_TS/VIDEO_TS.IFO"), 0);
    wchar_t directory[MAX_PATH + 1] = {};
    ULONG actual = 0;
    ASSERT_EQ(rig.Info()->GetDVDDirectory(directory, MAX_PATH, &actual), S_OK);
    EXPECT_EQ(std::wstring(directory), enginetest::Wide(disc + "/VIDEO_TS"));
    rig.graph.CloseGraph();
}

TEST(DvdGraph, OpensByFolderAndPlaysTitlesAndChapters) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    Rig rig;
    // The folder holding VIDEO_TS opens by the third attempt ("/VIDEO_TS" appended).
    ASSERT_EQ(rig.Open(disc), 0);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackStopped);
    // The navigator's video, audio and subpicture pins all render: nothing is reported.
    for (const MSG& m : rig.messages.Drain()) EXPECT_NE(m.message, WM_VEK_ERRORMSG) << m.wParam;
    for (int i = 0; i < 3; ++i) {
        ComPtr<IPin> pin, peer;
        ASSERT_EQ(FindFilterPin(rig.graph.GetNavigator().Get(), PINDIR_OUTPUT, i, pin.GetAddressOf()), S_OK);
        EXPECT_EQ(pin->ConnectedTo(peer.GetAddressOf()), S_OK) << i;
    }
    const auto names = enginetest::FilterNames(rig.graph.GetGraph().Get());
    EXPECT_NE(std::find(names.begin(), names.end(), L"DVD Navigator"), names.end());
    // The subpicture mixer sits in the picture's path.
    EXPECT_NE(std::find(names.begin(), names.end(), L"DVD Subpicture Mixer"), names.end());
    ASSERT_TRUE(rig.Info());
    // Chosen while stopped, the chapter is where playback begins.
    ASSERT_EQ(rig.Control()->PlayChapterInTitle(1, 2, 5, nullptr), S_OK);
    ASSERT_EQ(rig.graph.Play(true), 0);
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.graph.GetDuration() > 0; }));
    // The first time code is that of the chapter (at 3 s), the length the title's (6 s).
    EXPECT_GE(rig.graph.GetCurrentPosition(), LONGLONG(2.9 * kSecond));
    // Chapter 2 runs from 3 s to 6 s, so the upper bound shows that playback has just entered it.
    EXPECT_LT(rig.graph.GetCurrentPosition(), 5 * kSecond);
    // The 0.3 s of room allows for encoded streams that do not end exactly on the requested
    // second.
    EXPECT_NEAR(double(rig.graph.GetDuration()), 6.0 * kSecond, 0.3 * kSecond);
    // Title 2 is 4 s long.
    ASSERT_EQ(rig.graph.PlayTitle(2), S_OK);
    // Waiting for a length above 0 would not do, as title 1's 6 s could still be in place. The
    // wait ends only when the length is within 0.3 s of 4 s, which 6 s can never meet.
    ASSERT_TRUE(rig.PumpUntil([&] {
        return std::abs(double(rig.graph.GetDuration()) - 4.0 * kSecond) < 0.3 * kSecond;
    }));
    DVD_PLAYBACK_LOCATION2 location{};
    ASSERT_EQ(rig.Info()->GetCurrentLocation(&location), S_OK);
    EXPECT_EQ(location.TitleNum, 2u);
    EXPECT_EQ(rig.graph.GetCurrentAudioStream(), 0);
    EXPECT_EQ(rig.graph.SelectAudioStream(1), S_OK);
    EXPECT_EQ(rig.graph.GetCurrentAudioStream(), 1);
    rig.graph.CloseGraph();
}

TEST(DvdGraph, CommandsRunThePausedGraphButButtonsDoNot) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    Rig rig;
    ASSERT_EQ(rig.Open(disc + "/"), 0); // the second attempt: "VIDEO_TS" appended
    ASSERT_EQ(rig.graph.Play(false), 0);
    // Moving between buttons must succeed and yet leave the graph as it is, while the chapter
    // command below has to set it running.
    EXPECT_EQ(rig.graph.SelectRelativeButton(DVD_Relative_Upper), 0);
    EXPECT_NE(rig.State(), State_Running);
    EXPECT_EQ(rig.graph.PlayChapter(2), S_OK);
    EXPECT_EQ(rig.State(), State_Running);
    DVD_PLAYBACK_LOCATION2 location{};
    ASSERT_EQ(rig.Info()->GetCurrentLocation(&location), S_OK);
    EXPECT_EQ(location.ChapterNum, 2u);
    // Seeking needs a running graph.
    EXPECT_EQ(rig.graph.SetPosition(1 * kSecond, false, 0), S_OK);
    // No events are pumped between the seek and this check, so SetPosition must have set the
    // position itself.
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 1 * kSecond);
    rig.graph.Stop(0);
    EXPECT_EQ(rig.graph.SetPosition(2 * kSecond, false, 0), E_FAIL);
    rig.graph.CloseGraph();
}

TEST(DvdGraph, RatesUpToEightEitherWay) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    Rig rig;
    ASSERT_EQ(rig.Open(disc), 0);
    ASSERT_EQ(rig.graph.PlayTitle(1), S_OK);
    // The order matters, since each round starts from the rate the previous one left. After -8 has
    // been taken, 9 and -9 are refused and the rate stays at -8. The last round goes back to
    // normal speed.
    struct Case {
        double rate;
        HRESULT result;
        double after;
    } cases[] = {{8, S_OK, 8}, {-8, S_OK, -8}, {9, E_UNEXPECTED, -8}, {-9, E_UNEXPECTED, -8}, {1, S_OK, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(rig.graph.SetRate(c.rate), c.result) << c.rate;
        EXPECT_EQ(rig.graph.GetRate(), c.after) << c.rate;
    }
    rig.graph.CloseGraph();
    // Without a navigator a rate does nothing.
    CGraphDVD bare(nullptr, nullptr);
    EXPECT_EQ(bare.SetRate(2), 0);
    // Commands for menus and titles report the missing interface, whereas rates and button presses
    // quietly return 0.
    EXPECT_EQ(bare.ShowMenu(3), E_NOINTERFACE);
    EXPECT_EQ(bare.PlayTitle(1), E_NOINTERFACE);
    EXPECT_EQ(bare.ActivateButton(), 0);
}

TEST(DvdGraph, EventsSetPositionAndDomainChangesClearIt) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    Rig rig;
    ASSERT_EQ(rig.Open(disc), 0);
    // 00:01:02, frame 12 at 25 frames a second.
    rig.Notify(EC_DVD_CURRENT_HMSF_TIME, 0x0C020100, 1);
    // Notify only queues the event; the position changes when the queue is handled here.
    rig.graph.ProcessGraphEvents();
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 62 * kSecond + 4'800'000);
    rig.Notify(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title, 0);
    rig.graph.ProcessGraphEvents();
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 0);
    EXPECT_EQ(rig.graph.GetDuration(), 0);
    // Messages posted so far are thrown away, so the count below covers the stop event alone.
    rig.messages.Drain();
    rig.Notify(EC_DVD_PLAYBACK_STOPPED, 0, 0);
    rig.graph.ProcessGraphEvents();
    int closes = 0;
    for (const MSG& m : rig.messages.Drain())
        if (m.message == WM_COMMAND && m.wParam == WPARAM(ID_CLOSE_ALL)) ++closes;
    // The end of playback must ask the window to close the disc once; a second command would be
    // one too many.
    EXPECT_EQ(closes, 1);
    rig.graph.CloseGraph();
}

TEST(DvdGraph, ClosingSavesWhereTheDiscWasLeftAndResumeGoesBack) {
    const std::string disc = Disc();
    const std::string other = OtherDisc();
    if (disc.empty() || other.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    // Earlier tests close played discs too and may have saved bookmarks for this one, which would
    // break the check for an empty start.
    fs::remove(vek::text::WideToUtf8(CGraphDVD::BookmarkFilePath()));
    std::wstring firstKey, otherKey;
    {
        Rig rig;
        ASSERT_EQ(rig.Open(disc), 0);
        EXPECT_FALSE(rig.graph.ResumeFromBookmark(false)) << "nothing saved yet";
        ASSERT_EQ(rig.graph.PlayTitle(2), S_OK);
        // Waiting for a full second puts the saved place clearly past the title's start, so a
        // resume can be told from a fresh start.
        ASSERT_TRUE(rig.PumpUntil([&] { return rig.graph.GetCurrentPosition() >= kSecond; }));
        // The key is read while the disc is still open, as closing comes next.
        firstKey = rig.graph.GetDiscKey();
        rig.graph.CloseGraph();
    }
    {
        // Saving a second disc puts another record into the same file, and the first one must
        // still be found afterwards.
        Rig rig;
        ASSERT_EQ(rig.Open(other), 0);
        ASSERT_EQ(rig.graph.PlayTitle(1), S_OK);
        ASSERT_TRUE(rig.PumpUntil([&] { return rig.graph.GetCurrentPosition() > 0; }));
        otherKey = rig.graph.GetDiscKey();
        rig.graph.CloseGraph();
    }
    ASSERT_EQ(firstKey.size(), 31u);
    // With equal keys the second disc would have replaced the first one's record, and the reads
    // below would prove nothing.
    ASSERT_NE(firstKey, otherKey);
    EXPECT_TRUE(CGraphDVD::ReadBookmark(CGraphDVD::BookmarkFilePath(), firstKey));
    EXPECT_TRUE(CGraphDVD::ReadBookmark(CGraphDVD::BookmarkFilePath(), otherKey));
    Rig rig;
    ASSERT_EQ(rig.Open(disc), 0);
    EXPECT_TRUE(rig.graph.ResumeFromBookmark(false));
    ASSERT_TRUE(rig.graph.ResumeFromBookmark(true));
    DVD_PLAYBACK_LOCATION2 location{};
    // The location is checked before Play, so the title must come from the bookmark and not from
    // playback.
    ASSERT_EQ(rig.Info()->GetCurrentLocation(&location), S_OK);
    EXPECT_EQ(location.TitleNum, 2u);
    ASSERT_EQ(rig.graph.Play(true), 0);
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.graph.GetCurrentPosition() > 0; }));
    // The disc was left at 1 s or later. Half a second of room lets playback pick up a little
    // earlier, while a start from 0 would still be noticed.
    EXPECT_GE(rig.graph.GetCurrentPosition(), kSecond - kSecond / 2);
    rig.graph.CloseGraph();
}

TEST(DvdGraph, StateIsWhereThePictureIsWhileTheReaderRunsAhead) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    Rig rig;
    ASSERT_EQ(rig.Open(disc), 0);
    ASSERT_EQ(rig.graph.PlayTitle(2), S_OK);
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.graph.GetCurrentPosition() > 0; }));
    ASSERT_EQ(rig.graph.Play(false), 0);
    // Held on the title's first second, the reader fills what the graph
    // buffers and may read on past the title's end (its domain then is no
    // longer the title's). The state and the location are still the picture's.
    DVD_DOMAIN domain = DVD_DOMAIN_Title;
    // The result is ignored on purpose: whether the reader gets past the title's end depends on
    // how much the graph buffers. The checks below must hold either way, and the wait is kept to a
    // short bound.
    rig.PumpUntil(
        [&] { return SUCCEEDED(rig.Info()->GetCurrentDomain(&domain)) && domain != DVD_DOMAIN_Title; }, 3000);
    ComPtr<IDvdState> state;
    EXPECT_EQ(rig.Info()->GetState(state.GetAddressOf()), S_OK) << "reader domain " << domain;
    DVD_PLAYBACK_LOCATION2 location{};
    ASSERT_EQ(rig.Info()->GetCurrentLocation(&location), S_OK);
    EXPECT_EQ(location.TitleNum, 2u);
    rig.graph.CloseGraph();
}

TEST(DvdGraph, FailedSetUpIsReportedAndLongPathsRefused) {
    const std::string disc = Disc();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
    Rig rig;
    ASSERT_TRUE(rig.graph.CreateGraph(60, nullptr, rig.messages.Wnd()));
    // The slash makes the path one character longer than kMaxMediaPath, and it is refused with -1.
    EXPECT_EQ(rig.graph.OpenMedia((L"/" + std::wstring(kMaxMediaPath, L'd')).c_str(), 0), -1);
    // Reports from the refused path must not count below. The next open is given the temporary
    // folder itself; the discs made for other tests lie deeper, under names such as dvd-main/disc,
    // and are not found from there.
    rig.messages.Drain();
    // No VIDEO_TS anywhere: the plain route gives up, the builder route
    // reports it and the open fails as a file's does.
    EXPECT_EQ(rig.Open(mediatest::TempDir()), 81);
    int errors = 0;
    for (const MSG& m : rig.messages.Drain())
        if (m.message == WM_VEK_ERRORMSG) ++errors;
    // At least one report is required, but the number is left open.
    EXPECT_GE(errors, 1);
    // After a failed open the query still answers with stream 0.
    EXPECT_EQ(rig.graph.GetCurrentAudioStream(), 0);
    rig.graph.CloseGraph();
}

} // namespace dvdgraphtest
