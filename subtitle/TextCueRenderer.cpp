/*
 * Turns one subtitle cue into a finished picture. RenderCue drives the work: ParseRuns cuts the
 * marked-up text into styled words, LayOutRuns measures and wraps them into positioned items, and
 * ComputeTextBox moves those items to make room for the outline and returns the picture's bounds.
 * The items are then drawn into three bitmaps, from which the text, outline and shadow layers are
 * made and stacked. Layers pass between the steps as owned buffers, and a null one means that part
 * does not exist. The renderer object holds just the frame size, so a cue leaves nothing behind in
 * it for the next.
 */
#include "subtitle/TextCueRenderer.h"

#include "subtitle/LayerOps.h"
#include "subtitle/TextUtil.h"
#include "subtitle/blur/BlurModule.h"

#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace vek::subtitle {

namespace {

// Largest side, in pixels, of both the picture and the bitmaps it is cut from. A BGRA picture of
// this size on both sides already takes 1 GiB.
constexpr int kMaxLayerSide = 16384;

// True just for an item that is exactly one blank. An Arabic run such as "word " keeps its blank
// inside and does not count, while the second of two blanks in a row is a run of its own and does.
bool IsSpaceItem(const LayoutItem& item) {
    return item.text == L" ";
}
float Right(const LayoutItem& item) {
    return item.rect.x + item.rect.width;
}

// RTLD_NOW makes a module with unresolved symbols fail here, as null, and not at its first call.
// The handle is dropped on success because the returned function needs the module to stay loaded;
// it is closed only when the function is missing.
Blur32 OpenBlurModule(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto* blur = reinterpret_cast<Blur32>(dlsym(module, kBlur32));
    if (!blur) dlclose(module);
    return blur;
}

// OpenCV's blur, opened at the first cue that asks for it: looked for in the
// folder of the object this renderer is in (the subtitle module in the program
// folder), then through the run path. It stays loaded for the process's life.
Blur32 BlurModule() {
    // The initialiser runs once even when several threads arrive together. A failed search is
    // remembered too: null stays the answer and the disk is not searched again.
    static const Blur32 blur = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&OpenBlurModule), &info) && info.dli_fname) {
            std::string folder = info.dli_fname;
            // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is erased and
            // the module name is tried with no folder in front.
            folder.erase(folder.rfind('/') + 1);
            if (Blur32 found = OpenBlurModule(folder + kBlurModule)) return found;
        }
        return OpenBlurModule(kBlurModule);
    }();
    return blur;
}

// An empty rectangle still counts with its corner and would stretch the result, which is why
// ComputeTextBox leaves such items out.
RectF Union(const RectF& a, const RectF& b) {
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return RectF{x0, y0, x1 - x0, y1 - y0};
}

} // namespace

// Each delimiter stays at the end of its piece, so the pieces joined together give the text back:
// "a  b" becomes "a ", " ", "b". No piece is empty, and empty text gives no pieces.
std::vector<std::wstring> SplitKeepingDelimiter(std::wstring_view text, wchar_t delimiter) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == delimiter) {
            pieces.emplace_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return pieces;
}

