// The window's own steps at the two ends of a media, opened through its open
// path on the graph thread as network streams are: the close tells the
// live-command server on loopback that the entry stopped and unloads the
// second subtitle, and the next live entry's play report then goes out; the
// open completion writes the A-B texts afresh.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "lang/ResourceIds.h"
#include "online/LiveKezClient.h"
#include "skin/layered/DlgLayeredWnd.h"
#include "tests/platform/net/TestServer.h"

#include <condition_variable>
#include <fstream>

namespace close_steps_test {

using openpathtest::OpenPathFixture;

// Reads one message the client sent; empty when none came.
std::string ReadMessage(int fd) {
    // A header is four bytes of type and eight decimal digits of body length. The thirteenth byte
    // stays zero and ends the text for atoi: "000200000042" announces 42 bytes.
    char header[13] = {};
    if (!nettest::ReadExactly(fd, header, 12)) return std::string();
    const int length = std::atoi(header + 4);
    std::string body(static_cast<size_t>(length), '\0');
    // A body cut short gives the same empty result as a missing header or a length of zero, and
    // the server's loop takes each of them as the end of the connection.
    if (length > 0 && !nettest::ReadExactly(fd, body.data(), body.size())) return std::string();
    return body;
}

// The counterpart of ReadMessage. The type must be four characters long, since the reader looks
// for the length at offset 4; a 42-byte body of type "0002" starts with "000200000042".
std::string Frame(const std::string& type, const std::string& body) {
    char length[16];
    std::snprintf(length, sizeof length, "%08d", static_cast<int>(body.size()));
    return type + length + body;
}

// A live-command server that notes the name of every report and answers a
// stop report with its acknowledgement.
class LiveServer {
public:
    LiveServer()
        : server_([this](int fd) {
              // One connection may carry several messages, so the handler keeps reading until
              // ReadMessage returns nothing.
              for (;;) {
                  const std::string body = ReadMessage(fd);
                  if (body.empty()) return;
                  const size_t name = body.find("<name>");
                  const size_t end = body.find("</name>");
                  // The 6 is the length of "<name>", and the 11 further down that of
                  // "<videoinfo>". A body naming vektvplay with the info "first" is noted as
                  // "vektvplay first". Without a name element the whole body is noted, so it shows
                  // up in a failed comparison.
                  std::string report = name == std::string::npos || end == std::string::npos
                                           ? body
                                           : body.substr(name + 6, end - name - 6);
                  const size_t info = body.find("<videoinfo>");
                  const size_t infoEnd = body.find("</videoinfo>");
                  if (info != std::string::npos && infoEnd != std::string::npos)
                      report += " " + body.substr(info + 11, infoEnd - info - 11);
                  {
                      // The lock covers only the append, not the reading or writing on the socket,
                      // so Reports() is not held up by a slow client.
                      std::lock_guard<std::mutex> lock(lock_);
                      reports_.push_back(report);
                  }
                  // Only the start of the text is compared, because the video info may already
                  // have been added behind the name. The report is in the list before the
                  // acknowledgement goes out.
                  if (report.rfind("vektvstop", 0) == 0) {
                      const std::string ack =
                          Frame("0002",
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><livekez><command><name>vektvstop"
                                "</name><retval>0</retval></command></livekez>");
                      nettest::WriteAll(fd, ack.data(), ack.size());
                  }
              }
          }) {}
    int port() const { return server_.port(); }
    // Hands out a copy made under the lock, so a test can compare it while further reports come
    // in.
    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> lock(lock_);
        return reports_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> reports_;
    // Declared last so that the lock and the list exist before the server can call the handler,
    // and are destroyed after it.
    nettest::TcpServer server_;
};

class CloseSteps : public OpenPathFixture {
protected:
    void SetUp() override {
        OpenPathFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        vek::online::testing::SetLiveKezPort(std::to_string(server.port()));
        // Set after the base SetUp, so nothing done there can override it. OpenLive checks that
        // the open really took this route.
        g_setting.bEnableThreadForOpening = 1;
    }
    void TearDown() override {
        // The base teardown runs while the port still points at this fixture's server, so a report
        // sent during it does not go elsewhere.
        OpenPathFixture::TearDown();
        vek::online::testing::SetLiveKezPort("");
    }
    // Opens the media as a live entry of a descriptor, on the graph thread.
    void OpenLive(const std::string& path, const std::wstring& info) {
        auto* request = new COpenMediaSrc;
        request->m_strPath = vek::text::Utf8ToWide(path);
        request->m_bLiveCommand = 1;
        request->m_strLiveHost = L"127.0.0.1";
        request->m_strLiveInfo = info;
        request->m_bAutoPlay = 1;
        // A result of 1 does not yet mean an open media; the state is awaited while messages are
        // pumped, for up to 60 seconds.
        ASSERT_EQ(wnd->RequestOpen(request), 1);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000))
            << "the open did not complete; state " << wnd->State();
        // Without this check the tests could pass on an open that ran on the UI thread and never
        // touched the case they are for.
        EXPECT_TRUE(wnd->m_bOpenOnGraphThread);
    }
    // Waits for at least this many reports. Surplus ones are not noticed here, which is why the
    // tests finish by comparing the whole list.
    bool WaitReports(size_t count) {
        return mainwndtest::PumpUntilTrue([&] { return server.Reports().size() >= count; }, 10000);
    }

    LiveServer server;
};

