/*
 * Rewrites foreign styling inside subtitle text as marks: short codes beginning with @@ for bold,
 * italic and underline, and ColourMark's output for colour. For ASS text, TranslateAssText cuts
 * the input at braces and gives the inside of each block to TranslateAssTags, whose answer decides
 * whether the block is replaced by marks or kept as plain text. For HTML, TranslateHtmlTags runs a
 * fixed series of passes over the whole string, using small hand-written matchers that follow
 * regular expression rules. Nothing is remembered between calls.
 */
#include "subtitle/TagTranslate.h"

#include "subtitle/HtmlColorMap.h"
#include "subtitle/TextUtil.h"

#include <climits>
#include <optional>
#include <vector>

namespace vek::subtitle {

namespace {

// Removes characters of the set from both ends only, so with the set &H the text &H00FF00& becomes
// 00FF00.
std::wstring TrimChars(std::wstring_view text, std::wstring_view set) {
    size_t b = 0, e = text.size();
    while (b < e && set.find(text[b]) != std::wstring_view::npos)
        ++b;
    while (e > b && set.find(text[e - 1]) != std::wstring_view::npos)
        --e;
    return std::wstring(text.substr(b, e - b));
}

// strtol with a 32-bit long, as the readers of these texts behave.
long ParseLong(std::wstring_view text, int base) {
    size_t i = 0;
    while (i < text.size() && IsWhite(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    // The prefix is skipped only when something follows it. A bare 0x is read as the digit 0 and
    // stops at the x, which gives 0 as well.
    if (base == 16 && i + 2 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X'))
        i += 2;
    long long v = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        int d;
        const wchar_t c = text[i];
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        else
            break;
        // Once the limit is passed, further digits are read but no longer added, so v cannot
        // overflow however long the number is.
        if (!overflow) {
            v = v * base + d;
            if (v > 0x80000000LL) overflow = true;
        }
    }
    if (negative) v = -v;
    // Out-of-range values are clamped, not wrapped: hexadecimal 80000000 gives INT_MAX, and with a
    // minus sign it gives INT_MIN.
    if (overflow || v > INT_MAX) return negative ? INT_MIN : INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<long>(v);
}

// What becomes of the characters after the command's prefix: Argument adds them to the arguments
// as they are, Stripped adds them with & and H trimmed from the ends, and Ignored drops them,
// leaving only the arguments in parentheses.
enum class NameRest { Argument, Stripped, Ignored };

// One table entry. Because the first fitting prefix wins, a longer name must stand before any
// shorter one that begins it: bord before b, clip before c, fscx before fsc and fs. Otherwise
// bord2 would be taken for b with the argument ord2.
struct Command {
    const wchar_t* prefix;
    NameRest rest;
};

// Tried in this order; the first beginning that fits is the command.
constexpr Command kCommands[] = {
    {L"1c", NameRest::Stripped},   {L"2c", NameRest::Stripped},   {L"3c", NameRest::Stripped},
    {L"4c", NameRest::Stripped},   {L"1a", NameRest::Stripped},   {L"2a", NameRest::Stripped},
    {L"3a", NameRest::Stripped},   {L"4a", NameRest::Stripped},   {L"alpha", NameRest::Stripped},
    {L"an", NameRest::Argument},   {L"a", NameRest::Argument},    {L"bord", NameRest::Argument},
    {L"be", NameRest::Argument},   {L"b", NameRest::Argument},    {L"clip", NameRest::Ignored},
    {L"c", NameRest::Stripped},    {L"fade", NameRest::Ignored},  {L"fad", NameRest::Ignored},
    {L"fe", NameRest::Argument},   {L"fn", NameRest::Argument},   {L"frx", NameRest::Argument},
    {L"fry", NameRest::Argument},  {L"frz", NameRest::Argument},  {L"fr", NameRest::Argument},
    {L"fscx", NameRest::Argument}, {L"fscy", NameRest::Argument}, {L"fsc", NameRest::Argument},
    {L"fsp", NameRest::Argument},  {L"fs", NameRest::Argument},   {L"i", NameRest::Argument},
    {L"kf", NameRest::Argument},   {L"ko", NameRest::Argument},   {L"k", NameRest::Argument},
    {L"K", NameRest::Argument},    {L"move", NameRest::Ignored},  {L"org", NameRest::Ignored},
    {L"pbo", NameRest::Argument},  {L"pos", NameRest::Ignored},   {L"p", NameRest::Argument},
    {L"q", NameRest::Argument},    {L"r", NameRest::Argument},    {L"shad", NameRest::Argument},
    {L"s", NameRest::Argument},    {L"t", NameRest::Ignored},     {L"u", NameRest::Argument},
};

// ECMAScript's \s and its line terminators.
bool IsEcmaSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r' || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
bool IsLineTerminator(wchar_t c) {
    return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029;
}

size_t SkipSpaces(std::wstring_view t, size_t i) {
    while (i < t.size() && IsEcmaSpace(t[i]))
        ++i;
    return i;
}

// Only the text is lowered, so word must be given in lower case. A word that would run past the
// end of the text does not match.
bool WordAt(std::wstring_view t, size_t i, std::wstring_view word) {
    if (i + word.size() > t.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (AsciiLower(t[i + k]) != word[k]) return false;
    return true;
}

// The first '>' at or after i on the same line.
std::optional<size_t> CloseOnLine(std::wstring_view t, size_t i) {
    for (; i < t.size(); ++i) {
        if (t[i] == L'>') return i;
        // Stands in for the expression's dot, which does not match a line end; the caller then
        // treats the tag as no match.
        if (IsLineTerminator(t[i])) return std::nullopt;
    }
    return std::nullopt;
}

// '<' \s* [slash] name \s* '>' at p; the end of the match.
std::optional<size_t> SimpleTagAt(std::wstring_view t, size_t p, bool closing, std::wstring_view name) {
    size_t i = SkipSpaces(t, p + 1);
    if (closing) {
        if (i >= t.size() || t[i] != L'/') return std::nullopt;
        ++i;
    }
    // Spaces may stand before the slash but not between the slash and the name.
    if (!WordAt(t, i, name)) return std::nullopt;
    i = SkipSpaces(t, i + name.size());
    // The name must be followed directly by the closing bracket, apart from spaces. This keeps the
    // name b from matching a br tag, and leaves a tag with attributes unmatched.
    if (i >= t.size() || t[i] != L'>') return std::nullopt;
    return i + 1;
}

// '<' \s* "font" .*? '>' at p.
std::optional<size_t> FontOpenAt(std::wstring_view t, size_t p) {
    size_t i = SkipSpaces(t, p + 1);
    if (!WordAt(t, i, L"font")) return std::nullopt;
    // The search starts right after the four letters of font, so attributes of any kind are
    // covered, up to the first closing bracket on the line.
    const auto gt = CloseOnLine(t, i + 4);
    if (!gt) return std::nullopt;
    return *gt + 1;
}

bool IsColourChar(wchar_t c) {
    return c == L'"' || c == L'#' || (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') ||
           (c >= L'A' && c <= L'Z');
}

// <\s*font\s.*?color\s*=\s*(["#0-9a-zA-Z]+).*?> starting at p.
std::optional<size_t> FontColourAt(std::wstring_view t, size_t p, std::wstring& group) {
    size_t i = SkipSpaces(t, p + 1);
    if (!WordAt(t, i, L"font")) return std::nullopt;
    i += 4;
    if (i >= t.size() || !IsEcmaSpace(t[i])) return std::nullopt;
    ++i;
    // Tries each place where color could begin, nearest first, as the lazy gap would. A candidate
    // lacking an equals sign, a value or a closing bracket does not end the search; the next one
    // is tried.
    for (size_t r = i; r < t.size(); ++r) {
        if (r > i && IsLineTerminator(t[r - 1])) break; // the lazy gap cannot cross a line end
        if (!WordAt(t, r, L"color")) continue;
        size_t k = SkipSpaces(t, r + 5);
        if (k >= t.size() || t[k] != L'=') continue;
        k = SkipSpaces(t, k + 1);
        const size_t g = k;
        while (k < t.size() && IsColourChar(t[k]))
            ++k;
        // A value in single quotes gives an empty run here, because that quote is not a colour
        // character.
        if (k == g) continue;
        const auto gt = CloseOnLine(t, k);
        if (!gt) continue;
        // The group keeps any double quotes and the # sign, so ParseColourValue receives them too.
        // It is written only on a full match.
        group.assign(t.substr(g, k - g));
        return *gt + 1;
    }
    return std::nullopt;
}

// Copies t, putting the replacement wherever match accepts a '<'. match takes an index into t and
// returns the index just past the tag, which must be greater than the one given or the loop would
// not advance. Replacements are not scanned again within the same pass.
template <class Matcher>
std::wstring ReplaceEverywhere(std::wstring_view t, Matcher match, std::wstring_view with) {
    std::wstring out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        if (t[i] == L'<') {
            if (auto end = match(i)) {
                out.append(with);
                i = *end;
                continue;
            }
        }
        out.push_back(t[i++]);
    }
    return out;
}

} // namespace

bool TranslateAssTags(std::wstring_view block, std::wstring& marks, uint32_t defaultColour) {
    int tags = 0, unrecognised = 0;
    size_t pos = 0;
    for (;;) {
        const size_t bs = block.find(L'\\', pos);
        if (bs == std::wstring_view::npos) break;
        size_t nameEnd = bs + 1;
        // A name runs up to an opening parenthesis or the next backslash, so a value written
        // without parentheses is still part of it: b1 is split into b and 1 further down.
        while (nameEnd < block.size() && block[nameEnd] != L'(' && block[nameEnd] != L'\\')
            ++nameEnd;
        const std::wstring name = TrimWhite(block.substr(bs + 1, nameEnd - bs - 1));
        pos = nameEnd;
        // A doubled or trailing backslash gives an empty name and is not counted as a tag.
        if (name.empty()) continue;
        std::vector<std::wstring> args;
        if (nameEnd < block.size() && block[nameEnd] == L'(') {
            const size_t close = block.find(L')', nameEnd + 1);
            std::wstring list =
                TrimWhite(block.substr(nameEnd + 1, close == std::wstring_view::npos ? std::wstring_view::npos
                                                                                     : close - nameEnd - 1));
            // Continues after the closing parenthesis, so tags nested in the arguments, as in
            // t(0,500,\b1), are not run as tags of this block. Without a closing parenthesis the
            // list takes the rest of the block.
            pos = close == std::wstring_view::npos ? block.size() : close + 1;
            while (!list.empty()) {
                const size_t comma = list.find(L',');
                const size_t backslash = list.find(L'\\');
                // Once a backslash comes before the next comma, the remainder is kept as one
                // argument. The list 0,500,\fs20\b1 gives 0, then 500, then \fs20\b1.
                if (backslash != std::wstring::npos && (comma == std::wstring::npos || backslash < comma)) {
                    std::wstring rest = TrimWhite(list);
                    if (!rest.empty()) args.push_back(rest);
                    break;
                }
                std::wstring piece = TrimWhite(list.substr(0, comma));
                if (!piece.empty()) args.push_back(piece);
                list = comma == std::wstring::npos ? std::wstring() : list.substr(comma + 1);
            }
        }
        ++tags;
        const Command* command = nullptr;
        for (const Command& c : kCommands) {
            if (std::wstring_view(name).substr(0, std::wcslen(c.prefix)) == c.prefix) {
                command = &c;
                break;
            }
        }
        if (!command) {
            ++unrecognised;
            continue;
        }
        const std::wstring_view prefix = command->prefix;
        const std::wstring_view rest = std::wstring_view(name).substr(prefix.size());
        if (command->rest == NameRest::Argument)
            args.emplace_back(rest);
        else if (command->rest == NameRest::Stripped)
            args.push_back(TrimChars(rest, L"&H"));
        // The name's own remainder was added last, so arguments in parentheses take precedence:
        // both b1 and b(1) give 1 here.
        const std::wstring first = args.empty() ? std::wstring() : args.front();
        // Only the value 1 switches a style on; a missing value, 0 or any other number switches it
        // off.
        auto isOne = [&] { return !first.empty() && ParseLong(first, 10) == 1; };
        if (prefix == L"b") {
            marks += isOne() ? L"@@<" : L"@@>";
        } else if (prefix == L"i") {
            marks += isOne() ? L"@@/" : L"@@\\";
        } else if (prefix == L"u") {
            marks += isOne() ? L"@@_" : L"@@-";
        } else if (prefix == L"c") {
            if (!first.empty())
                marks += ColourMark(SwapRedBlue(static_cast<uint32_t>(ParseLong(first, 16))));
            else
                marks += ColourMark(defaultColour);
        }
    }
    // False when no tag was found or none was recognised, so a brace block holding only a remark
    // stays visible. One known tag among unknown ones is enough for true.
    return unrecognised < tags;
}

std::wstring TranslateAssText(std::wstring_view text, uint32_t defaultColour) {
    std::wstring result;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == L'{') {
            const size_t close = text.find(L'}', pos);
            if (close != std::wstring_view::npos) {
                std::wstring marks;
                if (TranslateAssTags(text.substr(pos + 1, close - pos - 1), marks, defaultColour)) {
                    result += marks;
                    pos = close + 1;
                    const size_t next = text.find(L'{', pos);
                    const size_t end = next == std::wstring_view::npos ? text.size() : next;
                    result.append(text.substr(pos, end - pos));
                    pos = end;
                    continue;
                }
            }
        }
        // Reached for plain text, an unclosed brace or a block that was not accepted. Searching
        // from pos + 1 steps over the current brace, so it is copied as text and the loop moves
        // on.
        const size_t next = text.find(L'{', pos + 1);
        const size_t end = next == std::wstring_view::npos ? text.size() : next;
        result.append(text.substr(pos, end - pos));
        pos = end;
    }
    ReplaceAll(result, L"\\n", L"\n");
    ReplaceAll(result, L"\\N", L"\n");
    ReplaceAll(result, L"\\h", L"");
    return result;
}

std::wstring TranslateHtmlTags(std::wstring_view input, uint32_t defaultColour) {
    std::wstring text(input);
    // Lives across the loop, so a font tag whose colour cannot be parsed repeats the value of the
    // one before it.
    uint32_t v = defaultColour & 0xFFFFFF;
    for (;;) {
        std::wstring group;
        std::optional<size_t> start, end;
        // This pass has to come first: the later font pass deletes every opening font tag it
        // finds, and the colours would go with them.
        for (size_t p = text.find(L'<'); p != std::wstring::npos; p = text.find(L'<', p + 1)) {
            if (auto e = FontColourAt(text, p, group)) {
                start = p;
                end = e;
                break;
            }
        }
        if (!start) break;
        uint32_t parsed = 0;
        if (ParseColourValue(group, parsed)) v = parsed;
        text.replace(*start, *end - *start, ColourMark(SwapRedBlue(v)));
    }
    struct Simple {
        bool closing;
        const wchar_t* name;
        const wchar_t* mark;
    };
    static const Simple kSimple[] = {{false, L"i", L"@@/"}, {true, L"i", L"@@\\"}, {false, L"b", L"@@<"},
                                     {true, L"b", L"@@>"},  {false, L"u", L"@@_"}, {true, L"u", L"@@-"}};
    for (const Simple& s : kSimple) {
        const std::wstring current = text;
        text = ReplaceEverywhere(
            current, [&](size_t p) { return SimpleTagAt(current, p, s.closing, s.name); }, s.mark);
    }
    {
        // Opening font tags still present had no usable colour attribute, so they vanish without a
        // mark.
        const std::wstring current = text;
        text = ReplaceEverywhere(
            current, [&](size_t p) { return FontOpenAt(current, p); }, L"");
    }
    {
        // There is no stack of colours: each closing font tag returns to the default, even when it
        // ends a font nested inside another.
        const std::wstring current = text;
        text = ReplaceEverywhere(
            current, [&](size_t p) { return SimpleTagAt(current, p, true, L"font"); },
            ColourMark(defaultColour & 0xFFFFFF));
    }
    return text;
}

} // namespace vek::subtitle
