// The control's build of the text drawer (YDrawText in GDI mode): the runs
// are laid out as in the program's build but drawn with GDI, each in a font of
// its own; VT "{" path "}" places a picture from the picture source, and
// BS "<" tag ">" keeps the parsed tag with its run (a "Link" element with
// "Text" and "Url" becomes a blue link run " Text ").
//
// Outside input reaches this code through skin and script texts, so every
// scan stops at the end of the text, every size is summed without overflow,
// and the walk stays linear in the text's length.

#include "common/YDrawText.h"

#include "common/DibImage.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/YXmp.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

namespace Yul {

namespace ydt_gdi {

constexpr wchar_t kTextMark = 7;     // BEL: text commands
constexpr wchar_t kBackMark = 8;     // BS: background and tags
constexpr wchar_t kPictureMark = 11; // VT: inline picture
constexpr UINT kStyleUnderline = 1, kStyleBold = 2, kStyleItalic = 4;
// Font and line heights are kept to what a GDI font can have; beyond it the
// sums below would leave the int range.
constexpr int kMaxPixelHeight = 16384;
// GDI's device space is 27 bits wide: nothing is drawn beyond it, and the
// drawing layer's sums need headroom.
constexpr int kMaxCoordinate = 1 << 27;

// Both bounds are exclusive, so a coordinate that ClampToDeviceSpace stopped at the limit, or that
// Add saturated at INT_MIN or INT_MAX, fails this test.
bool InDeviceSpace(int v) {
    return v > -kMaxCoordinate && v < kMaxCoordinate;
}

int ClampToDeviceSpace(int v) {
    return std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
}

// A static inside a function is built on first use, so a drawer created during static
// initialisation still reads a valid flag through its gdiMode initialiser. The atomic lets threads
// read it while another sets it.
std::atomic<bool>& ModuleMode() {
    static std::atomic<bool> gdi{false};
    return gdi;
}

// Unlike the mode flag, this has no guard against use by several threads at once. It may hold an
// empty function, so test it before calling.
YDrawText::PictureSource& Source() {
    static YDrawText::PictureSource source;
    return source;
}

// Only lower case selects a colour in the walk below, although PaletteColor takes either case: a
// capital after a colour mark is consumed and changes nothing.
bool IsLowerLetter(wchar_t c) {
    return c >= L'a' && c <= L'z';
}

int Saturate(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

int Add(int a, int b) {
    return Saturate(static_cast<int64_t>(a) + b);
}

// Points to pixels at 96 dpi: size x 4/3, halves rounded up.
int PixelsOf(int points) {
    // Worked in double so that the multiplication cannot overflow: 10 points give 13.83, floored
    // to 13 pixels, and 11 points give 15.17, floored to 15.
    const double pixels = std::floor(static_cast<double>(points) * 4.0 / 3.0 + 0.5);
    return static_cast<int>(std::clamp(pixels, -static_cast<double>(kMaxPixelHeight),
                                       static_cast<double>(kMaxPixelHeight)));
}

// The two formats hold red and blue in opposite order, and COLORREF has no alpha: 0xFF0000FF
// (blue) becomes 0x00FF0000.
COLORREF ToColorRef(Gdiplus::ARGB argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

Gdiplus::ARGB FromColorRef(COLORREF colour) {
    return 0xFF000000u | (static_cast<Gdiplus::ARGB>(GetRValue(colour)) << 16) |
           (static_cast<Gdiplus::ARGB>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// Layout and drawing both build their fonts here, so a run is drawn in the font it was measured
// in. The caller owns the handle and must select it out of its DC before deleting it. Style bits
// above italic have no effect on the font.
HFONT MakeFont(int size, int style, bool allBold, bool underlineAll, const std::wstring& face) {
    const bool bold = (style & kStyleBold) || allBold;
    const bool underline = (style & kStyleUnderline) || underlineAll;
    // A negative height asks GDI for the character height without internal leading: 10 points
    // request -13. The cell height that text extents report can be larger.
    return CreateFontW(-PixelsOf(size), 0, 0, 0, bold ? 900 : 400, (style & kStyleItalic) ? TRUE : FALSE,
                       underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       NONANTIALIASED_QUALITY, DEFAULT_PITCH, face.c_str());
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty: it would match at every position and
// the loop would not end.
void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace ydt_gdi

// Reaches only drawers constructed afterwards, since each one copies the mode into its own
// gdiMode.
void YDrawText::SetModuleGdiMode(BOOL on) {
    ydt_gdi::ModuleMode() = on != FALSE;
}

BOOL YDrawText::ModuleGdiMode() {
    return ydt_gdi::ModuleMode() ? TRUE : FALSE;
}

// An empty source is allowed: pictures then measure 0 x 0 and nothing is drawn for them.
void YDrawText::SetPictureSource(PictureSource source) {
    ydt_gdi::Source() = std::move(source);
}

int YDrawText::GetMaxLineWidth() const {
    std::map<int, int> perLine;
    for (const auto& run : m_runs)
        perLine[run.line] = ydt_gdi::Add(perLine[run.line], run.width);
    int widest = 0;
    for (const auto& [line, width] : perLine)
        widest = std::max(widest, width);
    return widest;
}

// Walks the text once with a pen position and a current style. Characters collect in an open run;
// a command closes that run before it changes the state, so each run has one style. Returns the
// summed width of everything placed, not the widest line, and 0 when the old layout is kept.
int YDrawText::LayoutGdi(const std::wstring& source, int wrapWidth, int lineSpacing, UINT flags, BOOL keep,
                         int indent, BOOL translate) {
    using namespace ydt_gdi;
    // A single run that still fits cannot break differently, so it stays. With a run 80 wide,
    // narrowing from 200 to 100 keeps the layout, and narrowing to 60 redoes it. Text, spacing and
    // flags are not compared here, so `keep` suits a change of width alone.
    if (keep && (m_runs.empty() ||
                 (m_runs.size() == 1 && (wrapWidth >= m_wrapWidth || m_runs[0].width <= wrapWidth)))) {
        // Drawing aligns and bounds the runs by this width, so it must follow even when the runs
        // stay.
        m_wrapWidth = wrapWidth;
        return 0;
    }
    const std::wstring text = translate ? TranslateMarkup(source) : source;

    m_runs.clear();
    m_lineHeights.clear();
    m_lineWidths.clear();
    m_totalHeight = 0;
    m_totalWidth = 0;
    m_charCount = 0;
    m_wrapWidth = wrapWidth;
    m_lineSpacing = lineSpacing;
    m_flags = flags;
    // An indent of 0 leaves the offset of an earlier layout in force.
    if (indent != 0) m_firstLineOffset = indent;

    const std::wstring face = Face();
    const bool singleLine = (m_flags & kSingleLine) != 0;
    int x = 0;
    int lineTop = 0;
    int line = 0;
    bool lineHasItems = false;
    int size = baseSize;
    int style = 0;
    Gdiplus::ARGB color = textColor;
    Gdiplus::ARGB background = 0xFFFFFFFF;
    Gdiplus::ARGB savedColor = 0;
    bool colorSaved = false;
    std::wstring linkTarget;
    m_lineHeights.push_back(PixelsOf(size));
    m_lineWidths.push_back(0);

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HFONT font = nullptr;
    HGDIOBJ firstFont = nullptr;
    auto selectFont = [&] {
        HFONT next = MakeFont(size, style, boldAll != FALSE, (m_flags & kUnderlineAll) != 0, face);
        // The new font goes in before the old one is deleted, because a font must not be deleted
        // while selected. The DC's original font is remembered once, for the cleanup at the end.
        HGDIOBJ previous = SelectObject(dc, next);
        if (!firstFont) firstFont = previous;
        if (font) DeleteObject(font);
        font = next;
    };
    selectFont();

    STextDesc run;
    auto startRun = [&] {
        run = STextDesc{};
        run.x = x;
    };
    // Stamps the run with the state of this moment, so it has to be called before the size,
    // colour, line or line top changes. The run is moved from and must be restarted before reuse.
    auto appendRun = [&](STextDesc& r) {
        r.y = lineTop;
        r.size = size;
        r.color = color;
        r.backColor = background;
        r.layoutFlags = m_flags;
        r.line = line;
        // A picture keeps its own style bit, since drawing tells pictures from text by it; text
        // styles do not reach it.
        if (!(r.style & kStyleImage)) r.style = style;
        // A link run made from a tag brings its own address, which wins over that of an enclosing
        // link.
        if (r.link.empty()) r.link = linkTarget;
        m_runs.push_back(std::move(r));
    };
    // Empty runs are dropped, so several commands in a row leave nothing behind.
    auto closeRun = [&] {
        if (!run.text.empty()) appendRun(run);
        startRun();
    };
    const int spacingFixed = lineSpacing;
    auto spacingOf = [&](int itemHeight) { return spacingFixed == kAutoSpacing ? itemHeight / 4 : spacingFixed; };
    // The item about to be placed starts a new line when it does not fit;
    // the first item of a line stays on it however wide it is, so a narrow
    // layout never gains empty lines.
    auto breakLine = [&](int startHeight) {
        // The open run belongs to the old line and must be stored before the line number and top
        // move on. The old line's height is final only now, which is why the top advances here.
        closeRun();
        lineTop = Add(lineTop, m_lineHeights.back());
        ++line;
        m_lineHeights.push_back(startHeight);
        m_lineWidths.push_back(0);
        x = -m_firstLineOffset;
        run.x = x;
        lineHasItems = false;
    };
    // May break the line and so change `x` and `line`: callers must take an item's position after
    // this call, or correct it. The break comes first so that the item's height and width are
    // booked on the line it lands on.
    auto placeItem = [&](int width, int height, bool picture) {
        // An item that ends exactly at the wrap width stays: at a width of 100, x = 85 plus 15
        // fits and x = 90 plus 15 breaks. The sum is made in 64 bits because x may be saturated.
        if (!singleLine && lineHasItems && static_cast<int64_t>(x) + width > m_wrapWidth)
            breakLine(picture ? height : PixelsOf(size));
        m_lineHeights.back() = std::max(m_lineHeights.back(), Add(height, spacingOf(height)));
        m_lineWidths.back() = Add(m_lineWidths.back(), width);
        m_totalWidth = Add(m_totalWidth, width);
        lineHasItems = true;
    };

    const size_t n = text.size();
    // Where the last link scan stopped (the next ']' or '|'): scans only move
    // forward, so a text of many unterminated link marks stays linear.
    size_t linkScanStop = 0;
    bool linkScanned = false;
    size_t i = 0;
    while (i < n) {
        const wchar_t c = text[i];
        if (c == kTextMark || c == kBackMark) {
            // The text so far was written under the old state and is stored before the command
            // changes it.
            closeRun();
            if (i + 1 >= n) break;
            const wchar_t m = text[i + 1];
            // Skips the mark and its letter, so `i` now stands at the command's first argument.
            i += 2;
            if (c == kTextMark) {
                if (m >= L'1' && m <= L'9') {
                    const int next = Add(baseSize, 3 * (m - L'1'));
                    if (next != size) {
                        size = next;
                        selectFont();
                    }
                } else if (m == L'$') {
                    int points = 0;
                    // Complete but invalid digits are skipped and the size stays; if the text ends
                    // too early nothing is skipped, and what is left is laid out as characters.
                    // The digits 0C give 12 points.
                    if (i + 2 <= n) {
                        if (ReadHexArgument(text, i, 2, points) && points != size) {
                            size = points;
                            selectFont();
                        }
                        i += 2;
                    }
                } else if (IsLowerLetter(m)) {
                    color = PaletteColor(m);
                } else if (m == L'^') {
                    int rgb = 0;
                    if (i + 6 <= n) {
                        if (ReadHexArgument(text, i, 6, rgb))
                            color = 0xFF000000u | static_cast<Gdiplus::ARGB>(rgb);
                        i += 6;
                    }
                } else if (m == L'*' || m == L'-' || m == L'/' || m == L'\\' || m == L'<' || m == L'>' ||
                           m == L'_') {
                    switch (m) {
                    case L'*':
                        style = 0;
                        size = baseSize;
                        break;
                    case L'_': style |= kStyleUnderline; break;
                    case L'-': style &= ~kStyleUnderline; break;
                    case L'<': style |= kStyleBold; break;
                    case L'>': style &= ~kStyleBold; break;
                    case L'/': style |= kStyleItalic; break;
                    default: style &= ~kStyleItalic; break;
                    }
                    selectFont();
                } else if (m == L'[') {
                    style |= kStyleLink;
                    // Kept for the closing mark, so a colour chosen inside the link ends with it.
                    savedColor = color;
                    colorSaved = true;
                    color = kLinkColor;
                    // No ']' or '|' lies between the last scan's start and its
                    // stop, and i only grows: the last answer holds until i passes it.
                    if (!linkScanned || (linkScanStop != std::wstring::npos && linkScanStop < i))
                        linkScanStop = text.find_first_of(L"]|", i);
                    linkScanned = true;
                    // A '|' before the next ']' means an address is present: for "a|b" the target
                    // is "a" and the walk goes on at "b". Otherwise the characters are laid out as
                    // link text.
                    if (linkScanStop != std::wstring::npos && text[linkScanStop] == L'|') {
                        linkTarget = text.substr(i, linkScanStop - i);
                        i = linkScanStop + 1;
                    }
                } else if (m == L']') {
                    style &= ~kStyleLink;
                    linkTarget.clear();
                    // The guard lets a closing mark without an open link pass without touching the
                    // colour.
                    if (colorSaved) color = savedColor;
                    colorSaved = false;
                }
                startRun();
                continue;
            }
            // Background mark.
            if (IsLowerLetter(m)) {
                background = PaletteColor(m);
            } else if (m == L'^') {
                int rgb = 0;
                if (i + 6 <= n) {
                    if (ReadHexArgument(text, i, 6, rgb))
                        background = 0xFF000000u | static_cast<Gdiplus::ARGB>(rgb);
                    i += 6;
                }
            } else if (m == L'<') {
                // The first '>' ends the tag, even one inside an attribute value. Without any, the
                // walk stops here and the rest of the text is not laid out.
                const size_t end = text.find(L'>', i);
                if (end == std::wstring::npos) break;
                std::wstring tag = L"<" + text.substr(i, end - i);
                i = end + 1;
                // One element on its own: an open tag is read as an empty one.
                if (tag.size() < 2 || tag.back() != L'/') tag += L'/';
                tag += L'>';
                YXmp reader;
                if (reader.LoadText(tag) && reader.root) {
                    // The tree is taken over from the local reader, so it outlives this block and
                    // lives as long as a run refers to it.
                    std::shared_ptr<const YXmpData> element(reader.root.release());
                    // appendRun reads the shared colour and style, so they are switched for this
                    // one run and put back afterwards.
                    const Gdiplus::ARGB colorBefore = color;
                    const int styleBefore = style;
                    style |= kStyleObject;
                    STextDesc object;
                    object.x = x;
                    object.object = element;
                    std::wstring shown, url;
                    const bool isLink = element->GetName() == L"Link";
                    const bool hasText = isLink && element->GetAttribute(L"Text", shown);
                    if (hasText && element->GetAttribute(L"Url", url)) {
                        // Measured and placed as one item, the padding spaces included, so the
                        // link moves to the next line whole and is never split.
                        object.text = L" " + shown + L" ";
                        object.link = url;
                        color = kLinkColor;
                        style |= kStyleLink;
                        SIZE extent{};
                        GetTextExtentPoint32W(dc, object.text.c_str(), static_cast<int>(object.text.size()), &extent);
                        const int before = line;
                        placeItem(extent.cx, extent.cy, false);
                        // The position was taken before placing; after a break it would still
                        // point at the end of the previous line.
                        if (line != before) object.x = x;
                        object.width = extent.cx;
                        x = Add(x, extent.cx);
                    } else if (hasText) {
                        // Not a complete link: kept with its text, taking no room.
                        object.text = shown;
                    }
                    object.count = static_cast<int>(object.text.size());
                    m_charCount = Add(m_charCount, object.count);
                    appendRun(object);
                    color = colorBefore;
                    // A tag inside an open link also ends that link's style and, below, its
                    // target.
                    style = styleBefore & ~(kStyleLink | kStyleObject);
                    linkTarget.clear();
                }
            }
            // The pen may have moved past a placed link, and the next run must start behind it.
            startRun();
            continue;
        }
        if (c == kPictureMark) {
            // A picture mark without its brace is dropped alone; the character after it is laid
            // out normally.
            if (i + 1 >= n || text[i + 1] != L'{') {
                ++i;
                continue;
            }
            const size_t end = text.find(L'}', i + 2);
            if (end == std::wstring::npos) break;
            std::wstring name = text.substr(i + 2, end - i - 2);
            i = end + 1;
            // Expanded before the lookup and stored that way in the run, because drawing asks the
            // source again with the run's text.
            ReplaceAll(name, L"<thispath>", GetProgramFolder());
            CDibImage* picture = nullptr;
            if (!name.empty() && Source()) picture = Source()(name);
            // A missing picture is placed with no size, yet its run is kept and counts as one
            // character, so character positions do not depend on which pictures load.
            const int w = picture ? Saturate(picture->width) : 0;
            const int h = picture ? Saturate(picture->height) : 0;
            closeRun();
            placeItem(w, h, true);
            if (!name.empty()) {
                STextDesc image;
                image.x = x;
                image.style = kStyleImage;
                image.width = w;
                image.height = h;
                image.text = name;
                image.count = 1;
                appendRun(image);
                m_charCount = Add(m_charCount, 1);
            }
            x = Add(x, w);
            startRun();
            continue;
        }
        ++i;
        // A line feed is not counted as a character. The new line starts at the pixel height of
        // the current size, so a blank line keeps its height.
        if (c == L'\n') {
            // Single-line layouts neither break nor place a line feed.
            if (!singleLine) breakLine(PixelsOf(size));
            continue;
        }
        SIZE extent{};
        GetTextExtentPoint32W(dc, &c, 1, &extent);
        // With prefixes on, DrawTextW takes the ampersand as a mark and does not show it, so it
        // gets no width. It stays in the run's text, where the drawing call needs it.
        if (c == L'&' && (m_flags & kHotkeyPrefix)) extent.cx = 0;
        const int before = line;
        placeItem(extent.cx, extent.cy, false);
        if (line != before) run.x = x;
        run.text += c;
        run.width = Add(run.width, extent.cx);
        ++run.count;
        m_charCount = Add(m_charCount, 1);
        x = Add(x, extent.cx);
    }
    // No command follows the last characters, so their run is stored here.
    closeRun();

    // The font can be deleted only once the original one is back in the DC.
    if (firstFont) SelectObject(dc, firstFont);
    if (font) DeleteObject(font);
    DeleteDC(dc);
    for (int h : m_lineHeights)
        m_totalHeight = Add(m_totalHeight, h);
    return m_totalWidth;
}

// Places each run from its line's data: horizontally by the line's spare width, vertically on the
// line's bottom edge, so runs of different sizes share that edge. Changed DC settings are restored
// on the way out.
void YDrawText::DrawGdi(HDC dc, int x, int y, int height) {
    using namespace ydt_gdi;
    if (!dc) return;
    if (height == -1) height = m_totalHeight;
    const RECT area{ClampToDeviceSpace(x), ClampToDeviceSpace(y), ClampToDeviceSpace(Add(x, m_wrapWidth)),
                    ClampToDeviceSpace(Add(y, height))};
    const int oldMode = SetBkMode(dc, (m_flags & kTransparent) ? TRANSPARENT : OPAQUE);
    if (m_flags & kFillBackground) {
        HBRUSH brush = CreateSolidBrush(ToColorRef(backColor));
        FillRect(dc, &area, brush);
        DeleteObject(brush);
    }
    // The layout has already broken the lines, so each run is drawn as one line. Without clipping,
    // the box does not cut off a run that reaches past it.
    UINT format = DT_SINGLELINE | DT_NOCLIP;
    if (!(m_flags & kHotkeyPrefix)) format |= DT_NOPREFIX;
    if (m_flags & kEndEllipsis) format |= DT_END_ELLIPSIS;
    // The box reaches from the run's top to the bottom of the whole area, so the text is centred
    // in that span, not in its line.
    if ((m_flags & kVCenter) && (m_flags & kSingleLine)) format |= DT_VCENTER;
    const std::wstring face = Face();

    for (const auto& run : m_runs) {
        const size_t lineIndex = static_cast<size_t>(run.line);
        const int lineHeight = lineIndex < m_lineHeights.size() ? m_lineHeights[lineIndex] : 0;
        const int lineWidth = lineIndex < m_lineWidths.size() ? m_lineWidths[lineIndex] : 0;
        int left = Add(x, run.x);
        // With a wrap width of 200 and a line of 140 the spare is 60: centring moves the line by
        // 30, right alignment by 60. A line that is too wide has a negative spare: right alignment
        // lets it stick out on the left, centring alone leaves it at the left edge.
        const int spare = Saturate(static_cast<int64_t>(m_wrapWidth) - lineWidth);
        if ((m_flags & kCenter) && spare > 0) {
            left = Add(left, spare / 2);
        } else if (m_flags & kRight) {
            left = Add(left, spare);
        }
        const int lineBottom = Add(Add(y, run.y), lineHeight);
        if (run.style & kStyleImage) {
            // With y = 10, a run top of 20, a line height of 40 and a picture 30 high, the bottom
            // is 70 and the picture starts at 40.
            RECT box{left, Add(lineBottom, -run.height), area.right, area.bottom};
            // A single-line layout never wraps, so items can lie at or past the right edge; those
            // with less than 12 pixels left are not drawn. The difference is taken in 64 bits
            // because `left` may be saturated.
            if ((m_flags & kSingleLine) && static_cast<int64_t>(box.right) - box.left < 12) continue;
            if (!InDeviceSpace(box.left) || !InDeviceSpace(box.top)) continue;
            // Looked up at each drawing instead of keeping a pointer in the run, since the source
            // owns the picture.
            CDibImage* picture = Source() ? Source()(run.text) : nullptr;
            if (picture) picture->Draw(dc, box.left, box.top);
            continue;
        }
        if (run.text.empty()) continue; // an object run with nothing to show
        HFONT font = MakeFont(run.size, run.style, boldAll != FALSE, (m_flags & kUnderlineAll) != 0, face);
        HGDIOBJ previousFont = SelectObject(dc, font);
        // The font's cell height is needed to set the text on the line's bottom edge.
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        RECT box{left, Add(lineBottom, -metrics.tmHeight), area.right, area.bottom};
        const bool wideEnough = !(m_flags & kSingleLine) || static_cast<int64_t>(box.right) - box.left >= 12;
        if (wideEnough && InDeviceSpace(box.left) && InDeviceSpace(box.top)) {
            const COLORREF oldText = SetTextColor(dc, ToColorRef(run.color));
            const COLORREF oldBack = SetBkColor(dc, ToColorRef(run.backColor));
            std::wstring chars = run.text; // the drawing call may write into its text
            DrawTextW(dc, chars.data(), static_cast<int>(chars.size()), &box, format);
            SetTextColor(dc, oldText);
            SetBkColor(dc, oldBack);
        }
        SelectObject(dc, previousFont);
        DeleteObject(font);
    }
    SetBkMode(dc, oldMode);
}

void DrawRichText(HDC dc, const std::wstring& text, int x, int y, int width, int height, UINT flags,
                  int lineSpacing, COLORREF textColor) {
    YDrawText drawer;
    drawer.gdiMode = TRUE;
    // -1 cannot collide with an RGB colour, whose top byte is zero.
    drawer.textColor = textColor == static_cast<COLORREF>(-1) ? 0xFF000000u : ydt_gdi::FromColorRef(textColor);
    drawer.Layout(text, width, lineSpacing, flags, FALSE, 0, TRUE);
    drawer.Draw(dc, x, y, height);
}

} // namespace Yul
