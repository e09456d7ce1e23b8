#include "common/ThreadModule.h"

#include "platform/core/Thread.h"

#include <pthread.h>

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

bool CriticalSectionBase::TryLock() {
    return TryEnterCriticalSection(section_.get()) != FALSE;
}

std::atomic<int> ThreadModule::running_{0};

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
        {
            std::lock_guard<std::mutex> wakeLock(wakeMutex_);
            stopRequested_ = false;
            woken_ = false;
        }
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
    if (!thread) return;
    // The flag is the job's own: a RequestStop before leaves the wait below to this call.
    RequestStop();
    if (stopping_.exchange(1)) return;
    if (GetCurrentThreadId() == threadId_.load()) return; // the job is ending its own module
    Lock();
    if (WaitForSingleObject(thread, kStopWaitMs) == WAIT_TIMEOUT) vek::AbandonThread(thread);
    Unlock();
}

void ThreadModule::RequestStop() {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopRequested_ = true;
    wakeCv_.notify_all();
}

void ThreadModule::Wake() {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    woken_ = true;
    wakeCv_.notify_all();
}

bool ThreadModule::WaitFor(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wakeCv_.wait_for(lock, wait, [this] { return stopRequested_.load() || woken_; });
    woken_ = false;
    return stopRequested_.load();
}

void ThreadModule::SetLowestPriority() {
    if (HANDLE thread = thread_.load()) SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
}

unsigned ThreadModule::ThreadProc(void* argument) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    {
        std::unique_lock<std::mutex> lock(start->gate->mutex);
        start->gate->opened.wait(lock, [&] { return start->gate->open; });
    }
    ThreadModule* module = start->module;
    module->threadId_ = GetCurrentThreadId();
    // The module's name on the thread, for debuggers and process listings (Linux keeps 15 bytes;
    // other than ASCII shows as '?').
    std::string threadName;
    for (wchar_t c : module->name_) {
        if (threadName.size() == 15) break;
        threadName += (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
    }
    pthread_setname_np(pthread_self(), threadName.c_str());
    IProcessAble* job = module->job_;
    // The module may be gone once the job has run (a job may destroy it), so
    // nothing below touches it.
    running_.fetch_add(1);
    try {
        if (job) job->Process();
    } catch (...) {
        // An exception ends the job silently; the thread ends normally.
    }
    running_.fetch_sub(1);
    return 0;
}

} // namespace Yul
