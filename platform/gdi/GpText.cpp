// GDI+ text: font families (with the "not installed" failure), fonts, font
// collections, string formats, and the layout behind DrawString,
// MeasureString, MeasureCharacterRanges and GraphicsPath::AddString. Lines
// are broken and shaped by Qt (bidi included); alignment, padding,
// trimming and hot-key prefixes follow GDI+.

#include "platform/gdi/GpInternal.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <mutex>

namespace Gdiplus {

// Converts the size to pixels at 96 dpi for the physical units: 12 points give 12 * 96 / 72 = 16.
// World, pixel and display sizes are taken as they are.
REAL GpFont::Pixels() const {
    switch (unit) {
    case UnitPoint:
        return size * 96.0f / 72.0f;
    case UnitInch:
        return size * 96.0f;
    case UnitDocument:
        return size * 96.0f / 300.0f;
    case UnitMillimeter:
        return size * 96.0f / 25.4f;
    default:
        return size;
    }
}

// Builds the Qt font behind both measuring and drawing, so a setting changed here moves line
// breaks as well as glyphs. Kerning and hinting are off so that advances scale evenly with the
// size.
QFont GpFont::ToQt() const {
    QFont f;
    f.setFamilies({family.family});
    // The size is passed in points because QFont takes whole numbers for pixel sizes. 16 pixels
    // become 12 points, which a 96 dpi device turns back into 16, so layouts and metrics must be
    // given Dev(). The lower bound keeps the size above zero, as Qt requires.
    f.setPointSizeF(std::max<REAL>(Pixels(), 0.01f) * 0.75);
    f.setWeight((style & FontStyleBold) ? QFont::Bold : QFont::Normal);
    f.setItalic(style & FontStyleItalic);
    f.setUnderline(style & FontStyleUnderline);
    f.setStrikeOut(style & FontStyleStrikeout);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoSubpixelAntialias | QFont::PreferOutline));
    return f;
}

namespace {

const QPaintDevice* Dev() {
    return vek::gdi::Dpi96();
}

GpStringFormat DefaultFormat() {
    return GpStringFormat{};
}

// One laid-out line: its own text, laid out alone so that it can be trimmed.
struct OutLine {
    // Counts characters of the text after the hot-key prefixes are taken out, not of the caller's
    // string.
    int wStart = 0;        // first character (processed wide text)
    int wLength = 0;       // characters of the processed text on this line (before trimming)
    std::wstring shown;    // what is drawn (may be trimmed)
    int shownFromText = 0; // characters of `shown` that come from the text (not an ellipsis)
    // Keeps the QTextLayout alive for `line`, which only refers to it. The two have to be copied
    // and replaced together.
    std::shared_ptr<QTextLayout> layout;
    QTextLine line;
    qreal width = 0;
    qreal x = 0, y = 0;
};

// Result of BuildLayout, read by the measuring, drawing and path functions. Positions are in the
// coordinates of the caller's rectangle, and character positions are processed ones unless said
// otherwise.
struct Layout {
    std::vector<OutLine> lines;
    // One entry longer than the original text; the last entry maps the end of the text to the end
    // of the processed text.
    std::vector<int> origToProc; // original index -> processed index (-1 when removed)
    int hotkey = -1;             // processed index to underline
    qreal lineHeight = 0, ascent = 0, pad = 0, em = 0;
    RectF box;
    // Counted in processed characters while the lines are placed, then converted to characters of
    // the original text before BuildLayout returns.
    int fitted = 0;
    QFont font;
    bool rtl = false;
    bool clip = false;
    RectF clipRect;
    bool underline = false, strike = false;
    qreal underlinePos = 0, strikePos = 0, lineWidth = 1;
};

// Lays out s as one unwrapped line at the origin. The caller must hold on to the returned layout
// for as long as it uses `line`.
std::shared_ptr<QTextLayout> LayOne(const std::wstring& s, const QFont& f, bool rtl, QTextLine& line) {
    QString q = vek::gdi::ToQString(s.data(), s.size());
    // A line break becomes a zero-width space, so it neither splits the line nor takes room. It is
    // swapped one for one, which leaves every later QString position where it was.
    for (auto& c : q)
        if (c == QChar('\n') || c == QChar('\r')) c = QChar(0x200B);
    auto layout = std::make_shared<QTextLayout>(q, f, const_cast<QPaintDevice*>(Dev()));
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // Absolute left alignment keeps the text starting at x = 0 even for right-to-left text;
    // otherwise it would sit at the far end of the huge line width set below. BuildLayout does the
    // real alignment.
    opt.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    opt.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(opt);
    layout->beginLayout();
    line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

// Width of s as a line of its own. Blanks and line breaks at the end are left out unless
// `trailing` is set, so "abc  " measures like "abc", and a line of blanks measures 0.
qreal ShownWidth(const std::wstring& s, const QFont& f, bool rtl, bool trailing) {
    std::wstring t = s;
    if (!trailing)
        while (!t.empty() && (t.back() == L' ' || t.back() == L'\n' || t.back() == L'\r'))
            t.pop_back();
    if (t.empty()) return 0;
    QTextLine line;
    auto l = LayOne(t, f, rtl, line);
    return line.isValid() ? line.horizontalAdvance() : 0;
}

// The largest n in [0, limit] for which fits(n) holds, where fits holds up to
// some n and not after it (a longer prefix is never narrower); fits(0) is
// taken to hold. The search doubles from the small end before it halves, so
// the prefixes it measures are at most about twice as long as the answer:
// trimming a title of any length to a row costs a few short layouts.
template <class Fits> size_t LongestFitting(size_t limit, Fits fits) {
    // `good` is known to fit, and `bad` does not fit or is the untested end mark limit + 1. With
    // limit 10 and an answer of 6 the loop accepts 1 and 3 and rejects 7, leaving good 3 and bad
    // 7.
    size_t good = 0, bad = limit + 1;
    for (size_t step = 1; good + step < bad; step *= 2) {
        if (!fits(good + step)) {
            bad = good + step;
            break;
        }
        good += step;
    }
    // Halves the gap until the two are neighbours. From 3 and 7 it accepts 5, then 6, and stops
    // with 6. The middle lies strictly between them, so neither end is tested again and the loop
    // always ends.
    while (bad - good > 1) {
        const size_t middle = good + (bad - good) / 2;
        if (fits(middle))
            good = middle;
        else
            bad = middle;
    }
    return good;
}

// Shortens a line to fit `max` with the trimming mode; false when it fits already.
bool Trim(OutLine& l, StringTrimming trimming, qreal max, const QFont& f, bool rtl, bool forced) {
    // A forced call skips the width check: text was left over below this line, so it needs its
    // ellipsis even when the line itself fits.
    if (!forced && ShownWidth(l.shown, f, rtl, false) <= max) return false;
    const std::wstring ell = L"\u2026";
    auto fits = [&](const std::wstring& s) { return ShownWidth(s, f, rtl, false) <= max; };
    std::wstring s = l.shown;
    switch (trimming) {
    case StringTrimmingNone:
        return false;
    case StringTrimmingCharacter:
    case StringTrimmingEllipsisCharacter: {
        bool dots = trimming == StringTrimmingEllipsisCharacter;
        // The ellipsis is measured together with each prefix, so room for it is already set aside
        // in n. At n = 0 nothing is left of the text, and the ellipsis stands alone even if it is
        // wider than `max`.
        const size_t n =
            LongestFitting(s.size(), [&](size_t k) { return fits(s.substr(0, k) + (dots ? ell : L"")); });
        l.shown = s.substr(0, n) + (dots && (n < s.size() || forced) ? ell : L"");
        l.shownFromText = static_cast<int>(n);
        return true;
    }
    case StringTrimmingWord:
    case StringTrimmingEllipsisWord: {
        bool dots = trimming == StringTrimmingEllipsisWord;
        // The line is cut at a blank, the blanks before the cut dropped.
        std::vector<size_t> cuts;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] == L' ') cuts.push_back(i);
        // Gives the length kept when cutting at blank number `cut`, counted from 1. In "one  two
        // three" the blanks are at 3, 4 and 8, so cuts 1 and 2 both keep 3 characters and cut 3
        // keeps 8. It must not be called with 0, which would read before the first entry.
        auto kept = [&](size_t cut) {
            size_t n = cuts[cut - 1];
            while (n > 0 && s[n - 1] == L' ')
                --n;
            return n;
        };
        const size_t cut = LongestFitting(
            cuts.size(), [&](size_t c) { return fits(s.substr(0, kept(c)) + (dots ? ell : L"")); });
        // LongestFitting takes 0 to fit without testing it, so that answer has to be handled here
        // and not passed to `kept`.
        const size_t n = cut == 0 ? 0 : kept(cut);
        l.shown = s.substr(0, n) + (dots ? ell : L"");
        l.shownFromText = static_cast<int>(n);
        return true;
    }
    case StringTrimmingEllipsisPath: {
        // The last path component stays whole with its separator, and the part before it is
        // shortened. "C:\dir\file.txt" splits into "C:\dir" and "\file.txt" and may become
        // "C:\d…\file.txt". Without a separator the tail is empty and the text is shortened at its
        // end.
        size_t sep = s.find_last_of(L"\\/");
        std::wstring head = sep == std::wstring::npos ? s : s.substr(0, sep);
        std::wstring tail = sep == std::wstring::npos ? L"" : s.substr(sep);
        head.resize(
            LongestFitting(head.size(), [&](size_t k) { return fits(head.substr(0, k) + ell + tail); }));
        l.shown = head + ell + tail;
        // Counts just the characters before the ellipsis. Those of the tail no longer stand at
        // their offset in the line, so mapping them by position would be wrong.
        l.shownFromText = static_cast<int>(head.size());
        return true;
    }
    }
    return false;
}

