// The command line inside the running window: which playlist and window
// operations a line leads to, the command documents, skin packages and the
// subtitle and logo links against a loopback server.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/HttpGetFile.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "engine/DmbRecordDialogs.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinDialogs.h"
#include "tests/common/ArchiveFixtures.h"
#include "tests/platform/net/TestServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace commandstest {
namespace {

// The calls of the playlist and window that a line can lead to, in order.
std::vector<std::wstring> LineEffects(const HandlerWnd& w) {
    // Keeps just the listed calls, matched by the start of their text, with arguments and order
    // intact. Anything else, such as Pause or ChangeSkin, is dropped here, so tests that must rule
    // those out ask Has or With directly.
    std::vector<std::wstring> out;
    for (const auto& c : w.calls) {
        for (const wchar_t* p : {L"ClearPlaylist", L"AddToPlaylist", L"AddUrlToPlaylist", L"AddFileToPlaylist",
                                 L"PlayFirstPlaylistItem", L"RequestCloseMedia", L"EnterFullScreen",
                                 L"ShowPreferences", L"PlayPlaylistItemByPath", L"StartPlayback"}) {
            // Comparing just the name's length leaves the arguments free. A call is copied once,
            // at its first match.
            if (c.compare(0, wcslen(p), p) == 0) {
                out.push_back(c);
                break;
            }
        }
    }
    return out;
}

// One string per list makes a mismatch print as readable lines. The newline after each entry keeps
// entries apart, so "a", "b" does not equal "ab".
std::string Join(const std::vector<std::wstring>& lines) {
    std::string out;
    for (const auto& l : lines) out += vek::text::WideToUtf8(l) + "\n";
    return out;
}

// The last two fields have defaults, so a row that leaves them out runs with no graph and no
// current entry.
struct LineCase {
    const char* name;
    std::wstring line;
    std::vector<std::wstring> effects;
    int playbackState = 0; // with a graph when above 0
    // Above 0 there is already a current entry, and the line must then add its paths without
    // starting the first one.
    int currentItem = 0;
};

class CmdLineTest : public CommandsFixture {};

TEST_F(CmdLineTest, LinesLeadToTheirPlaylistOperations) {
    const std::wstring kPlain = L"|||||2";
    // The expected call tells which route a line took. A lone media path, also with a subtitle or
    // /open, goes through AddUrlToPlaylist; a line worked through argument by argument uses
    // AddToPlaylist, except for a wildcard, which is handed to AddUrlToPlaylist even there.
    const LineCase cases[] = {
        {"an absolute path opens", L"/home/u/film.mkv",
         {L"ClearPlaylist", L"AddUrlToPlaylist /home/u/film.mkv | ", L"PlayFirstPlaylistItem"}},
        {"a path with blanks in quotes", L"\"/home/u/my film.mkv\"",
         {L"ClearPlaylist", L"AddUrlToPlaylist /home/u/my film.mkv | ", L"PlayFirstPlaylistItem"}},
        {"two paths clear, add and start", L"/home/u/a.mkv /home/u/b.mp3",
         {L"ClearPlaylist", L"AddToPlaylist |/home/u/a.mkv" + kPlain, L"AddToPlaylist |/home/u/b.mp3" + kPlain,
          L"PlayFirstPlaylistItem"}},
        {"/add appends and starts nothing", L"/add /home/u/a.mkv /home/u/b.mp3",
         {L"AddToPlaylist |/home/u/a.mkv" + kPlain, L"AddToPlaylist |/home/u/b.mp3" + kPlain}},
        {"upper-case switch", L"/ADD /home/u/a.mkv /home/u/b.mp3",
         {L"AddToPlaylist |/home/u/a.mkv" + kPlain, L"AddToPlaylist |/home/u/b.mp3" + kPlain}},
        {"a current entry is not restarted", L"/home/u/a.mkv /home/u/b.mp3",
         {L"ClearPlaylist", L"AddToPlaylist |/home/u/a.mkv" + kPlain, L"AddToPlaylist |/home/u/b.mp3" + kPlain},
         0, 1},
        {"/title decodes and applies to the next path only", L"/title \"Tom &amp; Jerry\" /home/u/a.mkv /home/u/b.mkv",
         {L"ClearPlaylist", L"AddToPlaylist Tom & Jerry|/home/u/a.mkv" + kPlain,
          L"AddToPlaylist |/home/u/b.mkv" + kPlain, L"PlayFirstPlaylistItem"}},
        {"/title as the last argument", L"/home/u/a.mkv /title",
         {L"ClearPlaylist", L"AddToPlaylist |/home/u/a.mkv" + kPlain, L"PlayFirstPlaylistItem"}},
        {"/sub and /link go with the next path", L"/sub /home/u/s.srt /link http://l/ /home/u/a.mkv /home/u/b.mkv",
         {L"ClearPlaylist", L"AddToPlaylist |/home/u/a.mkv|/home/u/s.srt|http://l/|||2",
          L"AddToPlaylist |/home/u/b.mkv" + kPlain, L"PlayFirstPlaylistItem"}},
        {"an unclosed quote does nothing", L"/home/u/a.mkv \"/home/u/b.mkv", {}},
        {"video then subtitle", L"/home/u/film.mkv /home/u/film.srt",
         {L"ClearPlaylist", L"AddUrlToPlaylist /home/u/film.mkv | /home/u/film.srt", L"PlayFirstPlaylistItem"}},
        {"subtitle then video", L"/home/u/film.srt /home/u/film.mkv",
         {L"ClearPlaylist", L"AddUrlToPlaylist /home/u/film.mkv | /home/u/film.srt", L"PlayFirstPlaylistItem"}},
        {"/open with a video", L"/open /home/u/film.mkv",
         {L"ClearPlaylist", L"AddUrlToPlaylist /home/u/film.mkv | ", L"PlayFirstPlaylistItem"}},
        {"/onstop while playing ignores the rest", L"/onstop /home/u/a.mkv /home/u/b.mkv", {}, 3},
        {"/onstop while stopped goes on", L"/onstop /home/u/a.mkv /home/u/b.mkv",
         {L"ClearPlaylist", L"AddToPlaylist |/home/u/a.mkv" + kPlain, L"AddToPlaylist |/home/u/b.mkv" + kPlain,
          L"PlayFirstPlaylistItem"},
         1},
        {"a word that is no switch is a path", L"/media/x.mkv /srv/y.avi",
         {L"ClearPlaylist", L"AddToPlaylist |/media/x.mkv" + kPlain, L"AddToPlaylist |/srv/y.avi" + kPlain,
          L"PlayFirstPlaylistItem"}},
        {"/clearlist, /closeallfile, /fullscreen, /setauthinfo", L"/clearlist /closeallfile /fullscreen /setauthinfo",
         {L"ClearPlaylist", L"RequestCloseMedia", L"EnterFullScreen", L"ShowPreferences 0 8"}},
        {"subtitles inside the loop are skipped", L"/add /home/u/a.srt /home/u/a.mkv",
         {L"AddToPlaylist |/home/u/a.mkv" + kPlain}},
        {"a wildcard path", L"/add /home/u/*.mkv /home/u/b.mkv",
         {L"AddUrlToPlaylist /home/u/*.mkv | ", L"AddToPlaylist |/home/u/b.mkv" + kPlain}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandlerWnd& w = Create();
        // A graph goes with a playback state above 0. The two /onstop rows depend on it: state 3
        // makes the line end at the switch, state 1 lets it continue.
        w.hasGraph = c.playbackState > 0;
        w.playbackState = c.playbackState;
        w.currentItem = c.currentItem;
        w.OpenCmdLine(c.line);
        EXPECT_EQ(Join(LineEffects(w)), Join(c.effects));
        // Ends this round's fixture and prepares the next, so recorded calls do not carry over.
        // The framework has already called SetUp once and will call TearDown once more, so this
        // order keeps the pairs balanced.
        TearDown();
        SetUp();
    }
}

// "/showtv" and "/showchannel" show the channel panel on its channel page,
// "/showdmb" on its mobile-TV view.
TEST_F(CmdLineTest, ChannelSwitchesChooseThePanelsView) {
    // The first three rows start from the opposite value, so a switch that did nothing would fail
    // them.
    const struct {
        const wchar_t* line;
        int before, after;
    } rows[] = {{L"/showtv", 1, 0}, {L"/showchannel", 1, 0}, {L"/showdmb", 0, 1}, {L"/SHOWDMB", 1, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(vek::text::WideToUtf8(r.line));
        HandlerWnd& w = Create();
        g_setting.nChannelShowMode = r.before;
        w.OpenCmdLine(r.line);
        EXPECT_EQ(g_setting.nChannelShowMode, r.after);
        TearDown();
        SetUp();
    }
    // The setting is global and is put back to 0 for the tests that follow.
    g_setting.nChannelShowMode = 0;
}

// A drive's folder with a DVD in it opens the disc's information file and
// ends the line; another drive's folder lists its media files.
TEST_F(CmdLineTest, AnOpticalDrivesFolderOpensItsDvd) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "cmdline-drive";
    // Both folders really exist, but the information file does not: it is known just through the
    // disc entry below.
    std::filesystem::create_directories(dir / "cd");
    const std::wstring dvd = vek::text::Utf8ToWide(dir.string());
    const std::wstring cd = dvd + L"/cd";
    const std::wstring ifo = dvd + L"/VIDEO_TS/VIDEO_TS.IFO";
    HandlerWnd& w = Create();
    // The first drive lists the information file among its contents and the second lists nothing,
    // which is what separates the two outcomes.
    w.discs = {{dvd, 3, {ifo}}, {cd, 4, {}}};
    // The path ends in a slash here while the disc entry has none, so the two must be matched
    // without regard to it.
    w.OpenCmdLine(L"/add \"" + dvd + L"/\" /home/u/after.mkv");
    const std::vector<std::wstring> effects = LineEffects(w);
    // Which playlist call carries the information file is left open; it is enough that one of them
    // names it.
    EXPECT_TRUE(std::any_of(effects.begin(), effects.end(), [&](const std::wstring& e) {
        return e.find(ifo) != std::wstring::npos;
    })) << Join(effects);
    // The path after the disc must not appear in any call, which shows that the disc ended the
    // line.
    for (const auto& e : effects)
        EXPECT_EQ(e.find(L"after.mkv"), std::wstring::npos) << "the line went on";
    w.calls.clear();
    // No information file on this drive, so its folder is searched for media instead.
    w.OpenCmdLine(L"/add \"" + cd + L"\"");
    EXPECT_TRUE(w.Has(L"CollectFolderMediaFiles " + cd + L" 1")) << Join(w.calls);
    std::filesystem::remove_all(dir);
}

TEST_F(CmdLineTest, WatermarkSwitchGivesTheProgramPicturesToTheNextPathOnly) {
    HandlerWnd& w = Create();
    w.programFolder = L"/opt/vek/";
    // The pictures are built from the program folder and used up by the first path: the second
    // entry has both picture fields empty again.
    w.OpenCmdLine(L"/vektvwm /home/u/a.mkv /home/u/b.mkv");
    EXPECT_EQ(Join(w.With(L"AddToPlaylist")),
              Join({L"AddToPlaylist |/home/u/a.mkv|||/opt/vek/watermark/vektv.bmp|/opt/vek/watermark/vektv_mk.bmp|2",
                    L"AddToPlaylist |/home/u/b.mkv|||||2"}));
}

TEST_F(CmdLineTest, StartTimeIsReadInSecondsAndOnlyWhenAboveZero) {
    // Seconds become units of 100 ns: 12.5 * 10000000 is 125000000. Zero, a negative number and a
    // word all leave the setting as it was.
    const std::pair<std::wstring, LONGLONG> cases[] = {
        {L"12.5", 125000000}, {L"0", -1}, {L"abc", -1}, {L"-3", -1}, {L"1", 10000000}};
    for (const auto& [operand, expected] : cases) {
        SCOPED_TRACE(vek::text::WideToUtf8(operand));
        HandlerWnd& w = Create();
        // Starting from -1 tells "left alone" apart from "set to zero".
        g_setting.llCmdLineStartTime = -1;
        w.OpenCmdLine(L"/starttime " + operand + L" /home/u/a.mkv");
        EXPECT_EQ(g_setting.llCmdLineStartTime, expected);
        TearDown();
        SetUp();
    }
}

TEST_F(CmdLineTest, ShuffleSwitchesChangeTheSettingAndSayItOnce) {
    HandlerWnd& w = Create();
    g_setting.bShuffle = 0;
    w.OpenCmdLine(L"/randompl_on");
    EXPECT_EQ(g_setting.bShuffle, 1);
    w.OpenCmdLine(L"/randompl_on");
    // Three lines but two messages: the second /randompl_on finds shuffle already on and says
    // nothing.
    w.OpenCmdLine(L"/randompl_off");
    EXPECT_EQ(g_setting.bShuffle, 0);
    // An ASSERT, since the next two lines index the vector.
    ASSERT_EQ(w.osd.size(), 2u);
    EXPECT_EQ(w.osd[0], mainwnd::StringTable(L"lang_PLShuffleOn"));
    EXPECT_EQ(w.osd[1], mainwnd::StringTable(L"lang_PLShuffleOff"));
}

TEST_F(CmdLineTest, CommandLinksRunWithTheSchemeInAnyCase) {
    HandlerWnd& w = Create();
    // A link of the control's own pages runs as a whole command line.
    w.RunPageCommandUrl(L"vekcmd:///add%20/home/u/a.mkv%20/home/u/b.mkv");
    // The scheme is removed and %20 becomes a blank, which leaves "/add" and two paths. Local
    // paths are accepted on this route, unlike through OpenCmdLine below.
    EXPECT_EQ(Join(LineEffects(w)),
              Join({L"AddToPlaylist |/home/u/a.mkv|||||2", L"AddToPlaylist |/home/u/b.mkv|||||2"}));
    w.calls.clear();
    // In capitals it is the same link from outside, never a path to list: its
    // local path is refused.
    ClearMessageDlgScript();
    // The refusal shows a message box, so its answer is queued before the line runs.
    QueueMessageDlgAnswer(IDOK);
    testing::internal::CaptureStderr();
    w.OpenCmdLine(L"VEKCMD:///add%20/home/u/a.mkv");
    // The text is not needed, but the capture has to be ended before another can begin.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(LineEffects(w).empty()) << Join(LineEffects(w));
    // Together with the empty effects this shows that the link was refused with a message and not
    // silently skipped.
    EXPECT_EQ(MessageDlgsShown().size(), 1u);
}

// A timed-recording link opens the recording list, filled in with its entry;
// a link that names no mobile-TV service opens nothing.
class RecordLinkWnd : public HandlerWnd {
public:
    int recordLists = 0;
    // Answers a dialog at once instead of showing it, so the test does not block. The cast counts
    // just the recording list, whatever other dialogs may be run.
    INT_PTR RunModalDialog(CDialog& dialog) override {
        if (dynamic_cast<CDlgDmbTimerRecord*>(&dialog)) ++recordLists;
        return IDCANCEL;
    }
};

TEST_F(CmdLineTest, TimedRecordingLinksOpenTheRecordingList) {
    // The subclass has to be in place before Create() is called, because the cast on the next line
    // relies on Create() returning this very object.
    wnd = std::make_unique<RecordLinkWnd>();
    auto& w = static_cast<RecordLinkWnd&>(Create());
    EXPECT_EQ(w.OpenCmdLine(L"ydmbrec://usb/dmb?eid=1A&sid=2B&start=1700000000&end=1700003600"), 1);
    EXPECT_EQ(w.recordLists, 1);
    EXPECT_EQ(w.OpenCmdLine(L"YDMBREC://usb/dab?eid=1A&sid=2B"), 1);
    EXPECT_EQ(w.recordLists, 2);
    // The link is still taken as handled, with a result of 1, but "radio" is neither "dmb" nor
    // "dab", so the count stays at 2.
    EXPECT_EQ(w.OpenCmdLine(L"ydmbrec://usb/radio?eid=1A"), 1);
    EXPECT_EQ(w.recordLists, 2);
    EXPECT_TRUE(LineEffects(w).empty());
}

// A "vekcmd://" link on the command line or handed over by a second instance
// comes from the desktop's handler, which any web page can start: it opens and
// plays stream addresses with the switches of how they play, and nothing else.
TEST_F(CmdLineTest, CommandLinksFromOutsideOnlyPlayStreamAddresses) {
    const std::wstring kPlain = L"|||||2";
    // A row is a link, the playlist and window calls it may still cause, and the parts it must be
    // denied. A link can have both, since refusing one part does not stop the rest.
    struct OutsideCase {
        const char* name;
        std::wstring link;
        std::vector<std::wstring> effects;
        std::wstring refused; // the parts the message names; empty: no message
    };
    const OutsideCase cases[] = {
        // Stream addresses and playback switches.
        {"an http address opens and plays",
         L"vekcmd:///open%20http://media.example/a.mp4",
         {L"ClearPlaylist", L"AddUrlToPlaylist http://media.example/a.mp4 | ", L"PlayFirstPlaylistItem"}},
        {"stream schemes with title and start time",
         L"vekcmd:///title%20Live%20rtsp://cam.example/1%20mms://radio.example/x%20/starttime%2012",
         {L"ClearPlaylist", L"AddToPlaylist Live|rtsp://cam.example/1" + kPlain,
          L"AddToPlaylist |mms://radio.example/x" + kPlain, L"PlayFirstPlaylistItem"}},
        {"full screen and shuffle are playback switches",
         L"vekcmd:///fullscreen%20/randompl_on%20https://media.example/b.mkv",
         {L"EnterFullScreen", L"ClearPlaylist", L"AddToPlaylist |https://media.example/b.mkv" + kPlain,
          L"PlayFirstPlaylistItem"}},
        {"a subtitle by address goes with the media",
         L"vekcmd:///sub%20http://media.example/a.srt%20http://media.example/a.mp4%20http://media.example/"
         L"b.mp4",
         {L"ClearPlaylist", L"AddToPlaylist |http://media.example/a.mp4|http://media.example/a.srt||||2",
          L"AddToPlaylist |http://media.example/b.mp4" + kPlain, L"PlayFirstPlaylistItem"}},
        {"the scheme in capitals is the same link",
         L"VEKCMD:///open%20http://media.example/a.mp4",
         {L"ClearPlaylist", L"AddUrlToPlaylist http://media.example/a.mp4 | ", L"PlayFirstPlaylistItem"}},
        // Local paths.
        {"a local path is refused", L"vekcmd:///add%20/home/u/a.mkv", {}, L"/home/u/a.mkv"},
        {"a local path is refused with the scheme in any case",
         L"VekCmd:///add%20/home/u/a.mkv",
         {},
         L"/home/u/a.mkv"},
        {"a relative path and a file address are refused",
         L"vekcmd://a.mkv%20file:///etc/passwd",
         {},
         L"a.mkv file:///etc/passwd"},
        {"the media address still plays beside a refused path",
         L"vekcmd:///home/u/a.mkv%20http://media.example/a.mp4",
         {L"ClearPlaylist", L"AddUrlToPlaylist http://media.example/a.mp4 | ", L"PlayFirstPlaylistItem"},
         L"/home/u/a.mkv"},
        {"a local subtitle is refused with its switch",
         L"vekcmd:///sub%20/home/u/s.srt%20http://media.example/a.mp4",
         {L"ClearPlaylist", L"AddUrlToPlaylist http://media.example/a.mp4 | ", L"PlayFirstPlaylistItem"},
         L"/sub /home/u/s.srt"},
        // Installing and writing.
        {"a skin package by address is not installed",
         L"vekcmd://http://evil.example/x.vps",
         {},
         L"http://evil.example/x.vps"},
        {"a subtitle link (written beside the media) is refused",
         L"vekcmd://jamak://evil.example/a.smi",
         {},
         L"jamak://evil.example/a.smi"},
        {"a logo link is refused",
         L"vekcmd://veklogo://evil.example/l.jpg",
         {},
         L"veklogo://evil.example/l.jpg"},
        {"advertisement descriptors are not written",
         L"vekcmd:///pushad%20a%20b%20c%20http://media.example/a.mp4",
         {L"ClearPlaylist", L"AddUrlToPlaylist http://media.example/a.mp4 | ", L"PlayFirstPlaylistItem"},
         L"/pushad a b c"},
        {"start-up switches are refused", L"vekcmd:///regassoc", {}, L"/regassoc"},
        // Posting commands, the playlist, dialogs and pages.
        {"command documents are refused",
         L"vekcmd://<Command ID='ID_PAUSE'/>",
         {},
         L"<Command ID='ID_PAUSE'/>"},
        {"the list is neither cleared nor closed",
         L"vekcmd:///clearlist%20/closeallfile%20/setauthinfo",
         {},
         L"/clearlist /closeallfile /setauthinfo"},
        {"the control page is not moved and its address is not played",
         L"vekcmd:///controlpage%20http://evil.example/page",
         {},
         L"/controlpage http://evil.example/page"},
        {"no page opens in the browser",
         L"vekcmd:///navweb%20http://evil.example/%20/link%20http://l.example/",
         {},
         L"/navweb http://evil.example/ /link http://l.example/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same link runs by both ways in, so neither the command line nor the hand-over can be
        // looser than the other.
        for (bool handedOver : {false, true}) {
            SCOPED_TRACE(handedOver ? "handed over by a second instance" : "on the command line");
            HandlerWnd& w = Create();
            // The name is made known on purpose: if the command document did run, it would find
            // its command, so the absence of Pause below means refusal and not an unknown name.
            w.controlIds[L"ID_PAUSE"] = ID_PAUSE;
            ClearMessageDlgScript();
            QueueMessageDlgAnswer(IDOK);
            // Refusals are also logged to stderr, and the text is compared below.
            testing::internal::CaptureStderr();
            if (handedOver) {
                // The hand-over carries UTF-16 text with a blank in front of the link, which must
                // still be recognised.
                const std::u16string text = vek::text::WideToUtf16(L" " + c.link);
                // The size is in bytes and includes the terminator: a text of 10 units gives 22.
                // The message points into the local string, which is valid because SendMessage
                // does not return before the handler is done.
                COPYDATASTRUCT data{9999, DWORD((text.size() + 1) * sizeof(char16_t)),
                                    const_cast<char16_t*>(text.c_str())};
                w.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
            } else {
                w.OpenCmdLine(c.link);
            }
            // A command document posts its command, so without this a forbidden one would still be
            // waiting in the queue when the checks run.
            Pump();
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(Join(LineEffects(w)), Join(c.effects));
            EXPECT_FALSE(w.Has(L"Pause"));
            // LineEffects leaves out skin and logo calls, so they are ruled out separately.
            EXPECT_TRUE(w.With(L"ChangeSkin").empty());
            EXPECT_TRUE(w.With(L"SetLogoImage").empty());
            const auto shown = MessageDlgsShown();
            // A link with nothing to refuse must cause neither a message nor a log line about a
            // refusal.
            if (c.refused.empty()) {
                EXPECT_TRUE(shown.empty());
                EXPECT_EQ(log.find("refused"), std::string::npos) << log;
            } else {
                // One message names all refused parts together, even when there are several.
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].text, vek::text::FormatPrintf(
                                             mainwnd::StringTable(L"lang_LinkCommandRefused"), {c.refused}));
                EXPECT_NE(log.find("refused from a vekcmd link from outside the player: " +
                                   vek::text::WideToUtf8(c.refused)),
                          std::string::npos)
                    << log;
            }
            // A fresh fixture for each route as well as each case, so calls made by the first
            // route are not counted for the second.
            TearDown();
            SetUp();
        }
    }
}

// A second instance started right after another hands its line over as "/add
// ...": the link's stream addresses are added, its local paths still refused.
TEST_F(CmdLineTest, CommandLinkHandedOverToAddKeepsTheList) {
    HandlerWnd& w = Create();
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDOK);
    testing::internal::CaptureStderr();
    // The switch stands in front of the link and not inside it, yet it has to govern what the link
    // adds.
    w.OpenCmdLine(L"/add vekcmd:///home/u/a.mkv%20http://media.example/a.mp4");
    const std::string log = testing::internal::GetCapturedStderr();
    // Neither ClearPlaylist nor PlayFirstPlaylistItem appears: the existing list is kept and
    // playback is not touched.
    EXPECT_EQ(Join(LineEffects(w)), Join({L"AddToPlaylist |http://media.example/a.mp4|||||2"}));
    EXPECT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_NE(log.find("/home/u/a.mkv"), std::string::npos);
    // A link with blanks arrives quoted, as the start-up line and the hand-over quote it.
    w.calls.clear();
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDOK);
    testing::internal::CaptureStderr();
    // Encoded and plain blanks both separate arguments here. The refused local path does not use
    // up the title, so "Live" goes to the address that follows it.
    w.OpenCmdLine(L"\"vekcmd:///title%20Live%20/home/u/a.mkv http://media.example/a.mp4\"");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Join(LineEffects(w)),
              Join({L"ClearPlaylist", L"AddToPlaylist Live|http://media.example/a.mp4|||||2",
                    L"PlayFirstPlaylistItem"}));
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_EQ(MessageDlgsShown()[0].text,
              vek::text::FormatPrintf(mainwnd::StringTable(L"lang_LinkCommandRefused"), {L"/home/u/a.mkv"}));
    // Amid other arguments a link is no path and does not run.
    w.calls.clear();
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDOK);
    testing::internal::CaptureStderr();
    // The link is not the whole line this time. Just the first path is added, and the link leads
    // to one message instead of an entry.
    w.OpenCmdLine(L"/home/u/b.mkv vekcmd:///home/u/a.mkv");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Join(LineEffects(w)),
              Join({L"ClearPlaylist", L"AddToPlaylist |/home/u/b.mkv|||||2", L"PlayFirstPlaylistItem"}));
    EXPECT_EQ(MessageDlgsShown().size(), 1u);
}

