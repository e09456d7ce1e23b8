// Structure walks and scans of the source-type check.

#include "engine/FormatRecognisers.h"

#include "common/PathFunctions.h"
#include "engine/CheckMediaFormat.h"
#include "engine/FileWrapper.h"
#include "platform/core/Files.h"
#include "platform/text/Case.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decides which media format code fits a file from some of its bytes, its path and the network
// flag. The recognisers share one contract: true with *code filled in, or false with *code
// untouched. Those that read seek to their own start first, so none depends on the position
// another left behind. Reads go through the ProbeRead helpers, which copy data out of the wrapper
// before asking it for more. A ProbeInPageError passes through all of this uncaught, to be handled
// by the caller.
uint32_t Le32(const BYTE* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const BYTE* p) {
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

bool FourCC(const BYTE* p, const char* code) {
    return std::memcmp(p, code, 4) == 0;
}

int64_t FileSize(IFileWrapper* file) {
    int64_t size = -1;
    // The preset -1 remains if the wrapper has no size to give.
    file->GetSize(&size);
    return size;
}

int64_t Position(IFileWrapper* file) {
    int64_t position = -1;
    file->Tell(&position);
    return position;
}

bool CaseInsensitiveAsciiEquals(const BYTE* bytes, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // Only A to Z are folded, by adding 32 ('K' 0x4B becomes 'k' 0x6B), so the result does not
        // depend on the locale.
        const int a = bytes[i] >= 'A' && bytes[i] <= 'Z' ? bytes[i] + 32 : bytes[i];
        const int b = text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i];
        if (a != b) return false;
    }
    return true;
}

// The 16-byte GUID in file order of a braced text's fields.
struct FileGuid {
    BYTE bytes[16];
};

// The first three fields are stored low byte first and the last eight bytes as written, which is
// how a GUID lies in an ASF file. For example 0x75B22630 becomes 30 26 B2 75. The list d4 must not
// hold more than eight bytes.
constexpr FileGuid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<BYTE> d4) {
    FileGuid g{};
    g.bytes[0] = BYTE(d1);
    g.bytes[1] = BYTE(d1 >> 8);
    g.bytes[2] = BYTE(d1 >> 16);
    g.bytes[3] = BYTE(d1 >> 24);
    g.bytes[4] = BYTE(d2);
    g.bytes[5] = BYTE(d2 >> 8);
    g.bytes[6] = BYTE(d3);
    g.bytes[7] = BYTE(d3 >> 8);
    int i = 8;
    for (BYTE b : d4)
        g.bytes[i++] = b;
    return g;
}

constexpr FileGuid kAsfHeader =
    MakeGuid(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
constexpr FileGuid kAsfData =
    MakeGuid(0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
constexpr FileGuid kAsfIndexes[] = {
    MakeGuid(0x33000890, 0xE5B1, 0x11CF, {0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB}), // simple index
    MakeGuid(0xD6E229D3, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}), // index
    MakeGuid(0xFEB103F8, 0x12AD, 0x4C64, {0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C}), // media object index
    MakeGuid(0x3CB73FD0, 0x0C4A, 0x4803, {0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C}), // timecode index
};

bool SameGuid(const BYTE* bytes, const FileGuid& guid) {
    return std::memcmp(bytes, guid.bytes, 16) == 0;
}

bool IsHeldFileHeld(const std::wstring& path) {
    // The existence test comes first, so a path that names no file is never probed for a writer.
    return Yul::FileExistsAtPath(path) && IsHeldOpenForWriting(path);
}

} // namespace

// ---- reading helpers ----

bool ProbeReadNext(IFileWrapper* file, void* out, uint32_t count) {
    auto* target = static_cast<BYTE*>(out);
    uint32_t done = 0;
    while (done < count) {
        const BYTE* data = nullptr;
        // A read may deliver less than was asked, for instance when the wrapper's buffer is
        // smaller than the request, so the loop asks for the remainder. The bytes are copied at
        // once because the next read invalidates the pointer. On failure the target may be partly
        // filled and the position has moved.
        uint32_t got = count - done;
        if (!file->Read(&data, &got) || got == 0 || !data) return false;
        std::memcpy(target + done, data, got);
        done += got;
    }
    return true;
}

