/*
 * Adapts the common ZIP reader to narrow paths and a single error code. A caller opens an archive,
 * selects an entry with FindEntry and then extracts it to memory, a file or a folder; the
 * single-entry extractions fail while nothing is selected. Results of opening and extracting pass
 * through FromUnzip, which keeps the reader's nonzero error code.
 */
#include "vekx/ZipReader.h"

#include "common/Archive.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"

#include <memory>
#include <new>

namespace vek::vekx {

namespace {
std::wstring ZipWide(const char* text) {
    return text ? vek::text::CodePageToWide(GetACP(), text) : std::wstring();
}

bool ZipIsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be excluded
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

bool CZipReader::Open(const char* path) {
    // Comes before the null check, so even a refused path leaves the previous archive closed, and
    // the error starts from 0.
    Close();
    if (!path) return Failed(1);
    unzip_.SetStrictWalk(true);
    return FromUnzip(unzip_.Open(ZipWide(path), 0));
}

void CZipReader::Close() {
    unzip_.Close();
    selected_ = false;
    lastError = 0;
}

bool CZipReader::FindEntry(const char* name) {
    selected_ = name && unzip_.FindEntry(ZipWide(name));
    return selected_;
}

bool CZipReader::IsFolderEntry() const {
    const UNZIP::ZipEntry* e = Selected();
    // 0x10 is the DOS directory attribute; archives made elsewhere may mark a folder only by the
    // trailing slash.
    return e && ((e->externalAttributes & 0x10) || (!e->name.empty() && e->name.back() == L'/'));
}

bool CZipReader::ExtractToMemory(void* buffer, DWORD capacity) {
    if (!selected_) return false;
    Yul::MemorySink sink(buffer, capacity);
    return FromUnzip(unzip_.ExtractSelectedTo(sink));
}

bool CZipReader::ExtractToNewBuffer(BYTE** buffer, DWORD* size) {
    if (!buffer || !size) return false;
    *buffer = nullptr;
    *size = 0;
    const UNZIP::ZipEntry* e = Selected();
    if (!e || e->uncompressedSize == 0) return false;
    const uint64_t declared = e->uncompressedSize;
    // The limit of 256 MiB also guarantees that the written size fits the DWORD returned.
    if (!unzip_.SelectedSizeIsPlausible() || declared > kMaxBufferedEntry) return Failed(3);
    std::unique_ptr<BYTE[]> memory(new (std::nothrow) BYTE[declared]);
    if (!memory) return Failed(48);
    Yul::MemorySink sink(memory.get(), declared);
    // On failure the unique_ptr frees the block and the outputs stay null and 0.
    if (!FromUnzip(unzip_.ExtractSelectedTo(sink))) return false;
    *buffer = memory.release();
    *size = static_cast<DWORD>(sink.Written());
    return true;
}

bool CZipReader::ExtractToFile(const char* path) {
    if (!selected_ || !path || !*path) return false;
    std::wstring target = ZipWide(path);
    for (wchar_t& c : target)
        if (c == L'\\') c = L'/';
    // A folder entry has no data to write, so the folder itself is created and then checked.
    if (IsFolderEntry()) return Yul::CreateFolderTree(target) && ZipIsFolder(target);
    // "skins/a/b.bmp" splits into "skins/a/" and "b.bmp"; a bare "b.bmp" goes to ".".
    const size_t slash = target.rfind(L'/');
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring(L".") : target.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
    return FromUnzip(unzip_.ExtractToFile(name, folder));
}

bool CZipReader::ExtractToFolder(const char* folder, const char* name) {
    const UNZIP::ZipEntry* e = Selected();
    if (!e || !folder) return false;
    std::wstring member = name ? ZipWide(name) : e->name;
    for (wchar_t& c : member)
        if (c == L'\\') c = L'/';
    return FromUnzip(unzip_.ExtractToFile(member, ZipWide(folder)));
}

bool CZipReader::ExtractAllExcept(const char* folder, const char* extensions) {
    if (!folder) return false;
    const bool ok =
        FromUnzip(unzip_.ExtractAllExcept(ZipWide(folder), ZipWide(extensions ? extensions : "")));
    // Takes the selection state anew from the reader, whatever entry the run left there.
    selected_ = unzip_.SelectedEntry() != nullptr;
    return ok;
}

bool CZipReader::MakeFolders(const char* path) {
    if (!path) return false;
    std::wstring target = ZipWide(path);
    for (wchar_t& c : target)
        if (c == L'\\') c = L'/';
    const size_t slash = target.rfind(L'/');
    // Only the part before the last slash is created: "skins/a/" makes both folders, "skins/a"
    // only "skins". The check below decides the result, so this call's own is not needed.
    if (slash != std::wstring::npos && slash > 0) Yul::CreateFolderTree(target.substr(0, slash));
    return ZipIsFolder(target);
}

} // namespace vek::vekx
