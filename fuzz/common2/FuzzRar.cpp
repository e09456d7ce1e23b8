/*
 * Extracts by name each entry the RAR reader lists for the input; Open's result goes unused, so
 * the entry list alone decides what runs.
 */
#include "FuzzInput.h"

#include "common/Unrar.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    if (!input.Ok()) return 0;
    CUnrar rar;
    rar.Open(input.Path(), 0);
    std::vector<uint8_t> buffer(1 << 16);
    for (const auto& entry : rar.GetEntries()) {
        Yul::IsSafeMemberName(entry->name);
        rar.ExtractToMemory(entry->name, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    return 0;
}
