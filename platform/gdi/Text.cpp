// GDI text: TextOut, ExtTextOut, DrawText and text extents, laid out and
// shaped by Qt (bidi included) and drawn with the DC's colours and modes.

#include "platform/gdi/GdiInternal.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::gdi {

// Null text or a zero count gives an empty QString. A wide character above 0xFFFF becomes two
// QChars, so positions in the result can run ahead of positions in the source; LayoutLine allows
// for that when it maps carets.
QString ToQString(const wchar_t* text, size_t count) {
    if (!text || !count) return QString();
    return QString::fromWCharArray(text, static_cast<qsizetype>(count));
}

std::wstring FromQString(const QString& s) {
    return s.toStdWString();
}

// Shapes one line with QTextLayout and returns whole-pixel ascent and descent, the glyph runs, the
// advance width and one caret per wide character. Drawing, extents, wrapping and ellipses use this
// same layout, so measured and drawn widths agree. Without a GUI application it returns a default
// layout whose carets are not sized, which is why the callers that index carets check EnsureGuiApp
// first.
LineLayout LayoutLine(const ResolvedFont& font, const std::wstring& text, int charExtra, bool rtl) {
    LineLayout L;
    if (!EnsureGuiApp()) return L;
    QFont f = MakeQFont(font, charExtra);
    QFontMetricsF fm(f, const_cast<QPaintDevice*>(Dpi96()));
    // Rounds up to whole pixels, with 0.01 of slack so that float noise does not add a row: 12.004
    // gives 12, while 12.3 gives 13.
    L.ascent = std::ceil(fm.ascent() - 0.01);
    L.descent = std::ceil(fm.descent() - 0.01);
    L.underlinePos = fm.underlinePos();
    L.lineWidth = std::max<qreal>(1, fm.lineWidth());
    L.strikePos = fm.strikeOutPos();
    QString q = ToQString(text.data(), text.size());
    // Sized before the early return so that carets has one entry per input character. Empty text
    // still yields the font metrics, which DrawTextExW relies on for its line height, but no runs
    // and no runBaseline.
    L.carets.assign(text.size(), 0);
    if (q.isEmpty()) return L;
    QTextLayout layout(q, f, const_cast<QPaintDevice*>(Dpi96()));
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // Absolute left alignment keeps right-to-left text at x = 0. Otherwise it would be pushed to
    // the far end of the ten-million-pixel line set below.
    opt.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    opt.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(opt);
    // Keeps the shaped data after endLayout, because the glyph runs and caret positions are read
    // from it further down.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    if (!line.isValid()) return L;
    L.width = line.horizontalAdvance();
    // Glyph positions in the runs are measured from the top of the line, so they already include
    // this ascent. Code that places runs on a baseline subtracts it again.
    L.runBaseline = line.ascent();
    QList<QGlyphRun> runs = layout.glyphRuns();
    L.runs.assign(runs.begin(), runs.end());
    // caret after each wide character, in QString positions
    int qi = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps in UTF-16 units: for three characters of which the middle one is above 0xFFFF, qi
        // becomes 1, 3, 4 while i goes 0, 1, 2.
        qi += text[i] > 0xFFFF ? 2 : 1;
        L.carets[i] = line.cursorToX(qi);
    }
    // Right-to-left carets normally move left as the index grows, so forcing them upwards would
    // destroy them.
    if (!rtl) {
        // keep extents monotonic where shaping merges clusters
        for (size_t i = 1; i < L.carets.size(); ++i)
            L.carets[i] = std::max(L.carets[i], L.carets[i - 1]);
    }
    return L;
}

