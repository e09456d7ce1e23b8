#pragma once
// Reading the RIFF "YSTM" blocks of live streams: the two forms of a block,
// its chunks (each must lie wholly inside what holds it) and the names of the
// files it carries.

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>

namespace mainwnd {

struct StreamBlock {
    int64_t stamp = 0;     // the stamped form's time stamp (100-ns units), else 0
    size_t firstChunk = 0; // offset of the first chunk
};

struct StreamChunk {
    char id[4] = {};
    uint32_t size = 0;
    const BYTE* data = nullptr;
    bool valid = false; // the header and the data lie inside the block
};

// The form of a block: plain ("RIFF" size "YSTM", chunks from 12) or stamped
// (a 64-bit time, then the same, chunks from 20). False for a block shorter
// than 20 bytes, another form or a RIFF size below the block size less 8.
bool ParseStreamBlock(const BYTE* block, size_t size, StreamBlock& out);
// The chunk at offset (advanced past it and its pad byte). False at the end;
// a chunk that does not fit is returned with valid false.
bool NextChunk(const BYTE* data, size_t size, size_t& offset, StreamChunk& chunk);
// The plain file name of "ystm://NAME" (trimmed); empty for any other form or
// for a name that is not a plain file name.
std::wstring StreamFileName(const std::wstring& rawName);
// Whether a live command's descriptor address is a web address.
bool IsFetchableKezUrl(const std::wstring& address);
// The current time in seconds since 1970 (low 32 bits) as decimal text.
std::wstring PacketTimeText();

} // namespace mainwnd
