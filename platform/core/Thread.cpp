#include "platform/core/Thread.h"

#include "platform/core/Sync.h"
#include "platform/core/Waitable.h"
#include "platform/core/WinError.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <vector>
#include <condition_variable>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vek {
namespace {

DWORD CurrentThreadIdTh() {
    return static_cast<DWORD>(gettid());
}

HANDLE const kCurrentProcessTh = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

bool IsValidPriority(int priority) {
    return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
           priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

// The process's nice value, which thread priorities are relative to: the one
// the process started with until SetPriorityClass changes it.
std::atomic<int>& BaseNiceValue() {
    static std::atomic<int> base = [] {
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        return errno ? 0 : value;
    }();
    return base;
}

int BaseNice() {
    return BaseNiceValue().load();
}

int ClampNice(int nice) {
    return nice < -20 ? -20 : nice > 19 ? 19 : nice;
}

// The ids of the process's threads.
std::vector<pid_t> ProcessThreadIds() {
    std::vector<pid_t> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long id = std::strtol(entry->d_name, &end, 10);
            if (id > 0 && end && *end == '\0') ids.push_back(static_cast<pid_t>(id));
        }
        closedir(dir);
    }
    return ids;
}

void ApplyPriority(DWORD tid, int priority) {
    int nice = BaseNice();
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
        nice = 19;
        break;
    case THREAD_PRIORITY_LOWEST:
        nice += 10;
        break;
    case THREAD_PRIORITY_BELOW_NORMAL:
        nice += 5;
        break;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        nice -= 5;
        break;
    case THREAD_PRIORITY_HIGHEST:
        nice -= 10;
        break;
    case THREAD_PRIORITY_TIME_CRITICAL:
        nice = -20;
        break;
    default:
        break;
    }
    nice = ClampNice(nice);
    // EACCES/EPERM (raising without privilege) leave the thread as it is; see Thread.h.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

class ThreadObject : public Waitable {
public:
    bool IsSignaled() const override { return ended; }

    // Wait lock held for these two.
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;

    std::atomic<DWORD> tid{0};
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
    HANDLE autoCloseHandle = nullptr; // _beginthread: set before the thread is resumed

    // Start gate: the thread reports its id, then waits while suspended.
    std::mutex gateLock;
    std::condition_variable gate;
    bool started = false;
    unsigned suspendCount = 0;

    // The thread itself, joined once its body returned (see StartThread).
    std::thread thread;
    bool stored = false; // gate lock held: `thread` is set

    ~ThreadObject() {
        if (thread.joinable()) thread.detach();
    }

    void Signal(DWORD code) {
        std::lock_guard<std::mutex> guard(WaitLock());
        ended = true;
        exitCode = code;
        SignalChanged();
    }
};

// A thread's handle is signalled once the thread is gone, as a Windows
// thread's is: after its body, the thread still runs its thread-local
// clean-up (a toolkit's per-thread data, its font caches among them). A
// waiter that goes on to end the process would otherwise race that clean-up
// with the process's own: the toolkit's globals are destroyed under the
// exiting thread, which then crashes or hangs the exit. A short-lived joiner
// waits for the end and signals it.
void SignalOnceGone(const std::shared_ptr<ThreadObject>& object, DWORD code, HANDLE autoClose) {
    auto signal = [object, code, autoClose] {
        {
            std::unique_lock<std::mutex> lock(object->gateLock);
            object->gate.wait(lock, [&] { return object->stored; });
        }
        object->thread.join();
        object->Signal(code);
        if (autoClose) RemoveHandle(autoClose);
    };
    try {
        std::thread(signal).detach();
    } catch (const std::system_error&) {
        // No thread to join with: signalled now, while the thread ends.
        {
            std::unique_lock<std::mutex> lock(object->gateLock);
            object->gate.wait(lock, [&] { return object->stored; });
            object->thread.detach();
        }
        object->Signal(code);
        if (autoClose) RemoveHandle(autoClose);
    }
}

