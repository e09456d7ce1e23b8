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
#include <vector>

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

    // A position's x in a line costs the glyphs before it in its run, so a
    // long line is laid out in pieces cut after a blank (or at the limit), each
    // placed after the pieces before it in reading order; a line of subtitle
    // length is laid out whole.
    constexpr int kPieceUnits = 256;
    struct Piece {
        int begin = 0, end = 0;
        std::unique_ptr<QTextLayout> layout;
        QTextLine line;
        double offset = 0;
    };
    std::vector<Piece> pieces;
    const QFont qfont = font->Make();
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    const int units = static_cast<int>(text.size());
    for (int begin = 0; begin < units || pieces.empty();) {
        int end = units;
        if (units - begin > kPieceUnits) {
            end = begin + kPieceUnits;
            int blank = end;
            while (blank > begin + 1 && !IsBlankOrBreak(text[blank - 1]))
                --blank;
            if (blank > begin + 1)
                end = blank;
            else if (text[end - 1].isHighSurrogate())
                --end; // a pair stays in one piece
        }
        Piece piece;
        piece.begin = begin;
        piece.end = end;
        piece.layout = std::make_unique<QTextLayout>(text.mid(begin, end - begin), qfont);
        piece.layout->setTextOption(option);
        piece.layout->beginLayout();
        piece.line = piece.layout->createLine();
        if (!piece.line.isValid()) {
            piece.layout->endLayout();
            return false;
        }
        piece.line.setLineWidth(1e6);
        piece.layout->endLayout();
        pieces.push_back(std::move(piece));
        begin = end;
    }
    double total = 0;
    float height = 0;
    for (Piece& piece : pieces) {
        piece.offset = total; // left to right: after the pieces before it
        total += piece.line.horizontalAdvance();
        height = std::max(height, static_cast<float>(piece.line.ascent() + piece.line.descent()));
    }
    if (rightToLeft) {
        // Right to left: the first piece ends at the right end of the line.
        double right = total;
        for (Piece& piece : pieces) {
            right -= piece.line.horizontalAdvance();
            piece.offset = right;
        }
    }
    size_t current = 0; // ranges come in order, and so do the pieces they fall in
    auto cursorX = [&](int u) {
        while (current + 1 < pieces.size() && u > pieces[current].end)
            ++current;
        while (current > 0 && u < pieces[current].begin)
            --current;
        const Piece& piece = pieces[current];
        return piece.offset + piece.line.cursorToX(u - piece.begin);
    };
    for (size_t r = 0; r < ranges.size(); ++r) {
        const size_t first = ranges[r].first,
                     last = std::min(ranges[r].first + ranges[r].second, line.size());
        if (first >= last) continue;
        const int u0 = unitAt[first], u1 = unitAt[last];
        if (u0 >= measuredEnd) continue;
        const int end = std::min(u1, measuredEnd);
        double lo = cursorX(u0), hi = lo;
        for (int u = u0 + 1; u <= end; ++u) {
            const double x = cursorX(u);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        bounds[r] = RectF{static_cast<float>(lo), 0.0f, static_cast<float>(hi - lo), height};
    }
    return true;
}

// The glyphs of a colour group, one piece per text added: the raster engine's
// cost for one path grows with the rows it spans times its edges (it renders a
// large outline in bands, going over the whole outline for each), while a piece
// spans one text's box, so painting piece by piece keeps a cue's cost linear.
struct TextPath::Impl {
    std::vector<QPainterPath> pieces;
    // The outline of each text at the origin, with its advance: a cue's items
    // are mostly single characters, each shaped once per path.
    struct Shape {
        QPainterPath outline;
        qreal advance = 0;
    };
    std::map<std::pair<const TextFont*, std::wstring>, Shape> shapes;
};

TextPath::TextPath() : impl_(std::make_unique<Impl>()) {}
TextPath::~TextPath() = default;

void TextPath::AddText(const TextFontPtr& font, const std::wstring& text, float x, float y,
                       bool rightToLeft) {
    if (!font) return;
    auto found = impl_->shapes.find({font.get(), text});
    if (found == impl_->shapes.end()) {
        const QString s = QString::fromStdWString(text);
        const QFont qfont = font->Make();
        Impl::Shape shape;
        shape.outline.setFillRule(Qt::WindingFill);
        shape.outline.addText(QPointF(0, 0), qfont, s);
        if (rightToLeft) shape.advance = QFontMetricsF(qfont).horizontalAdvance(s);
        found = impl_->shapes.emplace(std::make_pair(font.get(), text), std::move(shape)).first;
    }
    const Impl::Shape& shape = found->second;
    if (shape.outline.elementCount() == 0) return;
    float left = x;
    if (rightToLeft) left = x - static_cast<float>(shape.advance);
    impl_->pieces.push_back(shape.outline.translated(left, y + font->ascent));
}

bool TextPath::Empty() const {
    return impl_->pieces.empty();
}

void TextPath::Reset() {
    impl_->pieces.clear();
}

struct LayerBitmaps::Impl {
    QImage images[3];
};

LayerBitmaps::LayerBitmaps(int width, int height) : impl_(std::make_unique<Impl>()) {
    // The masks are 32-bit like the colour layer: the raster engine paints that
    // format several times faster than one of a byte a pixel, and a white path
    // on black keeps its coverage in every channel.
    for (QImage& image : impl_->images) {
        image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        if (!image.isNull()) image.fill(0);
    }
}

LayerBitmaps::~LayerBitmaps() = default;

bool LayerBitmaps::Valid() const {
    return !impl_->images[0].isNull() && !impl_->images[1].isNull() && !impl_->images[2].isNull();
}

namespace {
// The group's pieces as one path would be painted: every stroke before any fill,
// so that a fill punches the glyphs out of every neighbour's ring as well.
void PaintPieces(QImage& image, const std::vector<QPainterPath>& pieces, float width, uint32_t colour) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (width > 0) {
        QPen pen(QColor(255, 255, 255, 255));
        pen.setWidthF(2.0 * width);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        for (const QPainterPath& piece : pieces)
            painter.strokePath(piece, pen);
        for (const QPainterPath& piece : pieces)
            painter.fillPath(piece, QColor(0, 0, 0, 255));
    } else {
        const QColor fill = QColor::fromRgba(colour);
        for (const QPainterPath& piece : pieces)
            painter.fillPath(piece, fill);
    }
}
} // namespace

void LayerBitmaps::Flush(const TextPath& path, float outlineWidth, uint32_t colour) {
    if (!Valid()) return;
    const std::vector<QPainterPath>& pieces = path.impl_->pieces;
    PaintPieces(impl_->images[0], pieces, outlineWidth, 0);
    PaintPieces(impl_->images[1], pieces, 0, 0xFFFFFFFFu);
    PaintPieces(impl_->images[2], pieces, 0, colour);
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
        // The green byte of each pixel (B, G, R, A in memory).
        const uint8_t* src = img.constScanLine(y) + static_cast<size_t>(from) * 4 + 1;
        uint8_t* dst = out.get() + static_cast<size_t>(y) * w + (from - x0);
        for (int x = from; x < to; ++x, src += 4)
            *dst++ = *src;
    }
    return out;
}

} // namespace vek::subtitle
