/*
 * Lists and extracts RAR members through libarchive, whose functions are resolved at run time.
 * Open walks the archive once with libarchive and, for RAR 4, a second time with ScanRar4, whose
 * raw headers supply fields such as the stored CRC and packed size. No archive handle is kept
 * afterwards: extraction reopens path_ and walks forward again, finding members by their index in
 * entries_. The listing must therefore keep libarchive's order without gaps. Handles are used
 * under a UTF-8 thread locale, and extracted bytes are compared with the stored CRC where one is
 * known.
 */
#include "common/Unrar.h"

#include "platform/core/Files.h"
#include "platform/core/LibraryOnUse.h"
#include "platform/text/TextConv.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zlib.h>

namespace {

constexpr size_t kReadBlock = 65536;

// libarchive serves only RAR archives: it is opened with the first one, not
// with the program and every module that holds this reader.
#define VEK_UNRAR_FUNCTIONS(X)                                                                               \
    X(archive_entry_filetype)                                                                                \
    X(archive_entry_hardlink) X(archive_entry_is_encrypted) X(archive_entry_mtime) X(archive_entry_pathname) \
        X(archive_entry_pathname_w) X(archive_entry_size) X(archive_entry_size_is_set) X(archive_read_data)  \
            X(archive_read_data_skip) X(archive_read_free) X(archive_read_new) X(archive_read_next_header)   \
                X(archive_read_open_filename) X(archive_read_support_format_rar)                             \
                    X(archive_read_support_format_rar5)
// One function list is expanded twice, first into a typed pointer member per function and then
// into the code that resolves it. A newly used libarchive function has to be added to that list. A
// single unresolved name makes ok false, and OpenArchive then refuses to create a handle.
struct RarLibrary {
#define VEK_UNRAR_MEMBER(name) decltype(&::name) name = nullptr;
    VEK_UNRAR_FUNCTIONS(VEK_UNRAR_MEMBER)
#undef VEK_UNRAR_MEMBER
    bool ok = true;

