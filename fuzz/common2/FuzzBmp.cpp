/*
 * Loads the input as a BMP, reads one pixel of it and converts it to 24 bits.
 */
#include "common/DibImage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Big pictures only cost time: each one is zeroed and converted whole.
    if (size >= 26) {
        int32_t width, height;
        std::memcpy(&width, data + 18, 4);
        std::memcpy(&height, data + 22, 4);
        // Both sides are widened to 64 bits, so even -2147483648 has an absolute value and the
        // product fits; 512 x 512 still passes.
        const uint64_t pixels =
            static_cast<uint64_t>(std::llabs(width)) * std::llabs(static_cast<int64_t>(height));
        if (pixels > (1u << 18)) return 0;
    }
    CDibImage image;
    if (!image.LoadBmp(data, static_cast<DWORD>(size))) return 0;
    image.GetPixel(static_cast<int>(image.width) - 1, 0);
    image.ConvertDepth(24);
    return 0;
}
