#pragma once
// Process-wide state of the emulated registry: the hives, their files, the
// table of open key handles and the seed records. Every function here expects
// the caller to hold StoreLock().

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTree.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace vek::registry::detail {

enum class RootId { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
inline constexpr size_t kRootCount = 5;

// The hive of a predefined key, false for other handles and for the roots that
// have no hive here (performance data, dynamic data).
bool RootOfPredefined(HKEY key, RootId& id);
bool IsPredefinedValue(HKEY key);
const char* RootName(RootId id);

// A file saved together with HKEY_CURRENT_USER's hive (RegistryControl.h).
struct CompanionFile {
    std::wstring path;
    std::string bytes;
    unsigned mode = 0600;
    std::function<void(bool saved)> done;
};

// A hive file that could not be read whole and was set aside.
struct SetAsideRecord {
    std::filesystem::path file, aside;
    std::string why;
};

// A file whose latest save failed; what it should hold is kept in memory.
struct UnsavedRecord {
    std::filesystem::path file;
    std::string why;
};

class FileLock;
class Hive;

// Reports the changes of the hive files of the registry folder as they
// happen (inotify): while it reports none, a hive held in memory is still
// what its file holds, with no look at the file on each call. Only local
// file systems are watched, where every change made on this machine reaches
// the watch before the call that made it returns. The folder's own entries
// are watched, and the folder itself being deleted or moved; a folder above
// it being renamed is not seen.
class FolderWatch {
public:
    ~FolderWatch() { Stop(); }
    // Watches folder, ending any watch of another folder (its hives are told
    // to look again); false when it cannot be watched: no such folder, no
    // inotify instance left, or a file system that other machines may change.
    bool Start(const std::filesystem::path& folder,
               const std::array<std::shared_ptr<Hive>, kRootCount>& hives);
    // Reads the reports so far: each hive whose file was reported changed,
    // and every hive when reports were lost or the watch ended, is told to
    // look again.
    void Read(const std::array<std::shared_ptr<Hive>, kRootCount>& hives);
    // In a child process after fork: the watch is the parent's (reading it
    // would take the parent's reports); the child starts its own.
    void ForgetAfterFork() { Stop(); }

private:
    void Stop();
    void Lost(const std::array<std::shared_ptr<Hive>, kRootCount>& hives);

    int fd_ = -1;
    std::filesystem::path folder_;
    // The folder of the last start that failed for good (no inotify
    // instance, a file system of the wrong kind): not tried again.
    std::filesystem::path refused_;
};

class Hive {
public:
    Hive(RootId id, bool persistent, std::filesystem::path folder);
    ~Hive();

    RootId Id() const { return id_; }
    const std::shared_ptr<Node>& Root() const { return root_; }

    // Brings the tree up to date with the hive file.
    void Refresh();
    // The folder watch reported a change of the hive file, or can no longer
    // tell of one: the next Refresh looks at the file.
    void LookAgain() { unchangedSinceLook_ = false; }
    // Runs a change on the latest content under the hive's file lock (fn may
    // report a change even when it fails part way). Changes are saved together:
    // the lock stays held until Flush, which the store runs shortly after the
    // first unsaved change, when a key is closed or flushed, and at exit.
    LSTATUS Change(const std::function<LSTATUS(bool& changed)>& fn);
    // Saves the changes not yet on disk and gives the file lock back. A failed
    // save is reported to the store; the changes stay in memory, ahead of the
    // file (which is not read again meanwhile), and are saved again when more
    // changes come or when forced. While the store holds the user's save back
    // (HKEY_CURRENT_USER only) nothing happens unless forced.
    void Flush(bool force = false);
    // Saves the pending changes (when there are any) and the files in one
    // step: after a kill at any moment the hive and the files are all as they
    // were or all new. False when nothing could be saved.
    bool SaveWith(const std::vector<CompanionFile>& files);
    // Finishes a save of the hive with its files that a killed process left
    // half done. Needs the file lock held.
    void FinishInterruptedSave();
    // The same, taking the file lock for it when a half-done save is there;
    // then the leftovers of writers that were killed go.
    void FinishInterruptedSaveUnlocked();
    bool HasPendingChanges() const { return held_ != nullptr; }
    // In a child process after fork: drops the parent's pending state.
    void ForgetAfterFork();

    const std::filesystem::path& File() const { return file_; }

private:
    void RefreshImpl(bool locked);
    void LoadEmpty();
    void SetAside(int fd, const std::string& why, bool locked, const DiskKey* kept = nullptr);
    // `error` is the errno of the step that failed.
    bool Save(int& error, const std::vector<CompanionFile>* files = nullptr);
    // Takes the file lock and brings the tree up to date (unless it holds
    // changes whose save failed); false with the errno when there is no lock.
    bool TakeLock(int& error);
    void SaveFailed(int error);
    void Saved();
    // Removes the temporary files that writers who died left in the folder.
    // Needs the file lock held.
    void RemoveLeftovers();
    std::filesystem::path Journal() const { return folder_ / (std::string(RootName(id_)) + ".commit"); }

    RootId id_;
    bool persistent_;
    std::filesystem::path folder_, file_, lockFile_;
    std::shared_ptr<Node> root_;
    std::string token_; // generation of the content held; empty when there was no file
    // The file whose content is held, as it was when it was read: a save
    // replaces the file whole (renames a new one over it), so while the name
    // still leads to this same file the content is the same.
    struct stat seen_ {};
    bool seenValid_ = false;
    bool seenMissing_ = false; // the name led to no file at the last look
    // The store's folder watch has reported nothing about the file since the
    // last look, which found it as held: no need to look again.
    bool unchangedSinceLook_ = false;
    std::unique_ptr<FileLock> held_; // exclusive lock held while changes wait to be saved
    bool dirty_ = false;
    bool failed_ = false;    // the last save of the changes failed
    bool retryDue_ = false;  // changes came since the last save was tried
    std::chrono::steady_clock::time_point dirtySince_;
    FileLock* refreshLock_ = nullptr; // shared lock of a refresh under way
};

struct KeyObject {
    std::shared_ptr<Hive> hive;
    std::shared_ptr<Node> node;
    REGSAM access = 0;
};

struct SeedRecord {
    RootId root;
    std::vector<std::wstring> path;
    bool hasValue = false;
    std::wstring valueName;
    StoredValue value;
};

class Store {
public:
    static Store& Get();
    std::mutex& Mutex() { return mutex_; }

    void Reset(bool memory);
    std::shared_ptr<Hive> GetHive(RootId id);
    std::filesystem::path Folder() const;

    HKEY AddHandle(KeyObject object);
    KeyObject* FindHandle(HKEY key);
    bool RemoveHandle(HKEY key);

    void AddSeed(SeedRecord record);

    // Saves every hive's pending changes (forced: also a held-back user save).
    void FlushAll(bool force = false);
    // The user's save held back (calls nest); at the outermost end the user's
    // hive is saved with the files gathered meanwhile, which go to `saved`
    // (their writers are told outside the store's lock).
    void HoldUserSave() { ++userSaveHeld_; }
    bool EndUserSave(std::vector<CompanionFile>& saved);
    bool HoldsUserSave() const { return userSaveHeld_ > 0; }
    // Every hive's saves held back (calls nest); the outermost end saves
    // what changed meanwhile, once per hive.
    void HoldSaves() { ++savesHeld_; }
    void EndHeldSaves();
    bool HoldsSaves() const { return savesHeld_ > 0; }
    // A file to save with the user's hive: gathered while the save is held
    // back, else saved at once with the hive's pending changes.
    bool SaveWithUserHive(CompanionFile file, std::vector<CompanionFile>& saved);
    void NoteSetAside(SetAsideRecord record) { setAside_.push_back(std::move(record)); }
    std::vector<SetAsideRecord> TakeSetAside() { return std::exchange(setAside_, {}); }
    // Files whose latest save failed, each once; the listener hears of each
    // change of the list.
    void NoteSaveFailed(const std::filesystem::path& file, int error);
    void NoteSaved(const std::filesystem::path& file);
    const std::vector<UnsavedRecord>& Unsaved() const { return unsaved_; }
    void SetUnsavedListener(std::function<void()> listener) { unsavedListener_ = std::move(listener); }
    // Asks the background flusher to save pending changes soon.
    void ScheduleFlush();
    // Watches the hives' folder; false when it cannot be watched.
    bool WatchFolder(const std::filesystem::path& folder) { return watch_.Start(folder, hives_); }
    // Tells the hives whose files changed since the last call to look again.
    void ReadWatch() { watch_.Read(hives_); }
    void ForgetPendingAfterFork();

private:
    Store() = default;
    void ApplySeed(Hive& hive, const SeedRecord& record);

    std::mutex mutex_;
    bool memory_ = false;
    std::array<std::shared_ptr<Hive>, kRootCount> hives_;
    FolderWatch watch_;
    std::unordered_map<uintptr_t, KeyObject> handles_;
    uintptr_t nextHandle_ = 0x1000;
    std::vector<SeedRecord> seeds_;
    int userSaveHeld_ = 0;
    int savesHeld_ = 0;
    std::vector<CompanionFile> companions_;
    std::vector<SetAsideRecord> setAside_;
    std::vector<UnsavedRecord> unsaved_;
    std::function<void()> unsavedListener_;
};

// Marks the keys along a path seeded, creating them where missing.
std::shared_ptr<Node> SeedPath(const std::shared_ptr<Node>& root, const std::vector<std::wstring>& path);
void SeedValueAt(Node& node, std::wstring_view name, StoredValue value);

// Seeds HKEY_CLASSES_ROOT with the MIME types of shared-mime-info.
void SeedMimeTypes(const std::shared_ptr<Node>& classesRoot);

} // namespace vek::registry::detail
