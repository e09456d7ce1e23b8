/*
 * Walks the chunks of a RIFF AVI file from front to back and copies headers, list positions, one
 * INFO text and key-frame times into public fields. Open resets the fields, opens the file, runs
 * ParseRiff and closes the file again; ParseRiff hands lists to ParseList, which passes stream
 * lists to ParseStreamList, and hands idx1 to ReadKeyFrames. All of them move through the file by
 * Read and Skip, which keep position_ equal to the real file pointer. The index times depend on
 * mainHeader, so hdrl has to come before idx1 in the file.
 */
#include "common/AviReader.h"

#include "common/DebugTrace.h"

#include "platform/core/Files.h"
#include "platform/core/Handles.h"
#include "platform/core/Time.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Packs the first character into the lowest byte, which is how a little-endian DWORD read straight
// from the file looks: "RIFF" becomes 0x46464952.
constexpr DWORD FourCC(const char (&s)[5]) {
    return static_cast<DWORD>(static_cast<BYTE>(s[0])) | (static_cast<DWORD>(static_cast<BYTE>(s[1])) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(s[2])) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(s[3])) << 24);
}

// RIFF data occupies an even number of bytes.
constexpr uint64_t Even(DWORD size) {
    // Widened to 64 bits before the addition, so a size of 0xFFFFFFFF gives 0x100000000 instead of
    // wrapping to 0. Otherwise 5 gives 6, and 6 stays 6.
    return (static_cast<uint64_t>(size) + 1) & ~static_cast<uint64_t>(1);
}

constexpr DWORD kKeyFrameFlag = 0x10;
constexpr size_t kInitialTimeSlots = 5000;

// Stops at the first zero byte or after `count` bytes, so the text needs no terminator, and an
// empty buffer is never dereferenced. The result depends on the machine's ANSI code page.
std::wstring TextFromAnsi(const BYTE* bytes, size_t count) {
    size_t length = 0;
    while (length < count && bytes[length])
        ++length;
    return vek::text::CodePageToWide(CP_ACP, std::string_view(reinterpret_cast<const char*>(bytes), length));
}

} // namespace

// Reset leaves file_, timeLimit and skipIndex alone, so they are set separately here.
CAviReader::CAviReader() : file_(INVALID_HANDLE_VALUE), position_(0) {
    Reset();
    timeLimit = 0;
    skipIndex = 0;
}

CAviReader::~CAviReader() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void CAviReader::Reset() {
    std::memset(&mainHeader, 0, sizeof(mainHeader));
    std::memset(&audioHeader, 0, sizeof(audioHeader));
    std::memset(&videoHeader, 0, sizeof(videoHeader));
    std::memset(&textHeader, 0, sizeof(textHeader));
    std::memset(&audioFormat, 0, sizeof(audioFormat));
    std::memset(&videoFormat, 0, sizeof(videoFormat));
    path.clear();
    fileName.clear();
    riffSize = 0xFFFFFFFF;
    fileSize = 0;
    moviOffset = moviLength = 0;
    odmlOffset = odmlLength = 0;
    idx1Offset = idx1Length = 0;
    hasText = 0;
    // The vector starts with 5000 zero slots and keeps its size while the index is read, so its
    // size() says nothing about how many times were found; keyFrameCount does.
    keyFrameTimes.assign(kInitialTimeSlots, 0.0);
    keyFrames.clear();
    keyFrameCount = 0;
    indexComplete = 0;
    error = kErrorNone;
    infoJunk.clear();
    infoSoftware.clear();
    infoEngineer.clear();
    infoComment.clear();
    infoName.clear();
    position_ = 0;
}

int CAviReader::Open(const std::wstring& newPath, DWORD newTimeLimit, DWORD newSkipIndex) {
    Reset();
    timeLimit = newTimeLimit;
    skipIndex = newSkipIndex;
    file_ = CreateFileW(newPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        error = kErrorOpen;
        return 0;
    }
    fileSize = GetFileSize(file_, nullptr);
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    position_ = 0;
    const int result = ParseRiff();
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    // Set after parsing and also when parsing failed; only a file that could not be opened leaves
    // path and fileName empty.
    path = newPath;
    // A '|' separates names as well as the slashes do: "D:/pack|clip.avi" gives "clip.avi".
    const size_t cut = path.find_last_of(L"/\\|");
    fileName = cut == std::wstring::npos ? path : path.substr(cut + 1);
    return result;
}

