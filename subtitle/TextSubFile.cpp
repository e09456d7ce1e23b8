/*
 * Reads a text subtitle file into a list of timed texts. Open loads the bytes; OpenBytes finds
 * their encoding, decodes them into `text` and picks a reader by format number. The two bracketed
 * formats share ReadFrames, which rewrites their styling codes as "@@" marks and appends to `cues`
 * in file order. SubRip and SSA first collect entries with start and stop times, and
 * FlattenTimedTexts turns these into `cues`. Each reader walks `text` with NextLine, clears `cues`
 * first and returns false when it ends up with none.
 */
#include "subtitle/TextSubFile.h"

#include "platform/core/WinError.h"
#include "platform/text/Detect.h"
#include "platform/text/TextConv.h"
#include "subtitle/CodePages.h"
#include "subtitle/FileBytes.h"
#include "subtitle/FormatDetect.h"
#include "subtitle/TagTranslate.h"
#include "subtitle/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vek::subtitle {

namespace {
// In bytes; a file of exactly this size is still accepted by OpenBytes.
constexpr uint64_t kMaxFileSize = 9999999;
// Used when the caller's rate is not a positive finite number. Frame 24 then falls at 24000 /
// 23.976, cut to 1001 ms.
constexpr double kDefaultFrameRate = 23.976;
} // namespace

// Returns the Windows code page the mark stands for, or 0 without a mark. A mark is reported only
// if all its bytes are there, so DecodeMarkedText can subtract its length from the size.
UINT DetectByteOrderMark(const uint8_t* b, size_t n) {
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return 65001;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return 1201;
    // Has to come before the two-byte test below: the UTF-32 mark FF FE 00 00 starts with the
    // UTF-16 mark FF FE and would be taken for it.
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return 12000;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return 1200;
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return 12001;
    return 0;
}

std::wstring DecodeCodePageText(UINT codePage, const uint8_t* bytes, size_t size) {
    std::wstring out =
        vek::text::CodePageToWide(codePage, std::string_view(reinterpret_cast<const char*>(bytes), size));
    // Text ends at the first NUL; whatever follows it in the file is dropped.
    const size_t nul = out.find(L'\0');
    if (nul != std::wstring::npos) out.resize(nul);
    return out;
}

// Expects the code page DetectByteOrderMark found for these same bytes and skips the mark itself:
// two bytes for UTF-16, three for UTF-8, four for UTF-32.
std::wstring DecodeMarkedText(UINT bom, const uint8_t* bytes, size_t size) {
    std::wstring out;
    switch (bom) {
    case 1200:
        // Masking the lowest bit drops an odd last byte that is only half a unit: of 9 bytes, 7
        // follow the mark and 6 are decoded.
        out = vek::text::Utf16LeToWide(bytes + 2, (size - 2) & ~size_t{1});
        break;
    case 1201:
        out = vek::text::Utf16BeToWide(bytes + 2, (size - 2) & ~size_t{1});
        break;
    case 65001:
        return DecodeCodePageText(65001, bytes + 3, size - 3);
    case 12000:
    case 12001:
        return DecodeCodePageText(bom, bytes + 4, size - 4);
    default:
        return DecodeCodePageText(bom, bytes, size);
    }
    // The UTF-16 cases do not pass through DecodeCodePageText, so they need the same cut at the
    // first NUL here.
    const size_t nul = out.find(L'\0');
    if (nul != std::wstring::npos) out.resize(nul);
    return out;
}

// Hands out one line without its break and moves `position` behind it. For "a\r\nb" it gives "a"
// with position 3, then "b" with position 4, then false. Text that ends in a line feed gives no
// extra empty line, and a carriage return alone does not end a line.
bool NextLine(std::wstring_view text, size_t& position, std::wstring& line) {
    if (position >= text.size()) return false;
    const size_t lf = text.find(L'\n', position);
    // A last line without a line break is a line like the others.
    size_t end = lf == std::wstring_view::npos ? text.size() : lf;
    // Only the one carriage return right before the line feed goes; the test against `position`
    // keeps an empty line from reaching back into the line before it.
    if (lf != std::wstring_view::npos && end > position && text[end - 1] == L'\r') --end;
    line.assign(text.substr(position, end - position));
    position = lf == std::wstring_view::npos ? text.size() : lf + 1;
    return true;
}

