// Closing media opened on the graph thread while that thread is held up: the
// user's close is answered at once, the close itself happens once the graph
// thread is free, and an open asked for meanwhile follows it.

#include "lang/ResourceIds.h"
#include "tests/common/TestWaitScale.h"
#include "tests/engine/GatedHttpServer.h"
#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <thread>

namespace graph_thread_close_test {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The graph thread's close, or a refresh handed to it before, is held until
// the test lets it go, as a filter that does not stop holds it.
class HeldWnd : public openpathtest::OpenWnd {
public:
    HeldWnd() : release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~HeldWnd() override { CloseHandle(release); }
    void CloseMedia(int final) override {
        if (holdClose && GetCurrentThreadId() != m_dwUiThreadId) Hold();
        openpathtest::OpenWnd::CloseMedia(final);
        if (GetCurrentThreadId() != m_dwUiThreadId) ++graphThreadCloses;
    }
    void RefreshVideoFilter() override {
        if (holdRefresh) Hold();
        openpathtest::OpenWnd::RefreshVideoFilter();
    }
    void Hold() {
        holding = true;
        WaitForSingleObject(release, INFINITE);
    }
    std::atomic<bool> holdClose{false};
    std::atomic<bool> holdRefresh{false};
    std::atomic<bool> holding{false};
    std::atomic<int> graphThreadCloses{0};
    HANDLE release;
};

class GraphThreadClose : public openpathtest::OpenPathFixture {
protected:
    std::unique_ptr<openpathtest::OpenWnd> MakeWindow() override {
        auto made = std::make_unique<HeldWnd>();
        held = made.get();
        return made;
    }
    void SetUp() override {
        openpathtest::OpenPathFixture::SetUp();
        g_setting.bEnableThreadForOpening = 1;
    }
    void TearDown() override {
        if (held) SetEvent(held->release);
        openpathtest::OpenPathFixture::TearDown();
    }
    // The user's close command; false when it was answered only after the
    // graph thread was let go (in the end, so that a close that waits for it
    // does not wait for ever).
    bool CloseAsTheUserDoes() {
        HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> letGoUnanswered{false};
        std::thread watchdog([&] {
            if (WaitForSingleObject(answered, vektest::ScaledWaitMs(10000)) != WAIT_OBJECT_0) {
                letGoUnanswered = true;
                SetEvent(held->release);
            }
        });
        ::SendMessageW(wnd->m_hWnd, WM_COMMAND, ID_CLOSE_ALL, 0);
        SetEvent(answered);
        watchdog.join();
        CloseHandle(answered);
        return !letGoUnanswered;
    }
    HeldWnd* held = nullptr;
};

TEST_F(GraphThreadClose, TheUsersCloseIsAnsweredWhileTheGraphThreadIsHeldAndDoneAfter) {
    // A film from a server that sends its first third and then nothing more.
    const std::string film = mediatest::MakeMedia(
        "graph-thread-close.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=22050:duration=20", "-c:v", "mpeg4", "-q:v",
                                   "4", "-c:a", "aac", "-movflags", "+faststart"});
    const std::string next = openpathtest::AgedSample("mp4");
    if (film.empty() || next.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::string bytes = ReadBytes(film);
    struct Case {
        const char* name;
        bool holdClose;       // else a refresh handed over before the close is held
        bool openWhileClosing; // else the next open comes once the close is done
    };
    const Case cases[] = {
        {"the close itself is held, an open is asked for meanwhile", true, true},
        {"a refresh ahead of the close is held, an open comes after", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::GatedServer server(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        server.Allow(bytes.size() / 3);
        ResetEvent(held->release);
        held->holding = false;
        held->graphThreadCloses = 0;
        ASSERT_EQ(wnd->OpenMediaItem(L"", server.Url(), 1, L""), 1);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000))
            << "state " << wnd->State();
        ASSERT_TRUE(wnd->m_bOpenOnGraphThread.load());
        CGraphMain* graph = wnd->Graph();
        ASSERT_TRUE(graph);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return graph->GetPlaybackState() == PlaybackPlaying; }, 30000));

        held->holdClose = c.holdClose;
        held->holdRefresh = !c.holdClose;
        if (!c.holdClose) {
            wnd->RefreshFilterWhereOpened(true);
            ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return held->holding.load(); }, 10000));
        }
        const bool answered = CloseAsTheUserDoes();
        EXPECT_TRUE(answered) << "the close waited for the graph thread";
        if (answered) {
            // Not closed yet: the graph thread still holds it.
            EXPECT_TRUE(held->holding.load());
            EXPECT_EQ(held->graphThreadCloses.load(), 0);
            EXPECT_NE(wnd->State(), MLS_OPEN);
            EXPECT_TRUE(graph->HasGraph());
        }
        if (c.openWhileClosing) EXPECT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(next), 1, L""), 1);
        held->holdClose = false;
        held->holdRefresh = false;
        SetEvent(held->release);
        if (!c.openWhileClosing) {
            ASSERT_TRUE(mainwndtest::PumpUntilTrue(
                [&] { return held->graphThreadCloses.load() == 1 && !wnd->m_graphCloseDone; }, 30000));
            EXPECT_EQ(wnd->State(), MLS_CLOSED);
            EXPECT_TRUE(wnd->GetCurrentMediaPath().empty());
            EXPECT_FALSE(graph->HasGraph());
            ASSERT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(next), 1, L""), 1);
        }
        // The close was done on the graph thread, then the next media opened.
        ASSERT_TRUE(mainwndtest::PumpUntilTrue(
            [&] { return wnd->State() == MLS_OPEN && wnd->GetCurrentMediaPath() == vek::text::Utf8ToWide(next); },
            60000))
            << "state " << wnd->State();
        EXPECT_EQ(held->graphThreadCloses.load(), 1);
        EXPECT_TRUE(wnd->errorBoxes.empty());
        wnd->RequestCloseMedia(TRUE);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_CLOSED && !wnd->m_graphCloseDone; },
                                               30000));
    }
}

