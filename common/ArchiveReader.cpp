/*
 * Opens an archive with one of four unpackers and extracts single members from it. Open picks a
 * first kind from the path and, through CreateReader, swaps in one reader after another until one
 * accepts the file; ExtractTo then works through the reader that is held. A reader's own Close can
 * run twice in a row, for instance from Open and then from CreateReader, so it must tolerate a
 * repeated call.
 */
#include "common/ArchiveReader.h"

#include "common/Unalz.h"
#include "common/Unrar.h"
#include "common/UnYasx.h"
#include "common/Unzip.h"

#include "platform/text/Compare.h"

#include <new>

namespace {

// Longer than the longest extension compared below, so cutting a long one short cannot make it
// match: "x.rarities" gives "raritie" and falls to ZIP.
constexpr size_t kExtensionCharacters = 7;

int KindForPath(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return CArchiveReader::kZip;
    const std::wstring extension = path.substr(dot + 1, kExtensionCharacters);
    if (vek::text::CompareNoCase(extension, L"alz") == 0) return CArchiveReader::kAlz;
    if (vek::text::CompareNoCase(extension, L"rar") == 0) return CArchiveReader::kRar;
    if (vek::text::CompareNoCase(extension, L"yasx") == 0) return CArchiveReader::kYasx;
    return CArchiveReader::kZip;
}

} // namespace

CArchiveReader::CArchiveReader() = default;

CArchiveReader::~CArchiveReader() {
    Close();
}

bool CArchiveReader::CreateReader(int newKind) {
    // kNone keeps a held reader and only reports whether there is one. Any other value drops it
    // first, even when nothing then replaces it.
    if (reader && newKind != kNone) Close();
    Yul::IArchive* made = nullptr;
    switch (newKind) {
    case kZip:
        made = new (std::nothrow) UNZIP::CUnzip();
        break;
    case kAlz:
        made = new (std::nothrow) UNALZ::CUnalz();
        break;
    case kRar:
        made = new (std::nothrow) CUnrar();
        break;
    case kYasx:
        made = new (std::nothrow) UNYASX::CUnYasx();
        break;
    default:
        break;
    }
    if (made) {
        reader.reset(made);
        kind = newKind;
    }
    return reader != nullptr;
}

bool CArchiveReader::Open(LPCWSTR path) {
    if (!path || !*path) return false;
    if (reader) reader->Close();
    const std::wstring fullPath(path);
    const int first = KindForPath(fullPath);
    if (CreateReader(first) && reader->Open(fullPath, 0)) return true;
    // For "x.rar" the order is RAR, ZIP, ALZ, YASX; CreateReader closes the reader that failed
    // before it makes the next.
    for (int other = kZip; other <= kYasx; ++other) {
        if (other == first) continue;
        if (CreateReader(other) && reader->Open(fullPath, 0)) return true;
    }
    return false;
}

bool CArchiveReader::ExtractTo(const std::wstring& outputName, const std::wstring& folder) {
    if (!reader) return false;
    // A name that would climb out of the folder creates nothing.
    if (!Yul::IsSafeMemberName(outputName)) return false;
    const std::wstring joined = Yul::JoinMemberPath(folder, outputName);
    const size_t slash = joined.rfind(L'/');
    // For a joined path "out/sub/a.txt" this creates "out/sub". A slash at index 0 is skipped
    // because the folder part would be empty.
    if (slash != std::wstring::npos && slash > 0) Yul::CreateFolderTree(joined.substr(0, slash));
    return reader->ExtractToFile(outputName, folder);
}

void CArchiveReader::Close() {
    if (reader) reader->Close();
    reader.reset();
    kind = kNone;
}

void NewArchiveReader(CArchiveReader** holder) {
    if (!holder) return;
    *holder = new (std::nothrow) CArchiveReader();
}

void DeleteArchiveReader(CArchiveReader** holder) {
    if (!holder || !*holder) return;
    if ((*holder)->reader) (*holder)->reader->Close();
    (*holder)->Close();
    delete *holder;
    *holder = nullptr;
}
