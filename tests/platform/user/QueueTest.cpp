// Message queues: posting order, sending between threads (served inside
// GetMessage, nested modal loops and MsgWaitForMultipleObjects), time-outs,
// selective retrieval, thread messages, quit, owned payloads.

#include "tests/platform/user/TestSupport.h"

#include <atomic>
#include <future>
#include <thread>

using namespace usertest;

namespace {

// Checks the message queue calls across real threads: ordering, cross-thread sends, wake-ups,
// time-outs, filters, quit and payload ownership. Receiver supplies a second thread whose window
// handler acts on the constants below; a test drives it with posts and sends, then watches its
// atomic flags, often through SpinUntil. Handlers run on the thread that owns the window, so
// results come back either as the return value of a send or through shared state. A test that
// installs its own handler on a Receiver must still answer kQuit with PostQuitMessage, because the
// destructor joins the thread.
constexpr UINT kDouble = WM_APP + 1; // returns wParam * 2
constexpr UINT kModal = WM_APP + 2;  // runs a nested message loop until kEndModal
constexpr UINT kEndModal = WM_APP + 3;
constexpr UINT kBlock = WM_APP + 4; // blocks until released
constexpr UINT kQuit = WM_APP + 9;  // ends the thread's loop

// A thread with a window and a message loop of its own.
class Receiver {
public:
    enum class Loop { GetMessage, MsgWait };
    // Blocks until Run hands over the window, so hwnd, tid and, in MsgWait mode, event are set
    // before a test can touch them.
    explicit Receiver(Loop loop = Loop::GetMessage) {
        std::promise<HWND> ready;
        auto got = ready.get_future();
        thread_ = std::thread([this, loop, &ready] { Run(loop, ready); });
        hwnd = got.get();
    }
    // Posts kQuit for the message loop and signals the event for a thread still in its initial
    // wait. The handle is closed only after the join, since the thread may be waiting on it until
    // then.
    ~Receiver() {
        if (thread_.joinable()) {
            PostMessageW(hwnd, kQuit, 0, 0);
            if (event) SetEvent(event);
            thread_.join();
        }
        if (event) CloseHandle(event);
    }
    void Join() { thread_.join(); }

    HWND hwnd = nullptr;
    DWORD tid = 0;
    HANDLE event = nullptr;
    // Shared between the receiver thread and the test thread, hence atomic. The handler sets
    // these, except release, which the test sets to end kBlock, and waitReturned, which Run sets.
    std::atomic<bool> inModal{false}, endModal{false}, blocked{false}, release{false}, waitReturned{false};
    std::atomic<DWORD> servedOn{0};
    std::atomic<int> doubles{0};
    std::atomic<bool> servedInModal{false};
    // Not atomic: Run stores it before setting waitReturned, so read it only after seeing that
    // flag true.
    DWORD waitResult = 0;

private:
    void Run(Loop loop, std::promise<HWND>& ready) {
        tid = GetCurrentThreadId();
        // A window belongs to the thread that creates it, so it must be created here for its
        // messages to reach this thread's loop.
        HWND w = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 10, 10});
        SetHandler(w, [this](HWND h, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
            switch (m) {
            case kDouble:
                servedOn = GetCurrentThreadId();
                // Records whether the nested loop was running at the time of the call, which tells
                // a send served there from one served by the outer loop.
                servedInModal = inModal.load();
                ++doubles;
                return static_cast<LRESULT>(wp * 2);
            case kModal: {
                inModal = true;
                MSG msg;
                // Messages dispatched here re-enter this same handler, so kEndModal sets endModal
                // during DispatchMessageW and the condition is tested before GetMessageW can block
                // again. endModal is never reset, so a Receiver can run this loop only once.
                while (!endModal && GetMessageW(&msg, nullptr, 0, 0)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                inModal = false;
                return 0;
            }
            case kEndModal:
                endModal = true;
                return 0;
            case kBlock:
                blocked = true;
                // Sleeping makes no message calls, so sends to this window go unanswered until
                // release is set; to a sender the thread looks hung.
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                blocked = false;
                return 0;
            case kQuit:
                // Affects the calling thread's queue only, so it has to run in the handler, on the
                // thread whose loop should end.
                PostQuitMessage(0);
                return 0;
            default:
                (void)h;
                return std::nullopt;
            }
        });
        // Auto-reset and initially unsignalled. Created before the promise is fulfilled, so the
        // constructor's caller can already signal it.
        if (loop == Loop::MsgWait) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ready.set_value(w);
        if (loop == Loop::MsgWait) {
            // With one handle, WAIT_OBJECT_0 means the event and WAIT_OBJECT_0 + 1 means a posted
            // message. The wait does not remove the message, so the loop below still retrieves it.
            waitResult = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_POSTMESSAGE);
            waitReturned = true;
        }
        MSG msg;
        // Comparing with 0 ends the loop on both WM_QUIT (0) and an error (-1).
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::thread thread_;
};

