/*
 * Runs the Windows-style waiting calls, critical sections, interlocked operations and cancel
 * tokens against real threads and checks return values, error codes and wake counts. Most tests
 * start threads that block, change an object from the test thread, then read an atomic counter or
 * result that the threads write. Waits with a zero timeout serve as probes of an object's state,
 * but a successful probe also consumes an auto-reset event, a semaphore count or a free mutex, so
 * the order of the checks matters. Started threads are joined before the locals they capture by
 * reference go out of scope.
 */
#include "platform/core/Cancel.h"
#include "platform/core/Sync.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/core/TimerQueue.h"
#include "platform/core/Waitable.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Polls until `done` holds or five seconds pass.
template <class Pred> bool Eventually(Pred done) {
    // The steady clock is used because a change of the system time cannot move the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        // The deadline is looked at only after a failed check, so a condition that already holds
        // returns true without sleeping, and one that never holds ends as a failed test instead of
        // a hang.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Lets threads that were started reach their blocking wait. Only orders the
// test; no result depends on how long it takes.
void LetThreadsBlock() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Threads that announce themselves before they wait, so that the test can see
// them asleep before it signals (exact wake counts depend on it).
class Sleepers {
public:
    // Must be called by the thread that is going to wait, since it records the caller's own id.
    // The id is later used as a directory name under /proc/self/task.
    void Announce() {
        std::lock_guard<std::mutex> guard(lock_);
        tids_.push_back(GetCurrentThreadId());
    }
    void WaitUntilAsleep(size_t count) {
        // The lock is taken afresh in each poll and dropped between polls, so threads that have
        // not announced themselves yet can still get in.
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> guard(lock_);
            if (tids_.size() < count) return false;
            for (DWORD tid : tids_) {
                std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
                std::string line;
                std::getline(stat, line);
                // The thread's name stands in parentheses in this line and may itself contain
                // spaces or a closing parenthesis, so the last one is searched for. In "42 (a) b)
                // S 1" the state letter is two characters after that last parenthesis.
                const size_t close = line.rfind(')');
                // S means an interruptible sleep. An empty line, as from a thread that has already
                // ended, has no parenthesis and counts as not asleep.
                if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S')
                    return false;
            }
            return true;
        }));
        // The state letter does not tell what a thread sleeps on; it may be a short stop on the
        // way into the wait. The pause gives it time to get there.
        LetThreadsBlock();
    }

private:
    std::mutex lock_;
    std::vector<DWORD> tids_;
};

// Owns one handle and closes it at the end of the scope; null is skipped. Keep a single Handle for
// each open handle, because every destructor closes what it holds.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
    // Lends the handle to the calls under test without giving up ownership. It also lets a Handle
    // be tested for null, as in the assertions after creation.
    operator HANDLE() const { return h; }
};

TEST(Events, ManualAndAutoReset) {
    // The second argument chooses manual reset and the third the initial state, so this one starts
    // unset and must be reset by hand, while the next starts set and resets itself.
    Handle manual(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle automatic(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    ASSERT_TRUE(manual && automatic);

    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0); // stays set
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0); // initially set
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // consumed by the wait
}

TEST(Events, AutoResetWakesExactlyOneWaiter) {
    Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<int> woken{0};
    Sleepers sleepers;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            sleepers.Announce();
            // There is no timeout here, so four separate signals are needed before the joins below
            // can return.
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++woken;
        });
    }
    sleepers.WaitUntilAsleep(4);
    SetEvent(event);
    ASSERT_TRUE(Eventually([&] { return woken == 1; }));
    // A second thread woken by mistake would need a moment to raise the counter; without this
    // pause the next check could pass too early.
    LetThreadsBlock();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT); // the one wake consumed it
    for (int i = 0; i < 3; ++i) {
        SetEvent(event);
        // One thread is already awake, so the rounds expect 2, 3 and 4. Each must be seen before
        // the next signal, because setting an auto-reset event that is still set adds nothing and
        // two signals could release only one thread.
        EXPECT_TRUE(Eventually([&, i] { return woken == i + 2; }));
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken, 4);
}

// No Sleepers are needed: the event stays set, so a thread that reaches its wait late still
// passes.
TEST(Events, ManualResetWakesAllWaiters) {
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            if (WaitForSingleObject(event, 5000) == WAIT_OBJECT_0) ++woken;
        });
    }
    LetThreadsBlock();
    SetEvent(event);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken, 4);
}

