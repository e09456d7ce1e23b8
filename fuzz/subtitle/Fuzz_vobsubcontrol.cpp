// VobSub subpicture units: control sequences and run-length data.
#include "subtitle/VobSub.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 65535) return 0;
    static const uint32_t palette[16] = {0, 0xFFFFFF, 0x808080, 0xFF0000};
    static const uint32_t user[4] = {0, 0xFFFFFFFF, 0xFF808080, 0};
    const int unitSize = static_cast<int>(size);
    const int control = (data[2] << 8) | data[3];
    vek::subtitle::CVobSubImage image;
    image.DecodeImage(data, unitSize, control, data[0] & 1, data[1] & 0xF, palette, user);
    return 0;
}