TEST_F(CmdLineTest, CommandDocuments) {
    HandlerWnd& w = Create();
    // The Other element also has a FilePath but is no File, so it must be passed over while the
    // two around it are added in order.
    w.OpenCmdLine(L"<AddFiles ClearFirst='1' Run='1'><File FilePath='/m/a.mkv'/><Other FilePath='/m/x.mkv'/>"
                  L"<File FilePath='/m/b.mkv'/></AddFiles>");
    EXPECT_EQ(Join(LineEffects(w)), Join({L"ClearPlaylist", L"AddUrlToPlaylist /m/a.mkv | ",
                                          L"AddUrlToPlaylist /m/b.mkv | ", L"PlayFirstPlaylistItem"}));
    // Without ClearFirst a stopped graph is toggled.
    w.calls.clear();
    w.hasGraph = true;
    w.playbackState = 1;
    // The document comes wrapped in double quotes here and must be read all the same.
    EXPECT_TRUE(w.RunCommandDocument(L"\"<AddFiles Run='1'><File FilePath='/m/c.mkv'/></AddFiles>\""));
    // The full record is compared because OnPlayPause is not among the calls LineEffects keeps.
    // With the graph in state 1, Run toggles playback instead of starting the first entry.
    EXPECT_EQ(Join(w.calls), Join({L"AddUrlToPlaylist /m/c.mkv | ", L"OnPlayPause"}));
    // A command by its skin name is posted to the window.
    w.calls.clear();
    w.controlIds[L"ID_PAUSE"] = ID_PAUSE;
    EXPECT_TRUE(w.RunCommandDocument(L"<Command ID='ID_PAUSE'/>"));
    // A true result means just that the command was posted: nothing has run until Pump handles the
    // queue.
    EXPECT_TRUE(w.calls.empty());
    Pump();
    EXPECT_TRUE(w.Has(L"Pause"));
    // The four false results are an unknown command name, a missing ID, an unknown root element
    // and XML that breaks off.
    EXPECT_FALSE(w.RunCommandDocument(L"<Command ID='ID_NOSUCH'/>"));
    EXPECT_FALSE(w.RunCommandDocument(L"<Command/>"));
    EXPECT_FALSE(w.RunCommandDocument(L"<Other/>"));
    EXPECT_FALSE(w.RunCommandDocument(L"<AddFiles"));
}