bool ProbeReadAt(IFileWrapper* file, int64_t offset, void* out, uint32_t count) {
    return file->Seek(offset, 0) && ProbeReadNext(file, out, count);
}

// Unlike ProbeReadAt, this accepts a short file and returns the number of bytes obtained; callers
// must limit their parsing to that count. A failed seek gives 0.
uint32_t ProbeReadUpTo(IFileWrapper* file, int64_t offset, void* out, uint32_t count) {
    if (!file->Seek(offset, 0)) return 0;
    auto* target = static_cast<BYTE*>(out);
    uint32_t done = 0;
    while (done < count) {
        const BYTE* data = nullptr;
        uint32_t got = count - done;
        if (!file->Read(&data, &got) || got == 0 || !data) break;
        std::memcpy(target + done, data, got);
        done += got;
    }
    return done;
}

bool IsHeldOpenForWriting(const std::wstring& path) {
    const std::string native = vek::PathToNative(path);
    // The descriptor must be read-only for a read lease. O_NONBLOCK keeps the open from waiting,
    // for example on a FIFO with no writer.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool held = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Linux refuses a read lease with EAGAIN while the file is open for writing, which is the
        // sign looked for. A lease that is granted is dropped at once. Other errors, such as
        // lacking the right to take leases, count as not held.
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        else
            held = errno == EAGAIN;
    }
    ::close(fd);
    return held;
}

// ---- AVI ----

namespace {

// One walk over the chunks of a RIFF whose chunks start at the current
// position. Returns a code (5, 6, 9) or 0 when the walk ended undecided;
// `restart` receives the start of a further RIFF's chunks to walk.
struct AviWalker {
    IFileWrapper* file;
    int64_t fileSize;
    uint32_t firstRiffSize;
    int64_t restartAt = -1;

    int Walk(uint32_t riffSize) {
        restartAt = -1;
        // The RIFF size includes the four-byte form type, which was already read before the walk
        // starts. A size of 1000 therefore leaves 996 bytes of chunks.
        const int64_t limit = int64_t(riffSize) - 4;
        int64_t count = 0;
        while (count < limit) {
            BYTE header[8];
            if (!ProbeReadNext(file, header, 8)) return 0;
            count += 8;
            const uint32_t size = Le32(header + 4);
            const int64_t dataStart = Position(file);
            if (FourCC(header, "idx1")) {
                // An index that claims more bytes than the file still has was cut off, so the file
                // counts as unindexed.
                if (fileSize - dataStart < int64_t(size)) return MediaFormat::AviUnindexed;
                // RIFF data is padded to an even length after its 8-byte header: a first size of
                // 1001 puts the next RIFF at 1001 + 8 + 1 = 1010. This is reckoned from the first
                // RIFF, whichever one is being walked.
                const int64_t firstEnd = int64_t(firstRiffSize) + 8 + (firstRiffSize & 1);
                BYTE riff[12];
                if (!ProbeReadAt(file, firstEnd, riff, 12) || !FourCC(riff, "RIFF")) return MediaFormat::AviIndexed;
                // Skips the further RIFF's 12-byte header so that the next walk starts at its
                // first chunk. The 0 returned below tells the caller to look at restartAt.
                restartAt = firstEnd + 12;
                nextRiffSize = Le32(riff + 4);
                return 0;
            }
            if (FourCC(header, "LIST")) {
                BYTE type[4];
                if (ProbeReadNext(file, type, 4) && FourCC(type, "movi")) {
                    BYTE first[4];
                    // An ix00 chunk at the head of movi is an OpenDML index. It counts only if the
                    // file goes on past the first RIFF.
                    if (ProbeReadNext(file, first, 4) && FourCC(first, "ix00") &&
                        fileSize > int64_t(firstRiffSize) + 8)
                        return MediaFormat::AviOpenDml;
                }
            }
            // Chunks are padded to even length too. The seek is absolute, so the bytes peeked at
            // inside a LIST do not matter; a target beyond the file fails and ends the walk
            // undecided.
            const int64_t next = dataStart + int64_t(size) + (size & 1);
            if (next <= dataStart - 8 || !file->Seek(next, 0)) return 0; // no step forward
            count += size;
        }
        return 0;
    }
    uint32_t nextRiffSize = 0;
};

} // namespace

