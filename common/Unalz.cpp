/*
 * Lists and extracts members from one logical stream laid over a series of volume files. Open
 * collects the volumes, then walks the records, and ReadLocalHeader stores each member's logical
 * data offset before jumping over its data. Extraction goes back to that offset with Seek and
 * pulls the bytes through Read, which crosses volume borders unseen by the decoders. Seek and Read
 * share current_, volumePosition_ (an offset in the current file, header included) and
 * logicalPosition_ (which counts data bytes only), so other code must not move the file pointers.
 * A member must be selected before it can be extracted.
 */
#include "common/Unalz.h"

#include "platform/core/Files.h"
#include "platform/core/Handles.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cwchar>

#include <bzlib.h>
#include <zlib.h>

namespace UNALZ {

namespace {

constexpr DWORD kArchiveSignature = 0x015A4C41; // "ALZ\1"
constexpr DWORD kLocalSignature = 0x015A4C42;   // "BLZ\1"
constexpr DWORD kEndInfoSignature = 0x015A4C43; // "CLZ\1"
constexpr DWORD kEndMarkSignature = 0x025A4C43; // "CLZ\2"
constexpr BYTE kFlagEncrypted = 0x01;
constexpr BYTE kFolderAttribute = 0x10;
constexpr size_t kStoredChunk = 8192;
constexpr size_t kBzipInput = 5000;
constexpr size_t kBzipOutput = 8192;
constexpr size_t kInflateChunk = 4096;

DWORD U32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// The search goes on behind the inserted text, so a replacement that contains the search text is
// not replaced again. The search text must not be empty, since it would match without end.
std::wstring ReplaceAll(std::wstring text, const std::wstring& search, const std::wstring& replacement) {
    size_t at = 0;
    while ((at = text.find(search, at)) != std::wstring::npos) {
        text.replace(at, search.size(), replacement);
        at += replacement.size();
    }
    return text;
}

} // namespace

CUnalz::CUnalz() = default;

CUnalz::~CUnalz() {
    CUnalz::Close();
}

void CUnalz::Close() {
    for (auto& v : volumes_)
        if (v.file != INVALID_HANDLE_VALUE) CloseHandle(v.file);
    volumes_.clear();
    current_ = -1;
    logicalPosition_ = volumePosition_ = 0;
    atEnd_ = false;
    entries_.clear();
    selected_ = nullptr;
}

// A middle volume of 1000 bytes holds 1000 - 8 - 16 = 976 data bytes. A file smaller than its
// header and tail holds none, rather than a wrapped huge number.
uint64_t CUnalz::DataLength(const Volume& v) const {
    const uint64_t skipped = v.headerSize + v.tailSize;
    return v.size > skipped ? v.size - skipped : 0;
}

// Opens the given path, then x.a00, x.a01 and so on until a name can't be opened. Numbers wrap
// after .a99, so the 102nd name is .a00 again and ends the series; a path without ".alz" yields
// itself at the second step and stays a single volume. Success needs only the first file.
bool CUnalz::OpenVolumes(const std::wstring& path) {
    for (int i = 0; i < kMaxVolumes; ++i) {
        std::wstring name = path;
        if (i > 0) {
            wchar_t suffix[8];
            std::swprintf(suffix, 8, L".a%02d", (i - 1) % 100);
            name = ReplaceAll(path, L".alz", suffix);
            // A name that does not change, or comes round again, ends the series.
            const bool repeated = std::any_of(volumes_.begin(), volumes_.end(),
                                              [&](const Volume& v) { return v.path == name; });
            if (repeated) break;
        }
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) break;
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file, &size)) {
            CloseHandle(file);
            break;
        }
        volumes_.push_back(Volume{file, static_cast<uint64_t>(size.QuadPart), i == 0 ? 0u : 8u, 16u, name});
    }
    if (volumes_.empty()) return false;
    // Which volume is the last is known only now; it was entered with a 16-byte tail like the
    // others, and those bytes are data here.
    volumes_.back().tailSize = 0;
    return true;
}

