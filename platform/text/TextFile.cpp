/*
 * Picks a text form from the first bytes of a file and converts its body, or does the reverse when
 * writing. The form number links the two directions: what DecodeTextFile stores in its out
 * parameter can go straight into EncodeTextFile, so a rewritten file keeps its mark and byte
 * order.
 */
#include "platform/text/TextFile.h"

#include "platform/text/TextConv.h"

namespace vek::text {

std::wstring DecodeTextFile(const void* data, size_t size, UINT* encoding) {
    const auto* p = static_cast<const unsigned char*>(data);
    // A null pointer counts as an empty file, so no test below reads through it and the result is
    // empty text with form CP_ACP.
    if (!p) size = 0;
    UINT form = CP_ACP;
    std::wstring text;
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        form = 1200;
        text = Utf16LeToWide(p + 2, size - 2);
    } else if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        form = 1201;
        text = Utf16BeToWide(p + 2, size - 2);
    } else if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        form = CP_UTF8;
        text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(p) + 3, size - 3));
    } else if (size > 0) {
        text = CodePageToWide(CP_ACP, std::string_view(reinterpret_cast<const char*>(p), size));
    }
    if (encoding) *encoding = form;
    return text;
}

std::vector<uint8_t> EncodeTextFile(std::wstring_view text, UINT encoding) {
    std::vector<uint8_t> out;
    switch (encoding) {
    case 1200:
        return EncodeUtf16LeWithBom(text);
    case 1201: {
        out = {0xFE, 0xFF};
        const std::u16string units = WideToUtf16(text);
        out.reserve(2 + units.size() * 2);
        for (char16_t u : units) {
            // High byte first: the unit 0x20AC is written as 20 AC. Characters above U+FFFF
            // already arrive from WideToUtf16 as two units.
            out.push_back(static_cast<uint8_t>(u >> 8));
            out.push_back(static_cast<uint8_t>(u & 0xFF));
        }
        return out;
    }
    case CP_UTF8: {
        out = {0xEF, 0xBB, 0xBF};
        const std::string bytes = WideToUtf8(text);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }
    default: {
        const std::string bytes = WideToCodePage(encoding, text);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    }
}

std::vector<uint8_t> EncodeUtf16LeWithBom(std::wstring_view text) {
    std::vector<uint8_t> out{0xFF, 0xFE};
    const std::vector<uint8_t> body = WideToUtf16Le(text);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace vek::text
