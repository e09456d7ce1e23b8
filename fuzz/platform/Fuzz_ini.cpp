// The INI document: decode any bytes, read every section and key, edit one key,
// and check that an unedited document encodes back to the bytes it was read from.
#include "platform/profile/IniDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vek::profile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::Decode(bytes, 949);
    if (doc.Encode() != bytes) std::abort();
    size_t reads = 0;
    for (const std::wstring& section : doc.SectionNames()) {
        for (const std::wstring& key : doc.KeyNames(section)) {
            doc.Value(section, key);
            if (++reads > 2000) break;
        }
        doc.SectionEntries(section);
        if (reads > 2000) break;
    }
    doc.SetValue(L"Fuzz", L"key", L"value");
    if (doc.Value(L"Fuzz", L"key").value_or(L"") != L"value") std::abort();
    doc.DeleteKey(L"Fuzz", L"key");
    doc.Encode();
    return 0;
}
