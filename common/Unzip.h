#pragma once
// ZIP archives: listed by walking the local file headers from the start of the
// stream, with external attributes taken from the central directory; stored and
// deflated members are extracted with their CRC-32 checked. The stream
// operations are virtual so that the enciphered container can supply its
// deciphered bytes instead of a file's. Sizes and positions are 32-bit.

#include "common/Archive.h"

#include "platform/core/WinTypes.h"

#include <map>
#include <string>
#include <vector>

namespace UNZIP {

struct ZipEntry : Yul::ArchiveEntry {
    std::string storedName; // the name's bytes as read
    WORD versionNeeded = 0;
    WORD flags = 0; // bit 0 encrypted, bit 3 data descriptor, bit 11 UTF-8 name
    WORD method = 0;
    WORD modTime = 0;
    WORD modDate = 0;
    DWORD crc32 = 0;
    DWORD compressedSize = 0; // without the encryption header
    DWORD uncompressedSize = 0;
    WORD nameLength = 0;
    WORD extraLength = 0;
    std::vector<BYTE> extra;
    DWORD descriptorCrc32 = 0;
    DWORD descriptorCompressedSize = 0;
    DWORD descriptorUncompressedSize = 0;
    DWORD dataOffset = 0;
    BYTE encryptionHeader[12] = {};
    DWORD localHeaderPosition = 0;
    DWORD externalAttributes = 0xF000; // 0x10 marks a folder; the high half a Unix mode
};

class CUnzip : public Yul::IArchive {
public:
    CUnzip();
    ~CUnzip() override;

    bool Open(const std::wstring& path, UINT codePage) override;
    bool Reserved(DWORD) override { return true; }
    bool IsOpen() const override;
    void Close() override;
    const Yul::ArchiveEntryList& GetEntries() const override { return entries_; }
    bool FindEntry(const std::wstring& name) override;
    DWORD GetSelectedSize() const override;
    bool ExtractToMemory(const std::wstring& name, void* buffer, DWORD capacity) override;
    bool ExtractToFile(const std::wstring& outputName, const std::wstring& folder) override;
    bool ExtractAll(const std::wstring& folder) override;
    bool ExtractAllExcept(const std::wstring& folder, const std::wstring& extensions) override;
    void FreeBuffer(void* buffer) override;

    // The selected entry in a new buffer (freed with FreeBuffer).
    bool ExtractSelectedToNewBuffer(BYTE** buffer, DWORD* size);
    // The selected entry into a caller's sink.
    bool ExtractSelectedTo(Yul::ExtractSink& sink) { return ExtractSelected(sink); }
    const ZipEntry* SelectedEntry() const { return selected_; }
    // Whether the selected entry's declared size fits the data really in the
    // archive (checked before memory is given for it).
    bool SelectedSizeIsPlausible();

    // Why the last operation failed, 0 when no reason was recorded:
    // 1 open, 2 record signature, 3 local header, 5 entry name, 7 local extra
    // field, 8 central directory header, 18 end record, 21 compressed data,
    // 22 inflate, 24 CRC-32, 25 method, 32 encrypted entry, 48 output took
    // less, 49 output file, 50 unsafe entry name or link. Cleared by Open
    // and Close.
    int LastError() const { return lastError_; }

    // The control's skin packages are walked more strictly: a central
    // directory header naming no local header that was read, and the
    // 0xFFFFFFFF marker, fail the open (the reason stays unchanged). Set
    // before Open.
    void SetStrictWalk(bool strict) { strictWalk_ = strict; }

protected:
    // The stream the archive is read from.
    virtual bool OpenStream(const std::wstring& path);
    virtual bool ReadStream(void* buffer, DWORD count, DWORD* countRead = nullptr);
    virtual DWORD StreamPosition();
    virtual bool SeekStream(DWORD position);
    virtual bool SkipStream(DWORD distance);
    virtual bool StreamAtEnd();
    // The stream's length, for finding the central directory.
    virtual bool StreamLength(DWORD& length);
    virtual void CloseStream();

    UINT codePage_ = 0;

private:
    bool ReadLocalHeader(DWORD headerPosition);
    bool ReadCentralHeader();
    bool ReadEndRecord();
    bool LoadCentralSizes();
    bool ExtractSelected(Yul::ExtractSink& sink);
    bool ExtractEntries(const std::wstring& folder, const std::wstring* excluded);

    struct CentralSizes {
        DWORD crc32, compressedSize, uncompressedSize;
    };

    bool Fail(int code) {
        lastError_ = code;
        return false;
    }

    HANDLE file_;
    int lastError_ = 0;
    bool atEnd_ = false;
    DWORD position_ = 0;
    Yul::ArchiveEntryList entries_;
    ZipEntry* selected_ = nullptr;
    bool centralLoaded_ = false;
    bool strictWalk_ = false;
    std::map<DWORD, CentralSizes> centralSizes_; // by local header position
};

} // namespace UNZIP