// The window goes while its close still runs on the graph thread: the end
// waits (bounded) for the graph thread, finishes the close, and opens nothing
// asked for meanwhile.
TEST_F(GraphThreadClose, TheWindowGoingFinishesAPendingCloseAndOpensNothingMore) {
    const std::string film = openpathtest::AgedSample("mp4");
    if (film.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(film), 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000))
        << "state " << wnd->State();
    ASSERT_TRUE(wnd->m_bOpenOnGraphThread.load());
    CGraphMain* graph = wnd->Graph();
    held->holdClose = true;
    ASSERT_TRUE(CloseAsTheUserDoes()) << "the close waited for the graph thread";
    ASSERT_TRUE(wnd->m_graphCloseDone);
    EXPECT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(film), 1, L""), 1);
    // The graph thread goes on (its notice waits in the queue) and the window goes.
    held->holdClose = false;
    SetEvent(held->release);
    wnd->DestroyWindow();
    EXPECT_FALSE(wnd->HasGraphThread());
    EXPECT_EQ(held->graphThreadCloses.load(), 1);
    EXPECT_FALSE(wnd->m_graphCloseDone);
    EXPECT_FALSE(wnd->m_openAfterClose);
    EXPECT_FALSE(graph->HasGraph()) << "the open asked for while closing ran at the end";
}