bool CAviReader::Read(void* buffer, DWORD count) {
    DWORD got = 0;
    const BOOL ok = ReadFile(file_, buffer, count, &got, nullptr);
    // Advances by what really arrived, even on a short read, so that position_ still matches the
    // file pointer. A short read is reported as a failure.
    position_ += got;
    return ok && got == count;
}

bool CAviReader::Skip(uint64_t count) {
    if (count == 0) return true;
    position_ += count;
    LARGE_INTEGER target;
    // Seeks to an absolute place computed from position_, which is why every read must go through
    // Read. Seeking past the end of the file is no error on Windows; the position checks in the
    // reading loops stop the walk instead.
    target.QuadPart = static_cast<LONGLONG>(position_);
    return SetFilePointerEx(file_, target, nullptr, FILE_BEGIN) != 0;
}

bool CAviReader::ReadChunkHeader(DWORD& fcc, DWORD& size) {
    DWORD header[2];
    if (!Read(header, sizeof(header))) return false;
    fcc = header[0];
    size = header[1];
    return true;
}

int CAviReader::ParseRiff() {
    DWORD header[2];
    DWORD form = 0;
    if (!Read(header, sizeof(header)) || header[0] != FourCC("RIFF")) {
        error = kErrorNotAvi;
        return 0;
    }
    riffSize = header[1];
    if (!Read(&form, sizeof(form)) || form != FourCC("AVI ")) {
        error = kErrorNotAvi;
        return 0;
    }
    // A header that ends exactly at the end of the file is not read, since no data could follow
    // it.
    while (position_ != fileSize && position_ + 8 < fileSize) {
        DWORD fcc = 0, size = 0;
        if (!ReadChunkHeader(fcc, size)) return 1;
        if (fcc == FourCC("LIST")) {
            if (!ParseList(size)) return 0;
        } else if (fcc == FourCC("JUNK") || fcc == FourCC("JUNQ") || fcc == FourCC("segm") ||
                   fcc == FourCC("PrmA")) {
            Skip(Even(size));
        } else if (fcc == FourCC("idx1")) {
            if (!ReadKeyFrames(size)) {
                error = kErrorIndex;
                return 0;
            }
        } else {
            // An unknown chunk ends the walk as a success, with whatever has been gathered so far;
            // an idx1 behind it is not reached.
            return 1;
        }
    }
    return 1;
}