// Polls up to 3000 times with 5 ms sleeps, so about 15 seconds at least, then checks once more in
// case the condition came true during the last sleep. The caller serves no messages meanwhile, so
// the condition must not depend on a send to the calling thread.
bool SpinUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class QueueTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        RegisterRecordingClass(L"VekTestQueue");
    }
};

// Four threads post 0 to 399 in lParam with their own index in wParam. Order between senders is
// left open; only the sequence within one sender is checked.
TEST_F(QueueTest, PostingIsFifoPerThreadFromAnyThread) {
    HWND w = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    constexpr int kThreads = 4, kEach = 400;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([w, t] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(PostMessageW(w, WM_APP, static_cast<WPARAM>(t), i));
        });
    std::vector<int> next(kThreads, 0);
    int received = 0;
    MSG m;
    while (received < kThreads * kEach && GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message != WM_APP) continue;
        ASSERT_EQ(m.hwnd, w);
        // Guards the index into next, which has one slot per sender.
        ASSERT_LT(m.wParam, static_cast<WPARAM>(kThreads));
        EXPECT_EQ(m.lParam, next[m.wParam]) << "sender " << m.wParam;
        // Resumes from the number received instead of counting up, so a single gap is reported
        // once and not for every later message from that sender.
        next[m.wParam] = static_cast<int>(m.lParam) + 1;
        ++received;
    }
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(received, kThreads * kEach);
    // window and thread messages share one order
    PostMessageW(w, WM_APP, 1, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 2, 0);
    PostMessageW(w, WM_APP, 3, 0);
    for (WPARAM expect : {1, 2, 3}) {
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.wParam, expect);
    }
}

TEST_F(QueueTest, SendIsServedInsideGetMessageOnTheOwnerThread) {
    Receiver r;
    EXPECT_EQ(SendMessageW(r.hwnd, kDouble, 21, 0), 42);
    EXPECT_EQ(r.servedOn.load(), r.tid);
    EXPECT_NE(r.tid, GetCurrentThreadId());
    // the direct call on the owner's own thread
    HWND mine = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    DWORD ranOn = 0;
    // Returns 1 when called on behalf of another thread's send and 2 otherwise, so the result
    // below shows which path was taken.
    SetHandler(mine, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != kDouble) return std::nullopt;
        ranOn = GetCurrentThreadId();
        return InSendMessage() ? 1 : 2;
    });
    EXPECT_EQ(SendMessageW(mine, kDouble, 0, 0), 2); // not "in a send" from another thread
    EXPECT_EQ(ranOn, GetCurrentThreadId());
}

TEST_F(QueueTest, SendIsServedInsideANestedModalLoop) {
    Receiver r;
    // Posted, because a send would not return until the modal loop ended, and the message that
    // ends it is posted further down.
    PostMessageW(r.hwnd, kModal, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return r.inModal.load(); }));
    EXPECT_EQ(SendMessageW(r.hwnd, kDouble, 5, 0), 10);
    EXPECT_TRUE(r.servedInModal.load());
    PostMessageW(r.hwnd, kEndModal, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return !r.inModal.load(); }));
}

TEST_F(QueueTest, SendIsServedInsideMsgWaitForMultipleObjects) {
    Receiver r(Receiver::Loop::MsgWait);
    // The handler runs while the thread stays in its wait: 3 * 2 comes back as 6, yet waitReturned
    // is still false.
    EXPECT_EQ(SendMessageW(r.hwnd, kDouble, 3, 0), 6);
    EXPECT_EQ(r.servedOn.load(), r.tid);
    EXPECT_FALSE(r.waitReturned.load()); // a send is not what the wait waits for
    SetEvent(r.event);
    ASSERT_TRUE(SpinUntil([&] { return r.waitReturned.load(); }));
    EXPECT_EQ(r.waitResult, WAIT_OBJECT_0);
}