// Takes either one mark or the text up to the next mark in each round. Marks only change the
// template style, so a cue made of marks alone gives no runs. Text is cut after line feeds first
// and then after blanks, so a line feed can only be the last character of a run; BuildLines
// depends on that.
std::vector<TextRun> ParseRuns(const TextRun& input) {
    std::vector<TextRun> runs;
    // The style the marks change; runs get their own piece of text only (a copy
    // of the whole cue per word would cost words × cue length).
    TextRun templ;
    templ.style = input.style;
    templ.centred = input.centred;
    templ.blur = input.blur;
    std::wstring_view rest = input.text;
    while (!rest.empty()) {
        if (rest.size() >= 2 && rest[0] == L'@' && rest[1] == L'@') {
            if (rest.size() < 3) break; // a lone "@@" at the end marks nothing
            const wchar_t mark = rest[2];
            // The mark's letter goes with its "@@", so an unknown mark disappears from the text
            // without any effect.
            rest.remove_prefix(3);
            switch (mark) {
            case L'<':
                templ.style.flags |= 1;
                // Styles are single bits and do not nest: one closing mark ends bold however many
                // opening marks came before it.
                break;
            case L'>':
                templ.style.flags &= ~1;
                break;
            case L'/':
                templ.style.flags |= 2;
                break;
            case L'\\':
                templ.style.flags &= ~2;
                break;
            case L'_':
                templ.style.flags |= 4;
                break;
            case L'-':
                templ.style.flags &= ~4;
                break;
            case L'^': {
                // Up to six characters belong to the colour and are removed even when they are no
                // number. The alpha byte is always set to opaque: "@@^00FF00" gives 0xFF00FF00.
                const size_t n = std::min<size_t>(6, rest.size());
                uint32_t value = 0;
                // Characters that are no number leave the colour as it was.
                if (ScanHex(rest.substr(0, n), value)) templ.style.textColour = value | 0xFF000000u;
                rest.remove_prefix(n);
                break;
            }
            default:
                break;
            }
            continue;
        }
        // The rest does not start with a mark here, so the piece holds at least one character and
        // the loop moves forward. With no further mark the piece runs to the end.
        const size_t next = rest.find(L"@@");
        const std::wstring_view piece = rest.substr(0, next);
        for (const std::wstring& line : SplitKeepingDelimiter(piece, L'\n'))
            for (std::wstring& word : SplitKeepingDelimiter(line, L' ')) {
                TextRun r = templ;
                r.text = std::move(word);
                runs.push_back(std::move(r));
            }
        rest.remove_prefix(piece.size());
    }
    return runs;
}

// One character of either block decides for the whole cue, not just for its own run or line.
// Arabic sets both flags, Hebrew only the direction.
ScriptInfo DetectScript(const std::vector<TextRun>& runs) {
    ScriptInfo info;
    for (const TextRun& run : runs)
        for (wchar_t c : run.text) {
            if (c >= 0x0600 && c <= 0x06FF) info.arabic = info.rightToLeft = true;
            if (c >= 0x0590 && c <= 0x05FF) info.rightToLeft = true;
        }
    return info;
}

// The texts of a line's items, joined in order, equal the line's text. MeasureLine relies on this
// when it derives character offsets from item lengths.
std::vector<LayoutLine> BuildLines(const std::vector<TextRun>& runs, const ScriptInfo& script) {
    std::vector<LayoutLine> lines(1);
    for (const TextRun& run : runs) {
        LayoutLine& line = lines.back();
        line.text += run.text;
        // Arabic runs stay whole so that their letters keep their joined forms.
        if (script.arabic) {
            line.items.push_back(LayoutItem{run.text, run.style, RectF{}});
        } else {
            for (wchar_t ch : run.text)
                line.items.push_back(LayoutItem{std::wstring(1, ch), run.style, RectF{}});
        }
        // This must stay the last step of the round: growing the vector can move its elements and
        // leave `line` dangling. A cue that ends in a line feed gets an empty last line, which
        // LayOutRuns skips.
        if (run.text.find(L'\n') != std::wstring::npos) lines.emplace_back();
    }
    return lines;
}

// Spacing is added as a percentage: a font height of 40 with spacing 10 gives 44. Without a font
// the result is 0, and MeasureLine, which asks for the same font, then rejects the lines.
float LineHeight(const RunStyle& base) {
    const TextFontPtr font = MakeTextFont(base.face, base.size, base.flags & 7);
    if (!font) return 0;
    const float h = FontLineHeight(font);
    return h + static_cast<float>(base.lineSpacing) * h / 100.0f;
}

// The outline takes room on both sides, the shadow on one: a frame 1920 wide with outline 2 and
// shadow 3 leaves 1920 - 4 - 3 = 1913.
float TextCueRenderer::AvailableWidth(const RunStyle& base) const {
    return static_cast<float>(frame_.width) - 2.0f * base.outlineWidth - static_cast<float>(base.shadowDepth);
}

// Measures the line as a whole with the base font, whatever marks the single items carry, and
// gives each item the bounds of its own character range. The ranges are in item order, so
// bounds[i] belongs to items[i].
bool TextCueRenderer::MeasureLine(const std::wstring& text, const RunStyle& base,
                                  std::vector<LayoutItem>& items, bool rtl) const {
    const TextFontPtr font = MakeTextFont(base.face, base.size, base.flags & 7);
    if (!font) return false;
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t offset = 0;
    for (const LayoutItem& item : items) {
        ranges.emplace_back(offset, item.text.size());
        offset += item.text.size();
    }
    std::vector<RectF> bounds;
    if (!MeasureCharacterRanges(font, text, rtl, ranges, bounds)) return false;
    for (size_t i = 0; i < items.size(); ++i)
        items[i].rect = bounds[i];
    // Line feeds and trailing blanks measure as empty and go here, while blanks between words stay
    // for the wrapping. If nothing is left the caller skips the line without counting a row for
    // it.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const LayoutItem& it) {
                                   return it.rect.width <= FLT_EPSILON || it.rect.height <= FLT_EPSILON;
                               }),
                items.end());
    return !items.empty();
}

