/*
 * Maps media paths to INI section names and back, and second counts to time keys and back.
 * Escaping and unescaping each chain two passes of the same literal replacement, while the parser
 * picks its three fields by fixed character position.
 */
#include "common/BookmarkIniFormat.h"

#include <cstdio>
#include <cstdlib>

namespace Yul {

namespace {
// `from` must not be empty: an empty match would never move `at` forward and the loop would not
// end.
std::string ReplaceAllBookmark(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (;;) {
        const size_t found = text.find(from, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        out.append(to);
        at = found + from.size();
    }
    out.append(text.substr(at));
    return out;
}

// atoi of at most two characters from `start` (fewer when the text ends).
int BookmarkField(std::string_view text, size_t start) {
    if (start >= text.size()) return 0;
    const std::string field(text.substr(start, 2));
    return std::atoi(field.c_str());
}
} // namespace

std::string EscapeBookmarkSection(std::string_view path) {
    return ReplaceAllBookmark(ReplaceAllBookmark(path, "[", "%91"), "]", "%93");
}

std::string UnescapeBookmarkSection(std::string_view section) {
    return ReplaceAllBookmark(ReplaceAllBookmark(section, "%91", "["), "%93", "]");
}

std::string FormatBookmarkTime(int seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
    return text;
}

int ParseBookmarkTime(std::string_view text) {
    // "01:02:05" gives 1 * 3600 + 2 * 60 + 5 = 3725, the seconds FormatBookmarkTime writes that
    // way.
    const long long value = static_cast<long long>(BookmarkField(text, 0)) * 3600 +
                            BookmarkField(text, 3) * 60 + BookmarkField(text, 6);
    return static_cast<int>(value);
}

} // namespace Yul
