// Opening generated media through the window's open path with the real engine:
// the thread of each open, the graph kind, the load states, failures, the
// subtitle search, the start and resume positions, the close of an open that
// hangs and of one whose completion is still queued, and the log record.

#include "app/LogFile.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "dialogs/PluginDsp.h"
#include "online/browser/ShockwaveFlash.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Folders.h"
#include "subtitle/ISubtitle.h"
#include "tests/mainwnd/media/OpenPathTestSupport.h"
#include "tests/online/FakeFlashPlayers.h"
#include "tests/platform/net/TestServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace openpath_engine_test {

using openpathtest::OpenPathFixture;
namespace fs = std::filesystem;

class OpenPathEngine : public OpenPathFixture {};

TEST_F(OpenPathEngine, LocalMediaOpensOnTheUiThreadPlaysAndCloses) {
    for (const char* kind : {"mkv", "mp4", "mp3"}) {
        SCOPED_TRACE(kind);
        const std::string path = openpathtest::AgedSample(kind);
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        // The graph thread runs, but a local file opens where it is asked for
        // and is complete when the call returns.
        EXPECT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L""), 1);
        EXPECT_EQ(wnd->State(), MLS_OPEN);
        EXPECT_EQ(wnd->m_bOpenOnGraphThread.load(), 0);
        ASSERT_NE(wnd->Graph(), nullptr);
        EXPECT_EQ(wnd->Graph()->GetGraphKind(), GraphKindFile);
        EXPECT_EQ(wnd->GetCurrentMediaPath(), vek::text::Utf8ToWide(path));
        EXPECT_FALSE(wnd->GetMediaTitle().empty()); // the graph's display title
        EXPECT_TRUE(WaitPlaying());
        EXPECT_EQ(wnd->Graph()->HasVideo(), std::string(kind) != "mp3");
        EXPECT_EQ(wnd->m_bAudioOnly, std::string(kind) == "mp3" ? 1 : 0);
        EXPECT_TRUE(wnd->errorBoxes.empty());

        CloseAndWait(TRUE);
        EXPECT_EQ(wnd->m_pOpenMediaSrc, nullptr);
        EXPECT_FALSE(wnd->Graph()->HasGraph());
        EXPECT_EQ(wnd->GetCurrentMediaPath(), L"");
    }
    EXPECT_FALSE(wnd->m_streamer.IsModuleLoaded()) << "playing files needs no streaming-service helper";
}

TEST_F(OpenPathEngine, WithThreadedOpeningALocalFileOpensOnTheGraphThread) {
    const std::string path = openpathtest::AgedSample("mp4");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.bEnableThreadForOpening = 1;
    EXPECT_EQ(wnd->OpenMediaItem(L"Title", vek::text::Utf8ToWide(path), 1, L""), 1);
    // Handed over: nobody waits for the posted open.
    EXPECT_EQ(wnd->m_bOpenOnGraphThread.load(), 1);
    const std::vector<int> seen = [&] {
        std::vector<int> states{wnd->State()};
        mainwndtest::PumpUntilTrue(
            [&] {
                if (states.back() != wnd->State()) states.push_back(wnd->State());
                return wnd->State() == MLS_OPEN;
            },
            60000);
        return states;
    }();
    EXPECT_EQ(seen.front(), MLS_OPENING);
    EXPECT_EQ(seen.back(), MLS_OPEN);
    EXPECT_EQ(wnd->GetMediaTitle(), L"Title");
    EXPECT_TRUE(WaitPlaying());
    // The close runs on the graph thread, where the media was opened.
    CloseAndWait(TRUE);
    EXPECT_EQ(wnd->m_bOpenOnGraphThread.load(), 0);
    EXPECT_FALSE(wnd->Graph()->HasGraph());
}

TEST_F(OpenPathEngine, AnHttpSourceAlwaysOpensOnTheGraphThread) {
    const std::string path = openpathtest::AgedSample("mp4");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    nettest::HttpServer server([&](const nettest::HttpRequest&, nettest::Peer& peer) {
        peer.Respond(200, bytes, {{"Content-Type", "video/mp4"}});
    });
    EXPECT_EQ(wnd->OpenMediaItem(L"", server.WideUrl("/clip.mp4"), 1, L""), 1);
    EXPECT_EQ(wnd->m_bOpenOnGraphThread.load(), 1);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() != MLS_OPENING; }, 60000));
    EXPECT_GT(server.Connections(), 0);
    CloseAndWait(TRUE);
}