// Walks the volumes, taking each one's data length off the position. With 84 data bytes in the
// first volume, position 84 is offset 8 of the second, just behind its header. The very end of the
// last volume is a valid target, so a member that closes the archive can be skipped; anything
// beyond fails and leaves the position as it was.
bool CUnalz::Seek(uint64_t position) {
    uint64_t remaining = position;
    for (size_t k = 0; k < volumes_.size(); ++k) {
        const uint64_t length = DataLength(volumes_[k]);
        const bool last = k + 1 == volumes_.size();
        if (remaining < length || (last && remaining == length)) {
            LARGE_INTEGER target;
            target.QuadPart = static_cast<LONGLONG>(volumes_[k].headerSize + remaining);
            if (!SetFilePointerEx(volumes_[k].file, target, nullptr, FILE_BEGIN)) return false;
            current_ = static_cast<int>(k);
            volumePosition_ = volumes_[k].headerSize + remaining;
            logicalPosition_ = position;
            atEnd_ = false;
            return true;
        }
        remaining -= length;
    }
    return false;
}

// Fills the buffer across as many volumes as needed and succeeds only with the full count, though
// countRead tells what a short read did deliver. atEnd_ is set when bytes are wanted behind the
// last volume, not when a read ends exactly there.
bool CUnalz::Read(void* buffer, size_t count, size_t* countRead) {
    size_t got = 0;
    if (countRead) *countRead = 0;
    if (current_ < 0 && !Seek(0)) return false;
    auto* out = static_cast<BYTE*>(buffer);
    while (got < count) {
        Volume& v = volumes_[current_];
        const uint64_t dataEnd = v.size > v.tailSize ? v.size - v.tailSize : 0;
        const uint64_t available = dataEnd > volumePosition_ ? dataEnd - volumePosition_ : 0;
        if (available == 0) {
            if (static_cast<size_t>(current_) + 1 >= volumes_.size()) {
                atEnd_ = true;
                break;
            }
            // The logical position stays the same here: the tail just passed and the header jumped
            // over are not part of the stream.
            ++current_;
            Volume& next = volumes_[current_];
            LARGE_INTEGER target;
            target.QuadPart = static_cast<LONGLONG>(next.headerSize);
            if (!SetFilePointerEx(next.file, target, nullptr, FILE_BEGIN)) return false;
            volumePosition_ = next.headerSize;
            continue;
        }
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>({available, count - got, 0x40000000u}));
        DWORD n = 0;
        const BOOL ok = ReadFile(v.file, out + got, want, &n, nullptr);
        got += n;
        volumePosition_ += n;
        logicalPosition_ += n;
        if (countRead) *countRead = got;
        if (!ok) {
            if (GetLastError() == ERROR_HANDLE_EOF) atEnd_ = true;
            return false;
        }
        if (n < want) return false; // the file is shorter than its size said
    }
    if (countRead) *countRead = got;
    return got == count;
}

// Reads a signature, lets the matching branch consume the rest of that record, and repeats. Each
// branch must leave the stream exactly at the next signature, or the following bytes are taken for
// an unknown one and the listing fails.
bool CUnalz::Open(const std::wstring& path, UINT codePage) {
    Close();
    codePage_ = codePage;
    if (!OpenVolumes(path)) return false;
    bool ok = Seek(0);
    while (ok) {
        BYTE signatureBytes[4];
        if (!Read(signatureBytes, 4)) {
            // Read also fails on a device error or a truncated file. Running out of volumes is
            // what sets atEnd_ and makes this a proper end of the listing.
            ok = atEnd_;
            break;
        }
        const DWORD signature = U32(signatureBytes);
        BYTE skipped[12];
        if (signature == kArchiveSignature) {
            ok = Read(skipped, 4);
        } else if (signature == kLocalSignature) {
            ok = ReadLocalHeader();
        } else if (signature == kEndInfoSignature) {
            ok = Read(skipped, 12);
        } else if (signature == kEndMarkSignature) {
            // the next read meets the end of the stream
        } else if (signature == 1) {
            break;
        } else {
            ok = false;
        }
        if (ok && atEnd_) break;
    }
    if (!ok) {
        // Closed, with what was listed kept until Close.
        for (auto& v : volumes_)
            if (v.file != INVALID_HANDLE_VALUE) CloseHandle(v.file);
        volumes_.clear();
        current_ = -1;
    }
    return ok;
}