thread_local ThreadObject* t_self = nullptr;                 // the current thread's object, when we made it
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL; // for threads made elsewhere

// Starts a thread running `body`; null with the last error on failure.
std::shared_ptr<ThreadObject> StartThread(std::function<DWORD()> body, bool suspended) {
    auto object = std::make_shared<ThreadObject>();
    object->suspendCount = suspended ? 1 : 0;
    std::thread thread;
    try {
        thread = std::thread([object, body = std::move(body)] {
            t_self = object.get();
            {
                std::unique_lock<std::mutex> lock(object->gateLock);
                object->tid = CurrentThreadIdTh();
                object->started = true;
                object->gate.notify_all();
                object->gate.wait(lock, [&] { return object->suspendCount == 0; });
                // Under the gate lock, so that a concurrent SetThreadPriority is not undone.
                const int priority = object->priority.load();
                if (priority != THREAD_PRIORITY_NORMAL) ApplyPriority(object->tid, priority);
            }
            const DWORD code = body();
            HANDLE autoClose = object->autoCloseHandle;
            // Owned mutexes are abandoned here: once the thread is gone its id
            // may name another thread.
            AbandonMutexesOwnedBy(object->tid.load());
            t_self = nullptr;
            SignalOnceGone(object, code, autoClose);
        });
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(object->gateLock);
    object->thread = std::move(thread);
    object->stored = true;
    object->gate.notify_all();
    object->gate.wait(lock, [&] { return object->started; });
    return object;
}

std::shared_ptr<ThreadObject> ThreadOf(HANDLE handle) {
    auto object = ReferenceHandleAs<ThreadObject>(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace

bool StopThreadOrAbandon(HANDLE thread, const std::function<void()>& requestStop, DWORD timeoutMs) {
    auto object = ThreadOf(thread);
    if (!object) return false;
    if (requestStop) requestStop();
    if (object->tid.load() == CurrentThreadIdTh()) return false; // it cannot wait for itself
    if (WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0) return true;
    AbandonThread(thread);
    return false;
}

bool StopThreadOrAbandon(HANDLE thread, HANDLE stopEvent, DWORD timeoutMs) {
    return StopThreadOrAbandon(
        thread, [stopEvent] { SetEvent(stopEvent); }, timeoutMs);
}

bool StopThreadOrAbandon(HANDLE thread, std::atomic<bool>& stopFlag, DWORD timeoutMs) {
    return StopThreadOrAbandon(
        thread, [&stopFlag] { stopFlag = true; }, timeoutMs);
}

BOOL AbandonThread(HANDLE thread) {
    auto object = ThreadOf(thread);
    if (!object) return FALSE;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (object->ended) return TRUE;
    }
    std::fprintf(stderr, "vek: thread %u did not stop in time; it is left running\n",
                 static_cast<unsigned>(object->tid.load()));
    return TRUE;
}

} // namespace vek

using namespace vek;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object =
        StartThread([start, parameter] { return start(parameter); }, (creationFlags & CREATE_SUSPENDED) != 0);
    if (!object) return nullptr;
    if (threadId) *threadId = object->tid;
    return InsertHandle(object);
}

uintptr_t _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* argument, unsigned initFlags,
                         unsigned* threadId) {
    if (!start) {
        errno = EINVAL;
        return 0;
    }
    auto object = StartThread([start, argument] { return static_cast<DWORD>(start(argument)); },
                              (initFlags & CREATE_SUSPENDED) != 0);
    if (!object) {
        errno = EAGAIN;
        return 0;
    }
    if (threadId) *threadId = object->tid;
    return reinterpret_cast<uintptr_t>(InsertHandle(object));
}

uintptr_t _beginthread(void (*start)(void*), unsigned, void* argument) {
    const uintptr_t failed = static_cast<uintptr_t>(-1);
    if (!start) {
        errno = EINVAL;
        return failed;
    }
    auto object = StartThread(
        [start, argument] {
            start(argument);
            return DWORD{0};
        },
        true);
    if (!object) {
        errno = EAGAIN;
        return failed;
    }
    HANDLE handle = InsertHandle(object);
    object->autoCloseHandle = handle;
    ResumeThread(handle);
    return reinterpret_cast<uintptr_t>(handle);
}

