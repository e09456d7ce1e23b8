// Closing media opened on the graph thread while that thread is held up: the
// user's close is answered at once, the close itself happens once the graph
// thread is free, and an open asked for meanwhile follows it.

#include "lang/ResourceIds.h"
#include "tests/common/TestWaitScale.h"
#include "tests/engine/GatedHttpServer.h"
#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include <atomic>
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

} // namespace graph_thread_close_test
