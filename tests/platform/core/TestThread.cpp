/*
 * Exercises threads through their Win32 handles: starting, suspending, waiting, exit codes,
 * priorities, and stopping a thread cooperatively. The usual path is CreateThread with a pointer
 * to a context on the test's stack, an event or atomic flag to steer the thread, then a wait on
 * the handle before results are read. That wait also protects the context, which must outlive the
 * thread using it. Handles are closed by the test, apart from the one _beginthread returns.
 */
#include "platform/core/Sync.h"
#include "platform/core/Thread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(Threads, HandleSignalsWithTheExitCode) {
    // Manual-reset and initially unset: it holds the thread inside its body, so that the checks
    // for a running thread can't race its end.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Context {
        HANDLE gate;
        std::atomic<DWORD> id{0};
    } context{gate};
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Context*>(p);
            c->id = GetCurrentThreadId();
            WaitForSingleObject(c->gate, INFINITE);
            return 42;
        },
        &context, 0, &id);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // A running thread has no exit code yet, and STILL_ACTIVE is reported in its place.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(context.id, id); // the id CreateThread reported is the thread's own
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); // stays signaled
    CloseHandle(thread);
    CloseHandle(gate);
}

// What a thread leaves to its own end (thread_local objects, per-thread keys:
// where a toolkit keeps its per-thread caches) is done before its handle
// signals: a waiter that then ends the process must not race that clean-up.
std::atomic<bool> g_slowCleanupDone{false};
// The destructor given when the key is created runs at thread end only for threads that stored a
// non-null value.
pthread_key_t g_slowCleanupKey;

void SlowCleanup() {
    // The delay widens the gap between the body's return and the end of clean-up. A handle that
    // signaled too early would let the waiter read the flag while it is still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_slowCleanupDone = true;
}

struct SlowThreadLocal {
    // Stays false in threads that don't ask for the slow clean-up, so their destructor does
    // nothing.
    bool armed = false;
    ~SlowThreadLocal() {
        if (armed) SlowCleanup();
    }
};
thread_local SlowThreadLocal t_slowThreadLocal;

TEST(Threads, HandleSignalsOnceTheThreadsOwnCleanUpIsDone) {
    ASSERT_EQ(pthread_key_create(&g_slowCleanupKey, [](void*) { SlowCleanup(); }), 0);
    struct Case {
        const char* name;
        LPTHREAD_START_ROUTINE body;
    };
    for (const Case& c : {Case{"thread_local",
                               [](LPVOID) -> DWORD {
                                   // Arms this thread's own copy; its destructor then raises the
                                   // flag after the body has returned.
                                   t_slowThreadLocal.armed = true;
                                   return 0;
                               }},
                          Case{"key", [](LPVOID) -> DWORD {
                                   // Any non-null value makes the key's destructor run; the key's
                                   // address is merely a handy one, and the destructor ignores it.
                                   pthread_setspecific(g_slowCleanupKey, &g_slowCleanupKey);
                                   return 0;
                               }}}) {
        SCOPED_TRACE(c.name);
        // Without this reset the second case would pass on the flag raised by the first.
        g_slowCleanupDone = false;
        HANDLE thread = CreateThread(nullptr, 0, c.body, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
        EXPECT_TRUE(g_slowCleanupDone.load());
        DWORD code = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 0u);
        CloseHandle(thread);
    }
    // Deleting a key runs no destructors, so it has to come after the threads using it have ended.
    pthread_key_delete(g_slowCleanupKey);
}

TEST(Threads, SuspendedUntilResumed) {
    std::atomic<bool> ran{false};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            *static_cast<std::atomic<bool>*>(p) = true;
            return 0;
        },
        &ran, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    // The timeout gives a wrongly started thread 50 ms to show itself before the flag is checked.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    // The result is the suspend count before the call: 1 for a thread created suspended, and 0
    // below, where nothing is left to resume.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

TEST(Threads, BeginThreadForms) {
    unsigned id = 0;
    // The argument carries a number rather than an address: 21 goes in, is doubled by the thread
    // and comes back as exit code 42.
    const uintptr_t handle = _beginthreadex(
        nullptr, 0,
        [](void* p) -> unsigned { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)) * 2; },
        reinterpret_cast<void*>(21), 0, &id);
    ASSERT_NE(handle, 0u);
    EXPECT_NE(id, 0u);
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(h));

    // _beginthread's handle closes itself when the thread ends.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The test must not close this handle, since the thread does so itself; failure is reported as
    // -1, not as null.
    const uintptr_t self = _beginthread([](void* p) { SetEvent(static_cast<HANDLE>(p)); }, 0, done);
    ASSERT_NE(self, static_cast<uintptr_t>(-1));
    ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    DWORD ignored;
    // The event is set from inside the body, so the handle may stay valid a little longer. The
    // loop polls about every millisecond, for up to 5000 tries, until the handle is refused.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 5000; ++i) {
            if (!GetExitCodeThread(reinterpret_cast<HANDLE>(self), &ignored)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(done);

    // A missing start routine is refused at creation, so no thread begins.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Threads, MutexOwnedAtExitIsAbandoned) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // The thread takes the free mutex without waiting and returns while still owning it, which is
    // what makes it abandoned.
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID m) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(m), 0); }, mutex,
        0, nullptr);
    // The handle signals only after the mutex was abandoned.
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // An abandoned mutex still passes to the waiter, so this thread now owns it and has to release
    // it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
    ReleaseMutex(mutex);
    CloseHandle(thread);
    CloseHandle(mutex);
}

