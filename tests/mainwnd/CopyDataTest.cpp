// Remote control by copied data, sent by a second process to the running
// window: command lines in UTF-16 and code page 949, XML command documents in
// both encodings with their answers, documents that break the rules, and an
// answer claimed for a window of a third process.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/RemoteControl.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/core/Time.h"
#include "platform/text/TextConv.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace copydata_test {

using namespace mainwndtest;

std::string Utf16(const std::wstring& text, bool terminator) {
    std::vector<uint8_t> bytes = vek::text::WideToUtf16Le(text);
    if (terminator) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return std::string(bytes.begin(), bytes.end());
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::wstring SenderPath() {
    return vek::text::Utf8ToWide(std::string(std::getenv("VEK_BIN_DIR")) + "/../tests/mainwnd_copydata_sender");
}

struct Sent {
    bool delivered = false;
    long long result = 0;
    long long tookMs = -1; // how long the sender's send took
    std::vector<std::string> answers; // "dwData text" per answer
};

class CopyData : public MainWndFixture {
protected:
    // Runs the sender and serves the window until it ends (and, with
    // `settle`, until the command lines it handed over have run).
    Sent Send(ULONG_PTR dwData, const std::string& payload, const std::string& claim = "self",
              bool settle = true) {
        ScratchFolder scratch;
        const std::string payloadFile = vek::text::WideToUtf8(scratch.File(L"payload", payload));
        const std::string resultFile = vek::text::WideToUtf8(scratch.Path()) + "/result";
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(dwData));
        HANDLE process = vek::SpawnProcess(SenderPath(), {vek::text::Utf8ToWide(hex), vek::text::Utf8ToWide(payloadFile),
                                                          vek::text::Utf8ToWide(resultFile), vek::text::Utf8ToWide(claim)});
        EXPECT_NE(process, nullptr);
        if (!process) return {};
        EXPECT_TRUE(uitest::PumpUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, 30000));
        CloseHandle(process);
        if (settle && wnd->m_bCreated) {
            EXPECT_TRUE(uitest::PumpUntil([&] { return !wnd->HasPendingHandOffs(); }, 10000));
        }
        Sent sent;
        std::istringstream lines(ReadAll(resultFile));
        std::string first;
        std::getline(lines, first);
        sent.delivered = first.find("sent=1") != std::string::npos;
        const size_t r = first.find("result=");
        if (r != std::string::npos) sent.result = std::atoll(first.c_str() + r + 7);
        const size_t t = first.find("took=");
        if (t != std::string::npos) sent.tookMs = std::atoll(first.c_str() + t + 5);
        std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
        if (!rest.empty()) sent.answers.push_back(rest);
        return sent;
    }
};

struct CommandLineCase {
    const char* name;
    ULONG_PTR dwData;
    std::string payload;
    const wchar_t* expected; // null: nothing is opened
};

