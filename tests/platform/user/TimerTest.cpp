// Timers on the manual clock: order, the owner thread, restarting, thread
// timers and callbacks, and their low priority against posted messages.

#include "tests/platform/user/TestSupport.h"

#include <atomic>
#include <future>
#include <thread>

using namespace usertest;

namespace {

// Drives timers on a clock that starts at 1000 and moves when a test calls AdvanceClock, so due
// times can be worked out exactly. Timer messages are seen in two ways: the recording procedure
// logs those dispatched to a window, and other tests take them straight from the queue with
// PeekMessageW. The switch back from the manual clock is left to the base fixture's TearDown.
class TimerTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        RegisterRecordingClass(L"VekTestTimer");
        vek::user::UseManualClock(true, 1000);
    }
};

// Gives the ids in arrival order. Log().Of returns a copy made under the log's lock, so this can
// be polled while the owner thread is still recording.
std::vector<UINT_PTR> TimerIds(HWND w) {
    std::vector<UINT_PTR> ids;
    for (auto& m : Log().Of({WM_TIMER}))
        if (m.hwnd == w) ids.push_back(m.wParam);
    return ids;
}

TEST_F(TimerTest, FireInDueOrderOnTheOwnerThread) {
    std::promise<HWND> ready;
    std::atomic<bool> stop{false};
    DWORD ownerTid = 0;
    std::thread owner([&] {
        ownerTid = GetCurrentThreadId();
        HWND w = CreateRecorded(L"VekTestTimer", WS_POPUP, RECT{0, 0, 1, 1});
        // Also publishes ownerTid: it is written before set_value and read after get(), so it
        // needs no lock.
        ready.set_value(w);
        MSG m;
        while (!stop && GetMessageW(&m, nullptr, 0, 0) > 0)
            DispatchMessageW(&m);
    });
    HWND w = ready.get_future().get();
    // set from this thread; they belong to the window's thread
    EXPECT_EQ(SetTimer(w, 1, 300, nullptr), 1u);
    EXPECT_EQ(SetTimer(w, 2, 100, nullptr), 2u);
    EXPECT_EQ(SetTimer(w, 3, 200, nullptr), 3u);
    // The timers were due at 1300, 1100 and 1200 and the clock now stands at 1350, so the order 2,
    // 3, 1 follows the due times and not the ids.
    vek::user::AdvanceClock(350);
    ASSERT_TRUE(PumpUntil([&] { return TimerIds(w).size() >= 3; }));
    EXPECT_EQ(TimerIds(w), (std::vector<UINT_PTR>{2, 3, 1}));
    for (auto& m : Log().Of({WM_TIMER}))
        EXPECT_EQ(m.tid, ownerTid);
    // a timer fires once however late it is; killed timers stay quiet
    EXPECT_TRUE(KillTimer(w, 2));
    EXPECT_FALSE(KillTimer(w, 2));
    // A new period runs from the clock at firing, 1350. Counted from the old due time 1300, timer
    // 1 would be due at 1600 as well and break the expected list.
    vek::user::AdvanceClock(250); // now 1600: timer 3 was due at 1550, timer 1 at 1650
    ASSERT_TRUE(PumpUntil([&] { return TimerIds(w).size() >= 4; }));
    EXPECT_EQ(TimerIds(w), (std::vector<UINT_PTR>{2, 3, 1, 3}));
    // The clock reaches 2600. Timer 1 was due at 1650 and timer 3 at 1800 (1600 + 200), hence 1
    // before 3.
    vek::user::AdvanceClock(1000); // both late by several periods: one message each
    ASSERT_TRUE(PumpUntil([&] { return TimerIds(w).size() >= 6; }));
    EXPECT_EQ(TimerIds(w), (std::vector<UINT_PTR>{2, 3, 1, 3, 1, 3}));
    // Set before the post: GetMessageW blocks, and WM_NULL wakes the loop so that it tests the
    // flag again.
    stop = true;
    PostMessageW(w, WM_NULL, 0, 0);
    owner.join();
}

TEST_F(TimerTest, SettingAgainRestartsThePeriod) {
    HWND w = CreateRecorded(L"VekTestTimer", WS_POPUP, RECT{0, 0, 1, 1});
    Drain();
    SetTimer(w, 9, 100, nullptr);
    vek::user::AdvanceClock(80);
    SetTimer(w, 9, 100, nullptr);
    vek::user::AdvanceClock(50); // 130 after the first setting, 50 after the second
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    // The second setting at 1080 moved the due time to 1180; the clock goes from 1130 to 1190 and
    // passes it.
    vek::user::AdvanceClock(60);
    ASSERT_TRUE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 9u);
    EXPECT_FALSE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    // PM_NOREMOVE leaves the timer due
    vek::user::AdvanceClock(100);
    // Fired at 1190, the timer is next due at 1290, exactly the present clock: reaching the due
    // time is enough.
    ASSERT_TRUE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(TimerTest, TimersComeAfterPostedMessages) {
    HWND w = CreateRecorded(L"VekTestTimer", WS_POPUP, RECT{0, 0, 1, 1});
    Drain();
    SetTimer(w, 1, 10, nullptr);
    vek::user::AdvanceClock(20);
    // Posted when the clock is at 1020 and the timer already due since 1010, so the message comes
    // first by priority and not by age.
    PostMessageW(w, WM_APP, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
}

// A timer callback gets no user pointer, so the test lends its local vector here; it must be set
// before a callback is dispatched.
std::vector<UINT_PTR>* g_fired;
void TimerCallback(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
    EXPECT_EQ(hwnd, nullptr);
    EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
    g_fired->push_back(id);
}

TEST_F(TimerTest, ThreadTimersAndCallbacks) {
    std::vector<UINT_PTR> fired;
    g_fired = &fired;
    UINT_PTR a = SetTimer(nullptr, 0, 50, TimerCallback);
    UINT_PTR b = SetTimer(nullptr, 0, 70, nullptr);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    UINT_PTR c = SetTimer(nullptr, 12345, 10, nullptr);
    EXPECT_NE(c, 12345u); // an unknown id gets a new one
    // At 1060, c (due 1010) and a (1050) are ready and b (1070) is not. One message is taken here;
    // the loop after the next step collects the rest.
    vek::user::AdvanceClock(60);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    DispatchMessageW(&m);
    vek::user::AdvanceClock(20);
    std::vector<UINT_PTR> plain;
    while (PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        // lParam holds the callback's address, and dispatching calls it. A timer without one has
        // no window either, so its id is noted by hand.
        if (m.lParam)
            DispatchMessageW(&m);
        else
            plain.push_back(m.wParam);
    }
    // Searched for and not compared as whole lists, because the 10 ms timer c adds ids of its own
    // to `plain`.
    EXPECT_NE(std::find(fired.begin(), fired.end(), a), fired.end());
    EXPECT_NE(std::find(plain.begin(), plain.end(), b), plain.end());
    // a forged callback address is not called
    size_t before = fired.size();
    MSG forged{nullptr, WM_TIMER, 4242, reinterpret_cast<LPARAM>(TimerCallback), 0, {}};
    DispatchMessageW(&forged);
    EXPECT_EQ(fired.size(), before);
    for (UINT_PTR id : {a, b, c})
        EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(TimerTest, DestroyedWindowsTimersStop) {
    HWND w = CreateRecorded(L"VekTestTimer", WS_POPUP, RECT{0, 0, 1, 1});
    SetTimer(w, 1, 10, nullptr);
    DestroyWindow(w);
    // Well past the due time 1010, so a timer that outlived its window would show up.
    vek::user::AdvanceClock(100);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(SetTimer(w, 1, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

} // namespace
