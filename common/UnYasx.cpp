/*
 * Turns the enciphered file into a plain byte stream that the base class opens, reads and seeks
 * through the overridden stream calls. OpenStream has to succeed first: it keys the cipher from
 * the header and leaves the file at the first block. ReadStream then copies out of block_, which
 * ReadBlock refills one deciphered block at a time, while plainPosition_ and blockLeft_ advance
 * together. Each success of SeekStream re-establishes that pairing.
 */
#include "common/UnYasx.h"

#include "platform/core/Files.h"

#include <algorithm>
#include <cstring>

namespace UNYASX {

CUnYasx::CUnYasx() = default;

// Once the base destructor runs, virtual calls no longer reach this class, so the FILE has to be
// closed here.
CUnYasx::~CUnYasx() {
    CUnYasx::Close();
}

void CUnYasx::Close() {
    CloseStream();
    CUnzip::Close();
}

void CUnYasx::CloseStream() {
    if (container_) std::fclose(container_);
    container_ = nullptr;
    blockLeft_ = 0;
    plainPosition_ = 0;
    atEnd_ = false;
}

bool CUnYasx::OpenStream(const std::wstring& path) {
    CloseStream();
    container_ = std::fopen(vek::PathToNative(path).c_str(), "rb");
    if (!container_) return false;
    if (std::fread(header_, 1, kHeaderBytes, container_) != kHeaderBytes) {
        CloseStream();
        return false;
    }
    Yul::BlowfishSetKey(&cipher_, header_, kHeaderBytes);
    containerBytes_ = 0;
    if (fseeko(container_, 0, SEEK_END) == 0) {
        const off_t end = ftello(container_);
        if (end > static_cast<off_t>(kHeaderBytes))
            containerBytes_ = static_cast<uint64_t>(end) - kHeaderBytes;
    }
    if (fseeko(container_, static_cast<off_t>(kHeaderBytes), SEEK_SET) != 0) {
        CloseStream();
        return false;
    }
    plainPosition_ = 0;
    blockLeft_ = 0;
    atEnd_ = false;
    return true;
}

DWORD CUnYasx::ArchiveLength() const {
    return static_cast<DWORD>(header_[20]) | (static_cast<DWORD>(header_[21]) << 8) |
           (static_cast<DWORD>(header_[22]) << 16) | (static_cast<DWORD>(header_[23]) << 24);
}

bool CUnYasx::StreamLength(DWORD& length) {
    if (!container_) return false;
    // Never more than the container holds, whatever its header declares.
    length = static_cast<DWORD>(std::min<uint64_t>(ArchiveLength(), containerBytes_));
    return true;
}

bool CUnYasx::ReadBlock() {
    // A tail of fewer than 8 bytes can't be deciphered and counts as a failed read.
    if (std::fread(block_, 1, sizeof(block_), container_) != sizeof(block_)) return false;
    Yul::BlowfishDecryptBlock(&cipher_, block_);
    blockLeft_ = sizeof(block_);
    return true;
}

bool CUnYasx::ReadStream(void* buffer, DWORD count, DWORD* countRead) {
    if (countRead) *countRead = 0;
    if (!container_) return false;
    const DWORD length = ArchiveLength();
    // A seek may have gone past the declared length; the test keeps the unsigned difference from
    // wrapping.
    const DWORD available = plainPosition_ < length ? length - plainPosition_ : 0;
    const DWORD wanted = std::min(count, available);
    auto* out = static_cast<BYTE*>(buffer);
    DWORD delivered = 0;
    bool shortContainer = false;
    while (delivered < wanted) {
        if (blockLeft_ == 0 && !ReadBlock()) {
            shortContainer = true;
            break;
        }
        const DWORD n = std::min(wanted - delivered, blockLeft_);
        std::memcpy(out + delivered, block_ + (sizeof(block_) - blockLeft_), n);
        blockLeft_ -= n;
        delivered += n;
    }
    plainPosition_ += delivered;
    if (countRead) *countRead = delivered;
    if (delivered == count) return true;
    if (!shortContainer) atEnd_ = true;
    return false;
}

// Only whole blocks can be deciphered, so the seek goes to the block's start and drops the leading
// bytes. Position 21 gives block start 16, file offset 56, and blockLeft_ 3, so the next byte
// delivered is block_[5].
bool CUnYasx::SeekStream(DWORD position) {
    if (!container_) return false;
    const DWORD blockStart = position & ~static_cast<DWORD>(7);
    blockLeft_ = 0;
    if (fseeko(container_, static_cast<off_t>(kHeaderBytes) + blockStart, SEEK_SET) != 0) return false;
    if (position != blockStart) {
        if (!ReadBlock()) return false;
        blockLeft_ = sizeof(block_) - (position - blockStart);
    }
    plainPosition_ = position;
    return true;
}

bool CUnYasx::SkipStream(DWORD distance) {
    // The sum is taken in 64 bits, as a wrapped 32-bit one would turn a long skip into a backward
    // seek.
    if (static_cast<uint64_t>(plainPosition_) + distance > 0xFFFFFFFFu) return false;
    return SeekStream(plainPosition_ + distance);
}

} // namespace UNYASX
