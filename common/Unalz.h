#pragma once
// ALZ archives, possibly split over volume files (x.alz, x.a00, x.a01, ...)
// that together form one logical byte stream: every volume but the first
// begins with an 8-byte header, every volume but the last ends with a 16-byte
// tail. Stored, bzip2 and deflated members are extracted with their CRC-32
// checked.

#include "common/Archive.h"

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UNALZ {

struct AlzEntry : Yul::ArchiveEntry {
    WORD nameLength = 0;
    BYTE fileAttribute = 0; // 0x10 marks a folder
    DWORD fileTime = 0;     // DOS date and time
    BYTE flags = 0;         // bit 0 encrypted; bits 4-7 the width of the size fields
    BYTE reserved1 = 0;
    BYTE method = 0; // 0 stored, 1 bzip2, 2 deflate
    BYTE reserved2 = 0;
    DWORD crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    std::string storedName;  // the name's bytes as read
    uint64_t dataOffset = 0; // logical position of the member's data
    BYTE encryptionHeader[12] = {};
};

class CUnalz : public Yul::IArchive {
public:
    static constexpr int kMaxVolumes = 1000;

    CUnalz();
    ~CUnalz() override;

    bool Open(const std::wstring& path, UINT codePage) override;
    bool Reserved(DWORD) override { return true; }
    bool IsOpen() const override { return !volumes_.empty(); }
    void Close() override;
    const Yul::ArchiveEntryList& GetEntries() const override { return entries_; }
    bool FindEntry(const std::wstring& name) override;
    DWORD GetSelectedSize() const override;
    bool ExtractToMemory(const std::wstring& name, void* buffer, DWORD capacity) override;
    bool ExtractToFile(const std::wstring& outputName, const std::wstring& folder) override;
    bool ExtractAll(const std::wstring& folder) override;
    bool ExtractAllExcept(const std::wstring& folder, const std::wstring& extensions) override;
    void FreeBuffer(void* buffer) override;

    struct Volume {
        HANDLE file;
        uint64_t size;
        uint64_t headerSize; // skipped at the start: 0 for the first volume, 8 after
        uint64_t tailSize;   // skipped at the end: 16, 0 for the last volume
        std::wstring path;
    };
    const std::vector<Volume>& Volumes() const { return volumes_; }

private:
    bool OpenVolumes(const std::wstring& path);
    bool Seek(uint64_t position);
    bool Read(void* buffer, size_t count, size_t* countRead = nullptr);
    bool ReadLocalHeader();
    bool ExtractSelected(Yul::ExtractSink& sink);
    bool ExtractEntries(const std::wstring& folder, const std::wstring* excluded);
    uint64_t DataLength(const Volume& v) const;

    UINT codePage_ = 0;
    std::vector<Volume> volumes_;
    int current_ = -1;
    uint64_t logicalPosition_ = 0;
    uint64_t volumePosition_ = 0;
    bool atEnd_ = false;
    Yul::ArchiveEntryList entries_;
    AlzEntry* selected_ = nullptr;
};

} // namespace UNALZ