// Each step waits for the report of the one before, which fixes the order in the list. The clip
// lasts ten seconds so that the close can come while it still plays, and the stop then stems from
// the close and not from the end of the media.
TEST_F(CloseSteps, ACloseOnTheGraphThreadReportsTheStopAndTheNextEntryPlays) {
    const std::string media = mainwndtest::MakeBarsAndTone("close-steps.mp4", 10);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenLive(media, L"first");
    ASSERT_TRUE(WaitReports(1)) << "no play report";
    wnd->RequestCloseMedia(FALSE);
    ASSERT_TRUE(WaitReports(2)) << "the close sent no stop report";
    OpenLive(media, L"second");
    EXPECT_TRUE(WaitReports(3)) << "the next entry's play report never went out";
    EXPECT_EQ(server.Reports(),
              (std::vector<std::string>{"vektvplay first", "vektvstop first", "vektvplay second"}));
}

// The settings of a window made by a test of its own, opening on the UI thread.
void ResetSettings() {
    mainwndtest::UseEnglishTexts();
    vek::user::SelectBackend(vek::user::Backend::Headless);
    // Reset comes before the single settings, which it would otherwise overwrite. Opening on the
    // graph thread is switched off here, unlike in the CloseSteps fixture.
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bEnableThreadForOpening = 0;
}

// The window with a current playlist entry, as a descriptor's entry is.
class EntryWnd : public openpathtest::OpenWnd {
public:
    // Answers yes without any playlist being filled, so the replay test needs only the one
    // request.
    int HasCurrentPlaylistItem() override { return 1; }
};

// Here nobody closes the media: the two-second clip runs out by itself, which must give the play
// and the stop report. The play command after that has to produce a third report, again a play.
TEST(CloseStepsReplay, PlayingALiveEntryAgainAfterItsEndStartsANewReportCycle) {
    ResetSettings();
    g_setting.bLogoInReady2 = 0;
    const std::string media = mainwndtest::MakeBarsAndTone("close-steps-short.mp4", 2);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    LiveServer server;
    vek::online::testing::SetLiveKezPort(std::to_string(server.port()));
    auto wnd = std::make_unique<EntryWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    // The video window is made only when creating the main window has not already made one.
    if (!wnd->GetVideoWnd()->m_hWnd)
        ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 320, 240}));
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(media);
    request->m_bLiveCommand = 1;
    request->m_strLiveHost = L"127.0.0.1";
    request->m_strLiveInfo = L"entry";
    request->m_bAutoPlay = 1;
    ASSERT_EQ(wnd->RequestOpen(request), 1);
    auto reports = [&](size_t count) {
        return mainwndtest::PumpUntilTrue([&] { return server.Reports().size() >= count; }, 20000);
    };
    ASSERT_TRUE(reports(2)) << "the entry did not play to its end";
    // Playing again relies on the graph outliving the end of the clip, so this is checked before
    // the command is sent.
    ASSERT_TRUE(wnd->Graph() && wnd->Graph()->HasGraph()) << "the entry was closed at its end";
    wnd->SendMessage(WM_COMMAND, ID_PLAYPAUSE, 0);
    EXPECT_TRUE(reports(3)) << "playing the entry again reported nothing";
    EXPECT_EQ(server.Reports(),
              (std::vector<std::string>{"vektvplay entry", "vektvstop entry", "vektvplay entry"}));
    // This test has no fixture to clean up for it. The media is closed while the window still
    // exists, and the modules are freed only once the window object is gone.
    wnd->RequestCloseMedia(TRUE);
    wnd->DestroyWindow();
    wnd.reset();
    FreeFilterModules();
    vek::online::testing::SetLiveKezPort("");
}