// Does the layout in fixed steps: strip prefixes, take font metrics, break lines, drop lines below
// the rectangle, trim, place, and convert the fitted count. Each step uses the results of the one
// before. A width or height of 0 or less means no limit in that direction, with the rectangle's
// corner as the anchor point. A null format uses the defaults, and false means the Qt application
// could not be set up.
bool BuildLayout(const std::wstring& original, const GpFont& font, const RectF& rect,
                 const GpStringFormat* format, Layout& L) {
    if (!vek::gdi::EnsureGuiApp()) return false;
    GpStringFormat def = DefaultFormat();
    const GpStringFormat& fmt = format ? *format : def;
    // hot-key prefixes
    std::wstring text;
    // Starts with every character marked as removed; the loop fills in those that survive. "A&&B
    // &C" becomes "A&B C" with the map 0, 1, 1, 2, 3, -1, 4 and 5 for the end.
    L.origToProc.assign(original.size() + 1, -1);
    for (size_t i = 0; i < original.size(); ++i) {
        if (fmt.hotkey != HotkeyPrefixNone && original[i] == L'&') {
            // A doubled prefix stands for one visible "&", and both originals map to it. The extra
            // step of i keeps the second one from being read as a prefix of its own.
            if (i + 1 < original.size() && original[i + 1] == L'&') {
                L.origToProc[i] = static_cast<int>(text.size());
                text += L'&';
                ++i;
                L.origToProc[i] = static_cast<int>(text.size()) - 1;
                continue;
            }
            // The prefix itself is not copied, so the current length of `text` is the index its
            // character is about to get. In "A&&B &C" that is 4. With several prefixes the last
            // one wins, and a lone one at the end marks nothing.
            if (i + 1 < original.size() && fmt.hotkey == HotkeyPrefixShow)
                L.hotkey = static_cast<int>(text.size());
            continue;
        }
        L.origToProc[i] = static_cast<int>(text.size());
        text += original[i];
    }
    L.origToProc[original.size()] = static_cast<int>(text.size());

    L.font = font.ToQt();
    QFontMetricsF fm(L.font, const_cast<QPaintDevice*>(Dev()));
    L.em = font.Pixels();
    L.lineHeight = fm.lineSpacing();
    L.ascent = fm.ascent();
    L.underlinePos = fm.underlinePos();
    L.strikePos = fm.strikeOutPos();
    L.lineWidth = std::max<qreal>(1, fm.lineWidth());
    L.underline = font.style & FontStyleUnderline;
    L.strike = font.style & FontStyleStrikeout;
    L.rtl = fmt.flags & StringFormatFlagsDirectionRightToLeft;
    // The default format leaves a sixth of an em free on both sides; typographic formats leave
    // none. A 24 pixel font gets 4 on each side.
    L.pad = fmt.typographic ? 0 : L.em / 6;
    bool trailing = fmt.flags & StringFormatFlagsMeasureTrailingSpaces;
    bool noWrap = (fmt.flags & StringFormatFlagsNoWrap) || rect.Width <= 0;
    // Width left for text between the paddings: a rectangle 100 wide with padding 4 gives 92. At
    // least 1 remains, so a very narrow rectangle still produces lines; without a width limit a
    // huge number stands in.
    qreal avail = rect.Width > 0 ? std::max<qreal>(rect.Width - 2 * L.pad, 1) : 1e7;

    // break into lines
    QString q = vek::gdi::ToQString(text.data(), text.size());
    // Maps QString positions to wide characters. A character above 0xFFFF takes two QString units
    // but one wide character here, so Qt's positions cannot index `text` directly. For "A", one
    // such character and "B" the map is 0, 1, 1, 2 and 3 for the end.
    std::vector<int> qToW(static_cast<size_t>(q.size()) + 1, 0);
    {
        int qi = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            qToW[static_cast<size_t>(qi)] = static_cast<int>(i);
            qi += text[i] > 0xFFFF ? 2 : 1;
            if (text[i] > 0xFFFF) qToW[static_cast<size_t>(qi - 1)] = static_cast<int>(i);
        }
        qToW[static_cast<size_t>(q.size())] = static_cast<int>(text.size());
    }
    // A line feed becomes Qt's line separator, which breaks the line even without wrapping. The
    // carriage return becomes a zero-width space, so a CR LF pair breaks once. Both swaps keep the
    // length, and qToW stays valid.
    for (auto& c : q) {
        if (c == QChar('\n'))
            c = QChar::LineSeparator;
        else if (c == QChar('\r'))
            c = QChar(0x200B);
    }
    // One broken line as a range of `text`, its line break included.
    struct Piece {
        int wStart, wLength;
    };
    std::vector<Piece> pieces;
    if (!q.isEmpty()) {
        QTextLayout breaker(q, L.font, const_cast<QPaintDevice*>(Dev()));
        QTextOption opt;
        opt.setWrapMode(noWrap ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        opt.setTextDirection(L.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        opt.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        breaker.setTextOption(opt);
        breaker.beginLayout();
        for (;;) {
            QTextLine line = breaker.createLine();
            if (!line.isValid()) break;
            // The width must be set before the start and length are read, because Qt breaks the
            // line in this call.
            line.setLineWidth(noWrap ? 1e7 : avail);
            int a = qToW[static_cast<size_t>(line.textStart())];
            // The position may be one past the last QString unit, which is why qToW has an entry
            // for the end.
            int b = qToW[static_cast<size_t>(line.textStart() + line.textLength())];
            pieces.push_back({a, b - a});
        }
        breaker.endLayout();
    }
    // lines that fit vertically
    size_t keep = pieces.size();
    bool cut = false;
    if (rect.Height > 0) {
        bool lineLimit = fmt.flags & StringFormatFlagsLineLimit;
        size_t n = 0;
        while (n < pieces.size()) {
            qreal top = n * L.lineHeight;
            if (lineLimit ? top + L.lineHeight > rect.Height + 0.001 : top >= rect.Height) break;
            ++n;
        }
        if (n == 0 && !pieces.empty() && !lineLimit) n = 1;
        cut = n < pieces.size();
        keep = n;
    }
    // wLength keeps the full length with its line break, while `shown` and shownFromText describe
    // what is drawn and shrink when the line is trimmed.
    for (size_t i = 0; i < keep; ++i) {
        OutLine l;
        l.wStart = pieces[i].wStart;
        l.wLength = pieces[i].wLength;
        l.shown = text.substr(static_cast<size_t>(l.wStart), static_cast<size_t>(l.wLength));
        // a line break ends the line but is not drawn
        while (!l.shown.empty() && (l.shown.back() == L'\n' || l.shown.back() == L'\r'))
            l.shown.pop_back();
        l.shownFromText = static_cast<int>(l.shown.size());
        L.lines.push_back(std::move(l));
    }
    // trimming: the last line when text is left over, or a line too wide without wrapping
    if (!L.lines.empty() && fmt.trimming != StringTrimmingNone) {
        // Lines were dropped, so the last one kept ends in an ellipsis if the mode has one. The
        // comparison relies on the enum listing the three ellipsis modes after the plain ones.
        if (cut) {
            OutLine& last = L.lines.back();
            bool ellipsis = fmt.trimming >= StringTrimmingEllipsisCharacter;
            if (ellipsis) Trim(last, fmt.trimming, rect.Width > 0 ? avail : 1e7, L.font, L.rtl, true);
        }
        // Wrapped lines were already broken to the available width, so they are not checked;
        // without wrapping any line can be too wide, not just the last.
        if (noWrap && rect.Width > 0)
            for (OutLine& l : L.lines)
                Trim(l, fmt.trimming, avail, L.font, L.rtl, false);
    }
    // positions
    qreal totalH = L.lines.size() * L.lineHeight;
    // With a height, the block of lines is placed inside the rectangle, and it may start above the
    // top when it is taller. Without one, rect.Y is the top, middle or bottom of the block,
    // depending on the alignment.
    qreal y0 = rect.Y;
    if (rect.Height > 0) {
        if (fmt.lineAlign == StringAlignmentCenter)
            y0 = rect.Y + (rect.Height - totalH) / 2;
        else if (fmt.lineAlign == StringAlignmentFar)
            y0 = rect.Y + rect.Height - totalH;
    } else {
        if (fmt.lineAlign == StringAlignmentCenter)
            y0 = rect.Y - totalH / 2;
        else if (fmt.lineAlign == StringAlignmentFar)
            y0 = rect.Y - totalH;
    }
    // Near and far follow the reading direction, so right-to-left text swaps them: near becomes
    // the right-hand side. Centre is the same both ways.
    StringAlignment align = fmt.align;
    if (L.rtl && align != StringAlignmentCenter)
        align = align == StringAlignmentNear ? StringAlignmentFar : StringAlignmentNear;
    qreal minX = 1e9, maxW = 0;
    L.fitted = 0;
    for (size_t i = 0; i < L.lines.size(); ++i) {
        OutLine& l = L.lines[i];
        // Laid out again because trimming may have changed `shown`. The glyphs and cursor
        // positions used later come from this layout, not from the one that broke the text.
        l.layout = LayOne(l.shown, L.font, L.rtl, l.line);
        // Blanks at the end count just with MeasureTrailingSpaces, so by default they do not push
        // centred or far-aligned text to the side.
        l.width = ShownWidth(l.shown, L.font, L.rtl, trailing);
        // Inside a rectangle the line is placed between the paddings: at X 0, width 100, padding 4
        // and line width 30, far alignment gives x = 66. Without a width, rect.X is the point the
        // line starts at, is centred on or ends at.
        if (rect.Width > 0) {
            if (align == StringAlignmentNear)
                l.x = rect.X + L.pad;
            else if (align == StringAlignmentCenter)
                l.x = rect.X + (rect.Width - l.width) / 2;
            else
                l.x = rect.X + rect.Width - L.pad - l.width;
        } else {
            if (align == StringAlignmentNear)
                l.x = rect.X + L.pad;
            else if (align == StringAlignmentCenter)
                l.x = rect.X - l.width / 2;
            else
                l.x = rect.X - l.width - L.pad;
        }
        l.y = y0 + i * L.lineHeight;
        minX = std::min(minX, l.x);
        maxW = std::max(maxW, l.width);
        // characters shown; a line shown whole counts its line break too
        bool whole = l.shownFromText == static_cast<int>(l.shown.size()) &&
                     l.shown.find(L'\u2026') == std::wstring::npos;
        L.fitted = l.wStart + (whole ? l.wLength : l.shownFromText);
    }
    if (L.lines.empty()) {
        L.box = RectF(rect.X, rect.Y, 0, 0);
    } else {
        qreal bw = maxW + 2 * L.pad, bh = totalH;
        qreal bx = minX - L.pad;
        if (rect.Width > 0) bw = std::min<qreal>(bw, rect.Width);
        if (rect.Height > 0) bh = std::min<qreal>(bh, rect.Height);
        L.box =
            RectF(static_cast<REAL>(bx), static_cast<REAL>(y0), static_cast<REAL>(bw), static_cast<REAL>(bh));
    }
    // the fitted count is in characters of the original text
    int procFitted = L.fitted;
    L.fitted = 0;
    for (size_t i = 0; i < original.size(); ++i)
        if (L.origToProc[i] >= 0 && L.origToProc[i] < procFitted) L.fitted = static_cast<int>(i) + 1;
    // Clipping needs an area, so a layout with no width or no height limit is never clipped,
    // whatever the flag says.
    L.clip = !(fmt.flags & StringFormatFlagsNoClip) && rect.Width > 0 && rect.Height > 0;
    L.clipRect = rect;
    return true;
}

// Glyph outlines of the laid-out lines, in world coordinates.
QPainterPath LayoutPath(const Layout& L) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const OutLine& l : L.lines) {
        if (!l.line.isValid()) continue;
        qreal baseline = l.y + L.ascent;
        for (const QGlyphRun& run : l.layout->glyphRuns()) {
            QRawFont raw = run.rawFont();
            QList<quint32> idx = run.glyphIndexes();
            QList<QPointF> ps = run.positions();
            for (qsizetype i = 0; i < idx.size(); ++i) {
                QPainterPath g = raw.pathForGlyph(idx[i]);
                // Glyph positions already include the ascent of the Qt line. Taking it off and
                // adding the baseline puts the glyphs on l.y + L.ascent, so lines stay evenly
                // spaced even when a substitute font gives one of them another ascent.
                g.translate(ps[i] + QPointF(l.x, baseline - l.line.ascent()));
                path.addPath(g);
            }
        }
        // Decorations are plain rectangles in the same path. The underline lies below the baseline
        // and the strikeout above it, hence the opposite signs, and both span the measured width
        // of the line.
        if (L.underline) path.addRect(QRectF(l.x, baseline + L.underlinePos, l.width, L.lineWidth));
        if (L.strike) path.addRect(QRectF(l.x, baseline - L.strikePos, l.width, L.lineWidth));
    }
    return path;
}

