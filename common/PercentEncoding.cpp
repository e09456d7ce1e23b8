/*
 * Turns text into percent-encoded forms, each with its own choice of bytes to escape. The two
 * wide-text encoders first convert to an ANSI code page and then decide byte by byte, while the
 * third takes its bytes as given. An escaped byte is written by one shared helper as a percent
 * sign and two upper-case hex digits.
 */
#include "common/PercentEncoding.h"

#include "common/TextFunctions.h"

#include "platform/text/TextConv.h"

#include <cstring>

namespace Yul {
namespace {

const char kHex[] = "0123456789ABCDEF";

void AppendPercent(std::string& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

} // namespace

std::wstring UrlEscapeAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    const std::string bytes = vek::text::WideToCodePage(CP_ACP, text);
    std::string escaped;
    escaped.reserve(bytes.size() * 3);
    for (unsigned char byte : bytes) {
        // '%' itself (0x25) is kept, so an existing "%20" passes unchanged, while a blank (0x20)
        // becomes "%20".
        if (byte <= 0x21 || byte >= 0x7F)
            AppendPercent(escaped, byte);
        else
            escaped += char(byte);
    }
    return vek::text::CodePageToWide(CP_THREAD_ACP, escaped);
}

std::wstring EscapeDoubleByteChars(const std::wstring& text) {
    const std::unique_ptr<char[]> ansi = WideToAnsiAlloc(text);
    if (!ansi) return {};
    const UINT codePage = GetACP();
    const size_t length = std::strlen(ansi.get());
    std::wstring out;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(ansi[i]);
        // A lead byte takes the byte after it along; one at the very end has no partner and is
        // kept as a single character.
        if (i + 1 < length && IsDBCSLeadByteEx(codePage, byte)) {
            const unsigned char trail = static_cast<unsigned char>(ansi[++i]);
            std::string groups;
            AppendPercent(groups, byte);
            AppendPercent(groups, trail);
            out.append(groups.begin(), groups.end());
        } else {
            out += wchar_t(byte);
        }
    }
    return out;
}

std::string PercentEncodeAscii(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char byte : text) {
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
            out += char(byte);
        else
            AppendPercent(out, byte);
    }
    return out;
}

} // namespace Yul
