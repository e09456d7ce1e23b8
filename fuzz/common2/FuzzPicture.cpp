// The DIB image's picture decoders: the first byte picks the reader (PNG, JPEG,
// or the system picture loader, which also takes GIF and ICO).
#include "common/DibImage.h"

#include "platform/core/Memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t which = data[0] % 3;
    ++data;
    --size;
    CDibImage image;
    BOOL ok = FALSE;
    switch (which) {
    case 0:
        ok = image.LoadPngFromMemory(data, static_cast<DWORD>(size));
        break;
    case 1:
        ok = image.LoadJpeg(data, static_cast<DWORD>(size));
        break;
    default: {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
        if (!memory) return 0;
        std::memcpy(GlobalLock(memory), data, size);
        GlobalUnlock(memory);
        ok = image.LoadPicture(memory, static_cast<DWORD>(size)); // frees the block
        break;
    }
    }
    if (ok && image.width > 0 && image.height > 0) image.GetPixel(static_cast<int>(image.width) - 1, 0);
    return 0;
}