int CAviReader::ParseList(DWORD size) {
    DWORD type = 0;
    if (!Read(&type, sizeof(type))) return 0;
    const uint64_t data = Even(size);
    // The list's size counts the four type bytes just read, so they come off what is left to skip.
    // A size below 4 gives 0 instead of wrapping.
    const uint64_t rest = data >= 4 ? data - 4 : 0; // what follows the list type
    if (type == FourCC("hdrl")) {
        // Only avih is taken here; the strl lists inside hdrl meet the top-level walk.
        MainHeader header;
        if (!Read(&header, sizeof(header)) || header.fcc != FourCC("avih")) {
            error = kErrorMainHeader;
            return 0;
        }
        mainHeader = header;
        // The structure already took 56 data bytes; a longer avih has its remainder skipped, so cb
        // = 60 skips 4 more bytes. The rest of hdrl is left unread on purpose of the walk in
        // ParseRiff, which continues right here.
        if (header.cb > 56) Skip(Even(header.cb) - 56);
        return 1;
    }
    if (type == FourCC("strl")) {
        if (!ParseStreamList(static_cast<int64_t>(size) - 4)) {
            error = kErrorStreamList;
            return 0;
        }
        return 1;
    }
    if (type == FourCC("movi") || type == FourCC("odml")) {
        // Eight header bytes and four type bytes have been read, so going back 12 finds the "LIST"
        // itself. With the list at 2048 and a size of 1000, position_ is 2060, the offset 2048 and
        // the length 1008, header included.
        const DWORD offset = static_cast<DWORD>(position_ - 12);
        if (type == FourCC("movi")) {
            moviOffset = offset;
            moviLength = size + 8;
        } else {
            odmlOffset = offset;
            odmlLength = size + 8;
        }
        Skip(rest);
        return 1;
    }
    if (type == FourCC("INFO")) {
        // Only the first entry of the list is read.
        DWORD fcc = 0, entrySize = 0;
        if (!ReadChunkHeader(fcc, entrySize)) return 0;
        std::wstring* target = nullptr;
        if (fcc == FourCC("JUNK"))
            target = &infoJunk;
        else if (fcc == FourCC("ISFT"))
            target = &infoSoftware;
        else if (fcc == FourCC("IENG"))
            target = &infoEngineer;
        else if (fcc == FourCC("ICMT"))
            target = &infoComment;
        else if (fcc == FourCC("INAM"))
            target = &infoName;
        uint64_t left = rest >= 8 ? rest - 8 : 0;
        // Capped by what the file still holds, so a damaged size can neither force a huge buffer
        // nor move the position past the end. For a list size of 26, `rest` is 22 and `left` is
        // 14; an entry of 9 bytes then reads 10, and the last 4 are skipped.
        left = std::min<uint64_t>(left, position_ < fileSize ? fileSize - position_ : 0);
        if (target) {
            const uint64_t textBytes = std::min<uint64_t>(Even(entrySize), left);
            std::vector<BYTE> text(static_cast<size_t>(textBytes));
            if (!text.empty() && !Read(text.data(), static_cast<DWORD>(text.size()))) return 0;
            *target = TextFromAnsi(text.data(), text.size());
            left -= textBytes;
        }
        Skip(left);
        return 1;
    }
    Skip(rest);
    return 1;
}

// `remaining` counts the unread bytes of the list and must drop with every read or skip, because
// the early exits use it to land on the next list. It is signed so that a list shorter than its
// contents ends the loop instead of wrapping.
int CAviReader::ParseStreamList(int64_t remaining) {
    while (remaining > 0) {
        DWORD fcc = 0, size = 0;
        if (!ReadChunkHeader(fcc, size)) return 0;
        remaining -= 8;
        const uint64_t data = Even(size);
        if (fcc == FourCC("strh")) {
            BYTE header[64] = {};
            // At most 64 bytes are kept. A shorter header leaves zeros behind it, and a longer one
            // has its excess skipped below.
            const DWORD kept = static_cast<DWORD>(std::min<uint64_t>(data, sizeof(header)));
            if (!Read(header, kept)) return 0;
            if (data > kept) Skip(data - kept);
            remaining -= static_cast<int64_t>(data);
            DWORD type;
            std::memcpy(&type, header, 4);
            if (type == FourCC("vids")) {
                // A later stream of the same type overwrites this, so the last video stream in the
                // file is the one kept.
                std::memcpy(&videoHeader, header, sizeof(header));
                DWORD formatFcc = 0, formatSize = 0;
                // The chunk after strh is taken as the format without a look at its FOURCC; this
                // relies on strf following directly, as AVI lays it out.
                if (!ReadChunkHeader(formatFcc, formatSize)) return 0;
                remaining -= 8;
                const uint64_t formatData = Even(formatSize);
                BYTE format[44] = {};
                // A plain 40-byte BITMAPINFOHEADER fits and leaves the last four bytes zero. The
                // loop then goes on to the chunks after it.
                if (formatData <= sizeof(format)) {
                    if (!Read(format, static_cast<DWORD>(formatData))) return 0;
                    std::memcpy(&videoFormat, format, sizeof(format));
                    remaining -= static_cast<int64_t>(formatData);
                } else {
                    // A longer format (a palette behind the header) keeps its first
                    // 44 bytes; the rest of this stream list is passed over.
                    if (!Read(format, sizeof(format))) return 0;
                    std::memcpy(&videoFormat, format, sizeof(format));
                    remaining -= static_cast<int64_t>(sizeof(format));
                    if (remaining > 0) Skip(static_cast<uint64_t>(remaining));
                    return 1;
                }
            } else if (type == FourCC("auds")) {
                std::memcpy(&audioHeader, header, sizeof(header));
                DWORD formatFcc = 0, formatSize = 0;
                AudioFormat format;
                if (!ReadChunkHeader(formatFcc, formatSize) || !Read(&format, sizeof(format))) return 0;
                audioFormat = format;
                remaining -= 8 + static_cast<int64_t>(sizeof(format));
                // Extra format bytes and all later chunks of this stream go in one skip.
                if (remaining > 0) Skip(static_cast<uint64_t>(remaining));
                return 1;
            } else if (type == FourCC("txts")) {
                std::memcpy(&textHeader, header, sizeof(header));
                hasText = 1;
            }
        } else if (fcc == FourCC("strf") || fcc == FourCC("strd") || fcc == FourCC("JUNK") ||
                   fcc == FourCC("LIST") || fcc == FourCC("indx")) {
            Skip(data);
            remaining -= static_cast<int64_t>(data);
        } else {
            // "strn" and anything unknown: the rest of the list is passed over.
            if (remaining > 0) Skip((static_cast<uint64_t>(remaining) + 1) & ~static_cast<uint64_t>(1));
            return 1;
        }
    }
    return 1;
}

