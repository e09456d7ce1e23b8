// The skin source of a window: a folder or a package, the files read from it,
// the extraction folder for browser pages, pictures and cursors. Every name a
// skin gives stays inside the skin: absolute names and names that climb out
// with ".." are not read, in folders and packages alike; sizes are checked
// before anything is allocated.

#include "skin/YXWindowMain.h"

#include "skin/SkinFiles.h"
#include "skin/YXSubBitmap.h"

#include "common/Archive.h"
#include "common/ArchiveReader.h"
#include "common/Md5.h"
#include "common/PathFunctions.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/gdi/Cursors.h"
#include "platform/text/TextConv.h"

#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::skin {

bool IsSkinMemberName(const std::wstring& name) {
    return Yul::IsSafeMemberName(name);
}

// Tries the name as written first and then ignores upper and lower case, since skins may spell
// names differently from the files on disk. If both fail the plain path is returned, and opening
// it reports the failure. The name is not checked here; callers run IsSkinMemberName first.
std::wstring SkinFolderFile(const std::wstring& folder, const std::wstring& name) {
    std::wstring path = Yul::CombinePath(folder, name);
    struct stat st {};
    if (::stat(vek::PathToNative(path).c_str(), &st) == 0) return path;
    std::wstring resolved;
    if (vek::ResolvePathCase(path, resolved)) return resolved;
    return path;
}

// An empty file counts as a failure, as does one above the limit. bytes is empty whenever false is
// returned.
bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>& bytes, size_t limit) {
    bytes.clear();
    const std::string native = vek::PathToNative(path);
    struct stat st {};
    // Only regular files have a size that can be relied on here; a folder or a pipe is refused
    // before it is opened.
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > limit) return false;
    std::ifstream in(native, std::ios::binary);
    if (!in) return false;
    bytes.resize(static_cast<size_t>(st.st_size));
    // The file may have shrunk since its size was taken; a short read drops everything, so callers
    // never see half a file.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        bytes.clear();
        return false;
    }
    return true;
}

// The archive counterpart of ReadWholeFile, with the same rules for empty and oversized entries
// and the same empty bytes on failure.
bool ReadArchiveEntry(Yul::IArchive* archive, const std::wstring& name, std::vector<BYTE>& bytes, size_t limit) {
    bytes.clear();
    if (!archive || !archive->IsOpen() || !IsSkinMemberName(name)) return false;
    if (!archive->FindEntry(name)) return false;
    // The size belongs to the entry that FindEntry just selected, so the two calls must stay in
    // this order.
    const DWORD size = archive->GetSelectedSize();
    // The declared size decides before anything is allocated.
    if (size == 0 || size > limit) return false;
    bytes.resize(size);
    if (!archive->ExtractToMemory(name, bytes.data(), size)) {
        bytes.clear();
        return false;
    }
    return true;
}

} // namespace vek::skin

using vek::skin::kMaxSkinFileBytes;