TEST(Events, PulseReleasesCurrentWaitersAndLeavesTheEventReset) {
    for (const bool manual : {true, false}) {
        Handle event(CreateEventW(nullptr, manual, FALSE, nullptr));
        EXPECT_TRUE(PulseEvent(event)); // no one waits: nothing happens
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

        std::atomic<int> woken{0};
        Sleepers sleepers;
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i) {
            threads.emplace_back([&] {
                // A pulse is not remembered, so a thread that was not yet waiting would miss it
                // and the count would come out too low.
                sleepers.Announce();
                if (WaitForSingleObject(event, 5000) == WAIT_OBJECT_0) ++woken;
            });
        }
        sleepers.WaitUntilAsleep(3);
        EXPECT_TRUE(PulseEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        // A manual-reset pulse frees all three waiters, an auto-reset one a single waiter.
        const int expected = manual ? 3 : 1;
        ASSERT_TRUE(Eventually([&] { return woken == expected; })) << manual;
        LetThreadsBlock();
        EXPECT_EQ(woken, expected) << manual;
        // Runs only for the auto-reset event, where the count goes from 1 to 3 in two rounds. Each
        // round waits for its thread before setting the event again, so that no signal is merged
        // with the last.
        while (woken < 3) { // let the rest go
            const int before = woken;
            SetEvent(event);
            ASSERT_TRUE(Eventually([&] { return woken > before; }));
        }
        for (auto& t : threads)
            t.join();
    }
}

TEST(Waits, AnyReportsTheLowestSignaledIndex) {
    Handle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle b(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    Handle c(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE handles[] = {a, b, c};
    // Both b and c are set, and index 1 wins over index 2. These are manual-reset events, so the
    // wait leaves them set for the next check.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    ResetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
    ResetEvent(c);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
    HANDLE twice[] = {a, a}; // the same object twice is allowed when waiting for any
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Waits, WaitAllTakesNothingUntilAllAreSignaled) {
    Handle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // No wait in this test returns this value, so as long as it is still there the waiter has not
    // come back.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] {
        HANDLE both[] = {a, b};
        result = WaitForMultipleObjects(2, both, TRUE, 5000);
    });
    LetThreadsBlock();
    SetEvent(a);
    LetThreadsBlock();
    EXPECT_EQ(result, 0xDEADu);                          // still waiting for b
    // This probe takes a's signal away, which sets up the next step: b alone must not complete the
    // wait either.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0); // and a was not consumed by it
    SetEvent(b);
    LetThreadsBlock();
    EXPECT_EQ(result, 0xDEADu);                          // a is gone again
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0); // b was not consumed either
    // The wait can complete only at the second of these two signals, when a and b are set at the
    // same moment.
    SetEvent(b);
    SetEvent(a);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT); // both consumed together
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST(Waits, TimeOutAfterTheGivenTime) {
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 29u); // never early (tick rounding aside)
}

// A wait on an object whose state reads another's (the GUI thread's watcher
// of waits looks at the objects of another thread's wait) is woken when any
// object is signaled; every other wait only by its own objects.
class FollowingProxy final : public vek::Waitable {
public:
    // Keeps a reference, so the flag must outlive the proxy. It is atomic because the test thread
    // changes it while another thread waits on the proxy.
    explicit FollowingProxy(const std::atomic<bool>& flag) : flag_(flag) {}
    bool IsSignaled() const override { return flag_.load(); }
    // Opts in to being looked at again when unrelated objects are signaled. Without it a wait on
    // this object would have nothing to wake it, as a change of the flag signals nothing.
    bool FollowsOthers() const override { return true; }

private:
    const std::atomic<bool>& flag_;
};

TEST(Waits, AWaitOnAnObjectFollowingOthersWakesAtAnotherObjectsSignal) {
    Handle other(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr)); // ends a wait left asleep
    std::atomic<bool> flag{false};
    FollowingProxy proxy(flag);
    // The wait below takes object pointers instead of handles, since the proxy has no handle. This
    // reference is held until after the join.
    const auto releaseObject = vek::ReferenceHandleAs<vek::Waitable>(release.h);
    ASSERT_TRUE(releaseObject);
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] {
        vek::Waitable* objects[] = {&proxy, releaseObject.get()};
        result = vek::WaitForObjects(objects, false, INFINITE);
    });
    LetThreadsBlock();
    // The proxy's state changes without a signal of its own; the event's
    // signal (as the watched object's) must make its wait look again.
    flag = true;
    // The flag has to be set first. A wait woken before that would find the proxy unsignaled and
    // go back to sleep with no further signal coming. The event is not among the objects waited
    // for.
    SetEvent(other);
    const bool woken = Eventually([&] { return result != 0xDEADu; });
    // The outcome is already stored in woken, so ending the wait this way lets the join return and
    // the failure still be reported.
    if (!woken) SetEvent(release);
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_EQ(result, WAIT_OBJECT_0);
}

