#pragma once
// The control's reader of skin packages (ZIP archives), with narrow paths in
// the system code page and the reason of the last failure in `lastError`. The
// archive itself is read by the common ZIP reader; entry names that are
// absolute or climb with "..", and links, are refused before anything is
// written (code 50), encrypted entries are refused into memory too (32), and
// a declared size is checked before memory is allocated for it.

#include "common/Unzip.h"

#include "platform/core/WinTypes.h"

namespace vek::vekx {

class CZipReader {
public:
    // Entries larger than this are not extracted into new memory.
    static constexpr DWORD kMaxBufferedEntry = DWORD{256} << 20;

    CZipReader() = default;
    ~CZipReader() { Close(); }
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    // Opens and lists the archive; a reader that was open is closed first.
    bool Open(const char* path);
    void Close();
    // Selects the first entry of that name ('\' and '/' alike, any case).
    bool FindEntry(const char* name);
    bool ExtractToMemory(void* buffer, DWORD capacity);
    // A new block (delete[]) with the selected entry; false for an empty entry.
    bool ExtractToNewBuffer(BYTE** buffer, DWORD* size);
    bool ExtractToFile(const char* path);
    // `name` null: the entry's own name.
    bool ExtractToFolder(const char* folder, const char* name);
    // Every entry whose extension does not occur in `extensions` (".bmp;.xml").
    bool ExtractAllExcept(const char* folder, const char* extensions);
    // Creates the folders leading to `path`; true when `path` is a folder afterwards.
    static bool MakeFolders(const char* path);

    const UNZIP::ZipEntry* Selected() const { return selected_ ? unzip_.SelectedEntry() : nullptr; }
    bool IsFolderEntry() const;

    int lastError = 0;

private:
    bool Failed(int code) {
        lastError = code;
        return false;
    }
    bool FromUnzip(bool ok) {
        if (!ok && unzip_.LastError() != 0) lastError = unzip_.LastError();
        return ok;
    }

    UNZIP::CUnzip unzip_;
    bool selected_ = false;
};

} // namespace vek::vekx
