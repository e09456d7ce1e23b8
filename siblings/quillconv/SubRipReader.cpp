/*
 * Turns SubRip text into cues in one forward pass over its lines. ReadSubRip looks for a time
 * line, gathers the text lines below it until StartsCue sees the next cue or the end, and feeds
 * each one through AppendSubRipLine into one CueMarkup per cue. Cue numbers are never used as
 * data; they only help to tell where a cue's text stops. ParseTiming separates lines without an
 * arrow from lines whose times fail to parse, so that the text under a bad time line is consumed
 * with it.
 */
#include "siblings/quillconv/SubRipReader.h"

#include <cwctype>
#include <string>

namespace vek::subconv {

namespace {

// Strips a byte-order mark only at the front, since it can stand before the first cue number of a
// file. The result is a view into the caller's characters.
std::wstring_view Trim(std::wstring_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == 0xFEFF))
        ++b;
    while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t'))
        --e;
    return s.substr(b, e - b);
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsNumberLine(std::wstring_view line) {
    line = Trim(line);
    // Ten or more digits are treated as spoken text, not as a cue number.
    if (line.empty() || line.size() > 9) return false;
    for (wchar_t c : line)
        if (!IsDigit(c)) return false;
    return true;
}

// Reads "[-]h:mm:ss[,mmm]" at pos. False when it is not one or a field is out of range.
bool ReadTime(std::wstring_view s, size_t& pos, int64_t& ms) {
    while (pos < s.size() && (s[pos] == L' ' || s[pos] == L'\t'))
        ++pos;
    bool negative = false;
    if (pos < s.size() && s[pos] == L'-') {
        negative = true;
        ++pos;
    }
    auto number = [&](int maxDigits, int64_t& value, int& digits) {
        value = 0;
        digits = 0;
        // Reads one digit more than allowed, so an overlong field is caught here instead of
        // leaving its tail for the next check: minutes "123" give digits = 3 and fail against 2.
        while (pos < s.size() && IsDigit(s[pos]) && digits < maxDigits + 1) {
            value = value * 10 + (s[pos] - L'0');
            ++digits;
            ++pos;
        }
        return digits >= 1 && digits <= maxDigits;
    };
    int64_t h = 0, m = 0, sec = 0;
    int digits = 0;
    if (!number(6, h, digits) || pos >= s.size() || s[pos] != L':') return false;
    ++pos;
    if (!number(2, m, digits) || pos >= s.size() || s[pos] != L':') return false;
    ++pos;
    if (!number(2, sec, digits)) return false;
    if (m > 59 || sec > 59) return false;
    int64_t fraction = 0;
    // The separator is taken only when a digit follows. Four fraction digits make the whole time
    // unreadable.
    if (pos + 1 < s.size() && (s[pos] == L',' || s[pos] == L'.' || s[pos] == L':') && IsDigit(s[pos + 1])) {
        ++pos;
        int64_t value = 0;
        if (!number(3, value, digits)) return false;
        // A fraction: ",5" is half a second, ",04" forty milliseconds.
        fraction = digits == 1 ? value * 100 : digits == 2 ? value * 10 : value;
    }
    // "1:02:03,5" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 500 = 3723500. Six hour digits at most
    // keep this far inside 64 bits.
    ms = ((h * 60 + m) * 60 + sec) * 1000 + fraction;
    if (negative) ms = -ms;
    return true;
}

enum class TimingKind { None, Valid, Broken };

struct Timing {
    TimingKind kind = TimingKind::None;
    int64_t start = 0, end = 0;
};

Timing ParseTiming(std::wstring_view line) {
    Timing t;
    const size_t arrow = line.find(L"-->");
    if (arrow == std::wstring_view::npos) return t;
    // From here on the line counts as a time line whatever its times look like; each early return
    // leaves it Broken.
    t.kind = TimingKind::Broken;
    const std::wstring_view left = line.substr(0, arrow);
    size_t pos = 0;
    // Only blanks may stand between the start time and the arrow, so "1 0:00:01 --> ..." is
    // Broken.
    if (!ReadTime(left, pos, t.start) || !Trim(left.substr(pos)).empty()) return t;
    const std::wstring_view right = line.substr(arrow + 3);
    pos = 0;
    if (!ReadTime(right, pos, t.end)) return t;
    // Whatever follows the end time (coordinates, styles) is ignored.
    if (pos < right.size() && right[pos] != L' ' && right[pos] != L'\t') return t;
    t.kind = TimingKind::Valid;
    return t;
}

// Being past the last line counts as a start, which lets trailing blank lines close the last cue.
// A number line counts only with a time line directly below it, so a spoken "42" followed by more
// text or a blank line stays in the cue.
bool StartsCue(const std::vector<std::wstring_view>& lines, size_t i) {
    if (i >= lines.size()) return true;
    if (ParseTiming(lines[i]).kind != TimingKind::None) return true;
    return IsNumberLine(lines[i]) && i + 1 < lines.size() &&
           ParseTiming(lines[i + 1]).kind != TimingKind::None;
}

std::wstring Lower(std::wstring_view s) {
    std::wstring out(s);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

// Searches the lower-case copy but takes the value from the original, so its case is kept. This
// relies on Lower changing characters one for one, which keeps positions equal in both.
std::wstring ColourAttribute(std::wstring_view attributes) {
    const std::wstring lower = Lower(attributes);
    size_t at = lower.find(L"color");
    while (at != std::wstring::npos) {
        size_t pos = at + 5;
        while (pos < lower.size() && lower[pos] == L' ')
            ++pos;
        // Without an equals sign the word is no attribute name and the search goes on: in
        // face="color" color=red the first hit is passed over and "red" is returned.
        if (pos < lower.size() && lower[pos] == L'=') {
            ++pos;
            while (pos < lower.size() && lower[pos] == L' ')
                ++pos;
            const wchar_t quote =
                pos < lower.size() && (lower[pos] == L'"' || lower[pos] == L'\'') ? lower[pos] : 0;
            if (quote) ++pos;
            std::wstring value;
            // A quoted value runs to the matching quote, or to the end if there is none; an
            // unquoted one stops at a blank or a closing bracket.
            while (pos < attributes.size() && attributes[pos] != quote &&
                   (quote || (attributes[pos] != L' ' && attributes[pos] != L'>')))
                value += attributes[pos++];
            return value;
        }
        at = lower.find(L"color", at + 5);
    }
    return {};
}

} // namespace

void AppendSubRipLine(std::wstring_view line, CueMarkup& markup) {
    std::wstring run;
    run.reserve(line.size());
    // Must run before each markup call, or the text gathered so far would land after the break or
    // style change that follows it.
    auto flush = [&]() {
        if (!run.empty()) markup.Text(DecodeEntities(run));
        run.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (c == L'{') {
            // ASS override codes ({\an8}) and MicroDVD-style codes ({y:i}) are hidden.
            const size_t close = line.find(L'}', i + 1);
            const bool code = i + 2 < line.size() &&
                              (line[i + 1] == L'\\' ||
                               (std::iswalpha(static_cast<wint_t>(line[i + 1])) && line[i + 2] == L':'));
            // Braces that hold no code stay as text: "{laughs}" has no colon after its first
            // letter. For "{\an8}Hi" i jumps to 5, the closing brace, and the loop's own step
            // moves on to "H".
            if (code && close != std::wstring_view::npos) {
                i = close;
                continue;
            }
        } else if (c == L'\\' && i + 1 < line.size()) {
            const wchar_t next = line[i + 1];
            if (next == L'N') {
                flush();
                markup.LineBreak();
                ++i;
                continue;
            }
            if (next == L'n') {
                run += L' ';
                ++i;
                continue;
            }
            if (next == L'h') {
                run += wchar_t{0xA0};
                ++i;
                continue;
            }
        } else if (c == L'<') {
            size_t j = i + 1;
            const bool closing = j < line.size() && line[j] == L'/';
            if (closing) ++j;
            // A tag name follows the bracket at once: "a < b" is text.
            const size_t nameStart = j;
            while (j < line.size() && (std::iswalnum(static_cast<wint_t>(line[j])) || line[j] == L'_'))
                ++j;
            const size_t end = line.find(L'>', j);
            const size_t nextOpen = line.find(L'<', i + 1);
            // Another opening bracket before the closing one means this one is text: in "<b <i>"
            // the first bracket is shown and only <i> acts as a tag. "<3" fails for want of a
            // letter.
            const bool tag = j > nameStart && std::iswalpha(static_cast<wint_t>(line[nameStart])) &&
                             end != std::wstring_view::npos &&
                             (nextOpen == std::wstring_view::npos || nextOpen > end);
            if (tag) {
                flush();
                const std::wstring name = Lower(line.substr(nameStart, j - nameStart));
                if (name == L"b" || name == L"strong")
                    markup.Bold(!closing);
                else if (name == L"i" || name == L"em")
                    markup.Italic(!closing);
                else if (name == L"u")
                    markup.Underline(!closing);
                else if (name == L"font") {
                    if (closing)
                        markup.FontClose();
                    else
                        markup.FontOpen(ColourAttribute(line.substr(j, end - j)));
                } else if (name == L"br") {
                    markup.LineBreak();
                }
                // Every other tag is hidden; its text shows.
                i = end;
                continue;
            }
        }
        run += c;
    }
    flush();
}

std::vector<SamiCue> ReadSubRip(std::wstring_view text, SubRipStats* stats) {
    // The views in lines point into this string, so it must outlive them.
    const std::wstring normalized = NormalizeLineEnds(text);
    std::vector<std::wstring_view> lines;
    const std::wstring_view all(normalized);
    // The <= lets a text that ends in a line break yield a last empty line, and an empty text one
    // empty line.
    for (size_t pos = 0; pos <= all.size();) {
        const size_t end = all.find(L'\n', pos);
        if (end == std::wstring_view::npos) {
            lines.push_back(all.substr(pos));
            break;
        }
        lines.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }

    SubRipStats local;
    std::vector<SamiCue> cues;
    size_t i = 0;
    while (i < lines.size()) {
        const Timing timing = ParseTiming(lines[i]);
        ++i;
        // Cue numbers and stray text before a time line are passed over here.
        if (timing.kind == TimingKind::None) continue;
        ++local.blocks;
        std::vector<std::wstring_view> body;
        while (i < lines.size()) {
            if (Trim(lines[i]).empty()) {
                // A blank line ends the cue unless more of its text follows.
                size_t next = i;
                while (next < lines.size() && Trim(lines[next]).empty())
                    ++next;
                // With "Hi", blank, "there", blank, "2", time line, the first blank is dropped and
                // "there" joins the cue; the second ends it, because a number line with a time
                // line below follows.
                if (StartsCue(lines, next)) {
                    i = next;
                    break;
                }
                i = next;
                continue;
            }
            if (StartsCue(lines, i)) break;
            body.push_back(lines[i]);
            ++i;
        }
        // Tested after the body was collected, so the text of an unreadable block is not taken for
        // anything else.
        if (timing.kind == TimingKind::Broken) {
            ++local.brokenTimes;
            continue;
        }
        int64_t start = timing.start, end = timing.end;
        // Tested before the start is cut: -1500 to 2000 becomes 0 to 2000, while -3000 to -1000 is
        // dropped. Such cues count in blocks but not in brokenTimes.
        if (end <= 0 || end <= start) continue; // nothing left to show
        if (start < 0) start = 0;
        // All lines of a cue share one markup, so a tag opened on one line may be closed on a
        // later one.
        CueMarkup markup;
        for (size_t k = 0; k < body.size(); ++k) {
            if (k) markup.LineBreak();
            AppendSubRipLine(Trim(body[k]), markup);
        }
        bool hasText = false;
        SamiCue cue;
        cue.start = start;
        cue.end = end;
        cue.markup = markup.Finish(&hasText);
        if (hasText) cues.push_back(std::move(cue));
    }
    if (stats) *stats = local;
    return cues;
}

} // namespace vek::subconv
