#pragma once
// CRefTime, the base classes' reference-time value, and the atomic field
// wrappers of the base classes. Fields that a filter's streaming threads read
// while its control thread changes them (state, clock, start time, segment,
// flush flags) are atomic, so no value is ever seen half written; the syntax
// of the plain fields (assignment, comparison, ->) is kept.

#include "platform/dshow/DShowTypes.h"

#include <atomic>

class CRefTime {
public:
    CRefTime() = default;
    CRefTime(LONG msecs) : m_time(static_cast<REFERENCE_TIME>(msecs) * MILLISECONDS) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}
    CRefTime(const CRefTime& other) : m_time(other.m_time.load(std::memory_order_relaxed)) {}
    CRefTime& operator=(const CRefTime& other) {
        m_time.store(other.m_time.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    CRefTime& operator=(REFERENCE_TIME rt) {
        m_time.store(rt, std::memory_order_relaxed);
        return *this;
    }

    operator REFERENCE_TIME() const { return m_time.load(std::memory_order_relaxed); }
    CRefTime& operator+=(const CRefTime& rt) {
        m_time.fetch_add(static_cast<REFERENCE_TIME>(rt), std::memory_order_relaxed);
        return *this;
    }
    CRefTime& operator-=(const CRefTime& rt) {
        m_time.fetch_sub(static_cast<REFERENCE_TIME>(rt), std::memory_order_relaxed);
        return *this;
    }
    LONG Millisecs() const { return static_cast<LONG>(static_cast<REFERENCE_TIME>(*this) / MILLISECONDS); }
    REFERENCE_TIME GetUnits() const { return *this; }

    std::atomic<REFERENCE_TIME> m_time{0};
};

namespace vek::dshow {

// A pointer field that is read and written atomically and used like a plain pointer.
template <class T> class AtomicPtr {
public:
    AtomicPtr() = default;
    AtomicPtr(T* p) : m_p(p) {}
    AtomicPtr(const AtomicPtr&) = delete;
    AtomicPtr& operator=(const AtomicPtr&) = delete;
    AtomicPtr& operator=(T* p) {
        m_p.store(p, std::memory_order_release);
        return *this;
    }
    operator T*() const { return m_p.load(std::memory_order_acquire); }
    T* operator->() const { return m_p.load(std::memory_order_acquire); }
    T* Get() const { return m_p.load(std::memory_order_acquire); }
    T** operator&() { return reinterpret_cast<T**>(&m_p); }

private:
    std::atomic<T*> m_p{nullptr};
};
static_assert(sizeof(std::atomic<void*>) == sizeof(void*));

} // namespace vek::dshow