// A skin package: a zip holding SKIN.XML with the name it wants.
std::string SkinPackage(const std::string& skinFileName) {
    // SkinFileName is the name the package asks to be stored under, which may differ from the name
    // of the package file.
    const std::string xml = "<YXSkin><SkinInfo SkinFileName=\"" + skinFileName + "\" SkinName=\"T\"/></YXSkin>";
    fixture::ZipMember member;
    member.name = "SKIN.XML";
    member.data.assign(xml.begin(), xml.end());
    // Method 0 stores the member without compression.
    member.method = 0;
    const fixture::Bytes zip = fixture::BuildZip({member});
    return std::string(zip.begin(), zip.end());
}

TEST_F(CmdLineTest, SkinPackagesAreCheckedCopiedIntoTheSkinsFolderAndApplied) {
    mainwndtest::ScratchFolder folder;
    HandlerWnd& w = Create();
    // The program folder lies inside the scratch folder, so the SKINS folder and its copies are
    // made there.
    w.programFolder = folder.Path() + L"/prog/";
    // File name and wanted name differ, so the checks show that the name inside the package
    // decides.
    const std::wstring good = folder.File(L"in/good.vps", SkinPackage("nice.vps"));
    w.OpenCmdLine(L"/add " + good + L" /home/u/a.mkv");
    EXPECT_TRUE(std::filesystem::exists(vek::text::WideToUtf8(w.programFolder + L"SKINS/nice.vps")));
    EXPECT_TRUE(w.Has(L"ChangeSkin nice.vps SKIN.XML"));
    // One entry, for a.mkv: the package is used up as a skin and not listed, and the line
    // continues after it.
    EXPECT_EQ(w.With(L"AddToPlaylist").size(), 1u);

    // A name that would leave the skins folder keeps the package's own name.
    w.calls.clear();
    // Joined to the SKINS folder this name would land one level up, as prog/x.vps, which is the
    // path tested for absence below.
    const std::wstring hostile = folder.File(L"in/hostile.vps", SkinPackage("../x.vps"));
    w.OpenCmdLine(L"/add " + hostile);
    EXPECT_FALSE(std::filesystem::exists(vek::text::WideToUtf8(w.programFolder + L"x.vps")));
    EXPECT_TRUE(std::filesystem::exists(vek::text::WideToUtf8(w.programFolder + L"SKINS/hostile.vps")));
    EXPECT_TRUE(w.Has(L"ChangeSkin hostile.vps SKIN.XML"));

    // A row gives the package, the message it must cause and whether the path after it is still
    // added.
    struct Refusal {
        const char* name;
        std::wstring path;
        const wchar_t* text;
        bool lineGoesOn;
    };
    // Neither of the two written files is a zip. At 100 bytes the package counts as one that
    // cannot be opened, at 400 it is judged damaged; both end the line, while a missing file does
    // not.
    const Refusal refusals[] = {
        {"missing", folder.Path() + L"/in/missing.vps", L"lang_SkinFileIsNotExist", true},
        {"100 bytes", folder.File(L"in/small.vps", std::string(100, 'P')), L"lang_CantOpenSkin", false},
        {"damaged", folder.File(L"in/damaged.vps", std::string(400, 'P')), L"lang_DamagedSkinFile", false},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        w.calls.clear();
        ClearMessageDlgScript();
        QueueMessageDlgAnswer(IDOK);
        w.OpenCmdLine(L"/add " + r.path + L" /home/u/b.mkv");
        const auto shown = MessageDlgsShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, mainwnd::StringTable(r.text));
        // The path after the package shows whether the line went on: one entry if it did, none if
        // it ended there.
        EXPECT_EQ(w.With(L"AddToPlaylist").size(), r.lineGoesOn ? 1u : 0u);
        EXPECT_TRUE(w.With(L"ChangeSkin").empty());
    }
}

