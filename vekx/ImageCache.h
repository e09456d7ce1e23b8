#pragma once
// The control's picture cache: BMP pictures by file path (compared exactly),
// each read once and read again only when its file's last-write time changes.
// Used on the painting thread only.

#include "common/DibImage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class YXSubBitmap;

namespace vek::vekx {

// A skin control's picture by path: JPEG, then PNG, then BMP; the first that loads.
BOOL LoadSkinPictureFile(CDibImage& image, const char* path);
// The control's skin reads its picture files so (LoadSkinPictureFile with the
// path in the ANSI code page), into the skin's surface, every pixel opaque.
bool ReadSkinPictureSurface(const std::wstring& path, YXSubBitmap& picture);

class CImageCache {
public:
    // The cached picture of `path` (loaded or reloaded as needed), converted to
    // `depth` bits per pixel when depth is not 0; null for an empty path or a
    // file that does not load. The cache keeps the picture.
    CDibImage* Get(const char* path, int depth);

    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        int64_t writeTime = 0;
        std::unique_ptr<CDibImage> image;
    };
    std::map<std::string, Entry> entries_;
};

} // namespace vek::vekx