TEST_F(CopyData, CommandLinesAreReadWithinTheirBytes) {
    Create();
    const std::string korean = vek::text::WideToCodePage(949, L"가나 다.avi");
    const CommandLineCase cases[] = {
        {"utf16 with terminator", 9999, Utf16(L"/films/a b.mkv", true), L"OpenCmdLine /films/a b.mkv"},
        {"utf16 without terminator", 9999, Utf16(L"/films/c.mkv", false), L"OpenCmdLine /films/c.mkv"},
        {"odd byte count", 9999, Utf16(L"ab", false) + "x", L"OpenCmdLine ab"},
        {"code page 949", 9998, korean, L"OpenCmdLine 가나 다.avi"},
        {"empty 949 text", 9998, std::string(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wnd->calls.clear();
        const Sent sent = Send(c.dwData, c.payload);
        EXPECT_TRUE(sent.delivered);
        EXPECT_EQ(sent.result, 1);
        if (c.expected) {
            EXPECT_EQ(wnd->Count(L"OpenCmdLine"), 1u);
            EXPECT_TRUE(wnd->Has(c.expected)) << (wnd->calls.empty() ? "" : vek::text::WideToUtf8(wnd->calls[0]));
        } else {
            EXPECT_EQ(wnd->Count(L"OpenCmdLine"), 0u);
        }
        EXPECT_TRUE(sent.answers.empty());
    }
}

// A second start handing over while the first line's open has its box up
// (a refused file) waits; what that open posts when its box ends (the
// close after a refused file) is handled before the next line opens, which
// it would otherwise close at once.
TEST_F(CopyData, WhatAnOpenPostsComesBeforeTheNextHandedOverLine) {
    Create();
    wnd->calls.clear();
    wnd->onOpenCmdLine = [&](const std::wstring& text) {
        if (text.find(L"refused.mp4") == std::wstring::npos) return;
        // The box's loop: the next start hands over meanwhile.
        const Sent second = Send(9999, Utf16(L"/films/next.mp4", true), "self", false);
        EXPECT_TRUE(second.delivered);
        uitest::PumpFor(200); // the box stays up a moment after the hand-over
        EXPECT_TRUE(wnd->HasPendingHandOffs());
        wnd->PostMessage(WM_COMMAND, ID_STOP, 0);
    };
    EXPECT_TRUE(Send(9999, Utf16(L"/films/refused.mp4", true)).delivered);
    EXPECT_TRUE(uitest::PumpUntil([&] { return wnd->Has(L"OpenCmdLine /films/next.mp4"); }, 10000));
    const auto at = [&](const std::wstring& text) {
        return std::find(wnd->calls.begin(), wnd->calls.end(), text) - wnd->calls.begin();
    };
    EXPECT_LT(at(L"OpenCmdLine /films/refused.mp4"), at(L"OnStop"));
    EXPECT_LT(at(L"OnStop"), at(L"OpenCmdLine /films/next.mp4"));
    wnd->onOpenCmdLine = nullptr;
}

// A command line from another process (a second start of the player) brings
// the window back and to the front; one sent from inside the player does not.
TEST_F(CopyData, ACommandLineFromAnotherProcessRaisesTheWindow) {
    Create();
    wnd->ShowWindow(SW_SHOW);
    wnd->ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(wnd->IsIconic());
    const std::string text = Utf16(L"/films/own.mkv", true);
    COPYDATASTRUCT own{9999, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
    wnd->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&own));
    EXPECT_TRUE(wnd->Has(L"OpenCmdLine /films/own.mkv"));
    EXPECT_TRUE(wnd->IsIconic());
    const Sent sent = Send(9999, Utf16(L"/films/second start.mkv", true));
    EXPECT_TRUE(sent.delivered);
    EXPECT_TRUE(wnd->Has(L"OpenCmdLine /films/second start.mkv"));
    EXPECT_FALSE(wnd->IsIconic());
    EXPECT_EQ(GetForegroundWindow(), wnd->m_hWnd);
}

std::string Xml(const std::string& actions, const std::string& id = "7") {
    return "<vekplayer id=\"" + id + "\">" + actions + "</vekplayer>";
}

constexpr ULONG_PTR kXmlBytes = 0x70001F40;
constexpr ULONG_PTR kXmlUtf16 = 0x50001F40;

TEST_F(CopyData, DocumentsAreAnsweredToTheirSender) {
    Create();
    g_setting.nVolume = 83;
    g_setting.bMute = 1;
    wnd->playlist = {L"/m/a & b.mkv", L"/m/<c>.mp4", L"/m/d.ogg"};
    wnd->mediaTitle = L"Film";
    wnd->position = 125 * 10000000LL;
    wnd->duration = 3600 * 10000000LL;
    wnd->hasGraph = true;
    wnd->playbackState = 4;

    struct XmlCase {
        const char* name;
        ULONG_PTR dwData;
        std::string payload;
        std::string expectedAnswer; // the whole answer after "<?xml ...?>\n"
        std::vector<std::wstring> calls;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UNICODE\"?>\n";
    const XmlCase cases[] = {
        {"volume, bytes", kXmlBytes, Xml("<action command=\"getvolume\"/>"),
         "<vekplayer id=\"7\">\n<result command='getvolume'>\n<volume>83</volume>\n<mute>on</mute>\n</result>\n</vekplayer>",
         {}},
        {"two actions in order, utf16", kXmlUtf16,
         Utf16(vek::text::Utf8ToWide(Xml("<action command=\"stop\"/><action command=\"setpos\" pos=\"42\"/>")), true),
         "<vekplayer id=\"7\">\n<result command='stop'>\nok\n</result>\n<result command='setpos'>\nok\n</result>\n</vekplayer>",
         {L"StopPlayback", L"SeekWithOsd 42"}},
        {"unknown command has no block", kXmlBytes, Xml("<action command=\"explode\"/><action command=\"pause\"/>"),
         "<vekplayer id=\"7\">\n<result command='pause'>\nok\n</result>\n</vekplayer>", {L"PauseGraph"}},
        {"list entries escaped", kXmlBytes, Xml("<action command=\"getlist\"/>"),
         "<vekplayer id=\"7\">\n<result command='getlist'>\n"
         "<entry><index>0</index><title>/m/a &amp; b.mkv</title></entry>\n"
         "<entry><index>1</index><title>/m/&lt;c&gt;.mp4</title></entry>\n"
         "<entry><index>2</index><title>/m/d.ogg</title></entry>\n</result>\n</vekplayer>",
         {}},
        {"play with an index selects it", kXmlBytes, Xml("<action command=\"play\" index=\"2\"/>"),
         "<vekplayer id=\"7\">\n<result command='play'>\nok\n</result>\n</vekplayer>",
         {L"SelectPlaylistEntry 2", L"StartPlayback"}},
        {"play with index equal to the count keeps the entry", kXmlBytes, Xml("<action command=\"play\" index=\"3\"/>"),
         "<vekplayer id=\"7\">\n<result command='play'>\nok\n</result>\n</vekplayer>", {L"StartPlayback"}},
        {"state while playing", kXmlBytes, Xml("<action command=\"getstate\"/>"),
         "<vekplayer id=\"7\">\n<result command='getstate'>\n<state>play</state>\n<time>125</time>\n"
         "<duration>3600</duration>\n</result>\n</vekplayer>",
         {}},
        {"id echoed escaped", kXmlBytes, Xml("<action command=\"getvolume\"/>", "a&amp;&lt;b"),
         "<vekplayer id=\"a&amp;&lt;b\">\n<result command='getvolume'>\n<volume>83</volume>\n<mute>on</mute>\n"
         "</result>\n</vekplayer>",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wnd->calls.clear();
        const Sent sent = Send(c.dwData, c.payload);
        EXPECT_TRUE(sent.delivered);
        EXPECT_EQ(sent.result, 1);
        ASSERT_EQ(sent.answers.size(), 1u);
        EXPECT_EQ(sent.answers[0], "50001f42 " + head + c.expectedAnswer + "\n");
        for (const auto& call : c.calls) EXPECT_TRUE(wnd->Has(call)) << vek::text::WideToUtf8(call);
    }
}

TEST_F(CopyData, BrokenOrOversizedDocumentsAreRefusedWithoutAnswer) {
    Create();
    const std::string fits = Xml("<action command=\"getvolume\"/>" + std::string(1039 - Xml("<action command=\"getvolume\"/>").size(), ' '));
    ASSERT_EQ(fits.size(), 1039u);
    const std::string tooLong = fits + "  ";
    struct BadCase {
        const char* name;
        ULONG_PTR dwData;
        std::string payload;
        long long result;
    };
    const BadCase cases[] = {
        {"1041 bytes", kXmlBytes, tooLong, 0},
        {"1041 bytes as utf16", kXmlUtf16, Utf16(vek::text::Utf8ToWide(tooLong), true), 0},
        {"1039 bytes and the terminator fit", kXmlBytes, fits, 1},
        {"malformed", kXmlBytes, "<vekplayer id=\"1\"><action command=\"getvolume\"></vekplayer", 0},
        {"no vekplayer root", kXmlBytes, "<player><action command=\"getvolume\"/></player>", 0},
        {"other encoding nibble", 0x30001F40, Xml("<action command=\"getvolume\"/>"), 0},
        {"unknown dwData", 1234, "anything", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sent sent = Send(c.dwData, c.payload);
        EXPECT_TRUE(sent.delivered);
        EXPECT_EQ(sent.result, c.result);
        EXPECT_EQ(sent.answers.empty(), c.result == 0);
    }
}

TEST_F(CopyData, AnswerGoesOnlyToAWindowOfTheSendingProcess) {
    Create();
    ScratchFolder scratch;
    const std::string handleFile = vek::text::WideToUtf8(scratch.Path()) + "/bystander";
    HANDLE bystander = vek::SpawnProcess(SenderPath(), {L"bystander", vek::text::Utf8ToWide(handleFile), L"3000"});
    ASSERT_NE(bystander, nullptr);
    ASSERT_TRUE(uitest::PumpUntil([&] { return std::filesystem::exists(handleFile); }, 10000));
    std::string handle = ReadAll(handleFile);
    while (!handle.empty() && (handle.back() == '\n' || handle.back() == '\r')) handle.pop_back();

    const Sent claimed = Send(kXmlBytes, Xml("<action command=\"stop\"/>"), handle);
    EXPECT_TRUE(claimed.delivered);
    EXPECT_EQ(claimed.result, 1); // the actions run
    EXPECT_TRUE(wnd->Has(L"StopPlayback"));
    EXPECT_TRUE(claimed.answers.empty());
    const Sent unclaimed = Send(kXmlBytes, Xml("<action command=\"stop\"/>"), "none");
    EXPECT_EQ(unclaimed.result, 1);
    EXPECT_TRUE(unclaimed.answers.empty());

    ASSERT_TRUE(uitest::PumpUntil([&] { return WaitForSingleObject(bystander, 0) == WAIT_OBJECT_0; }, 15000));
    CloseHandle(bystander);
    EXPECT_EQ(ReadAll(handleFile + ".got"), "");
}

// A requester whose window takes no message: the document's actions run and
// the request is answered at once; the reply that cannot be delivered waits
// on a thread of its own (before, the window waited 10 s for it, and the
// requester's send with it).
TEST_F(CopyData, ARequesterThatDoesNotTakeItsReplyHoldsUpNothing) {
    Create();
    const Sent sent = Send(kXmlBytes, Xml("<action command=\"stop\"/>"), "deaf");
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(sent.result, 1);
    EXPECT_TRUE(wnd->Has(L"StopPlayback"));
    ASSERT_GE(sent.tookMs, 0);
    EXPECT_LE(sent.tookMs, 1000);
}

// Before the window is made (its first open may be asking something) a
// command line is taken and waits; a command document is not. While the
// window closes nothing is taken.
TEST_F(CopyData, BeforeCreationLinesWaitAndWhileExitingNothingIsTaken) {
    Create();
    wnd->m_bCreated = 0;
    Sent sent = Send(9999, Utf16(L"/films/a.mkv", true));
    EXPECT_EQ(sent.result, 1);
    sent = Send(kXmlBytes, Xml("<action command=\"getvolume\"/>"));
    EXPECT_EQ(sent.result, 0);
    EXPECT_TRUE(sent.answers.empty());
    uitest::PumpFor(300);
    EXPECT_EQ(wnd->Count(L"OpenCmdLine"), 0u) << "a line ran before the window was made";
    wnd->m_bCreated = 1;
    EXPECT_TRUE(uitest::PumpUntil([&] { return wnd->Has(L"OpenCmdLine /films/a.mkv"); }, 10000));

    wnd->calls.clear();
    wnd->m_bExiting = 1;
    sent = Send(9999, Utf16(L"/films/b.mkv", true));
    EXPECT_EQ(sent.result, 0);
    sent = Send(kXmlBytes, Xml("<action command=\"getvolume\"/>"));
    EXPECT_EQ(sent.result, 0);
    EXPECT_TRUE(sent.answers.empty());
    uitest::PumpFor(300);
    EXPECT_EQ(wnd->Count(L"OpenCmdLine"), 0u);
}

// A top-level window of this thread that `owner` owns (a box it shows).
HWND OwnedPopupOf(HWND owner) {
    struct Search {
        HWND owner;
        HWND found = nullptr;
    } search{owner};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (h == s->owner || GetWindow(h, GW_OWNER) != s->owner || !IsWindowVisible(h)) return TRUE;
            s->found = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What happens while a box of the window is up: `during` runs from inside the
// box's modal loop; then the box is ended (or, failing that, after a bound).
struct BoxScene {
    std::function<void()> during;
    HWND owner = nullptr;
    bool ran = false;
};
BoxScene* g_boxScene = nullptr;

void ShowBoxWhile(HWND owner, std::function<void()> during) {
    BoxScene scene{std::move(during), owner};
    g_boxScene = &scene;
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        BoxScene& scene = *g_boxScene;
        if (scene.ran) return;
        const HWND box = OwnedPopupOf(scene.owner);
        if (!box) return;
        KillTimer(nullptr, id);
        scene.ran = true;
        scene.during();
        EndDialog(box, IDOK);
    });
    MessageDlg(owner, L"A box of the player", L"Box", 0, 0);
    g_boxScene = nullptr;
    EXPECT_TRUE(scene.ran);
}

// A second start hands its file over while a box of the player is up: it is
// answered at once, and the file opens once the box is gone.
TEST_F(CopyData, ACommandLineDuringABoxIsAnsweredAtOnceAndRunsAfterIt) {
    Create();
    Sent sent;
    bool ranDuringTheBox = true;
    ShowBoxWhile(wnd->m_hWnd, [&] {
        sent = Send(9999, Utf16(L"/films/during the box.mkv", true), "self", false);
        uitest::PumpFor(300);
        ranDuringTheBox = wnd->Count(L"OpenCmdLine") != 0;
    });
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(sent.result, 1);
    EXPECT_FALSE(ranDuringTheBox) << "the line ran inside the box's loop";
    EXPECT_TRUE(uitest::PumpUntil([&] { return wnd->Has(L"OpenCmdLine /films/during the box.mkv"); }, 10000));
}

// The real command line of the window: a link from outside with a refused
// part shows a box about it. The second start that handed the link over is
// answered before that box, never held until someone dismisses it.
class RealCommandLineWnd : public TestMainWnd {
public:
    int OpenCmdLine(const std::wstring& text) override {
        Record(L"OpenCmdLine " + text);
        return CBaseWnd::OpenCmdLine(text);
    }
};

TEST_F(CopyData, ARefusedLinkIsAnsweredBeforeItsBox) {
    wnd = std::make_unique<RealCommandLineWnd>();
    Create();
    // Ends the refusal box once the sender has its answer, or after a bound
    // (the sender is then still waiting: the failure below tells).
    struct Watch {
        HWND owner;
        HANDLE sender = nullptr;
        bool boxSeen = false;
        bool senderDoneBeforeBoxEnded = false;
        DWORD firstSeen = 0;
    };
    static Watch* s_watch = nullptr;
    Watch watch{wnd->m_hWnd};
    s_watch = &watch;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        Watch& w = *s_watch;
        const HWND box = OwnedPopupOf(w.owner);
        if (!box) return;
        if (!w.boxSeen) w.firstSeen = GetTickCount();
        w.boxSeen = true;
        const bool senderDone = w.sender && WaitForSingleObject(w.sender, 0) == WAIT_OBJECT_0;
        if (senderDone || GetTickCount() - w.firstSeen > 10000) {
            w.senderDoneBeforeBoxEnded = senderDone;
            EndDialog(box, IDOK);
        }
    });
    ScratchFolder scratch;
    const std::string payloadFile = vek::text::WideToUtf8(
        scratch.File(L"payload", Utf16(L"vekcmd:///navweb http://example.invalid/", true)));
    const std::string resultFile = vek::text::WideToUtf8(scratch.Path()) + "/result";
    // The command line's code, 9999, in hex.
    watch.sender = vek::SpawnProcess(SenderPath(), {L"270f", vek::text::Utf8ToWide(payloadFile),
                                                    vek::text::Utf8ToWide(resultFile), L"self"});
    ASSERT_NE(watch.sender, nullptr);
    EXPECT_TRUE(
        uitest::PumpUntil([&] { return WaitForSingleObject(watch.sender, 0) == WAIT_OBJECT_0; }, 30000));
    EXPECT_TRUE(uitest::PumpUntil([&] { return watch.boxSeen && !OwnedPopupOf(wnd->m_hWnd); }, 30000));
    KillTimer(nullptr, timer);
    s_watch = nullptr;
    CloseHandle(watch.sender);
    EXPECT_NE(ReadAll(resultFile).find("sent=1 result=1"), std::string::npos) << ReadAll(resultFile);
    EXPECT_TRUE(watch.boxSeen) << "the refused link was not reported";
    EXPECT_TRUE(watch.senderDoneBeforeBoxEnded) << "the sender waited for the box";
}

TEST_F(CopyData, CaptureLandsInThePrivateTemporaryFolderAndWindowPositionIsClamped) {
    Create();
    const Sent capture = Send(kXmlBytes, Xml("<action command=\"capture\"/>"));
    ASSERT_EQ(capture.answers.size(), 1u);
    const std::string folder = vek::text::WideToUtf8(Yul::GetTempFolder());
    const std::string block = "<result command='capture'>\n";
    const size_t at = capture.answers[0].find(block);
    ASSERT_NE(at, std::string::npos);
    std::string path = capture.answers[0].substr(at + block.size());
    path = path.substr(0, path.find('\n'));
    EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".jpg");
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);

    const Sent move = Send(kXmlBytes, Xml("<action command=\"setwindowpos\" x=\"30\" y=\"40\" width=\"5\" height=\"-9\"/>"
                                          "<action command=\"getwindowpos\" related=\"a'b\"/>"));
    ASSERT_EQ(move.answers.size(), 1u);
    // The size is raised to the window's minimum (the loaded skin's, else 200 by 200).
    const std::string least = "<width>" + std::to_string(wnd->m_nMinTrackWidth) + "</width>\n<height>" +
                              std::to_string(wnd->m_nMinTrackHeight) + "</height>\n</result>";
    EXPECT_NE(move.answers[0].find("<result command='setwindowpos'>\n<fullscreen>0</fullscreen>\n<x>30</x>\n<y>40</y>\n" +
                                   least),
              std::string::npos)
        << move.answers[0];
    EXPECT_NE(move.answers[0].find("<result command='getwindowpos' related='a&apos;b'>"), std::string::npos);

    g_setting.nScreenMode = 1;
    g_setting.rcWindowMode = RECT{10, 20, 330, 260};
    const Sent full = Send(kXmlBytes, Xml("<action command=\"setwindowpos\" fullscreen=\"1\"/>"));
    ASSERT_EQ(full.answers.size(), 1u);
    EXPECT_TRUE(wnd->Has(L"EnterFullScreen"));
    EXPECT_NE(full.answers[0].find("<fullscreen>1</fullscreen>\n<x>10</x>\n<y>20</y>\n<width>320</width>\n<height>240</height>"),
              std::string::npos);
}

TEST(CopyDataPayload, ReadingRulesOfThePayload) {
    EXPECT_EQ(mainwnd::CopiedUtf16Text(nullptr, 10), L"");
    const std::string abc = Utf16(L"abc", false);
    EXPECT_EQ(mainwnd::CopiedUtf16Text(abc.data(), 5), L"ab");
    EXPECT_EQ(mainwnd::CopiedBytes("ab\0cd", 5), "ab");
    std::string doc;
    EXPECT_FALSE(mainwnd::CopiedXmlDocument(0x70001F40, "", 0, doc));
    EXPECT_TRUE(mainwnd::CopiedXmlDocument(0x70001F40, "<a/>", 4, doc));
    EXPECT_EQ(doc, "<a/>");
    EXPECT_EQ(mainwnd::PlaybackStateLine(5), L"<state>buffering</state>\n");
    EXPECT_EQ(mainwnd::PlaybackStateLine(9), L"<state>error</state>\n");
}

} // namespace copydata_test
