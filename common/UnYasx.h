#pragma once
// The enciphered skin container ("yasx"): a 40-byte header that is also the
// Blowfish key (bytes 20-23 hold the length of the deciphered archive), then a
// ZIP archive enciphered block by block (8-byte blocks, no chaining). The ZIP
// reader does the listing and extraction; this class only supplies the
// deciphered bytes.

#include "common/Blowfish.h"
#include "common/Unzip.h"

#include <cstdio>
#include <string>

namespace UNYASX {

class CUnYasx : public UNZIP::CUnzip {
public:
    static constexpr size_t kHeaderBytes = 40;

    CUnYasx();
    ~CUnYasx() override;

    bool IsOpen() const override { return container_ != nullptr; }
    void Close() override;

protected:
    bool OpenStream(const std::wstring& path) override;
    // Delivers up to the declared archive length. Reading past that length
    // sets the end flag; a container file shorter than its declared length is
    // a failed read, not an end.
    bool ReadStream(void* buffer, DWORD count, DWORD* countRead = nullptr) override;
    DWORD StreamPosition() override { return plainPosition_; }
    bool SeekStream(DWORD position) override;
    bool SkipStream(DWORD distance) override;
    bool StreamAtEnd() override { return atEnd_; }
    bool StreamLength(DWORD& length) override;
    void CloseStream() override;

private:
    bool ReadBlock();
    DWORD ArchiveLength() const;

    FILE* container_ = nullptr;
    Yul::BlowfishContext cipher_{};
    BYTE header_[kHeaderBytes] = {};
    uint64_t containerBytes_ = 0; // enciphered bytes behind the header
    DWORD plainPosition_ = 0;
    BYTE block_[8] = {};
    DWORD blockLeft_ = 0; // bytes of block_ not yet delivered, taken from its end
    bool atEnd_ = false;
};

} // namespace UNYASX
