#pragma once
// RAR archives through libarchive: the archive is listed once, and every
// extraction reads it again from the start, skipping the members it does not
// want. For RAR 4 archives the block headers are also walked directly, which
// gives each member's stored header fields and the CRC-32 its data is checked
// against; RAR 5 members are checked by libarchive.

#include "common/Archive.h"

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

struct archive;
struct archive_entry;

struct RarEntry : Yul::ArchiveEntry {
    std::wstring archiveName;
    // The member's header as stored (RAR 4); for RAR 5 only the sizes, time,
    // attributes and the encrypted flag are known.
    DWORD flags = 0; // 0x04 encrypted, 0x200 Unicode name, 0xE0 folder
    DWORD packSize = 0, packSizeHigh = 0;
    DWORD unpSize = 0, unpSizeHigh = 0;
    DWORD hostOS = 0;
    DWORD fileCRC = 0;
    DWORD fileTime = 0; // DOS date and time
    DWORD unpVer = 0;
    DWORD method = 0;
    DWORD fileAttr = 0;
    bool crcKnown = false; // fileCRC came from the stored header
    bool isLink = false;
    bool isFolder = false;
};

class CUnrar : public Yul::IArchive {
public:
    CUnrar();
    ~CUnrar() override;

    bool Open(const std::wstring& path, UINT codePage) override;
    bool Reserved(DWORD) override { return true; }
    bool IsOpen() const override { return !path_.empty(); }
    void Close() override;
    const Yul::ArchiveEntryList& GetEntries() const override { return entries_; }
    bool FindEntry(const std::wstring& name) override;
    DWORD GetSelectedSize() const override;
    bool ExtractToMemory(const std::wstring& name, void* buffer, DWORD capacity) override;
    bool ExtractToFile(const std::wstring& outputName, const std::wstring& folder) override;
    bool ExtractAll(const std::wstring& folder) override;
    bool ExtractAllExcept(const std::wstring& folder, const std::wstring& extensions) override;
    void FreeBuffer(void* buffer) override;

private:
    archive* OpenArchive() const;
    bool ExtractData(archive* a, const RarEntry& entry, Yul::ExtractSink& sink);
    bool ExtractMember(archive* a, const RarEntry& entry, const std::wstring& outputName,
                       const std::wstring& folder);
    // Walks the archive again; `wanted` picks the members by index and gives
    // their output names. The end of the archive is success.
    template <class Wanted> bool ExtractPass(const std::wstring& folder, Wanted wanted);

    UINT codePage_ = 0;
    std::wstring path_;
    Yul::ArchiveEntryList entries_;
    RarEntry* selected_ = nullptr;
    size_t selectedIndex_ = 0;
};
