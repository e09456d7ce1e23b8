/*
 * Maps small numeric handles to shared kernel objects in one table guarded by a mutex. Handles and
 * references are counted apart: the table counts open handles per object, while a shared_ptr from
 * ReferenceHandle keeps the object alive without counting as a handle. Closing the last handle
 * thus triggers OnLastHandleClosed even if a caller still holds a reference.
 */
#include "platform/core/Handles.h"

#include "platform/core/WinError.h"

#include <mutex>
#include <unordered_map>

namespace vek {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries;
    std::unordered_map<const KernelObject*, size_t> handleCounts;
    uintptr_t next = 0x100;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives static destructors of other modules
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t value;
    // Values run 0x100, 0x104, 0x108 and so on; after a wrap, the loop skips those still in use.
    do {
        value = t.next;
        t.next += 4;
        if (t.next >= 0x7FFFFFF0u) t.next = 0x100;  // Windows handles stay small; wrap like it does
    } while (t.entries.count(value));
    // Must come before the move in the next line, which empties object.
    ++t.handleCounts[object.get()];
    t.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.entries.end() ? nullptr : it->second;
}

HANDLE DuplicateHandleEntry(HANDLE handle) {
    auto object = ReferenceHandle(handle);
    // The object now has one more counted handle, so OnLastHandleClosed waits until both are
    // closed.
    return object ? InsertHandle(std::move(object)) : nullptr;
}

bool RemoveHandle(HANDLE handle) {
    // Declared outside the locked block so that, if this is the last reference, the object's
    // destructor runs after the mutex is released and may itself use the table.
    std::shared_ptr<KernelObject> object;
    bool last = false;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.entries.end()) return false;
        object = std::move(it->second);
        t.entries.erase(it);
        auto count = t.handleCounts.find(object.get());
        if (--count->second == 0) {
            t.handleCounts.erase(count);
            last = true;
        }
    }
    if (last) object->OnLastHandleClosed();  // outside the table lock: it may close other handles
    return true;
}

}  // namespace vek

BOOL CloseHandle(HANDLE handle) {
    if (!vek::RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
