/*
 * Scans the text once from left to right with one position and one depth counter, so the check
 * itself never recurses, however deep the input nests. Each kind of markup moves the position past
 * its own end before the next '<' is looked for.
 */
#include "online/XmlDepth.h"

#include <cstring>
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
            // A stray end tag leaves the count at zero, so it cannot lend later start tags an
            // extra level.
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
            // With a limit of 2, <a><b><c> stops at c, where the depth becomes 3, while
            // <a><b></b><c> stays at 2.
            if (!selfClosing && ++depth > limit) return false;
        }
    }
    return true;
}

} // namespace vek::online
