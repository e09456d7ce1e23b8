// The ASF header reader over arbitrary file contents, and the SAMI it writes
// from whatever commands it collected.

#include "engine/AsfFormat.h"
#include "fuzz/engine/FuzzEngineInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEngineInput input(data, size);
    if (!input.Ok()) return 0;
    CAsfFormat asf;
    asf.ParseFile(input.Path());
    if (!asf.commandList.empty()) asf.WriteSamiFile(L"/dev/null");
    return 0;
}
