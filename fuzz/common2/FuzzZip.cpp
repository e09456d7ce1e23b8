/*
 * Extracts each entry of the input, read as a ZIP archive, into a fixed buffer, a null one and a
 * new one.
 */
#include "FuzzInput.h"

#include "common/Unzip.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    if (!input.Ok()) return 0;
    UNZIP::CUnzip zip;
    // An odd first byte passes 949; an even one, such as the usual 'P' (0x50), passes 0.
    zip.Open(input.Path(), size > 0 ? data[0] % 2 ? 949 : 0 : 0);
    std::vector<uint8_t> buffer(1 << 16);
    for (const auto& entry : zip.GetEntries()) {
        Yul::IsSafeMemberName(entry->name);
        zip.ExtractToMemory(entry->name, buffer.data(), static_cast<DWORD>(buffer.size()));
        zip.ExtractToMemory(entry->name, nullptr, 0);
        BYTE* whole = nullptr;
        DWORD length = 0;
        // Tested first, so no buffer above 1 MiB is requested.
        if (zip.GetSelectedSize() <= (1u << 20) && zip.ExtractSelectedToNewBuffer(&whole, &length))
            zip.FreeBuffer(whole);
    }
    return 0;
}
