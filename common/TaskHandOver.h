#pragma once
// Parallel calls through oneTBB that ThreadSanitizer can follow.
//
// oneTBB hands a task, and the data it captured, to a worker thread through
// its own atomics, and the caller learns that the tasks are done the same
// way. The library is not built with the sanitizer, so in an instrumented
// run every access a task makes looks unordered with the caller's accesses
// before and after the call. Each such access is a report; where the
// suppressions silence it, it is still matched against them, and a frame's
// worth of those makes every picture take seconds. These calls name the two
// hand-overs oneTBB makes: what the caller did before the call happens
// before every task, and what every task did happens before the call
// returns. Without the sanitizer they are the plain oneTBB calls.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define VEK_TASK_HANDOVER_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_TASK_HANDOVER_ANNOTATED 1
#endif
#endif

#ifdef VEK_TASK_HANDOVER_ANNOTATED
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace vek::tasks {

// One parallel call's hand-over point. Made by the caller before the call
// (which releases the caller's work to the tasks); each task acquires it on
// entry and releases its own work on exit; the caller acquires it after the
// call.
class HandOver {
public:
    HandOver() { Release(); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

#ifdef VEK_TASK_HANDOVER_ANNOTATED
    void Acquire() const { __tsan_acquire(const_cast<char*>(&m_point)); }
    void Release() const { __tsan_release(const_cast<char*>(&m_point)); }
#else
    void Acquire() const {}
    void Release() const {}
#endif

private:
    char m_point = 0;
};

// Runs every function as a task and returns when all have run.
template <class... F> void ParallelInvoke(F&&... functions) {
    HandOver handOver;
    tbb::parallel_invoke([&handOver, &functions] {
        handOver.Acquire();
        functions();
        handOver.Release();
    }...);
    handOver.Acquire();
}

// Runs body over the parts of range as tasks and returns when all have run.
template <class Value, class Body> void ParallelFor(const tbb::blocked_range<Value>& range, const Body& body) {
    HandOver handOver;
    tbb::parallel_for(range, [&handOver, &body](const tbb::blocked_range<Value>& part) {
        handOver.Acquire();
        body(part);
        handOver.Release();
    });
    handOver.Acquire();
}

} // namespace vek::tasks

#undef VEK_TASK_HANDOVER_ANNOTATED