TEST_F(OpenPathEngine, AZeroSizeFileShowsItsErrorAndAMissingFileLeavesNothingOpen) {
    const std::string empty = mediatest::TempDir() + "/media-empty.mp4";
    std::ofstream(empty).close();
    EXPECT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(empty), 1, L""), 0);
    EXPECT_EQ(wnd->State(), MLS_CLOSED);
    ASSERT_EQ(wnd->errorBoxes.size(), 1u);
    EXPECT_NE(wnd->errorBoxes[0].find(L"0KB"), std::wstring::npos);

    EXPECT_EQ(wnd->OpenMediaItem(L"", L"/nonexistent/media-missing.mkv", 1, L""), 0);
    EXPECT_EQ(wnd->State(), MLS_CLOSED);
    EXPECT_FALSE(wnd->Graph() && wnd->Graph()->HasGraph());
    // The window goes on: a real file opens after the failures.
    const std::string path = openpathtest::AgedSample("mkv");
    if (path.empty()) return;
    OpenAndWait(path);
}

// With the built-in filters off, an opened file brings the warning until its
// box is ticked; with them on, or once ticked, nothing is asked.
TEST_F(OpenPathEngine, DisabledBuiltInFiltersAreWarnedAboutUntilTheBoxIsTicked) {
    const std::string path = openpathtest::AgedSample("mp3");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring wide = vek::text::Utf8ToWide(path);
    struct Case {
        int notUseYvf, notUseYaf, notify, check;
        size_t boxes;
        int notifyAfter;
    };
    for (const Case& c : {Case{1, 0, 1, 0, 1, 1}, Case{0, 1, 1, 1, 1, 0}, Case{1, 1, 0, -1, 0, 0},
                          Case{0, 0, 1, -1, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.notUseYvf << c.notUseYaf << c.notify);
        g_setting.bNotUseYVF = c.notUseYvf;
        g_setting.bNotUseYAF = c.notUseYaf;
        g_setting.bNotifyFastPlayMode = c.notify;
        ClearMessageDlgScript();
        if (c.check >= 0) QueueMessageDlgAnswer(IDOK, c.check);
        EXPECT_EQ(wnd->OpenMediaItem(L"", wide, 1, L""), 1);
        const std::vector<MessageDlgShown> shown = MessageDlgsShown();
        ASSERT_EQ(shown.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(shown[0].caption, L"Alert");
            EXPECT_NE(shown[0].text.find(L"Internal filters are disabled."), std::wstring::npos);
            EXPECT_NE(shown[0].flags & MESSAGEDLG_CHECKBOX, 0u);
        }
        EXPECT_EQ(g_setting.bNotifyFastPlayMode, c.notifyAfter);
        wnd->RequestCloseMedia(TRUE);
    }
    g_setting.bNotUseYVF = g_setting.bNotUseYAF = 0;
    ClearMessageDlgScript();
}

TEST_F(OpenPathEngine, RefusedRequests) {
    EXPECT_EQ(wnd->OpenMediaItem(L"", L"vekfile:blank", 1, L""), 0);
    EXPECT_EQ(wnd->State(), MLS_CLOSED);
    EXPECT_EQ(wnd->m_pOpenMediaSrc, nullptr);
    EXPECT_EQ(wnd->RequestOpen(nullptr), 0);
    openpathtest::OpenWnd unmade;
    EXPECT_EQ(unmade.OpenMediaItem(L"", L"/x.mkv", 1, L""), 0);
}

// A path or subtitle holding a NUL would open the file named before the NUL
// and take that file's neighbour for its bookmark file: it is refused, shown
// with the NUL marked, and nothing is opened or touched.
TEST_F(OpenPathEngine, APathHoldingANulIsRefused) {
    const std::string sample = openpathtest::AgedSample("mkv");
    if (sample.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    mainwndtest::ScratchFolder folder;
    const std::wstring movie = folder.Path() + L"/movie.mkv";
    fs::copy_file(sample, vek::text::WideToUtf8(movie));
    const std::wstring nul(1, L'\0');
    const std::pair<std::wstring, std::wstring> requests[] = {{movie + nul + L".x", L""},
                                                              {movie, movie + nul + L".srt"}};
    for (const auto& [path, subtitle] : requests) {
        wnd->errorBoxes.clear();
        EXPECT_EQ(wnd->OpenMediaItem(L"", path, 1, subtitle), 0);
        EXPECT_EQ(wnd->State(), MLS_CLOSED);
        ASSERT_EQ(wnd->errorBoxes.size(), 1u);
        EXPECT_NE(wnd->errorBoxes[0].find(L"movie.mkv\uFFFD"), std::wstring::npos);
        wnd->RequestCloseMedia(TRUE);
    }
    EXPECT_TRUE(fs::exists(vek::text::WideToUtf8(movie)));
}

TEST_F(OpenPathEngine, ATriggerOnlyEntryOfAnUnknownSourceDispatchesItsTriggerAndEnds) {
    const std::string junk = mediatest::TempDir() + "/media-junk.bin";
    std::ofstream(junk) << std::string(4096, 'q');
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(junk);
    request->m_bTriggerOnly = 1;
    request->m_strTrigger = L"http://127.0.0.1:9/trigger";
    request->m_nTriggerType = 4;
    request->m_bEndTriggerSent = 1;
    EXPECT_EQ(wnd->RequestOpen(request), 0);
    ASSERT_EQ(wnd->triggers.size(), 1u);
    EXPECT_EQ(wnd->triggers[0].first, L"http://127.0.0.1:9/trigger");
    EXPECT_EQ(wnd->triggers[0].second, 4);
    EXPECT_EQ(wnd->State(), MLS_CLOSED);
    EXPECT_FALSE(wnd->Graph()->HasGraph());
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, wnd->m_hWnd, WM_VEK_PBEOF, WM_VEK_PBEOF, PM_REMOVE));
}