// A close that runs on the graph thread while the window's thread saves the
// settings (the preferences' close, the session's end): the media goes into
// the recent media list the save walks, under the list's lock, and the repeat
// range, which the window's thread uses, is cleared there once the close is
// done.
TEST_F(GraphThreadClose, ACloseOnTheGraphThreadWhileTheSettingsAreSavedLeavesTheWindowsStateToIt) {
    const std::string film = openpathtest::AgedSample("mp4");
    if (film.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring path = vek::text::Utf8ToWide(film);
    wnd->OpenMediaItem(L"", path, 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000))
        << "state " << wnd->State();
    ASSERT_TRUE(wnd->m_bOpenOnGraphThread.load());
    g_setting.llRepeatStart = 10000000;
    g_setting.llRepeatEnd = 20000000;
    held->holdClose = true;
    ASSERT_TRUE(CloseAsTheUserDoes()) << "the close waited for the graph thread";
    ASSERT_TRUE(wnd->m_graphCloseDone);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return held->holding.load(); }, 10000));
    held->holdClose = false;
    SetEvent(held->release);
    // Only what the graph thread sends is served meanwhile (the close reaches
    // the video window so): the close's notice waits in the queue.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(vektest::ScaledWaitMs(30000));
    int saves = 0;
    while (held->graphThreadCloses.load() == 0 && std::chrono::steady_clock::now() < until) {
        g_setting.Save();
        ++saves;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    ASSERT_EQ(held->graphThreadCloses.load(), 1) << "the close did not run on the graph thread";
    EXPECT_GT(saves, 0);
    EXPECT_EQ(g_setting.llRepeatStart, 10000000) << "the graph thread changed the window's repeat range";
    EXPECT_EQ(g_setting.llRepeatEnd, 20000000);
    EXPECT_FALSE(g_setting.FindRecentMedia(path).key.empty()) << "the closed media is not in the recent list";
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return !wnd->m_graphCloseDone; }, 10000));
    EXPECT_EQ(g_setting.llRepeatStart, LLONG_MAX);
    EXPECT_EQ(g_setting.llRepeatEnd, LLONG_MIN);
}

// A graph thread the window gave up (at its end, or for a hung open) may still
// find an open the window handed it, queued behind the work that held it: the
// request stays the window's, which lets it go itself.
TEST_F(GraphThreadClose, AnOpenQueuedForAGivenUpGraphThreadStaysTheWindows) {
    ASSERT_TRUE(wnd->HasGraphThread());
    std::shared_ptr<CGraphThreadState> state = wnd->m_graphThread;
    CBaseWnd* const owner = state->owner.exchange(nullptr);
    auto* request = new COpenMediaSrc;
    request->m_strPath = L"/no/such/film.mp4";
    ASSERT_TRUE(PostThreadMessageW(wnd->m_dwGraphThreadId, WM_GRAPHTHREAD_OPEN,
                                   reinterpret_cast<WPARAM>(request), 0));
    // Work after it in the queue: once done, the open has been handled.
    auto done = wnd->RunOnGraphThread(WM_GRAPHTHREAD_REFRESH_VIDEO, 0, vektest::ScaledWaitMs(10000));
    state->owner = owner;
    ASSERT_TRUE(done && done->IsSet());
    EXPECT_EQ(request->m_strPath, L"/no/such/film.mp4");
    delete request;
}