    RarLibrary() {
        static vek::LibraryOnUse library("libarchive.so.13");
#define VEK_UNRAR_RESOLVE(name)                                                                              \
    name = library.Resolve<decltype(::name)>(#name);                                                         \
    ok = ok && name;
        VEK_UNRAR_FUNCTIONS(VEK_UNRAR_RESOLVE)
#undef VEK_UNRAR_RESOLVE
    }
};

// Opened on the first call; an archive handle exists only where this succeeded.
const RarLibrary& Rar() {
    // C++ runs this initialiser once, even when several threads arrive together; later calls
    // return the same table.
    static const RarLibrary library;
    return library;
}
constexpr DWORD kFlagEncrypted = 0x04;
constexpr DWORD kFlagUnicodeName = 0x200;
constexpr DWORD kFlagLargeSizes = 0x100;
constexpr DWORD kFolderFlags = 0xE0;

// libarchive converts member names into the calling thread's locale; a UTF-8
// locale for the duration of a call keeps every name, whatever the process
// locale is.
class ScopedUtf8Locale {
public:
    // uselocale changes the calling thread only. If the locale can't be made, the thread keeps its
    // own and the destructor has nothing to undo.
    ScopedUtf8Locale() {
        utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~ScopedUtf8Locale() {
        if (utf8_) {
            // The old locale must be back in force before this one is freed, as a locale in use
            // must not be freed.
            uselocale(previous_);
            freelocale(utf8_);
        }
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t utf8_ = static_cast<locale_t>(nullptr);
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

struct ArchiveFree {
    void operator()(archive* a) const { Rar().archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

DWORD U16(const BYTE* p) {
    return static_cast<DWORD>(p[0] | (p[1] << 8));
}
DWORD U32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// A RAR 4 file header as stored.
struct Rar4FileHeader {
    DWORD flags, packSize, packSizeHigh, unpSize, unpSizeHigh, hostOS, fileCRC, fileTime, unpVer, method,
        fileAttr;
    std::string storedName;
};

struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Walks the blocks of a RAR 4 archive and collects its file headers. Nothing
// for RAR 5 or anything it cannot follow; libarchive decides what is valid.
std::vector<Rar4FileHeader> ScanRar4(const std::string& nativePath) {
    std::vector<Rar4FileHeader> headers;
    std::unique_ptr<FILE, FileClose> file(std::fopen(nativePath.c_str(), "rb"));
    if (!file) return headers;
    BYTE marker[7];
    if (std::fread(marker, 1, 7, file.get()) != 7 || std::memcmp(marker, "Rar!\x1a\x07\x00", 7) != 0)
        return headers;
    uint64_t position = 7;
    for (;;) {
        BYTE h[7];
        if (fseeko(file.get(), static_cast<off_t>(position), SEEK_SET) != 0 ||
            std::fread(h, 1, 7, file.get()) != 7)
            break;
        // Bytes 0 and 1 are not examined. The size covers the whole header, these 7 bytes
        // included.
        const DWORD type = h[2], flags = U16(h + 3), size = U16(h + 5);
        // A size below 7 can't be a header; refusing it also guarantees that each round moves
        // forward, so the loop ends.
        if (size < 7 || type == 0x7B) break;
        uint64_t added = 0;
        // Both types share this layout and are followed by packed data. Only 0x74 is collected
        // below; 0x7A is measured to find the next block.
        if (type == 0x74 || type == 0x7A) {
            std::vector<BYTE> body(size - 7);
            if (body.size() < 25 || std::fread(body.data(), 1, body.size(), file.get()) != body.size()) break;
            Rar4FileHeader f{};
            f.flags = flags;
            f.packSize = U32(&body[0]);
            f.unpSize = U32(&body[4]);
            f.hostOS = body[8];
            f.fileCRC = U32(&body[9]);
            f.fileTime = U32(&body[13]);
            f.unpVer = body[17];
            f.method = body[18];
            const DWORD nameSize = U16(&body[19]);
            f.fileAttr = U32(&body[21]);
            size_t at = 25;
            if (flags & kFlagLargeSizes) {
                // The high halves of both sizes sit between the fixed fields and the name, so the
                // name starts at 33 instead of 25.
                if (body.size() < at + 8) break;
                f.packSizeHigh = U32(&body[at]);
                f.unpSizeHigh = U32(&body[at + 4]);
                at += 8;
            }
            if (body.size() < at + nameSize) break;
            std::string name(reinterpret_cast<const char*>(&body[at]), nameSize);
            // A Unicode name follows the narrow one behind a zero byte.
            const size_t zero = name.find('\0');
            f.storedName = zero == std::string::npos ? name : name.substr(0, zero);
            added = (static_cast<uint64_t>(f.packSizeHigh) << 32) | f.packSize;
            if (type == 0x74) headers.push_back(std::move(f));
        } else if (flags & 0x8000) {
            // Other blocks announce trailing data by this flag, with its length in the 4 bytes
            // after the common header.
            BYTE extra[4];
            if (std::fread(extra, 1, 4, file.get()) != 4) break;
            added = U32(extra);
        }
        // A block at 20 with a 40-byte header and 1000 packed bytes puts the next one at 1060. A
        // position behind the end of the file makes the next read fail and ends the scan.
        position += size + added;
    }
    return headers;
}

// Packs local time into the DOS format, which begins at 1980 and counts seconds in twos; earlier
// or unconvertible times give 0. For tm_year 100, tm_mon 2, day 5 and 14:30:20 the fields are 20,
// 3, 5, 14, 30 and 10, which make 0x286573CA. An odd second is rounded down.
DWORD DosTimeFromUnix(time_t t) {
    struct tm local {};
    if (!localtime_r(&t, &local) || local.tm_year < 80) return 0;
    return (static_cast<DWORD>(local.tm_year - 80) << 25) | (static_cast<DWORD>(local.tm_mon + 1) << 21) |
           (static_cast<DWORD>(local.tm_mday) << 16) | (static_cast<DWORD>(local.tm_hour) << 11) |
           (static_cast<DWORD>(local.tm_min) << 5) | (static_cast<DWORD>(local.tm_sec) / 2);
}

} // namespace

CUnrar::CUnrar() = default;

CUnrar::~CUnrar() {
    CUnrar::Close();
}

// selected_ points into entries_, so the two are cleared together. An empty path_ is what makes
// ExtractPass refuse afterwards.
void CUnrar::Close() {
    entries_.clear();
    selected_ = nullptr;
    selectedIndex_ = 0;
    path_.clear();
}

// Gives a fresh handle at the start of path_, or null; the caller owns it and puts it into an
// ArchivePtr. path_ must be set before the call.
archive* CUnrar::OpenArchive() const {
    if (!Rar().ok) return nullptr;
    archive* a = Rar().archive_read_new();
    if (!a) return nullptr;
    Rar().archive_read_support_format_rar(a);
    Rar().archive_read_support_format_rar5(a);
    if (Rar().archive_read_open_filename(a, vek::PathToNative(path_).c_str(), kReadBlock) != ARCHIVE_OK) {
        Rar().archive_read_free(a);
        return nullptr;
    }
    return a;
}

bool CUnrar::Open(const std::wstring& path, UINT codePage) {
    Close();
    codePage_ = codePage;
    path_ = path;
    // Declared before the archive handle, so the handle is freed first, while the UTF-8 locale is
    // still in force.
    ScopedUtf8Locale locale;
    ArchivePtr a(OpenArchive());
    if (!a) {
        path_.clear();
        return false;
    }
    const std::vector<Rar4FileHeader> stored = ScanRar4(vek::PathToNative(path_));
    archive_entry* item = nullptr;
    for (;;) {
        const int result = Rar().archive_read_next_header(a.get(), &item);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) break; // the end, or an error: keep what was read
        auto entry = std::make_unique<RarEntry>();
        RarEntry& e = *entry;
        e.archiveName = path_;
        const int64_t size = Rar().archive_entry_size_is_set(item) ? Rar().archive_entry_size(item) : 0;
        e.unpSize = static_cast<DWORD>(size);
        e.unpSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
        e.fileTime = DosTimeFromUnix(Rar().archive_entry_mtime(item));
        e.isFolder = Rar().archive_entry_filetype(item) == AE_IFDIR;
        e.isLink =
            Rar().archive_entry_filetype(item) == AE_IFLNK || Rar().archive_entry_hardlink(item) != nullptr;
        e.fileAttr = e.isFolder ? 0x10 : 0x20;
        if (e.isFolder) e.flags |= kFolderFlags;
        if (Rar().archive_entry_is_encrypted(item)) e.flags |= kFlagEncrypted;
        if (const char* utf8 = Rar().archive_entry_pathname(item))
            e.name = vek::text::Utf8ToWide(utf8);
        else if (const wchar_t* wide = Rar().archive_entry_pathname_w(item))
            e.name = wide;
        // The two walks are paired by position, and equal unpacked sizes are required before the
        // raw header is believed. If they differ, or the scan ended earlier, the entry keeps what
        // libarchive reported and its CRC stays unknown.
        const size_t index = entries_.size();
        if (index < stored.size() && stored[index].unpSize == e.unpSize &&
            stored[index].unpSizeHigh == e.unpSizeHigh) {
            const Rar4FileHeader& s = stored[index];
            e.flags = s.flags;
            e.packSize = s.packSize;
            e.packSizeHigh = s.packSizeHigh;
            e.hostOS = s.hostOS;
            e.fileCRC = s.fileCRC;
            e.fileTime = s.fileTime;
            e.unpVer = s.unpVer;
            e.method = s.method;
            e.fileAttr = s.fileAttr;
            // The checksum is compared for plain files only; folders and links are left out.
            e.crcKnown = !e.isFolder && !e.isLink;
            // A name without a Unicode form is in the system's ANSI code page.
            if (!(s.flags & kFlagUnicodeName)) e.name = vek::text::CodePageToWide(CP_ACP, s.storedName);
        }
        e.name = Yul::NormalizeEntryName(e.name);
        // A folder "skins/" is listed as "skins"; a name that is just "/" is kept rather than
        // emptied.
        while (!e.name.empty() && e.name.back() == L'/' && e.isFolder && e.name.size() > 1)
            e.name.pop_back();
        entries_.push_back(std::move(entry));
        // The entry is already listed at this point, so a member with unreadable data still
        // appears, as the last one.
        if (Rar().archive_read_data_skip(a.get()) != ARCHIVE_OK) break;
    }
    return true;
}

// The index is kept beside the pointer because the extraction walks recognise the member by its
// place in the archive, not by its name.
bool CUnrar::FindEntry(const std::wstring& name) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (Yul::EntryNamesEqual(entries_[i]->name, name)) {
            selected_ = static_cast<RarEntry*>(entries_[i].get());
            selectedIndex_ = i;
            return true;
        }
    }
    return false;
}

DWORD CUnrar::GetSelectedSize() const {
    return selected_ ? selected_->unpSize : 0;
}

// Reads the member the handle currently stands on, so its header must have been read just before.
// The sink is filled before the CRC is compared; without a known CRC, reading to the end without
// an error is enough.
bool CUnrar::ExtractData(archive* a, const RarEntry& entry, Yul::ExtractSink& sink) {
    std::vector<BYTE> buffer(kReadBlock);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const la_ssize_t n = Rar().archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) break;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        if (!sink.Write(buffer.data(), static_cast<size_t>(n))) return false;
    }
    return !entry.crcKnown || crc == entry.fileCRC;
}

// Refuses empty or unacceptable names and links before anything is created on disk. The data is
// read from the archive's current member, while `entry` only describes it; a failed read or CRC
// returns before Commit.
bool CUnrar::ExtractMember(archive* a, const RarEntry& entry, const std::wstring& outputName,
                           const std::wstring& folder) {
    if (outputName.empty() || !Yul::IsSafeMemberName(outputName) || entry.isLink) return false;
    const std::wstring path = Yul::JoinMemberPath(folder, outputName);
    if (entry.isFolder) return Yul::CreateFolderTree(path);
    if (!Yul::CreateParentFolders(path)) return false;
    Yul::FileSink sink;
    if (!sink.Open(path)) return false;
    if (!ExtractData(a, entry, sink)) return false;
    return sink.Commit();
}

// Walks the whole archive once and extracts each member that `wanted` accepts. `wanted` gets the
// index and entry, and must fill in the output name when it returns true. Reaching the end is
// success, even if nothing was accepted; the first failed member stops the walk, and files written
// before it remain.
template <class Wanted> bool CUnrar::ExtractPass(const std::wstring& folder, Wanted wanted) {
    if (path_.empty()) return false;
    ScopedUtf8Locale locale;
    ArchivePtr a(OpenArchive());
    if (!a) return false;
    archive_entry* item = nullptr;
    for (size_t index = 0;; ++index) {
        const int result = Rar().archive_read_next_header(a.get(), &item);
        if (result == ARCHIVE_EOF) return true;
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return false;
        // More members than were listed means that Open stopped early or the file has changed, and
        // there is no entry to describe this one.
        if (index >= entries_.size()) return false;
        const auto& entry = static_cast<const RarEntry&>(*entries_[index]);
        std::wstring outputName;
        // Unread data needs no explicit skip: reading the next header passes over it.
        if (!wanted(index, entry, outputName)) continue;
        if (!ExtractMember(a.get(), entry, outputName, folder)) return false;
    }
}

bool CUnrar::ExtractToFile(const std::wstring& outputName, const std::wstring& folder) {
    if (outputName.empty() || !selected_) return false;
    return ExtractPass(folder, [&](size_t index, const RarEntry&, std::wstring& out) {
        // Comparing the index rather than the name picks exactly the selected member when two
        // carry the same name.
        if (index != selectedIndex_) return false;
        out = outputName;
        return true;
    });
}

bool CUnrar::ExtractAll(const std::wstring& folder) {
    return ExtractPass(folder, [](size_t, const RarEntry& entry, std::wstring& out) {
        out = entry.name;
        return true;
    });
}

bool CUnrar::ExtractAllExcept(const std::wstring& folder, const std::wstring& extensions) {
    return ExtractPass(folder, [&](size_t, const RarEntry& entry, std::wstring& out) {
        if (Yul::ExtensionListed(entry.name, extensions)) return false;
        out = entry.name;
        return true;
    });
}

// Selects the member by name, then walks to its index and stops there, so later members are not
// read. Folders and links are refused. Meeting the end of the archive before the index is a
// failure here, unlike in ExtractPass.
bool CUnrar::ExtractToMemory(const std::wstring& name, void* buffer, DWORD capacity) {
    if (!FindEntry(name) || selected_->isFolder || selected_->isLink) return false;
    ScopedUtf8Locale locale;
    ArchivePtr a(OpenArchive());
    if (!a) return false;
    archive_entry* item = nullptr;
    for (size_t index = 0;; ++index) {
        const int result = Rar().archive_read_next_header(a.get(), &item);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return false;
        if (index != selectedIndex_) continue;
        Yul::MemorySink sink(buffer, capacity);
        return ExtractData(a.get(), *selected_, sink);
    }
}

// Pairs with new BYTE[]; null is allowed.
void CUnrar::FreeBuffer(void* buffer) {
    delete[] static_cast<BYTE*>(buffer);
}