// Another thread of the program hands an open to the window by message; the
// open runs on the UI thread and its answer comes back to the sender.
TEST_F(OpenPathEngine, AnOpenSentFromAnotherThreadRunsOnTheWindow) {
    const std::string junk = mediatest::TempDir() + "/media-thread-junk.bin";
    std::ofstream(junk) << std::string(4096, 'q');
    COpenMediaSrc request;
    request.m_strPath = vek::text::Utf8ToWide(junk);
    request.m_bTriggerOnly = 1;
    request.m_strTrigger = L"http://127.0.0.1:9/thread-trigger";
    request.m_nTriggerType = 2;
    request.m_bEndTriggerSent = 1;
    std::atomic<bool> done{false};
    std::atomic<LRESULT> answer{-1};
    const HWND window = wnd->m_hWnd;
    std::thread sender([&] {
        answer = ::SendMessageW(window, WM_OPENMEDIAFROMTHREAD, reinterpret_cast<WPARAM>(&request), 0);
        done = true;
    });
    const bool finished = mainwndtest::PumpUntilTrue([&] { return done.load(); }, 20000);
    sender.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(answer.load(), 0);
    ASSERT_EQ(wnd->triggers.size(), 1u);
    EXPECT_EQ(wnd->triggers[0].first, L"http://127.0.0.1:9/thread-trigger");
    EXPECT_EQ(wnd->triggers[0].second, 2);
    EXPECT_EQ(wnd->State(), MLS_CLOSED);
}