TEST(Waits, BadHandlesAndCounts) {
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    HANDLE queue = CreateTimerQueue(); // a live handle that cannot be waited for
    struct Case {
        HANDLE handle;
        const char* what;
    } cases[] = {
        {nullptr, "null"}, {closed, "closed"}, {INVALID_HANDLE_VALUE, "invalid"}, {queue, "not waitable"}};
    for (const auto& c : cases) {
        // Clears the error left by the previous case, so that the check below sees only what this
        // wait has set.
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what;
    }
    DeleteTimerQueueEx(queue, nullptr);

    Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    // One more than the 64 objects a single wait accepts. All entries name the same event, which
    // matters only when waiting for all.
    std::vector<HANDLE> many(65, event.h);
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(0, many.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(65, many.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(2, many.data(), TRUE, 0), WAIT_FAILED); // the same object twice
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The largest count allowed, and repeats are fine when waiting for any; the event is set, so
    // index 0 is reported.
    EXPECT_EQ(WaitForMultipleObjects(64, many.data(), FALSE, 0), WAIT_OBJECT_0);

    // The closed value is tried again after the queue and the event were created, so this relies
    // on neither of them having been given the same value.
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(closed));
}

TEST(Mutexes, RecursiveOwnership) {
    // Created as owned by this thread, which counts as the first hold. The wait below makes it
    // two, so two releases are needed before another thread can get it.
    Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // the owner may take it again
    // Tries the mutex from a new thread, since the owner would always succeed. If the thread gets
    // it, it releases it before ending; otherwise the mutex would be left abandoned for the checks
    // that follow.
    auto otherThreadGets = [&] {
        DWORD r = 0;
        std::thread([&] {
            r = WaitForSingleObject(mutex, 0);
            if (r == WAIT_OBJECT_0) ReleaseMutex(mutex);
        }).join();
        return r;
    };
    EXPECT_EQ(otherThreadGets(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(otherThreadGets(), WAIT_TIMEOUT); // still held once
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(otherThreadGets(), WAIT_OBJECT_0);
    SetLastError(0);
    // The last hold was given back above, so even the former owner is refused.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(Mutexes, ReleaseByAnotherThreadFails) {
    Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
        released = ReleaseMutex(mutex);
        // The last error belongs to each thread, so it has to be read here and carried out in a
        // variable.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
    // Succeeds because the refused release left the ownership with this thread.
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Mutexes, OwnerEndingAbandonsIt) {
    Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    std::thread([&] { ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join(); // ends holding it
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex));                        // the abandoned wait made us the owner
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // reported once
    EXPECT_TRUE(ReleaseMutex(mutex));

    // Waiting for all: the index is the abandoned mutex's.
    Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    std::thread([&] { WaitForSingleObject(mutex, 0); }).join();
    HANDLE both[] = {event, mutex};
    // The event at index 0 is set and the mutex at index 1 is abandoned, so the result is the
    // abandoned base plus 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 1000), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Mutexes, WaitingThreadGetsItWhenTheOwnerEnds) {
    Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    Handle taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle finish(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread owner([&] {
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(taken);
        WaitForSingleObject(finish, INFINITE);
    });
    // The waiter may start only once the owner holds the mutex; otherwise it could take the free
    // mutex first and never see it abandoned.
    WaitForSingleObject(taken, INFINITE);
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] {
        result = WaitForSingleObject(mutex, 5000);
        if (result == WAIT_ABANDONED_0) ReleaseMutex(mutex);
    });
    LetThreadsBlock();
    EXPECT_EQ(result, 0xDEADu);
    // Lets the owner return from its thread function without releasing the mutex, which is what
    // hands it to the waiter as abandoned.
    SetEvent(finish);
    owner.join();
    waiter.join();
    EXPECT_EQ(result, WAIT_ABANDONED_0);
}

TEST(Semaphores, CountsAndLimits) {
    // Starts with a count of 2 and a maximum of 3, so two waits pass and the third times out.
    Handle sem(CreateSemaphoreW(nullptr, 2, 3, nullptr));
    ASSERT_TRUE(sem);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);

    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(sem, 1, &previous));
    EXPECT_EQ(previous, 0);
    previous = -1;
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(sem, 3, &previous)); // 1 + 3 > 3
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    // A refused release leaves the output untouched, and it adds nothing: the next call still
    // finds a count of 1.
    EXPECT_EQ(previous, -1);
    EXPECT_TRUE(ReleaseSemaphore(sem, 2, &previous)); // exactly to the maximum
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(sem, 1, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(sem, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Exactly three waits pass, which shows that neither of the refused releases above changed the
    // count.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);

    // Pairs of initial count and maximum: a maximum of zero, a negative initial count, an initial
    // count above the maximum, and a negative maximum.
    const LONG bad[][2] = {{0, 0}, {-1, 5}, {6, 5}, {0, -1}};
    for (const auto& b : bad) {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreW(nullptr, b[0], b[1], nullptr), nullptr) << b[0] << "/" << b[1];
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Semaphores, ReleaseWakesAsManyWaitersAsTheCount) {
    Handle sem(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            if (WaitForSingleObject(sem, 5000) == WAIT_OBJECT_0) ++woken;
        });
    }
    LetThreadsBlock();
    ReleaseSemaphore(sem, 2, nullptr);
    // The first two wakes must be seen before the next release, or the check could not tell a
    // release of two from one of three.
    ASSERT_TRUE(Eventually([&] { return woken == 2; }));
    ReleaseSemaphore(sem, 1, nullptr);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken, 3);
}