TEST_F(CloseSteps, TheSecondSubtitleIsUnloadedWithTheMedia) {
    const std::string media = mainwndtest::MakeBarsAndTone("close-steps.mp4", 10);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    CDlgLayeredWnd* layered = wnd->m_pLayeredWnd;
    ASSERT_NE(layered, nullptr);
    const std::string second = mediatest::TempDir() + "/close-steps-second.srt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the window loads it.
    std::ofstream(second) << "1\n00:00:00,000 --> 00:00:09,000\nsecond line\n\n";
    OpenLive(media, L"first");
    wnd->LoadSecondSubtitle(vek::text::Utf8ToWide(second));
    // Proves that there was something to unload; without it the null check after the close would
    // also pass if loading had failed.
    ASSERT_NE(layered->Subtitle(), nullptr) << "the second subtitle did not load";
    CloseAndWait(TRUE);
    EXPECT_EQ(layered->Subtitle(), nullptr);
    EXPECT_TRUE(layered->GetSubtitlePath().empty());
}

// The window whose A-B texts are counted.
class RepeatTextWnd : public openpathtest::OpenWnd {
public:
    // Counts the calls and still passes each on to the base class, so the window behaves as it
    // does without the counter.
    int repeatTexts = 0;
    void UpdateRepeatRangeText() override {
        ++repeatTexts;
        OpenWnd::UpdateRepeatRangeText();
    }
};

TEST(CloseStepsOpen, TheOpenCompletionWritesTheRepeatTexts) {
    ResetSettings();
    const std::string media = mainwndtest::MakeBarsAndTone("close-steps.mp4", 10);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    auto wnd = std::make_unique<RepeatTextWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    if (!wnd->GetVideoWnd()->m_hWnd)
        ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 320, 240}));
    // Creating the window may already have written the texts, so the count starts afresh and only
    // the open can raise it.
    wnd->repeatTexts = 0;
    wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(media), 1, L"");
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000));
    // At least one write is asked for, not exactly one, so further refreshes during the open do no
    // harm.
    EXPECT_GE(wnd->repeatTexts, 1) << "the A-B texts were not written for the new media";
    wnd->RequestCloseMedia(TRUE);
    wnd->DestroyWindow();
    wnd.reset();
    FreeFilterModules();
}

} // namespace close_steps_test

namespace close_steps_test {

// Uses the plain open fixture, since no live server or port is needed here.
class BridgeNotice : public OpenPathFixture {};

// While the bridge notice is up, a media opened for playing waits paused.
TEST_F(BridgeNotice, AnOpenWaitsPausedUnderTheNotice) {
    const std::string media = mainwndtest::MakeBarsAndTone("close-steps.mp4", 10);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    // Set before the open, so that the notice already counts when the media is about to start
    // playing.
    g_setting.bBridgeNotice = 1;
    OpenAndWait(media);
    EXPECT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPaused; }, 10000));
    // And stays so.
    mainwndtest::PumpUntilTrue([] { return false; }, 500);
    // The half second of pumping above waits on a condition that never holds, so it only lets
    // messages through. A start of playback that was merely delayed would show by now.
    EXPECT_EQ(wnd->Graph()->GetPlaybackState(), PlaybackPaused);
}

} // namespace close_steps_test
