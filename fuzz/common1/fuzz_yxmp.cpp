// libFuzzer target: the XML reader on arbitrary bytes, with each option of the
// reader, and the lookups over whatever tree it built.

#include "common/YXmp.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Walk(const Yul::YXmpData* node, int depth) {
    if (!node || depth > 2000) return;
    size_t position = 0;
    std::wstring name, value;
    while (node->GetNextAttribute(position, name, value)) {
        std::wstring copy;
        node->GetAttribute(name, copy);
        int i = 0;
        unsigned u = 0;
        node->GetAttributeInt(name, &i);
        node->GetAttributeUInt(name, &u);
    }
    node->FindChild(L"a", 1);
    node->FindScriptChild();
    node->GetTextChild();
    for (const auto& child : node->children)
        Walk(child.get(), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint8_t options = size ? data[0] : 0;
    Yul::YXmp xml;
    xml.endTagIgnoreCase = options & 1;
    xml.dropBareAttributes = (options >> 1) & 1;
    if (options & 4) xml.codePageOverride = 949;
    xml.LoadBuffer(data, static_cast<int>(size));
    Walk(xml.declaration.get(), 0);
    Walk(xml.root.get(), 0);
    xml.GetErrorText();
    // The same bytes as wide text, and the entity helpers.
    std::wstring text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    xml.LoadText(text);
    Walk(xml.root.get(), 0);
    Yul::XmlUnescape(Yul::XmlEscape(text, options & 8));
    return 0;
}
