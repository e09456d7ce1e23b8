#pragma once
// Owner checks for objects that belong to one thread, or that other threads
// may use only under the object's lock.
//
// A failed check is a fault of the caller. It is reported on stderr with the
// caller's stack; then, by default, a test build (sanitizers or Debug) aborts,
// so that the test that reached it fails, and any other build goes on after
// reporting each kind of fault once. VEK_OWNER_CHECK=fail|report|off sets the
// behaviour for a run.
//
//   class CStore {
//       vek::ThreadOwner m_owner{"CStore"};   // the constructing thread owns it
//       vek::OwnerMutex m_lock;
//       void Add() { m_owner.Check("Add"); ... }                   // owner only
//       void Find() { m_owner.CheckOrHeld("Find", m_lock); ... }   // or under the lock
//   };

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vek {

enum class ThreadFaultMode { Off, Report, Fail };

// The behaviour in force (VEK_OWNER_CHECK, else the build's default).
ThreadFaultMode GetThreadFaultMode();
// For tests of the checks themselves; returns the mode before.
ThreadFaultMode SetThreadFaultMode(ThreadFaultMode mode);

// Reports a fault of threading: `what` names the object and the operation.
// The text and the stack go to stderr (in report mode once per text); then
// the process aborts in fail mode.
void ReportThreadFault(const std::string& what);

// Faults reported so far (every one, also those not printed again).
unsigned long ThreadFaultCount();

// A test may watch faults: called with each one's text before it is printed
// (in fail mode the process still aborts afterwards).
void SetThreadFaultObserver(std::function<void(const std::string&)> observer);

// A mutex that knows which thread holds it, so that an owner check can let a
// caller through that holds it.
class OwnerMutex {
public:
    void lock() {
        m_mutex.lock();
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() {
        if (!m_mutex.try_lock()) return false;
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() {
        m_holder.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    bool HeldByCaller() const {
        return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_holder{};
};

class ThreadOwner {
public:
    // Owned by the constructing thread.
    explicit ThreadOwner(const char* object) : m_object(object), m_owner(std::this_thread::get_id()) {}
    ThreadOwner(const ThreadOwner&) = delete;
    ThreadOwner& operator=(const ThreadOwner&) = delete;

    bool IsOwner() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Reports "<object>::<operation> called outside its owner thread" unless
    // the caller is the owner.
    void Check(const char* operation) const {
        if (!IsOwner()) Fault(operation, false);
    }
    // The same, letting a caller through that holds `lock`.
    void CheckOrHeld(const char* operation, const OwnerMutex& lock) const {
        if (!IsOwner() && !lock.HeldByCaller()) Fault(operation, true);
    }
    // The calling thread takes the object over (a hand-over by message, or a
    // global set up before the thread that uses it is known).
    void Rebind() { m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed); }

private:
    void Fault(const char* operation, bool lockable) const;

    const char* m_object;
    std::atomic<std::thread::id> m_owner;
};

} // namespace vek
