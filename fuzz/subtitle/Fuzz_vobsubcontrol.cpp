// VobSub subpicture units, one after another into one decoder as a stream
// plays them: control sequences, run-length data, and the buffers the
// decoder keeps from one unit to the next. Each unit begins with its own
// 16-bit size (the rest of the input when that is too small or too large), so
// a single unit is an input of its own; its first two bytes also choose the
// user colours and the transparency mask. Every decoded picture must lie
// within the buffer that holds it.
#include "subtitle/VobSub.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    static const uint32_t palette[16] = {0, 0xFFFFFF, 0x808080, 0xFF0000};
    static const uint32_t user[4] = {0, 0xFFFFFFFF, 0xFF808080, 0};
    vek::subtitle::CVobSubImage image;
    size_t at = 0;
    for (int units = 0; size - at >= 4 && units < 64; ++units) {
        const uint8_t* unit = data + at;
        size_t length = (size_t(unit[0]) << 8) | unit[1];
        if (length < 4 || length > size - at) length = size - at;
        if (length > 65535) length = 65535;
        const int control = (unit[2] << 8) | unit[3];
        if (image.DecodeImage(unit, int(length), control, unit[0] & 1, unit[1] & 0xF, palette, user)) {
            const int64_t w = image.area.right - image.area.left, h = image.area.bottom - image.area.top;
            const bool cropped = image.pixels == image.cropBuffer.data();
            const size_t held = cropped ? image.cropBuffer.size() : image.decodeBuffer.size();
            if (!image.pixels || w <= 0 || h <= 0 || uint64_t(w * h) > held) std::abort();
        }
        at += length;
    }
    return 0;
}