// Turns the caller's pointer and length into a string. A negative length means the text ends at
// its NUL, and a null pointer gives an empty string.
std::wstring Text(const WCHAR* s, INT length) {
    if (!s) return {};
    size_t n = length < 0 ? std::wcslen(s) : static_cast<size_t>(length);
    // GDI+ stops at an embedded NUL
    size_t z = std::wstring_view(s, n).find(L'\0');
    if (z != std::wstring_view::npos) n = z;
    return std::wstring(s, n);
}

// Guards the font ids and family names of private collections and the map in ListedFamilies. The
// mutex is never destroyed, so calls made while the process shuts down can still lock it. It is
// not recursive: code holding it must not call CollectionFamilies.
std::mutex& CollectionMutex() {
    static auto* m = new std::mutex;
    return *m;
}

bool SameName(const QString& a, const std::wstring& b) {
    return a.compare(vek::gdi::ToQString(b.data(), b.size()), Qt::CaseInsensitive) == 0;
}

// Copies both names of a match: `family` is the one handed to Qt in GpFont::ToQt, `name` the one
// reported back to callers. The caller owns the result.
GpFontFamily* MakeFamily(const vek::gdi::FamilyMatch& m) {
    auto* f = new GpFontFamily;
    f->family = m.family;
    f->name = m.name;
    return f;
}

