/*
 * Turns text with inline marks into positioned runs of one style each and paints them with GDI+.
 * Marks such as "@@b" first become commands introduced by control characters; Layout then walks
 * the text, measures it with a GDI font, and fills the runs and the per-line heights and widths.
 * SetSelection marks character ranges on those runs, and Draw paints them, so Layout has to come
 * first and a new Layout discards the selection. In gdiMode both layout and drawing go to separate
 * GDI routines instead.
 */
#include "common/YDrawText.h"

#include "common/ShellHelpers.h"
#include "common/YXmp.h"

#include <algorithm>
#include <cwctype>
#include <memory>

namespace Yul {

namespace {

// The two command introducers: BEL for text colour, size, style and bracketed links, BS for the
// background colour and link elements.
constexpr wchar_t kBel = 7;
constexpr wchar_t kBs = 8;

// Indexed by letter, from 'a' at 0 to 'z' at 25, as opaque ARGB: 'b' is blue and 'r', at index 17,
// is red.
constexpr Gdiplus::ARGB kPalette[26] = {
    0xFF9932CC, 0xFF0000FF, 0xFFFF7F50, 0xFF1E90FF, 0xFFFF00FF, 0xFF228B22, 0xFF006400,
    0xFFFF69B4, 0xFF4B0082, 0xFF6A5ACD, 0xFFB22222, 0xFFF08080, 0xFF800000, 0xFF000000,
    0xFF808000, 0xFF800080, 0xFF00CED1, 0xFFFF0000, 0xFF2E8B57, 0xFF008080, 0xFF8A2BE2,
    0xFFEE82EE, 0xFFA52A2A, 0xFFFF6347, 0xFF000080, 0xFFDC143C,
};

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Bits that combine in a run's style; DrawRun also reads bit 8 there, as strikeout.
constexpr int kUnderline = 1, kBold = 2, kItalic = 4;

} // namespace

YDrawText::YDrawText() = default;

YDrawText::~YDrawText() {
    // The DC's original font goes back first, because a font must not be deleted while it is
    // selected into a DC.
    if (m_measureDC) {
        if (m_previousFont) SelectObject(m_measureDC, m_previousFont);
        DeleteDC(m_measureDC);
    }
    if (m_measureFont) DeleteObject(m_measureFont);
}

// Upper and lower case give the same colour; anything but an ASCII letter gives 0, which is fully
// transparent.
Gdiplus::ARGB YDrawText::PaletteColor(wchar_t letter) {
    if (!IsAsciiLetter(letter)) return 0;
    return kPalette[std::towlower(letter) - L'a'];
}

// Converts at 96 pixels per inch; adding 36, half the divisor, rounds to the nearest pixel. For 11
// points, (1056 + 36) / 72 gives 15.
int YDrawText::PointsToPixels(int points) {
    return (points * 96 + 36) / 72;
}

bool YDrawText::ReadHexArgument(const std::wstring& text, size_t at, size_t count, int& value) {
    value = 0;
    // Subtracting instead of adding keeps the check from overflowing with a large `count`.
    if (at > text.size() || count > text.size() - at) return false;
    for (size_t k = 0; k < count; ++k) {
        const wchar_t c = text[at + k];
        int digit;
        if (c >= L'0' && c <= L'9') {
            digit = c - L'0';
        } else if (c >= L'a' && c <= L'f') {
            digit = c - L'a' + 10;
        } else if (c >= L'A' && c <= L'F') {
            digit = c - L'A' + 10;
        } else {
            return false;
        }
        // "1A" gives 1 * 16 + 10 = 26. After a failure `value` may hold the digits read so far, so
        // callers must look at the result first.
        value = value * 16 + digit;
    }
    return true;
}

std::wstring YDrawText::ConvertMarkup(const std::wstring& text) {
    return MarksToCommands(text, false);
}

std::wstring YDrawText::TranslateMarkup(const std::wstring& text) {
    return MarksToCommands(text, true);
}

std::wstring YDrawText::MarksToCommands(const std::wstring& text, bool completeArguments) {
    // Text without a doubled '@' or '#' is returned as it is, including any control characters it
    // already carries.
    if (text.find(L"@@") == std::wstring::npos && text.find(L"##") == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const wchar_t c = text[i];
        if ((c == L'@' || c == L'#') && i + 2 < n && text[i + 1] == c) {
            const wchar_t m = text[i + 2];
            // The hex digits a mark takes after it ("$" two, "^" six).
            size_t digits = 0;
            bool command;
            if (c == L'@') {
                command = IsAsciiLetter(m) || (m >= L'1' && m <= L'9') || m == L'$' || m == L'^' ||
                          m == L'*' || m == L'_' || m == L'-' || m == L'<' || m == L'>' || m == L'/' ||
                          m == L'\\';
                digits = m == L'$' ? 2 : m == L'^' ? 6 : 0;
            } else {
                command = IsAsciiLetter(m) || m == L'^' || m == L'<';
                digits = m == L'^' ? 6 : 0;
            }
            // The control's build takes a "$" or "^" mark only with all of its
            // digits there, and copies them as they stand; the program's build
            // takes the mark alone and reads on through the digits.
            if (!completeArguments) digits = 0;
            // With completeArguments, "@@$1" is one digit short (2 + 2 is not below 4) and stays
            // literal. Without it, the mark becomes BEL and '$', and the "1" follows as ordinary
            // text for Layout to judge.
            if (command && i + 2 + digits < n) {
                out += c == L'@' ? kBel : kBs;
                out += IsAsciiLetter(m) ? static_cast<wchar_t>(std::towlower(m)) : m;
                out.append(text, i + 3, digits);
                i += 3 + digits;
                continue;
            }
            // Not a mark: a literal character, and the scan goes on at the second one.
        }
        // Moving on by one character lets a mark start at the second sign: "@@@b" gives a literal
        // '@' and then the command for 'b'.
        out += c;
        ++i;
    }
    return out;
}

std::wstring YDrawText::Face() const {
    return faceName.empty() ? GetDefaultUiFontFace() : faceName;
}

HFONT YDrawText::MakeMeasuringFont(int size, int style) const {
    // A negative height asks GDI for the character height without internal leading; 12 points
    // become -16.
    const int height = -static_cast<int>(size * 96.0 / 72.0 + 0.5);
    // boldAll and kUnderlineAll are applied here and again in DrawRun, so that measuring and
    // painting use the same weight and underline. m_flags must be set before a font is made.
    const bool bold = (style & kBold) || boldAll;
    const bool underline = (style & kUnderline) || (m_flags & kUnderlineAll);
    return CreateFontW(height, 0, 0, 0, bold ? 900 : 400, (style & kItalic) ? TRUE : FALSE,
                       underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, Face().c_str());
}

// Lays the text out character by character, breaking lines at any character rather than between
// words. The result is the summed width of the characters on all lines, not the width of the
// widest line.
int YDrawText::Layout(const std::wstring& source, int wrapWidth, int lineSpacing, UINT flags,
                      BOOL relayoutOnly, int firstLineOffset, BOOL convertMarkup) {
    if (gdiMode) return LayoutGdi(source, wrapWidth, lineSpacing, flags, relayoutOnly, firstLineOffset, convertMarkup);
    // A relayout keeps the existing runs when a new width cannot change them: there are none, or a
    // single run has no less room than before or still fits. A run 120 wide laid out for 300 is
    // kept at 150. Otherwise `source` is laid out in full, so it must be passed in either case.
    if (relayoutOnly && (m_runs.empty() || (m_runs.size() == 1 &&
                                            (wrapWidth >= m_wrapWidth || wrapWidth >= m_runs[0].width)))) {
        m_wrapWidth = wrapWidth;
        return m_totalWidth;
    }
    const std::wstring text = convertMarkup ? ConvertMarkup(source) : source;

    m_runs.clear();
    m_lineHeights.clear();
    m_lineWidths.clear();
    m_wrapWidth = wrapWidth;
    m_lineSpacing = lineSpacing;
    m_flags = flags;
    // Zero means no new value: the offset of an earlier layout stays in force.
    if (firstLineOffset != 0) m_firstLineOffset = firstLineOffset;
    m_totalWidth = 0;
    m_charCount = 0;

    int size = baseSize;
    int style = 0;
    Gdiplus::ARGB color = textColor;
    Gdiplus::ARGB background = backColor;
    Gdiplus::ARGB colorBeforeLink = color;
    int pen = 0;
    int line = 0;
    int lineChars = 0;
    // Heights and widths gain an entry together, one for each line, so `line` is a valid index
    // into both. Even empty text has one line.
    m_lineHeights.push_back(PointsToPixels(size));
    m_lineWidths.push_back(0);

    HDC screen = GetDC(nullptr);
    m_measureDC = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    // Must follow each change of size or style, since characters are measured with whatever font
    // the DC holds. The new font is selected before the old one is deleted, and the font first
    // displaced is kept for restoring the DC.
    auto selectFont = [&] {
        HFONT font = MakeMeasuringFont(size, style);
        HGDIOBJ previous = SelectObject(m_measureDC, font);
        if (!m_previousFont) m_previousFont = previous;
        if (m_measureFont) DeleteObject(m_measureFont);
        m_measureFont = font;
    };
    selectFont();

    STextDesc run;
    // A run records the pen position, line and style at its start. Commands therefore close the
    // current run, change the state, and then start a new one; doing it in another order would
    // give text the wrong style.
    auto startRun = [&] {
        run = STextDesc{};
        run.x = pen;
        run.size = size;
        run.color = color;
        run.backColor = background;
        run.line = line;
        run.style = style;
    };
    auto closeRun = [&] {
        // Empty runs are dropped, so commands in a row leave no trace in m_runs.
        if (!run.text.empty()) m_runs.push_back(run);
        startRun();
    };
    auto newLine = [&] {
        closeRun();
        ++line;
        lineChars = 0;
        m_lineHeights.push_back(PointsToPixels(size));
        m_lineWidths.push_back(0);
        // closeRun has just started a run with the old pen and line, so both are corrected here.
        // Later lines begin to the left of the first by the offset: with 20, they start at -20.
        pen = -m_firstLineOffset;
        run.x = pen;
        run.line = line;
    };
    auto growLine = [&](int charHeight) {
        const int spacing = m_lineSpacing == kAutoSpacing ? charHeight / 4 : m_lineSpacing;
        // A line only grows, to its tallest character plus spacing. With automatic spacing, a
        // character 16 high asks for 16 + 4 = 20.
        m_lineHeights.back() = std::max(m_lineHeights.back(), charHeight + spacing);
    };
    auto addChar = [&](wchar_t c) {
        SIZE extent{};
        // The '&' of a hotkey is not drawn, so it gets height but no width. It still counts in the
        // run's text, and selection indexes include it.
        if (c == L'&' && (m_flags & kHotkeyPrefix)) {
            TEXTMETRICW tm{};
            GetTextMetricsW(m_measureDC, &tm);
            extent.cy = tm.tmHeight;
        } else {
            GetTextExtentPoint32W(m_measureDC, &c, 1, &extent);
        }
        // A character wider than the whole line still goes on a line of its own
        // instead of leaving an empty line before it.
        if (!(m_flags & kSingleLine) && pen + extent.cx > m_wrapWidth && lineChars > 0) newLine();
        ++lineChars;
        growLine(extent.cy);
        m_lineWidths.back() += extent.cx;
        run.width += extent.cx;
        pen += extent.cx;
        m_totalWidth += extent.cx;
        run.text += c;
        ++run.count;
        ++m_charCount;
    };
    startRun();

    size_t i = 0;
    while (i < text.size()) {
        const wchar_t c = text[i];
        if ((c == kBel || c == kBs) && i + 1 >= text.size()) break; // a command with nothing after it
        if (c == kBel) {
            closeRun();
            const wchar_t m = text[i + 1];
            i += 2;
            int value = 0;
            if (IsAsciiLetter(m)) {
                color = PaletteColor(m);
            } else if (m >= L'1' && m <= L'9') {
                // Digits step up from the base size by three points: with a base of 9, '1' gives 9
                // and '4' gives 18.
                size = baseSize + 3 * (m - L'1');
                selectFont();
            } else if (m == L'$') {
                // When the digits are missing or malformed, the size stays and `i` is left just
                // after the '$', so the characters there appear as text.
                if (ReadHexArgument(text, i, 2, value)) {
                    size = value;
                    i += 2;
                    selectFont();
                }
            } else if (m == L'^') {
                if (ReadHexArgument(text, i, 6, value)) {
                    color = 0xFF000000u | static_cast<Gdiplus::ARGB>(value);
                    i += 6;
                }
            } else if (m == L'*') {
                // Resets the text's style, size and colour; the background stays as it is.
                style = 0;
                size = baseSize;
                color = textColor;
                selectFont();
            } else if (m == L'_' || m == L'-') {
                style = m == L'_' ? (style | kUnderline) : (style & ~kUnderline);
                selectFont();
            } else if (m == L'<' || m == L'>') {
                style = m == L'<' ? (style | kBold) : (style & ~kBold);
                selectFont();
            } else if (m == L'/' || m == L'\\') {
                style = m == L'/' ? (style | kItalic) : (style & ~kItalic);
                selectFont();
            } else if (m == L'[') {
                // The address runs to '|' when one comes before the next ']'.
                const size_t bar = text.find(L'|', i);
                const size_t close = text.find(L']', i);
                std::wstring address;
                // MarksToCommands produces no '[' or ']' command, so these links come from text
                // that already holds the control characters. Without a '|' the address is empty
                // and the text is shown in the link colour.
                if (bar != std::wstring::npos && (close == std::wstring::npos || bar < close)) {
                    address = text.substr(i, bar - i);
                    i = bar + 1;
                }
                colorBeforeLink = color;
                color = kLinkColor;
                startRun();
                run.link = address;
                // Skips the startRun at the end of this branch, which would wipe the link just
                // stored.
                continue;
            } else if (m == L']') {
                color = colorBeforeLink;
            } else {
                // An unknown command loses its introducer, and the character itself is shown as
                // text.
                startRun();
                addChar(m);
                continue;
            }
            startRun();
            continue;
        }
        if (c == kBs) {
            closeRun();
            const wchar_t m = text[i + 1];
            i += 2;
            int value = 0;
            if (IsAsciiLetter(m)) {
                background = PaletteColor(m);
            } else if (m == L'^') {
                if (ReadHexArgument(text, i, 6, value)) {
                    background = 0xFF000000u | static_cast<Gdiplus::ARGB>(value);
                    i += 6;
                }
            } else if (m == L'<') {
                // The element is rebuilt so that it parses as closed XML: <Link Text="A" Url="u">
                // becomes <Link Text="A" Url="u"/>, while one that already ends in "/>" gets no
                // second slash. The first '>' ends it, so an attribute value cannot contain that
                // character.
                const size_t end = text.find(L'>', i);
                std::wstring element =
                    L"<" + text.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
                i = end == std::wstring::npos ? text.size() : end + 1;
                if (element.size() < 2 || element[element.size() - 1] != L'/') element += L'/';
                element += L'>';
                YXmp reader;
                std::wstring linkText, url;
                // An element that does not parse, is not a Link or lacks an attribute is dropped
                // with its text; layout goes on behind it.
                if (reader.LoadText(element) && reader.root && reader.root->GetName() == L"Link" &&
                    reader.root->GetAttribute(L"Text", linkText) && reader.root->GetAttribute(L"Url", url)) {
                    startRun();
                    // Only this run takes the link colour. `color` is untouched, so the following
                    // text continues as before.
                    run.color = kLinkColor;
                    run.link = url;
                    run.text = L" " + linkText + L" ";
                    run.count = static_cast<int>(run.text.size());
                    run.width = GetTextWidth(m_measureDC, run.text.c_str());
                    SIZE extent{};
                    GetTextExtentPoint32W(m_measureDC, run.text.c_str(), static_cast<int>(run.text.size()),
                                          &extent);
                    if (!(m_flags & kSingleLine) && pen + run.width > m_wrapWidth && lineChars > 0) {
                        // A link moves to the next line whole and is not broken. Its run is set
                        // aside and the text emptied first, because newLine closes the current run
                        // and would otherwise store the link on the old line.
                        STextDesc link = run;
                        run.text.clear();
                        newLine();
                        link.x = pen;
                        link.line = line;
                        run = link;
                    }
                    growLine(extent.cy);
                    m_lineWidths.back() += run.width;
                    pen += run.width;
                    m_totalWidth += run.width;
                    m_charCount += run.count;
                    // Counts as one here, which is enough: lineChars only tells whether the line
                    // already holds something.
                    ++lineChars;
                    closeRun();
                    continue;
                }
            } else {
                startRun();
                addChar(m);
                continue;
            }
            startRun();
            continue;
        }
        ++i;
        // In single-line mode a line feed is not a break and goes through addChar like other
        // characters.
        if (c == L'\n' && !(m_flags & kSingleLine)) {
            newLine();
            continue;
        }
        addChar(c);
    }
    closeRun();

    // The next layout creates its own DC, so the remembered font must be cleared with this one; it
    // belongs to the DC being deleted.
    if (m_measureDC) {
        if (m_previousFont) SelectObject(m_measureDC, m_previousFont);
        DeleteDC(m_measureDC);
        m_measureDC = nullptr;
        m_previousFont = nullptr;
    }
    if (m_measureFont) {
        DeleteObject(m_measureFont);
        m_measureFont = nullptr;
    }
    // Line positions can be worked out only now, as a line may grow after its first runs are
    // stored. Heights of 20, 25 and 20 give tops of 0, 20 and 45 and a total of 65.
    m_totalHeight = 0;
    std::vector<int> tops;
    for (int h : m_lineHeights) {
        tops.push_back(m_totalHeight);
        m_totalHeight += h;
    }
    for (auto& r : m_runs)
        r.y = tops[static_cast<size_t>(r.line)];
    return m_totalWidth;
}

// Both ends are inclusive character indexes counted through the runs in order; line breaks have no
// index. With runs of 5 and 4 characters, a selection from 3 to 6 marks 3 to 4 in the first and 0
// to 1 in the second. A negative `first` or a reversed range clears the selection.
void YDrawText::SetSelection(int first, int last) {
    int index = 0;
    for (auto& run : m_runs) {
        const int begin = index, end = index + run.count - 1;
        index += run.count;
        if (first < 0 || last < first || last < begin || first > end) {
            run.selStart = run.selEnd = -1;
            run.selLimit = -1;
            continue;
        }
        run.selStart = std::max(first, begin) - begin;
        run.selEnd = std::min(last, end) - begin;
        run.selLimit = run.count - 1;
    }
}

// Translates DrawText-style format bits into GDI+ settings. Where bits conflict, the one tested
// first wins: centre over far alignment, and character ellipsis over word over path.
void YDrawText::ApplyDrawFlags(Gdiplus::StringFormat& format, UINT drawFlags) {
    INT formatFlags = 0;
    if (drawFlags & 0x20) formatFlags |= Gdiplus::StringFormatFlagsNoWrap;
    if (drawFlags & 0x100) formatFlags |= Gdiplus::StringFormatFlagsNoClip;
    if (drawFlags & 0x20000) formatFlags |= Gdiplus::StringFormatFlagsDirectionRightToLeft;
    format.SetFormatFlags(formatFlags);
    format.SetAlignment(drawFlags & 0x1   ? Gdiplus::StringAlignmentCenter
                        : drawFlags & 0x2 ? Gdiplus::StringAlignmentFar
                                          : Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(drawFlags & 0x4   ? Gdiplus::StringAlignmentCenter
                            : drawFlags & 0x8 ? Gdiplus::StringAlignmentFar
                                              : Gdiplus::StringAlignmentNear);
    format.SetHotkeyPrefix(drawFlags & 0x800      ? Gdiplus::HotkeyPrefixNone
                           : drawFlags & 0x100000 ? Gdiplus::HotkeyPrefixHide
                                                  : Gdiplus::HotkeyPrefixShow);
    if (drawFlags & 0x8000) {
        format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    } else if (drawFlags & 0x40000) {
        format.SetTrimming(Gdiplus::StringTrimmingEllipsisWord);
    } else if (drawFlags & 0x4000) {
        format.SetTrimming(Gdiplus::StringTrimmingEllipsisPath);
    } else {
        format.SetTrimming(Gdiplus::StringTrimmingNone);
    }
}

void YDrawText::Draw(HDC dc, int x, int y, int height) {
    if (gdiMode) {
        DrawGdi(dc, x, y, height);
        return;
    }
    Gdiplus::Graphics graphics(dc);
    if (graphics.GetLastStatus() != Gdiplus::Ok) return;
    Draw(graphics, x, y, height);
}

void YDrawText::Draw(Gdiplus::Graphics& graphics, int x, int y, int height) {
    if (gdiMode) {
        // The Graphics object must not be used while its DC is handed out, so the DC is released
        // before returning.
        HDC dc = graphics.GetHDC();
        if (!dc) return;
        DrawGdi(dc, x, y, height);
        graphics.ReleaseHDC(dc);
        return;
    }
    if (height == -1) height = defaultHeight;
    if (m_flags & kFillBackground) {
        Gdiplus::SolidBrush brush{Gdiplus::Color(backColor)};
        graphics.FillRectangle(&brush, x, y, m_wrapWidth, height);
    }
    for (const auto& run : m_runs)
        DrawRun(graphics, run, x, y, height);
}

void YDrawText::DrawRun(Gdiplus::Graphics& graphics, const STextDesc& run, int x, int y, int height) {
    int fontStyle = 0;
    if ((run.style & kBold) || boldAll) fontStyle |= Gdiplus::FontStyleBold;
    if (run.style & kItalic) fontStyle |= Gdiplus::FontStyleItalic;
    if ((run.style & kUnderline) || (m_flags & kUnderlineAll)) fontStyle |= Gdiplus::FontStyleUnderline;
    if (run.style & 8) fontStyle |= Gdiplus::FontStyleStrikeout;
    const std::wstring face = Face();
    Gdiplus::Font font(face.c_str(), static_cast<Gdiplus::REAL>(run.size), fontStyle, Gdiplus::UnitPoint);
    if (font.GetLastStatus() != Gdiplus::Ok) return;

    const size_t line = static_cast<size_t>(run.line);
    const int lineHeight = line < m_lineHeights.size() ? m_lineHeights[line] : 0;
    const int lineWidth = line < m_lineWidths.size() ? m_lineWidths[line] : 0;
    const float top = static_cast<float>(y + run.y + lineHeight) - font.GetHeight(&graphics);
    float left = static_cast<float>(x + run.x);
    // The shift comes from the whole line's width, so the runs of a line move together: 120 in a
    // width of 200 gives 40. A line wider than the space is not centred.
    if ((m_flags & kCenter) && m_wrapWidth - lineWidth >= 0) {
        left += static_cast<float>((m_wrapWidth - lineWidth) / 2);
    } else if (m_flags & kRight) {
        left += static_cast<float>(m_wrapWidth - lineWidth);
    }
    const float right = static_cast<float>(x + m_wrapWidth);
    const float bottom = static_cast<float>(y + height);
    // In single-line mode a run with less than 12 pixels left before the right edge is skipped.
    if ((m_flags & kSingleLine) && right - left < 12.0f) return;

    UINT drawFlags = 0x20 | 0x100; // single line, no clipping
    if (!(m_flags & kHotkeyPrefix)) drawFlags |= 0x800;
    if (m_flags & kEndEllipsis) drawFlags |= 0x8000;
    if ((m_flags & kVCenter) && (m_flags & kSingleLine)) drawFlags |= 0x4;
    Gdiplus::StringFormat format;
    ApplyDrawFlags(format, drawFlags);

    const Gdiplus::RectF box(left, top, right - left, bottom - top);
    const WCHAR* chars = run.text.c_str();
    const INT count = static_cast<INT>(run.text.size());
    if (run.selStart < 0 || run.selEnd < run.selStart) {
        Gdiplus::SolidBrush brush{Gdiplus::Color(run.color)};
        graphics.DrawString(chars, count, &font, box, &format, &brush);
        return;
    }

    Gdiplus::ARGB selBack, selText;
    if ((viewFlags & 2) && !(viewFlags & 1)) {
        selBack = 0xFFC8C8C8;
        selText = run.color;
    } else {
        // The XOR inverts red, green and blue and keeps alpha: 0xFF0000FF becomes 0xFFFFFF00.
        selBack = (run.backColor ^ 0x00FFFFFF);
        selText = (run.color ^ 0x00FFFFFF);
    }
    // The inclusive selection becomes a half-open range limited to the text: 2 to 4 gives first 2
    // and last 5, so the pieces are 0 to 2, 2 to 5 and 5 to the end.
    const int first = std::clamp(run.selStart, 0, count);
    const int last = std::clamp(run.selEnd + 1, first, count);
    auto measure = [&](int from, int n) {
        if (n <= 0) return 0.0f;
        Gdiplus::RectF bounds;
        // The very wide layout box keeps line width from limiting the measurement.
        graphics.MeasureString(chars + from, n, &font, Gdiplus::RectF(0, 0, 100000.0f, 1000.0f), &format,
                               &bounds);
        return bounds.Width;
    };
    // Paints part of the run and returns where the next part starts; an empty part leaves the
    // position unchanged, so callers need not test for it.
    auto drawPiece = [&](int from, int n, float at, Gdiplus::ARGB back, Gdiplus::ARGB fore, bool fill) {
        if (n <= 0) return at;
        const float w = measure(from, n);
        const Gdiplus::RectF piece(at, top, std::max(0.0f, right - at), bottom - top);
        if (fill) {
            Gdiplus::SolidBrush backBrush{Gdiplus::Color(back)};
            graphics.FillRectangle(&backBrush, at, top, w, font.GetHeight(&graphics));
        }
        Gdiplus::SolidBrush brush{Gdiplus::Color(fore)};
        graphics.DrawString(chars + from, n, &font, piece, &format, &brush);
        return at + w;
    };
    if (viewFlags & 1) {
        // The red highlight: drawn twice, one pixel apart, without a background.
        float at = drawPiece(0, first, left, run.backColor, run.color, first != 0 || last != count);
        const float w = measure(first, last - first);
        Gdiplus::SolidBrush red{Gdiplus::Color(0xFFFF3232)};
        for (int dx = 0; dx < 2; ++dx) {
            const Gdiplus::RectF piece(at + static_cast<float>(dx), top, std::max(0.0f, right - at),
                                       bottom - top);
            graphics.DrawString(chars + first, last - first, &font, piece, &format, &red);
        }
        drawPiece(last, count - last, at + w, run.backColor, run.color, true);
        return;
    }
    // A fully selected run is painted in one call, without splitting it into measured pieces.
    if (first == 0 && last == count) {
        drawPiece(0, count, left, selBack, selText, true);
        return;
    }
    float at = drawPiece(0, first, left, run.backColor, run.color, true);
    at = drawPiece(first, last - first, at, selBack, selText, true);
    drawPiece(last, count - last, at, run.backColor, run.color, true);
}

// Lays out and paints in one step with a temporary drawer, so nothing is kept between calls. The
// text's marks are converted on the way.
void DrawFormattedText(Gdiplus::Graphics* graphics, const std::wstring& text, int x, int y, int wrapWidth,
                       int height, UINT flags, COLORREF color) {
    if (!graphics) return;
    if (YDrawText::ModuleGdiMode()) {
        HDC dc = graphics->GetHDC();
        if (!dc) return;
        DrawRichText(dc, text, x, y, wrapWidth, height, flags, YDrawText::kAutoSpacing, color);
        graphics->ReleaseHDC(dc);
        return;
    }
    YDrawText drawer;
    if (color != static_cast<COLORREF>(-1)) {
        // COLORREF keeps red in its lowest byte and ARGB keeps blue there, so the channels are
        // reordered and made opaque: RGB(255, 128, 0) becomes 0xFFFF8000. A colour of -1 keeps the
        // drawer's default.
        drawer.textColor = 0xFF000000u | (static_cast<Gdiplus::ARGB>(GetRValue(color)) << 16) |
                           (static_cast<Gdiplus::ARGB>(GetGValue(color)) << 8) | GetBValue(color);
    }
    drawer.Layout(text, wrapWidth, YDrawText::kAutoSpacing, flags, FALSE, 0, TRUE);
    drawer.Draw(*graphics, x, y, height);
}

} // namespace Yul