// An empty path, a folder and a path that does not exist all return true as folder sources; a
// missing folder shows only when a file is read from it. False means that a file was there but
// could not be opened as a package.
bool YXWindowMain::SetSkinSource(const std::wstring& path) {
    sourcePath_ = path;
    packageReader_.reset();
    extractFolder_.clear();
    package_ = 0;
    struct stat st {};
    if (path.empty() || ::stat(vek::PathToNative(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    packageReader_ = std::make_unique<CArchiveReader>();
    if (!packageReader_->Open(path.c_str()) || !packageReader_->reader || !packageReader_->reader->IsOpen()) {
        packageReader_.reset();
        return false;
    }
    // Set only after the archive has opened, so a failed open leaves the window in folder mode.
    package_ = 1;
    return true;
}

// sourcePath_ and package_ stay as they are, which lets ReadImage open the package again.
void YXWindowMain::CloseSkinSource() {
    packageReader_.reset();
    extractFolder_.clear();
}

// A contained child window reports the source of the outermost window. The resource number is
// always 0, and false means that no source path was set.
bool YXWindowMain::GetSkinSource(std::wstring& path, int* resource, int* package) const {
    const YXWindowMain* w = childWindow_ && containing_ ? TopWindow() : this;
    if (resource) *resource = 0;
    if (package) *package = w->package_;
    path = w->sourcePath_;
    return !path.empty();
}

// A contained child window reads through the outermost window, which holds the source. The caller
// owns the buffer; null covers a refused name as well as a missing, empty or oversized file.
std::unique_ptr<BYTE[]> YXWindowMain::ReadSkinFile(const std::wstring& name, size_t* size) {
    if (size) *size = 0;
    YXWindowMain* w = childWindow_ && containing_ ? TopWindow() : this;
    if (!vek::skin::IsSkinMemberName(name)) return nullptr;
    std::vector<BYTE> bytes;
    if (w->package_) {
        if (!w->packageReader_ || !vek::skin::ReadArchiveEntry(w->packageReader_->reader.get(), name, bytes,
                                                               kMaxSkinFileBytes))
            return nullptr;
        auto out = std::make_unique<BYTE[]>(bytes.size());
        std::memcpy(out.get(), bytes.data(), bytes.size());
        if (size) *size = bytes.size();
        return out;
    }
    if (!vek::skin::ReadWholeFile(vek::skin::SkinFolderFile(w->sourcePath_, name), bytes, kMaxSkinFileBytes))
        return nullptr;
    // Two zero bytes after the file: the text always ends with a zero character.
    auto out = std::make_unique<BYTE[]>(bytes.size() + 2);
    std::memcpy(out.get(), bytes.data(), bytes.size());
    out[bytes.size()] = out[bytes.size() + 1] = 0;
    // The size leaves out the two added bytes: a 10-byte file gives a 12-byte buffer and a size of
    // 10.
    if (size) *size = bytes.size();
    return out;
}

// Works only for a package, and only in a window that is not a child; a folder source has its
// pages on disk already and gets false.
bool YXWindowMain::GetExtractFolder(std::wstring& path) {
    if (childWindow_ || !package_ || sourcePath_.empty()) return false;
    if (extractFolder_.empty()) {
        const std::wstring temp = vek::PrivateTempFolder();
        if (temp.empty()) return false;
        std::wstring digest;
        // The digest turns the package path into a folder name of fixed length without separators,
        // so different packages do not share a folder.
        Yul::Md5HexOfText(sourcePath_, digest);
        std::wstring folder = Yul::CombinePath(Yul::CombinePath(temp, L"YXSKINTEMP"), digest) + L"/";
        struct stat st {};
        if (::stat(vek::PathToNative(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (!Yul::CreateFolderTree(folder)) return false;
            if (!packageReader_) {
                packageReader_ = std::make_unique<CArchiveReader>();
                if (!packageReader_->Open(sourcePath_.c_str())) {
                    packageReader_.reset();
                    return false;
                }
            }
            // Pages, scripts and their pictures; the skin's own description,
            // bitmaps and lists stay in the package. The archive layer refuses
            // entries that would land outside the folder.
            if (packageReader_->reader) packageReader_->reader->ExtractAllExcept(folder, L".bmp;.xml;.ini");
        }
        // Remembered only once the folder is there, so a failed attempt is tried again on the next
        // call. SetSkinSource, CloseSkinSource and SetColorTheme clear it.
        extractFolder_ = folder;
    }
    path = extractFolder_;
    return true;
}

// Returns a new picture owned by the caller, already coloured for the theme and with its key
// colour cleared. It does not touch the picture cache, so SetColorTheme can call it while walking
// through images_.
std::unique_ptr<YXSubBitmap> YXWindowMain::ReadImage(const std::wstring& lowerName) {
    YXWindowMain* w = TopWindow();
    if (!vek::skin::IsSkinMemberName(lowerName)) return nullptr;
    auto picture = std::make_unique<YXSubBitmap>();
    if (w->package_) {
        // A theme change releases the package; reading a picture opens it again.
        if (!w->packageReader_) {
            w->packageReader_ = std::make_unique<CArchiveReader>();
            if (!w->packageReader_->Open(w->sourcePath_.c_str())) {
                w->packageReader_.reset();
                return nullptr;
            }
        }
        std::vector<BYTE> bytes;
        if (!vek::skin::ReadArchiveEntry(w->packageReader_->reader.get(), lowerName, bytes, kMaxSkinFileBytes))
            return nullptr;
        if (!picture->LoadMemory(bytes.data(), bytes.size())) return nullptr;
    } else {
        const std::wstring path = vek::skin::SkinFolderFile(w->sourcePath_, lowerName);
        // A reader function set on the outermost window takes the place of the normal file
        // loading; its result must still have a surface.
        const bool read = w->pictureFileReader_ ? w->pictureFileReader_(path, *picture)
                                                : picture->LoadFile(path.c_str()) != 0;
        if (!read || !picture->HasSurface()) return nullptr;
    }
    // Locked pictures keep their own colours under every theme, so the key is looked for in its
    // unshifted form.
    if (w->lockImages_.count(lowerName)) {
        ClearKeyColor(picture.get(), picture->width, picture->height, 0xFFFF00FF);
        return picture;
    }
    // Theme offsets are in steps of 255 while the picture takes fractions: a red offset of 51
    // becomes 0.2.
    if (w->theme_.red || w->theme_.green || w->theme_.blue)
        picture->ApplyColorOffset(w->theme_.red / 255.0f, w->theme_.green / 255.0f, w->theme_.blue / 255.0f, 0.0f);
    // The key pixels were shifted along with the rest, so the key must be shifted too. With red at
    // -55 and the other offsets at 0, 0xFFFF00FF has become 0xFFC800FF; looking for the old value
    // would leave the background visible.
    ClearKeyColor(picture.get(), picture->width, picture->height, OffsetArgbColor(w->theme_, 0xFFFF00FF));
    return picture;
}

HCURSOR YXWindowMain::LoadCursorFile(const std::wstring& fileName) {
    // The source belongs to the outermost window, so a contained child passes the request on.
    if (childWindow_ && containing_) return TopWindow()->LoadCursorFile(fileName);
    if (!vek::skin::IsSkinMemberName(fileName)) return nullptr;
    if (!package_) return LoadCursorFromFileW(vek::skin::SkinFolderFile(sourcePath_, fileName).c_str());
    // The cursor reader takes files: the entry is extracted to "yxskintemp.cur"
    // in the process's own temporary folder (no one else can place a file of
    // that name there), loaded and removed at once.
    Yul::IArchive* archive = packageReader_ ? packageReader_->reader.get() : nullptr;
    // FindEntry also selects the entry that ExtractTo writes out below, so no other entry may be
    // selected in between. The size is checked before anything reaches the disk.
    if (!archive || !archive->IsOpen() || !archive->FindEntry(fileName)) return nullptr;
    const DWORD size = archive->GetSelectedSize();
    if (size == 0 || size > kMaxSkinFileBytes) return nullptr;
    std::wstring folder = vek::PrivateTempFolder();
    if (folder.empty()) return nullptr;
    if (folder.back() != L'/') folder += L'/';
    const std::wstring file = folder + L"yxskintemp.cur";
    // The cursor is loaded only after a successful extraction, but the file is removed in both
    // cases, so a failed one leaves no partial file behind.
    HCURSOR cursor =
        packageReader_->ExtractTo(L"yxskintemp.cur", folder) ? LoadCursorFromFileW(file.c_str()) : nullptr;
    ::unlink(vek::PathToNative(file).c_str());
    return cursor;
}