// Unlike GdipCreateFontFamilyFromName, a face that is not installed is no failure here: a fallback
// family takes its place, so the generic families work on a system without these fonts.
Status GenericFamily(const wchar_t* face, GpFontFamily** family) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!family) return InvalidParameter;
    if (!vek::gdi::EnsureGuiApp()) return GenericError;
    vek::gdi::FamilyMatch m = vek::gdi::FindInstalledFamily(face);
    if (!m.found) m = vek::gdi::FallbackFamily(ANSI_CHARSET, 0);
    *family = MakeFamily(m);
    return Ok;
}

// Design metrics of a family's style, in its own units.
struct Design {
    // These values are returned as they are when Qt finds no usable raw font, so the em height is
    // never 0 in that case.
    int em = 2048, ascent = 0, descent = 0, spacing = 0;
};
// Measures in the font's own units by setting the pixel size to the number of units per em. One
// pixel then equals one design unit, and the rounded metrics need no further scaling.
Design DesignMetrics(const GpFontFamily& fam, INT style) {
    Design d;
    GpFont f;
    f.family = fam;
    // This size merely serves to find the face; it is replaced below before anything is measured.
    f.size = 100;
    f.style = style;
    f.unit = UnitPixel;
    QRawFont raw = QRawFont::fromFont(f.ToQt());
    if (!raw.isValid()) return d;
    d.em = static_cast<int>(raw.unitsPerEm());
    raw.setPixelSize(d.em);
    d.ascent = static_cast<int>(std::lround(raw.ascent()));
    d.descent = static_cast<int>(std::lround(raw.descent()));
    d.spacing = static_cast<int>(std::lround(raw.ascent() + raw.descent() + raw.leading()));
    return d;
}

} // namespace

// Measures without painting. The three results are optional, and a null pointer skips that one.
Status MeasureText(const std::wstring& text, const GpFont& font, const RectF& rect,
                   const GpStringFormat* format, RectF* bounds, INT* fitted, INT* lines) {
    Layout L;
    if (!BuildLayout(text, font, rect, format, L)) return GenericError;
    if (bounds) *bounds = L.box;
    if (fitted) *fitted = L.fitted;
    if (lines) *lines = static_cast<INT>(L.lines.size());
    return Ok;
}

// Draws a string with a Graphics (GpGraphics.cpp calls in with its painter).
Status DrawTextLayout(GpGraphics& g, const std::wstring& text, const GpFont& font, const RectF& rect,
                      const GpStringFormat* format, const GpBrush& brush) {
    Layout L;
    if (!BuildLayout(text, font, rect, format, L)) return GenericError;
    if (L.lines.empty()) return Ok;
    // The painter is requested after the layout has succeeded and has lines, so a failed or empty
    // text never touches the target. An inactive painter has nothing to draw on and counts as
    // success.
    GraphicsPaint paint(g, true);
    if (!paint.Active()) return Ok;
    QPainter& p = paint.P();
    if (L.clip) p.setClipRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height), Qt::IntersectClip);
    // The single-bit hints turn smoothing off for both ways of drawing, since outlines follow the
    // general antialiasing flag and glyph runs the text one.
    bool aa = g.textHint != TextRenderingHintSingleBitPerPixel &&
              g.textHint != TextRenderingHintSingleBitPerPixelGridFit;
    p.setRenderHint(QPainter::TextAntialiasing, aa);
    p.setRenderHint(QPainter::Antialiasing, aa);
    auto* solid = dynamic_cast<const GpSolidFill*>(&brush);
    bool decorations = L.underline || L.strike;
    // Glyph runs take a plain pen colour, so this branch needs a solid brush. Decorated text,
    // other brushes and transforms that flatten the area to zero go through the outlines, where
    // LayoutPath also adds the underline and strikeout.
    if (solid && !decorations && std::abs(p.transform().determinant()) > 0) {
        ARGB c = solid->color;
        // The colour is stored as 0xAARRGGBB and QColor wants red, green, blue, alpha: 0x80FF0000
        // becomes 255, 0, 0, 128.
        p.setPen(QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24));
        for (const OutLine& l : L.lines) {
            if (!l.line.isValid()) continue;
            qreal baseline = l.y + L.ascent;
            // Uses the same offset as LayoutPath, so that both ways of drawing put the text in the
            // same place.
            for (const QGlyphRun& run : l.layout->glyphRuns())
                p.drawGlyphRun(QPointF(l.x, baseline - l.line.ascent()), run);
        }
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(brush.ToQt());
        p.drawPath(LayoutPath(L));
    }
    if (L.hotkey >= 0) {
        for (const OutLine& l : L.lines) {
            // Turns the processed index into an offset in this line. Lines that do not hold it are
            // skipped, and so is a character that was trimmed away, which keeps the underline from
            // landing on the ellipsis.
            int k = L.hotkey - l.wStart;
            if (k < 0 || k >= l.shownFromText || !l.line.isValid()) continue;
            qreal x0 = l.line.cursorToX(k), x1 = l.line.cursorToX(k + 1);
            // In right-to-left text the cursor after a character lies to its left, so the smaller
            // x is the start and the width needs its absolute value.
            p.fillRect(QRectF(l.x + std::min(x0, x1), l.y + L.ascent + L.underlinePos, std::abs(x1 - x0),
                              L.lineWidth),
                       brush.ToQt());
        }
    }
    return Ok;
}