bool RecogniseAvi(IFileWrapper* file, const std::wstring&, bool network, int* code) {
    BYTE riff[12];
    if (!ProbeReadAt(file, 0, riff, 12) || !FourCC(riff, "RIFF") || !FourCC(riff + 8, "AVI ")) return false;
    AviWalker walker{file, FileSize(file), Le32(riff + 4)};
    uint32_t riffSize = walker.firstRiffSize;
    int64_t walkStart = 12;
    int result = 0;
    for (;;) {
        result = walker.Walk(riffSize);
        if (result) break;
        if (walker.restartAt >= 0) {
            // An idx1 led to a further RIFF; it must lie past the walk that found it.
            if (walker.restartAt <= walkStart) {
                result = MediaFormat::AviIndexed;
                break;
            }
            walkStart = walker.restartAt;
            riffSize = walker.nextRiffSize;
            if (!file->Seek(walkStart, 0)) {
                result = MediaFormat::AviUnindexed;
                break;
            }
            continue;
        }
        // The walk ended without a verdict, so the next eight bytes decide: an idx1 after the
        // RIFF, a further RIFF, or neither.
        BYTE tail[8];
        if (!ProbeReadNext(file, tail, 8)) {
            result = MediaFormat::AviUnindexed;
            break;
        }
        if (FourCC(tail, "idx1")) {
            result = walker.fileSize - Position(file) < int64_t(Le32(tail + 4)) ? MediaFormat::AviUnindexed
                                                                                : MediaFormat::AviIndexed;
            break;
        }
        if (!FourCC(tail, "RIFF")) {
            result = MediaFormat::AviUnindexed;
            break;
        }
        const int64_t riffStart = Position(file) - 8;
        BYTE part[12];
        if (!ProbeReadAt(file, riffStart, part, 12) || !FourCC(part + 8, "AVIX")) {
            result = MediaFormat::AviUnindexed;
            break;
        }
        const uint32_t partSize = Le32(part + 4);
        // An AVIX part that ends exactly at the end of the file completes an OpenDML file. One
        // that does not has its own chunks walked next.
        if (riffStart + 8 + int64_t(partSize) == walker.fileSize) {
            result = MediaFormat::AviOpenDml;
            break;
        }
        // Each new walk must start later than the last one, which guarantees that the loop ends.
        if (riffStart + 12 <= walkStart) {
            result = MediaFormat::AviUnindexed;
            break;
        }
        walkStart = riffStart + 12;
        riffSize = partSize;
    }
    *code = network ? MediaFormat::AviNetwork : result;
    return true;
}

// ---- ASF ----