TEST_F(OpenPathEngine, SubtitlesTheRequestNamesWinOverTheOneBesideTheMedia) {
    const std::string media = mediatest::MakeMedia(
        "media-subbed.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=4", "-c:v", "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    fs::last_write_time(media, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string beside = media.substr(0, media.size() - 4) + ".smi";
    std::ofstream(beside) << "<SAMI><BODY><SYNC Start=0><P Class=KRCC>beside\n</BODY></SAMI>\n";
    const std::string named = mediatest::TempDir() + "/media-named.smi";
    std::ofstream(named) << "<SAMI><BODY><SYNC Start=0><P Class=KRCC>named\n</BODY></SAMI>\n";

    OpenAndWait(media);
    EXPECT_NE(wnd->GetSubtitle(), nullptr) << "the subtitle beside the media was not found";
    EXPECT_EQ(wnd->GetRequestSubtitlePath(), vek::text::Utf8ToWide(beside));
    EXPECT_EQ(wnd->m_bEmbeddedSubtitle, 0);
    wnd->RequestCloseMedia(TRUE);
    EXPECT_EQ(wnd->GetSubtitle(), nullptr);

    OpenAndWait(media, vek::text::Utf8ToWide(named));
    EXPECT_NE(wnd->GetSubtitle(), nullptr);
    EXPECT_EQ(wnd->GetRequestSubtitlePath(), vek::text::Utf8ToWide(named));
    // The title says a subtitle came with the media.
    EXPECT_NE(wnd->m_pOpenMediaSrc->m_strTitle.find(L"[Subtitle]"), std::wstring::npos);
    EXPECT_FALSE(wnd->m_pOpenMediaSrc->m_strPlainTitle.empty());
}

// A skin with the advertisement movie, with a Flash player registered: each
// finished open tells the movie which service stream plays, and a local file
// clears what it was told before.
TEST_F(OpenPathEngine, TheAdvertisementMovieIsToldNoServiceStreamForALocalFile) {
    const std::string path = openpathtest::AgedSample("mp4");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    flashtest::VariableRecordingFlash player;
    DWORD cookie = 0;
    ASSERT_EQ(vek::com::RegisterClass(
                  CLSID_ShockwaveFlash,
                  [&](IUnknown*, REFIID riid, void** ppv) { return player.QueryInterface(riid, ppv); },
                  &cookie),
              S_OK);
    const fs::path skin = fs::path(vek::text::WideToUtf8(vek::UserMirrorFolder())) / "SKINS" / "admovie.vps";
    fs::create_directories(skin);
    std::ofstream(skin / "SKIN.XML") << R"(<?xml version="1.0" encoding="utf-8"?>
<YXSkin Version="1.0">
  <MainWindow Style="popup"/>
  <SkinWindow Width="400" Height="300" BkgndColor="#203040">
    <PreDefine>
      <DefineControlID ID="SKIN_VIDEO" Value="500"/>
    </PreDefine>
    <ControlDefine>
      <FlashControl ID="ID_AD_FLASH" Align="right" Width="40"/>
      <WindowControl ID="SKIN_VIDEO" Align="client"/>
    </ControlDefine>
  </SkinWindow>
</YXSkin>
)";
    ASSERT_NE(wnd->ChangeSkin(L"admovie.vps", L"SKIN.XML"), 0);
    player.values[L"VEK_TVINFO"] = L"vekp2p://earlier";
    OpenAndWait(path);
    EXPECT_EQ(std::count(player.variables.begin(), player.variables.end(), L"VEK_TVINFO="), 1);
    EXPECT_EQ(player.values[L"VEK_TVINFO"], L"");
    wnd->RequestCloseMedia(TRUE);
    wnd->DestroyWindow();
    wnd.reset();
    EXPECT_EQ(vek::com::RevokeClass(cookie), S_OK);
    std::error_code ec;
    fs::remove_all(skin, ec);
}

TEST_F(OpenPathEngine, StartPositionAndTheResumePositionKeptAtClose) {
    const std::string path = mainwndtest::MakeBarsAndTone("media-forty.mp4", 40);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring wide = vek::text::Utf8ToWide(path);

    auto* request = new COpenMediaSrc;
    request->m_strPath = wide;
    request->m_llStartPos = 3 * 10000000LL;
    ASSERT_EQ(wnd->RequestOpen(request), 1);
    EXPECT_GE(wnd->GetPositionSeconds(), 2.9);
    // Closed with more than 30 s left: the position is kept.
    ASSERT_TRUE(wnd->SeekTo(5, 0));
    wnd->RequestCloseMedia(TRUE);
    int stored = -1;
    ASSERT_TRUE(g_setting.GetRecentMediaPosition(wide, stored));
    EXPECT_EQ(stored, 5);

    // Reopened with the recent position on: 5 s before it.
    g_setting.bUseRecentFilePosition = 1;
    OpenAndWait(path);
    EXPECT_NEAR(wnd->GetPositionSeconds(), 0.0, 0.6);
    ASSERT_TRUE(wnd->SeekTo(10, 0)); // exactly 30 s left
    wnd->RequestCloseMedia(TRUE);
    ASSERT_TRUE(g_setting.GetRecentMediaPosition(wide, stored));
    EXPECT_EQ(stored, 10);
    OpenAndWait(path);
    EXPECT_NEAR(wnd->GetPositionSeconds(), 5.0, 0.6);

    // Fewer than 30 s left: nothing to resume.
    ASSERT_TRUE(wnd->SeekTo(11, 0));
    wnd->RequestCloseMedia(TRUE);
    ASSERT_TRUE(g_setting.GetRecentMediaPosition(wide, stored));
    EXPECT_EQ(stored, 0);
}

