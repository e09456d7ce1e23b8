// Work moved off the UI thread: the answer comes back on the thread that
// started it, from its message loop, with what the work made; a cancel ends
// the work's network waits at once and its answer never runs.

#include "common/BackgroundWork.h"
#include "common/HttpGetFile.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/user/WinUser.h"
#include "tests/common/TestWaitScale.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace {

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + vektest::ScaledWait(bound);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

TEST(BackgroundWork, TheAnswerRunsOnTheStartingThreadWithTheResult) {
    const DWORD ui = GetCurrentThreadId();
    std::atomic<DWORD> workThread{0};
    DWORD answerThread = 0;
    int answered = 0;
    auto work = Yul::BackgroundWork::Start<int>(
        [&] {
            workThread = GetCurrentThreadId();
            return 42;
        },
        [&](int& result) {
            answerThread = GetCurrentThreadId();
            answered = result;
        });
    ASSERT_NE(work, nullptr);
    // Nothing answers before the thread's messages are served.
    EXPECT_EQ(answered, 0);
    ASSERT_TRUE(PumpUntil([&] { return answered != 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(answered, 42);
    EXPECT_EQ(answerThread, ui);
    EXPECT_NE(workThread.load(), ui);
    EXPECT_TRUE(work->WorkDone());
}

TEST(BackgroundWork, ACancelEndsTheNetworkWaitAndDropsTheAnswer) {
    nettest::HttpServer server(
        [](const nettest::HttpRequest&, nettest::Peer& peer) { peer.WaitForClientToLeave(); });
    bool answered = false;
    auto work = Yul::BackgroundWork::Start(
        [url = server.WideUrl("/silent")] {
            // A download that would wait for the server's silence to time out.
            Yul::HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, L"Test", -1, FALSE, nullptr,
                             nullptr, nullptr);
        },
        [&] { answered = true; });
    ASSERT_NE(work, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }, std::chrono::seconds(20)));
    work->Cancel();
    EXPECT_TRUE(work->Cancelled());
    // Well within the download's time-outs (30 s without a byte).
    ASSERT_TRUE(PumpUntil([&] { return work->WorkDone(); }, std::chrono::seconds(10)));
    // Its answer message, had one been posted, is in by now.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(answered);
    work.reset();
    EXPECT_TRUE(PumpUntil([] { return Yul::BackgroundWorkThreadsRunning() == 0; }, std::chrono::seconds(10)));
}

TEST(BackgroundWork, LettingGoOfWorkCancelsIt) {
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    bool answered = false;
    auto work = Yul::BackgroundWork::Start(
        [&] {
            started = true;
            // Work that only ends when it is cancelled.
            while (!vek::core::CurrentThreadCancelled())
                Sleep(5);
            sawCancel = true;
        },
        [&] { answered = true; });
    ASSERT_NE(work, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return started.load(); }, std::chrono::seconds(20)));
    work.reset();
    ASSERT_TRUE(PumpUntil([] { return Yul::BackgroundWorkThreadsRunning() == 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(sawCancel);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(answered);
}

} // namespace
