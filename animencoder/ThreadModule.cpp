/*
 * Runs one job on a thread of its own and ends it on request. Stop sets stopFlag, wakes a job that
 * sleeps in WaitForStop and waits for the thread to end, so the job has to check for the stop
 * regularly.
 */
#include "animencoder/ThreadModule.h"

#include "platform/core/Sync.h"
#include "platform/core/Thread.h"

#include <chrono>
#include <cstdio>

namespace animencoder {

namespace {
constexpr DWORD kStopPollMs = 100;
constexpr int kStopPollsBeforeWarning = 101;
} // namespace

ThreadModule::ThreadModule(std::wstring name, IProcessAble* job) : job(job), name(std::move(name)) {}

ThreadModule::~ThreadModule() {
    Stop();
    if (HANDLE h = thread.exchange(nullptr)) CloseHandle(h);
}

HANDLE ThreadModule::Start() {
    Lock();
    if (thread.load()) {
        Unlock();
        // The handle is kept after the job has ended, so a module runs its job only once; a failed
        // start stores null and can be repeated.
        return nullptr;
    }
    stopFlag.store(0);
    finished.store(false);
    const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadModule::ThreadProc, this, 0, nullptr);
    if (handle == 0) finished.store(true);
    thread.store(reinterpret_cast<HANDLE>(handle));
    Unlock();
    return reinterpret_cast<HANDLE>(handle);
}

void ThreadModule::Stop() {
    HANDLE h = thread.load();
    if (!h || stopFlag.load() == 1) return;
    {
        // Under wakeLock the flag cannot change between a waiter's check and its sleep, so the
        // wake-up is not missed.
        std::lock_guard<std::mutex> guard(wakeLock);
        stopFlag.store(1);
    }
    wake.notify_all();
    // A job that stops its own module must not wait for itself, as that would never end.
    if (GetCurrentThreadId() == threadId.load()) return;

    Lock();
    int polls = 0;
    while (WaitForSingleObject(h, kStopPollMs) == WAIT_TIMEOUT) {
        if (++polls == kStopPollsBeforeWarning) {
            // Ending the thread by force is not possible here, and unmapping the
            // module under it would crash the host: wait for it instead.
            std::fputs("Anim Encoder: the worker is still running after 10 s; waiting for it to end\n",
                       stderr);
        }
    }
    Unlock();
}

bool ThreadModule::WaitForStop(DWORD milliseconds) {
    // Returns true at once when the stop was already requested, and false when the time runs out.
    std::unique_lock<std::mutex> guard(wakeLock);
    return wake.wait_for(guard, std::chrono::milliseconds(milliseconds),
                         [this] { return stopFlag.load() == 1; });
}

unsigned ThreadModule::ThreadProc(void* self) {
    auto* module = static_cast<ThreadModule*>(self);
    module->finished.store(false);
    module->threadId.store(GetCurrentThreadId());
    try {
        if (module->job) module->job->Process();
    } catch (...) {
        // A job that fails ends itself, not the host.
        std::fputs("Anim Encoder: the worker's job ended with an exception\n", stderr);
    }
    module->finished.store(true);
    return 0;
}

} // namespace animencoder