TEST(NamedObjects, SharedByNameWithinTheProcess) {
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, L"vek-test-event");
    // Read straight after the creation, because success is reported through the last error too and
    // a later call could overwrite it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateEventW(nullptr, FALSE, TRUE, L"vek-test-event"); // settings of the existing one win
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0); // manual reset, as created first

    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"vek-test-event"), nullptr); // another type
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    Handle upper(CreateEventW(nullptr, TRUE, FALSE, L"VEK-TEST-EVENT")); // names compare with case
    EXPECT_TRUE(upper);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    // Both handles have to be closed before the name is free again; either one alone keeps the
    // object alive.
    CloseHandle(first);
    CloseHandle(second);
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, L"vek-test-event"); // the name died with the object
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);

    HANDLE s1 = CreateSemaphoreW(nullptr, 1, 1, L"vek-test-sem");
    HANDLE s2 = CreateSemaphoreW(nullptr, 0, 5, L"vek-test-sem");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The second creation's count of 0 is ignored. This wait takes the single count the first
    // creation gave, so the same semaphore seen through s1 is then empty.
    EXPECT_EQ(WaitForSingleObject(s2, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s1, 0), WAIT_TIMEOUT);
    CloseHandle(s1);
    CloseHandle(s2);
}

TEST(CriticalSections, RecursiveAndExclusive) {
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs)); // recursive
    BOOL other = TRUE;
    // Needs another thread, because on this one the section would simply be entered again. The try
    // version returns at once instead of blocking.
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other);
    LeaveCriticalSection(&cs);
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other); // still entered once
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other = TryEnterCriticalSection(&cs);
        // Must be left by the thread that entered it; otherwise the counting threads below would
        // block forever.
        if (other) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other);

    long counter = 0; // plain: only the section guards it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Four threads add 20000 each. Any update lost through overlapping access would leave the sum
    // short.
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&cs);

    CRITICAL_SECTION plain;
    InitializeCriticalSection(&plain);
    EnterCriticalSection(&plain);
    LeaveCriticalSection(&plain);
    DeleteCriticalSection(&plain);
}