bool RecogniseAsf(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code) {
    const std::wstring& path = file->GetPath();
    // Tested before IsOpen because the wrapper keeps the path even when its open failed, so a
    // stream address is recognised without a file.
    if (path.rfind(L"mms://", 0) == 0) {
        *code = MediaFormat::AsfNetwork;
        return true;
    }
    if (!file->IsOpen()) {
        std::fputs("ERROR, Can't Open File\n", stdout);
        return false;
    }
    const int64_t fileSize = FileSize(file);
    int result = MediaFormat::NotRecognised;
    bool seenHeaderOrData = false;
    int64_t position = 0;
    while (position < fileSize) {
        BYTE header[24];
        if (!ProbeReadAt(file, position, header, 24)) break;
        // An ASF object starts with a 16-byte GUID and a 64-bit size that includes this 24-byte
        // header. Adding the size to the position thus gives the next object, and a zero size
        // would never advance.
        const uint64_t size = Le64(header + 16);
        if (size == 0) break;
        if (SameGuid(header, kAsfHeader) || SameGuid(header, kAsfData)) {
            if (!seenHeaderOrData) result = network ? MediaFormat::AsfNetwork : MediaFormat::AsfUnindexed;
            seenHeaderOrData = true;
        } else {
            bool isIndex = false;
            for (const FileGuid& guid : kAsfIndexes)
                isIndex = isIndex || SameGuid(header, guid);
            if (!isIndex) break;
            const LONGLONG onDisk = Yul::GetFileSize64(path);
            // The index must lie wholly within the file's present size. Subtracting avoids
            // overflow: with 1000 bytes on disk and an index of 200, position 800 passes and 801
            // does not. An index that does not fit is stepped over.
            if (onDisk >= 0 && size <= uint64_t(onDisk) && uint64_t(position) <= uint64_t(onDisk) - size) {
                if (Yul::GetFileExtension(path) == L".dvr-ms") return false;
                *code = network ? MediaFormat::AsfNetwork : MediaFormat::AsfIndexed;
                return true;
            }
        }
        // Sizes come from the file: a step past the end or that wraps ends the walk.
        if (size > uint64_t(INT64_MAX - position)) break;
        position += int64_t(size);
    }
    // Reached only when no complete index was found. A file that another process is still writing
    // gets its own code, but only if a header or data object was seen.
    if (seenHeaderOrData && IsHeldFileHeld(path))
        result = network ? MediaFormat::AsfNetwork : MediaFormat::AsfBeingWritten;
    if (result == MediaFormat::NotRecognised) return false;
    *code = result;
    return true;
}

// ---- Ogg ----

bool RecogniseOgg(IFileWrapper* file, const std::wstring&, bool network, int* code) {
    BYTE buffer[1024];
    const uint32_t n = ProbeReadUpTo(file, 0, buffer, sizeof(buffer));
    if (n < 4 || !FourCC(buffer, "OggS")) return false;
    uint32_t at = 0;
    // An Ogg page header has 27 fixed bytes, the last being the segment count. Here at never
    // exceeds n, so the unsigned subtraction cannot wrap.
    while (n - at > 27 && FourCC(buffer + at, "OggS")) {
        const uint32_t segments = buffer[at + 26];
        // The lacing values must themselves lie in what was read.
        if (n - at - 27 < segments) break;
        // The lacing values add up to the page's payload. One segment of value 30 in a page at 0
        // puts the payload at 28 and the next page at 58.
        uint32_t payload = 0;
        for (uint32_t i = 0; i < segments; ++i)
            payload += buffer[at + 27 + i];
        const uint32_t packet = at + 27 + segments;
        const uint32_t remain = n - packet;
        // A Theora stream opens with byte 0x80 and the word theora. This is tested before the
        // payload length, so a first packet cut off by the buffer can still be recognised.
        if (payload > 6 && remain > 6 && buffer[packet] == 0x80 && std::memcmp(buffer + packet + 1, "theora", 6) == 0) {
            *code = network ? MediaFormat::OggNetwork : MediaFormat::OggTheora;
            return true;
        }
        if (payload > remain) break;
        at = packet + payload;
    }
    if (IsHeldFileHeld(file->GetPath()))
        *code = network ? MediaFormat::OggNetwork : MediaFormat::OggBeingWritten;
    else
        *code = network ? MediaFormat::OggNetwork : MediaFormat::Ogg;
    return true;
}

// ---- MP4 ----

bool RecogniseMp4(IFileWrapper* file, const std::wstring&, bool network, int* code) {
    if (!file->IsOpen()) {
        std::fputs("ERROR, Can't Open File\n", stdout);
        return false;
    }
    BYTE size[4], type[4];
    // The box type follows a four-byte size. The size is read only to get past it; its value is
    // not checked.
    if (!ProbeReadAt(file, 0, size, 4) || !ProbeReadNext(file, type, 4)) return false;
    static const char* const kTypes[] = {"ftyp", "moov", "foov", "moof", "mdat", "udta", "free", "skip",
                                         "wide", "pnot", "M1.0", "M1.2", "M1.3", "M1.5", "M1.6"};
    bool known = false;
    for (const char* t : kTypes)
        known = known || FourCC(type, t);
    if (!known) return false;
    // The extension is compared in upper case and decides before the network flag, so a .mov file
    // gets the same code either way.
    if (vek::text::ToUpper(Yul::GetFileExtension(file->GetPath())) == L".MOV")
        *code = MediaFormat::QuickTimeMov;
    else
        *code = network ? MediaFormat::Mp4Network : MediaFormat::Mp4;
    return true;
}

