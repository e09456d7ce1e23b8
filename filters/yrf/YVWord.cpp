/*
 * Turns marked-up text into styled runs, wraps them into lines and blends the lines into a
 * texture. LayoutText reads the text, LayoutState cuts it into YVWord runs, and BreakLines marks
 * the line ends and may join neighbours; DrawTextLine then consumes the list one line per call.
 * The runs share the caller's device context, so a run selects its font and spacing for each use
 * and puts the former font back. Text and style must be final before a run's first successful
 * Prepare, because the spans are built once.
 */
#include "filters/yrf/YVWord.h"

#include <algorithm>
#include <cwctype>

namespace {

// The font height in 1/64 pixel of a size in pixels, computed wide and kept
// to what the layer can draw.
int FontHeight64(int size) {
    // A size of 20 gives 1280, and 5000 is first cut to 1000 and gives 64000. The sign survives,
    // since CreateFontW reads a positive height as cell height and a negative one as character
    // height.
    const int64_t clamped = std::clamp<int64_t>(size, -kMaxLayerFontSize, kMaxLayerFontSize);
    return static_cast<int>(clamped * 64);
}

} // namespace

uint32_t LayerPassColour(COLORREF colour, BYTE transparency) {
    // COLORREF keeps red in its low byte, so red and blue change places: 0x000000FF with
    // transparency 55 gives alpha 200 and the result 0xC8FF0000.
    return (static_cast<uint32_t>(255 - transparency) << 24) | (static_cast<uint32_t>(GetRValue(colour)) << 16) |
           (static_cast<uint32_t>(GetGValue(colour)) << 8) | static_cast<uint32_t>(GetBValue(colour));
}

YVWord::YVWord(const std::wstring& text, const SFontStyle* style, int underline, int charSpacing, HDC dc)
    : m_dc(dc), m_underline(underline) {
    // m_underline is already set by the initialiser list, which matters because Set passes it to
    // CreateFontW. Another underline needs another YVWord.
    Set(&text, style, &charSpacing);
}

YVWord::~YVWord() {
    // Measure and BuildOutline put the old font back before they return, so the font is no longer
    // selected in the DC when it is deleted. The DC itself belongs to the caller.
    if (m_font) DeleteObject(m_font);
}

void YVWord::Set(const std::wstring* text, const SFontStyle* style, const int* charSpacing) {
    if (text) m_text = *text;
    if (style) {
        m_style = *style;
        if (m_font) {
            DeleteObject(m_font);
            m_font = nullptr;
        }
        // The scaled values are taken from the caller's unscaled style: size 20 becomes 1280, an
        // outline of 2 becomes 16. Passing the result of Style() back in would scale it a second
        // time.
        m_style.Size = FontHeight64(style->Size);
        m_style.OutlineWidth = style->OutlineWidth * 8.0;
        m_style.ShadowDepth = style->ShadowDepth * 8.0;
        m_font = CreateFontW(m_style.Size, 0, 0, 0, m_style.Weight, static_cast<DWORD>(m_style.Italic),
                             static_cast<DWORD>(m_underline), 0, static_cast<DWORD>(m_style.Charset), OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, m_style.szFont);
    }
    // The spacing is a share of the scaled height and so must follow the style step: 10 percent of
    // 1280 gives 128, which is 2 pixels. A new style without a spacing argument keeps the old
    // m_charExtra.
    if (charSpacing) m_charExtra = static_cast<int>(*charSpacing / 100.0 * m_style.Size + 0.5);
    if (text || style || charSpacing) Measure();
}

int YVWord::Measure() {
    HGDIOBJ old = m_font ? SelectObject(m_dc, m_font) : nullptr;
    SetTextCharacterExtra(m_dc, m_charExtra);
    SIZE extent{};
    if (GetTextExtentPoint32W(m_dc, m_text.c_str(), static_cast<int>(m_text.size()), &extent))
        m_width = extent.cx >> 3;
    if (old) SelectObject(m_dc, old);
    return m_width;
}

bool YVWord::BuildOutline() {
    HGDIOBJ old = m_font ? SelectObject(m_dc, m_font) : nullptr;
    // The spacing is a setting of the shared DC and may still be that of another run, so it is set
    // again before measuring and drawing.
    SetTextCharacterExtra(m_dc, m_charExtra);
    SIZE extent{};
    bool ok = GetTextExtentPoint32W(m_dc, m_text.c_str(), static_cast<int>(m_text.size()), &extent) != FALSE;
    if (ok) {
        ok = BeginCapture(m_dc);
        if (ok) {
            TextOutW(m_dc, 0, 0, m_text.c_str(), static_cast<int>(m_text.size()));
            ok = EndCapture(m_dc);
        }
    }
    if (old) SelectObject(m_dc, old);
    return ok;
}

