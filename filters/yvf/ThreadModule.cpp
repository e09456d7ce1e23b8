/*
 * Runs a job's Process on one worker thread and ends it cooperatively: stopping only raises a
 * flag, which the job has to notice itself, for instance through WaitFor, its interruptible sleep.
 * Run reports the end of the job under the same mutex and condition variable that carry stop and
 * wake signals, and Stop waits there before it joins.
 */
#include "filters/yvf/ThreadModule.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace yvf {

std::atomic<int> ThreadModule::running{0};

ThreadModule::ThreadModule(IProcessAble* job, std::string name) : job(job), name(std::move(name)) {}

ThreadModule::~ThreadModule() {
    Stop();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id() || !finished)
            thread.detach();
        else
            thread.join();
    }
}

void ThreadModule::Start() {
    // A worker that has ended still counts as a thread until Stop joins it, so a restart needs
    // Stop first.
    if (thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopFlag = false;
        woken = false;
    }
    finished = false;
    thread = std::thread([this] { Run(); });
}

void ThreadModule::Run() {
    nativeTid = static_cast<int>(syscall(SYS_gettid));
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    ++running;
    job->Process();
    --running;
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    wake.notify_all();
}

void ThreadModule::RequestStop() {
    std::lock_guard<std::mutex> guard(lock);
    stopFlag = true;
    wake.notify_all();
}

void ThreadModule::Wake() {
    std::lock_guard<std::mutex> guard(lock);
    woken = true;
    wake.notify_all();
}

bool ThreadModule::WaitFor(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> guard(lock);
    wake.wait_for(guard, ms, [this] { return stopFlag.load() || woken; });
    // One Wake ends one wait, even if it came before the wait began; the stop flag stays up, so
    // later waits return at once.
    woken = false;
    return stopFlag;
}

void ThreadModule::Stop() {
    if (!thread.joinable()) return;
    {
        std::unique_lock<std::mutex> guard(lock);
        if (stopFlag && finished) {
            guard.unlock();
            thread.join();
            return;
        }
        stopFlag = true;
        wake.notify_all();
        // The worker cannot wait for its own end, so here it only leaves the flag raised.
        if (thread.get_id() == std::this_thread::get_id()) return;
        if (!wake.wait_for(guard, std::chrono::milliseconds(stopTimeoutMs),
                           [this] { return finished.load(); })) {
            std::fprintf(stderr, "yvf: worker \"%s\" did not stop within %d ms; abandoned\n", name.c_str(),
                         stopTimeoutMs);
            guard.unlock();
            thread.detach();
            return;
        }
    }
    thread.join();
}

void ThreadModule::SetLowestPriority() {
    // Two steps below normal, as a nice value of the thread itself.
    for (int i = 0; i < 200 && nativeTid == 0 && thread.joinable() && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An id of 0 means the worker has not published one; setpriority would then change the caller
    // instead.
    if (int tid = nativeTid) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5);
}

} // namespace yvf
