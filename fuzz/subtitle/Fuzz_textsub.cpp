// MicroDVD and MPL2 reader (the brackets of the first line choose the format).
#include "subtitle/TextSubFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vek::subtitle::CTextSubFile reader;
    reader.forcedCodePage = size % 2 ? 949 : 65001;
    reader.OpenBytes(data, size, 0xFFFFFF, size > 0 && data[0] == '[' ? 13 : 1);
    return 0;
}