void YVWord::Prepare(int x, int y) {
    if (m_text.empty()) return;
    const double outline = m_style.OutlineWidth;
    if (!m_prepared) {
        if (!BuildOutline() || !BuildSpans()) return;
        if (outline > 0 && !WidenSpans(static_cast<int>(outline + 0.5))) return;
        m_prepared = 1;
        if (!RenderCoverage(x & 7, y & 7, outline > 0, m_style.Blur != 0)) return;
    } else if ((x & 7) != (m_lastPhaseX & 7) || (y & 7) != (m_lastPhaseY & 7)) {
        if (!RenderCoverage(x & 7, y & 7, outline > 0, m_style.Blur != 0)) return;
    }
    m_lastPhaseX = x;
    m_lastPhaseY = y;
}

namespace {

// The state of one LayoutText pass: characters gather in buffer until Flush turns them into a run
// with the style and underline then in force. The style here stays unscaled, because YVWord scales
// its own copy.
struct LayoutState {
    LayoutState(int spacing, HDC context, int width, const SFontStyle& given)
        : charSpacing(spacing), dc(context), maxWidth(width), style(given) {}

    int charSpacing;
    HDC dc;
    int maxWidth;
    SFontStyle style;
    int underline = 0;
    std::wstring buffer;
    YVWordList runs;

    void Flush(int lineEnd) {
        auto run = std::make_unique<YVWord>(buffer, &style, underline, charSpacing, dc);
        if ((run->Width() >> 3) > maxWidth) {
            // A word wider than the layer is cut once, at half its characters.
            const size_t n = buffer.size() / 2;
            auto head = std::make_unique<YVWord>(buffer.substr(0, n), &style, underline, charSpacing, dc);
            auto tail = std::make_unique<YVWord>(buffer.substr(n), &style, underline, charSpacing, dc);
            // Both halves get the same line end, so a forced break also falls between them; with 0
            // the choice is left to BreakLines.
            head->SetLineEnd(lineEnd);
            tail->SetLineEnd(lineEnd);
            runs.push_back(std::move(head));
            runs.push_back(std::move(tail));
        } else {
            run->SetLineEnd(lineEnd);
            runs.push_back(std::move(run));
        }
        buffer.clear();
    }
};

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// Base-16 value of the digits up to the first character that is not one.
COLORREF ParseColour(const wchar_t digits[6]) {
    uint32_t value = 0;
    for (int i = 0; i < 6 && IsHexDigit(digits[i]); ++i) {
        const wchar_t c = digits[i];
        // Setting bit 0x20 turns an upper-case letter into lower case, so 'F' and 'f' both give
        // 15.
        const uint32_t d = c <= L'9' ? uint32_t(c - L'0') : uint32_t((c | 0x20) - L'a' + 10);
        value = value * 16 + d;
    }
    return value;
}

} // namespace

YVWordList LayoutText(int charSpacing, HDC dc, const std::wstring& text, const SFontStyle* style, int maxWidth,
                      int merge) {
    LayoutState st(charSpacing, dc, maxWidth, style ? *style : SFontStyle());
    // The closing marks for italic and bold return to this given style rather than to the mark
    // before, so nested marks do not stack.
    const SFontStyle base = st.style;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const wchar_t c = text[i];
        if (c == L'@' && i + 1 < n && text[i + 1] == L'@') {
            // The text gathered so far must leave with the old style before the mark changes it.
            if (!st.buffer.empty()) st.Flush(0);
            const wchar_t code = i + 2 < n ? text[i + 2] : 0;
            // "@@^" takes six characters, all of which must lie inside the text.
            if (code == L'^' && i + 9 <= n && std::find(text.begin() + i + 3, text.begin() + i + 9, L'\0') == text.begin() + i + 9) {
                const wchar_t* d = text.data() + i + 3;
                // The digit pairs are swapped to COLORREF order: FF8000 is read as 0080FF, which
                // is red 255, green 128, blue 0.
                const wchar_t reordered[6] = {d[4], d[5], d[2], d[3], d[0], d[1]};
                st.style.Color[0] = ParseColour(reordered);
                i += 9;
                continue;
            }
            bool known = true;
            switch (code) {
            case L'/':
                st.style.Italic = 1;
                break;
            case L'\\':
                st.style.Italic = base.Italic;
                break;
            case L'<':
                st.style.Weight = 700;
                break;
            case L'>':
                st.style.Weight = base.Weight;
                break;
            case L'_':
                st.underline = 1;
                break;
            case L'-':
                st.underline = 0;
                break;
            default:
                known = false;
            }
            if (known) {
                i += 3;
            } else {
                // An unknown mark stays in the text. One '@' is consumed so that the next one is
                // looked at afresh: in "@@@<" the first is literal and the other two start the
                // bold mark.
                st.buffer.push_back(L'@');
                i += 1;
            }
            continue;
        }
        if (c == L' ') {
            while (i < n && text[i] == L' ') st.buffer.push_back(text[i++]);
            st.Flush(0);
            continue;
        }
        if (c == L'\n') {
            if (!st.buffer.empty()) st.Flush(1);
            // After "word " the space has already flushed the run and the buffer is empty, so the
            // break must be set on the last run. Newlines at the very start find no run and
            // vanish, and repeated ones collapse into one break.
            if (!st.runs.empty()) st.runs.back()->SetLineEnd(1);
            while (i < n && (text[i] == L'\n' || text[i] == L' ')) ++i;
            continue;
        }
        st.buffer.push_back(c);
        ++i;
    }
    if (!st.buffer.empty()) st.Flush(0);
    // Empty text, or text of newlines or marks alone, still yields one run, so back() below is
    // valid.
    if (st.runs.empty()) {
        st.buffer = L" ";
        st.Flush(0);
    }
    st.runs.back()->SetLineEnd(1);
    BreakLines(st.runs, maxWidth, merge);
    return std::move(st.runs);
}