namespace {

// Draws one laid-out line at (left, baseline) in surface pixels, or adds its
// outlines to the DC's path.
void RenderLine(DcObj& dc, const LineLayout& L, const ResolvedFont& font, QPointF pos, const QRegion& clip,
                qreal angle, QPointF pivot) {
    BitmapObj* t = dc.Target();
    // While a path is being recorded nothing is painted: glyph outlines are collected instead, and
    // no valid target surface is needed.
    if (PathActive(dc)) {
        QPainterPath path;
        // Winding fill keeps overlapping glyph outlines solid; the odd-even default would punch
        // holes where they cross.
        path.setFillRule(Qt::WindingFill);
        for (const QGlyphRun& run : L.runs) {
            QRawFont raw = run.rawFont();
            QList<quint32> idx = run.glyphIndexes();
            QList<QPointF> ps = run.positions();
            for (qsizetype i = 0; i < idx.size(); ++i) {
                QPainterPath g = raw.pathForGlyph(idx[i]);
                g.translate(ps[i] + QPointF(pos.x(), pos.y() - L.runBaseline));
                path.addPath(g);
            }
        }
        // Glyph outlines carry no underline or strike-out, so both are added as rectangles before
        // the rotation and turn with the text. underlinePos counts down from the baseline and
        // strikePos counts up.
        if (font.underline) path.addRect(QRectF(pos.x(), pos.y() + L.underlinePos, L.width, L.lineWidth));
        if (font.strikeOut) path.addRect(QRectF(pos.x(), pos.y() - L.strikePos, L.width, L.lineWidth));
        if (angle != 0) {
            QTransform tr;
            tr.translate(pivot.x(), pivot.y());
            // GDI escapement turns counter-clockwise, while a positive Qt rotation turns clockwise
            // on a y-down surface, hence the minus sign. The translations around it make the pivot
            // the fixed point.
            tr.rotate(-angle);
            tr.translate(-pivot.x(), -pivot.y());
            path = tr.map(path);
        }
        path.translate(dc.surfaceOrigin.x, dc.surfaceOrigin.y);
        PathAddQPainterPath(dc, path);
        return;
    }
    if (!t || !t->s.Valid() || L.runs.empty()) return;
    // Box around the upright text with 4 pixels of slack on each side, plus one ascent on the
    // right for glyphs that overhang their advance. With pos (10, 20), ascent 12, descent 4 and
    // width 50 it starts at (6, 4) and measures 70 by 24.
    QRect bounds(static_cast<int>(std::floor(pos.x())) - 4,
                 static_cast<int>(std::floor(pos.y() - L.ascent)) - 4,
                 static_cast<int>(L.width) + 8 + static_cast<int>(L.ascent),
                 static_cast<int>(L.ascent + L.descent) + 8);
    // The box describes unrotated text, so it does not hold once the painter is turned and is
    // replaced by an empty one.
    if (angle != 0) bounds = QRect();
    SurfacePainter sp(t->s, clip, true, bounds);
    if (!sp.Active()) return;
    QPainter& p = sp.P();
    if (angle != 0) {
        p.translate(pivot);
        p.rotate(-angle);
        p.translate(-pivot);
    }
    p.setRenderHint(QPainter::TextAntialiasing, font.antialias);
    p.setRenderHint(QPainter::Antialiasing, font.antialias);
    p.setPen(QColor(GetRValue(dc.st.textColor), GetGValue(dc.st.textColor), GetBValue(dc.st.textColor)));
    for (const QGlyphRun& run : L.runs)
        p.drawGlyphRun(QPointF(pos.x(), pos.y() - L.runBaseline), run);
}

// Fills an area given in surface pixels. It does nothing while a path is being recorded, so
// backgrounds do not become part of the path.
void FillBackground(DcObj& dc, const QRegion& area, COLORREF color) {
    BitmapObj* t = dc.Target();
    if (!t || !t->s.Valid() || PathActive(dc)) return;
    FillSolid(t->s, area, ColorRefToArgb(color));
}

// Shared body of TextOutW and ExtTextOutW. It fills the optional rectangle, builds a LineLayout in
// one of three ways (glyph indexes, caller advances, normal shaping), turns the alignment flags
// into a left edge and baseline, and hands over to RenderLine. The GDI lock is held throughout, so
// the DC state stays consistent between layout, drawing and the update of the current position.
bool TextCommon(HDC hdc, int x, int y, UINT options, const RECT* rect, const wchar_t* text, UINT count,
                const INT* dx) {
    // Null text is accepted when count is zero, which allows a call that only fills the rectangle.
    if (count && !text) return false;
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    auto fontObj = CurrentFont(*dc);
    auto font = fontObj ? Resolved(*fontObj) : nullptr;
    if (!font) return false;
    QRegion clip = EffectiveClip(*dc);
    QPoint off = LogicalOffset(*dc);
    QRect optRect;
    if (rect) {
        optRect = QRect(rect->left + off.x(), rect->top + off.y(), rect->right - rect->left,
                        rect->bottom - rect->top);
        if (options & ETO_OPAQUE) FillBackground(*dc, clip.intersected(optRect), dc->st.bkColor);
        if (options & ETO_CLIPPED) clip = clip.intersected(optRect);
    }
    // Comes after the opaque fill on purpose: a zero-length call with ETO_OPAQUE still paints its
    // rectangle and succeeds.
    if (!count) return true;
    bool rtl = (options & ETO_RTLREADING) || (dc->st.textAlign & TA_RTLREADING);
    std::wstring str(text, count);
    LineLayout L;
    if (options & ETO_GLYPH_INDEX) {
        // Glyph indexes bypass shaping, so a single space is laid out just for the font metrics.
        // It cannot be an empty string, because LayoutLine returns before setting runBaseline in
        // that case. The runs and width of the space are replaced below.
        L = LayoutLine(*font, L" ", dc->st.charExtra, false);
        QFont f = MakeQFont(*font, dc->st.charExtra);
        QRawFont raw = QRawFont::fromFont(f);
        QList<quint32> idx;
        for (UINT i = 0; i < count; ++i)
            idx.push_back(static_cast<quint32>(text[i]));
        QList<QPointF> adv = raw.advancesForGlyphIndexes(idx);
        QList<QPointF> pos;
        qreal px = 0;
        for (qsizetype i = 0; i < idx.size(); ++i) {
            pos.push_back(QPointF(px, L.runBaseline));
            // Caller advances replace both the glyph's own advance and the extra spacing. With dx
            // 8, 8, 9 the glyphs sit at 0, 8 and 16 and the width is 25.
            px += dx ? dx[i] : adv[i].x() + dc->st.charExtra;
        }
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(idx);
        run.setPositions(pos);
        L.runs = {run};
        L.width = px;
    } else if (dx) {
        // one character at a time at the caller's advances
        LineLayout whole = LayoutLine(*font, L" ", dc->st.charExtra, false);
        L.ascent = whole.ascent;
        L.descent = whole.descent;
        L.underlinePos = whole.underlinePos;
        L.lineWidth = whole.lineWidth;
        L.strikePos = whole.strikePos;
        L.runBaseline = whole.runBaseline;
        qreal px = 0, py = 0;
        bool pdy = (options & ETO_PDY) != 0;
        for (UINT i = 0; i < count; ++i) {
            // Character spacing is passed as 0 because the caller's advances already decide where
            // the next character goes.
            LineLayout one = LayoutLine(*font, std::wstring(1, text[i]), 0, rtl);
            for (QGlyphRun run : one.runs) {
                QList<QPointF> ps = run.positions();
                for (auto& p : ps)
                    p += QPointF(px, py + L.runBaseline - one.runBaseline);
                run.setPositions(ps);
                L.runs.push_back(run);
            }
            // With ETO_PDY the array holds x, y pairs, so three characters read six entries. A
            // positive y advance moves up, which is a subtraction on a y-down surface.
            px += dx[pdy ? 2 * i : i];
            if (pdy) py -= dx[2 * i + 1];
        }
        L.width = px;
    } else {
        L = LayoutLine(*font, str, dc->st.charExtra, rtl);
    }
    // reference point
    QPoint ref;
    // With TA_UPDATECP the text starts at the DC's current position and the x and y arguments are
    // ignored.
    if (dc->st.textAlign & TA_UPDATECP)
        ref = LogicalToSurface(*dc, dc->st.current.x, dc->st.current.y);
    else
        ref = LogicalToSurface(*dc, x, y);
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so it serves as the mask for the horizontal
    // field and the result must be compared for equality. TA_BASELINE (24) covers TA_BOTTOM (8) in
    // the same way below.
    UINT h = dc->st.textAlign & (TA_CENTER);
    qreal left = ref.x();
    if (h == TA_RIGHT)
        left -= L.width;
    else if (h == TA_CENTER)
        left -= L.width / 2;
    UINT v = dc->st.textAlign & TA_BASELINE;
    // Default is top alignment: the reference point is the top of the line, so the baseline lies
    // one ascent lower.
    qreal baseline = ref.y() + L.ascent;
    if (v == TA_BASELINE)
        baseline = ref.y();
    else if (v == TA_BOTTOM)
        baseline = ref.y() - L.descent;
    // Escapement is in tenths of a degree, so 900 becomes 90.
    qreal angle = font->escapement / 10.0;
    // The text box is filled only for upright text, since the fill is an axis-aligned rectangle
    // that would not follow rotated glyphs.
    if (dc->st.bkMode == OPAQUE && !(options & ETO_OPAQUE) && angle == 0) {
        QRect box(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(baseline - L.ascent)),
                  static_cast<int>(std::lround(L.width)), static_cast<int>(L.ascent + L.descent));
        FillBackground(*dc, clip.intersected(box), dc->st.bkColor);
    }
    // Left edge and baseline are snapped to whole pixels. The pivot is the reference point rather
    // than the left edge, so right-aligned or centred text also turns about the point the caller
    // gave.
    RenderLine(*dc, L, *font, QPointF(std::round(left), std::round(baseline)), clip, angle, QPointF(ref));
    // The current position moves by the rounded width: forwards for left alignment, backwards for
    // right. Centred text leaves it where it was.
    if (dc->st.textAlign & TA_UPDATECP) {
        LONG w = static_cast<LONG>(std::lround(L.width));
        if (h == TA_RIGHT)
            dc->st.current.x -= w;
        else if (h == TA_LEFT)
            dc->st.current.x += w;
    }
    return true;
}

