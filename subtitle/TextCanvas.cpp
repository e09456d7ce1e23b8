#include "subtitle/TextCanvas.h"

#include "platform/gdi/FontFaces.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace vek::subtitle {

// What a font is made from. A QFont shares mutable caches between its copies,
// so every use makes its own from these.
class TextFont {
public:
    QString family;
    int pixelSize = 0;
    int flags = 0;
    float ascent = 0;
    float lineSpacing = 0;

    QFont Make() const {
        QFont font(family);
        font.setPixelSize(pixelSize);
        font.setBold(flags & 1);
        font.setItalic(flags & 2);
        font.setUnderline(flags & 4);
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    }
};

namespace {

QString ToQString(const std::wstring& s) {
    return QString::fromStdWString(s);
}

std::mutex g_fontLock;
std::map<std::tuple<std::wstring, int, int>, TextFontPtr> g_fonts;
std::map<std::wstring, std::wstring> g_families;

std::wstring ResolveFamilyLocked(const std::wstring& face) {
    if (face.empty()) return std::wstring();
    auto cached = g_families.find(face);
    if (cached != g_families.end()) return cached->second;
    // Windows faces resolve through the drawing layer's one alias table.
    std::wstring family = vek::gdi::InstalledFamilyForFace(face);
    g_families.emplace(face, family);
    return family;
}

bool IsBlankOrBreak(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

bool TextEngineAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

std::wstring ResolveFontFamily(const std::wstring& face) {
    if (!TextEngineAvailable()) return std::wstring();
    std::lock_guard<std::mutex> lock(g_fontLock);
    return ResolveFamilyLocked(face);
}

TextFontPtr MakeTextFont(const std::wstring& face, int pixelSize, int styleFlags) {
    if (pixelSize <= 0 || face.empty() || !TextEngineAvailable()) return nullptr;
    styleFlags &= 7;
    std::lock_guard<std::mutex> lock(g_fontLock);
    const auto key = std::make_tuple(face, pixelSize, styleFlags);
    if (auto it = g_fonts.find(key); it != g_fonts.end()) return it->second;
    TextFontPtr result;
    const std::wstring family = ResolveFamilyLocked(face);
    if (!family.empty()) {
        auto f = std::make_shared<TextFont>();
        f->family = ToQString(family);
        f->pixelSize = pixelSize;
        f->flags = styleFlags;
        const QFontMetricsF metrics(f->Make());
        f->ascent = static_cast<float>(metrics.ascent());
        f->lineSpacing = static_cast<float>(metrics.lineSpacing());
        result = f;
    }
    g_fonts.emplace(key, result);
    return result;
}

float FontLineHeight(const TextFontPtr& font) {
    return font ? font->lineSpacing : 0.0f;
}

bool MeasureCharacterRanges(const TextFontPtr& font, const std::wstring& line, bool rightToLeft,
                            const std::vector<std::pair<size_t, size_t>>& ranges,
                            std::vector<RectF>& bounds) {
    bounds.assign(ranges.size(), RectF{});
    if (!font) return false;
    // Positions are in the program's wide characters; Qt counts UTF-16 units.
    std::vector<int> unitAt(line.size() + 1, 0);
    QString text;
    for (size_t i = 0; i < line.size(); ++i) {
        unitAt[i] = static_cast<int>(text.size());
        const wchar_t c = line[i];
        if (c == L'\n' || c == L'\r')
            text.append(QLatin1Char(' '));
        else
            text.append(QString::fromStdWString(std::wstring(1, c)));
    }
    unitAt[line.size()] = static_cast<int>(text.size());
    int measuredEnd = static_cast<int>(text.size()); // trailing blanks are not measured
    while (measuredEnd > 0 && IsBlankOrBreak(text[measuredEnd - 1]))
        --measuredEnd;
    QTextLayout layout(text, font->Make());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine qline = layout.createLine();
    if (!qline.isValid()) {
        layout.endLayout();
        return false;
    }
    qline.setLineWidth(1e6);
    layout.endLayout();
    const float height = static_cast<float>(qline.ascent() + qline.descent());
    for (size_t r = 0; r < ranges.size(); ++r) {
        const size_t first = ranges[r].first,
                     last = std::min(ranges[r].first + ranges[r].second, line.size());
        if (first >= last) continue;
        const int u0 = unitAt[first], u1 = unitAt[last];
        if (u0 >= measuredEnd) continue;
        const int end = std::min(u1, measuredEnd);
        double lo = qline.cursorToX(u0), hi = lo;
        for (int u = u0 + 1; u <= end; ++u) {
            const double x = qline.cursorToX(u);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        bounds[r] = RectF{static_cast<float>(lo), 0.0f, static_cast<float>(hi - lo), height};
    }
    return true;
}

struct TextPath::Impl {
    QPainterPath path;
};

TextPath::TextPath() : impl_(std::make_unique<Impl>()) {
    impl_->path.setFillRule(Qt::WindingFill);
}
TextPath::~TextPath() = default;

void TextPath::AddText(const TextFontPtr& font, const std::wstring& text, float x, float y,
                       bool rightToLeft) {
    if (!font) return;
    const QString s = QString::fromStdWString(text);
    const QFont qfont = font->Make();
    float left = x;
    if (rightToLeft) left = x - static_cast<float>(QFontMetricsF(qfont).horizontalAdvance(s));
    impl_->path.addText(QPointF(left, y + font->ascent), qfont, s);
}

bool TextPath::Empty() const {
    return impl_->path.elementCount() == 0;
}

void TextPath::Reset() {
    impl_->path = QPainterPath();
    impl_->path.setFillRule(Qt::WindingFill);
}

struct LayerBitmaps::Impl {
    QImage images[3];
};

LayerBitmaps::LayerBitmaps(int width, int height) : impl_(std::make_unique<Impl>()) {
    // The masks take a byte a pixel: white and black paths on black keep
    // their grey levels (coverage) as they would in any channel of 32 bits.
    const QImage::Format formats[3] = {QImage::Format_Grayscale8, QImage::Format_Grayscale8,
                                       QImage::Format_ARGB32_Premultiplied};
    for (int i = 0; i < 3; ++i) {
        impl_->images[i] = QImage(width, height, formats[i]);
        if (!impl_->images[i].isNull()) impl_->images[i].fill(0);
    }
}

LayerBitmaps::~LayerBitmaps() = default;

bool LayerBitmaps::Valid() const {
    return !impl_->images[0].isNull() && !impl_->images[1].isNull() && !impl_->images[2].isNull();
}

namespace {
void PaintPath(QImage& image, const QPainterPath& path, float width, uint32_t colour) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (width > 0) {
        QPen pen(QColor(255, 255, 255, 255));
        pen.setWidthF(2.0 * width);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        painter.strokePath(path, pen);
        painter.fillPath(path, QColor(0, 0, 0, 255));
    } else {
        painter.fillPath(path, QColor::fromRgba(colour));
    }
}
} // namespace

void LayerBitmaps::Flush(const TextPath& path, float outlineWidth, uint32_t colour) {
    if (!Valid()) return;
    const QPainterPath& p = path.impl_->path;
    PaintPath(impl_->images[0], p, outlineWidth, 0);
    PaintPath(impl_->images[1], p, 0, 0xFFFFFFFFu);
    PaintPath(impl_->images[2], p, 0, colour);
}

void LayerBitmaps::Squeeze(float scale) {
    if (!Valid()) return;
    for (QImage& old : impl_->images) {
        const int w = old.width(), h = old.height();
        const int nw = static_cast<int>(static_cast<float>(w) * scale);
        const int offset = static_cast<int>(static_cast<float>((w - nw) / 2) / scale);
        QImage squeezed(w, h, old.format());
        if (squeezed.isNull()) continue;
        squeezed.fill(0);
        {
            QPainter painter(&squeezed);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(offset, 0, nw, h), old);
        }
        old = std::move(squeezed);
    }
}

std::unique_ptr<uint8_t[]> LayerBitmaps::ReadColourLayer(int x0, int w, int h) const {
    const size_t bytes = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)) * 4;
    std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
    std::memset(out.get(), 0, bytes);
    const QImage& img = impl_->images[2];
    if (img.isNull()) return out;
    const int from = std::max(x0, 0), to = std::min(x0 + w, img.width());
    for (int y = 0; y < std::min(h, img.height()) && from < to; ++y) {
        const uint8_t* src = img.constScanLine(y) + static_cast<size_t>(from) * 4;
        std::memcpy(out.get() + (static_cast<size_t>(y) * w + (from - x0)) * 4, src,
                    static_cast<size_t>(to - from) * 4);
    }
    return out;
}

std::unique_ptr<uint8_t[]> LayerBitmaps::ReadMaskLayer(int index, int x0, int w, int h) const {
    const size_t bytes = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
    std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
    std::memset(out.get(), 0, bytes);
    const QImage& img = impl_->images[index];
    if (img.isNull()) return out;
    const int from = std::max(x0, 0), to = std::min(x0 + w, img.width());
    for (int y = 0; y < std::min(h, img.height()) && from < to; ++y) {
        std::memcpy(out.get() + static_cast<size_t>(y) * w + (from - x0), img.constScanLine(y) + from,
                    static_cast<size_t>(to - from));
    }
    return out;
}

} // namespace vek::subtitle
