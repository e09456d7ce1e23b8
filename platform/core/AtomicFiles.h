#pragma once
// Files replaced whole, alone or together, and the leftovers of a process
// killed while it replaced them.
//
// A new file is written to a temporary file beside its target, named
// ".<name>.vektmp-XXXXXX" (or ".vektmp-XXXXXX" when the name is too long for
// that), flushed to disk and renamed over the target. The writer holds a flock
// on the temporary file from its creation until it is renamed or removed, so
// another process can tell a leftover of a writer that died from a file that
// is being written.
//
// WriteFileAtomically (Files.h) writes one file this way.

#include <chrono>
#include <string>
#include <vector>

namespace vek {

// A file written with mode 0600 whatever the mode of the file it replaces:
// the user's own data (bookmarks, playlists of the session).
bool WritePrivateFileAtomically(const std::wstring& path, const void* data, size_t size);

// Makes the file private to the user before someone else's code writes it: a
// missing file is created empty with mode 0600, an existing one of the user
// loses every permission of the group and of others. True when it is a
// regular file afterwards.
bool MakeFilePrivate(const std::wstring& path);

// Makes the folder and its missing parents private to the user (mode 0700).
// Folders of the path below `base` (a folder above the path; empty: none)
// that exist already and belong to the user lose every permission of the
// group and of others: folders an earlier version made open. True when the
// path is a folder. (Folders.cpp)
bool MakePrivateFolder(const std::wstring& path, const std::wstring& base);

// Removes this process's private temporary folder (GetTempPath) with what it
// holds, as the process's exit does; for a process that leaves by _exit.
// (Folders.cpp)
void RemovePrivateTempFolder();

// Removes from the folder the temporary files of the names above that no
// process holds and that are older than `minimumAge`; other entries are never
// touched. Answers how many were removed. (Each write also removes those of
// its own file.)
int RemoveStaleTemporaries(const std::wstring& folder,
                           std::chrono::seconds minimumAge = std::chrono::seconds(2));

// Several files replaced in one step: after a kill at any moment either every
// one of them is as it was or every one is new. Each Stage writes a complete
// temporary file beside its target; Commit records the set in the journal
// file (the moment the set counts as written), renames every temporary file
// over its target and removes the journal. A set with one file needs no
// journal. A process killed between the journal and the last rename leaves
// the journal, and RecoverFileSet finishes the renames. Files not committed
// are removed when the object goes.
//
// Writers of one journal must serialise their commits and recoveries (a lock
// of their own): the journal is one file.
class FileSetCommit {
public:
    explicit FileSetCommit(std::wstring journal);
    ~FileSetCommit();
    FileSetCommit(const FileSetCommit&) = delete;
    FileSetCommit& operator=(const FileSetCommit&) = delete;

    // `mode` is that of a new file; `forceMode` gives it to a replaced file too
    // (otherwise a replaced file keeps its own mode).
    bool Stage(const std::wstring& path, const void* data, size_t size, unsigned mode, bool forceMode);
    // False when nothing was changed; true once the set is written (the
    // renames that follow the journal are finished at the next recovery if
    // they fail now).
    bool Commit();
    size_t Count() const { return staged_.size(); }

private:
    struct Staged {
        std::string temp, target;
        int fd = -1; // held with its flock until renamed
    };
    void Drop();
    std::string journal_;
    std::vector<Staged> staged_;
};

// Finishes a commit that a killed process left half done: when the journal
// exists, every temporary file it names that still exists is renamed over its
// target, and the journal is removed. Answers whether there was one. The
// caller holds the writers' lock.
bool RecoverFileSet(const std::wstring& journal);

} // namespace vek
