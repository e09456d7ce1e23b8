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
// ("<name>.damaged-<time>-<pid>", mode 0600); the hive goes on with every
// record of it that read right (written again at once), or empty when nothing
// did. TakeSetAsideHives tells the program, which tells the user.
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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::registry {

// Switches between the persistent store (false, the default) and a private
// in-memory store (true). Either way every hive and every open key handle is
// dropped, so the next call starts afresh (for the persistent store: from the
// files). Seeds stay.
void UseMemoryBackend(bool memory);

// The hive file of a predefined root (empty for roots without one).
std::filesystem::path HiveFile(HKEY root);

// Hive files this process found damaged and set aside since the last call,
// each told once.
struct SetAsideHive {
    std::filesystem::path file;  // the hive's own name
    std::filesystem::path aside; // where the damaged file now is
    std::string why;
};
std::vector<SetAsideHive> TakeSetAsideHives();

// Files whose latest save failed (a full disk, a folder that cannot be
// written): a hive or a file saved with the user's hive. What a hive should
// hold stays in this process's memory, ahead of the file, and is saved when
// more changes come, at every save of the user's settings and at exit; the
// writer of a file saved with the hive hears of it and tries again at its
// next save. A file leaves the list when a save of it succeeds.
struct UnsavedFile {
    std::filesystem::path file;
    std::string why; // the system's words for the error
};
std::vector<UnsavedFile> UnsavedFiles();
// Told whenever that list changes, on the thread of the save and with the
// registry's lock held: it must not call the registry (posting a message is
// what it is for). An empty function ends the telling.
void SetUnsavedFilesListener(std::function<void()> listener);

// Files saved together with HKEY_CURRENT_USER's hive, the settings that
// belong with them (the user's bookmarks): after a kill at any moment the
// hive and those files are all as they were before a save or all as after it.
// Between HoldUserSave and the matching EndUserSave (calls nest) the hive's
// changes are not saved on their own (the hive's lock stays held once it
// changed) and the files given meanwhile are gathered; the outermost
// EndUserSave saves them in one step. Outside such a hold, SaveWithUserHive
// saves the file at once, with the hive's pending changes. `done` is told
// whether the step was saved (after the registry's lock is given back; it may
// call the registry). A new file gets `mode`, a replaced one too. With the
// in-memory backend the files are simply written.
void HoldUserSave();
bool EndUserSave();
// Between HoldSaves and the matching EndHeldSaves (calls nest) no hive is
// saved on its own, not even when a key is closed: a burst that writes and
// closes many keys (the file associations) is saved once per hive at the
// outermost end, instead of once per key with a wait for the disk each.
void HoldSaves();
void EndHeldSaves();
bool SaveWithUserHive(const std::wstring& path, std::string bytes, unsigned mode = 0600,
                      std::function<void(bool saved)> done = {});
// Saves every change still waiting to be saved (as the process's exit does),
// for a process that leaves by _exit.
void SavePendingChanges();

// Finishes a save of them that a killed process left half done. The first use
// of HKEY_CURRENT_USER in a process does it too; a reader of those files that
// may come first calls it.
void FinishInterruptedUserSave();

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
