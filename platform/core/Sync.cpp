/*
 * Implements Windows-style events, mutexes, semaphores and critical sections. Creation goes
 * through one helper that either makes an object or opens the live one of the same name, and hands
 * out a handle. The other event, mutex and semaphore calls turn the handle back into an owning
 * reference, then change the object's state under the wait lock, which the waits rely on through
 * IsSignaled and Acquire. Mutexes also record their owner in a per-thread table, so that a
 * thread's end can abandon what it still holds. Critical sections stand apart: they wrap a pthread
 * mutex and use no handles.
 */
#include "platform/core/Sync.h"

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace vek {
namespace {

// The kernel's thread id is never 0, which lets a mutex use owner 0 for "free".
DWORD CurrentThreadId() {
    return static_cast<DWORD>(gettid());
}

// ------------------------------------------------------------ named objects

class NamedObject : public Waitable {
public:
    ~NamedObject() override;
    std::wstring name; // empty: unnamed
};

// Names map to the live object; an entry expires with its object.
struct NameTable {
    std::mutex lock;
    std::map<std::wstring, std::weak_ptr<NamedObject>> objects;
};

// Allocated once and never deleted, so objects destroyed late during program exit can still take
// its lock.
NameTable& Names() {
    static auto* table = new NameTable;
    return *table;
}

// Takes the name lock, so the last reference to a named object must not be dropped while that lock
// is held: std::mutex is not recursive and the thread would block on itself.
NamedObject::~NamedObject() {
    if (name.empty()) return;
    NameTable& t = Names();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(name);
    // The entry under this name may already belong to a successor, created after this object's
    // last reference went but before this destructor got the lock. Only an expired entry is
    // removed; a live one stays.
    if (it != t.objects.end() && it->second.expired()) t.objects.erase(it);
}

// Creates the object, or opens the one of the same name. `make` builds a new
// object; T is the type an existing object must have.
template <class T, class Make> HANDLE CreateOrOpen(LPCWSTR name, Make make) {
    // A null or empty name never enters the table, so two such calls give two separate objects.
    if (!name || !*name) {
        auto object = make();
        HANDLE handle = InsertHandle(object);
        if (!handle) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return handle;
    }
    NameTable& t = Names();
    // Declared before the guard, so destroyed after it. If this turns out to be the last
    // reference, the destructor can take the name lock itself.
    std::shared_ptr<NamedObject> existing; // released after the name lock
    std::unique_lock<std::mutex> guard(t.lock);
    auto it = t.objects.find(name);
    // lock() gives null for an object already being destroyed; the code then creates a new one and
    // overwrites the stale entry.
    if (it != t.objects.end()) existing = it->second.lock();
    if (existing) {
        guard.unlock();
        // The name is shared by all three kinds: asking for a mutex under the name of an event
        // fails here instead of returning a handle of the wrong type.
        auto typed = std::dynamic_pointer_cast<T>(existing);
        if (!typed) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        HANDLE handle = InsertHandle(typed);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    auto object = make();
    object->name = name;
    // Lookup and registration happen under one hold of the name lock, so two threads creating the
    // same name cannot both make an object. The table keeps a weak reference, leaving the object's
    // lifetime to its handles and users.
    t.objects[name] = object;
    guard.unlock();
    HANDLE handle = InsertHandle(object);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// ------------------------------------------------------------ events

class EventObject : public NamedObject {
public:
    EventObject(bool manual, bool initial) : manualReset(manual), signaled(initial) {}
    bool IsSignaled() const override { return signaled; }
    // Called when a wait is granted. Auto reset consumes the signal, so one Set lets one wait
    // through; manual reset stays signaled until it is reset. The result tells whether a mutex was
    // abandoned, hence false here.
    bool Acquire() override {
        if (!manualReset) signaled = false;
        return false;
    }
    // The flag is set before SignalChanged so that whoever reacts to the change already sees the
    // new state. Wait lock held.
    void Set() {
        signaled = true;
        SignalChanged();
    }
    void Pulse() {
        // Waiters are released before the flag is cleared; a thread that starts waiting afterwards
        // finds the event reset.
        ReleaseCurrentWaiters(manualReset);
        signaled = false;
    }

    const bool manualReset;
    bool signaled;
};

// ------------------------------------------------------------ mutexes

class MutexObject;

// Mutexes each thread owns, so that they can be abandoned when it ends. Wait
// lock held.
std::unordered_map<DWORD, std::vector<std::weak_ptr<MutexObject>>>& OwnedMutexes() {
    static auto* owned = new std::unordered_map<DWORD, std::vector<std::weak_ptr<MutexObject>>>;
    return *owned;
}

// Its destructor runs when the thread exits, which covers threads that end without anyone calling
// AbandonMutexesOwnedBy for them.
struct ThreadExitHook {
    ~ThreadExitHook() { AbandonMutexesOwnedBy(CurrentThreadId()); }
};
thread_local ThreadExitHook t_exitHook;

// A thread_local object is constructed, and its destructor scheduled, only in threads that use it.
// Taking the address is that use.
void TouchExitHook() {
    (void)&t_exitHook;
}

class MutexObject : public NamedObject {
public:
    // A mutex counts as signaled for its own owner too, which is what lets the owner wait on it
    // again without blocking.
    bool IsSignaled() const override { return owner == 0 || owner == WaitingThreadId(); }
    // A repeated acquisition only raises the count; a first one records the owner and registers
    // the mutex for abandonment. Returns true when the previous owner ended while holding it.
    bool Acquire() override {
        const DWORD thread = WaitingThreadId();
        if (owner == thread) {
            ++count;
            return false;
        }
        owner = thread;
        count = 1;
        // Weak, so that owning a mutex does not keep it alive once its handles are closed.
        OwnedMutexes()[thread].push_back(std::static_pointer_cast<MutexObject>(shared_from_this()));
        // The hook belongs to the running thread, so it is touched only when that is also the
        // thread receiving the mutex. WaitForMultipleObjects touches it beforehand for the other
        // case.
        if (thread == CurrentThreadId()) TouchExitHook();
        // Abandonment is reported once: the wait that gets the mutex clears the flag.
        const bool wasAbandoned = abandoned;
        abandoned = false;
        return wasAbandoned;
    }
    // Ownership ends (release or abandonment); wait lock held.
    void Disown() {
        auto it = OwnedMutexes().find(owner);
        if (it != OwnedMutexes().end()) {
            auto& list = it->second;
            for (auto i = list.begin(); i != list.end(); ++i) {
                auto m = i->lock();
                if (!m || m.get() == this) {
                    list.erase(i);
                    break;
                }
            }
            if (list.empty()) OwnedMutexes().erase(it);
        }
        owner = 0;
        count = 0;
        SignalChanged();
    }
    // The owner ended without releasing it; wait lock held.
    void Abandon() {
        owner = 0;
        count = 0;
        abandoned = true;
        SignalChanged();
    }

    DWORD owner = 0;
    unsigned count = 0;
    bool abandoned = false;
};

// ------------------------------------------------------------ semaphores

class SemaphoreObject : public NamedObject {
public:
    SemaphoreObject(LONG initial, LONG maximum) : count(initial), maximum(maximum) {}
    bool IsSignaled() const override { return count > 0; }
    bool Acquire() override {
        --count;
        return false;
    }
    // The caller has checked that count + n stays within maximum; wait lock held.
    void Add(LONG n) {
        count += n;
        SignalChanged();
    }

    LONG count;
    const LONG maximum;
};

// Resolves a handle to an owning reference, or null with the last error set when the handle is
// dead or of another type.
template <class T> std::shared_ptr<T> ObjectOf(HANDLE handle) {
    auto object = ReferenceHandleAs<T>(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace

void AbandonMutexesOwnedBy(DWORD threadId) {
    // Dropping a last reference runs ~NamedObject, which takes the name lock; declaring this
    // before the guard keeps that outside the wait lock.
    std::vector<std::shared_ptr<MutexObject>> keep; // released after the lock
    std::lock_guard<std::mutex> guard(WaitLock());
    auto it = OwnedMutexes().find(threadId);
    if (it == OwnedMutexes().end()) return;
    for (auto& weak : it->second) {
        if (auto m = weak.lock()) keep.push_back(std::move(m));
    }
    OwnedMutexes().erase(it);
    for (auto& m : keep) {
        // The owner is checked again, so a listed mutex that has since passed to another thread is
        // left untouched.
        if (m->owner == threadId) m->Abandon();
    }
}

} // namespace vek

using namespace vek;

// ------------------------------------------------------------ critical sections

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    InitializeCriticalSectionAndSpinCount(section, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // For example 0x80000400 becomes 0x400, or 1024 tries.
    section->SpinCount = spinCount & 0x00FFFFFFu; // the high byte holds flags on Windows
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

// Tries the lock SpinCount times, hoping for a short hold, then blocks. With a count of 0 it
// blocks at once.
void EnterCriticalSection(LPCRITICAL_SECTION section) {
    for (ULONG_PTR i = 0; i < section->SpinCount; ++i) {
        if (pthread_mutex_trylock(&section->mutex) == 0) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    pthread_mutex_lock(&section->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(&section->mutex);
}

// ------------------------------------------------------------ events

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateOrOpen<EventObject>(
        name, [&] { return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE); });
}

BOOL SetEvent(HANDLE event) {
    // Taken before the guard and so released after it, the reference keeps the object alive even
    // if another thread closes the handle meanwhile.
    auto e = ObjectOf<EventObject>(event);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    e->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = ObjectOf<EventObject>(event);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    e->signaled = false;
    return TRUE;
}

BOOL PulseEvent(HANDLE event) {
    auto e = ObjectOf<EventObject>(event);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    e->Pulse();
    return TRUE;
}

// ------------------------------------------------------------ mutexes

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    // Set only when the callback runs, so opening an existing mutex never takes ownership,
    // whatever initialOwner says.
    bool created = false;
    HANDLE handle = CreateOrOpen<MutexObject>(name, [&] {
        created = true;
        return std::make_shared<MutexObject>();
    });
    if (handle && created && initialOwner) {
        // Saved and restored so that the caller sees the result of the creation, not of the steps
        // that take ownership.
        const DWORD lastError = GetLastError();
        auto m = ReferenceHandleAs<MutexObject>(handle);
        std::lock_guard<std::mutex> guard(WaitLock());
        m->Acquire();
        SetLastError(lastError);
    }
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto m = ObjectOf<MutexObject>(mutex);
    if (!m) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    if (m->owner != CurrentThreadId() || m->count == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // Each acquisition needs its own release: with a count of 2 the first call leaves 1 and the
    // owner unchanged, the second reaches 0 and frees the mutex.
    if (--m->count == 0) m->Disown();
    return TRUE;
}

// ------------------------------------------------------------ semaphores

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateOrOpen<SemaphoreObject>(
        name, [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto s = ObjectOf<SemaphoreObject>(semaphore);
    if (!s) return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    // Written as a subtraction because count + releaseCount could overflow a LONG. With maximum 5
    // and count 3, releasing 2 passes and releasing 3 fails with the count still 3.
    if (releaseCount > s->maximum - s->count) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (previousCount) *previousCount = s->count;
    s->Add(releaseCount);
    return TRUE;
}

// ------------------------------------------------------------ waits

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    TouchExitHook(); // a wait may make this thread the owner of a mutex
    // Holds every object for the whole wait, so closing a handle elsewhere cannot destroy it. One
    // bad handle fails the call before any waiting starts.
    std::shared_ptr<Waitable> keep[MAXIMUM_WAIT_OBJECTS];
    Waitable* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        keep[i] = ReferenceHandleAs<Waitable>(handles[i]);
        if (!keep[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects[i] = keep[i].get();
    }
    return WaitForObjects(std::span<Waitable* const>(objects, count), waitAll != FALSE, milliseconds);
}