void BreakLines(YVWordList& runs, int maxWidth, int merge) {
    int64_t sum = 0;
    size_t i = 0;
    // The last run is not visited, so the caller sets its line end, as LayoutText does.
    while (i + 1 < runs.size()) {
        YVWord& run = *runs[i];
        sum += run.Width();
        if (run.LineEnd() == 0) {
            YVWord& next = *runs[i + 1];
            // Widths are in 1/8 pixel. With maxWidth 100 the limit is 800, so runs of 500 and 400
            // are split and runs of 500 and 300 stay together.
            if (static_cast<int64_t>(maxWidth) * 8 < next.Width() + sum) {
                run.SetLineEnd(1);
                sum = 0;
                std::wstring& t = run.MutableText();
                while (!t.empty() && t.back() == L' ') t.pop_back();
                // A run that held nothing but spaces keeps its old width; Prepare later skips it
                // as empty.
                if (!t.empty()) run.Measure();
            } else if (merge == 1) {
                // The merged run keeps the first run's style and font; it is looked at again.
                run.MutableText() += next.Text();
                if (next.LineEnd() == 1) run.SetLineEnd(1);
                // The run's own width is taken out again because the next turn adds the merged
                // one: 300 joined with 200 takes sum back by 300, then adds 500.
                sum -= run.Width();
                run.SetWidth(run.Width() + next.Width());
                runs.erase(runs.begin() + static_cast<ptrdiff_t>(i) + 1);
                continue;
            }
        }
        if (run.LineEnd() == 1) sum = 0;
        ++i;
    }
}

bool DrawTextLine(YVWordList& runs, RECT* lineRect, unsigned* index, const STextureDesc* target, int x, int y) {
    if (!index || !target || *index >= runs.size()) return false;
    const size_t first = *index;
    size_t last = first;
    while (last + 1 < runs.size() && runs[last]->LineEnd() != 1) ++last;
    const RECT clip{0, 0, target->width, target->height};
    RECT total{};
    auto add = [&](const RECT& r) {
        if (!IsRectEmpty(&r)) UnionRect(&total, &total, &r);
    };
    // Shadow, outline, then the text itself, each pass from the line's start.
    for (int pass = 0; pass < 3; ++pass) {
        // The pen restarts for each pass, so the shadows of the whole line lie under its outlines
        // and those under its text; a run's outline cannot cover its neighbour's letters.
        int penX = 8 * x, penY = 8 * y;
        for (size_t k = first; k <= last; ++k) {
            YVWord& run = *runs[k];
            const SFontStyle& s = run.Style();
            const double outline = s.OutlineWidth;
            if (pass == 0 && s.ShadowDepth > 0) {
                // Outline and body share the outline's offset and the shadow goes further by its
                // depth. With an outline of 16 and a depth of 24 they sit at 16 and 40 from the
                // pen, 3 pixels apart.
                const int d = static_cast<int>(s.ShadowDepth + outline + 0.5);
                run.Prepare(penX + d, penY + d);
                add(run.BlendInto(*target, clip, penX + d, penY + d, LayerPassColour(s.Color[2], s.Alpha[2]),
                                  s.Alpha[0] < 255, outline > 0));
            } else if (pass == 1 && outline > 0) {
                const int d = static_cast<int>(outline + 0.5);
                run.Prepare(penX + d, penY + d);
                add(run.BlendInto(*target, clip, penX + d, penY + d, LayerPassColour(s.Color[1], s.Alpha[1]),
                                  s.Alpha[0] == 0, true));
            } else if (pass == 2) {
                const int d = static_cast<int>(outline + 0.5);
                run.Prepare(penX + d, penY + d);
                add(run.BlendBodyInto(*target, clip, penX + d, penY + d, LayerPassColour(s.Color[0], s.Alpha[0])));
            }
            penX += run.Width();
        }
    }
    if (lineRect) *lineRect = total;
    *index = static_cast<unsigned>(last + 1);
    return true;
}
