// MicroDVD and MPL2 reader.
#include "subtitle/TextSubFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vek::subtitle::CTextSubFile reader;
    reader.forcedCodePage = 65001;
    reader.OpenBytes(data, size, 0xFFFFFF, size > 0 && (data[0] & 1) ? 13 : 1);
    return 0;
}