// Commands that reach the window while its media is still being closed on
// the graph thread do what they do with nothing open: the graph being closed
// is left alone, play opens the playlist's entry once the close is done, and
// nothing carries over to that media.
TEST_F(GraphThreadClose, CommandsDuringABackgroundCloseLeaveTheClosingGraphAndTheNextMediaAlone) {
    const std::string film = openpathtest::AgedSample("mp4");
    const std::string next = openpathtest::AgedSample("mkv");
    if (film.empty() || next.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring nextPath = vek::text::Utf8ToWide(next);
    wnd->AddFileToPlaylist({nextPath});
    wnd->SetCurrentPlaylistEntry(0);
    ASSERT_TRUE(wnd->HasCurrentPlaylistItem());
    wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(film), 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000))
        << "state " << wnd->State();
    ASSERT_TRUE(wnd->m_bOpenOnGraphThread.load());
    CGraphMain* graph = wnd->Graph();
    ASSERT_TRUE(
        mainwndtest::PumpUntilTrue([&] { return graph->GetPlaybackState() == PlaybackPlaying; }, 30000));
    int delayBefore = 0;
    ASSERT_TRUE(SUCCEEDED(graph->GetAudioDelay(&delayBefore)));

    held->holdClose = true;
    ASSERT_TRUE(CloseAsTheUserDoes()) << "the close waited for the graph thread";
    ASSERT_TRUE(wnd->m_graphCloseDone);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return held->holding.load(); }, 10000));
    // Keys and menu items of the media: transport, steps, rate, sound and
    // subtitle sync, volume, stream and filter items; play comes last.
    const UINT commands[] = {ID_PAUSE,
                             ID_STOP,
                             ID_FF,
                             ID_REW,
                             ID_BIGFF,
                             ID_STEP_FRAME,
                             ID_STEP_FRAME_BACK,
                             ID_PLAY_RATE_UP,
                             ID_SOUND_SYNC_01B,
                             ID_SUB_SYNC_05F,
                             ID_MUTE,
                             ID_VOLUP,
                             ID_VOLDN,
                             50200, // an audio stream
                             50201,
                             52000, // a stream of a filter's selector
                             50000, // a filter's property page
                             ID_PLAYPAUSE};
    for (const UINT id : commands) {
        SCOPED_TRACE(id);
        ::SendMessageW(wnd->m_hWnd, WM_COMMAND, id, 0);
        // The graph being closed plays on as it was until the close takes it down.
        EXPECT_EQ(graph->GetPlaybackState(), PlaybackPlaying);
        EXPECT_DOUBLE_EQ(graph->GetRate(), 1.0);
        int delay = 0;
        EXPECT_TRUE(SUCCEEDED(graph->GetAudioDelay(&delay)));
        EXPECT_EQ(delay, delayBefore);
        EXPECT_NE(wnd->State(), MLS_OPEN);
    }
    EXPECT_EQ(held->graphThreadCloses.load(), 0);
    EXPECT_TRUE(wnd->m_openAfterClose) << "play did not ask for the playlist's entry";

    held->holdClose = false;
    SetEvent(held->release);
    // The close is done, then the entry play asked for opens and plays as it would.
    ASSERT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return wnd->State() == MLS_OPEN && wnd->GetCurrentMediaPath() == nextPath; }, 60000))
        << "state " << wnd->State();
    EXPECT_EQ(held->graphThreadCloses.load(), 1);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPlaying; }, 30000));
    EXPECT_DOUBLE_EQ(wnd->Graph()->GetRate(), 1.0);
    int delay = -1;
    EXPECT_TRUE(SUCCEEDED(wnd->Graph()->GetAudioDelay(&delay)));
    EXPECT_EQ(delay, delayBefore);
    EXPECT_TRUE(wnd->errorBoxes.empty());
}