// ---- DrawText ----

struct DtLine {
    std::wstring text;
    int prefixAt = -1; // character to underline
};

// Removes the '&' prefixes; the character after a single '&' is remembered.
std::wstring StripPrefixes(const std::wstring& s, int& underlineAt) {
    std::wstring out;
    underlineAt = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&') {
            if (i + 1 < s.size() && s[i + 1] == L'&') {
                out += L'&';
                ++i;
                continue;
            }
            if (i + 1 < s.size()) underlineAt = static_cast<int>(out.size());
            continue;
        }
        out += s[i];
    }
    return out;
}

qreal Width(const ResolvedFont& f, const std::wstring& s, int extra, bool rtl) {
    return LayoutLine(f, s, extra, rtl).width;
}

// Returns the text unchanged when it fits. Otherwise it keeps the longest prefix that leaves room
// for the dots, or just the dots when no character fits, even if they are wider than max. With
// carets 10, 20, 30, 40, dots 9 wide and max 32, two characters stay, as 20 + 9 fits and 30 + 9
// does not.
std::wstring EndEllipsis(const ResolvedFont& f, const std::wstring& s, int extra, bool rtl, qreal max,
                         bool words) {
    if (Width(f, s, extra, rtl) <= max) return s;
    const std::wstring dots = L"...";
    LineLayout L = LayoutLine(f, s, extra, rtl);
    qreal dotsW = Width(f, dots, extra, rtl);
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (L.carets[i] + dotsW <= max) n = i + 1;
    // Moves the cut back to a word boundary: "one two three" cut after 9 characters becomes "one
    // two...". If the kept part has no space, the character cut stands.
    if (words) {
        size_t k = n;
        while (k > 0 && s[k - 1] != L' ')
            --k;
        if (k > 0) n = k - 1;
        while (n > 0 && s[n - 1] == L' ')
            --n;
    }
    return s.substr(0, n) + dots;
}