TEST_F(OpenPathEngine, ACloseTakesTheQueuedCompletionOutSoItNeverRuns) {
    const std::string path = openpathtest::AgedSample("mp4");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.bEnableThreadForOpening = 1;
    ASSERT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L""), 1);
    // Sent messages are served, posted ones stay queued, until the completion waits.
    MSG msg;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!PeekMessageW(&msg, wnd->m_hWnd, WM_POST_OPENMEDIA, WM_POST_OPENMEDIA, PM_NOREMOVE)) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the open did not finish";
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, 0);
    }
    EXPECT_EQ(wnd->State(), MLS_OPENING);
    CloseAndWait(TRUE);
    EXPECT_FALSE(PeekMessageW(&msg, wnd->m_hWnd, WM_POST_OPENMEDIA, WM_POST_OPENMEDIA, PM_NOREMOVE));
    EXPECT_EQ(wnd->m_bFirstOpen, 1) << "the completion ran";
    EXPECT_EQ(wnd->m_nAbandonedGraphThreads, 0);
    EXPECT_FALSE(wnd->Graph()->HasGraph());
}

TEST_F(OpenPathEngine, ACloseGivesAHungOpenUpWithoutKillingItsThread) {
    std::atomic<int> waiting{0};
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wnd->makeParser = [&] { return std::make_unique<openpathtest::HeldParser>(release, waiting); };
    wnd->m_dwOpenStallLimitMs = 1000;
    const DWORD before = wnd->m_dwGraphThreadId;
    ASSERT_EQ(wnd->RequestOpen(openpathtest::MakeParsedLinkRequest()), 1);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return waiting.load() > 0; }, 20000));
    // The close request returns after a short wait; at the stall limit the
    // hung open's thread is given up and the close is done.
    wnd->RequestCloseMedia(TRUE);
    EXPECT_EQ(wnd->m_nAbandonedGraphThreads, 0);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return wnd->State() == MLS_CLOSED && !wnd->m_graphCloseDone; }, 15000))
        << "the close waited for the hung open; state " << wnd->State();
    EXPECT_EQ(wnd->m_nAbandonedGraphThreads, 1);
    // A new graph thread takes the next open.
    EXPECT_TRUE(wnd->HasGraphThread());
    EXPECT_NE(wnd->m_dwGraphThreadId, before);
    EXPECT_EQ(wnd->m_pOpenMediaSrc, nullptr);
    // The given-up open ends once its wait does.
    wnd->makeParser = nullptr;
    SetEvent(release);
    const std::string path = openpathtest::AgedSample("mkv");
    if (!path.empty()) {
        g_setting.bEnableThreadForOpening = 1;
        OpenAndWait(path);
        EXPECT_TRUE(WaitPlaying());
    }
    mainwndtest::PumpUntilTrue([] { return false; }, 300);
    CloseHandle(release);
}

