#pragma once
// Elementary-stream helpers of the hardware frame sources: length-prefixed NAL
// units to start codes, start-code search, emulation-prevention removal, an
// MSB-first bit reader, the MPEG-2 sequence extension and VC-1 sequence header
// parsers, and the codec data of a DirectShow format block.
//
// Every routine reads only inside the bytes it is given: the data come from
// files and streams.

#include "platform/core/BitmapTypes.h"
#include "platform/core/Guid.h"
#include "platform/core/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvf {

// Length-prefixed NAL units (MP4 "AVC1" layout) to start-code form.
struct AnnexBConverter {
    int nalLengthSize = 4; // 1 to 4 bytes

    // *output is allocated (and grown) with av_realloc; the caller frees it with
    // av_freep. 0 on success; E_FAIL (output freed and null) for a length past
    // the input, a tail shorter than a length field, or no memory.
    HRESULT ToAnnexB(uint8_t** output, int* outputSize, const uint8_t* input, int inputSize) const;
};

// The first 00 00 01 at or after begin, or end.
const uint8_t* FindStartCode(const uint8_t* begin, const uint8_t* end);

// Copies source to destination (which holds at least length bytes) without the
// emulation-prevention bytes (00 00 03 followed by 00..03); the output length.
int RemoveEmulationPrevention(const uint8_t* source, int length, uint8_t* destination);

// Reads most significant bit first. Bits past the end read as zeros.
struct BitReader {
    const uint8_t* data = nullptr;
    const uint8_t* end = nullptr;
    size_t position = 0; // in bits
    size_t sizeInBits = 0;

    BitReader(const uint8_t* bytes, size_t length)
        : data(bytes), end(bytes + length), position(0), sizeInBits(length * 8) {}
};
// The next n bits (n up to 25) as an unsigned value; the position advances by n.
uint32_t ReadBits(BitReader& reader, int n);

struct Mpeg2SequenceInfo {
    int32_t found = 0;        // 1 once a sequence extension was parsed
    int32_t interlaced = 0;   // progressive_sequence was 0
    int32_t chromaFormat = 0; // 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4
};
void ParseMpeg2SequenceExtensions(Mpeg2SequenceInfo& info, const uint8_t* data, int length);
// The interlace flag of an advanced-profile sequence header; 0 otherwise.
int32_t ParseVc1SequenceHeader(const uint8_t* data, int length);

// In place: 4-byte big-endian lengths become 00 00 00 01 (HEVC).
void LengthPrefixToStartCodes(uint8_t* data, int length);
// The NAL unit type after a leading start code; 35 when there is none.
int32_t NalTypeHevc(const uint8_t* data, int length);
// Whether an H.264 SPS (start code, then NAL type 7) occurs.
bool ContainsH264Sps(const std::vector<uint8_t>& bytes);

// The codec data of a format block: the bytes after the header (VideoInfo,
// VideoInfo2) or the sequence header (MPEGVideo, MPEG2Video), never past the
// block. Copies them into output when it is not null; returns the count.
size_t ExtradataOfFormat(const uint8_t* block, const GUID& formatType, size_t formatSize,
                         std::vector<uint8_t>* output);
// The BITMAPINFOHEADER inside a block of one of the four video format types,
// or null when the block is too short to hold it.
const BITMAPINFOHEADER* BitmapInfoOfFormat(const uint8_t* block, const GUID& formatType, size_t formatSize);

} // namespace yvf