bool CTextSubFile::Open(const std::wstring& path, uint32_t defaultColour, int format) {
    auto bytes = ReadFileBytes(path, kMaxFileSize);
    if (!bytes) return false;
    return OpenBytes(bytes->data(), bytes->size(), defaultColour, format);
}

// The encoding is settled in a fixed order: byte order mark, valid UTF-8, the forced page, then
// detection. `codePageUsed` is written only when there is no mark.
bool CTextSubFile::OpenBytes(const uint8_t* data, size_t size, uint32_t defaultColour, int format) {
    cues.clear();
    if (size > kMaxFileSize) return false;
    const UINT bom = DetectByteOrderMark(data, size);
    if (bom != 0) {
        text = DecodeMarkedText(bom, data, size);
    } else {
        UINT cp;
        // Text that reads as UTF-8 is UTF-8; the caller's pages are for text that does not.
        if (IsUtf8Text(data, size)) {
            cp = 65001;
        } else if (forcedCodePage >= 0) {
            cp = static_cast<UINT>(forcedCodePage);
        } else {
            vek::text::DetectEncodingInfo info{};
            INT scores = 1;
            // Detection looks at no more than the first 5000 bytes and has room for a single
            // candidate.
            INT window = static_cast<INT>(std::min<size_t>(size, 5000));
            const HRESULT hr =
                vek::text::DetectInputCodepage(MLDETECTCP_HTML, static_cast<DWORD>(defaultCodePage),
                                               reinterpret_cast<const char*>(data), &window, &info, &scores);
            // When detection itself fails, the system's ANSI code page is used and not the default
            // page.
            if (FAILED(hr)) {
                cp = GetACP();
            } else {
                cp = 0;
                if (hr == S_OK && info.nCodePage != 437) cp = info.nCodePage;
                // A detected page is believed only if it is one of the four East Asian ones or
                // UTF-8. A result such as 1252, or none at all, gives way to the caller's default
                // page.
                if (cp != 932 && cp != 936 && cp != 949 && cp != 950 && cp != 65001)
                    cp = static_cast<UINT>(defaultCodePage);
            }
        }
        codePageUsed = static_cast<int>(cp);
        text = DecodeCodePageText(cp, data, size);
    }
    // A format of -1 asks for detection from the decoded text; a number without a case below makes
    // the call fail.
    if (format == -1) format = DetectFormatInText(text);
    switch (format) {
    case 1:
        return ReadMicroDvd(defaultColour);
    case 2:
        return ReadSubRip(defaultColour);
    case 3:
        return ReadSsa(defaultColour);
    case 13:
        return ReadMpl2(defaultColour);
    default:
        return false;
    }
}

// Lines look like "{start}{end}text", with times in frames.
bool CTextSubFile::ReadMicroDvd(uint32_t defaultColour) {
    return ReadFrames(defaultColour, L'{', L'}', false);
}
// Lines look like "[start][end]text", with times in tenths of a second.
bool CTextSubFile::ReadMpl2(uint32_t defaultColour) {
    return ReadFrames(defaultColour, L'[', L']', true);
}

