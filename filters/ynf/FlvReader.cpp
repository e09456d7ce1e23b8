// The FLV tag reader: header scan, stream headers, seek table, duration and the tag walk.

#include "filters/ynf/FlvReader.h"

#include "filters/ynf/YHttpAsyncFile.h"
#include "filters/ynf/YnfCommon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace vek::ynf {

namespace {

// Most-significant-bit-first reading of a parameter set; reads past the end fail and give 0.
struct FlvBits {
    const uint8_t* data;
    size_t bits;
    // Index of the next bit from the start of the data, not a byte offset.
    size_t at = 0;
    // Stays set once a read or skip runs out of data, so a caller can parse a run of fields and
    // test it once.
    bool failed = false;

    FlvBits(const uint8_t* d, size_t n) : data(d), bits(n * 8) {}
    bool AtEnd() const { return at >= bits; }
    uint32_t Bit() {
        if (at >= bits) {
            failed = true;
            return 0;
        }
        // Bit 0 is the top bit of byte 0: at = 10 takes byte 1 shifted right by 5.
        const uint32_t v = (data[at / 8] >> (7 - at % 8)) & 1u;
        ++at;
        return v;
    }
    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    void Skip(size_t n) {
        // Compares with what is left instead of adding to the position, so a huge n cannot wrap
        // around.
        if (n > bits - std::min(at, bits)) {
            at = bits;
            failed = true;
            return;
        }
        at += n;
    }
    // Counts the zeros before the first 1 bit, then reads that many more bits. For 00101 there are
    // two zeros, the 1 is consumed, 01 reads as 1, and the result is 4 - 1 + 1 = 4.
    uint64_t Ue() {
        int zeros = 0;
        while (!AtEnd() && Bit() == 0 && zeros < 32) ++zeros;
        // A run of 32 zeros is refused, which keeps the Read below within its 32-bit result.
        if (zeros >= 32) {
            failed = true;
            return 0;
        }
        return (uint64_t(1) << zeros) - 1 + Read(zeros);
    }
    // Maps the unsigned code to alternating signs: 1, 2, 3, 4 become 1, -1, 2, -2.
    int64_t Se() {
        const uint64_t k = Ue();
        if (k == 0) return 0;
        return (k & 1) ? int64_t((k + 1) / 2) : -int64_t(k / 2);
    }
};

// An AMF key (16-bit length and name, case ignored) at or after `from`; the offset after the name.
size_t FlvFindKey(const std::vector<uint8_t>& data, size_t from, const char* name) {
    const size_t length = std::strlen(name);
    for (size_t i = from; i + 2 + length <= data.size(); ++i) {
        // The length must match as well as the name, so "times" is not found inside a longer key.
        // As the high length byte has to be 0, only names under 256 bytes can match.
        if (data[i] != 0 || data[i + 1] != length) continue;
        bool same = true;
        for (size_t k = 0; k < length && same; ++k)
            same = std::tolower(data[i + 2 + k]) == std::tolower(static_cast<unsigned char>(name[k]));
        if (same) return i + 2 + length;
    }
    return std::string::npos;
}

double FlvDouble(const uint8_t* p) {
    // The value is stored big-endian. Copying the bits into the double avoids reading through a
    // mistyped pointer.
    const uint64_t bits = ReadBE64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

} // namespace

// Walks the H.264 sequence parameter set field by field, since the size comes after several
// variable-length fields and any one misread would shift the rest. On failure width and height are
// left untouched, but profile and level may already have been written.
bool FlvParseSps(const uint8_t* sps, size_t length, uint32_t& width, uint32_t& height, uint32_t& profile,
                 uint32_t& level) {
    if (!sps || length < 4) return false;
    FlvBits b(sps, length);
    // The set still has its one-byte NAL header in front. The byte skipped after the profile holds
    // the constraint flags.
    b.Skip(8);
    profile = b.Read(8);
    b.Skip(8);
    level = b.Read(8);
    b.Ue();
    uint64_t chroma = 1; // 4:2:0 unless the high profiles say otherwise
    if (profile >= 100) {
        chroma = b.Ue();
        if (chroma == 3) b.Skip(1);
        // The two bit depths, then the one-bit transform bypass flag, are read only to get past
        // them.
        b.Ue();
        b.Ue();
        b.Skip(1);
        // Scaling lists have no stored length, so their deltas must be decoded to find where they
        // end. A running value of 0 ends the list early, and the remaining entries take no bits.
        if (b.Bit()) {
            for (int list = 0; list < 8 && !b.AtEnd(); ++list) {
                if (!b.Bit()) continue;
                const int count = list < 6 ? 16 : 64;
                uint32_t value = 8;
                for (int j = 0; j < count && !b.AtEnd(); ++j) {
                    value = uint32_t(int64_t(value) + b.Se()) & 0xFF;
                    if (value == 0) break;
                }
            }
        }
    }
    b.Ue();
    // The picture order type decides which fields follow: one code for type 0, a counted list of
    // offsets for type 1, nothing for others.
    const uint64_t pocType = b.Ue();
    if (pocType == 0) {
        b.Ue();
    } else if (pocType == 1) {
        b.Skip(1);
        b.Se();
        b.Se();
        const uint64_t n = b.Ue();
        // The count comes from the stream: the loop ends with the data.
        for (uint64_t i = 0; i < n && !b.AtEnd(); ++i) b.Se();
    }
    b.Ue();
    b.Skip(1);
    // Both sizes are coded minus one, in 16-pixel units.
    const uint64_t w = b.Ue();
    const uint64_t h = b.Ue();
    const uint32_t frameMbsOnly = b.Bit();
    // Field-capable streams carry one extra flag here; missing it would shift the crop flag.
    if (!frameMbsOnly) b.Skip(1);
    b.Skip(1);
    // A set cut short gives no size.
    if (b.failed) return false;
    // With w = 119, h = 67 and frame-only coding this gives 1920x1088. A bottom crop of 4 in 4:2:0
    // then removes 2 * 4 rows, leaving 1080.
    int64_t wide = int64_t(w + 1) * 16;
    int64_t high = int64_t(2 - frameMbsOnly) * int64_t(h + 1) * 16;
    if (b.Bit()) {
        const uint64_t left = b.Ue(), right = b.Ue(), top = b.Ue(), bottom = b.Ue();
        // Bounding the sums first keeps the products below small.
        if (b.failed || left + right > 0xFFFF || top + bottom > 0xFFFF) return false;
        // Crop offsets count in chroma samples (two luma rows and columns in 4:2:0,
        // one in 4:4:4 and monochrome), and twice the rows for field coding.
        const int64_t unitX = (chroma == 1 || chroma == 2) ? 2 : 1;
        const int64_t unitY = (chroma == 1 ? 2 : 1) * int64_t(2 - frameMbsOnly);
        wide -= unitX * int64_t(left + right);
        high -= unitY * int64_t(top + bottom);
    }
    // Sizes that overflow a picture or crop below nothing are refused.
    if (w > 0xFFFF || h > 0xFFFF || wide <= 0 || high <= 0 || wide > 0xFFFF || high > 0xFFFF) return false;
    width = uint32_t(wide);
    height = uint32_t(high);
    return true;
}

// Returns the reader to its unopened state. Both open methods call it first and again on failure,
// so headers or seek entries from one resource never mix with another's.
void FlvHandler::Close() {
    if (m_file) m_file->Close();
    m_file.reset();
    // m_http points into the object m_file owned, so it has to be cleared along with it.
    m_http = nullptr;
    m_video = BITMAPINFOHEADER{};
    m_hasVideoHeader = false;
    m_audio.clear();
    m_avc = FlvAvcConfig{};
    m_duration = 0;
    m_fileSize = 0;
    m_headerCount = 0;
    m_tagPosition = m_previousTagPosition = m_nextTagPosition = 0;
    m_tagType = 0;
    m_remaining = 0;
    m_tagTime = 0;
    m_tagFlags = 0;
    m_dataOffset = 0;
    m_videoPresent = m_audioPresent = false;
    m_seekTable.clear();
}

uint64_t FlvHandler::Position() {
    return m_file->Tell();
}

// Repeats short reads until n bytes are in. A read of 0 bytes ends it with false, and by then the
// buffer may be partly filled and the position moved.
bool FlvHandler::ReadExact(void* buffer, uint32_t n) {
    uint32_t got = 0;
    while (got < n) {
        const DWORD r = m_file->Read(static_cast<uint8_t*>(buffer) + got, n - got);
        if (r == 0) return false;
        got += r;
    }
    return true;
}

bool FlvHandler::SkipBytes(uint64_t n) {
    if (n == 0) return true;
    // Skips under 1 MiB read the bytes and drop them, staying on the sequential read path. Longer
    // ones seek.
    if (n < 0x100000) {
        std::vector<uint8_t> discard(static_cast<size_t>(n));
        return ReadExact(discard.data(), uint32_t(n));
    }
    const uint64_t target = Position() + n;
    const uint64_t at = m_file->Seek(target);
    return at != kBadPosition && at >= target;
}

BOOL FlvHandler::OpenFlvStream(const char* url) {
    Close();
    if (!url) return FALSE;
    auto file = std::make_unique<YHttpAsyncFile>(10000, "YHttpAsyncFile");
    if (!file->Open(url)) return FALSE;
    // A borrowed pointer to the same object m_file owns, kept because Interrupt and Resume are
    // called on the HTTP type.
    m_http = file.get();
    m_file = std::move(file);
    if (!OpenFile()) {
        Close();
        return FALSE;
    }
    return TRUE;
}

BOOL FlvHandler::OpenFlvFile(std::unique_ptr<YFileBase> file) {
    Close();
    if (!file) return FALSE;
    m_file = std::move(file);
    if (!OpenFile()) {
        Close();
        return FALSE;
    }
    return TRUE;
}

// Checks the FLV header, scans the first tags for stream headers and a keyframe table, then
// returns to the first tag and loads it. Running out of data during the scan is not an error: the
// scan ends with what it has found.
BOOL FlvHandler::OpenFile() {
    // A size of 0 is treated as unknown, and the checks against it are then skipped.
    m_fileSize = m_file->GetSize();
    uint8_t header[9];
    if (m_file->Seek(0) != 0 || !ReadExact(header, 9)) return FALSE;
    if (header[0] != 'F' || header[1] != 'L' || header[2] != 'V') return FALSE;
    m_dataOffset = ReadBE32(header + 5);
    // The first tag record lies inside the resource.
    if (m_dataOffset < 9 || (m_fileSize && m_dataOffset > m_fileSize)) return FALSE;
    if (m_file->Seek(m_dataOffset) != m_dataOffset) return FALSE;

    bool audioTaken = false, videoTaken = false;
    // Stops at 50 records or once both streams are known, so a script tag that comes after both
    // headers is not looked at.
    for (int i = 0; i < 50 && !(audioTaken && videoTaken); ++i) {
        // Each record is the 4-byte size of the previous tag followed by the 11-byte tag header.
        // That puts the type at 4, the data size at 5, the time at 8 and the stream id at 12.
        uint8_t record[15];
        if (!ReadExact(record, 15)) break;
        const int type = record[4];
        const uint32_t dataSize = ReadBE24(record + 5);
        const uint64_t payload = Position();
        if (type == kTagTypeAudio && !audioTaken) {
            if (ParseAudioTagHeader(dataSize)) {
                audioTaken = m_audioPresent = true;
                ++m_headerCount;
            } else if (m_file->Seek(payload + dataSize) != payload + dataSize) {
                break;
            }
        } else if (type == kTagTypeVideo && !videoTaken) {
            if (ParseVideoTagHeader(dataSize)) {
                videoTaken = m_videoPresent = true;
                ++m_headerCount;
            } else if (m_file->Seek(payload + dataSize) != payload + dataSize) {
                break;
            }
        } else if (type == kTagTypeScript) {
            ReadKeyframeTable(dataSize);
            // Needed whether or not the table was read, because ReadKeyframeTable can return
            // before it takes a byte.
            if (m_file->Seek(payload + dataSize) != payload + dataSize) break;
        } else if (!SkipBytes(dataSize)) {
            break;
        }
    }
    // Without seek entries m_duration stays 0, which the filter treats as a stream that cannot
    // seek.
    if (!m_seekTable.empty()) EstimateDuration();
    if (m_file->Seek(0) != 0) return FALSE;
    if (!SkipBytes(m_dataOffset)) return FALSE;
    return FillFlvTag();
}

// Takes the time of the last tag as the duration. It looks at up to the final 512 KiB, stepping
// back a byte at a time until something has the shape of an audio or video tag header.
void FlvHandler::EstimateDuration() {
    // Also covers an unknown size, and keeps the n - 12 below from wrapping.
    if (m_fileSize <= 12) return;
    const uint64_t n = std::min<uint64_t>(m_fileSize, 0x80000);
    std::vector<uint8_t> tail(static_cast<size_t>(n));
    if (m_file->Seek(m_fileSize - n) != m_fileSize - n || !ReadExact(tail.data(), uint32_t(n))) return;
    for (size_t i = size_t(n) - 12 + 1; i-- > 0;) {
        const uint8_t* p = tail.data() + i;
        if (p[0] != kTagTypeAudio && p[0] != kTagTypeVideo) continue;
        const uint32_t size = ReadBE24(p + 1);
        // The fourth time byte is the high one. 00 EA 60 with 00 gives 60000 ms, stored as
        // 600000000 units of 100 ns, or 60 seconds.
        const uint32_t time = ReadBE24(p + 4) | (uint32_t(p[7]) << 24);
        // A lone type byte is common inside payloads, so the time must be nonzero, the size
        // smaller than the file and the stream id 0.
        if (time == 0 || size >= m_fileSize || ReadBE24(p + 8) != 0) continue;
        m_duration = int64_t(time) * 10000;
        return;
    }
}

// Builds the WAVEFORMATEX from the tag's first byte and, on success, leaves the position at the
// end of the payload, where the next record begins.
bool FlvHandler::ParseAudioTagHeader(uint32_t dataSize) {
    if (dataSize < 1) return false;
    uint8_t flags;
    if (!ReadExact(&flags, 1)) return false;
    WAVEFORMATEX wfx{};
    static const DWORD rates[4] = {5512, 11025, 22050, 44100};
    // From the top, the flags hold 4 bits of format, 2 of rate, 1 of sample size and 1 of
    // channels. 0x2F is format 2 at 44100 Hz, 16 bits, stereo.
    wfx.nSamplesPerSec = rates[(flags >> 2) & 3];
    wfx.wBitsPerSample = (flags & 2) ? 16 : 8;
    wfx.nChannels = (flags & 1) ? 2 : 1;
    const int format = flags >> 4;
    std::vector<uint8_t> extra;
    uint32_t consumed = 1;
    switch (format) {
    case 0: wfx.wFormatTag = 1; break;
    case 1: wfx.wFormatTag = 2; break;
    case 2: wfx.wFormatTag = 0x55; break;
    case 5:
        wfx.wFormatTag = 0xA100;
        wfx.nSamplesPerSec = 8000;
        wfx.nChannels = 1;
        break;
    case 6: wfx.wFormatTag = 0xA200; break;
    case 10: {
        wfx.wFormatTag = 0xFF;
        // For AAC the rate and channel bits are not used; these fixed values replace them.
        wfx.nSamplesPerSec = 44100;
        wfx.wBitsPerSample = 16;
        wfx.nChannels = 2;
        uint8_t aac[3];
        // The packet type and the AudioSpecificConfig must lie inside the tag.
        if (dataSize < 4 || !ReadExact(aac, 3)) return false;
        consumed += 3;
        // Only packet type 0 carries the configuration. The two bytes taken here end up behind the
        // WAVEFORMATEX, with cbSize 2.
        if (aac[0] == 0) extra.assign(aac + 1, aac + 3);
        break;
    }
    default: break;
    }
    wfx.cbSize = WORD(extra.size());
    m_audio.resize(sizeof wfx + extra.size());
    std::memcpy(m_audio.data(), &wfx, sizeof wfx);
    if (!extra.empty()) std::memcpy(m_audio.data() + sizeof wfx, extra.data(), extra.size());
    if (SkipBytes(dataSize - consumed)) return true;
    // A payload that could not be passed whole must not leave a header behind, because MakePins
    // makes an audio pin from any block that is large enough.
    m_audio.clear();
    return false;
}

// Finds the picture size and FOURCC from a key frame's own header. The video header is stored only
// after the payload has been passed whole, so a false return leaves the earlier one in place.
bool FlvHandler::ParseVideoTagHeader(uint32_t dataSize) {
    if (dataSize < 1) return false;
    uint8_t flags;
    if (!ReadExact(&flags, 1)) return false;
    // Other frame types are passed over, so the scan waits for a key frame. The trailing "&&
    // false" lets the skip run and still reports no header.
    if ((flags >> 4) != 1) return SkipBytes(dataSize - 1) && false;
    const int codec = flags & 0x0F;
    uint32_t consumed = 1;
    uint32_t width = 0, height = 0, compression = 0;
    // Every header read goes through here, so none goes beyond the tag's DataSize and consumed
    // stays exact for the skip at the end.
    auto take = [&](void* buffer, uint32_t n) {
        if (consumed + n > dataSize || !ReadExact(buffer, n)) return false;
        consumed += n;
        return true;
    };
    switch (codec) {
    case 2: {
        uint8_t b[9];
        if (!take(b, std::min<uint32_t>(9, dataSize - consumed)) || consumed < 1 + 7) return false;
        // The three size bits straddle two bytes: the low two of b[3] and the top one of b[4].
        const uint32_t pictureSize = ((b[3] & 3u) << 1) | (b[4] >> 7);
        // The bits after PictureSize: 8 or 16 bits each for width and height.
        const uint64_t bits = (uint64_t(b[4]) << 32) | (uint64_t(b[5]) << 24) | (uint64_t(b[6]) << 16) |
                              (uint64_t(b[7]) << 8) | (consumed >= 1 + 9 ? b[8] : 0);
        switch (pictureSize) {
        case 0:
            // The size begins at bit 38, just below the last PictureSize bit. With b[4] = 0x50,
            // b[5] = 0x3C and b[6] = 0, the shifts by 31 and 23 give 160 and 120.
            width = uint32_t(bits >> 31) & 0xFF;
            height = uint32_t(bits >> 23) & 0xFF;
            break;
        case 1:
            width = uint32_t(bits >> 23) & 0xFFFF;
            height = uint32_t(bits >> 7) & 0xFFFF;
            break;
        case 2: width = 352, height = 288; break;
        case 3: width = 176, height = 144; break;
        case 4: width = 128, height = 96; break;
        case 5: width = 320, height = 240; break;
        case 6: width = 160, height = 120; break;
        default: return SkipBytes(dataSize - consumed) && false;
        }
        compression = Fourcc("FLV1");
        break;
    }
    case 3:
    case 6: {
        uint8_t b[4];
        if (!take(b, 4)) return false;
        // The top four bits of each field are not part of the size: 0x1280 gives 0x280, or 640.
        width = ReadBE16(b) & 0x0FFF;
        height = ReadBE16(b + 2) & 0x0FFF;
        compression = codec == 3 ? Fourcc("SCRV") : Fourcc("SCR2");
        break;
    }
    case 4:
    case 5: {
        // The adjustment byte (and for codec 5 the 3-byte alpha offset before it), then 4 header bytes.
        uint8_t b[8];
        const uint32_t skip = codec == 4 ? 1 : 4;
        if (!take(b, skip + 4)) return false;
        const uint8_t* p = b + skip;
        if ((p[0] & 0x80) != 0 || (p[1] & 0xFE) != 0x46) return SkipBytes(dataSize - consumed) && false;
        // Height comes before width, both counted in 16-pixel blocks: 15 and 20 give 320x240.
        height = uint32_t(p[2]) * 16;
        width = uint32_t(p[3]) * 16;
        compression = Fourcc("FLV4");
        break;
    }
    case 7: {
        uint8_t b[10];
        if (!take(b, 10)) return false;
        FlvAvcConfig config;
        // The first four bytes are the AVC packet type and composition offset, so the decoder
        // configuration record starts at b[4]. The prefix size is stored minus one in its fifth
        // byte.
        config.nalLengthSize = (b[8] & 3u) + 1;
        const unsigned spsCount = b[9] & 0x1Fu;
        std::vector<uint8_t> sps, pps;
        // All the sets must be read to reach the picture parameter sets, but only the first is
        // kept.
        for (unsigned i = 0; i < spsCount; ++i) {
            uint8_t l[2];
            if (!take(l, 2)) return false;
            const uint32_t length = ReadBE16(l);
            std::vector<uint8_t> bytes(length);
            if (length && !take(bytes.data(), length)) return false;
            if (i == 0) sps = std::move(bytes);
        }
        uint8_t ppsCount;
        if (!take(&ppsCount, 1)) return false;
        if (ppsCount & 0x1F) {
            uint8_t l[2];
            if (!take(l, 2)) return false;
            pps.resize(ReadBE16(l));
            if (!pps.empty() && !take(pps.data(), uint32_t(pps.size()))) return false;
        }
        if (sps.empty() || !FlvParseSps(sps.data(), sps.size(), width, height, config.profile, config.level))
            return SkipBytes(dataSize - consumed) && false;
        // The sequence header is each set behind a 16-bit big-endian length. Sets of 25 and 4
        // bytes make 2 + 25 + 2 + 4 = 33 bytes; a missing picture set still gets its zero length.
        const std::string spsLength{char(sps.size() >> 8), char(sps.size())};
        config.sequenceHeader.insert(config.sequenceHeader.end(), spsLength.begin(), spsLength.end());
        config.sequenceHeader.insert(config.sequenceHeader.end(), sps.begin(), sps.end());
        config.sequenceHeader.push_back(uint8_t(pps.size() >> 8));
        config.sequenceHeader.push_back(uint8_t(pps.size()));
        config.sequenceHeader.insert(config.sequenceHeader.end(), pps.begin(), pps.end());
        m_avc = std::move(config);
        compression = Fourcc("AVC1");
        break;
    }
    default:
        return SkipBytes(dataSize - consumed) && false;
    }
    if (!SkipBytes(dataSize - consumed)) return false;
    m_video = BITMAPINFOHEADER{};
    m_video.biWidth = LONG(width);
    m_video.biHeight = LONG(height);
    m_video.biCompression = compression;
    m_hasVideoHeader = true;
    return true;
}

// Fills the seek table from the "keyframes" object in a script tag. The first tag that yields
// entries wins, and later ones are left unread.
bool FlvHandler::ReadKeyframeTable(uint32_t size) {
    if (size <= 39 || !m_seekTable.empty()) return false;
    if (m_fileSize && size > m_fileSize) return false;
    std::vector<uint8_t> data(size);
    if (!ReadExact(data.data(), size)) return false;
    const size_t keyframes = FlvFindKey(data, 0, "keyframes");
    if (keyframes == std::string::npos) return false;
    auto arrayAfter = [&](const char* name, size_t& at) -> uint32_t {
        // Searching from the "keyframes" key on keeps a key of the same name earlier in the
        // metadata from being taken.
        const size_t p = FlvFindKey(data, keyframes, name);
        // 0x0A marks an AMF strict array. A 4-byte count follows it, then the elements.
        if (p == std::string::npos || p + 5 > data.size() || data[p] != 0x0A) return 0;
        at = p + 5;
        return ReadBE32(data.data() + p + 1);
    };
    size_t positionsAt = 0, timesAt = 0;
    const uint32_t positions = arrayAfter("filepositions", positionsAt);
    const uint32_t times = arrayAfter("times", timesAt);
    if (positions == 0 || times == 0) return false;
    // The counts come from the file, so the shorter list sets the limit and the bounds check in
    // the loop ends it at the data.
    const uint32_t count = std::min(positions, times);
    for (uint32_t i = 0; i < count; ++i) {
        // Each element is a type byte and an 8-byte double, hence steps of 9 and the + 1 when
        // reading.
        const size_t p = positionsAt + size_t(i) * 9, t = timesAt + size_t(i) * 9;
        if (p + 9 > data.size() || t + 9 > data.size()) break;
        const double position = FlvDouble(data.data() + p + 1);
        const double time = FlvDouble(data.data() + t + 1);
        // Positions outside the resource and times that are not finite, negative or too large are passed over.
        if (!std::isfinite(position) || !std::isfinite(time) || position < 0 || time < 0) continue;
        // These limits keep the conversions below in range: 9.0e11 seconds times 1e7 is 9.0e18,
        // just under the largest int64_t.
        if (position >= 9.0e18 || time >= 9.0e11) continue;
        if (m_fileSize && position >= double(m_fileSize)) continue;
        FlvSeekEntry entry;
        entry.position = uint64_t(position);
        // Seconds become 100 ns units: 12.5 is stored as 125000000.
        entry.time = int64_t(time * 1e7);
        m_seekTable.push_back(entry);
    }
    return !m_seekTable.empty();
}

// Loads the tag record at the current position, which must be the 4-byte previous-size field and
// not the tag header. For audio and video it also reads the codec's own header bytes, so the
// position ends at the payload ReadTagData returns.
BOOL FlvHandler::FillFlvTag() {
    if (!m_file) return FALSE;
    const uint64_t start = Position();
    uint8_t record[15];
    if (!ReadExact(record, 15)) return FALSE;
    const uint32_t previousSize = ReadBE32(record);
    const uint32_t dataSize = ReadBE24(record + 5);
    // An empty tag or a nonzero stream id ends the walk. The fields are set only after this test,
    // so the previous tag's values survive it.
    if (dataSize == 0 || ReadBE24(record + 12) != 0) return FALSE;
    m_tagType = record[4];
    m_tagTime = int64_t(ReadBE24(record + 8) | (uint32_t(record[11]) << 24)) * 10000;
    // Allows for the flags byte, which is read further down.
    m_remaining = dataSize - 1;
    m_tagPosition = start;
    // The stored size covers the previous tag's header and data but not its own 4 bytes. From 124
    // with a size of 111 the previous record starts at 9; a size that reaches before the file
    // gives 0.
    m_previousTagPosition = previousSize && start >= uint64_t(previousSize) + 4 ? start - previousSize - 4 : 0;
    m_nextTagPosition = start + 15 + dataSize;
    m_tagFlags = 0;
    // Other tag types are loaded without touching their data; GotoNextTag steps over it.
    if (m_tagType != kTagTypeAudio && m_tagType != kTagTypeVideo) return TRUE;
    if (!ReadExact(&m_tagFlags, 1)) return FALSE;
    // What the tag's own header takes must lie inside its DataSize, or the
    // remaining size would wrap to about 4 GiB; such a tag delivers nothing.
    auto consume = [&](uint32_t n, uint8_t* into) {
        if (m_remaining < n) {
            m_remaining = 0;
            return false;
        }
        uint8_t discard[4];
        if (!ReadExact(into ? into : discard, n)) return false;
        m_remaining -= n;
        return true;
    };
    if (m_tagType == kTagTypeAudio) {
        if ((m_tagFlags >> 4) == 10) {
            uint8_t packetType = 0;
            // A failed consume has two meanings. A tag too short leaves m_remaining at 0 and is
            // still a valid, empty tag; a failed read leaves it nonzero and ends the walk.
            if (!consume(1, &packetType)) return m_remaining == 0 ? TRUE : FALSE;
            // A sequence header (its AudioSpecificConfig may be longer than two bytes) is not audio.
            if (packetType == 0) m_remaining = 0;
        }
        return TRUE;
    }
    const int codec = m_tagFlags & 0x0F;
    if (codec == 4) {
        if (!consume(1, nullptr)) return m_remaining == 0 ? TRUE : FALSE;
    } else if (codec == 5) {
        if (!consume(4, nullptr)) return m_remaining == 0 ? TRUE : FALSE;
    } else if (codec == 7) {
        uint8_t avc[4];
        if (!consume(4, avc)) return m_remaining == 0 ? TRUE : FALSE;
        if (avc[0] == 0) {
            // An AVC sequence header has already been used for the media type. Relabelling it as a
            // script tag makes IsVideoTag refuse it, so it is never queued as a frame.
            m_tagType = kTagTypeScript;
            m_tagFlags = 0;
        } else {
            // The composition offset is signed milliseconds: the sample carries its presentation time.
            int32_t cts = int32_t(ReadBE24(avc + 1));
            // Extends the 24-bit sign: 0xFFFFD8 becomes -40, which moves the time back by 400000
            // units.
            if (cts & 0x800000) cts -= 0x1000000;
            m_tagTime += int64_t(cts) * 10000;
        }
    }
    return TRUE;
}

// Goes by the stored end of the tag and the actual position, so it works whether the payload was
// read, partly read or ignored. FillFlvTag must follow to load the new tag.
BOOL FlvHandler::GotoNextTag() {
    if (!m_file) return FALSE;
    const uint64_t here = Position();
    if (here < m_nextTagPosition) return SkipBytes(m_nextTagPosition - here) ? TRUE : FALSE;
    return m_file->Seek(m_nextTagPosition) == m_nextTagPosition ? TRUE : FALSE;
}

BOOL FlvHandler::IsAudioTag(uint32_t* size) const {
    if (!m_file || m_tagType != kTagTypeAudio) return FALSE;
    // The bytes left after the codec header, which is the buffer size ReadTagData needs. It can be
    // 0 for a tag with nothing to deliver.
    if (size) *size = m_remaining;
    return TRUE;
}

BOOL FlvHandler::IsVideoTag(uint32_t* size) const {
    if (!m_file || m_tagType != kTagTypeVideo) return FALSE;
    if (size) *size = m_remaining;
    return TRUE;
}

BOOL FlvHandler::GetTagTime(int64_t* time) const {
    if (!m_file || !time) return FALSE;
    *time = m_tagTime;
    return TRUE;
}

// The buffer must hold the size reported by IsAudioTag or IsVideoTag. Call it once per tag:
// m_remaining is not reduced, so a second call would read on into the next tag.
BOOL FlvHandler::ReadTagData(uint8_t* buffer) {
    if (!m_file || m_remaining == 0 || !buffer) return FALSE;
    return ReadExact(buffer, m_remaining) ? TRUE : FALSE;
}

BOOL FlvHandler::SeekFlvTag(int64_t time) {
    if (!m_file || (!m_audioPresent && !m_videoPresent)) return FALSE;
    if (time == 0) {
        // After opening, the first tag is already loaded, so a start from 0 reads nothing again.
        if (m_tagPosition == m_dataOffset) return TRUE;
        if (m_file->Seek(m_dataOffset) != m_dataOffset) return FALSE;
        return FillFlvTag();
    }
    // With a duration of 0 this refuses every time but 0.
    if (time < 0 || time >= m_duration) return FALSE;
    uint64_t target = m_dataOffset;
    if (m_videoPresent) {
        if (m_seekTable.empty()) return FALSE;
        // Searches from the back, so the last listed entry at or before the time is used. If none
        // fits, the target stays at the first tag.
        for (size_t i = m_seekTable.size(); i-- > 0;) {
            if (m_seekTable[i].time <= time && m_seekTable[i].position >= 4 + m_dataOffset) {
                // Table positions point at the tag header, while FillFlvTag starts at the size
                // field 4 bytes before it: 1013 becomes 1009. The test above keeps the result from
                // falling before the first record.
                target = m_seekTable[i].position - 4;
                break;
            }
        }
    }
    if (m_file->Seek(target) != target) return FALSE;
    return FillFlvTag();
}

// Reloads a tag even when it is the current one, which SeekFlvTag(0) does not do. The position
// must be a record start, such as DataOffset or TagPosition.
BOOL FlvHandler::ReadTagAt(uint64_t position) {
    if (!m_file || m_file->Seek(position) != position) return FALSE;
    return FillFlvTag();
}

// Has no effect on a reader opened with OpenFlvFile, where m_http is null.
void FlvHandler::Interrupt() {
    if (m_http) m_http->Interrupt();
}

bool FlvHandler::ResumeAfterInterrupt() {
    // The result tells SeekSource whether the last pass was cut; it is false for a source that is
    // not HTTP.
    return m_http && m_http->Resume();
}

} // namespace vek::ynf