// Wraps in place and returns the number of rows. Take a width of 100 and "aaa bbb" with items 20
// wide: the line ends at 140, item 4 is the last that fits (f), and the blank at 3 is the break
// (k). Items 0 to 2 become row 0, the blank is erased, the rest moves back to x = 0 and now ends
// at 60, so it fits as row 1 and the result is 2.
int TextCueRenderer::WrapLeftToRight(std::vector<LayoutItem>& items, const RunStyle& base, float lineHeight,
                                     bool centred) const {
    const float a = AvailableWidth(base);
    size_t b = 0;
    int c = 0;
    while (b < items.size() && Right(items.back()) > a) {
        long f = -1, k = -1;
        for (long i = static_cast<long>(items.size()) - 1; i >= static_cast<long>(b); --i) {
            if (f < 0 && a >= Right(items[static_cast<size_t>(i)])) f = i;
            if (f > 0 && IsSpaceItem(items[static_cast<size_t>(i)])) {
                k = i;
                break;
            }
        }
        // Without a blank to break at, the row is cut in front of item f. If there is no such
        // item, or it is the very first, wrapping stops and the rest stays one overlong row.
        if (k < 0) k = f;
        if (k <= 0) break;
        // The sub-line ends before the break, without the blanks in front of it; it
        // always takes at least one item so that wrapping makes progress.
        long e = k;
        while (e - 1 >= static_cast<long>(b) && IsSpaceItem(items[static_cast<size_t>(e - 1)])) {
            items.erase(items.begin() + (e - 1));
            --e;
        }
        if (e <= static_cast<long>(b)) e = static_cast<long>(b) + 1;
        const size_t end = static_cast<size_t>(e);
        // The row starts at x = 0, so its right edge is its width: 60 in 100 moves it by 20. Only
        // finished rows are shifted, as the width test needs the rest unshifted.
        const float shift = centred ? (a - Right(items[end - 1])) * 0.5f : 0.0f;
        for (size_t i = b; i < end; ++i) {
            items[i].rect.y = lineHeight * static_cast<float>(c);
            items[i].rect.x += shift;
        }
        ++c;
        b = end;
        while (b < items.size() && IsSpaceItem(items[b]))
            items.erase(items.begin() + static_cast<long>(b));
        if (b < items.size()) {
            // Moving the rest back to x = 0 makes the right edge of its last item the remaining
            // width, which the loop compares with the available one.
            const float x0 = items[b].rect.x;
            for (size_t i = b; i < items.size(); ++i)
                items[i].rect.x -= x0;
        }
    }
    // Places what is left as the last row. Nothing is left when only blanks followed the last
    // break; a line that was never broken still counts as one row.
    if (b < items.size() || c == 0) {
        const float shift = (centred && !items.empty()) ? (a - Right(items.back())) * 0.5f : 0.0f;
        for (size_t i = b; i < items.size(); ++i) {
            items[i].rect.y = lineHeight * static_cast<float>(c);
            items[i].rect.x += shift;
        }
        ++c;
    }
    return c;
}