TEST_F(OpenPathEngine, TheLogRecordDescribesTheOpenedMedia) {
    const std::string path = openpathtest::AgedSample("mp4");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring log = StartLog();
    ASSERT_FALSE(log.empty());
    OpenAndWait(path);
    // While the log is written the title carries the notice.
    EXPECT_EQ(wnd->GetMediaTitle().rfind(L"Log file is being recorded. - ", 0), 0u);
    const std::wstring title = wnd->m_pOpenMediaSrc->m_strTitle;
    CloseLog();
    std::ifstream in(fs::path(vek::text::WideToUtf8(log)), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    fs::remove(fs::path(vek::text::WideToUtf8(log)));
    const std::string narrowTitle = vek::text::WideToUtf8(title.substr(0, title.find(L'[')));
    for (const std::string& line :
         {std::string("*****************************\r\n"), "TITLE : " + narrowTitle, std::string("Filter List : \r\n1. "),
          std::string("\r\nVidio Info : \r\n"), std::string("\r\nAudio Info : \r\n1. FormatTag      : ")})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- in ---\n" << text;
}

TEST_F(OpenPathEngine, TheLoadedDspPluginReachesTheGraphOfEachOpenAndLeavesEveryGraphWhenFreed) {
    const std::string path = openpathtest::AgedSample("mp3");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring gain = CPlugin_dsp::PluginFolder() + L"dsp_vektest_testgainplugin.so";
    if (!fs::exists(fs::path(vek::text::WideToUtf8(gain))))
        GTEST_SKIP() << "the test DSP plug-in is not built";
    CPlugin_dsp* plugin = wnd->LoadDspPlugin(gain, 0);
    ASSERT_NE(plugin, nullptr);
    winampDSPModule* module = plugin->GetActiveModule();
    ASSERT_NE(module, nullptr);

    OpenAndWait(path);
    ASSERT_NE(wnd->Graph(), nullptr);
    EXPECT_EQ(wnd->Graph()->m_pDspPlugin.load(), module);
    EXPECT_TRUE(WaitPlaying());
    wnd->RequestCloseMedia(TRUE);

    // Freed, no graph object keeps the module of the unloaded library, and
    // the next open runs without one.
    wnd->FreeDspPlugin();
    for (CGraphMain* graph : wnd->m_pGraphs)
        if (graph) {
            EXPECT_EQ(graph->m_pDspPlugin.load(), nullptr);
        }
    OpenAndWait(path);
    EXPECT_EQ(wnd->Graph()->m_pDspPlugin.load(), nullptr);
}

// Another module of the plug-in in use, chosen while the audio thread is
// inside the old one's sample call: the old module quits only once the audio
// filter has let go of it, and a module the file does not have leaves the
// graph with none.
TEST_F(OpenPathEngine, AnotherDspModuleQuitsTheOldOneOnlyOnceTheAudioFilterLetItGo) {
    const std::string path = openpathtest::AgedSample("mp3");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring gain = CPlugin_dsp::PluginFolder() + L"dsp_vektest_testgainplugin.so";
    if (!fs::exists(fs::path(vek::text::WideToUtf8(gain))))
        GTEST_SKIP() << "the test DSP plug-in is not built";
    CPlugin_dsp* plugin = wnd->LoadDspPlugin(gain, 0);
    ASSERT_NE(plugin, nullptr);
    using HoldFn = void (*)();
    using CountFn = int (*)();
    auto holdNext = reinterpret_cast<HoldFn>(GetProcAddress(plugin->Module(), "TestGainHoldNext"));
    auto held = reinterpret_cast<CountFn>(GetProcAddress(plugin->Module(), "TestGainHeld"));
    auto quitsWhileInside =
        reinterpret_cast<CountFn>(GetProcAddress(plugin->Module(), "TestGainQuitsWhileInside"));
    ASSERT_TRUE(holdNext && held && quitsWhileInside);
    OpenAndWait(path);
    ASSERT_TRUE(WaitPlaying());
    struct Case {
        int index;
        bool hasModule;
    };
    for (const Case c : {Case{1, true}, Case{7, false}}) {
        SCOPED_TRACE(c.index);
        const int before = quitsWhileInside();
        holdNext();
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return held() != 0; }, 10000))
            << "no samples reached the plug-in";
        wnd->LoadDspPlugin(gain, c.index);
        EXPECT_EQ(quitsWhileInside(), before) << "the module quit while the audio thread was inside it";
        EXPECT_EQ(wnd->Graph()->m_pDspPlugin.load(), c.hasModule ? plugin->GetActiveModule() : nullptr);
        if (c.hasModule) EXPECT_NE(plugin->GetActiveModule(), nullptr);
        mainwndtest::PumpUntilTrue([&] { return held() == 0; }, 2000);
    }
    wnd->RequestCloseMedia(TRUE);
    wnd->FreeDspPlugin();
}

