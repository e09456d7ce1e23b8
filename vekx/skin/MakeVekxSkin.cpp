// Draws the pictures of the control's built-in skin with QPainter and writes
// them as 8-bit BMP files into the folder given on the command line, with
// "files.txt" naming every file of the skin (the description first).
//
// The mute button's first picture turns muting on (a speaker), its second
// turns it off again (a crossed speaker).
// Sizes and frame counts are what the description expects: buttons hold four
// frames side by side (normal, hover, pressed, disabled), the time font holds
// the twelve characters "0123456789:/" at 6 x 8 pixels each.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Palette() lists these colours unblended, which lets flat areas filled with them survive the
// reduction to eight bits exactly.
const QColor kPanel(0x26, 0x2B, 0x33);
const QColor kPanelDark(0x1A, 0x1E, 0x24);
const QColor kPanelLight(0x3A, 0x41, 0x4B);
const QColor kGlyph(0xD0, 0xD6, 0xDE);
const QColor kGlyphHot(0xFF, 0xFF, 0xFF);
const QColor kGlyphOff(0x5E, 0x66, 0x70);
const QColor kAccent(0xFF, 0xB0, 0x4A);
const QColor kTrack(0x12, 0x15, 0x19);

// main sets the folder before the first Save, and Save appends each name it has written. The order
// of this list is the order of lines in files.txt.
QString g_folder;
std::vector<QString> g_members;

// The palette of every picture: the skin's colours and the blends that
// smooth edges make between a ground and what is drawn on it, so that flat
// areas keep their exact colour in eight bits.
QVector<QRgb> Palette() {
    // Grounds are colours that lie beneath or beside others; inks are drawn on them. A new flat
    // colour belongs in one of the two lists, or Save will replace it with the closest entry.
    const QColor grounds[] = {kPanel,
                              kPanelDark,
                              kPanelLight,
                              QColor(0x4A, 0x53, 0x5F),
                              kTrack,
                              QColor(0x1F, 0x23, 0x2A),
                              QColor(0x55, 0x5E, 0x6A)};
    const QColor inks[] = {
        kGlyph,    kGlyphHot, kAccent, kGlyphOff, QColor(0xE0, 0x50, 0x50), QColor(0x5C, 0xD6, 0x6B),
        kPanelDark};
    QVector<QRgb> table;
    // Duplicates are dropped and the table ends at 256, the most an 8-bit index can address. The
    // order of the additions is therefore a priority: exact colours first, then blends of ground
    // and ink, and blends of two grounds last, while there is room.
    auto add = [&](QRgb rgb) {
        if (!table.contains(rgb) && table.size() < 256) table.push_back(rgb);
    };
    // The transparent key must be in the table exactly, or the time font's background would be
    // shifted to another colour.
    add(qRgb(0xFF, 0x00, 0xFF));
    for (const QColor& c : grounds)
        add(c.rgb());
    for (const QColor& c : inks)
        add(c.rgb());
    // Mixes each channel linearly. The 0.5 rounds, as the cast only truncates: green from 43 to
    // 214 at t = 0.6 is 145.6 and becomes 146 instead of 145.
    auto blend = [](const QColor& a, const QColor& b, double t) {
        return qRgb(static_cast<int>(a.red() + (b.red() - a.red()) * t + 0.5),
                    static_cast<int>(a.green() + (b.green() - a.green()) * t + 0.5),
                    static_cast<int>(a.blue() + (b.blue() - a.blue()) * t + 0.5));
    };
    // Steps 1 to 4 give 0.2 to 0.8; the ends are the exact colours added above. Seven grounds,
    // seven inks and four steps make 196 candidates, which with the 14 exact colours stay below
    // 256, so none of these is cut off.
    for (const QColor& g : grounds)
        for (const QColor& i : inks)
            for (int step = 1; step < 5; ++step)
                add(blend(g, i, step / 5.0));
    // Quarter steps between two grounds serve button faces against the panel and the gradient of
    // the control panel. A ground paired with itself adds nothing, since its colour is already
    // present.
    for (const QColor& g : grounds)
        for (const QColor& h : grounds)
            for (int step = 1; step < 4; ++step)
                add(blend(g, h, step / 4.0));
    return table;
}