// Shortens the folders and keeps the last component with its separator: "C:\dir\sub\file.txt"
// splits into "C:\dir\sub" and "\file.txt". Text without a separator gets a plain end ellipsis. If
// no folder character fits, the dots and file name are tried alone, and then cut at the end as
// well.
std::wstring PathEllipsis(const ResolvedFont& f, const std::wstring& s, int extra, bool rtl, qreal max) {
    if (Width(f, s, extra, rtl) <= max) return s;
    size_t sep = s.find_last_of(L"\\/");
    if (sep == std::wstring::npos) return EndEllipsis(f, s, extra, rtl, max, false);
    const std::wstring head = s.substr(0, sep), tail = s.substr(sep);
    auto fits = [&](size_t keep) {
        return Width(f, head.substr(0, keep) + L"..." + tail, extra, rtl) <= max;
    };
    // The longest part of the folders that fits, searched from the short end:
    // a long path costs a few layouts of about the length shown, not one per
    // character it loses.
    size_t good = 0, bad = head.size();
    // Growing steps probe 1, 3, 7, 15 and so on. If 6 of 20 characters fit, 1 and 3 pass and 7
    // fails; the halving below then tries 5 and 6 and ends with good at 6.
    for (size_t step = 1; good + step < bad; step *= 2) {
        if (!fits(good + step)) {
            bad = good + step;
            break;
        }
        good += step;
    }
    while (bad - good > 1) {
        const size_t middle = good + (bad - good) / 2;
        (fits(middle) ? good : bad) = middle;
    }
    if (good > 0) return head.substr(0, good) + L"..." + tail;
    std::wstring t = L"..." + tail;
    if (Width(f, t, extra, rtl) <= max) return t;
    return EndEllipsis(f, t, extra, rtl, max, false);
}

