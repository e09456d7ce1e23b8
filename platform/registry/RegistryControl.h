#pragma once
// Control of the emulated registry: where it lives, the in-memory backend for
// tests, and the read-only seed layer through which other layers publish what
// Windows would hold (file-type check bytes, filter registrations).
//
// Storage. Each hive (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_USERS, HKEY_CURRENT_CONFIG) is one text file under
// $XDG_CONFIG_HOME/vek/registry/ (~/.config when unset), named after the root
// ("HKEY_CURRENT_USER.hive"); the format is described in HiveFormat.h.
//
// Sharing between processes. Every change is a read-modify-write under an
// exclusive flock on the hive's ".lock" file: the latest file is re-read when
// its generation token differs from the one this process holds and the change
// is applied to that state. The lock stays held while further changes follow,
// and the whole hive is then saved atomically (temporary file in the same
// folder, fsync, rename, fsync of the folder) with a new token — when a key of
// the hive is closed or flushed, 50 ms after the first unsaved change, or at
// exit — so a burst of writes costs one save. Two processes never lose each
// other's changes, and a crash at any point leaves either the previous or the
// new file; a process killed before its save loses its last 50 ms of changes.
// Reads take the lock shared (so they wait for another process's pending
// save), compare the token in the file's first line and reload when another
// process has saved since. A call looks at the file only when an inotify
// watch of the folder reported a change of it since the last look, or when
// the folder cannot be watched (not a local file system, say). A file that
// cannot be read or parsed is reported on stderr and renamed aside
// ("<name>.damaged-<time>-<pid>"); the hive then starts empty.
//
// Seeds. Seeded keys and values live in memory only, are never written to a
// hive file and cannot be changed or deleted through the API
// (ERROR_ACCESS_DENIED), much like the machine-wide part of HKEY_CLASSES_ROOT
// for a normal user. A value written under the same name hides the seeded one
// until it is deleted again. HKEY_CLASSES_ROOT is seeded on first use with the
// MIME types of shared-mime-info: "HKCR\.ext" value "Content Type", and
// "HKCR\MIME\Database\Content Type\<type>" value "Extension".

#include "platform/registry/Registry.h"

#include <filesystem>
#include <string_view>

namespace vek::registry {

// Switches between the persistent store (false, the default) and a private
// in-memory store (true). Either way every hive and every open key handle is
// dropped, so the next call starts afresh (for the persistent store: from the
// files). Seeds stay.
void UseMemoryBackend(bool memory);

// The hive file of a predefined root (empty for roots without one).
std::filesystem::path HiveFile(HKEY root);

// Adds a read-only key (with its missing parents) under a predefined root.
LSTATUS SeedKey(HKEY root, std::wstring_view subKey);
// Adds or replaces a read-only value; an empty name is the key's default value.
LSTATUS SeedValue(HKEY root, std::wstring_view subKey, std::wstring_view valueName, DWORD type,
                  const void* data, DWORD size);
// A REG_SZ seed, stored with its terminator.
LSTATUS SeedString(HKEY root, std::wstring_view subKey, std::wstring_view valueName, std::wstring_view text);

} // namespace vek::registry

namespace vek::registry {

// Registration capture. While the calling thread has it on, the registry
// answers that thread (and only it: other threads keep the real registry) as
// a module's self-registration is to be answered when its filters are to be
// learned without being registered:
// - RegCreateKey(Ex)A/W and RegOpenKeyA/W give the capture key, whatever the
//   parent; RegOpenKeyExA/W give it when KEY_SET_VALUE or KEY_CREATE_SUB_KEY is
//   asked, and open the real key otherwise (read-only opens see the hive);
// - on the capture key: RegCloseKey and RegFlushKey succeed; RegQueryValue(Ex)A/W
//   succeed with a size of 0 and no data; RegEnumKeyExA/W and RegEnumValueA/W
//   give ERROR_NO_MORE_ITEMS; RegQueryInfoKeyA/W give ERROR_INVALID_HANDLE;
// - on the capture key or a predefined root: RegSetValue(Ex)A/W, RegDeleteKeyA/W
//   and RegDeleteValueA succeed without effect;
// - every other call, and these on real keys, work as usual. RegDeleteValueW is
//   not answered (it reaches the capture key and fails with ERROR_INVALID_HANDLE).
// The capture key is the constant 0x12345678, which the registry never issues
// as a real handle. A null key pointer gives ERROR_INVALID_PARAMETER.
void SetThreadRegistrationCapture(bool on);
bool IsThreadRegistrationCaptureActive();
HKEY RegistrationCaptureKey();

class ScopedThreadRegistrationCapture {
public:
    ScopedThreadRegistrationCapture() : previous_(IsThreadRegistrationCaptureActive()) {
        SetThreadRegistrationCapture(true);
    }
    ~ScopedThreadRegistrationCapture() { SetThreadRegistrationCapture(previous_); }
    ScopedThreadRegistrationCapture(const ScopedThreadRegistrationCapture&) = delete;
    ScopedThreadRegistrationCapture& operator=(const ScopedThreadRegistrationCapture&) = delete;

private:
    bool previous_;
};

} // namespace vek::registry
