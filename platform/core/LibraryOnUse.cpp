/*
 * Opens a library under a once flag at first use, so a failed open is not retried.
 */
#include "platform/core/LibraryOnUse.h"

#include <dlfcn.h>

namespace vek {

bool LibraryOnUse::Load() {
    std::call_once(m_once, [this] { m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL); });
    return m_handle != nullptr;
}

void* LibraryOnUse::Symbol(const char* name) {
    return Load() ? dlsym(m_handle, name) : nullptr;
}

} // namespace vek