TEST_F(QueueTest, MsgWaitWakesForNewPostedMessages) {
    Receiver r(Receiver::Loop::MsgWait);
    PostMessageW(r.hwnd, WM_APP + 7, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return r.waitReturned.load(); }));
    EXPECT_EQ(r.waitResult, WAIT_OBJECT_0 + 1);
}

TEST_F(QueueTest, MsgWaitCountsOnlyInputThatIsNew) {
    HWND w = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    PostMessageW(w, WM_APP, 0, 0);
    MSG m;
    // Peeking marks the message as seen even though it stays queued. The plain wait below
    // therefore times out, while MWMO_INPUTAVAILABLE also counts messages already seen.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)); // seen, still queued
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE),
              static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    PostMessageW(w, WM_APP, 1, 0);
    // A fresh post satisfies the wait again. With no handles, the message result is WAIT_OBJECT_0
    // + 0.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    HANDLE bad = reinterpret_cast<HANDLE>(0x7654321);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // The wake mask is 0, so only the signalled event can satisfy this wait.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, 0), WAIT_OBJECT_0);
    CloseHandle(ev);
}

TEST_F(QueueTest, WaitMessageWaitsForNewMessages) {
    HWND w = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    // Empties the queue first, so that the wait below ends because of the poster and not because
    // of an earlier message.
    Drain();
    std::thread poster([w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostMessageW(w, WM_APP, 0, 0);
    });
    EXPECT_TRUE(WaitMessage());
    poster.join();
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
}

TEST_F(QueueTest, ThreadsSendingToEachOtherDoNotDeadlock) {
    Receiver r;
    HWND mine = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    SetHandler(mine, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_APP + 5) return 100;
        return std::nullopt;
    });
    SetHandler(r.hwnd, [mine](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_APP + 6) return std::nullopt;
        // back to the sender, who is waiting in its own SendMessage
        return SendMessageW(mine, WM_APP + 5, 0, 0) + 1;
    });
    // The receiver's handler sends back to this thread, which must serve that call while still
    // blocked here: 100 returned by mine, plus 1, gives 101.
    EXPECT_EQ(SendMessageW(r.hwnd, WM_APP + 6, 0, 0), 101);
    // The previous handler ignored kQuit. This one ends the loop, without which the Receiver
    // destructor would wait forever in join.
    SetHandler(r.hwnd, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kQuit) PostQuitMessage(0);
        return std::nullopt;
    });
}