// Greedy wrapping at spaces. Each word is measured together with the line so far but without the
// spaces that follow it, so trailing spaces do not force a break. With 10-pixel characters and max
// 60, "aaa bb cc" gives "aaa bb" and "cc". An empty paragraph returns one empty line, which keeps
// blank lines in the output.
std::vector<std::wstring> WrapWords(const ResolvedFont& f, const std::wstring& para, int extra, bool rtl,
                                    qreal max) {
    std::vector<std::wstring> out;
    std::wstring line;
    size_t i = 0;
    while (i < para.size()) {
        size_t j = i;
        while (j < para.size() && para[j] != L' ')
            ++j;
        size_t k = j;
        while (k < para.size() && para[k] == L' ')
            ++k;
        std::wstring word = para.substr(i, j - i);
        std::wstring spaces = para.substr(j, k - j);
        std::wstring trial = line + word;
        // The non-empty test lets a word wider than max stand on its own line; it is not split,
        // and no empty line is emitted ahead of it.
        if (!line.empty() && Width(f, trial, extra, rtl) > max) {
            while (!line.empty() && line.back() == L' ')
                line.pop_back();
            out.push_back(line);
            line = word + spaces;
        } else {
            line = trial + spaces;
        }
        i = k;
    }
    while (!line.empty() && line.back() == L' ')
        line.pop_back();
    out.push_back(line);
    return out;
}

// Replaces each tab with spaces until the text so far reaches the next tab stop, measured in
// pixels since the font may be proportional.
std::wstring ExpandTabs(const std::wstring& s, int tabChars, const ResolvedFont& f, int extra, qreal avg) {
    if (s.find(L'\t') == std::wstring::npos) return s;
    std::wstring out;
    // At least 1, so that a zero tab length cannot cause a division by zero below.
    qreal stop = std::max<qreal>(1, tabChars * avg);
    for (wchar_t c : s) {
        if (c != L'\t') {
            out += c;
            continue;
        }
        qreal w = Width(f, out, extra, false);
        // Next stop strictly to the right: with stops every 56 pixels, text 60 wide goes to 112,
        // and text exactly 56 wide also goes to 112.
        qreal next = (std::floor(w / stop) + 1) * stop;
        qreal space = std::max<qreal>(1, Width(f, L" ", extra, false));
        // Adds at least one space, then stops within half a space of the stop, which is as close
        // as whole spaces can come.
        do {
            out += L' ';
        } while (Width(f, out, extra, false) + space / 2 < next);
    }
    return out;
}

} // namespace
} // namespace vek::gdi