// Needs items sorted by x. Reading starts at the right, so rows are taken from the end of the
// vector: [0, n) is still to be placed and R stays the right edge of the rest. With width 100 and
// seven items of 20 with a blank at 3, R is 140, item 2 is the first within reach (h), the break
// is at 3, and the three items right of it become row 0.
int TextCueRenderer::WrapRightToLeft(std::vector<LayoutItem>& items, const RunStyle& base, float lineHeight,
                                     bool centred) const {
    if (items.empty()) return 1;
    const float a = AvailableWidth(base);
    const float R = Right(items.back());
    long n = static_cast<long>(items.size());
    int c = 0;
    auto layEdgeToEdge = [&](long first, long last) { // items [first, last)
        float s = base.shadowDepth + base.outlineWidth;
        if (centred) {
            // The extent comes from the measured positions, so it has to be taken before the loop
            // below overwrites them.
            const float extent =
                Right(items[static_cast<size_t>(last - 1)]) - items[static_cast<size_t>(first)].rect.x;
            s = (a - extent) * 0.5f;
        }
        float x = s;
        for (long i = first; i < last; ++i) {
            LayoutItem& it = items[static_cast<size_t>(i)];
            it.rect.y = lineHeight * static_cast<float>(c);
            it.rect.x = x;
            x += it.rect.width;
        }
    };
    while (n > 0 && R - items[0].rect.x > a) {
        long h = -1, k = -1;
        for (long j = 0; j < n; ++j) {
            if (h < 0 && a >= R - items[static_cast<size_t>(j)].rect.x) h = j;
            if (h > 0 && IsSpaceItem(items[static_cast<size_t>(j)])) {
                k = j;
                break;
            }
        }
        if (k < 0) k = h;
        if (k <= 0) break;
        long m = k;
        while (m >= 0 && IsSpaceItem(items[static_cast<size_t>(m)])) {
            items.erase(items.begin() + m);
            --n;
            --m;
        }
        if (m + 1 >= n) m = n - 2; // a sub-line takes at least one item
        // Reached with no items left when the blanks erased above were all there was.
        if (m + 1 >= n || m + 1 < 0) break;
        layEdgeToEdge(m + 1, n);
        ++c;
        n = m + 1;
        if (n > 0) {
            // Moves the rest so that it ends at R again; the width test at the top of the loop
            // measures from there.
            const float shift = R - Right(items[static_cast<size_t>(n - 1)]);
            for (long i = 0; i < n; ++i)
                items[static_cast<size_t>(i)].rect.x += shift;
        }
    }
    if (n > 0 || c == 0) {
        if (n > 0) layEdgeToEdge(0, n);
        ++c;
    }
    return c;
}

std::vector<LayoutItem> TextCueRenderer::LayOutRuns(const std::vector<TextRun>& runs) {
    std::vector<LayoutItem> result;
    if (runs.empty()) return result;
    const ScriptInfo script = DetectScript(runs);
    // The first run supplies the measuring font, spacing and margins for all lines. Marks in front
    // of the first word are already in its style, so a cue that opens in bold is measured in bold.
    const RunStyle& base = runs.front().style;
    const bool centred = runs.front().centred == 1;

    std::vector<LayoutLine> lines = BuildLines(runs, script);
    const float lineHeight = LineHeight(base);
    // The drawers cut a picture to the frame: sub-lines that start below it
    // could never show, and are neither measured nor drawn.
    const float shownHeight = frame_.height > 0 ? static_cast<float>(frame_.height) : FLT_MAX;
    int subLinesBefore = 0;
    for (LayoutLine& line : lines) {
        // With a frame height of 100 and rows of 40, rows start at 0, 40 and 80; after three rows
        // the next would start at 120, so the loop ends.
        if (lineHeight * static_cast<float>(subLinesBefore) >= shownHeight) break;
        if (line.items.empty()) continue;
        if (!MeasureLine(line.text, base, line.items, script.rightToLeft)) continue;
        std::vector<LayoutItem>& items = line.items;
        if (script.rightToLeft) {
            // Measured right-to-left text has its first characters at the right, while the steps
            // below need x to rise. The stable sort keeps text order among equal positions.
            std::stable_sort(items.begin(), items.end(),
                             [](const LayoutItem& p, const LayoutItem& q) { return p.rect.x < q.rect.x; });
            const float x0 = items.front().rect.x;
            for (LayoutItem& it : items)
                it.rect.x -= x0;
            // Cuts overlaps so that widths can be added up: an item at 0 of width 12 before one at
            // 10 is cut to 10.
            for (size_t i = 0; i + 1 < items.size(); ++i)
                if (Right(items[i]) > items[i + 1].rect.x)
                    items[i].rect.width = items[i + 1].rect.x - items[i].rect.x;
        }
        // Spacing is a percentage of the font size: 10 at size 40 is 4 pixels, so the third item
        // moves by 8. The product is taken in 64 bits so that it cannot overflow, and negative
        // spacing is stopped at x = 0 below.
        const float step = static_cast<float>(static_cast<int64_t>(base.charSpacing) * base.size) / 100.0f;
        for (size_t k = 0; k < items.size(); ++k) {
            items[k].rect.x += static_cast<float>(k) * step;
            if (items[k].rect.x < 0) items[k].rect.x = 0;
        }
        const int subLines = script.rightToLeft ? WrapRightToLeft(items, base, lineHeight, centred)
                                                : WrapLeftToRight(items, base, lineHeight, centred);
        // The wrappers count rows from 0 within their line; this moves them below the rows of
        // earlier lines.
        for (LayoutItem& it : items)
            it.rect.y += lineHeight * static_cast<float>(subLinesBefore);
        subLinesBefore += subLines;
        for (LayoutItem& it : items)
            if (it.rect.y < shownHeight) result.push_back(std::move(it));
    }
    return result;
}