void Save(const QImage& image, const QString& name) {
    // Eight bits per pixel, as the skin's pictures are stored.
    static const QVector<QRgb> palette = Palette();
    // These flags pick the closest palette entry for each pixel. Dithering would scatter dots over
    // flat areas and could disturb the transparent key.
    const QImage indexed =
        image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither | Qt::AvoidDither);
    // A failed write ends the program at once. As files.txt is written last, no new list is
    // produced for an incomplete set of pictures.
    if (!indexed.save(g_folder + QLatin1Char('/') + name, "BMP")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        std::exit(1);
    }
    g_members.push_back(name);
}

// RGB32 has no transparency, so smooth edges painted later blend with this fill colour straight
// away.
QImage Filled(int w, int h, const QColor& c) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// A strip of four frames: the face drawn in the state's colours.
QImage ButtonStrip(int frameWidth, int height, bool round, const Glyph& glyph) {
    QImage image = Filled(frameWidth * 4, height, kPanel);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Both arrays are indexed by frame: normal, hover, pressed, disabled. The disabled face equals
    // the panel colour, leaving just the outline and a dim glyph.
    const QColor faces[4] = {kPanelLight, QColor(0x4A, 0x53, 0x5F), kPanelDark, kPanel};
    const QColor glyphs[4] = {kGlyph, kGlyphHot, kAccent, kGlyphOff};
    for (int i = 0; i < 4; ++i) {
        // Leaves one pixel of panel on each side of a frame, so smoothed edges do not run into the
        // next one. With a frame width of 40, frame 1 starts at pixel 40 and its box covers 41 to
        // 79.
        const QRectF box(i * frameWidth + 1, 1, frameWidth - 2, height - 2);
        // Set anew for each frame, because a glyph may change the painter's pen, as SpeakerGlyph
        // does.
        p.setPen(QPen(kPanelDark, 1));
        p.setBrush(faces[i]);
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel makes
        // straight edges cover whole pixels, from 1 to 2 at the left of frame 0, instead of
        // blurring over two.
        if (round)
            p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        else
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        glyph(p, box, glyphs[i]);
    }
    return image;
}

// Centres a square in the box, sized from its shorter side, so glyphs keep their proportions in
// boxes that are not square. A 38 x 39 box at scale 0.5 gives a side of 19.
QRectF Square(const QRectF& r, double scale) {
    const double side = std::min(r.width(), r.height()) * scale;
    return QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
}

void PlayGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF s = Square(r, 0.5);
    QPainterPath path;
    // The upright edge sits 15 percent in from the left, and the tip touches the right edge at
    // half height.
    path.moveTo(s.left() + s.width() * 0.15, s.top());
    path.lineTo(s.right(), s.center().y());
    path.lineTo(s.left() + s.width() * 0.15, s.bottom());
    path.closeSubpath();
    p.fillPath(path, c);
}

void PauseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF s = Square(r, 0.45);
    // The bars cover 10 to 40 and 60 to 90 percent of the width, which leaves equal margins and a
    // gap of 20 percent between them.
    p.fillRect(QRectF(s.left() + s.width() * 0.1, s.top(), s.width() * 0.3, s.height()), c);
    p.fillRect(QRectF(s.left() + s.width() * 0.6, s.top(), s.width() * 0.3, s.height()), c);
}

void StopGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.fillRect(Square(r, 0.4), c);
}

