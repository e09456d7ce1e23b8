#include "common/Unzip.h"

#include "platform/core/Files.h"
#include "platform/core/Handles.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <zlib.h>

namespace UNZIP {

namespace {

constexpr DWORD kLocalSignature = 0x04034B50;
constexpr DWORD kCentralSignature = 0x02014B50;
constexpr DWORD kEndSignature = 0x06054B50;
constexpr DWORD kDescriptorSignature = 0x08074B50;
constexpr WORD kFlagEncrypted = 0x0001;
constexpr WORD kFlagDescriptor = 0x0008;
constexpr WORD kFlagUtf8 = 0x0800;
constexpr DWORD kFolderAttribute = 0x10;
constexpr size_t kStoredChunk = 8192;
constexpr size_t kInflateChunk = 4096;

WORD U16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
DWORD U32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// A Unix symbolic link keeps its mode in the high half of the attributes.
bool IsLinkEntry(const ZipEntry& e) {
    return ((e.externalAttributes >> 16) & 0170000) == 0120000;
}

bool IsFolderEntry(const ZipEntry& e) {
    return (e.externalAttributes & kFolderAttribute) || (!e.name.empty() && e.name.back() == L'/');
}

} // namespace

CUnzip::CUnzip() : file_(INVALID_HANDLE_VALUE) {}

CUnzip::~CUnzip() {
    CUnzip::Close();
}

// ---- stream ------------------------------------------------------------------

bool CUnzip::OpenStream(const std::wstring& path) {
    // Only a regular file is an archive: opening a FIFO would wait for a
    // writer forever, and a device has no end to find the listing at.
    struct stat st {};
    if (::stat(vek::PathToNative(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
}

bool CUnzip::ReadStream(void* buffer, DWORD count, DWORD* countRead) {
    if (countRead) *countRead = 0;
    if (count == 0) return true;
    DWORD got = 0;
    const BOOL ok = ReadFile(file_, buffer, count, &got, nullptr);
    position_ += got;
    if (countRead) *countRead = got;
    if (!ok) return false;
    if (got == 0) atEnd_ = true;
    return got == count;
}

DWORD CUnzip::StreamPosition() {
    return position_;
}

bool CUnzip::SeekStream(DWORD position) {
    position_ = position;
    LARGE_INTEGER target;
    target.QuadPart = position;
    return SetFilePointerEx(file_, target, nullptr, FILE_BEGIN) != 0;
}

bool CUnzip::SkipStream(DWORD distance) {
    if (static_cast<uint64_t>(position_) + distance > 0xFFFFFFFFu) return false;
    return SeekStream(position_ + distance);
}

bool CUnzip::StreamAtEnd() {
    return atEnd_;
}

bool CUnzip::StreamLength(DWORD& length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size) || size.QuadPart > 0xFFFFFFFFll) return false;
    length = static_cast<DWORD>(size.QuadPart);
    return true;
}

void CUnzip::CloseStream() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

// ---- listing -------------------------------------------------------------------

bool CUnzip::IsOpen() const {
    return file_ != INVALID_HANDLE_VALUE;
}

void CUnzip::Close() {
    CloseStream();
    entries_.clear();
    selected_ = nullptr;
    codePage_ = 0;
    position_ = 0;
    atEnd_ = false;
    centralLoaded_ = false;
    centralSizes_.clear();
    lastError_ = 0;
}

bool CUnzip::Open(const std::wstring& path, UINT codePage) {
    Close();
    codePage_ = codePage;
    if (!OpenStream(path)) return Fail(1);
    bool ok = true;
    do {
        const DWORD at = StreamPosition();
        BYTE signatureBytes[4];
        DWORD got = 0;
        if (!ReadStream(signatureBytes, 4, &got)) {
            ok = got == 0 && StreamAtEnd();
            if (!ok) Fail(2);
            break;
        }
        const DWORD signature = U32(signatureBytes);
        if (signature == kLocalSignature)
            ok = ReadLocalHeader(at);
        else if (signature == kCentralSignature)
            ok = ReadCentralHeader();
        else if (signature == kEndSignature)
            ok = ReadEndRecord();
        else if (signature == 0xFFFFFFFF && !strictWalk_)
            break;
        else
            ok = false;
    } while (ok && !StreamAtEnd());
    // A failed listing leaves the reader closed; what was listed stays until Close.
    if (!ok) CloseStream();
    return ok;
}

bool CUnzip::ReadLocalHeader(DWORD headerPosition) {
    BYTE h[26];
    if (!ReadStream(h, sizeof(h))) return Fail(3);
    auto entry = std::make_unique<ZipEntry>();
    ZipEntry& e = *entry;
    e.versionNeeded = U16(h + 0);
    e.flags = U16(h + 2);
    e.method = U16(h + 4);
    e.modTime = U16(h + 6);
    e.modDate = U16(h + 8);
    e.crc32 = U32(h + 10);
    e.compressedSize = U32(h + 14);
    e.uncompressedSize = U32(h + 18);
    e.nameLength = U16(h + 22);
    e.extraLength = U16(h + 24);
    e.localHeaderPosition = headerPosition;

    e.storedName.resize(e.nameLength);
    if (!ReadStream(e.storedName.data(), e.nameLength)) return Fail(5);
    const UINT namePage = (e.flags & kFlagUtf8) ? CP_UTF8 : codePage_;
    e.name = Yul::NormalizeEntryName(vek::text::CodePageToWide(namePage, e.storedName));
    if (e.extraLength) {
        e.extra.resize(e.extraLength);
        if (!ReadStream(e.extra.data(), e.extraLength)) return Fail(7);
    }
    if (e.flags & kFlagEncrypted) {
        if (!ReadStream(e.encryptionHeader, sizeof(e.encryptionHeader))) return Fail(3);
    }
    // Written as a stream, a member's sizes follow its data; the central
    // directory has them, and the data could not be passed over without them.
    if ((e.flags & kFlagDescriptor) && e.compressedSize == 0) {
        if (!LoadCentralSizes()) return Fail(3);
        const auto found = centralSizes_.find(headerPosition);
        if (found == centralSizes_.end()) return Fail(3);
        e.crc32 = found->second.crc32;
        e.compressedSize = found->second.compressedSize;
        e.uncompressedSize = found->second.uncompressedSize;
    }
    if (e.flags & kFlagEncrypted) {
        if (e.compressedSize < 12) return Fail(3);
        e.compressedSize -= 12;
    }
    e.dataOffset = StreamPosition();
    if (!SkipStream(e.compressedSize)) return Fail(3);
    if (e.flags & kFlagDescriptor) {
        // The descriptor may or may not begin with its own signature.
        BYTE d[12];
        if (!ReadStream(d, 4)) return Fail(3);
        if (U32(d) == kDescriptorSignature) {
            if (!ReadStream(d, 12)) return Fail(3);
        } else {
            if (!ReadStream(d + 4, 8)) return Fail(3);
        }
        e.descriptorCrc32 = U32(d);
        e.descriptorCompressedSize = U32(d + 4);
        e.descriptorUncompressedSize = U32(d + 8);
    }
    entries_.push_back(std::move(entry));
    return true;
}

bool CUnzip::ReadCentralHeader() {
    BYTE h[42];
    if (!ReadStream(h, sizeof(h))) return Fail(8);
    const DWORD variable = static_cast<DWORD>(U16(h + 24)) + U16(h + 26) + U16(h + 28);
    std::vector<BYTE> skipped(variable);
    if (!ReadStream(skipped.data(), variable)) return Fail(8);
    const DWORD attributes = U32(h + 34);
    const DWORD localOffset = U32(h + 38);
    for (auto& item : entries_) {
        auto& e = static_cast<ZipEntry&>(*item);
        if (e.localHeaderPosition == localOffset) {
            e.externalAttributes = attributes;
            return true;
        }
    }
    return !strictWalk_;
}

bool CUnzip::ReadEndRecord() {
    BYTE h[18];
    if (!ReadStream(h, sizeof(h))) return Fail(18);
    const WORD commentLength = U16(h + 16);
    std::vector<BYTE> comment(commentLength);
    return ReadStream(comment.data(), commentLength) || Fail(18);
}

bool CUnzip::LoadCentralSizes() {
    if (centralLoaded_) return true;
    centralLoaded_ = true;
    const DWORD resume = StreamPosition();
    const bool wasAtEnd = atEnd_;
    DWORD length = 0;
    bool found = false;
    if (StreamLength(length) && length >= 22) {
        const DWORD tail = std::min<DWORD>(length, 22 + 65535);
        std::vector<BYTE> bytes(tail);
        if (SeekStream(length - tail) && ReadStream(bytes.data(), tail)) {
            for (size_t i = tail - 22 + 1; i-- > 0;) {
                if (U32(&bytes[i]) != kEndSignature) continue;
                const DWORD directorySize = U32(&bytes[i + 12]);
                const DWORD directoryOffset = U32(&bytes[i + 16]);
                if (static_cast<uint64_t>(directoryOffset) + directorySize > length) continue;
                std::vector<BYTE> directory(directorySize);
                if (!SeekStream(directoryOffset) || !ReadStream(directory.data(), directorySize)) break;
                for (size_t at = 0; at + 46 <= directory.size();) {
                    const BYTE* r = &directory[at];
                    if (U32(r) != kCentralSignature) break;
                    centralSizes_[U32(r + 42)] = CentralSizes{U32(r + 16), U32(r + 20), U32(r + 24)};
                    at += 46 + static_cast<size_t>(U16(r + 28)) + U16(r + 30) + U16(r + 32);
                }
                found = true;
                break;
            }
        }
    }
    SeekStream(resume);
    atEnd_ = wasAtEnd;
    return found;
}

// ---- selection and extraction -----------------------------------------------------

bool CUnzip::FindEntry(const std::wstring& name) {
    for (auto& item : entries_) {
        if (Yul::EntryNamesEqual(item->name, name)) {
            selected_ = static_cast<ZipEntry*>(item.get());
            return true;
        }
    }
    return false;
}

DWORD CUnzip::GetSelectedSize() const {
    return selected_ ? selected_->uncompressedSize : 0;
}

// The declared size is the archive's word only: it must fit the data that is
// really there (stored data is its own size; deflate expands at most about
// 1032 times), so a small file cannot claim gigabytes of memory.
bool CUnzip::SelectedSizeIsPlausible() {
    if (!selected_) return false;
    const ZipEntry& e = *selected_;
    DWORD length = 0;
    if (!StreamLength(length) || static_cast<uint64_t>(e.dataOffset) + e.compressedSize > length) return false;
    if (e.method == 0) return e.uncompressedSize == e.compressedSize;
    return static_cast<uint64_t>(e.uncompressedSize) <= static_cast<uint64_t>(e.compressedSize) * 1032 + 1032;
}

bool CUnzip::ExtractSelected(Yul::ExtractSink& sink) {
    if (!selected_) return false;
    const ZipEntry& e = *selected_;
    if (e.flags & kFlagEncrypted) return Fail(32); // no password is held
    if (e.method != 0 && e.method != 8) return Fail(25);
    if (!SeekStream(e.dataOffset)) return Fail(21);
    uLong crc = crc32(0L, Z_NULL, 0);
    DWORD remaining = e.compressedSize;
    if (e.method == 0) {
        std::vector<BYTE> chunk(kStoredChunk);
        while (remaining > 0) {
            const DWORD n = static_cast<DWORD>(std::min<size_t>(remaining, kStoredChunk));
            if (!ReadStream(chunk.data(), n)) return Fail(21);
            crc = crc32(crc, chunk.data(), n);
            if (!sink.Write(chunk.data(), n)) return Fail(48);
            remaining -= n;
        }
    } else if (e.method == 8) {
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return Fail(22);
        std::vector<BYTE> in(kInflateChunk), out(kInflateChunk);
        bool ok = false;
        for (;;) {
            if (zs.avail_in == 0 && remaining > 0) {
                const DWORD n = static_cast<DWORD>(std::min<size_t>(remaining, kInflateChunk));
                if (!ReadStream(in.data(), n)) {
                    Fail(21);
                    break;
                }
                remaining -= n;
                zs.next_in = in.data();
                zs.avail_in = n;
            }
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&zs, Z_SYNC_FLUSH);
            const size_t produced = out.size() - zs.avail_out;
            if (produced) {
                crc = crc32(crc, out.data(), static_cast<uInt>(produced));
                if (!sink.Write(out.data(), produced)) {
                    Fail(48);
                    break;
                }
            }
            if (result == Z_STREAM_END) {
                ok = true;
                break;
            }
            if (result != Z_OK) { // corrupt data, or the input ran out first
                Fail(22);
                break;
            }
        }
        inflateEnd(&zs);
        if (!ok) return false;
    }
    const DWORD expected = (e.flags & kFlagDescriptor) ? e.descriptorCrc32 : e.crc32;
    return crc == expected || Fail(24);
}

bool CUnzip::ExtractToMemory(const std::wstring& name, void* buffer, DWORD capacity) {
    if (!FindEntry(name)) return false;
    Yul::MemorySink sink(buffer, capacity);
    return ExtractSelected(sink);
}

bool CUnzip::ExtractSelectedToNewBuffer(BYTE** buffer, DWORD* size) {
    if (buffer) *buffer = nullptr;
    if (size) *size = 0;
    if (!buffer || !size) return false;
    const DWORD wanted = GetSelectedSize();
    if (wanted == 0 || wanted > 0x7FFFFFFFu || !SelectedSizeIsPlausible()) return false;
    BYTE* memory = new (std::nothrow) BYTE[wanted];
    if (!memory) return false;
    Yul::MemorySink sink(memory, wanted);
    if (!ExtractSelected(sink)) {
        delete[] memory;
        return false;
    }
    *buffer = memory;
    *size = static_cast<DWORD>(sink.Written());
    return true;
}

void CUnzip::FreeBuffer(void* buffer) {
    delete[] static_cast<BYTE*>(buffer);
}

bool CUnzip::ExtractToFile(const std::wstring& outputName, const std::wstring& folder) {
    if (outputName.empty() || !selected_) return false;
    if (selected_->flags & kFlagEncrypted) return Fail(32);
    if (!Yul::IsSafeMemberName(outputName) || IsLinkEntry(*selected_)) return Fail(50);
    const std::wstring path = Yul::JoinMemberPath(folder, outputName);
    if (IsFolderEntry(*selected_)) return Yul::CreateFolderTree(path);
    if (!Yul::CreateParentFolders(path)) return Fail(49);
    Yul::FileSink sink;
    if (!sink.Open(path)) return Fail(49);
    if (!ExtractSelected(sink)) return false; // the sink removes its temporary file
    return sink.Commit() || Fail(48);
}

bool CUnzip::ExtractEntries(const std::wstring& folder, const std::wstring* excluded) {
    if (!Yul::CreateFolderTree(folder)) return false;
    for (auto& item : entries_) {
        if (excluded && Yul::ExtensionListed(item->name, *excluded)) continue;
        selected_ = static_cast<ZipEntry*>(item.get());
        if (!ExtractToFile(item->name, folder)) return false;
    }
    return true;
}

bool CUnzip::ExtractAll(const std::wstring& folder) {
    return ExtractEntries(folder, nullptr);
}

bool CUnzip::ExtractAllExcept(const std::wstring& folder, const std::wstring& extensions) {
    return ExtractEntries(folder, &extensions);
}

} // namespace UNZIP
