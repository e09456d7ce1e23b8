/*
 * Windows-style environment calls on top of getenv, setenv and environ. Reads go through Lookup,
 * which finds the real spelling of a name with FindName and copies the value out;
 * SetEnvironmentVariableW calls FindName itself. Both hold one process-wide mutex, which is not
 * recursive, so code that already holds it must not call Lookup.
 */
#include "platform/core/Environment.h"

#include "platform/core/Files.h"
#include "platform/core/WinError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace vek {
namespace {

// getenv and setenv are not safe against each other; every use here holds this.
std::mutex& EnvironmentLock() {
    // Allocated once and not freed, so that it still works in code that runs while static objects
    // are destroyed at exit.
    static auto* lock = new std::mutex;
    return *lock;
}

// The name as it is in the environment: exact first, then without case. With the lock held.
bool FindName(const std::wstring& name, std::string& actual) {
    if (name.empty() || name.find(L'=') != std::wstring::npos) return false;
    const std::string exact = PathToNative(name);
    if (getenv(exact.c_str())) {
        actual = exact;
        return true;
    }
    // A name that is not set as written may still exist in another case: "path" finds PATH. The
    // first match in the order of environ wins.
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (!eq || eq == *entry) continue;
        std::string candidate(*entry, static_cast<size_t>(eq - *entry));
        if (CompareFileNamesNoCase(PathFromNative(candidate), name) == 0) {
            actual = candidate;
            return true;
        }
    }
    return false;
}

bool Lookup(const std::wstring& name, std::wstring& value) {
    std::lock_guard<std::mutex> guard(EnvironmentLock());
    std::string actual;
    if (!FindName(name, actual)) return false;
    // The pointer from getenv may go stale at the next setenv, so the text is copied before the
    // lock is released.
    const char* v = getenv(actual.c_str());
    if (!v) return false;
    value = PathFromNative(v);
    return true;
}

} // namespace

bool GetEnvironmentText(const std::wstring& name, std::wstring& value) {
    return Lookup(name, value);
}

std::wstring ExpandEnvironmentText(const std::wstring& text) {
    std::wstring out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find(L'%', pos);
        if (open == std::wstring::npos) {
            out.append(text, pos, std::wstring::npos);
            break;
        }
        out.append(text, pos, open - pos);
        size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos) { // no partner: the rest as it is
            out.append(text, open, std::wstring::npos);
            break;
        }
        std::wstring value;
        // An inserted value is not scanned again, so a '%' inside it stays. "%%" has an empty name
        // and is kept as two signs.
        if (close > open + 1 && Lookup(text.substr(open + 1, close - open - 1), value)) {
            out += value;
        } else {
            out.append(text, open, close - open + 1); // unknown: kept with both signs
        }
        pos = close + 1;
    }
    return out;
}

} // namespace vek

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    std::wstring value;
    if (!name || !vek::GetEnvironmentText(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // For the value "abc" a size of 4 is enough and 3 is returned; with a size of 3 the answer is
    // 4, which counts the terminator.
    if (!buffer || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
    std::wmemcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    if (!name || !*name || std::wcschr(name, L'=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(vek::EnvironmentLock());
    std::string actual;
    // Reusing the spelling found keeps one variable: setting "path" changes an existing PATH
    // instead of adding a second.
    if (!vek::FindName(name, actual)) actual = vek::PathToNative(name);
    int result =
        value ? setenv(actual.c_str(), vek::PathToNative(value).c_str(), 1) : unsetenv(actual.c_str());
    if (result != 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring result = vek::ExpandEnvironmentText(source);
    const DWORD needed = static_cast<DWORD>(result.size() + 1);
    if (destination && size > 0) {
        // A short buffer gets what fits, terminated, so that a careless caller
        // never reads past it; the result tells it was not enough.
        const size_t n = std::min<size_t>(result.size(), size - 1);
        std::wmemcpy(destination, result.data(), n);
        destination[n] = 0;
    }
    return needed;
}