// A loopback server with a fixed set of files.
class LinkServer {
public:
    explicit LinkServer(std::map<std::string, std::string> files)
        : files_(std::move(files)), server_([this](const nettest::HttpRequest& r, nettest::Peer& p) {
              // Targets must match exactly; anything else gets a 404, which the tests use for
              // failed downloads. The map is not changed after construction, so the handler reads
              // it without a lock.
              auto it = files_.find(r.target);
              if (it == files_.end()) p.Respond(404, "missing");
              else p.Respond(200, it->second);
          }) {}
    // host:port/path, as the links carry it.
    std::wstring Rest(const std::string& path) const {
        return vek::text::Utf8ToWide("127.0.0.1:" + std::to_string(server_.port()) + path);
    }
    // Lets a test show that a link was turned down before the server was contacted.
    size_t RequestCount() const { return server_.Requests().size(); }

private:
    // Declared before the server because its handler reads this map: members are built in this
    // order and destroyed in reverse, so the map exists for as long as the server does.
    std::map<std::string, std::string> files_;
    nettest::HttpServer server_;
};

std::string ReadAll(const std::wstring& path) {
    // A file that cannot be opened reads as an empty string. Binary mode keeps line ends as they
    // were written, so contents can be compared byte for byte.
    std::ifstream in(vek::text::WideToUtf8(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The download of a subtitle or logo link runs on a thread of its own; the
// rest follows on this thread once it is in (the answer clears the holder).
void WaitForLinkDownload(const std::shared_ptr<Yul::BackgroundWork>& download) {
    // The parameter is a reference to the window's own holder, so the loop sees it being cleared
    // by a message handled here; a copy would stay set until the time ran out. An empty holder
    // ends the wait at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (download) {
        // A fatal failure leaves just this helper; the calling test goes on to its own checks.
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the link's download did not finish";
        MSG msg;
        // All waiting messages are handled before the holder is looked at again, as the download's
        // answer arrives as one of them.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps until a message comes or 10 ms have passed, so the loop neither spins nor misses
        // the deadline.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The files of the private temporary folder.
std::set<std::string> TemporaryFiles() {
    std::set<std::string> names;
    // With an error code, a folder that cannot be opened gives an empty set instead of an
    // exception.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(vek::text::WideToUtf8(Yul::GetTempFolder()), error))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(CmdLineTest, SubtitleLinksAreKeptBesideTheMediaOrLoadedFromTheDownload) {
    const std::string subtitle = "1\n00:00:01,000 --> 00:00:02,000\nhello\n";
    // One byte more than the subtitle readers take.
    std::string tooLong = subtitle;
    // The text still begins as a proper subtitle and is filled up with line ends, so its length is
    // the one reason to turn it down.
    tooLong.resize(size_t(Yul::kSubtitleDownloadLimit) + 1, '\n');
    LinkServer server({{"/sub/film.srt", subtitle}, {"/sub/long.srt", tooLong}});
    mainwndtest::ScratchFolder folder;
    HandlerWnd& w = Create();
    g_setting.bCreateJamak = 1;

    // Nothing open: the download itself is loaded (and removed afterwards).
    w.OpenCmdLine(L"jamak://" + server.Rest("/sub/film.srt"));
    // The line returns while the download is still running; the load and the message come once its
    // answer has been handled.
    WaitForLinkDownload(w.m_subtitleLinkDownload);
    ASSERT_EQ(w.With(L"LoadSubtitleFile").size(), 1u);
    EXPECT_TRUE(w.Has(L"StartPlayback"));
    ASSERT_EQ(w.osd.size(), 1u);
    EXPECT_NE(w.osd[0].find(L"film.srt"), std::wstring::npos);

    // Media open: written beside it with the link's extension and loaded from there.
    w.calls.clear();
    // From here on a media file is open. The target takes its base name from the media and its
    // extension from the link: movie.mkv and film.srt give movie.srt.
    w.mediaPath = folder.File(L"movie.mkv", "m");
    EXPECT_TRUE(w.OpenSubtitleUrl(L"jamak://" + server.Rest("/sub/film.srt")));
    WaitForLinkDownload(w.m_subtitleLinkDownload);
    EXPECT_TRUE(w.Has(L"LoadSubtitleFile " + folder.Path() + L"/movie.srt"));
    EXPECT_EQ(ReadAll(folder.Path() + L"/movie.srt"), subtitle);

    // An existing subtitle is replaced only on Yes.
    w.calls.clear();
    // Different contents show afterwards which of the two files was kept.
    folder.File(L"movie.srt", "mine");
    QueueMessageDlgAnswer(IDNO);
    EXPECT_TRUE(w.OpenSubtitleUrl(L"jamak://" + server.Rest("/sub/film.srt")));
    WaitForLinkDownload(w.m_subtitleLinkDownload);
    EXPECT_EQ(ReadAll(folder.Path() + L"/movie.srt"), "mine");
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_EQ(MessageDlgsShown()[0].text, mainwnd::StringTable(L"lang_JamakFileExist"));
    // No keeps the user's file but does not drop the download: there is one load in all, and none
    // from the media's folder.
    EXPECT_TRUE(w.With(L"LoadSubtitleFile " + folder.Path()).empty());
    EXPECT_EQ(w.With(L"LoadSubtitleFile").size(), 1u);

    // A failed download loads nothing and says nothing.
    w.calls.clear();
    w.osd.clear();
    // True means that the download was started. The 404 is known later, when the answer is in, so
    // it cannot show in this result.
    EXPECT_TRUE(w.OpenSubtitleUrl(L"jamak://" + server.Rest("/sub/none.srt")));
    WaitForLinkDownload(w.m_subtitleLinkDownload);
    EXPECT_TRUE(w.With(L"LoadSubtitleFile").empty());
    EXPECT_TRUE(w.osd.empty());

    // A body longer than any subtitle stops the download: nothing is written or loaded.
    w.calls.clear();
    // The file left by the step before has to go, or its presence would hide whether this download
    // wrote one.
    std::filesystem::remove(vek::text::WideToUtf8(folder.Path() + L"/movie.srt"));
    // Taken before the download starts, so that any partial file it left would be a new name in
    // the comparison.
    const std::set<std::string> before = TemporaryFiles();
    EXPECT_TRUE(w.OpenSubtitleUrl(L"jamak://" + server.Rest("/sub/long.srt")));
    WaitForLinkDownload(w.m_subtitleLinkDownload);
    EXPECT_EQ(TemporaryFiles(), before) << "a part of the download was left behind";
    EXPECT_TRUE(w.With(L"LoadSubtitleFile").empty());
    EXPECT_FALSE(std::filesystem::exists(vek::text::WideToUtf8(folder.Path() + L"/movie.srt")));
    EXPECT_TRUE(w.osd.empty());
}

// What a subtitle link's server sends is kept only when it reads as a
// subtitle: anything else is neither written beside the media (where every
// later open of it would pick it up) nor loaded, and the user is told.
TEST_F(CmdLineTest, SubtitleLinksKeepOnlyWhatReadsAsASubtitle) {
    // The explicit length of 24 is needed because the text contains zero bytes, at which a plain
    // string would end. The literal is split after \x18 because the "f" that follows would
    // otherwise be read as a further hex digit.
    const std::string movie = std::string("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24) + std::string(4000, '\x7f');
    const std::string sami = "<SAMI><BODY><SYNC Start=1000><P>hello\r\n</BODY></SAMI>\r\n";
    LinkServer server({{"/sub/movie.srt", movie},
                       {"/sub/page.smi", "<html><body>Not found</body></html>"},
                       {"/sub/film.smi", sami}});
    mainwndtest::ScratchFolder folder;
    HandlerWnd& w = Create();
    g_setting.bCreateJamak = 1;
    w.mediaPath = folder.File(L"film.mkv", "m");
    // The target is the file that would appear beside the media if the content were kept.
    struct Case {
        const char* link;
        const wchar_t* target;
    };
    // The link's extension is right in both cases and the content is wrong, so the decision has to
    // come from the bytes received.
    for (const Case c : {Case{"/sub/movie.srt", L"/film.srt"}, Case{"/sub/page.smi", L"/film.smi"}}) {
        SCOPED_TRACE(c.link);
        w.calls.clear();
        w.osd.clear();
        ClearMessageDlgScript();
        QueueMessageDlgAnswer(IDOK);
        EXPECT_TRUE(w.OpenSubtitleUrl(L"jamak://" + server.Rest(c.link)));
        WaitForLinkDownload(w.m_subtitleLinkDownload);
        EXPECT_FALSE(std::filesystem::exists(vek::text::WideToUtf8(folder.Path() + c.target)));
        // The download must not be loaded from its temporary place either, so any load at all
        // would fail the test.
        EXPECT_TRUE(w.With(L"LoadSubtitleFile").empty());
        EXPECT_TRUE(w.osd.empty());
        ASSERT_EQ(MessageDlgsShown().size(), 1u);
        // Dropping the five characters of "/sub/" leaves the bare file name that the message
        // shows.
        const std::wstring name = vek::text::Utf8ToWide(std::string(c.link).substr(5));
        EXPECT_EQ(MessageDlgsShown()[0].text, L"The subtitle link " + name +
                                                  L" did not lead to a subtitle. Nothing was saved or loaded.");
    }
    // A subtitle is kept as before.
    w.calls.clear();
    EXPECT_TRUE(w.OpenSubtitleUrl(L"jamak://" + server.Rest("/sub/film.smi")));
    WaitForLinkDownload(w.m_subtitleLinkDownload);
    // The line ends are part of the comparison, so the text must be stored exactly as it was sent.
    EXPECT_EQ(ReadAll(folder.Path() + L"/film.smi"), sami);
    EXPECT_TRUE(w.Has(L"LoadSubtitleFile " + folder.Path() + L"/film.smi"));
}

TEST_F(CmdLineTest, LogoLinksTakeOnlyPicturesIntoTheLogosFolder) {
    // The first four bytes open a JPEG file and the rest is filler, which is enough for the link
    // to be accepted below.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j');
    std::string huge = jpeg;
    // It starts as the accepted picture does and is one byte over the limit, so just the length
    // can rule it out.
    huge.resize(size_t(Yul::kPictureDownloadLimit) + 1, 'j');
    LinkServer server({{"/logo/brand.jpg", jpeg},
                       {"/logo/page.jpg", "<html>not a picture</html>"},
                       {"/logo/run.EXE", std::string("MZ") + std::string(40, 'x')},
                       {"/logo/huge.jpg", huge}});
    mainwndtest::ScratchFolder folder;
    HandlerWnd& w = Create();
    w.programFolder = folder.Path() + L"/prog/";

    // The extension is refused in capitals too, and before any download: the result is false and
    // the server has seen no request.
    EXPECT_FALSE(w.InstallLogoUrl(L"veklogo://" + server.Rest("/logo/run.EXE")));
    EXPECT_EQ(server.RequestCount(), 0u);
    // The downloads run off the window's thread: each link is looked at once they are done.
    for (const char* link : {"/logo/page.jpg", "/logo/none.jpg", "/logo/huge.jpg"}) {
        SCOPED_TRACE(link);
        // These three get as far as a download, so the call returns true, and they fail
        // afterwards: by content, by a 404 and by length.
        EXPECT_TRUE(w.InstallLogoUrl(L"veklogo://" + server.Rest(link)));
        WaitForLinkDownload(w.m_logoLinkDownload);
    }
    // Longer than a picture of the largest size shown: not taken.
    EXPECT_FALSE(std::filesystem::exists(vek::text::WideToUtf8(w.programFolder + L"LOGOS/huge.jpg")));
    // Checked once for all three links, since no call to set a logo may have been recorded so far.
    EXPECT_TRUE(w.With(L"SetLogoImage").empty());

    // The link ends in a slash that is no part of the name. It has to be dropped before the
    // request as well, because the server knows just the path without it.
    w.OpenCmdLine(L"veklogo://" + server.Rest("/logo/brand.jpg/"));
    WaitForLinkDownload(w.m_logoLinkDownload);
    EXPECT_EQ(ReadAll(w.programFolder + L"LOGOS/brand.jpg"), jpeg);
    // The setting keeps the bare name, without the folder.
    EXPECT_EQ(g_setting.sLogoFileName, L"brand.jpg");
    EXPECT_TRUE(w.Has(L"SetLogoImage brand.jpg"));
}

TEST_F(CmdLineTest, AdvertisementSequenceBecomesOneDescriptorEntry) {
    HandlerWnd& w = Create();
    // A /pushad takes three operands: a title, an address and a further text. The /title and the
    // path after the second one belong to the programme and not to an advertisement.
    w.OpenCmdLine(L"/innerad 1 /pushad \"Ad one\" http://ads/a.mp4 http://ads/more /pushad Two http://ads/b.mp4 x "
                  L"/title Show /home/u/show.mkv");
    const auto added = w.With(L"AddToPlaylist");
    // Two advertisements and a programme become a single entry, not three.
    ASSERT_EQ(added.size(), 1u);
    // The 19 characters cover the call and the title "Show" up to the separator; the path after it
    // is left open.
    EXPECT_EQ(added[0].compare(0, 19, L"AddToPlaylist Show|"), 0);
    EXPECT_EQ(w.Count(L"ClearPlaylist"), 1u);
    // The collected sequence is emptied once it has been turned into an entry, so it does not
    // spill into the next command line.
    EXPECT_EQ(w.m_adPlay.active, 0);
    EXPECT_TRUE(w.m_adPlay.items.empty());
    EXPECT_TRUE(w.Has(L"PlayFirstPlaylistItem"));
}

TEST_F(CmdLineTest, DescriptorDocumentNamesEveryAdvertisementAndTheProgramme) {
    mainwndtest::ScratchFolder folder;
    HandlerWnd& w = Create();
    SADInfo ad;
    ad.text1 = L"A & B";
    ad.text2 = L"http://ads/a.mp4";
    ad.text3 = L"http://more/";
    ad.inner = 1;
    // The fields are filled directly, so the writer is tested without the command line that
    // usually collects them.
    w.m_adPlay.items.push_back(ad);
    w.m_adPlay.texts[0] = L"Show";
    // This text and the next come out as the href and sub attributes of the programme's ref
    // element, as checked below.
    w.m_adPlay.texts[1] = L"/home/u/show.mkv";
    w.m_adPlay.texts[2] = L"/home/u/show.srt";
    const std::wstring file = folder.Path() + L"/d.kez";
    ASSERT_TRUE(w.WriteAdDescriptor(file));
    const std::string bytes = ReadAll(file);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    // The two bytes of the mark are skipped and the rest is taken in pairs, hence the division by
    // two.
    std::u16string utf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    // Each 16-bit unit is widened by itself, which is enough for the plain ASCII texts used here.
    std::wstring text(utf16.begin(), utf16.end());
    // The ampersand of the title has to be escaped in the document.
    EXPECT_NE(text.find(L"<title>A &amp; B</title>"), std::wstring::npos);
    EXPECT_NE(text.find(L"target = \"vektv\""), std::wstring::npos);
    EXPECT_NE(text.find(L"<ref href = \"/home/u/show.mkv\" sub = \"/home/u/show.srt\" />"), std::wstring::npos);
    // "</kez>" and the line end make 8 characters, so this shows that the document was written to
    // its end.
    EXPECT_EQ(text.compare(text.size() - 8, 8, L"</kez>\r\n"), 0);
    // Missing folders are not created for a descriptor; the result is false.
    EXPECT_FALSE(w.WriteAdDescriptor(folder.Path() + L"/no/such/folder/d.kez"));
}

} // namespace
} // namespace commandstest