// Fills one region for each range stored in the format, from the same layout that drawing uses.
// Ranges count characters of the original text, prefixes included, and are checked before any
// region is written. The caller must have ruled out a negative count, which would turn into a huge
// number in the cast.
Status MeasureRanges(const std::wstring& text, const GpFont& font, const RectF& rect,
                     const GpStringFormat& format, INT count, GpRegion** regions) {
    if (static_cast<size_t>(count) < format.ranges.size()) return InvalidParameter;
    for (const CharacterRange& r : format.ranges)
        if (r.First < 0 || r.Length < 0 || r.First + r.Length > static_cast<INT>(text.size()))
            return InvalidParameter;
    Layout L;
    if (!BuildLayout(text, font, rect, &format, L)) return GenericError;
    for (size_t k = 0; k < format.ranges.size(); ++k) {
        GpRegion* out = regions[k];
        if (!out) return InvalidParameter;
        const CharacterRange& r = format.ranges[k];
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        // Works character by character because a range that is contiguous in the text can lie in
        // separate places on a line of mixed direction, or on several lines.
        for (INT i = r.First; i < r.First + r.Length; ++i) {
            int pi = L.origToProc[static_cast<size_t>(i)];
            // A removed prefix has no place on screen and adds nothing. The same holds for
            // characters that were trimmed or stand on dropped lines, so a range made of them
            // gives an empty region.
            if (pi < 0) continue;
            for (const OutLine& l : L.lines) {
                int local = pi - l.wStart;
                if (local < 0 || local >= l.shownFromText || !l.line.isValid()) continue;
                // QString positions of the character inside the line's own text
                int qa = 0;
                for (int c = 0; c < local; ++c)
                    qa += l.shown[static_cast<size_t>(c)] > 0xFFFF ? 2 : 1;
                // The end position skips both units of a character above 0xFFFF; a cursor position
                // in the middle of such a pair would give a wrong width.
                int qb = qa + (l.shown[static_cast<size_t>(local)] > 0xFFFF ? 2 : 1);
                qreal x0 = l.line.cursorToX(qa), x1 = l.line.cursorToX(qb);
                QRectF box(l.x + std::min(x0, x1), l.y, std::abs(x1 - x0), L.lineHeight);
                if (box.width() > 0)
                    path.addRect(box);
                else
                    path.addRect(QRectF(box.x(), box.y(), 0, L.lineHeight));
            }
        }
        // The flag and the pixels take precedence over the path, so they are cleared for the new
        // path to count.
        out->infinite = false;
        out->pixels.reset();
        out->path = path;
    }
    // Regions beyond the number of ranges are set to empty, so no old content is taken for a
    // result. Null entries are allowed here.
    for (size_t k = format.ranges.size(); k < static_cast<size_t>(count); ++k)
        if (regions[k]) {
            regions[k]->infinite = false;
            regions[k]->pixels = QRegion();
        }
    return Ok;
}

// Creates the family on first use and returns the same object from then on, so callers must not
// delete it. The lock keeps two threads from creating it twice. A failure is not stored: it
// returns null, and the next call tries again, for instance once GDI+ has been started.
const FontFamily* FontFamily::GenericSansSerif() {
    static FontFamily* f = nullptr;
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (!f) {
        GpFontFamily* n = nullptr;
        if (DllExports::GdipGetGenericFontFamilySansSerif(&n) != Ok) return nullptr;
        f = new FontFamily(n, Ok);
    }
    return f;
}
const FontFamily* FontFamily::GenericSerif() {
    static FontFamily* f = nullptr;
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (!f) {
        GpFontFamily* n = nullptr;
        if (DllExports::GdipGetGenericFontFamilySerif(&n) != Ok) return nullptr;
        f = new FontFamily(n, Ok);
    }
    return f;
}
const FontFamily* FontFamily::GenericMonospace() {
    static FontFamily* f = nullptr;
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (!f) {
        GpFontFamily* n = nullptr;
        if (DllExports::GdipGetGenericFontFamilyMonospace(&n) != Ok) return nullptr;
        f = new FontFamily(n, Ok);
    }
    return f;
}
// Shares one object for the whole process, while GdipStringFormatGetGenericDefault makes a new one
// per call. The result is const because a change would show up for every user of it.
const StringFormat* StringFormat::GenericDefault() {
    static StringFormat* f = nullptr;
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (!f) {
        GpStringFormat* n = nullptr;
        if (DllExports::GdipStringFormatGetGenericDefault(&n) != Ok) return nullptr;
        f = new StringFormat(n, Ok);
    }
    return f;
}
const StringFormat* StringFormat::GenericTypographic() {
    static StringFormat* f = nullptr;
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (!f) {
        GpStringFormat* n = nullptr;
        if (DllExports::GdipStringFormatGetGenericTypographic(&n) != Ok) return nullptr;
        f = new StringFormat(n, Ok);
    }
    return f;
}

