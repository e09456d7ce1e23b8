/*
 * Lets one thread end another thread's long waits early. A CancelScope puts a token on its
 * thread's own list, a CancelWatch copies that list when a wait starts, and Cancel sets the flag
 * and runs the wakers registered by then. The list is per thread and needs no lock; a token's
 * wakers are guarded by its mutex.
 */
#include "platform/core/Cancel.h"

#include <algorithm>

namespace vek::core {
namespace {

std::vector<CancelTokenPtr>& ThreadTokens() {
    thread_local std::vector<CancelTokenPtr> tokens;
    return tokens;
}

} // namespace

void CancelToken::Cancel() {
    // The wakers run under the lock: RemoveWaker then cannot return while one
    // still runs, so a waker never outlives what it wakes.
    std::lock_guard<std::mutex> lock(lock_);
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    for (auto& [id, wake] : wakers_)
        if (wake) wake();
}

uint64_t CancelToken::AddWaker(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(lock_);
    const uint64_t id = ++nextId_;
    // Tested under the lock that Cancel holds while it sets the flag, so a waker is either run
    // here or found by Cancel. The id returned here matches no entry; removing it does nothing.
    if (Cancelled()) {
        if (wake) wake();
        return id;
    }
    wakers_.emplace_back(id, std::move(wake));
    return id;
}

void CancelToken::RemoveWaker(uint64_t id) {
    std::lock_guard<std::mutex> lock(lock_);
    wakers_.erase(
        std::remove_if(wakers_.begin(), wakers_.end(), [id](const auto& w) { return w.first == id; }),
        wakers_.end());
}

CancelScope::CancelScope(CancelTokenPtr token) {
    if (!token) return;
    ThreadTokens().push_back(std::move(token));
    bound_ = true;
}

CancelScope::~CancelScope() {
    // Scopes must end on the thread that opened them, innermost first, since the last entry is
    // popped whoever pushed it.
    if (bound_ && !ThreadTokens().empty()) ThreadTokens().pop_back();
}

std::vector<CancelTokenPtr> CurrentCancelTokens() {
    return ThreadTokens();
}

bool CurrentThreadCancelled() {
    for (const CancelTokenPtr& token : ThreadTokens())
        if (token->Cancelled()) return true;
    return false;
}

CancelWatch::CancelWatch() : tokens_(ThreadTokens()) {}

CancelWatch::~CancelWatch() {
    Unwake();
}

bool CancelWatch::Cancelled() const {
    for (const CancelTokenPtr& token : tokens_)
        if (token->Cancelled()) return true;
    return false;
}

void CancelWatch::OnCancel(std::function<void()> wake) {
    Unwake();
    for (const CancelTokenPtr& token : tokens_)
        wakerIds_.push_back(token->AddWaker(wake));
}

void CancelWatch::Unwake() {
    for (size_t i = 0; i < wakerIds_.size() && i < tokens_.size(); ++i)
        tokens_[i]->RemoveWaker(wakerIds_[i]);
    wakerIds_.clear();
}

} // namespace vek::core