DWORD ResumeThread(HANDLE thread) {
    auto object = ThreadOf(thread);
    if (!object) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> lock(object->gateLock);
    const DWORD previous = object->suspendCount;
    if (object->suspendCount > 0 && --object->suspendCount == 0) object->gate.notify_all();
    return previous;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (thread == kCurrentThread) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = ThreadOf(thread);
    if (!object) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    *exitCode = object->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    return CurrentThreadIdTh();
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
HANDLE GetCurrentThread() {
    return kCurrentThread;
}
HANDLE GetCurrentProcess() {
    return kCurrentProcessTh;
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (process != kCurrentProcessTh && process != reinterpret_cast<HANDLE>(static_cast<intptr_t>(getpid()))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int nice = 0;
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: nice = 19; break;
    case BELOW_NORMAL_PRIORITY_CLASS: nice = 10; break;
    case NORMAL_PRIORITY_CLASS: nice = 0; break;
    case ABOVE_NORMAL_PRIORITY_CLASS: nice = -5; break;
    case HIGH_PRIORITY_CLASS: nice = -10; break;
    // No real-time scheduling class: a media player must not be able to
    // starve the desktop.
    case REALTIME_PRIORITY_CLASS: nice = -20; break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Nice values belong to threads here: every thread moves by the same step,
    // keeping its own priority relative to the process's, and threads started
    // later inherit it from the thread that starts them.
    static std::mutex changing;
    std::lock_guard<std::mutex> guard(changing);
    const int step = nice - BaseNice();
    std::vector<std::pair<pid_t, int>> changed;
    for (pid_t tid : ProcessThreadIds()) {
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno) continue; // ended meanwhile
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), ClampNice(current + step)) == 0) {
            changed.emplace_back(tid, current);
            continue;
        }
        if (errno == ESRCH) continue;
        // Refused (an ordinary user may neither raise a priority nor lower it
        // back): the threads keep the priority they had, as far as the system
        // lets them have it back.
        for (const auto& [id, old] : changed) setpriority(PRIO_PROCESS, static_cast<id_t>(id), old);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    BaseNiceValue() = nice;
    return TRUE;
}

DWORD GetPriorityClass(HANDLE process) {
    if (process != kCurrentProcessTh && process != reinterpret_cast<HANDLE>(static_cast<intptr_t>(getpid()))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const int nice = BaseNice();
    if (nice >= 15) return IDLE_PRIORITY_CLASS;
    if (nice >= 5) return BELOW_NORMAL_PRIORITY_CLASS;
    if (nice > -3) return NORMAL_PRIORITY_CLASS;
    if (nice > -8) return ABOVE_NORMAL_PRIORITY_CLASS;
    if (nice > -15) return HIGH_PRIORITY_CLASS;
    return REALTIME_PRIORITY_CLASS;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (!IsValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (thread == kCurrentThread) {
        if (t_self) {
            t_self->priority = priority;
        } else {
            t_foreignPriority = priority;
        }
        ApplyPriority(CurrentThreadIdTh(), priority);
        return TRUE;
    }
    auto object = ThreadOf(thread);
    if (!object) return FALSE;
    // Until it is resumed, the thread applies its priority itself.
    std::lock_guard<std::mutex> lock(object->gateLock);
    object->priority = priority;
    if (object->suspendCount == 0) {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (!object->ended) ApplyPriority(object->tid, priority);
    }
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    if (thread == kCurrentThread) return t_self ? t_self->priority.load() : t_foreignPriority;
    auto object = ThreadOf(thread);
    if (!object) return THREAD_PRIORITY_ERROR_RETURN;
    return object->priority;
}

BOOL SwitchToThread() {
    sched_yield();
    return TRUE;
}
