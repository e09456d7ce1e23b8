#pragma once
// Kernel-object handles: a process-wide table from HANDLE values to objects, so
// that a stale or foreign handle is reported (ERROR_INVALID_HANDLE) instead of
// being dereferenced. Every layer's kernel objects (events, threads, processes,
// files, mappings, timers) derive from KernelObject.

#include "platform/core/WinTypes.h"

#include <memory>

namespace vek {

class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
    virtual ~KernelObject() = default;
    // Called once when the last handle to the object is closed.
    virtual void OnLastHandleClosed() {}
};

// Returns a new handle for the object: never null, never INVALID_HANDLE_VALUE.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a live handle, or null.
std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> ReferenceHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(ReferenceHandle(handle));
}
// A second handle to the same object, or null for a dead handle.
HANDLE DuplicateHandleEntry(HANDLE handle);
// Removes the handle; false when it was not live.
bool RemoveHandle(HANDLE handle);

}  // namespace vek

BOOL CloseHandle(HANDLE handle);