// Also moves the items, which must be drawn at their new places. With size 50, outline 2 and
// shadow 3, items move by 0.18 × 50 + 2 = 11 to the right and 2 down. Bounds of 200 × 60 at (11,
// 2) then become a box at (0, 0) of 232 × 69, with the margins for outline, shadow and overhang
// included.
TextBox TextCueRenderer::ComputeTextBox(const TextRun& input, std::vector<LayoutItem>& items) const {
    const float size = static_cast<float>(input.style.size), outline = input.style.outlineWidth;
    const float shadow = static_cast<float>(input.style.shadowDepth);
    for (LayoutItem& it : items) {
        it.rect.x += 0.18f * size + outline;
        it.rect.y += outline;
    }
    if (items.empty()) return TextBox{};
    TextBox box = items.front().rect;
    for (const LayoutItem& it : items)
        if (it.rect.width > FLT_EPSILON && it.rect.height > FLT_EPSILON) box = Union(box, it.rect);
    // An empty box gets no margins, so that it truncates to zero size and RenderCue refuses it.
    if (box.width <= FLT_EPSILON || box.height <= FLT_EPSILON) return box;
    box.x -= 0.18f * size + outline;
    box.y -= outline;
    box.width += 2 * outline + shadow + 0.5f * size;
    box.height += 2 * outline + shadow + 2;
    return box;
}

// `out` stays null without an outline, and the composing in RenderCue takes null as "no such
// layer".
void MakeOutlineLayer(const RunStyle& style, const uint8_t* outlineMask, int w, int h,
                      std::unique_ptr<uint8_t[]>& out) {
    if (style.outlineWidth > 0) MakeColourLayer(outlineMask, w, style.outlineColour, out, w, h, 0);
}

void MakeShadowLayer(const RunStyle& style, const uint8_t* outlineMask, const uint8_t* glyphMask, int w,
                     int h, std::unique_ptr<uint8_t[]>& out) {
    const int s = style.shadowDepth;
    if (s == 0) return;
    // The shadow follows what shows: outlined text, the ring alone under invisible
    // text, or the glyphs alone.
    const bool outline = style.outlineWidth > 0, text = (style.textColour >> 24) != 0;
    if (outline && text) {
        const size_t n = static_cast<size_t>(w) * h;
        std::unique_ptr<uint8_t[]> sum(new uint8_t[n]);
        // The sum is capped because ring and glyph can overlap: 200 + 100 would wrap to 44 in a
        // byte.
        for (size_t i = 0; i < n; ++i)
            sum[i] = static_cast<uint8_t>(std::min(255, outlineMask[i] + glyphMask[i]));
        MakeColourLayer(sum.get(), w, style.shadowColour, out, w, h, s);
    } else if (outline) {
        MakeColourLayer(outlineMask, w, style.shadowColour, out, w, h, s);
    } else if (text) {
        MakeColourLayer(glyphMask, w, style.shadowColour, out, w, h, s);
    }
}

