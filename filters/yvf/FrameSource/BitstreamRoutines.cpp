/*
 * Rewrites length-prefixed video units with start codes and reads a few properties out of codec
 * headers and DirectShow format blocks. FindStartCode splits a stream for the MPEG-2 and VC-1
 * parsers, which then take fields from each unit with ReadBits. The last two functions locate
 * codec data and the bitmap header inside a format block, checking its size first. Nothing is kept
 * between calls.
 */
#include "filters/yvf/FrameSource/BitstreamRoutines.h"

#include "platform/core/WinError.h"
#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/Guids.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace yvf {

// On success the caller owns the av_realloc buffer and must release it with libavutil; on failure
// the output is null and its size 0.
HRESULT AnnexBConverter::ToAnnexB(uint8_t** output, int* outputSize, const uint8_t* input, int inputSize) const {
    *output = nullptr;
    *outputSize = 0;
    const int n = nalLengthSize;
    if (n < 1 || n > 4 || !input || inputSize <= 0) return E_FAIL;
    auto fail = [&] {
        av_freep(output);
        *outputSize = 0;
        return E_FAIL;
    };
    const uint8_t* p = input;
    int remaining = inputSize;
    int64_t size = 0;
    bool first = true;
    while (remaining >= n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | p[i];
        int64_t length = value;
        // Three- and four-byte fields are read with their sign: a set top bit is a bad length.
        if (n == 4) length = static_cast<int32_t>(value);
        // Moving bit 23 into the sign position and back makes FF FF FE read as -2, which the next
        // check rejects.
        if (n == 3) length = static_cast<int32_t>(value << 8) >> 8;
        if (length < 0 || length > remaining - n) return fail();
        // The first unit gets a four-byte start code, later ones three bytes: units of 10 and 5
        // bytes give 14 + 8 = 22.
        const int64_t grow = length + (first ? 4 : 3);
        if (size + grow > INT32_MAX - 64) return fail();
        auto* grown = static_cast<uint8_t*>(av_realloc(*output, static_cast<size_t>(size + grow)));
        // A failed av_realloc keeps the old block, which is still in *output for fail to free.
        if (!grown) return fail();
        *output = grown;
        uint8_t* at = grown + size;
        if (first) *at++ = 0;
        *at++ = 0, *at++ = 0, *at++ = 1;
        std::memcpy(at, p + n, static_cast<size_t>(length));
        size += grow;
        first = false;
        p += n + length;
        remaining -= static_cast<int>(n + length);
        *outputSize = static_cast<int>(size);
        if (remaining <= 0) return S_OK;
    }
    // Reached when one to n-1 bytes are left over: input that does not end exactly on a unit is
    // rejected whole.
    return fail();
}

// Returns the first byte of 00 00 01, or end if there is none. A code is reported only if at least
// one byte follows it, so callers may read the byte after it.
const uint8_t* FindStartCode(const uint8_t* begin, const uint8_t* end) {
    if (!begin || end - begin <= 3) return end;
    uint32_t state = 0xFFFFFFFF;
    for (const uint8_t* p = begin; p < end; ++p) {
        if ((state & 0xFFFFFF) == 0x000001) return p - 3;
        state = (state << 8) | *p;
    }
    return end;
}

int RemoveEmulationPrevention(const uint8_t* source, int length, uint8_t* destination) {
    if (length <= 0) return 0;
    if (length < 4) {
        std::memcpy(destination, source, static_cast<size_t>(length));
        return length;
    }
    int out = 0;
    for (int j = 0; j < length; ++j) {
        // In 00 00 03 01 the 03 is dropped and the 01 kept. A 03 in last place stays, which also
        // keeps the look-ahead inside the source.
        if (source[j] == 3 && j >= 2 && source[j - 1] == 0 && source[j - 2] == 0 && j != length - 1 &&
            source[j + 1] <= 3) {
            destination[out++] = source[++j];
            continue;
        }
        destination[out++] = source[j];
    }
    return out;
}

// Reads the top n bits of a 32-bit window, zero-filled past the end. The shift for the bit offset
// can cost seven bits, so n up to 25 works at any position. Byte B4 at position 2 with n = 3 gives
// 6.
uint32_t ReadBits(BitReader& r, int n) {
    // Also avoids a shift by 32, which is undefined.
    if (n <= 0) return 0;
    const size_t byte = r.position / 8;
    const size_t available = static_cast<size_t>(r.end - r.data);
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i)
        word = (word << 8) | (byte + i < available ? r.data[byte + i] : 0u);
    word <<= (r.position % 8);
    r.position += static_cast<size_t>(n);
    return word >> (32 - n);
}

namespace {

// Calls fn(unit, unitLength) for every start-code unit of at least 5 bytes.
template <class Fn> void ForEachUnit(const uint8_t* data, int length, Fn fn) {
    const uint8_t* end = data + length;
    const uint8_t* unit = FindStartCode(data, end);
    while (unit < end) {
        // Searching from unit + 3 skips the current start code, which would otherwise be found
        // again and never let the loop advance.
        const uint8_t* next = FindStartCode(unit + 3, end);
        if (next - unit >= 5) fn(unit, static_cast<int>(next - unit));
        unit = next;
    }
}

} // namespace