int NiceOf(DWORD tid) {
    errno = 0;
    // On Linux PRIO_PROCESS also takes a thread id and reads that one thread; the process id gives
    // the main thread's value.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

TEST(Threads, PrioritiesAreKeptAndAppliedAsNiceValues) {
    struct Context {
        HANDLE go;
        // Lies outside the nice range of -20 to 19, so a value the thread never wrote can't match
        // the expected one.
        std::atomic<int> nice{100};
    } context{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD tid = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Context*>(p);
            WaitForSingleObject(c->go, INFINITE);
            c->nice = NiceOf(GetCurrentThreadId());
            return 0;
        },
        &context, CREATE_SUSPENDED, &tid);
    // A new thread inherits the nice value of its creator, so expectations are relative to how the
    // tests themselves were started.
    const int base = NiceOf(static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    // Set while the thread is still suspended, so the priority has to be remembered and take
    // effect by the time the body reads its nice value.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST)); // before it runs
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
    ResumeThread(thread);
    SetEvent(context.go);
    WaitForSingleObject(thread, 5000);
    // Started at nice 0 this expects 10; started at 12 it expects 19, because the sum of 22 is
    // past the limit.
    EXPECT_EQ(context.nice, std::min(base + 10, 19)); // lowering needs no privilege

    SetLastError(0);
    // 3 is not one of the defined levels: it falls between THREAD_PRIORITY_HIGHEST (2) and
    // THREAD_PRIORITY_TIME_CRITICAL (15).
    EXPECT_FALSE(SetThreadPriority(thread, 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    CloseHandle(thread);
    CloseHandle(context.go);

    // Raising may be refused by the kernel; the call succeeds and the priority is kept.
    std::thread([] {
        // Done on a short-lived thread because an unprivileged process may be unable to undo nice
        // 19, which would otherwise stick to the thread running the tests. It also covers a thread
        // that CreateThread didn't start.
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE));
        EXPECT_EQ(NiceOf(GetCurrentThreadId()), 19);
    }).join();
}

TEST(Threads, IdsAndPseudoHandles) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_NE(GetCurrentThread(), GetCurrentProcess());
    EXPECT_TRUE(SwitchToThread());
    YieldProcessor();
}

// Shared by a test and its WorkerLoop thread. The two atomics change while the thread runs;
// stubborn is a plain bool and must be set before the thread starts.
struct Worker {
    std::atomic<bool> stop{false};
    std::atomic<bool> release{false}; // lets a stubborn worker end after all
    bool stubborn = false;
};

DWORD WorkerLoop(LPVOID p) {
    auto* w = static_cast<Worker*>(p);
    // A stubborn worker ignores stop and watches release alone, which imitates a thread that
    // doesn't react to being asked.
    while (!(w->stubborn ? w->release.load() : w->stop.load())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 7;
}

TEST(Threads, StopThreadOrAbandonStopsCooperatively) {
    Worker worker;
    HANDLE thread = CreateThread(nullptr, 0, WorkerLoop, &worker, 0, nullptr);
    // Raising the flag ends the loop within about a millisecond, so the thread returns 7 by
    // itself, well inside the time limit.
    EXPECT_TRUE(vek::StopThreadOrAbandon(thread, worker.stop, 5000));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);

    // With an event the thread watches.
    HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(
        nullptr, 0, [](LPVOID e) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(e), INFINITE); },
        stopEvent, 0, nullptr);
    EXPECT_TRUE(vek::StopThreadOrAbandon(thread, stopEvent, 5000));
    CloseHandle(thread);
    CloseHandle(stopEvent);
}

TEST(Threads, StopThreadOrAbandonLeavesAStuckThreadRunning) {
    Worker worker;
    worker.stubborn = true;
    HANDLE thread = CreateThread(nullptr, 0, WorkerLoop, &worker, 0, nullptr);
    bool asked = false;
    // This form takes a callable as the way of asking. The worker doesn't react, so the 30 ms run
    // out and the result is false.
    EXPECT_FALSE(vek::StopThreadOrAbandon(
        thread, [&] { asked = true; }, 30));
    EXPECT_TRUE(asked);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, STILL_ACTIVE); // not killed
    // The worker lives on this stack frame, so the thread has to end before the test returns.
    worker.release = true;
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0); // it still ends normally
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(vek::AbandonThread(thread)); // nothing left to abandon
    CloseHandle(thread);
    EXPECT_FALSE(vek::AbandonThread(thread));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Waiting for oneself with INFINITE would never return, so a call on the current thread may only
// ask and must report false.
TEST(Threads, StopThreadOrAbandonOnItselfOnlyAsks) {
    struct Context {
        HANDLE self = nullptr;
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> asked{false};
        // Starts as true, so the false checked below can only have come from the call.
        bool result = true;
    } context;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Context*>(p);
            WaitForSingleObject(c->ready, INFINITE);
            c->result = vek::StopThreadOrAbandon(
                c->self, [c] { c->asked = true; }, INFINITE);
            return 0;
        },
        &context, 0, nullptr);
    // The handle is known only once CreateThread has returned; the thread waits for the event so
    // that it doesn't read self too early.
    context.self = thread;
    SetEvent(context.ready);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0); // did not wait for itself
    EXPECT_TRUE(context.asked);
    EXPECT_FALSE(context.result);
    CloseHandle(thread);
    CloseHandle(context.ready);
}

} // namespace