// Reads the fixed part, then the optional sizes, the name and the optional encryption header, in
// stored order. The entry joins the list only after its data could be skipped, so a member cut off
// by the end of the stream is not listed.
bool CUnalz::ReadLocalHeader() {
    BYTE h[9];
    if (!Read(h, sizeof(h))) return false;
    auto entry = std::make_unique<AlzEntry>();
    AlzEntry& e = *entry;
    e.nameLength = static_cast<WORD>(h[0] | (h[1] << 8));
    e.fileAttribute = h[2];
    e.fileTime = U32(h + 3);
    e.flags = h[7];
    e.reserved1 = h[8];
    const unsigned width = e.flags >> 4;
    if (width > 8) return false; // sizes wider than 64 bits cannot be held
    // With width 0 the method, sizes and CRC are not stored and stay 0. Such a member extracts as
    // an empty stored one, whose CRC-32 is 0 as well.
    if (width > 0) {
        BYTE m[6];
        BYTE sizes[16] = {};
        if (!Read(m, sizeof(m)) || !Read(sizes, width * 2)) return false;
        e.method = m[0];
        e.reserved2 = m[1];
        e.crc32 = U32(m + 2);
        // All compressed size bytes come first, then all uncompressed ones, lowest byte first.
        // With width 2 and the bytes 00 10 00 20, the sizes become 0x1000 and 0x2000.
        for (unsigned i = 0; i < width; ++i) {
            e.compressedSize |= static_cast<uint64_t>(sizes[i]) << (8 * i);
            e.uncompressedSize |= static_cast<uint64_t>(sizes[width + i]) << (8 * i);
        }
    }
    e.storedName.resize(e.nameLength);
    if (!Read(e.storedName.data(), e.nameLength)) return false;
    e.name = Yul::NormalizeEntryName(vek::text::CodePageToWide(codePage_, e.storedName));
    if (e.flags & kFlagEncrypted) {
        if (!Read(e.encryptionHeader, sizeof(e.encryptionHeader))) return false;
    }
    e.dataOffset = logicalPosition_;
    // The first test keeps the sum from wrapping round to an earlier offset, which would make Open
    // read the same records again.
    if (e.compressedSize > UINT64_MAX - e.dataOffset || !Seek(e.dataOffset + e.compressedSize)) return false;
    entries_.push_back(std::move(entry));
    return true;
}

// The selection points into entries_, which owns the entry, so it holds only until Close. A miss
// clears it.
bool CUnalz::FindEntry(const std::wstring& name) {
    for (auto& item : entries_) {
        if (Yul::EntryNamesEqual(item->name, name)) {
            selected_ = static_cast<AlzEntry*>(item.get());
            return true;
        }
    }
    selected_ = nullptr;
    return false;
}

DWORD CUnalz::GetSelectedSize() const {
    return selected_ ? static_cast<DWORD>(selected_->uncompressedSize) : 0;
}