// ---- transport stream ----

bool RecogniseTransportStream(IFileWrapper* file, const std::wstring&, bool network, int* code) {
    if (network) return false;
    // Three packets of the longer stride, 192, make 576 bytes: the last start tried, 191, looks at
    // 191 + 384 = 575, the final byte.
    BYTE buffer[576];
    const uint32_t n = ProbeReadUpTo(file, 0, buffer, sizeof(buffer));
    auto syncAt = [&](uint32_t i, uint32_t stride) {
        // Three sync bytes 0x47 one stride apart are required, since a single one is common in
        // other data. The bound on n also keeps bytes that a short file never filled out of the
        // test.
        return i + 2 * stride < n && buffer[i] == 0x47 && buffer[i + stride] == 0x47 && buffer[i + 2 * stride] == 0x47;
    };
    bool found = false;
    for (uint32_t i = 0; i < 188 && !found; ++i)
        found = syncAt(i, 188);
    // Packets of 192 bytes carry four extra bytes before the sync byte, so a file starting on such
    // a packet matches at 4, 196 and 388.
    for (uint32_t i = 0; i < 192 && !found; ++i)
        found = syncAt(i, 192);
    if (!found) return false;
    *code = Yul::GetFileExtension(file->GetPath()) == L".dmb" ? MediaFormat::DmbRecording
                                                             : MediaFormat::MpegTransport;
    return true;
}

// ---- JPEG ----