using namespace vek::gdi;

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
    // Must be checked before the cast, which would turn a negative count into a huge unsigned one.
    if (count < 0) return FALSE;
    return TextCommon(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr) ? TRUE : FALSE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) {
    return TextCommon(hdc, x, y, options, rect, text, count, dx) ? TRUE : FALSE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    return GetTextExtentExPointW(hdc, text, count, 0, nullptr, nullptr, size);
}

// Measures without drawing, and as left-to-right text. dx receives running totals from the start
// of the string, not single advances. With carets 8, 16, 24 and maxExtent 20, dx gets those three
// values and fit becomes 2.
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx,
                           LPSIZE size) {
    if (count < 0 || (count > 0 && !text) || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<const ResolvedFont> font;
    int extra;
    {
        // The lock covers only the reading of DC state. The shared pointer keeps the resolved font
        // alive for the layout done after the lock is released.
        auto lock = LockGdi();
        auto dc = FindDc(hdc);
        if (!dc) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        auto fo = CurrentFont(*dc);
        font = fo ? Resolved(*fo) : nullptr;
        extra = dc->st.charExtra;
    }
    if (!font || !EnsureGuiApp()) return FALSE;
    LineLayout L =
        LayoutLine(*font, std::wstring(text ? text : L"", static_cast<size_t>(count)), extra, false);
    size->cx = static_cast<LONG>(std::lround(L.width));
    size->cy = static_cast<LONG>(L.ascent + L.descent);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        LONG c = static_cast<LONG>(std::lround(L.carets[static_cast<size_t>(i)]));
        if (dx) dx[i] = c;
        // Taking the last match is enough because LayoutLine keeps left-to-right carets from
        // decreasing.
        if (c <= maxExtent) n = i + 1;
    }
    if (fit) *fit = n;
    return TRUE;
}