TEST_F(QueueTest, SendMessageTimeoutAnswersAHungReceiver) {
    Receiver r;
    PostMessageW(r.hwnd, kBlock, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return r.blocked.load(); }));
    DWORD_PTR result = 99;
    // Clears the error so that ERROR_TIMEOUT below must come from the call under test.
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(r.hwnd, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // This kDouble must never run. After the release, only the one with wParam 4 does, giving
    // result 8 and a doubles count of 1.
    EXPECT_EQ(SendMessageTimeoutW(r.hwnd, kDouble, 1, 0, SMTO_NORMAL, 100, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    r.release = true;
    ASSERT_TRUE(SpinUntil([&] { return !r.blocked.load(); }));
    EXPECT_NE(SendMessageTimeoutW(r.hwnd, kDouble, 4, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &result), 0);
    EXPECT_EQ(result, 8u);
    // the send given up on was withdrawn, not delivered late
    EXPECT_EQ(r.doubles.load(), 1);
    // an invalid window
    EXPECT_EQ(SendMessageTimeoutW(reinterpret_cast<HWND>(0x2), WM_NULL, 0, 0, 0, 100, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(QueueTest, ReplyMessageReleasesTheSenderEarly) {
    Receiver r;
    std::atomic<bool> handlerDone{false};
    std::atomic<BOOL> inSend{FALSE};
    SetHandler(r.hwnd, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kQuit) {
            PostQuitMessage(0);
            return 0;
        }
        if (m != WM_APP + 8) return std::nullopt;
        inSend = InSendMessage();
        // Hands 5 to the sender at once. The handler then waits for handlerDone, which the test
        // sets only after its send has returned, so the later 6 cannot be what the sender sees.
        ReplyMessage(5);
        EXPECT_EQ(InSendMessageEx(nullptr), static_cast<DWORD>(ISMEX_SEND | ISMEX_REPLIED));
        SpinUntil([&] { return handlerDone.load(); });
        return 6;
    });
    EXPECT_EQ(SendMessageW(r.hwnd, WM_APP + 8, 0, 0), 5);
    EXPECT_TRUE(inSend.load());
    handlerDone = true;
}

TEST_F(QueueTest, SelectivePeekByWindowRangeAndRemoval) {
    HWND a = CreateRecorded(L"VekTestQueue", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100});
    HWND b = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    HWND child = CreateRecorded(L"VekTestQueue", WS_CHILD, RECT{0, 0, 10, 10}, a);
    // Drops what creating the windows may have queued, so that the order below holds only this
    // test's posts.
    Drain();
    PostMessageW(a, WM_APP + 1, 0, 0);
    PostMessageW(b, WM_APP + 2, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 5, 0, 0);
    PostMessageW(child, WM_APP + 3, 0, 0);
    PostMessageW(a, WM_APP + 4, 0, 0);
    MSG m;
    // by window
    ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 2));
    EXPECT_FALSE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
    // thread messages only
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
    EXPECT_EQ(m.hwnd, nullptr);
    // by range, leaving earlier messages in place
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP + 4, WM_APP + 4, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 4));
    // The range decides what matches and the queue order decides which match comes first: the
    // child's WM_APP + 3 was posted before WM_APP + 4.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP + 3, WM_APP + 4, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 3));
    EXPECT_EQ(m.hwnd, child);
    // a window's filter includes its children
    PostMessageW(child, WM_APP + 5, 0, 0);
    ASSERT_TRUE(PeekMessageW(&m, a, WM_APP + 5, WM_APP + 5, PM_REMOVE));
    EXPECT_EQ(m.hwnd, child);
    // what is left, in order
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 1));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 4));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_APP, WM_APP + 100, PM_REMOVE));
    // an invalid window filter
    EXPECT_FALSE(PeekMessageW(&m, reinterpret_cast<HWND>(0x4), 0, 0, PM_REMOVE));
    // PeekMessageW reports a bad window as FALSE, but GetMessageW returns -1, which a loop testing
    // only for nonzero would take for a message.
    EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(0x4), 0, 0), -1);
}