// Leaves info untouched unless a sequence extension is found; if there are several, the last one
// counts.
void ParseMpeg2SequenceExtensions(Mpeg2SequenceInfo& info, const uint8_t* data, int length) {
    if (!data || length < 16) return;
    ForEachUnit(data, length, [&](const uint8_t* unit, int size) {
        if (unit[3] != 0xB5) return;
        BitReader reader(unit + 4, static_cast<size_t>(size - 4));
        if (ReadBits(reader, 4) != 1) return;
        info.found = 1;
        ReadBits(reader, 8); // profile_and_level_indication
        // The bit is set for progressive sequences, hence the inversion.
        info.interlaced = ReadBits(reader, 1) ? 0 : 1;
        info.chromaFormat = static_cast<int32_t>(ReadBits(reader, 2));
    });
}

int32_t ParseVc1SequenceHeader(const uint8_t* data, int length) {
    if (!data || length < 16) return 0;
    // Sized for the whole input, so any single unit fits after its emulation bytes are removed.
    auto* scratch = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(length) + 32));
    if (!scratch) return 0;
    int32_t interlaced = 0;
    ForEachUnit(data, length, [&](const uint8_t* unit, int size) {
        const int payload = RemoveEmulationPrevention(unit + 4, size - 4, scratch);
        if (unit[3] != 0x0F) return;
        BitReader reader(scratch, static_cast<size_t>(payload));
        if (ReadBits(reader, 2) != 3) return; // simple and main profiles carry no interlace flag
        // The 39 bits are skipped in two steps because one ReadBits call cannot span them; the
        // flag is then bit 41 of the payload.
        ReadBits(reader, 25);
        ReadBits(reader, 14); // level to broadcast flag: 39 bits
        interlaced = static_cast<int32_t>(ReadBits(reader, 1));
    });
    av_free(scratch);
    return interlaced;
}

// Works in place because a four-byte length and a four-byte start code take the same room.
void LengthPrefixToStartCodes(uint8_t* data, int length) {
    int at = 0;
    while (data && length - at >= 4) {
        const uint32_t unit = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) |
                              (uint32_t(data[at + 2]) << 8) | data[at + 3];
        if ((unit & 0x80000000u) || unit == 0) return;
        data[at] = 0, data[at + 1] = 0, data[at + 2] = 0, data[at + 3] = 1;
        // Tested after the start code is written, so a unit cut short at the end of the data still
        // gets one.
        if (unit > static_cast<uint32_t>(length - at - 4)) return;
        at += 4 + static_cast<int>(unit);
    }
}

// Looks only at the very start of the data. The type sits above the lowest bit of the header byte:
// 0x40 gives 32. Without a start code the result is 35.
int32_t NalTypeHevc(const uint8_t* data, int length) {
    if (data && length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1) return data[3] >> 1;
    if (data && length >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return data[4] >> 1;
    return 35;
}

bool ContainsH264Sps(const std::vector<uint8_t>& bytes) {
    const size_t n = bytes.size();
    // Six bytes must remain, which keeps p[4] in range for the longer start code.
    for (size_t i = 0; i + 6 <= n; ++i) {
        const uint8_t* p = bytes.data() + i;
        if (p[0] != 0 || p[1] != 0) continue;
        if (p[2] == 0 && p[3] == 1 && (p[4] & 0x1F) == 7) return true;
        if (p[2] == 1 && (p[3] & 0x1F) == 7) return true;
    }
    return false;
}

// Returns the byte count even when output is null, so a caller can ask for the size alone.
size_t ExtradataOfFormat(const uint8_t* block, const GUID& formatType, size_t formatSize,
                         std::vector<uint8_t>* output) {
    if (output) output->clear();
    if (!block) return 0;
    size_t at = 0, count = 0;
    if (formatType == FORMAT_VideoInfo) {
        at = sizeof(VIDEOINFOHEADER);
        count = formatSize > at ? formatSize - at : 0;
    } else if (formatType == FORMAT_VideoInfo2) {
        at = sizeof(VIDEOINFOHEADER2);
        count = formatSize > at ? formatSize - at : 0;
    } else if (formatType == FORMAT_MPEGVideo || formatType == FORMAT_MPEG2Video) {
        const bool mpeg1 = formatType == FORMAT_MPEGVideo;
        const size_t lengthAt = mpeg1 ? offsetof(MPEG1VIDEOINFO, cbSequenceHeader)
                                      : offsetof(MPEG2VIDEOINFO, cbSequenceHeader);
        at = mpeg1 ? offsetof(MPEG1VIDEOINFO, bSequenceHeader) : offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
        if (formatSize < lengthAt + 4) return 0;
        DWORD declared = 0;
        std::memcpy(&declared, block + lengthAt, 4);
        // The declared length is capped by what the block holds: 100 declared with 40 bytes left
        // gives 40.
        count = formatSize > at ? std::min<size_t>(declared, formatSize - at) : 0;
    } else {
        return 0;
    }
    if (output && count) output->assign(block + at, block + at + count);
    return count;
}

const BITMAPINFOHEADER* BitmapInfoOfFormat(const uint8_t* block, const GUID& formatType, size_t formatSize) {
    if (!block) return nullptr;
    size_t at = 0;
    // The MPEG formats begin with the matching video info header, so they share its offset.
    if (formatType == FORMAT_VideoInfo || formatType == FORMAT_MPEGVideo)
        at = offsetof(VIDEOINFOHEADER, bmiHeader);
    else if (formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEG2Video)
        at = offsetof(VIDEOINFOHEADER2, bmiHeader);
    else
        return nullptr;
    if (formatSize < at + sizeof(BITMAPINFOHEADER)) return nullptr;
    // Points into the block and is valid only as long as the block is.
    return reinterpret_cast<const BITMAPINFOHEADER*>(block + at);
}

} // namespace yvf