// An open on the graph thread that does not stop on its cancel: whatever
// closes the media (the user's close, a new open, the window's close) is
// answered while the open still holds the graph thread; the window answers
// what is sent to it; once the open returns the close is done on the graph
// thread, and the next open plays.
TEST_F(GraphThreadClose, AnOpenThatIgnoresItsCancelDoesNotHoldTheClose) {
    const std::string next = openpathtest::AgedSample("mp4");
    if (next.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring nextPath = vek::text::Utf8ToWide(next);
    // The stall limit is not what ends the wait here.
    wnd->m_dwOpenStallLimitMs = 600000;
    enum class Close { UsersCommand, NewOpen, WindowsClose };
    struct Case {
        const char* name;
        Close close;
    };
    const Case cases[] = {
        {"the user's close command", Close::UsersCommand},
        {"a new open replaces the media", Close::NewOpen},
        {"the window closes", Close::WindowsClose}, // last: the window goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<int> waiting{0};
        std::atomic<int> returned{0};
        wnd->makeParser = [&] {
            return std::make_unique<openpathtest::HeldParser>(release, waiting, &returned);
        };
        held->graphThreadCloses = 0;
        const DWORD graphThread = wnd->m_dwGraphThreadId;
        const std::shared_ptr<CGraphThreadState> threadState = wnd->m_graphThread;
        ASSERT_EQ(wnd->RequestOpen(openpathtest::MakeParsedLinkRequest()), 1);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return waiting.load() > 0; }, 20000));
        ASSERT_EQ(wnd->State(), MLS_OPENING);

        // The close, let go by a watchdog if it is not answered in the end.
        HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> letGoUnanswered{false};
        std::thread watchdog([&] {
            if (WaitForSingleObject(answered, vektest::ScaledWaitMs(15000)) != WAIT_OBJECT_0) {
                letGoUnanswered = true;
                SetEvent(release);
            }
        });
        switch (c.close) {
        case Close::UsersCommand:
            ::SendMessageW(wnd->m_hWnd, WM_COMMAND, ID_CLOSE_ALL, 0);
            break;
        case Close::NewOpen:
            EXPECT_EQ(wnd->OpenMediaItem(L"", nextPath, 1, L""), 1);
            break;
        case Close::WindowsClose:
            wnd->DestroyWindow();
            break;
        }
        SetEvent(answered);
        watchdog.join();
        CloseHandle(answered);
        EXPECT_FALSE(letGoUnanswered.load()) << "the close waited for the open";
        if (c.close == Close::WindowsClose) {
            // The window went; the open's thread ends on its own once let go.
            EXPECT_FALSE(wnd->m_hWnd);
            EXPECT_FALSE(wnd->m_graphCloseDone);
            EXPECT_FALSE(wnd->m_openAfterClose);
            SetEvent(release);
            EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return threadState->exited.load(); }, 30000));
            CloseHandle(release);
            break;
        }
        if (!letGoUnanswered) {
            // The open still holds the graph thread: the close waits behind it.
            EXPECT_EQ(returned.load(), 0);
            EXPECT_EQ(wnd->State(), MLS_CLOSING);
            EXPECT_TRUE(wnd->m_graphCloseDone);
            EXPECT_EQ(held->graphThreadCloses.load(), 0);
            // What is sent to the window meanwhile is answered.
            std::atomic<int> reply{0};
            std::thread sender([&] {
                DWORD_PTR result = 0;
                reply = ::SendMessageTimeoutW(wnd->m_hWnd, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK,
                                              static_cast<UINT>(vektest::ScaledWaitMs(10000)), &result) != 0
                            ? 1
                            : -1;
            });
            mainwndtest::PumpUntilTrue([&] { return reply.load() != 0; }, 20000);
            sender.join();
            EXPECT_EQ(reply.load(), 1) << "the window did not answer";
            EXPECT_EQ(returned.load(), 0);
        }
        // The open returns: the close follows it on the graph thread.
        wnd->makeParser = nullptr;
        SetEvent(release);
        if (c.close == Close::UsersCommand) {
            ASSERT_TRUE(mainwndtest::PumpUntilTrue(
                [&] { return wnd->State() == MLS_CLOSED && !wnd->m_graphCloseDone; }, 30000))
                << "state " << wnd->State();
            EXPECT_EQ(wnd->m_pOpenMediaSrc, nullptr);
            EXPECT_TRUE(wnd->GetCurrentMediaPath().empty());
            ASSERT_EQ(wnd->OpenMediaItem(L"", nextPath, 1, L""), 1);
        }
        // The next media (asked for meanwhile, or now) opens and plays.
        ASSERT_TRUE(mainwndtest::PumpUntilTrue(
            [&] { return wnd->State() == MLS_OPEN && wnd->GetCurrentMediaPath() == nextPath; }, 60000))
            << "state " << wnd->State();
        EXPECT_TRUE(mainwndtest::PumpUntilTrue(
            [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPlaying; }, 30000));
        EXPECT_EQ(returned.load(), 1);
        EXPECT_EQ(held->graphThreadCloses.load(), 1) << "the close ran elsewhere than on the graph thread";
        EXPECT_EQ(wnd->m_nAbandonedGraphThreads, 0);
        EXPECT_EQ(wnd->m_dwGraphThreadId, graphThread);
        EXPECT_TRUE(wnd->errorBoxes.empty());
        wnd->RequestCloseMedia(TRUE);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue(
            [&] { return wnd->State() == MLS_CLOSED && !wnd->m_graphCloseDone; }, 30000));
        CloseHandle(release);
    }
}

} // namespace graph_thread_close_test