int CAviReader::ReadKeyFrames(DWORD size) {
    try {
        return ReadIndex(size);
    } catch (const std::bad_alloc&) {
        return 0; // an index too long to hold
    }
}

int CAviReader::ReadIndex(DWORD size) {
    // position_ is just behind the chunk header, so 8 less is the chunk's start, rounded up to an
    // even offset: 5008 gives 5000. Offset and length are recorded even when skipIndex leaves the
    // entries unread.
    idx1Offset = static_cast<DWORD>((position_ - 8 + 1) & ~static_cast<uint64_t>(1));
    idx1Length = static_cast<DWORD>(Even(size) + 8);
    if (skipIndex) {
        Skip(Even(size));
        return 1;
    }
    const DWORD start = GetTickCount();
    keyFrameCount = 0;
    indexComplete = 0;
    keyFrames.clear();
    double previous = 0.0;
    bool ascending = true;
    DWORD videoFrames = 0;
    uint64_t remaining = size;
    // An index that ends exactly at the end of the file is read to its last entry.
    while (remaining >= 16 && position_ + 16 <= fileSize) {
        DWORD entry[4];
        if (!Read(entry, sizeof(entry))) return 0;
        remaining -= 16;
        // Only the video chunks of stream 00 count as frames; entries for sound or other streams
        // must not advance the frame number the times are computed from.
        if (entry[0] != FourCC("00dc") && entry[0] != FourCC("00db")) continue;
        ++videoFrames;
        if (entry[1] & kKeyFrameFlag) {
            // The frame number starts at 0 and includes frames that are not key frames. With 40000
            // microseconds per frame, the 26th video entry lies at 25 * 0.04 = 1.0 second.
            const double time = static_cast<double>(mainHeader.microSecPerFrame) * 0.000001 *
                                static_cast<double>(videoFrames - 1);
            if (time < previous) ascending = false;
            if (keyFrameCount >= keyFrameTimes.size()) keyFrameTimes.resize(keyFrameCount + 1, 0.0);
            keyFrameTimes[keyFrameCount] = time;
            keyFrames.push_back(SKeyFrame{time, entry[2]});
            ++keyFrameCount;
            previous = time;
        }
        // The clock is looked at once per 1000 video frames to keep the loop cheap. The unsigned
        // subtraction stays right when GetTickCount wraps. Running out of time fails the whole
        // Open, though the key frames found so far stay in the fields.
        if (timeLimit && videoFrames % 1000 == 0 && GetTickCount() - start > timeLimit) {
            Yul::TraceToReceiver(L"key frame reading time over..");
            return 0;
        }
    }
    // For a size of 33, two entries take 32 bytes and this skips 34 - 32 = 2: one stray byte and
    // the pad.
    Skip(Even(size) - (size - remaining)); // a tail shorter than one entry, and the pad byte
    if (ascending && videoFrames == mainHeader.totalFrames) indexComplete = 1;
    return 1;
}