// Writes `pictureSize` and `bits` only at the very end, so both are untouched when it returns
// false.
bool TextCueRenderer::RenderCue(const TextRun& run, FrameSize& pictureSize, std::unique_ptr<uint8_t[]>& bits,
                                float scale) {
    if (!TextEngineAvailable()) return false;
    const std::vector<TextRun> runs = ParseRuns(run);
    if (runs.empty()) return false;
    std::vector<LayoutItem> items = LayOutRuns(runs);
    if (items.empty()) return false;
    const TextBox box = ComputeTextBox(run, items);
    const int w = static_cast<int>(box.width), h = static_cast<int>(box.height);
    // The bitmaps reach from the origin to the box's far edges, as items keep their frame
    // positions. Only the box's columns are read back: a centred box at x = 300 of width 232 needs
    // bitmaps 532 wide but gives a picture of 232.
    const int W = static_cast<int>(box.x + box.width), H = static_cast<int>(box.y + box.height);
    const int x0 = static_cast<int>(box.x);
    // A box outside any sensible bitmap draws nothing rather than a huge picture.
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0 || w > kMaxLayerSide || h > kMaxLayerSide || W > kMaxLayerSide ||
        H > kMaxLayerSide)
        return false;
    const ScriptInfo script = DetectScript(runs);

    // The three bitmaps go as soon as their parts are read: the layers made
    // from them below would otherwise add to them.
    auto layers = std::make_unique<LayerBitmaps>(W, H);
    if (!layers->Valid()) return false;
    {
        TextPath path;
        int keyFlags = items.front().style.flags;
        uint32_t keyColour = items.front().style.textColour;
        for (const LayoutItem& item : items) {
            // Neighbouring items of equal flags and colour share one path. The path must be
            // flushed with the old colour before the key changes; the last group has no change
            // after it and is flushed behind the loop.
            if (item.style.flags != keyFlags || item.style.textColour != keyColour) {
                layers->Flush(path, run.style.outlineWidth, keyColour);
                path.Reset();
                keyFlags = item.style.flags;
                keyColour = item.style.textColour;
            }
            const TextFontPtr font = MakeTextFont(item.style.face, item.style.size, item.style.flags & 7);
            if (!font) continue;
            // AddText takes the right end of the text as its x for right-to-left text.
            const float x = script.rightToLeft ? item.rect.x + item.rect.width : item.rect.x;
            path.AddText(font, item.text, x, item.rect.y, script.rightToLeft);
        }
        if (!path.Empty()) layers->Flush(path, run.style.outlineWidth, keyColour);
    }
    if (scale != 1.0f && scale > 0.0f && std::isfinite(scale)) layers->Squeeze(scale);

    std::unique_ptr<uint8_t[]> textLayer, glyphMask, outlineMask;
    {
        tbb::task_group_context context;
        // The three reads write to different pointers and parallel_invoke returns only when all
        // are done, so no lock is needed and the bitmaps can go right after.
        tbb::parallel_invoke([&] { textLayer = layers->ReadColourLayer(x0, w, h); },
                             [&] { glyphMask = layers->ReadMaskLayer(1, x0, w, h); },
                             [&] { outlineMask = layers->ReadMaskLayer(0, x0, w, h); }, context);
    }
    layers.reset();

    std::unique_ptr<uint8_t[]> outlineLayer, shadowLayer;
    {
        tbb::task_group_context context;
        tbb::parallel_invoke(
            [&] { MakeOutlineLayer(run.style, outlineMask.get(), w, h, outlineLayer); },
            [&] { MakeShadowLayer(run.style, outlineMask.get(), glyphMask.get(), w, h, shadowLayer); },
            context);
    }
    outlineMask.reset();
    glyphMask.reset();

    std::unique_ptr<uint8_t[]> result;
    if (textLayer && outlineLayer) {
        // The picture is built up in the lower layer, so that buffer becomes the result and the
        // upper one is released.
        ComposeOver(textLayer.get(), w, h, outlineLayer.get(), w, h, 0, 0);
        result = std::move(outlineLayer);
    } else if (textLayer) {
        result = std::move(textLayer);
    } else {
        result = std::move(outlineLayer);
    }
    textLayer.reset();
    if (result && shadowLayer) {
        ComposeOver(result.get(), w, h, shadowLayer.get(), w, h, 0, 0);
        result = std::move(shadowLayer);
    } else if (!result) {
        result = std::move(shadowLayer);
    }
    if (!result) return false;

    // Blurring comes after composing and works in place, so text, outline and shadow soften
    // together. A width of 1280 still uses 2; 1281 uses 3.
    if (run.blur) {
        // Without the module (a broken installation) the cue stays sharp.
        const int k = w > 1280 ? 3 : 2;
        if (const Blur32 blur = BlurModule()) blur(result.get(), w, h, k);
    }
    pictureSize = FrameSize{w, h};
    bits = std::move(result);
    return true;
}

} // namespace vek::subtitle
