#include "online/XmlDepth.h"

#include <tinyxml.h>

#include <cstring>
#include <string>
#include <string_view>

namespace vek::online {

bool XmlNestingWithin(const char* text, size_t length, int limit) {
    const std::string_view s(text, length);
    int depth = 0;
    size_t i = 0;
    auto skipPast = [&](std::string_view end) {
        const size_t at = s.find(end, i);
        i = at == std::string_view::npos ? s.size() : at + end.size();
    };
    while (i < s.size()) {
        const size_t open = s.find('<', i);
        if (open == std::string_view::npos) break;
        i = open + 1;
        if (s.compare(i, 3, "!--") == 0) {
            skipPast("-->");
        } else if (s.compare(i, 8, "![CDATA[") == 0) {
            skipPast("]]>");
        } else if (i < s.size() && (s[i] == '!' || s[i] == '?')) {
            skipPast(">");
        } else if (i < s.size() && s[i] == '/') {
            if (depth > 0) --depth;
            skipPast(">");
        } else {
            // A start tag: find its end outside quoted values.
            char quote = 0;
            bool selfClosing = false;
            for (; i < s.size(); ++i) {
                const char c = s[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    selfClosing = i > open + 1 && s[i - 1] == '/';
                    ++i;
                    break;
                }
            }
            if (!selfClosing && ++depth > limit) return false;
        }
    }
    return true;
}

bool ParseXmlGuarded(TiXmlDocument& document, const char* text, size_t length) {
    if (!text) return false;
    const void* zero = std::memchr(text, 0, length);
    if (zero) length = static_cast<size_t>(static_cast<const char*>(zero) - text);
    if (!XmlNestingWithin(text, length, kMaxXmlNesting)) return false;
    // The longest UTF-8 step TinyXML takes is 4 bytes; 8 zeros leave room.
    constexpr size_t kZeroTail = 8;
    std::string copy;
    copy.reserve(length + kZeroTail);
    copy.assign(text, length);
    copy.append(kZeroTail - 1, '\0'); // the string's own terminator is the last zero
    document.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    return !document.Error();
}

} // namespace vek::online
