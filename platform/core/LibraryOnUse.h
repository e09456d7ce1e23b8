#pragma once
// A system library opened when the feature that needs it is first used, not
// with the program: linking it would have the loader map it (and everything it
// needs) before main, for every start, though most sessions never use it.
//
// Resolve<T>("name") gives the function, or null when the library or the name
// is missing; the caller reports the feature as unavailable, as it does when
// the library itself fails. Thread-safe; the library stays loaded for the
// process's life (its functions may be called until exit).

#include <mutex>

namespace vek {

class LibraryOnUse {
public:
    // `soname` as the loader finds it ("libespeak-ng.so.1").
    explicit LibraryOnUse(const char* soname) : m_soname(soname) {}
    LibraryOnUse(const LibraryOnUse&) = delete;
    LibraryOnUse& operator=(const LibraryOnUse&) = delete;

    // Opens the library on the first call; false when it cannot be opened.
    bool Load();
    void* Symbol(const char* name);

    template <typename F> F* Resolve(const char* name) { return reinterpret_cast<F*>(Symbol(name)); }

private:
    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr; // written once under m_once, read after it
};

} // namespace vek