TEST_F(QueueTest, QuitComesAfterPostedMessages) {
    HWND w = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    Drain();
    // Called before the post, yet the quit is held back until the queue has no posted messages
    // left; its argument arrives as wParam.
    PostQuitMessage(7);
    PostMessageW(w, WM_APP, 0, 0);
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(QueueTest, ThreadMessagesNeedAQueue) {
    std::promise<DWORD> started;
    // Works in both directions: the test sets it to let the thread make its queue, and the thread
    // clears it to say that the queue exists.
    std::atomic<bool> go{false};
    std::vector<UINT> got;
    int exitCode = -1;
    std::thread t([&] {
        started.set_value(GetCurrentThreadId());
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        MSG m;
        // The filter is of no importance here; the call itself gives the thread a queue.
        PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // makes the queue
        go = false;
        BOOL r;
        while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0)
            got.push_back(m.message);
        exitCode = static_cast<int>(m.wParam);
    });
    DWORD tid = started.get_future().get();
    EXPECT_FALSE(PostThreadMessageW(tid, WM_APP, 0, 0)); // no queue yet
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    go = true;
    ASSERT_TRUE(SpinUntil([&] { return !go.load(); }));
    EXPECT_TRUE(PostThreadMessageW(tid, WM_APP + 1, 0, 0));
    EXPECT_TRUE(PostThreadMessageW(tid, WM_APP + 2, 0, 0));
    // Posted as an ordinary thread message behind the other two. It makes GetMessageW return 0,
    // and its wParam of 3 becomes exitCode.
    EXPECT_TRUE(PostThreadMessageW(tid, WM_QUIT, 3, 0));
    t.join();
    EXPECT_EQ(got, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    EXPECT_EQ(exitCode, 3);
    EXPECT_FALSE(PostThreadMessageW(tid, WM_APP, 0, 0)); // the thread and its queue are gone
}

TEST_F(QueueTest, OwnedPayloadIsFreedOnlyWhenUndelivered) {
    HWND w = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    Drain();
    int freed = 0;
    auto* text = new std::wstring(L"payload");
    // The callback is the cleanup for a message nobody receives. Once the message is retrieved,
    // the receiver must delete the text, and running both would free it twice.
    ASSERT_TRUE(vek::user::PostMessageOwned(w, WM_APP, 0, reinterpret_cast<LPARAM>(text), [&freed, text] {
        ++freed;
        delete text;
    }));
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, w, 0, 0, PM_REMOVE));
    auto* received = reinterpret_cast<std::wstring*>(m.lParam);
    EXPECT_EQ(*received, L"payload");
    delete received; // the receiver owns it now
    EXPECT_EQ(freed, 0);
    // a post that fails frees at once
    HWND gone = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 1, 1});
    DestroyWindow(gone);
    EXPECT_FALSE(vek::user::PostMessageOwned(gone, WM_APP, 0, 0, [&] { ++freed; }));
    EXPECT_EQ(freed, 1);
    // a thread that ends with messages unread
    std::promise<DWORD> started;
    std::promise<void> posted;
    std::thread t([&] {
        MSG mm;
        // Makes the queue before the thread id is published; otherwise the post from the test
        // could fail and free the payload for the wrong reason.
        PeekMessageW(&mm, nullptr, 0, 0, PM_NOREMOVE);
        started.set_value(GetCurrentThreadId());
        // Keeps the thread alive until the message is queued, then lets it end without reading it.
        // The test looks at freed only after the join.
        posted.get_future().wait();
    });
    DWORD tid = started.get_future().get();
    EXPECT_TRUE(vek::user::PostThreadMessageOwned(tid, WM_APP, 0, 0, [&] { ++freed; }));
    posted.set_value();
    t.join();
    EXPECT_EQ(freed, 2);
}

} // namespace

// A thread whose child window lives under this thread's window destroys it at
// the end: the destruction notifies the parent synchronously, so a plain join
// would wait for a thread that waits for this one. JoinWindowThread serves the
// notification while it waits.
TEST_F(QueueTest, JoiningAWindowThreadServesWhatItsWindowsSend) {
    HWND parent = CreateRecorded(L"VekTestQueue", WS_POPUP, RECT{0, 0, 100, 100});
    std::atomic<bool> notified{false};
    SetHandler(parent, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        // The low word of wParam tells which event is reported, so the earlier notification about
        // the child's creation does not set the flag.
        if (m == WM_PARENTNOTIFY && LOWORD(wp) == WM_DESTROY) notified = true;
        return std::nullopt;
    });
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::promise<HWND> made;
    auto child = made.get_future();
    std::thread worker([&] {
        // Creating a child of another thread's window sends to that thread, so this call cannot
        // finish until the test thread serves the notification.
        HWND c = CreateRecorded(L"VekTestQueue", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, parent);
        made.set_value(c);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // Posted to the thread and so without a window, which means DispatchMessageW would
            // reach no handler; the loop has to check for it here.
            if (msg.message == kQuit) {
                DestroyWindow(c); // sends WM_PARENTNOTIFY to this test's thread
                break;
            }
            DispatchMessageW(&msg);
        }
        // Set after DestroyWindow has returned, so the worker sends nothing to the parent once the
        // event is signalled.
        SetEvent(done);
    });
    // the creation notifies the parent too: serve it while waiting for the child
    while (child.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // Wakes for a sent message or after 10 ms, so the future is checked again even if no send
        // arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        MSG msg;
        // The peek lets pending sends run, while PM_NOREMOVE leaves queued messages in place.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    const HWND c = child.get();
    ASSERT_NE(c, nullptr);
    PostThreadMessageW(GetWindowThreadProcessId(c, nullptr), kQuit, 0, 0);
    // Joins the thread as well as waiting for the event, so worker is no longer joinable and done
    // can be closed afterwards.
    vek::user::JoinWindowThread(worker, done);
    EXPECT_FALSE(worker.joinable());
    EXPECT_TRUE(notified.load()) << "the parent was told while the join waited";
    CloseHandle(done);
    DestroyWindow(parent);
}