// Decodes the selected member into the sink while summing the CRC over the plain bytes. The sink
// has received the data before the checksum is compared, so a caller must not use the output
// unless this returned true.
bool CUnalz::ExtractSelected(Yul::ExtractSink& sink) {
    if (!selected_ || volumes_.empty()) return false;
    const AlzEntry& e = *selected_;
    if (e.flags & kFlagEncrypted) return false; // no password is held
    if (!Seek(e.dataOffset)) return false;
    uLong crc = crc32(0L, Z_NULL, 0);
    if (e.method == 0) {
        std::vector<BYTE> chunk(kStoredChunk);
        uint64_t remaining = e.compressedSize;
        while (remaining > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, kStoredChunk));
            if (!Read(chunk.data(), n)) return false;
            crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
            if (!sink.Write(chunk.data(), n)) return false;
            remaining -= n;
        }
    } else if (e.method == 1) {
        bz_stream bz{};
        if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return false;
        std::vector<char> in(kBzipInput), out(kBzipOutput);
        bool ok = false;
        for (;;) {
            if (bz.avail_in == 0) {
                size_t got = 0;
                // Input is not bounded by the compressed size: a piece may run into the records
                // behind the member, and the bzip2 end mark decides where decoding stops. Nothing
                // depends on the position left behind, because extraction begins with a Seek.
                Read(in.data(), in.size(), &got); // the last piece may be short
                if (got == 0) break;
                bz.next_in = in.data();
                bz.avail_in = static_cast<unsigned>(got);
            }
            bz.next_out = out.data();
            bz.avail_out = static_cast<unsigned>(out.size());
            const int result = BZ2_bzDecompress(&bz);
            const size_t produced = out.size() - bz.avail_out;
            if (produced) {
                crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(produced));
                if (!sink.Write(out.data(), produced)) break;
            }
            if (result == BZ_STREAM_END) {
                ok = true;
                break;
            }
            if (result != BZ_OK) break;
        }
        BZ2_bzDecompressEnd(&bz);
        if (!ok) return false;
    } else if (e.method == 2) {
        z_stream zs{};
        // Negative window bits select raw deflate, without a zlib header or trailer, so the CRC
        // below is the check of the content.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
        std::vector<BYTE> in(kInflateChunk), out(kInflateChunk);
        uint64_t remaining = e.compressedSize;
        bool ok = false;
        for (;;) {
            if (zs.avail_in == 0 && remaining > 0) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, kInflateChunk));
                if (!Read(in.data(), n)) break;
                remaining -= n;
                zs.next_in = in.data();
                zs.avail_in = static_cast<uInt>(n);
            }
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&zs, Z_SYNC_FLUSH);
            const size_t produced = out.size() - zs.avail_out;
            if (produced) {
                crc = crc32(crc, out.data(), static_cast<uInt>(produced));
                if (!sink.Write(out.data(), produced)) break;
            }
            if (result == Z_STREAM_END) {
                ok = true;
                break;
            }
            // When the input is used up before the stream's end mark, inflate can make no progress
            // and returns Z_BUF_ERROR, which ends the loop as a failure.
            if (result != Z_OK) break;
        }
        inflateEnd(&zs);
        if (!ok) return false;
    } else {
        return false;
    }
    return crc == e.crc32;
}

bool CUnalz::ExtractToMemory(const std::wstring& name, void* buffer, DWORD capacity) {
    if (!FindEntry(name)) return false;
    Yul::MemorySink sink(buffer, capacity);
    return ExtractSelected(sink);
}

// Writes the selected member under the caller's name, not its own. The checks on encryption and
// name come before anything is created on disk, and the file is committed only after its checksum
// matched.
bool CUnalz::ExtractToFile(const std::wstring& outputName, const std::wstring& folder) {
    if (outputName.empty() || !selected_) return false;
    const AlzEntry& e = *selected_;
    if (e.flags & kFlagEncrypted) return false;
    if (!Yul::IsSafeMemberName(outputName)) return false;
    const std::wstring path = Yul::JoinMemberPath(folder, outputName);
    if ((e.fileAttribute & kFolderAttribute) || (!e.name.empty() && e.name.back() == L'/'))
        return Yul::CreateFolderTree(path);
    // An entry without data that cannot be written is no loss.
    Yul::FileSink sink;
    if (!Yul::CreateParentFolders(path) || !sink.Open(path)) return e.compressedSize == 0;
    if (!ExtractSelected(sink)) return false;
    return sink.Commit();
}

// Moves the selection along as it goes and stops at the first failure, so files written earlier
// remain and the failed entry stays selected. An encrypted entry ends the run unless its extension
// is excluded.
bool CUnalz::ExtractEntries(const std::wstring& folder, const std::wstring* excluded) {
    for (auto& item : entries_) {
        if (excluded && Yul::ExtensionListed(item->name, *excluded)) continue;
        selected_ = static_cast<AlzEntry*>(item.get());
        if (!ExtractToFile(item->name, folder)) return false;
    }
    return true;
}

bool CUnalz::ExtractAll(const std::wstring& folder) {
    return ExtractEntries(folder, nullptr);
}

bool CUnalz::ExtractAllExcept(const std::wstring& folder, const std::wstring& extensions) {
    return ExtractEntries(folder, &extensions);
}

// The buffer must come from new BYTE[]; null is allowed.
void CUnalz::FreeBuffer(void* buffer) {
    delete[] static_cast<BYTE*>(buffer);
}

} // namespace UNALZ