bool RecogniseJpeg(IFileWrapper* file, const std::wstring&, bool network, int* code) {
    if (network) return false;
    BYTE soi[2];
    if (!ProbeReadAt(file, 0, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return false;
    int64_t position = 2;
    // Looks at no more than five segments after the start marker for a JFIF or Exif identifier; a
    // file without one among them is not recognised.
    for (int segment = 0; segment < 5; ++segment) {
        BYTE head[4];
        if (!ProbeReadAt(file, position, head, 4)) return false;
        const uint32_t length = uint32_t(head[2]) << 8 | head[3];
        BYTE id[4];
        if (head[0] == 0xFF && (head[1] == 0xE0 || head[1] == 0xE1) && ProbeReadNext(file, id, 4) &&
            FourCC(id, head[1] == 0xE0 ? "JFIF" : "Exif")) {
            *code = MediaFormat::Jpeg;
            return true;
        }
        // The big-endian length counts its own two bytes but not the marker. A segment at 2 with
        // length 16 is followed by one at 2 + 2 + 16 = 20.
        position += 2 + int64_t(length);
    }
    return false;
}

// ---- "<kez" tag ----

bool RecogniseKezTag(IFileWrapper* file, const std::wstring&, bool network, int* code) {
    if (network) return false;
    BYTE bom[2];
    if (!ProbeReadAt(file, 0, bom, 2)) return false;
    // The byte order mark FF FE selects little-endian UTF-16, where each letter of the tag must be
    // followed by a zero byte.
    const bool utf16 = bom[0] == 0xFF && bom[1] == 0xFE;
    // Offsets 0 to 19 count bytes in both encodings. A read that would pass the end of the file
    // gives up, as later offsets could not fit either.
    for (int offset = 0; offset < 20; ++offset) {
        BYTE bytes[8];
        if (utf16) {
            if (!ProbeReadAt(file, offset, bytes, 8)) return false;
            bool match = true;
            for (int i = 0; i < 4 && match; ++i)
                match = bytes[2 * i + 1] == 0 && CaseInsensitiveAsciiEquals(bytes + 2 * i, "<kez" + i, 1);
            if (match) {
                *code = MediaFormat::OnlineDescriptor;
                return true;
            }
        } else {
            if (!ProbeReadAt(file, offset, bytes, 4)) return false;
            if (CaseInsensitiveAsciiEquals(bytes, "<kez", 4)) {
                *code = MediaFormat::OnlineDescriptor;
                return true;
            }
        }
    }
    return false;
}

// ---- DVD ----

bool RecogniseDvd(IFileWrapper* file, const std::wstring&, bool network, int* code) {
    const std::wstring& path = file->GetPath();
    // This fixed name stands for a device, so it is accepted without reading a byte.
    if (path == L"(Default DVD Device)") {
        *code = MediaFormat::Dvd;
        return true;
    }
    if (network || vek::text::ToUpper(Yul::GetFileExtension(path)) != L".IFO") return false;
    BYTE head[3];
    if (!ProbeReadAt(file, 0, head, 3) || std::memcmp(head, "DVD", 3) != 0) return false;
    *code = MediaFormat::Dvd;
    return true;
}

// ---- streaming schemes ----

bool RecogniseStreamingScheme(IFileWrapper*, const std::wstring& callerPath, bool, int* code) {
    // Works on the caller's path alone and never touches the file.
    const size_t marker = callerPath.find(L"://");
    if (marker == std::wstring::npos || marker < 1) return false;
    // The whole text up to and including :// is compared, so a scheme that merely ends in rtp does
    // not match.
    const std::wstring scheme = vek::text::ToLower(callerPath.substr(0, marker + 3));
    for (const wchar_t* known : {L"rtmp://", L"rtmpt://", L"srtp://", L"rtp://", L"ffrtmphttp://"}) {
        if (scheme == known) {
            *code = MediaFormat::StreamingProtocol;
            return true;
        }
    }
    return false;
}

// ---- MPEG audio ----

bool RecogniseMpegAudio(IFileWrapper* file, const std::wstring&, bool network, int* code) {
    if (network || !file->Seek(0, 0)) return false;
    BYTE byte = 0;
    int64_t start = 0;
    // Skips at most 10240 leading zero bytes. After the loop, start is the offset of the first
    // other byte, which is read again below.
    for (int skipped = 0; skipped < 10240; ++skipped) {
        if (!ProbeReadNext(file, &byte, 1)) return false;
        if (byte != 0) break;
        start = Position(file);
    }
    if (!file->Seek(start, 0)) return false;
    // Each pass takes three fresh bytes, so the search is bounded to 1024 steps, apart from the
    // tags and headers it jumps over.
    for (int pass = 0; pass < 1024; ++pass) {
        BYTE b[3];
        if (!ProbeReadNext(file, b, 3)) return false;
        if (std::memcmp(b, "ID3", 3) == 0) {
            BYTE rest[7];
            if (!ProbeReadNext(file, rest, 7)) return false;
            // An ID3v2 size holds seven bits per byte and leaves out the 10-byte tag header just
            // read. Bytes 00 00 02 01 mean 2 * 128 + 1 = 257. If the seek fails the position stays
            // put and the search goes on after the header.
            const int64_t size = int64_t(rest[3] & 0x7F) << 21 | int64_t(rest[4] & 0x7F) << 14 |
                                 int64_t(rest[5] & 0x7F) << 7 | int64_t(rest[6] & 0x7F);
            file->Seek(size, 1);
        } else if (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) {
            // Eleven set bits mark a frame; reserved version 1, reserved layer 0 and bitrate index
            // 15 are then ruled out. FF FB 90 passes with version 3, layer 1 and bitrate index 9.
            if (((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0 && (b[2] >> 4) != 15) {
                *code = MediaFormat::MpegAudio;
                return true;
            }
        } else if (std::memcmp(b, "RIF", 3) == 0) {
            BYTE f;
            if (!ProbeReadNext(file, &f, 1)) return false;
            if (f == 'F') {
                // Passes over the RIFF size to the form type. For RMP3 the next chunk's 8-byte
                // header is skipped as well, so the search resumes at its data.
                file->Seek(4, 1);
                BYTE form[4];
                if (!ProbeReadNext(file, form, 4)) return false;
                if (FourCC(form, "RMP3")) file->Seek(8, 1);
            }
        } else if (std::memcmp(b, "<RE", 3) == 0) {
            file->Seek(17, 1);
        }
    }
    return false;
}
