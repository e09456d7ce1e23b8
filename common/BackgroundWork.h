#pragma once
// Slow work that the UI thread must not wait for (a network probe, a
// download) on a thread of its own, answered back on the thread that started
// it: the answer runs from that thread's message loop (its modal loops
// included), like any posted message. Cancelling - a close, a stop, a newer
// request - ends the work's network waits at once (the work runs under a
// cancel token of its own) and drops the answer, which then never runs.
//
// The work runs on another thread and must keep to what it owns: values and
// shared objects it captured, never the window that started it. The answer
// runs on the starting thread and may use the window, once it has checked
// that what it answers is still wanted.

#include "platform/core/Cancel.h"

#include <functional>
#include <memory>
#include <utility>

namespace Yul {

class BackgroundWork {
public:
    struct State;

    // Starts `work` on a new thread; `answer` runs after it on the calling
    // thread, unless the work was cancelled first. Null when no thread could
    // be started (nothing runs then).
    static std::shared_ptr<BackgroundWork> Start(std::function<void()> work, std::function<void()> answer);

    // A result made by the work and handed to the answer.
    template <class Result>
    static std::shared_ptr<BackgroundWork> Start(std::function<Result()> work,
                                                 std::function<void(Result&)> answer) {
        auto result = std::make_shared<Result>();
        return Start([result, work = std::move(work)] { *result = work(); },
                     [result, answer = std::move(answer)] { answer(*result); });
    }

    // Cancels: the work's waits end, the answer does not run. Any thread.
    void Cancel();
    bool Cancelled() const;
    // The work has returned (its answer may still be on its way).
    bool WorkDone() const;
    // Cancels; a thread still busy is handed to the end of the process, which
    // waits for it a bounded time.
    ~BackgroundWork();

    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

private:
    explicit BackgroundWork(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Threads of cancelled work not yet ended (for tests: none should stay long).
size_t BackgroundWorkThreadsRunning();

} // namespace Yul