namespace DllExports {

// ---- families ----

Status GdipCreateFontFamilyFromName(GDIPCONST WCHAR* name, GpFontCollection* collection,
                                    GpFontFamily** family) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!name || !family) return InvalidParameter;
    *family = nullptr;
    if (!vek::gdi::EnsureGuiApp()) return GenericError;
    std::wstring want(name);
    // A private collection is searched alone, with no fallback to the installed fonts. The
    // comparison ignores case, and the result takes the spelling of the collection.
    if (collection && !collection->installed) {
        std::lock_guard<std::mutex> g(CollectionMutex());
        for (const QString& f : collection->families)
            if (SameName(f, want)) {
                auto* out = new GpFontFamily;
                out->family = f;
                out->name = vek::gdi::FromQString(f);
                *family = out;
                return Ok;
            }
        return FontFamilyNotFound;
    }
    vek::gdi::FamilyMatch m = vek::gdi::FindInstalledFamily(want);
    // A missing family is reported and not replaced, so that callers can choose their own
    // substitute.
    if (!m.found) return FontFamilyNotFound;
    *family = MakeFamily(m);
    return Ok;
}
Status GdipDeleteFontFamily(GpFontFamily* family) {
    delete family;
    // Deleting null succeeds here, whereas GdipDeleteFont, GdipDeleteRegion and
    // GdipDeleteStringFormat answer InvalidParameter for it.
    return Ok;
}
Status GdipCloneFontFamily(GpFontFamily* family, GpFontFamily** clone) {
    if (!family || !clone) return InvalidParameter;
    *clone = new GpFontFamily(*family);
    return Ok;
}
Status GdipGetGenericFontFamilySansSerif(GpFontFamily** family) {
    return GenericFamily(L"Microsoft Sans Serif", family);
}
Status GdipGetGenericFontFamilySerif(GpFontFamily** family) {
    return GenericFamily(L"Times New Roman", family);
}
Status GdipGetGenericFontFamilyMonospace(GpFontFamily** family) {
    return GenericFamily(L"Courier New", family);
}
Status GdipGetFamilyName(GDIPCONST GpFontFamily* family, WCHAR name[LF_FACESIZE], LANGID) {
    if (!family) return InvalidParameter;
    if (!name) return Ok;
    // Leaves room for the closing NUL: the buffer holds LF_FACESIZE characters, so a longer name
    // is cut to one less. A null buffer was accepted above as nothing to do.
    size_t n = std::min<size_t>(family->name.size(), LF_FACESIZE - 1);
    std::wmemcpy(name, family->name.data(), n);
    name[n] = 0;
    return Ok;
}
Status GdipIsStyleAvailable(GDIPCONST GpFontFamily* family, INT, BOOL* available) {
    if (!family || !available) return InvalidParameter;
    *available = TRUE; // bold and italic are synthesised where a family lacks them
    return Ok;
}
Status GdipGetEmHeight(GDIPCONST GpFontFamily* family, INT style, UINT16* height) {
    if (!family || !height) return InvalidParameter;
    *height = static_cast<UINT16>(DesignMetrics(*family, style).em);
    return Ok;
}
Status GdipGetCellAscent(GDIPCONST GpFontFamily* family, INT style, UINT16* ascent) {
    if (!family || !ascent) return InvalidParameter;
    *ascent = static_cast<UINT16>(DesignMetrics(*family, style).ascent);
    return Ok;
}
Status GdipGetCellDescent(GDIPCONST GpFontFamily* family, INT style, UINT16* descent) {
    if (!family || !descent) return InvalidParameter;
    *descent = static_cast<UINT16>(DesignMetrics(*family, style).descent);
    return Ok;
}
Status GdipGetLineSpacing(GDIPCONST GpFontFamily* family, INT style, UINT16* spacing) {
    if (!family || !spacing) return InvalidParameter;
    *spacing = static_cast<UINT16>(DesignMetrics(*family, style).spacing);
    return Ok;
}

// ---- fonts ----

Status GdipCreateFont(GDIPCONST GpFontFamily* family, REAL emSize, INT style, INT unit, GpFont** font) {
    VEK_GDIP_NEEDS_STARTUP;
    // Written as !(emSize > 0) so that a NaN size is refused too, which emSize <= 0 would let
    // through. UnitDisplay lies inside the allowed range and has to be excluded by itself.
    if (!family || !font || !(emSize > 0) || unit == UnitDisplay || unit < UnitWorld || unit > UnitMillimeter)
        return InvalidParameter;
    auto* f = new GpFont;
    f->family = *family;
    f->size = emSize;
    // Keeps the four known style bits and drops any others without an error.
    f->style = style & (FontStyleBold | FontStyleItalic | FontStyleUnderline | FontStyleStrikeout);
    f->unit = static_cast<Unit>(unit);
    *font = f;
    return Ok;
}
Status GdipCreateFontFromLogfontW(HDC hdc, GDIPCONST LOGFONTW* lf, GpFont** font) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!hdc || !lf || !font) return InvalidParameter;
    auto r = vek::gdi::ResolveLogFont(*lf);
    if (r->family.isEmpty()) return GenericError;
    auto* f = new GpFont;
    f->family.family = r->family;
    f->family.name = r->face;
    f->size = static_cast<REAL>(r->pixelSize);
    // The resolved size is already in pixels. UnitWorld makes GpFont::Pixels return it unchanged,
    // whereas points would enlarge it by a third.
    f->unit = UnitWorld;
    // A GDI weight has many steps and a GDI+ font just regular and bold. The line is drawn at 600,
    // so semibold becomes bold and medium (500) regular.
    f->style = (r->weight >= 600 ? FontStyleBold : 0) | (r->italic ? FontStyleItalic : 0) |
               (r->underline ? FontStyleUnderline : 0) | (r->strikeOut ? FontStyleStrikeout : 0);
    *font = f;
    return Ok;
}
Status GdipCreateFontFromDC(HDC hdc, GpFont** font) {
    LOGFONTW lf{};
    // Reads the selected font back as a LOGFONTW and goes on through GdipCreateFontFromLogfontW,
    // so both ways of creating a font treat weight and size alike.
    HGDIOBJ h = GetCurrentObject(hdc, OBJ_FONT);
    if (!h || !GetObjectW(h, sizeof lf, &lf)) return InvalidParameter;
    return GdipCreateFontFromLogfontW(hdc, &lf, font);
}
Status GdipCloneFont(GpFont* font, GpFont** clone) {
    if (!font || !clone) return InvalidParameter;
    *clone = new GpFont(*font);
    return Ok;
}
Status GdipDeleteFont(GpFont* font) {
    delete font;
    return font ? Ok : InvalidParameter;
}
Status GdipGetFamily(GpFont* font, GpFontFamily** family) {
    if (!font || !family) return InvalidParameter;
    *family = new GpFontFamily(font->family);
    // Hands out a copy that the caller has to delete; it stays valid after the font is gone.
    return Ok;
}
Status GdipGetFontStyle(GpFont* font, INT* style) {
    if (!font || !style) return InvalidParameter;
    *style = font->style;
    return Ok;
}
Status GdipGetFontSize(GpFont* font, REAL* size) {
    if (!font || !size) return InvalidParameter;
    *size = font->size;
    return Ok;
}
Status GdipGetFontUnit(GpFont* font, Unit* unit) {
    if (!font || !unit) return InvalidParameter;
    *unit = font->unit;
    return Ok;
}
Status GdipGetFontHeightGivenDPI(GDIPCONST GpFont* font, REAL dpi, REAL* height) {
    if (!font || !height) return InvalidParameter;
    if (!vek::gdi::EnsureGuiApp()) return GenericError;
    QFontMetricsF fm(font->ToQt(), const_cast<QPaintDevice*>(Dev()));
    // line spacing in pixels at 96 dpi, scaled to the given resolution for physical units
    REAL px = static_cast<REAL>(fm.lineSpacing());
    // A line spacing of 20 pixels at 96 dpi becomes 30 at 144 dpi for a font sized in points, and
    // stays 20 for one sized in pixels or world units.
    bool physical = font->unit != UnitPixel && font->unit != UnitWorld && font->unit != UnitDisplay;
    *height = physical ? px * dpi / 96.0f : px;
    return Ok;
}
Status GdipGetFontHeight(GDIPCONST GpFont* font, GDIPCONST GpGraphics*, REAL* height) {
    return GdipGetFontHeightGivenDPI(font, 96, height);
}
Status GdipGetLogFontW(GpFont* font, GpGraphics* graphics, LOGFONTW* lf) {
    if (!font || !lf) return InvalidParameter;
    *lf = LOGFONTW{};
    // A negative height tells GDI that this is the em height and not the cell height. A 12 point
    // font gives -16.
    lf->lfHeight = -static_cast<LONG>(std::lround(font->Pixels()));
    lf->lfWeight = (font->style & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    lf->lfItalic = (font->style & FontStyleItalic) ? 1 : 0;
    lf->lfUnderline = (font->style & FontStyleUnderline) ? 1 : 0;
    lf->lfStrikeOut = (font->style & FontStyleStrikeout) ? 1 : 0;
    lf->lfCharSet = DEFAULT_CHARSET;
    lf->lfQuality = graphics && (graphics->textHint == TextRenderingHintSingleBitPerPixel ||
                                 graphics->textHint == TextRenderingHintSingleBitPerPixelGridFit)
                        ? NONANTIALIASED_QUALITY
                        : ANTIALIASED_QUALITY;
    // The structure was zeroed above, so cutting the name to one character less than the field
    // leaves a closing NUL in place.
    size_t n = std::min<size_t>(font->family.name.size(), LF_FACESIZE - 1);
    std::wmemcpy(lf->lfFaceName, font->family.name.data(), n);
    return Ok;
}

// ---- collections ----

Status GdipNewInstalledFontCollection(GpFontCollection** collection) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!collection) return InvalidParameter;
    // All callers share this one object. GdipDeletePrivateFontCollection refuses a collection
    // marked as installed, so it lives as long as the process.
    static GpFontCollection* installed = new GpFontCollection;
    *collection = installed;
    return Ok;
}
Status GdipNewPrivateFontCollection(GpFontCollection** collection) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!collection) return InvalidParameter;
    auto* c = new GpFontCollection;
    c->installed = false;
    *collection = c;
    return Ok;
}
Status GdipDeletePrivateFontCollection(GpFontCollection** collection) {
    if (!collection || !*collection || (*collection)->installed) return InvalidParameter;
    // The ids are copied under the lock and the fonts removed after it is released, so the mutex
    // is not held during the calls into Qt.
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> g(CollectionMutex());
        ids = (*collection)->qtIds;
    }
    for (int id : ids)
        QFontDatabase::removeApplicationFont(id);
    delete *collection;
    *collection = nullptr;
    return Ok;
}