// A network AVI takes the SAMI file beside it on the server, and the
// upper-case name when the download of the lower-case one breaks off. The copy
// fetched into the temporary folder does not outlive the open.
TEST_F(OpenPathEngine, ANetworkAviTakesTheSamiFileBesideItOnTheServer) {
    const std::string path = openpathtest::AgedSample("avi");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string sami = "<SAMI><BODY><SYNC Start=0><P Class=KRCC>network cue\n</BODY></SAMI>\n";
    for (const bool lowerBreaksOff : {false, true}) {
        SCOPED_TRACE(lowerBreaksOff ? "the upper-case name" : "the lower-case name");
        std::atomic<int> lowerAsked{0};
        nettest::HttpServer server([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
            if (request.target == "/clip.avi") {
                peer.Respond(200, bytes, {{"Content-Type", "video/x-msvideo"}});
            } else if (request.target == "/clip.smi") {
                // The status probe is answered; the download itself breaks off.
                if (lowerBreaksOff && ++lowerAsked > 1) {
                    peer.Close();
                } else {
                    peer.Respond(200, sami, {{"Content-Type", "application/smil"}});
                }
            } else if (request.target == "/clip.SMI" && lowerBreaksOff) {
                peer.Respond(200, sami, {{"Content-Type", "application/smil"}});
            } else {
                peer.Respond(404, "");
            }
        });
        EXPECT_EQ(wnd->OpenMediaItem(L"", server.WideUrl("/clip.avi"), 1, L""), 1);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() != MLS_OPENING; }, 60000));
        ASSERT_EQ(wnd->State(), MLS_OPEN);
        ASSERT_NE(wnd->m_pOpenMediaSrc, nullptr);
        EXPECT_EQ(wnd->m_pOpenMediaSrc->m_nMediaFormat, 7);
        std::string asked;
        for (const nettest::HttpRequest& request : server.Requests())
            asked += request.method + " " + request.target + "; ";
        ISubtitle* subtitle = wnd->GetSubtitle();
        ASSERT_NE(subtitle, nullptr) << "the SAMI file on the server was not loaded; asked: " << asked;
        wchar_t* text = nullptr;
        int64_t start = 0, stop = 0;
        ASSERT_TRUE(subtitle->GetText(10000000, &text, &start, &stop));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::wstring(text), L"network cue");
        EXPECT_FALSE(fs::exists(fs::path(vek::text::WideToUtf8(Yul::GetTempFolder() + L"clip.smi"))));
        bool askedUpper = false;
        for (const nettest::HttpRequest& request : server.Requests())
            askedUpper = askedUpper || request.target == "/clip.SMI";
        EXPECT_EQ(askedUpper, lowerBreaksOff);
        CloseAndWait(TRUE);
    }
}

// A SAMI file beside a network AVI that is longer than the subtitle readers
// take is not downloaded at all: not whole (its announced length refuses it
// before the body is read) and not cut at some limit either, which would
// load the part of it that came as if it were the subtitle.
TEST_F(OpenPathEngine, ANetworkAviTakesNoSamiFileLongerThanTheReadersTake) {
    const std::string path = openpathtest::AgedSample("avi");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Cues at its start, then more than the readers take.
    std::string huge = "<SAMI><BODY><SYNC Start=0><P Class=KRCC>network cue\n";
    huge.resize(size_t(Yul::kSubtitleDownloadLimit) + 1, ' ');
    for (const bool lowerBreaksOff : {false, true}) {
        SCOPED_TRACE(lowerBreaksOff ? "the upper-case name" : "the lower-case name");
        std::atomic<int> lowerAsked{0};
        std::atomic<bool> hugeSentWhole{false};
        nettest::HttpServer server([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
            const bool lower = request.target == "/clip.smi";
            if (request.target == "/clip.avi") {
                peer.Respond(200, bytes, {{"Content-Type", "video/x-msvideo"}});
            } else if (lower && lowerBreaksOff && ++lowerAsked > 1) {
                peer.Close();
            } else if ((lower && !lowerBreaksOff) || (lower && request.method == "GET" && lowerAsked == 1) ||
                       (request.target == "/clip.SMI" && lowerBreaksOff)) {
                peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/smil\r\nContent-Length: " +
                          std::to_string(huge.size()) + "\r\n\r\n");
                // In pieces, each waited for: a client that went away ends it.
                bool whole = true;
                for (size_t at = 0; at < huge.size() && whole; at += 65536)
                    whole = peer.TrySend(std::string_view(huge).substr(at, 65536));
                if (whole) hugeSentWhole = true;
                peer.Close();
            } else {
                peer.Respond(404, "");
            }
        });
        EXPECT_EQ(wnd->OpenMediaItem(L"", server.WideUrl("/clip.avi"), 1, L""), 1);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() != MLS_OPENING; }, 60000));
        ASSERT_EQ(wnd->State(), MLS_OPEN);
        EXPECT_EQ(wnd->GetSubtitle(), nullptr) << "a part of the too long file was loaded";
        EXPECT_FALSE(fs::exists(fs::path(vek::text::WideToUtf8(Yul::GetTempFolder() + L"clip.smi"))));
        EXPECT_FALSE(hugeSentWhole.load()) << "the whole of the too long file was downloaded";
        CloseAndWait(TRUE);
    }
}

} // namespace openpath_engine_test