// Measures first and draws second. Text is split into paragraphs, stripped of prefixes,
// tab-expanded, wrapped and shortened without the lock; the DC is then locked and looked up again
// for drawing, and the call returns 0 if it has gone in between. The caller's rectangle changes
// only with DT_CALCRECT.
int DrawTextExW(HDC hdc, LPWSTR text, int count, LPRECT rect, UINT format, DRAWTEXTPARAMS* params) {
    if (!text || !rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (count < 0) count = static_cast<int>(std::wcslen(text));
    std::shared_ptr<const ResolvedFont> font;
    int extra;
    {
        auto lock = LockGdi();
        auto dc = FindDc(hdc);
        if (!dc) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        auto fo = CurrentFont(*dc);
        font = fo ? Resolved(*fo) : nullptr;
        extra = dc->st.charExtra;
    }
    if (!font || !EnsureGuiApp()) return 0;
    bool rtl = (format & DT_RTLREADING) != 0;
    RECT r = *rect;
    if (params) {
        r.left += params->iLeftMargin;
        r.right -= params->iRightMargin;
    }
    qreal maxW = r.right - r.left;
    QFontMetricsF fm(MakeQFont(*font, extra), const_cast<QPaintDevice*>(Dpi96()));
    // Empty text is enough here, since LayoutLine fills in ascent and descent before it returns
    // early.
    LineLayout probe = LayoutLine(*font, L"", extra, rtl);
    int lineH = static_cast<int>(probe.ascent + probe.descent);
    if (format & DT_EXTERNALLEADING) lineH += std::max(0, static_cast<int>(fm.leading() + 0.5));
    std::wstring all(text, static_cast<size_t>(count));
    int tabChars = (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8;
    if (params && params->iTabLength > 0) tabChars = params->iTabLength;
    // With DT_TABSTOP, bits 8 to 15 hold the tab length, but the same bits are flags elsewhere.
    // Left in place, a tab length of 4 would read as DT_CALCRECT (0x400) and nothing would be
    // drawn.
    if (format & DT_TABSTOP) format &= ~0xFF00u;
    // lines
    std::vector<DtLine> lines;
    auto addPara = [&](std::wstring para) {
        int u = -1;
        // Prefixes go first so that a '&' is not counted in tab positions or wrapping widths.
        if (!(format & DT_NOPREFIX)) para = StripPrefixes(para, u);
        if (format & DT_EXPANDTABS) para = ExpandTabs(para, tabChars, *font, extra, fm.averageCharWidth());
        std::vector<std::wstring> parts;
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            parts = WrapWords(*font, para, extra, rtl, maxW);
        else
            parts.push_back(para);
        size_t consumed = 0;
        for (auto& p : parts) {
            DtLine l;
            l.text = p;
            if (u >= 0 && !(format & DT_HIDEPREFIX) && u >= static_cast<int>(consumed) &&
                u < static_cast<int>(consumed + p.size()))
                l.prefixAt = u - static_cast<int>(consumed);
            consumed += p.size() + 1;
            lines.push_back(l);
        }
    };
    if (format & DT_SINGLELINE) {
        std::wstring one;
        for (wchar_t c : all)
            if (c != L'\r' && c != L'\n') one += c;
        addPara(one);
    } else {
        size_t start = 0;
        // Runs one step past the end so that the last paragraph is added without needing a line
        // break after it. CR, LF and the pair CR LF each count as one break: "a\r\n\r\nb" gives
        // "a", an empty line and "b".
        for (size_t i = 0; i <= all.size(); ++i) {
            if (i == all.size() || all[i] == L'\n' || all[i] == L'\r') {
                addPara(all.substr(start, i - start));
                if (i < all.size() && all[i] == L'\r' && i + 1 < all.size() && all[i + 1] == L'\n') ++i;
                start = i + 1;
            }
        }
    }
    // ellipses
    bool modified = false;
    for (auto& l : lines) {
        std::wstring before = l.text;
        // Only one kind of shortening applies; a path ellipsis takes precedence over an end
        // ellipsis, and that over a word ellipsis.
        if (format & DT_PATH_ELLIPSIS)
            l.text = PathEllipsis(*font, l.text, extra, rtl, maxW);
        else if (format & DT_END_ELLIPSIS)
            l.text = EndEllipsis(*font, l.text, extra, rtl, maxW, false);
        else if (format & DT_WORD_ELLIPSIS)
            l.text = EndEllipsis(*font, l.text, extra, rtl, maxW, true);
        if (l.text != before) {
            modified = true;
            // After an end ellipsis the last three characters are the dots, which must not be
            // underlined. If "abcdef" with the mark at 4 becomes "abc...", 4 is not below 3 and
            // the mark is cleared.
            if (l.prefixAt >= static_cast<int>(l.text.size()) - 3) l.prefixAt = -1;
        }
    }
    std::vector<qreal> widths;
    qreal maxLine = 0;
    for (auto& l : lines) {
        // Measured after shortening, so alignment and DT_CALCRECT work with the text that is
        // really shown.
        widths.push_back(Width(*font, l.text, extra, rtl));
        maxLine = std::max(maxLine, widths.back());
    }
    int total = lineH * static_cast<int>(lines.size());
    if ((format & DT_MODIFYSTRING) && modified && !(format & DT_CALCRECT) && lines.size() == 1) {
        // written back within the caller's buffer length
        const std::wstring& t = lines[0].text;
        // Never writes beyond count characters. The terminator is added only when the new text is
        // shorter, so it also stays within that length.
        size_t n = std::min(t.size(), static_cast<size_t>(count));
        std::wmemcpy(text, t.data(), n);
        if (n < static_cast<size_t>(count)) text[n] = 0;
    }
    if (params) params->uiLengthDrawn = static_cast<UINT>(count);
    if (format & DT_CALCRECT) {
        // Left and top stay fixed while right and bottom move. The margins are added back because
        // the line widths do not include them, and the 0.01 keeps a width of 50.004 at 50.
        rect->right = rect->left + static_cast<LONG>(std::ceil(maxLine - 0.01)) +
                      (params ? params->iLeftMargin + params->iRightMargin : 0);
        rect->bottom = rect->top + total;
        return total;
    }
    int top = r.top;
    if (format & DT_SINGLELINE) {
        // Vertical placement applies to single-line text only. With a rectangle 40 high and a line
        // of 16, DT_VCENTER starts 12 below the top and the call returns 28, the distance from the
        // top of the rectangle to the bottom of the text.
        if (format & DT_VCENTER)
            top = r.top + ((r.bottom - r.top) - lineH) / 2;
        else if (format & DT_BOTTOM)
            top = r.bottom - lineH;
    }
    {
        auto lock = LockGdi();
        auto dc = FindDc(hdc);
        if (!dc) return 0;
        QRegion clip = EffectiveClip(*dc);
        QPoint off = LogicalOffset(*dc);
        if (!(format & DT_NOCLIP))
            clip = clip.intersected(
                QRect(r.left + off.x(), r.top + off.y(), r.right - r.left, r.bottom - r.top));
        for (size_t i = 0; i < lines.size(); ++i) {
            int y = top + static_cast<int>(i) * lineH;
            qreal x = r.left;
            UINT align = format & (DT_CENTER | DT_RIGHT);
            // Right-to-left reading mirrors the alignment: no flag means right-aligned, and
            // DT_RIGHT means left-aligned. Centring is unaffected.
            if (rtl && align == 0)
                align = DT_RIGHT;
            else if (rtl && align == DT_RIGHT)
                align = 0;
            if (align == DT_CENTER)
                x = r.left + (maxW - widths[i]) / 2;
            else if (align & DT_RIGHT)
                x = r.right - widths[i];
            x = std::floor(x);
            LineLayout L = LayoutLine(*font, lines[i].text, extra, rtl);
            // RenderLine expects the baseline, so the ascent is added to the top of the line.
            QPointF pos(x + off.x(), y + off.y() + L.ascent);
            // DT_PREFIXONLY skips background and text but still reaches the underline below.
            if (!(format & DT_PREFIXONLY)) {
                if (dc->st.bkMode == OPAQUE)
                    FillBackground(*dc,
                                   clip.intersected(QRect(static_cast<int>(pos.x()), y + off.y(),
                                                          static_cast<int>(std::lround(L.width)), lineH)),
                                   dc->st.bkColor);
                RenderLine(*dc, L, *font, pos, clip, 0, QPointF());
            }
            if (lines[i].prefixAt >= 0 && !PathActive(*dc)) {
                size_t k = static_cast<size_t>(lines[i].prefixAt);
                // carets[k] is the position after character k, so the character starts at the
                // caret of the one before it, or at 0 for the first.
                qreal x0 = k == 0 ? 0 : L.carets[k - 1], x1 = L.carets[k];
                // At least one pixel below the baseline, so the underline does not touch the
                // bottom of the letters.
                int uy = static_cast<int>(pos.y() + std::max<qreal>(1, L.underlinePos));
                QRegion u = clip.intersected(
                    QRect(static_cast<int>(pos.x() + x0), uy, std::max(1, static_cast<int>(x1 - x0)), 1));
                if (BitmapObj* t = dc->Target(); t && t->s.Valid())
                    FillSolid(t->s, u, ColorRefToArgb(dc->st.textColor));
            }
        }
    }
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return top - r.top + lineH;
    return total;
}

int DrawTextW(HDC hdc, LPWSTR text, int count, LPRECT rect, UINT format) {
    return DrawTextExW(hdc, text, count, rect, format, nullptr);
}
