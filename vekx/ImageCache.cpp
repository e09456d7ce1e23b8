/*
 * Reads skin pictures from disk in two ways: one copies a picture file pixel by pixel into a
 * 32-bit surface, the other keeps BMP pictures in memory under their path. A cached picture is
 * owned by its map entry and handed out as a plain pointer, so reloads and depth conversions work
 * on that same object. A depth asked for by one caller is therefore what earlier holders of the
 * pointer see too.
 */
#include "vekx/ImageCache.h"

#include "platform/text/TextConv.h"
#include "skin/YXSubBitmap.h"

#include <sys/stat.h>

namespace vek::vekx {

namespace {
// The file's last-write time in nanoseconds; false when it cannot be read.
bool CacheWriteTime(const std::string& path, int64_t& time) {
    // Paths arrive in the ANSI code page, but stat is given UTF-8, hence the two conversions.
    const std::string native = vek::text::WideToUtf8(vek::text::CodePageToWide(GetACP(), path));
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) return false;
    time = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}
} // namespace

BOOL LoadSkinPictureFile(CDibImage& image, const char* path) {
    return image.LoadJpegFromFile(path) || image.LoadPngFromFile(path) || image.LoadBmpFromFile(path);
}

bool ReadSkinPictureSurface(const std::wstring& path, YXSubBitmap& picture) {
    picture.Destroy();
    CDibImage image;
    const std::string narrow = vek::text::WideToCodePage(GetACP(), path);
    if (!LoadSkinPictureFile(image, narrow.c_str())) return false;
    // Palette and 16-bit pictures go up to 24 bits (16 by way of 32), 32-bit ones down.
    if (image.bitCount != 24) image.ConvertDepth(image.bitCount == 16 ? 32 : 24);
    if (image.bitCount == 32) image.ConvertDepth(24);
    if (image.bitCount != 24 || image.width == 0 || image.height == 0) return false;
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    picture.Create(width, height);
    if (!picture.HasSurface()) return false;
    for (int y = 0; y < height; ++y) {
        DWORD* row = picture.Row(y);
        for (int x = 0; x < width; ++x) {
            const COLORREF c = image.GetPixel(x, y);
            // COLORREF has red in its low byte and the surface has blue there, so 0x00563412
            // becomes 0xFF123456.
            row[x] = 0xFF000000u | (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
        }
    }
    return true;
}

CDibImage* CImageCache::Get(const char* path, int depth) {
    if (!path || !*path) return nullptr;
    const std::string key = path;
    CDibImage* picture = nullptr;
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        int64_t time = 0;
        // The time is read before the reload, so a write landing in between differs again on the
        // next call. An unreadable time leaves the cached picture in use.
        if (CacheWriteTime(key, time) && time != found->second.writeTime) {
            // A reload that fails keeps the picture the entry already has; one
            // that works goes into the same picture, which callers may hold.
            CDibImage fresh;
            if (fresh.LoadBmpFromFile(path)) {
                found->second.image->CopyFrom(fresh);
                found->second.writeTime = time;
            }
        }
        picture = found->second.image.get();
    } else {
        auto fresh = std::make_unique<CDibImage>();
        if (!fresh->LoadBmpFromFile(path)) return nullptr;
        Entry entry;
        // When this fails the time stays 0, and the next call that can read a different time loads
        // the file again.
        CacheWriteTime(key, entry.writeTime);
        entry.image = std::move(fresh);
        picture = entry.image.get();
        entries_.emplace(key, std::move(entry));
    }
    // A failed conversion returns null, but the entry stays in the cache.
    if (depth != 0 && depth != picture->bitCount) {
        if (!picture->ConvertDepth(depth) || picture->bitCount != depth) return nullptr;
    }
    return picture;
}

} // namespace vek::vekx