namespace {

int ClampToInt(double ms) {
    // The negated comparison also catches a value that is not a number, which compares false with
    // everything. Converting such a value, or one out of range, to int would be undefined.
    if (!(ms > static_cast<double>(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
    if (!(ms < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

// Milliseconds of a frame number, computed in 64 bits and kept within int.
int FrameToMs(int frame, double rate) {
    // Frame 240 at a rate of 25 gives 240000 / 25 = 9600 ms; fractions are cut off.
    return ClampToInt(static_cast<double>(static_cast<int64_t>(frame) * 1000) / rate);
}

// MPL2 counts tenths of a second.
int TenthsToMs(int tenths) {
    return ClampToInt(static_cast<double>(static_cast<int64_t>(tenths) * 100));
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
    return true;
}

} // namespace

// Reads one cue per line. Blank lines are skipped, but a line without a readable start number ends
// the whole read with false. `rate` can change on the way, and a new value holds from that line
// on.
bool CTextSubFile::ReadFrames(uint32_t defaultColour, wchar_t open, wchar_t close, bool tenths) {
    cues.clear();
    double rate = frameRate > 0 && std::isfinite(frameRate) ? frameRate : kDefaultFrameRate;
    const std::wstring first = std::wstring(1, open) + L"%d" + close + open + L"%d" + close;
    // Second form of the line head, for a cue without an end: "{100}{}text".
    const std::wstring second = std::wstring(1, open) + L"%d" + close + open + close;
    // Includes the opening delimiter because it is compared with the whole code; the plain codes
    // are compared with `name`, which leaves it out.
    const std::wstring colourCode = std::wstring(1, open) + L"c:$";
    const wchar_t* plainCodes[] = {L"f:", L"s:", L"h:", L"o:"};

    size_t pos = 0;
    std::wstring line;
    while (NextLine(text, pos, line)) {
        line = TrimWhite(line);
        if (line.empty()) continue;
        int values[2] = {0, 0};
        bool hasEnd = false;
        if (ScanFormat(line, first, values) == 2)
            hasEnd = true;
        else if (ScanFormat(line, second, values) < 1)
            return false;
        const int startFrame = values[0], endFrame = values[1];

        std::wstring_view body = line;
        // The text starts behind the second closing delimiter: in "{10}{20}Hi" the two are at 3
        // and 7, so the body starts at 8.
        const size_t c1 = line.find(close);
        const size_t c2 = c1 == std::wstring::npos ? std::wstring::npos : line.find(close, c1 + 1);
        if (c2 != std::wstring::npos) body = std::wstring_view(line).substr(c2 + 1);

        std::wstring out;
        bool colourNote = false;
        std::wstring yNotes; // letters of the line-local y codes seen so far in the cue
        size_t lineStart = 0;
        // Each round handles one display line, the part up to the next bar. In braces,
        // "{y:i}Hello|World" becomes "@@/Hello@@\", a line feed and "World".
        for (;;) {
            const size_t bar = body.find(L'|', lineStart);
            std::wstring_view display = body.substr(
                lineStart, bar == std::wstring_view::npos ? std::wstring_view::npos : bar - lineStart);
            // MPL2 line prefixes: "/" italic and "\" bold, for their display line.
            bool lineItalic = false, lineBold = false;
            // Repeated prefixes are removed, but each style is opened only once. Without tenths a
            // slash stays part of the text.
            while (tenths && !display.empty() && (display[0] == L'/' || display[0] == L'\\')) {
                if (display[0] == L'/' && !lineItalic) {
                    out += L"@@/";
                    lineItalic = true;
                } else if (display[0] == L'\\' && !lineBold) {
                    out += L"@@<";
                    lineBold = true;
                }
                display.remove_prefix(1);
            }
            size_t i = 0;
            while (i < display.size()) {
                const size_t o = display.find(open, i);
                if (o == std::wstring_view::npos) {
                    out.append(display.substr(i));
                    break;
                }
                out.append(display.substr(i, o - i));
                const size_t c = display.find(close, o + 1);
                // The code holds its opening delimiter but not the closing one. Without a closing
                // delimiter it runs to the end of the display line.
                const std::wstring_view code =
                    display.substr(o, c == std::wstring_view::npos ? std::wstring_view::npos : c - o);
                i = c == std::wstring_view::npos ? display.size() : c + 1;
                // A code in lower case holds for its display line only and must be undone at the
                // next bar; in upper case it lasts to the end of the cue.
                const bool local = code.size() > 1 && code[1] >= L'a' && code[1] <= L'z';
                const std::wstring_view name = code.substr(1);
                if (StartsWithNoCase(code, colourCode)) {
                    // Starts at the default colour, as the mark below is written whether or not a
                    // number was read.
                    uint32_t value = defaultColour;
                    ScanHex(code.substr(colourCode.size()), value);
                    out += ColourMark(value);
                    if (local) colourNote = true;
                } else if (std::any_of(std::begin(plainCodes), std::end(plainCodes),
                                       [&](const wchar_t* p) { return StartsWithNoCase(name, p); })) {
                    // font, size and the others are not kept
                } else if (StartsWithNoCase(name, L"y:")) {
                    // One code can carry several letters: "{y:b,i}" gives "@@<@@/". Searching the
                    // whole code does no harm because its start "{y:" contains none of the three.
                    const std::wstring lower = AsciiLower(code);
                    for (wchar_t letter : {L'b', L'i', L'u'}) {
                        if (lower.find(letter) == std::wstring::npos) continue;
                        out += letter == L'b' ? L"@@<" : letter == L'i' ? L"@@/" : L"@@_";
                        if (local) yNotes.push_back(letter);
                    }
                } else {
                    out.append(code); // unknown codes show as text, without their closing delimiter
                }
            }
            // Nothing is closed after the last display line, since the cue's text ends there.
            if (bar == std::wstring_view::npos) break;
            if (lineItalic) out += L"@@\\";
            if (lineBold) out += L"@@>";
            if (colourNote) out += ColourMark(defaultColour);
            for (wchar_t letter : yNotes)
                out += letter == L'b' ? L"@@>" : letter == L'i' ? L"@@\\" : L"@@-";
            out += L'\n';
            colourNote = false;
            lineStart = bar + 1;
        }

        // A line such as "{1}{1}25.000" carries the frame rate. It is read before the times below
        // are computed, so the new rate already applies to this line, which is stored like the
        // others.
        if (!tenths && startFrame == 1 && endFrame == 1 && hasEnd) {
            float value = 0;
            // A frame-rate line of 0 (or one that is not a number) would make every time infinite.
            if (ScanFloat(body, value) && std::isfinite(value) && value != 0.0f) rate = value;
        }
        auto toMs = [&](int value) { return tenths ? TenthsToMs(value) : FrameToMs(value, rate); };
        // A cue is stored as up to two entries: its text at the start time and an empty text at
        // the end time. A cue without an end adds only the first.
        cues.push_back(SSubText{toMs(startFrame), out});
        if (hasEnd) cues.push_back(SSubText{toMs(endFrame), std::wstring()});
    }
    return !cues.empty();
}

} // namespace vek::subtitle

namespace vek::subtitle {

namespace {
// "h:mm:ss,mmm" (also "." or ":" before the milliseconds) from `pos`; moves past it.
bool ReadSubRipTime(std::wstring_view line, size_t& pos, int& ms) {
    // Reads hours, minutes, seconds and milliseconds in turn, with white space allowed before each
    // number. "00:01:02,500" gives 62500. The last part is a plain count of milliseconds, so
    // "1:2:3.4" ends in 4 ms, not 400.
    int parts[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        while (pos < line.size() && IsWhite(line[pos]))
            ++pos;
        size_t used = 0;
        if (!ScanInt(line.substr(pos), parts[k], &used) || used == 0) return false;
        pos += used;
        if (k < 3) {
            if (pos >= line.size()) return false;
            const wchar_t sep = line[pos];
            // A comma or full stop is accepted only after the seconds; a colon is accepted after
            // any of the first three parts.
            if (!(sep == L':' || (k == 2 && (sep == L',' || sep == L'.')))) return false;
            ++pos;
        }
    }
    // The sum is built in 64 bits and then clamped: 600 hours are 2160000000 ms, more than an int
    // holds.
    const int64_t value =
        int64_t{parts[0]} * 3600000 + int64_t{parts[1]} * 60000 + int64_t{parts[2]} * 1000 + parts[3];
    ms = static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return true;
}

// Characters between the first time and the arrow, or after the second time, are ignored. `start`
// may already be written when the result is false, so callers use it only on true.
bool ReadSubRipTimeLine(std::wstring_view line, int& start, int& stop) {
    size_t pos = 0;
    if (!ReadSubRipTime(line, pos, start)) return false;
    const size_t arrow = line.find(L"-->", pos);
    if (arrow == std::wstring_view::npos) return false;
    pos = arrow + 3;
    return ReadSubRipTime(line, pos, stop);
}

// "h:mm:ss.cc" of an SSA event.
bool ReadSsaTime(std::wstring_view field, int& ms) {
    int h = 0, m = 0, s = 0, cs = 0;
    int values[4] = {0, 0, 0, 0};
    // All four numbers must be there. The last counts hundredths: "0:01:02.50" gives 60000 + 2000
    // + 500 = 62500.
    if (ScanFormat(field, L"%d:%d:%d.%d", values) != 4) return false;
    h = values[0], m = values[1], s = values[2], cs = values[3];
    const int64_t value = int64_t{h} * 3600000 + int64_t{m} * 60000 + int64_t{s} * 1000 + int64_t{cs} * 10;
    ms = static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return true;
}
} // namespace

// Looks only for time lines, so counters and stray lines between cues are passed over. Lines after
// a time line form the text until a blank line or another time line.
bool CTextSubFile::ReadSubRip(uint32_t defaultColour) {
    cues.clear();
    std::vector<TimedText> texts;
    size_t pos = 0;
    std::wstring line;
    int order = 0;
    while (NextLine(text, pos, line)) {
        int start = 0, stop = 0;
        if (!ReadSubRipTimeLine(line, start, stop)) continue;
        std::wstring body;
        // The inner loop reads ahead with its own position, and `pos` follows only for lines taken
        // into the text. A time line that ends the text is therefore read again by the outer loop
        // and starts the next cue.
        size_t after = pos;
        while (NextLine(text, after, line)) {
            if (TrimWhite(line).empty()) break;
            int s2 = 0, e2 = 0;
            if (ReadSubRipTimeLine(line, s2, e2)) break;
            pos = after;
            if (!body.empty()) body += L'\n';
            body += line;
        }
        texts.push_back(TimedText{start, stop, order++, TranslateHtmlTags(body, defaultColour)});
    }
    cues = FlattenTimedTexts(std::move(texts));
    return !cues.empty();
}

bool CTextSubFile::ReadSsa(uint32_t defaultColour) {
    cues.clear();
    // The field order that applies until a format line in the events section replaces it.
    std::vector<std::wstring> fields = {L"layer",   L"start",   L"end",     L"style",  L"name",
                                        L"marginl", L"marginr", L"marginv", L"effect", L"text"};
    std::vector<TimedText> texts;
    bool inEvents = false;
    int order = 0;
    size_t pos = 0;
    std::wstring line;
    auto indexOf = [&](std::wstring_view name) -> int {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == name) return static_cast<int>(i);
        return -1;
    };
    while (NextLine(text, pos, line)) {
        const std::wstring trimmed = TrimWhite(line);
        if (!trimmed.empty() && trimmed[0] == L'[') {
            // Other sections can have format lines of their own, which must not replace the field
            // order; the flag keeps them out. Dialogue lines are accepted whatever the section.
            inEvents = EqualsNoCaseAscii(trimmed, L"[events]");
            continue;
        }
        if (inEvents && StartsWithNoCaseAscii(trimmed, L"format:")) {
            fields.clear();
            std::wstring_view rest = std::wstring_view(trimmed).substr(7);
            for (;;) {
                const size_t comma = rest.find(L',');
                // Names are trimmed and put in lower case so that the exact comparison in indexOf
                // finds them.
                fields.push_back(AsciiLower(TrimWhite(rest.substr(0, comma))));
                if (comma == std::wstring_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            continue;
        }
        if (!StartsWithNoCaseAscii(trimmed, L"dialogue:")) continue;
        const int textIndex = indexOf(L"text"), startIndex = indexOf(L"start"), endIndex = indexOf(L"end");
        if (textIndex < 0 || startIndex < 0 || endIndex < 0) continue;
        // The text is the last field and may hold commas of its own.
        std::wstring_view rest = std::wstring_view(trimmed).substr(9);
        std::vector<std::wstring_view> values;
        // Splits at one comma fewer than there are fields and leaves the remainder whole: with ten
        // fields, nine commas are used and "Hello, world" stays together. The pieces are views
        // into `trimmed`, which outlives them.
        for (size_t i = 0; i + 1 < fields.size(); ++i) {
            const size_t comma = rest.find(L',');
            if (comma == std::wstring_view::npos) break;
            values.push_back(rest.substr(0, comma));
            rest.remove_prefix(comma + 1);
        }
        values.push_back(rest);
        // Too few commas leave fewer values than fields, and the line is skipped. So is one where
        // the text is not the last field, as its commas could not be told from separators.
        if (values.size() != fields.size() || textIndex != static_cast<int>(fields.size()) - 1) continue;
        int start = 0, stop = 0;
        if (!ReadSsaTime(TrimWhite(values[static_cast<size_t>(startIndex)]), start) ||
            !ReadSsaTime(TrimWhite(values[static_cast<size_t>(endIndex)]), stop))
            continue;
        texts.push_back(TimedText{start, stop, order++, TranslateAssText(values.back(), defaultColour)});
    }
    cues = FlattenTimedTexts(std::move(texts));
    return !cues.empty();
}

} // namespace vek::subtitle