// Each triangle takes half the square's width, so the pair fills it without a gap. In the 15 x 16
// box of the rewind button the side is 9 and each triangle 4.5 wide; the flag only chooses which
// way the tips point.
void TwoTriangles(QPainter& p, const QRectF& r, const QColor& c, bool forward) {
    const QRectF s = Square(r, 0.6);
    const double half = s.width() / 2;
    for (int i = 0; i < 2; ++i) {
        const double left = s.left() + i * half;
        QPainterPath path;
        if (forward) {
            path.moveTo(left, s.top());
            path.lineTo(left + half, s.center().y());
            path.lineTo(left, s.bottom());
        } else {
            path.moveTo(left + half, s.top());
            path.lineTo(left, s.center().y());
            path.lineTo(left + half, s.bottom());
        }
        path.closeSubpath();
        p.fillPath(path, c);
    }
}

void SpeakerGlyph(QPainter& p, const QRectF& r, const QColor& c, bool muted) {
    const QRectF s = Square(r, 0.75);
    QPainterPath body;
    // Traces a small box that widens into a cone. The outline ends at 55 percent of the width,
    // leaving the right part for the cross or the sound wave.
    body.moveTo(s.left(), s.top() + s.height() * 0.35);
    body.lineTo(s.left() + s.width() * 0.25, s.top() + s.height() * 0.35);
    body.lineTo(s.left() + s.width() * 0.55, s.top());
    body.lineTo(s.left() + s.width() * 0.55, s.bottom());
    body.lineTo(s.left() + s.width() * 0.25, s.top() + s.height() * 0.65);
    body.lineTo(s.left(), s.top() + s.height() * 0.65);
    body.closeSubpath();
    p.fillPath(body, c);
    // The cross is red in all four frames, while the wave follows the colour of the button's
    // state.
    p.setPen(QPen(muted ? QColor(0xE0, 0x50, 0x50) : c, 1.2));
    if (muted) {
        p.drawLine(QPointF(s.left() + s.width() * 0.7, s.top() + s.height() * 0.3),
                   QPointF(s.right(), s.bottom() - s.height() * 0.3));
        p.drawLine(QPointF(s.right(), s.top() + s.height() * 0.3),
                   QPointF(s.left() + s.width() * 0.7, s.bottom() - s.height() * 0.3));
    } else {
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at -60 and spanning 120 degrees draws just the side of the ellipse facing away
        // from the speaker.
        p.drawArc(
            QRectF(s.left() + s.width() * 0.4, s.top() + s.height() * 0.2, s.width() * 0.5, s.height() * 0.6),
            -60 * 16, 120 * 16);
    }
}

// The time font: 5 x 7 dot patterns in 6 x 8 cells, one row per string.
const char* const kTimeGlyphs[12][7] = {
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}, // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}, // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}, // 2
    {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}, // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}, // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}, // 5
    {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}, // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}, // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}, // 8
    {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}, // 9
    {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}, // :
    {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}, // /
};

QImage TimeFont() {
    // Magenta is the skin's transparent key: only the dots are drawn.
    QImage image = Filled(72, 8, QColor(0xFF, 0x00, 0xFF));
    // Cell g starts at pixel g * 6, so the colon, at index 10, occupies columns 60 to 64. The
    // sixth column and the eighth row of a cell stay in the key colour and separate the
    // characters. Pixels are set directly, without smoothing, which would mix the key into the
    // edges.
    for (int g = 0; g < 12; ++g)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (kTimeGlyphs[g][y][x] == '#') image.setPixelColor(g * 6 + x, y, kAccent);
    return image;
}

// The kinds are 0 ready, 1 playing, 2 paused and 3 stopped, as main passes them.
QImage StatePicture(int kind) {
    QImage image = Filled(22, 6, kTrack);
    QPainter p(&image);
    const QColor on = kind == 1   ? QColor(0x5C, 0xD6, 0x6B)
                      : kind == 2 ? kAccent
                      : kind == 3 ? QColor(0xE0, 0x60, 0x60)
                                  : kGlyphOff;
    // Four small lamps; the lit count tells the state at a glance.
    const int lit = kind == 0 ? 1 : kind == 1 ? 4 : kind == 2 ? 2 : 3;
    // Lamps start at 1, 6, 11 and 16, each four pixels wide with one pixel between them. For kind
    // 2 the first two are lit and the others keep the light panel colour.
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRect(1 + i * 5, 1, 4, 4), i < lit ? on : kPanelLight);
    return image;
}

