#include "common/ThreadModule.h"

#include "platform/core/Thread.h"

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

void ThreadModule::Start() {
    // Under the lock, so that two threads starting the same module make one worker.
    Lock();
    if (!thread_.load()) {
        stopping_ = 0;
        // The worker waits at this gate until the handle and id are stored: a short job may
        // destroy its module as soon as it has run.
        std::lock_guard<std::mutex> gate(startGate_);
        unsigned id = 0;
        const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadModule::ThreadProc, this, 0, &id);
        if (handle) {
            threadId_ = id;
            thread_ = reinterpret_cast<HANDLE>(handle);
        }
    }
    Unlock();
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
    auto* module = static_cast<ThreadModule*>(argument);
    IProcessAble* job = nullptr;
    {
        std::lock_guard<std::mutex> gate(module->startGate_);
        module->threadId_ = GetCurrentThreadId();
        job = module->job_;
    }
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
