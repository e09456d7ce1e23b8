#pragma once
// Cancelling slow work from another thread. A token is bound to a thread for
// a scope; the waits that can take long and look at the thread's tokens (the
// HTTP layer's transfers, the built-in source's network reads) end as soon as
// one of them is cancelled, whoever cancels it. A close of the window or a
// newer open cancels the token of the open it replaces, so that its network
// probe stops at once instead of after the server's time-outs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vek::core {

class CancelToken {
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    // Any thread. Marks the token and runs the wakers registered now, once.
    void Cancel();
    // `wake` runs when the token is cancelled (at once when it already is); it
    // must be quick and must not touch the token. Returns the id to remove it.
    uint64_t AddWaker(std::function<void()> wake);
    // After this returns the waker is not running and never runs again.
    void RemoveWaker(uint64_t id);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex lock_;
    uint64_t nextId_ = 0;
    std::vector<std::pair<uint64_t, std::function<void()>>> wakers_;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

// Binds a token to the calling thread until the scope ends. Scopes nest: the
// thread counts as cancelled when any token of its open scopes is. A null
// token binds nothing.
class CancelScope {
public:
    explicit CancelScope(CancelTokenPtr token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    bool bound_ = false;
};

// The tokens of the calling thread's open scopes, innermost last.
std::vector<CancelTokenPtr> CurrentCancelTokens();
// True when a token of the calling thread's open scopes is cancelled.
bool CurrentThreadCancelled();

// What a wait started on a thread keeps of that thread's tokens: it can be
// asked from any thread later, and wakes the wait when a token is cancelled.
class CancelWatch {
public:
    // The calling thread's tokens.
    CancelWatch();
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    bool Cancelled() const;
    bool Empty() const { return tokens_.empty(); }
    // `wake` runs on the cancelling thread when a watched token is cancelled
    // (at once when one already is), until Unwake or the watch's end. One waker
    // per watch; a second call replaces the first.
    void OnCancel(std::function<void()> wake);
    void Unwake();

private:
    std::vector<CancelTokenPtr> tokens_;
    std::vector<uint64_t> wakerIds_;
};

} // namespace vek::core