namespace {
// Returns a copy, so the caller can walk through the list without holding the lock. It takes
// CollectionMutex itself for private collections and must be called before the caller locks it.
std::vector<QString> CollectionFamilies(GpFontCollection* c) {
    if (c->installed) return vek::gdi::InstalledFamilyList();
    std::lock_guard<std::mutex> g(CollectionMutex());
    return c->families;
}
// Family objects handed out by the list belong to the collection.
std::map<const GpFontCollection*, std::vector<std::unique_ptr<GpFontFamily>>>& ListedFamilies() {
    static auto* m = new std::map<const GpFontCollection*, std::vector<std::unique_ptr<GpFontFamily>>>;
    return *m;
}
} // namespace

Status GdipGetFontCollectionFamilyCount(GpFontCollection* collection, INT* count) {
    if (!collection || !count) return InvalidParameter;
    if (!vek::gdi::EnsureGuiApp()) return GenericError;
    *count = static_cast<INT>(CollectionFamilies(collection).size());
    return Ok;
}
Status GdipGetFontCollectionFamilyList(GpFontCollection* collection, INT count, GpFontFamily* families[],
                                       INT* found) {
    if (!collection || !families || !found || count < 0) return InvalidParameter;
    if (!vek::gdi::EnsureGuiApp()) return GenericError;
    // Fetched before the lock below, because CollectionFamilies locks the same mutex and a second
    // lock on the same thread would hang.
    std::vector<QString> list = CollectionFamilies(collection);
    std::lock_guard<std::mutex> g(CollectionMutex());
    auto& owned = ListedFamilies()[collection];
    // Frees the families handed out by the previous call for this collection. Pointers from the
    // list are valid until the next such call and must not be deleted by the caller, who can clone
    // a family to keep it.
    owned.clear();
    // The caller's array limits the number: with room for 5 and 8 families, 5 are written and
    // `found` is 5. GdipGetFontCollectionFamilyCount tells how much room is needed.
    INT n = std::min<INT>(count, static_cast<INT>(list.size()));
    for (INT i = 0; i < n; ++i) {
        auto f = std::make_unique<GpFontFamily>();
        f->family = list[static_cast<size_t>(i)];
        f->name = vek::gdi::FromQString(f->family);
        families[i] = f.get();
        owned.push_back(std::move(f));
    }
    *found = n;
    return Ok;
}
Status GdipPrivateAddFontFile(GpFontCollection* collection, GDIPCONST WCHAR* filename) {
    if (!collection || collection->installed || !filename) return InvalidParameter;
    if (!vek::gdi::EnsureGuiApp()) return GenericError;
    std::vector<uint8_t> data;
    Status s = Ok;
    // The reader puts the reason for a failure into s, which is passed on unchanged.
    if (!ReadWholeFile(filename, data, s)) return s;
    int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
    // A file that was read but that Qt does not accept as a font gives this status as well.
    if (id < 0) return FileNotFound;
    std::lock_guard<std::mutex> g(CollectionMutex());
    // The id is kept so that the font can be taken out of Qt again when the collection is deleted.
    collection->qtIds.push_back(id);
    // One file can hold several families, and several files (regular and bold, say) can share one.
    // A name is added once, so the family count is not inflated.
    for (const QString& f : QFontDatabase::applicationFontFamilies(id))
        if (std::find(collection->families.begin(), collection->families.end(), f) ==
            collection->families.end())
            collection->families.push_back(f);
    return Ok;
}
Status GdipPrivateAddMemoryFont(GpFontCollection* collection, GDIPCONST void* memory, INT length) {
    if (!collection || collection->installed || !memory || length <= 0) return InvalidParameter;
    if (!vek::gdi::EnsureGuiApp()) return GenericError;
    // QByteArray copies the bytes, so the caller may free its memory as soon as this returns.
    int id = QFontDatabase::addApplicationFontFromData(QByteArray(static_cast<const char*>(memory), length));
    if (id < 0) return GenericError;
    std::lock_guard<std::mutex> g(CollectionMutex());
    collection->qtIds.push_back(id);
    for (const QString& f : QFontDatabase::applicationFontFamilies(id))
        if (std::find(collection->families.begin(), collection->families.end(), f) ==
            collection->families.end())
            collection->families.push_back(f);
    return Ok;
}

// ---- string formats ----

