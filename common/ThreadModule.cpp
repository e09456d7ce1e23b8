#include "common/ThreadModule.h"

#include "platform/core/Thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Yul {

CriticalSectionBase::CriticalSectionBase() : section_(std::make_unique<CRITICAL_SECTION>()) {
    InitializeCriticalSection(section_.get());
}

CriticalSectionBase::~CriticalSectionBase() {
    DeleteCriticalSection(section_.get());
}

void CriticalSectionBase::Lock() {
    EnterCriticalSection(section_.get());
}

void CriticalSectionBase::Unlock() {
    LeaveCriticalSection(section_.get());
}

ThreadModule::ThreadModule(IProcessAble* job, const std::wstring& name) : job_(job), name_(name) {}

ThreadModule::~ThreadModule() {
    Stop();
    if (HANDLE thread = thread_.exchange(nullptr)) CloseHandle(thread);
}

namespace {

// Holds a new worker back until Start has recorded it and let go of the module: a short job may
// destroy its module as soon as it has run. Shared by both sides, so opening it touches no module.
struct StartGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

struct WorkerStart {
    ThreadModule* module;
    std::shared_ptr<StartGate> gate;
};

} // namespace

void ThreadModule::Start() {
    auto gate = std::make_shared<StartGate>();
    bool started = false;
    // Under the lock, so that two threads starting the same module make one worker.
    Lock();
    if (!thread_.load()) {
        stopping_ = 0;
        auto* start = new WorkerStart{this, gate};
        unsigned id = 0;
        const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadModule::ThreadProc, start, 0, &id);
        if (handle) {
            threadId_ = id;
            thread_ = reinterpret_cast<HANDLE>(handle);
            started = true;
        } else {
            delete start;
        }
    }
    Unlock();
    // Nothing below touches the module.
    if (started) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
    }
}

void ThreadModule::Stop() {
    HANDLE thread = thread_.load();
    if (!thread || stopping_.exchange(1)) return;
    if (GetCurrentThreadId() == threadId_.load()) return; // the job is ending its own module
    Lock();
    if (WaitForSingleObject(thread, kStopWaitMs) == WAIT_TIMEOUT) vek::AbandonThread(thread);
    Unlock();
}

unsigned ThreadModule::ThreadProc(void* argument) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    {
        std::unique_lock<std::mutex> lock(start->gate->mutex);
        start->gate->opened.wait(lock, [&] { return start->gate->open; });
    }
    ThreadModule* module = start->module;
    module->threadId_ = GetCurrentThreadId();
    IProcessAble* job = module->job_;
    // The module may be gone once the job has run (a job may destroy it), so
    // nothing below touches it.
    try {
        if (job) job->Process();
    } catch (...) {
        // An exception ends the job silently; the thread ends normally.
    }
    return 0;
}

} // namespace Yul
