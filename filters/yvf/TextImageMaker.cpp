#include "filters/yvf/TextImageMaker.h"

#include "filters/yvf/ImageMaker.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cwctype>

namespace yvf {

TextStyle BuildTextStyle(const std::wstring& text, const SFontStyle& font, int charSpacing, int lineSpacing,
                         int leftAlign, bool mode3D, bool sideBySide) {
    TextStyle style;
    style.text = text;
    TextFontInfo& f = style.font;
    f.face = std::wstring(font.szFont, wcsnlen(font.szFont, 256));
    f.size = font.Size;
    f.styleFlags = (font.Weight == 700 ? 1 : 0) | (font.Italic != 0 ? 2 : 0);
    f.charSpacing = charSpacing;
    f.lineSpacing = lineSpacing;
    if (mode3D) {
        if (sideBySide)
            f.scaleX = 0.5f;
        else
            f.scaleY = 0.5f;
    }
    f.shadowDepth = static_cast<int>(font.ShadowDepth);
    f.outlineWidth = static_cast<float>(font.OutlineWidth);
    f.textColour = ToArgb(font.Color[0], font.Alpha[0]);
    f.outlineColour = ToArgb(font.Color[1], font.Alpha[1]);
    f.shadowColour = ToArgb(font.Color[2], font.Alpha[2]);
    f.blur = font.Blur != 0 ? 1 : 0;
    style.centre = leftAlign == 0 ? 1 : 0;
    return style;
}

std::vector<std::wstring> SplitKeepingDelimiter(const std::wstring& text, wchar_t delimiter) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t at = text.find(delimiter, start);
        size_t end = at == std::wstring::npos ? text.size() : at + 1;
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

namespace {
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}
} // namespace

std::vector<TextStyle> ParseTextMarkup(const TextStyle& style) {
    std::vector<TextStyle> runs;
    int flags = style.font.styleFlags;
    uint32_t colour = style.font.textColour;
    std::wstring rest = style.text;
    size_t pos = 0; // parse position in rest
    while (pos < rest.size()) {
        size_t left = rest.size() - pos;
        if (left > 2 && rest.compare(pos, 2, L"@@") == 0) {
            wchar_t mark = rest[pos + 2];
            pos += 3;
            switch (mark) {
            case L'<':
                flags |= 1;
                break;
            case L'>':
                flags &= ~1;
                break;
            case L'/':
                flags |= 2;
                break;
            case L'\\':
                flags &= ~2;
                break;
            case L'_':
                flags |= 4;
                break;
            case L'-':
                flags &= ~4;
                break;
            case L'^': {
                size_t n = std::min<size_t>(6, rest.size() - pos);
                uint32_t value = 0;
                int digits = 0;
                for (size_t i = 0; i < n; ++i) {
                    int d = HexDigit(rest[pos + i]);
                    if (d < 0) break;
                    value = value * 16 + uint32_t(d);
                    ++digits;
                }
                if (digits > 0) colour = value | 0xFF000000u; // no digits: the colour stays
                pos += n;
                break;
            }
            default:
                break; // an unknown mark is dropped with its character
            }
            continue;
        }
        size_t next = rest.find(L"@@", pos);
        if (next == pos) { // a bare "@@" at the very end: nothing follows it
            pos = rest.size();
            break;
        }
        std::wstring chunk = rest.substr(pos, next == std::wstring::npos ? std::wstring::npos : next - pos);
        pos += chunk.size();
        for (const std::wstring& line : SplitKeepingDelimiter(chunk, L'\n'))
            for (const std::wstring& word : SplitKeepingDelimiter(line, L' ')) {
                TextStyle run = style;
                run.text = word;
                run.font.styleFlags = flags;
                run.font.textColour = colour;
                runs.push_back(std::move(run));
            }
    }
    return runs;
}

std::vector<uint8_t> ColouriseMask(const std::vector<uint8_t>& mask, uint32_t argb) {
    std::vector<uint8_t> layer(mask.size() * 4);
    int ca = int(argb >> 24), r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    for (size_t i = 0; i < mask.size(); ++i) {
        int a = mask[i] * ca / 255;
        uint8_t* p = layer.data() + 4 * i;
        p[0] = static_cast<uint8_t>(b * a / 255);
        p[1] = static_cast<uint8_t>(g * a / 255);
        p[2] = static_cast<uint8_t>(r * a / 255);
        p[3] = static_cast<uint8_t>(a);
    }
    return layer;
}

std::vector<uint8_t> AddMasks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> sum(std::min(a.size(), b.size()));
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = static_cast<uint8_t>(std::min(255, a[i] + b[i]));
    return sum;
}

bool ComposeLayerPlanes(const std::vector<uint8_t>* base, const std::vector<uint8_t>* top, int width,
                        int height, PlaneVector& planes, PlaneVector& weights) {
    size_t bytes = size_t(width) * height * 4;
    if (base && base->size() < bytes) base = nullptr;
    if (top && top->size() < bytes) top = nullptr;
    if (!base && !top) return false;
    std::vector<uint8_t> layer;
    if (base && top) {
        layer.resize(bytes);
        for (size_t i = 0; i < bytes; i += 4) {
            int keep = 255 - (*top)[i + 3];
            for (int c = 0; c < 4; ++c)
                layer[i + c] =
                    static_cast<uint8_t>(std::min(255, (*top)[i + c] + ((*base)[i + c] * keep + 127) / 255));
        }
    } else {
        layer = base ? *base : *top;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y < rows.end(); ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = layer.data() + (size_t(y) * width + x) * 4;
                if (p[3] == 0) continue;
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::clamp(p[c] * 255.0f / p[3], 0.0f, 255.0f));
            }
    });
    planes.clear();
    weights.clear();
    return ToOverlayPlanes(1.0f, layer.data(), width, height, planes, weights);
}

} // namespace yvf
