#pragma once
// The registration capture's answers (see RegistryControl.h), shared by the
// wide and ANSI functions.

#include "platform/registry/Registry.h"

namespace vek::registry::capture {

// The calling thread captures.
bool Active();
bool IsCaptureKey(HKEY key);
// The capture key or a predefined root (negative as a signed 32-bit value).
bool IsCaptureKeyOrRoot(HKEY key);
// Hands out the capture key.
inline LSTATUS OpenCaptureKey(PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345678u));
    return ERROR_SUCCESS;
}
// The answer of a value query on the capture key: no data, size 0.
template <class Size> LSTATUS EmptyQuery(Size* size) {
    if (size) *size = 0;
    return ERROR_SUCCESS;
}

} // namespace vek::registry::capture
