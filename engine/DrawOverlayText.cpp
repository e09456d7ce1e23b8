// Parsing, line breaking, placing and drawing of one overlay text block.

#include "engine/DrawOverlayText.h"

#include "platform/gdi/WinGdi.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cwchar>

namespace {

// The outline ring's offsets by rounded width.
struct Offset {
    int dx, dy;
};
// Each ring lists only the rim of its shape, with the corners cut to look round. No offset is
// larger than the ring's width, so a box inflated by that width still bounds the outline.
constexpr Offset kRing1[] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
constexpr Offset kRing2[] = {{-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {2, -1}, {-2, 0},
                             {2, 0},   {-2, 1}, {2, 1},  {-1, 2},  {0, 2},  {1, 2}};
constexpr Offset kRing3[] = {{-1, -3}, {0, -3}, {1, -3}, {-2, -2}, {2, -2}, {-3, -1}, {3, -1}, {-3, 0},
                             {3, 0},   {-3, 1}, {3, 1},  {-2, 2},  {2, 2},  {-1, 3},  {0, 3},  {1, 3}};

// Returns -1 for anything that is not a hex digit, which ParseMarkup takes as the end of the
// number.
int HexValueOt(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// An empty rectangle counts as nothing rather than as a point, so a total that starts at {0, 0, 0,
// 0} does not stretch to the origin when the first box is added.
RECT Union(const RECT& a, const RECT& b) {
    if (a.left >= a.right || a.top >= a.bottom) return b;
    if (b.left >= b.right || b.top >= b.bottom) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT Inflated(RECT r, int by) {
    r.left -= by;
    r.top -= by;
    r.right += by;
    r.bottom += by;
    return r;
}

RECT Moved(RECT r, int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

} // namespace

// ---- OverlayTextRun ----

OverlayTextRun::OverlayTextRun(std::wstring text_, HFONT font_, COLORREF colour_, int flags_)
    : font(font_), text(std::move(text_)), colour(colour_), flags(flags_) {}

// The run is the sole owner of its font, which is why copying is deleted. Code that selects the
// font into a device context must put the old one back before the run dies.
OverlayTextRun::~OverlayTextRun() {
    if (font) DeleteObject(font);
}

// The extent includes any extra character spacing set on the device context, so Draw and
// MeasureRect set that spacing before they cause a layout.
SIZE OverlayTextRun::Measure(HDC dc) const {
    SIZE extent{0, 0};
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    return extent;
}

// ---- CDrawOverlayText ----

struct CDrawOverlayText::Placement {
    // mx and my are the margins in pixels; aw and ah are the area inside them in which one copy of
    // the block is placed.
    int mx = 0, my = 0;
    int aw = 0, ah = 0;
    int gap = 0;
    // Counts the leading lines that fit the height. Later entries of m_lines are not drawn, and xs
    // holds one left edge for each counted line.
    size_t lineCount = 0;
    int top = 0;
    std::vector<int> xs;
};

// Lines hold plain pointers into m_runs, so they go before the runs they point to.
CDrawOverlayText::~CDrawOverlayText() {
    m_lines.clear();
    m_runs.clear();
}

// Keeps the style by pointer, so the style must outlive its use here. With a null style it returns
// early, and the null m_style makes Draw and MeasureRect return an empty rectangle.
void CDrawOverlayText::Setup(const SFontStyle* style, int width, int height, BOOL mode3D, BOOL leftRight,
                             int fontSizePercent, double fontWidthRatio, double scale) {
    m_style = nullptr;
    m_width = 0;
    m_height = 0;
    m_scale = 1.0;
    if (!style) return;
    m_style = style;
    m_parsed = false; // a new style needs new fonts: parse again
    m_needsLayout = TRUE;
    m_scale = scale;
    m_width = width;
    m_height = height;
    m_mode3D = mode3D;
    m_leftRight = leftRight;
    // The product is cut to whole pixels and never goes below 12: size 20 at scale 1.5 gives 30,
    // size 5 at scale 1.0 gives 12.
    m_fontHeight = std::max(12, static_cast<int>(style->Size * scale));
    m_fontSizePercent = fontSizePercent;
    m_fontWidthRatio = fontWidthRatio;
    // A percentage of zero asks for the defaults, and the caller's width ratio is then replaced
    // too. Side by side keeps the full height with narrow glyphs; one above the other reduces the
    // height instead.
    if (mode3D && fontSizePercent == 0) {
        m_fontSizePercent = leftRight ? 100 : 45;
        m_fontWidthRatio = leftRight ? 0.22 : 1.0;
    }
}

// The caller owns the returned font. Outside 3D the width stays 0, which lets GDI pick the natural
// width for the height. With height 40 and the 3D defaults, side by side gives 40 by 8 (8.8 cut),
// one above the other 18 by 18.
HFONT CDrawOverlayText::CreateRunFont(int flags) const {
    int height = m_fontHeight;
    int width = 0;
    if (m_mode3D) {
        height = m_fontHeight * m_fontSizePercent / 100;
        width = static_cast<int>(height * m_fontWidthRatio);
    }
    const wchar_t* face = L"";
    if (m_style) face = m_style->szThemeFont[0] ? m_style->szThemeFont : m_style->szFont;
    return CreateFontW(height, width, 0, 0, (flags & OverlayTextRun::kBold) ? FW_BOLD : FW_NORMAL,
                       (flags & OverlayTextRun::kItalic) ? TRUE : FALSE, (flags & OverlayTextRun::kUnderline) ? TRUE : FALSE,
                       FALSE, m_style ? static_cast<DWORD>(m_style->Charset) : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
}

// The width one copy may use while parsing: an area 640 wide with a margin of 0.05 leaves 640 - 2
// * 32.5 = 575, and half of that, 287, when side by side.
int CDrawOverlayText::AvailableRunWidth() const {
    int available = static_cast<int>(m_width - 2 * (m_marginX * m_width + 0.5));
    if (m_mode3D && m_leftRight) available /= 2;
    return available;
}

// Turns the collected characters into one run, or two when they are too wide, and empties the
// buffer. An empty buffer makes no run, so extraFlags is then lost and the caller has to flag the
// previous run itself.
void CDrawOverlayText::Flush(std::wstring& buffer, int flags, COLORREF colour, int extraFlags) {
    if (buffer.empty()) return;
    const int runFlags = flags | extraFlags;
    auto run = std::make_unique<OverlayTextRun>(buffer, CreateRunFont(flags), colour, runFlags);
    // No drawing context is at hand during parsing, so the screen's serves to decide on a split.
    // LayoutLines measures all runs again on the real one.
    HDC screen = GetDC(nullptr);
    run->size = run->Measure(screen);
    if (run->size.cx > AvailableRunWidth() && buffer.size() > 1) {
        // A word wider than the area: two halves, each on its own if need be.
        const size_t half = buffer.size() / 2;
        // The halves get fonts of their own because each run deletes its font; the unsplit run
        // frees its font on leaving this function. Both halves carry extraFlags, so a flush at a
        // newline ends a line after each.
        auto first = std::make_unique<OverlayTextRun>(buffer.substr(0, half), CreateRunFont(flags), colour, runFlags);
        auto second = std::make_unique<OverlayTextRun>(buffer.substr(half), CreateRunFont(flags), colour, runFlags);
        first->size = first->Measure(screen);
        second->size = second->Measure(screen);
        m_runs.push_back(std::move(first));
        m_runs.push_back(std::move(second));
    } else {
        m_runs.push_back(std::move(run));
    }
    ReleaseDC(nullptr, screen);
    buffer.clear();
}

// Walks the text once, collecting characters and flushing a run at each style mark, space group or
// newline. It works on its own copy, m_lastText, which Prepare later compares with the next text.
// Null is parsed as empty text and gives no runs.
void CDrawOverlayText::ParseMarkup(const wchar_t* text) {
    Lock();
    m_lines.clear();
    m_runs.clear();
    m_lastText = text ? text : L"";
    m_parsed = true;
    const std::wstring& t = m_lastText;
    const bool styleBold = m_style && m_style->Weight >= 700;
    int flags = OverlayTextRun::kStyleColour | (styleBold ? OverlayTextRun::kBold : 0);
    // Only a placeholder: while kStyleColour is set, DrawLine takes the style's first colour and
    // ignores this one.
    COLORREF colour = 0xFFFFFFFF;
    std::wstring buffer;
    size_t i = 0;
    while (i < t.size()) {
        const wchar_t c = t[i];
        // A mark is "@@" and one more character, so two '@' at the very end of the text stay
        // plain.
        if (c == L'@' && i + 2 < t.size() && t[i + 1] == L'@') {
            const wchar_t mark = t[i + 2];
            bool known = true;
            int newFlags = flags;
            COLORREF newColour = colour;
            size_t next = i + 3;
            switch (mark) {
            case L'-':
                newFlags &= ~OverlayTextRun::kUnderline;
                break;
            case L'_':
                newFlags |= OverlayTextRun::kUnderline;
                break;
            case L'/':
                newFlags |= OverlayTextRun::kItalic;
                break;
            case L'\\':
                newFlags &= ~OverlayTextRun::kItalic;
                break;
            case L'<':
                newFlags |= OverlayTextRun::kBold;
                break;
            case L'>':
                // A style that is bold by itself stays bold; the mark only ends bold that the
                // markup switched on.
                if (!styleBold) newFlags &= ~OverlayTextRun::kBold;
                break;
            case L'^': {
                // The colour mark takes nine characters: "@@^" and six for the digits. With fewer
                // left it is treated as plain text.
                if (i + 9 > t.size()) {
                    known = false;
                    break;
                }
                uint32_t value = 0;
                for (size_t k = 0; k < 6; ++k) {
                    const int digit = HexValueOt(t[i + 3 + k]);
                    // This leaves only the digit loop, not the switch, so the value read so far is
                    // still used.
                    if (digit < 0) break; // read as far as the digits go
                    value = value * 16 + static_cast<uint32_t>(digit);
                }
                // Fewer than six digits read as a shorter number, as the C library does.
                newColour = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
                newFlags &= ~OverlayTextRun::kStyleColour;
                // All six places are skipped even if reading stopped early: "12G000" gives the
                // value 0x12, a blue of 18, and none of it shows as text.
                next = i + 9;
                break;
            }
            default:
                known = false;
                break;
            }
            if (known) {
                // The text before the mark must go out in the old style before the new one is
                // taken over: "ab@@<cd" becomes a plain run "ab" and a bold run "cd".
                Flush(buffer, flags, colour, 0);
                flags = newFlags;
                colour = newColour;
                i = next;
                continue;
            }
            // Not a mark: the first '@' is a plain character.
            buffer += c;
            // Moving on by one character lets a mark start at the second '@': in "@@@_" the first
            // '@' is text and the rest switches underline on.
            ++i;
            continue;
        }
        if (c == L' ') {
            // Spaces stay with the word before them, so a run is normally a word with its trailing
            // spaces, and lines can break after it.
            while (i < t.size() && t[i] == L' ')
                buffer += t[i++];
            Flush(buffer, flags, colour, 0);
            continue;
        }
        if (c == L'\n') {
            Flush(buffer, flags, colour, OverlayTextRun::kEndsLine);
            // Needed when the flush had nothing to write: in "one \ntwo" the space has already
            // flushed "one ", and that run must get the flag.
            if (!m_runs.empty()) m_runs.back()->flags |= OverlayTextRun::kEndsLine;
            // Swallows the newline with any newlines and spaces after it, so "a\n\n b" gives two
            // lines with no blank one between.
            while (i < t.size() && (t[i] == L'\n' || t[i] == L' '))
                ++i;
            continue;
        }
        buffer += c;
        ++i;
    }
    Flush(buffer, flags, colour, 0);
    if (!m_runs.empty()) m_runs.back()->flags |= OverlayTextRun::kEndsLine;
    Unlock();
}

// Room for the outline on both sides and the shadow on one, rounded: outline 1.5 and depth 2 give
// 3 + 2 = 5.
int CDrawOverlayText::OutlineExtra() const {
    if (!m_style) return 0;
    return static_cast<int>(m_style->OutlineWidth * 2 + m_style->ShadowDepth + 0.5);
}

// Works in two passes: the first marks the runs after which a line must wrap, the second gathers
// runs into lines at those marks and at explicit ends. The lines only point to the runs, so they
// are valid until the next parse.
void CDrawOverlayText::LayoutLines(HDC dc) {
    Lock();
    if (!m_runs.empty()) {
        const bool sideBySide = m_mode3D && m_leftRight;
        int mx = static_cast<int>(m_width * m_marginX + 0.5);
        if (sideBySide) mx /= 2;
        const int available = sideBySide ? m_width / 2 - 2 * mx : m_width - 2 * mx;
        for (auto& run : m_runs)
            run->size = run->Measure(dc);
        int running = 0;
        // Looks one run ahead, so the last run is left out. With 100 available and widths 40, 50
        // and 30, the second run still fits at 90, but the third would make 120, so the wrap goes
        // after the second.
        for (size_t i = 0; i + 1 < m_runs.size(); ++i) {
            OverlayTextRun& run = *m_runs[i];
            running += run.size.cx;
            if (run.flags & OverlayTextRun::kEndsLine) {
                running = 0;
                continue;
            }
            if (running + m_runs[i + 1]->size.cx > available) {
                run.flags |= OverlayTextRun::kWrapsAfter;
                // Spaces at the wrap are cut so that they do not count in the line's width and
                // push the centred text to the left.
                const size_t end = run.text.find_last_not_of(L' ');
                run.text.erase(end == std::wstring::npos ? 0 : end + 1);
                if (!run.text.empty()) run.size = run.Measure(dc);
                running = 0;
            } else {
                // Clears a wrap left by an earlier layout, since the same runs are laid out again
                // when the margins change.
                run.flags &= ~OverlayTextRun::kWrapsAfter;
            }
        }
        m_lines.clear();
        const int extra = OutlineExtra();
        auto line = std::make_unique<OverlayTextLine>();
        for (auto& run : m_runs) {
            line->runs.push_back(run.get());
            line->width += run->size.cx;
            line->height = run->size.cy;
            if (run->flags & (OverlayTextRun::kEndsLine | OverlayTextRun::kWrapsAfter)) {
                line->width += extra;
                line->height += extra;
                m_lines.push_back(std::move(line));
                line = std::make_unique<OverlayTextLine>();
            }
        }
        if (!line->runs.empty()) {
            line->width += extra;
            line->height += extra;
            m_lines.push_back(std::move(line));
        }
    }
    Unlock();
}

// Brings runs and lines up to date before anything is placed. Parsing must come first, as it
// discards the old lines, and it always forces a new layout. Returns false when there is no line
// to draw.
bool CDrawOverlayText::Prepare(HDC dc, const wchar_t* text) {
    const std::wstring_view given = text ? std::wstring_view(text) : std::wstring_view();
    if (!m_parsed || given != m_lastText) {
        ParseMarkup(text);
        m_needsLayout = TRUE;
    }
    if (m_needsLayout) {
        LayoutLines(dc);
        m_needsLayout = FALSE;
    }
    return !m_lines.empty();
}

// Turns the percent anchors into pixel positions inside the margins. It reads m_style unchecked,
// so callers must have tested it, and the lines must be laid out already.
CDrawOverlayText::Placement CDrawOverlayText::Place(int posX, int posY, bool leftAlign) const {
    Placement p;
    const bool sideBySide = m_mode3D && m_leftRight;
    const bool topBottom = m_mode3D && !m_leftRight;
    p.mx = static_cast<int>(m_width * m_marginX + 0.5);
    p.my = static_cast<int>(m_height * m_marginY + 0.5);
    if (sideBySide) p.mx /= 2;
    if (topBottom) p.my /= 2;
    p.aw = m_width - 2 * p.mx;
    p.ah = m_height - 2 * p.my;
    if (sideBySide) p.aw /= 2;
    if (topBottom) p.ah /= 2;
    p.gap = static_cast<int>(m_style->Size * m_lineSpacing + 0.5);

    p.lineCount = m_lines.size();
    int block = 0;
    for (const auto& line : m_lines)
        block += line->height + p.gap;
    // Drops lines from the end until the block fits: three lines of 40 without a gap in a height
    // of 100 leave two, 80 high.
    while (block > p.ah && p.lineCount > 0) {
        --p.lineCount;
        block -= m_lines[p.lineCount]->height + p.gap;
    }
    if (p.lineCount == 0) return p;

    // Centres the block on the anchor, then keeps it inside the area: height 400, block 100 and
    // posY 90 give 360 - 50 = 310, which would end at 410, so it moves to 300.
    const int c = posY * p.ah / 100;
    int b = c < block / 2 ? 0 : c - block / 2;
    if (b + block >= p.ah) b = p.ah - block;
    p.top = b + p.my;

    // Each line is centred on posX by its own width. Left alignment then moves all of them to the
    // smallest x: widths 100 and 200 in an area of 400 at 50 percent start at 150 and 100, so both
    // start at 100.
    int leftmost = p.aw;
    for (size_t i = 0; i < p.lineCount; ++i) {
        const int w = m_lines[i]->width;
        const int cx = posX * p.aw / 100;
        int x = cx < w / 2 ? 0 : cx - w / 2;
        if (x + w >= p.aw) x = p.aw - w;
        p.xs.push_back(x + p.mx);
        leftmost = std::min(leftmost, x);
    }
    if (leftAlign)
        for (int& x : p.xs)
            x = leftmost + p.mx;
    return p;
}

// Steps along by the sizes stored at layout, so the character spacing on the context must be the
// one used for measuring.
void CDrawOverlayText::DrawLine(HDC dc, const OverlayTextLine& line, int x, int y) const {
    for (const OverlayTextRun* run : line.runs) {
        SetTextColor(dc, (run->flags & OverlayTextRun::kStyleColour) ? m_style->Color[0] : run->colour);
        HGDIOBJ old = SelectObject(dc, run->font);
        TextOutW(dc, x, y, run->text.c_str(), static_cast<int>(run->text.size()));
        SelectObject(dc, old);
        x += run->size.cx;
    }
}

// Draws the text once per ring offset in one colour and leaves the middle to DrawLine. Widths
// below 1 draw nothing, and widths above 3 use the ring of 3.
void CDrawOverlayText::DrawLineOutline(HDC dc, const OverlayTextLine& line, COLORREF colour, int w, int x,
                                       int y) const {
    const Offset* ring = nullptr;
    size_t count = 0;
    if (w == 1) {
        ring = kRing1;
        count = std::size(kRing1);
    } else if (w == 2) {
        ring = kRing2;
        count = std::size(kRing2);
    } else if (w >= 3) {
        ring = kRing3;
        count = std::size(kRing3);
    }
    if (!ring) return;
    SetTextColor(dc, colour);
    for (const OverlayTextRun* run : line.runs) {
        HGDIOBJ old = SelectObject(dc, run->font);
        for (size_t k = 0; k < count; ++k)
            TextOutW(dc, x + ring[k].dx, y + ring[k].dy, run->text.c_str(), static_cast<int>(run->text.size()));
        SelectObject(dc, old);
        x += run->size.cx;
    }
}

RECT CDrawOverlayText::Draw(HDC dc, const wchar_t* text, int posX, int posY, BOOL leftAlign) {
    RECT covered{0, 0, 0, 0};
    if (!m_style || !text || !dc) return covered;
    // Must be set before Prepare, which may measure the runs; it is put back to 0 at the end.
    SetTextCharacterExtra(dc, static_cast<int>(m_fontHeight * m_charSpacing + 0.5));
    if (Prepare(dc, text)) {
        const Placement p = Place(posX, posY, leftAlign != FALSE);
        const int w = static_cast<int>(m_style->OutlineWidth + 0.5);
        const int depth = static_cast<int>(m_style->ShadowDepth);
        const bool sideBySide = m_mode3D && m_leftRight;
        // The second 3D copy lies half the width to the right or half the height down; the first
        // has no offset.
        const int copyDx = m_mode3D ? (sideBySide ? m_width / 2 : 0) : 0;
        const int copyDy = m_mode3D ? (sideBySide ? 0 : m_height / 2) : 0;
        const int copies = m_mode3D ? 2 : 1;
        SetBkMode(dc, TRANSPARENT);
        int y = p.top;
        for (size_t i = 0; i < p.lineCount; ++i) {
            const OverlayTextLine& line = *m_lines[i];
            const int x = p.xs[i];
            const RECT box{x, y, x + line.width, y + line.height};
            for (int copy = 0; copy < copies; ++copy) {
                const int dx = copy * copyDx, dy = copy * copyDy;
                // Shadow, outline and text are drawn in this order because each paints over the
                // one before.
                if (m_style->ShadowDepth > 0) {
                    DrawLineOutline(dc, line, m_style->Color[2], w, x + dx + depth, y + dy + depth);
                    covered = Union(covered, Inflated(Moved(box, dx + depth, dy + depth), w));
                }
                if (m_style->OutlineWidth > 0) {
                    DrawLineOutline(dc, line, m_style->Color[1], w, x + dx, y + dy);
                    covered = Union(covered, Inflated(Moved(box, dx, dy), w));
                }
                DrawLine(dc, line, x + dx, y + dy);
                covered = Union(covered, Moved(box, dx, dy));
            }
            y += line.height + p.gap;
        }
    }
    SetTextCharacterExtra(dc, 0);
    return covered;
}

// Repeats the geometry of Draw, so a change to the offsets there is needed here too. It also goes
// through Prepare and can therefore replace the cached runs and lines.
RECT CDrawOverlayText::MeasureRect(HDC dc, const wchar_t* text, int posX, int posY) {
    RECT covered{0, 0, 0, 0};
    if (!m_style || !text || !dc) return covered;
    SetTextCharacterExtra(dc, static_cast<int>(m_fontHeight * m_charSpacing + 0.5));
    if (Prepare(dc, text)) {
        const Placement p = Place(posX, posY, false);
        const int w = static_cast<int>(m_style->OutlineWidth + 0.5);
        const int depth = static_cast<int>(m_style->ShadowDepth);
        int y = p.top;
        for (size_t i = 0; i < p.lineCount; ++i) {
            const OverlayTextLine& line = *m_lines[i];
            RECT box{p.xs[i], y, p.xs[i] + line.width, y + line.height};
            RECT area = box;
            if (m_style->ShadowDepth > 0) area = Union(area, Inflated(Moved(box, depth, depth), w));
            if (m_style->OutlineWidth > 0) area = Union(area, Inflated(box, w));
            // Stretches the rectangle over the second copy instead of adding a box: with a width
            // of 1920, a right edge of 300 becomes 1260.
            if (m_mode3D) {
                if (m_leftRight)
                    area.right += m_width / 2;
                else
                    area.bottom += m_height / 2;
            }
            covered = Union(covered, area);
            y += line.height + p.gap;
        }
    }
    SetTextCharacterExtra(dc, 0);
    return covered;
}
