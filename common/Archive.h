#pragma once
// The one interface through which skin packages and other archives are listed,
// searched and extracted: ZIP (UNZIP::CUnzip), ALZ (UNALZ::CUnalz), RAR
// (CUnrar) and the enciphered container (UNYASX::CUnYasx). CArchiveReader
// chooses among them.
//
// Entry names use '/' between folders (backslashes in stored names become '/');
// lookups treat '/' and '\' alike and ignore case. Extraction never writes
// outside the destination folder: names that are absolute or climb with "..",
// and links, are refused; a member that fails (short data, CRC mismatch) leaves
// no file behind.

#include "platform/core/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace Yul {

// What every reader's entry record begins with.
struct ArchiveEntry {
    virtual ~ArchiveEntry() = default;
    std::wstring name;
};
using ArchiveEntryList = std::vector<std::unique_ptr<ArchiveEntry>>;

class IArchive {
public:
    virtual ~IArchive() = default;

    // Opens the archive and lists its entries; `codePage` is for entry names
    // (0: the system ANSI code page).
    virtual bool Open(const std::wstring& path, UINT codePage) = 0;
    virtual bool Reserved(DWORD value) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    virtual const ArchiveEntryList& GetEntries() const = 0;
    // Selects the first entry of that name.
    virtual bool FindEntry(const std::wstring& name) = 0;
    // Uncompressed size of the selected entry (low 32 bits); 0 with none selected.
    virtual DWORD GetSelectedSize() const = 0;
    // Finds the entry and writes its content into the buffer; false when it is
    // missing, does not fit or fails. A null buffer decodes and checks it only.
    virtual bool ExtractToMemory(const std::wstring& name, void* buffer, DWORD capacity) = 0;
    // Writes the selected entry to `folder` joined with `outputName`.
    virtual bool ExtractToFile(const std::wstring& outputName, const std::wstring& folder) = 0;
    virtual bool ExtractAll(const std::wstring& folder) = 0;
    // As ExtractAll, leaving out entries whose extension (from the last '.', any
    // case) occurs in the list, e.g. ".bmp;.xml;.ini".
    virtual bool ExtractAllExcept(const std::wstring& folder, const std::wstring& extensions) = 0;
    virtual void FreeBuffer(void* buffer) = 0;
};

// ---- shared by the readers ---------------------------------------------------

// '\' becomes '/'.
std::wstring NormalizeEntryName(std::wstring name);
// Case-insensitive, '/' and '\' alike.
bool EntryNamesEqual(const std::wstring& a, const std::wstring& b);
// True when the name's extension (from its last '.', lower-cased) occurs in the
// lower-cased list; a name without a dot is never listed.
bool ExtensionListed(const std::wstring& name, const std::wstring& extensions);
// A name that stays inside the folder it is joined to: not empty, not absolute,
// no ".." component.
bool IsSafeMemberName(const std::wstring& name);
// The folder (given a separator when it has none) joined with the name.
std::wstring JoinMemberPath(const std::wstring& folder, const std::wstring& name);
// Creates a folder with its missing parents; an existing folder is success.
bool CreateFolderTree(const std::wstring& folder);
// Creates the folder that will hold `path`, with its missing parents.
bool CreateParentFolders(const std::wstring& path);

// Where an extracted member goes.
class ExtractSink {
public:
    virtual ~ExtractSink() = default;
    virtual bool Write(const void* data, size_t count) = 0;
};

// A caller's buffer; refuses what would pass its capacity. A null buffer takes
// everything without storing it.
class MemorySink : public ExtractSink {
public:
    MemorySink(void* buffer, size_t capacity) : buffer_(static_cast<BYTE*>(buffer)), capacity_(capacity) {}
    bool Write(const void* data, size_t count) override;
    size_t Written() const { return written_; }

private:
    BYTE* buffer_;
    size_t capacity_;
    size_t written_ = 0;
};

// A file that appears under its name only when Commit succeeds: the data goes
// to a temporary file beside it, which is renamed over the target at the end
// and removed on failure. An existing link at the target is replaced, never
// followed.
class FileSink : public ExtractSink {
public:
    FileSink() = default;
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool Open(const std::wstring& path);
    bool Write(const void* data, size_t count) override;
    bool Commit();
    void Abandon();

private:
    int fd_ = -1;
    std::string target_;
    std::string temporary_;
};

} // namespace Yul
