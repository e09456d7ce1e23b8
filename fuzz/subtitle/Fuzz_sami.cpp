// SAMI reader: bytes in every encoding the reader knows, through all its steps.
#include "subtitle/SamPa2.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vek::subtitle::CSamPa2 reader;
    reader.forcedCodePage = size > 0 && (data[0] & 1) ? 949 : -1;
    reader.defaultCodePage = 949;
    if (reader.LoadBytes(data, size)) reader.Parse();
    return 0;
}