TEST(Interlocked, ResultsAndAtomicity) {
    volatile LONG v = 5;
    // Increment and decrement return the new value, while the exchange calls, including the adding
    // and comparing ones, return the value from before.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    // The new value comes before the one compared with: 12 is not 11, so 20 is not stored. The
    // next call compares with 12 and stores it.
    EXPECT_EQ(InterlockedCompareExchange(&v, 20, 11), 12); // no match: unchanged
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 20, 12), 12);
    EXPECT_EQ(v, 20);
    volatile LONG minimum = INT32_MIN;
    EXPECT_EQ(InterlockedDecrement(&minimum), INT32_MAX); // wraps like the 32-bit original

    // Needs more than 32 bits, so an operation that cut the value down would show up in the
    // results.
    volatile LONG64 w = 1LL << 40;
    EXPECT_EQ(InterlockedIncrement64(&w), (1LL << 40) + 1);
    EXPECT_EQ(InterlockedExchangeAdd64(&w, -1), (1LL << 40) + 1);
    EXPECT_EQ(InterlockedCompareExchange64(&w, 7, 1LL << 40), 1LL << 40);
    EXPECT_EQ(InterlockedExchange64(&w, 8), 7);
    EXPECT_EQ(InterlockedDecrement64(&w), 7);

    int a = 0, b = 0;
    PVOID volatile p = &a;
    // The pointer holds the address of a, not of b, so nothing is exchanged and the old pointer
    // comes back.
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &b), &a);
    EXPECT_EQ(p, &a);
    EXPECT_EQ(InterlockedExchangePointer(&p, &b), &a);
    EXPECT_EQ(p, &b);

    volatile LONG shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i)
                InterlockedIncrement(&shared);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, 200000);
}

} // namespace

// Cancel tokens bound to threads: scopes nest, a watch keeps the tokens of
// the thread that made it, and wakers run once, on the cancelling thread,
// never after they were removed.
namespace cancel_tests {

using vek::core::CancelScope;
using vek::core::CancelToken;
using vek::core::CancelWatch;

TEST(Cancel, ScopesBindTokensToTheirThreadOnly) {
    auto outer = std::make_shared<CancelToken>();
    auto inner = std::make_shared<CancelToken>();
    EXPECT_FALSE(vek::core::CurrentThreadCancelled());
    {
        CancelScope a(outer);
        {
            CancelScope b(inner);
            EXPECT_EQ(vek::core::CurrentCancelTokens().size(), 2u);
            // Cancels the outer token while the inner scope is the current one; the inner token
            // itself is never cancelled.
            outer->Cancel();
            // The outer scope's cancel reaches the work of the inner one.
            EXPECT_TRUE(vek::core::CurrentThreadCancelled());
            bool other = true;
            std::thread([&] { other = vek::core::CurrentThreadCancelled(); }).join();
            EXPECT_FALSE(other) << "another thread saw this thread's token";
        }
        EXPECT_EQ(vek::core::CurrentCancelTokens().size(), 1u);
    }
    EXPECT_TRUE(vek::core::CurrentCancelTokens().empty());
    EXPECT_FALSE(vek::core::CurrentThreadCancelled());
    // A scope given no token adds no entry to the thread's list, so callers may pass null.
    CancelScope none(nullptr);
    EXPECT_TRUE(vek::core::CurrentCancelTokens().empty());
}

TEST(Cancel, AWatchWakesOnceAndNeverAfterItEnds) {
    auto token = std::make_shared<CancelToken>();
    std::atomic<int> woken{0};
    std::atomic<int> afterEnd{0};
    {
        CancelScope scope(token);
        // Picks up the token from the scope around it, so it has to be made after the scope. The
        // same holds for the watches below.
        auto watch = std::make_unique<CancelWatch>();
        watch->OnCancel([&] { ++woken; });
        CancelWatch ended;
        ended.OnCancel([&] { ++afterEnd; });
        // Takes the waker off before the cancel while the watch itself lives on, so the counter
        // must stay at 0.
        ended.Unwake();
        EXPECT_FALSE(watch->Cancelled());
        // Cancelled from another thread, which runs the waker.
        std::thread([token] { token->Cancel(); }).join();
        // A second cancel, now from this thread, must not run the waker again, so the count stays
        // at 1.
        token->Cancel();
        EXPECT_TRUE(watch->Cancelled());
        EXPECT_EQ(woken.load(), 1);
        EXPECT_EQ(afterEnd.load(), 0);
        // A waker added after the cancel runs at once.
        CancelWatch late;
        late.OnCancel([&] { ++woken; });
        // Checked without polling: the late waker has already run by the time OnCancel returns,
        // which takes the count from 1 to 2.
        EXPECT_EQ(woken.load(), 2);
    }
    // A watch made outside any scope watches nothing.
    CancelWatch bare;
    EXPECT_TRUE(bare.Empty());
    EXPECT_FALSE(bare.Cancelled());
}

} // namespace cancel_tests