Status GdipCreateStringFormat(INT flags, LANGID language, GpStringFormat** format) {
    VEK_GDIP_NEEDS_STARTUP;
    if (!format) return InvalidParameter;
    auto* f = new GpStringFormat;
    f->flags = flags;
    f->language = language;
    *format = f;
    return Ok;
}
Status GdipStringFormatGetGenericDefault(GpStringFormat** format) {
    return GdipCreateStringFormat(0, 0, format);
}
Status GdipStringFormatGetGenericTypographic(GpStringFormat** format) {
    // LineLimit makes BuildLayout keep whole lines only, and NoClip turns off its clip rectangle.
    // Together with the missing padding set below, the text starts exactly at the edge of the
    // rectangle.
    Status s = GdipCreateStringFormat(
        StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit | StringFormatFlagsNoClip, 0, format);
    if (s == Ok) {
        (*format)->trimming = StringTrimmingNone;
        (*format)->typographic = true;
    }
    return s;
}
Status GdipCloneStringFormat(GDIPCONST GpStringFormat* format, GpStringFormat** clone) {
    if (!format || !clone) return InvalidParameter;
    *clone = new GpStringFormat(*format);
    return Ok;
}
Status GdipDeleteStringFormat(GpStringFormat* format) {
    delete format;
    return format ? Ok : InvalidParameter;
}
Status GdipSetStringFormatFlags(GpStringFormat* f, INT flags) {
    if (!f) return InvalidParameter;
    f->flags = flags;
    return Ok;
}
Status GdipGetStringFormatFlags(GDIPCONST GpStringFormat* f, INT* flags) {
    if (!f || !flags) return InvalidParameter;
    *flags = f->flags;
    return Ok;
}
Status GdipSetStringFormatAlign(GpStringFormat* f, StringAlignment a) {
    if (!f || a < StringAlignmentNear || a > StringAlignmentFar) return InvalidParameter;
    f->align = a;
    return Ok;
}
Status GdipGetStringFormatAlign(GDIPCONST GpStringFormat* f, StringAlignment* a) {
    if (!f || !a) return InvalidParameter;
    *a = f->align;
    return Ok;
}
Status GdipSetStringFormatLineAlign(GpStringFormat* f, StringAlignment a) {
    if (!f || a < StringAlignmentNear || a > StringAlignmentFar) return InvalidParameter;
    f->lineAlign = a;
    return Ok;
}
Status GdipGetStringFormatLineAlign(GDIPCONST GpStringFormat* f, StringAlignment* a) {
    if (!f || !a) return InvalidParameter;
    *a = f->lineAlign;
    return Ok;
}
Status GdipSetStringFormatTrimming(GpStringFormat* f, StringTrimming t) {
    if (!f || t < StringTrimmingNone || t > StringTrimmingEllipsisPath) return InvalidParameter;
    f->trimming = t;
    return Ok;
}
Status GdipGetStringFormatTrimming(GDIPCONST GpStringFormat* f, StringTrimming* t) {
    if (!f || !t) return InvalidParameter;
    *t = f->trimming;
    return Ok;
}
Status GdipSetStringFormatHotkeyPrefix(GpStringFormat* f, INT prefix) {
    if (!f || prefix < HotkeyPrefixNone || prefix > HotkeyPrefixHide) return InvalidParameter;
    f->hotkey = prefix;
    return Ok;
}
Status GdipGetStringFormatHotkeyPrefix(GDIPCONST GpStringFormat* f, INT* prefix) {
    if (!f || !prefix) return InvalidParameter;
    *prefix = f->hotkey;
    return Ok;
}
Status GdipSetStringFormatTabStops(GpStringFormat* f, REAL first, INT count, GDIPCONST REAL* stops) {
    if (!f || count < 0 || (count && !stops)) return InvalidParameter;
    f->firstTab = first;
    f->tabs.assign(stops, stops + count);
    return Ok;
}
Status GdipSetStringFormatDigitSubstitution(GpStringFormat* f, LANGID, StringDigitSubstitute) {
    return f ? Ok : InvalidParameter;
}
Status GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* f, INT count,
                                                    GDIPCONST CharacterRange* ranges) {
    // GDI+ measures at most 32 ranges per call
    if (!f || count < 0 || count > 32 || (count && !ranges))
        return count > 32 ? ValueOverflow : InvalidParameter;
    // The ranges replace the previous ones, and a count of 0 clears them. Whether they lie inside
    // the text is checked in MeasureRanges, since the text is not known here.
    f->ranges.assign(ranges, ranges + count);
    return Ok;
}
Status GdipGetStringFormatMeasurableCharacterRangeCount(GDIPCONST GpStringFormat* f, INT* count) {
    if (!f || !count) return InvalidParameter;
    *count = static_cast<INT>(f->ranges.size());
    return Ok;
}

// ---- text on paths ----

Status GdipAddPathString(GpPath* path, GDIPCONST WCHAR* string, INT length, GDIPCONST GpFontFamily* family,
                         INT style, REAL emSize, GDIPCONST RectF* layout, GDIPCONST GpStringFormat* format) {
    if (!path || !string || !family || !layout || !(emSize > 0)) return InvalidParameter;
    GpFont font;
    font.family = *family;
    font.size = emSize;
    font.style = style;
    // The size is already in the units of the path, so it must pass through GpFont::Pixels without
    // conversion.
    font.unit = UnitWorld;
    Layout L;
    if (!BuildLayout(Text(string, length), font, *layout, format, L)) return GenericError;
    // An underlined or struck-out style adds its bars to the outline, and text reaching past the
    // rectangle is not cut off, whatever the clip setting of the layout.
    QPainterPath outlines = LayoutPath(L);
    path->Append(outlines, true);
    return Ok;
}
Status GdipAddPathStringI(GpPath* path, GDIPCONST WCHAR* string, INT length, GDIPCONST GpFontFamily* family,
                          INT style, REAL emSize, GDIPCONST Rect* layout, GDIPCONST GpStringFormat* format) {
    if (!layout) return InvalidParameter;
    RectF f(static_cast<REAL>(layout->X), static_cast<REAL>(layout->Y), static_cast<REAL>(layout->Width),
            static_cast<REAL>(layout->Height));
    return GdipAddPathString(path, string, length, family, style, emSize, &f, format);
}

Status GdipMeasureString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length, GDIPCONST GpFont* font,
                         GDIPCONST RectF* layout, GDIPCONST GpStringFormat* format, RectF* bounds,
                         INT* fitted, INT* lines) {
    // The graphics object is required but does not enter into the result: text is measured at 96
    // dpi whatever its transform. The fitted and line counts may be null, the bounds may not.
    if (!graphics || !string || !font || !layout || !bounds) return InvalidParameter;
    return MeasureText(Text(string, length), *font, *layout, format, bounds, fitted, lines);
}

Status GdipMeasureCharacterRanges(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                  GDIPCONST GpFont* font, GDIPCONST RectF& layout,
                                  GDIPCONST GpStringFormat* format, INT regionCount, GpRegion** regions) {
    // A format is required here, unlike for drawing, because it carries the ranges. Refusing a
    // negative count is what MeasureRanges relies on.
    if (!graphics || !string || !font || !format || !regions || regionCount < 0) return InvalidParameter;
    return MeasureRanges(Text(string, length), *font, layout, *format, regionCount, regions);
}

Status GdipDrawString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length, GDIPCONST GpFont* font,
                      GDIPCONST RectF* layout, GDIPCONST GpStringFormat* format, GDIPCONST GpBrush* brush) {
    // A null format is accepted and stands for the default one; the text itself is cut at its
    // first NUL before layout.
    if (!graphics || !string || !font || !layout || !brush) return InvalidParameter;
    return DrawTextLayout(*graphics, Text(string, length), *font, *layout, format, *brush);
}

} // namespace DllExports
} // namespace Gdiplus