QImage VerticalGradient(int w, int h, const QColor& top, const QColor& bottom) {
    QImage image = Filled(w, h, top);
    QPainter p(&image);
    // Varies along y only, over the full height. Save then reduces the smooth run to palette
    // colours, so the stored picture shows bands.
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRect(0, 0, w, h), g);
    return image;
}

} // namespace

// Returns 2 when the folder argument is missing and 1 when the list cannot be opened; Save itself
// exits with 1. The folder is not created here and must exist.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    // Only named here, not written: the description comes from elsewhere. Adding it before the
    // first Save keeps it on the first line of the list.
    g_members.push_back(QStringLiteral("SKIN.XML"));

    Save(ButtonStrip(40, 41, true, PlayGlyph), "BTN_PLAY.BMP");
    Save(ButtonStrip(40, 41, true, PauseGlyph), "BTN_PAUSE.BMP");
    // The lambda fixes the direction, because ButtonStrip's glyph callback has no parameter for
    // it.
    Save(ButtonStrip(17, 18, false,
                     [](QPainter& p, const QRectF& r, const QColor& c) { TwoTriangles(p, r, c, false); }),
         "BTN_REW.BMP");
    Save(ButtonStrip(18, 18, false,
                     [](QPainter& p, const QRectF& r, const QColor& c) { TwoTriangles(p, r, c, true); }),
         "BTN_FF.BMP");
    Save(ButtonStrip(24, 25, true, StopGlyph), "BTN_STOP.BMP");
    Save(ButtonStrip(15, 14, false,
                     [](QPainter& p, const QRectF& r, const QColor& c) { SpeakerGlyph(p, r, c, false); }),
         "BTN_MUTE_ON.BMP");
    Save(ButtonStrip(15, 16, false,
                     [](QPainter& p, const QRectF& r, const QColor& c) { SpeakerGlyph(p, r, c, true); }),
         "BTN_MUTE_OFF.BMP");

    // Seek bar: a groove with 13 and 9 pixel ends, the reachable part and the knob.
    {
        QImage groove = Filled(26, 12, kPanel);
        QPainter p(&groove);
        // The track fills rows 4 to 7, the middle third of the height. The range picture below
        // uses the same rectangle, so it covers the groove exactly when laid over it.
        p.fillRect(QRect(0, 4, 26, 4), kTrack);
        // Painting is ended before Save reads the image, as with the other painters in this
        // function.
        p.end();
        Save(groove, "SLIDER_MAIN.BMP");
        QImage range = Filled(26, 12, kPanel);
        QPainter r(&range);
        r.fillRect(QRect(0, 4, 26, 4), QColor(0x55, 0x5E, 0x6A));
        r.end();
        Save(range, "SLIDER_MAIN_RANGE.BMP");
        QImage knob = Filled(18, 12, kPanel);
        QPainter k(&knob);
        k.setRenderHint(QPainter::Antialiasing);
        k.setPen(QPen(kPanelDark, 1));
        k.setBrush(kAccent);
        // With half the pen on either side, the outline reaches from 3 to 15 across and from 0 to
        // 12 down. It fills the height and leaves three pixels of panel at each end.
        k.drawRoundedRect(QRectF(3.5, 0.5, 11, 11), 3, 3);
        k.end();
        Save(knob, "SLIDER_MAIN_KNOB.BMP");
    }
    // Volume: a wedge, filled up to the knob.
    for (int fill = 0; fill < 2; ++fill) {
        QImage image = Filled(63, 13, kPanel);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath wedge;
        // Rises from a point at the left to nine pixels at the right edge. Both passes draw the
        // same shape and differ only in colour, so the filled picture can replace the empty one up
        // to the knob without a step.
        wedge.moveTo(0, 11);
        wedge.lineTo(63, 11);
        wedge.lineTo(63, 2);
        wedge.closeSubpath();
        p.fillPath(wedge, fill ? kAccent : kTrack);
        p.end();
        Save(image, fill ? "SLIDER_VOLUME_FILL.BMP" : "SLIDER_VOLUME_EMPTY.BMP");
    }
    {
        QImage knob = Filled(12, 13, kPanel);
        QPainter p(&knob);
        p.fillRect(QRect(4, 0, 4, 13), kGlyph);
        p.end();
        Save(knob, "SLIDER_VOLUME_KNOB.BMP");
    }

    Save(Filled(30, 1, kPanelDark), "STATIC_CAPTION_FRAME.BMP");
    Save(Filled(12, 3, kPanelDark), "STATIC_CP_BOTTOM.BMP");
    Save(VerticalGradient(640, 34, kPanel, QColor(0x1F, 0x23, 0x2A)), "STATIC_CP_CLIENT.BMP");
    {
        // The info row: a dark inset field with rounded ends.
        QImage left = Filled(16, 21, kPanel);
        QPainter l(&left);
        l.setRenderHint(QPainter::Antialiasing);
        l.setBrush(kTrack);
        l.setPen(Qt::NoPen);
        // The rectangle runs to x = 28 in a picture 16 wide, so its right corners are cut off and
        // only the left end is round. Rows 2 to 18 match the middle piece, which lets the two join
        // without a seam.
        l.drawRoundedRect(QRectF(4, 2, 24, 17), 4, 4);
        l.end();
        Save(left, "STATIC_CP_INFO_LEFT.BMP");
        QImage mid = Filled(8, 21, kPanel);
        QPainter m(&mid);
        m.fillRect(QRect(0, 2, 8, 17), kTrack);
        m.end();
        Save(mid, "STATIC_CP_INFO_MID.BMP");
        QImage right = Filled(17, 21, kPanel);
        QPainter r(&right);
        r.setRenderHint(QPainter::Antialiasing);
        r.setBrush(kTrack);
        r.setPen(Qt::NoPen);
        // Mirrors the left piece: starting at -12 hides the left corners, and ending at 13 of 17
        // leaves the same four pixels of panel outside the round end.
        r.drawRoundedRect(QRectF(-12, 2, 25, 17), 4, 4);
        r.end();
        Save(right, "STATIC_CP_INFO_RIGHT.BMP");
    }
    Save(Filled(77, 49, kPanel), "STATIC_CP_LEFT.BMP");
    Save(Filled(5, 49, kPanel), "STATIC_CP_RIGHT.BMP");
    Save(Filled(1, 8, kPanelDark), "STATIC_LEFTFRAME.BMP");
    Save(Filled(1, 8, kPanelDark), "STATIC_RIGHTFRAME.BMP");
    Save(StatePicture(0), "STATIC_STATE_READY.BMP");
    Save(StatePicture(1), "STATIC_STATE_PLAY.BMP");
    Save(StatePicture(2), "STATIC_STATE_PAUSE.BMP");
    Save(StatePicture(3), "STATIC_STATE_STOP.BMP");
    Save(TimeFont(), "TIME_FONT.BMP");

    // qPrintable turns the folder back into the local 8-bit encoding it was read from. If this
    // fails, the pictures already written remain in the folder.
    std::FILE* list = std::fopen(qPrintable(g_folder + QStringLiteral("/files.txt")), "w");
    if (!list) return 1;
    for (const QString& name : g_members)
        std::fprintf(list, "%s\n", qPrintable(name));
    std::fclose(list);
    return 0;
}
