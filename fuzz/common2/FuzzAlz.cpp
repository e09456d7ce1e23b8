/*
 * Opens the input as an ALZ archive, then checks each listed entry's name and extracts it into one
 * reused 64 KiB buffer.
 */
#include "FuzzInput.h"

#include "common/Unalz.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    if (!input.Ok()) return 0;
    UNALZ::CUnalz alz;
    alz.Open(input.Path(), 0);
    std::vector<uint8_t> buffer(1 << 16);
    for (const auto& entry : alz.GetEntries()) {
        Yul::IsSafeMemberName(entry->name);
        alz.ExtractToMemory(entry->name, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    return 0;
}
