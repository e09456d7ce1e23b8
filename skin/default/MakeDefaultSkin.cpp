// Draws the pictures of the built-in default skin with QPainter and writes
// them as PNG files into the folder given on the command line, with
// "files.txt" listing every member of the skin package (the description first,
// then the touch play/pause page, both source files copied in beside them).
//
// The look is flat and calm: a dark slate ground, light grey glyphs, one blue
// accent. Button strips hold four frames side by side: normal, hover, pressed,
// disabled.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The first four are mainly ink for glyphs, kHover, kPressed and kClose fill the ground behind a
// button, and kTrack, kPanel and kBorder colour the other controls.
const QColor kGlyph(0xC9, 0xD1, 0xD9);
const QColor kGlyphHot(0xFF, 0xFF, 0xFF);
// The same three bytes stand as literals with an alpha in Logo, CurrentRowFrame and the row frames
// in main; a new accent has to be entered there too.
const QColor kAccent(0x4D, 0xA3, 0xFF);
const QColor kGlyphOff(0x59, 0x61, 0x6B);
const QColor kHover(0x34, 0x3A, 0x42);
const QColor kPressed(0x1B, 0x1F, 0x24);
const QColor kClose(0xD9, 0x4A, 0x4A);
const QColor kTrack(0x3A, 0x41, 0x4B);
const QColor kPanel(0x2A, 0x2F, 0x36);
const QColor kBorder(0x3F, 0x46, 0x50);

QString g_folder;
std::vector<QString> g_members;

void Save(const QImage& image, const QString& name) {
    // QImage::save makes no folders, so a name with a subfolder needs that folder to be there
    // already.
    if (!image.save(g_folder + QLatin1Char('/') + name, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        // Ends the program on the first failure, before main gets to files.txt, so no list is
        // written that names a picture which could not be saved.
        std::exit(1);
    }
    g_members.push_back(name);
}

QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill they would show around the drawing.
    image.fill(Qt::transparent);
    return image;
}

using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;

QPen Stroke(const QColor& c, double width) {
    QPen pen(c, width);
    // A round cap reaches half the pen's width beyond the end of a line, and turns the single
    // points in ListLines into round dots.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// ---- glyphs: each draws into a square box ----

void Play(QPainter& p, const QRectF& r, const QColor& c) {
    QPainterPath path;
    // The box is square, so its width serves as the unit for heights too. In a 32-pixel box the
    // triangle runs from 10.24 to 25.6 across and from 7.04 to 24.96 down.
    const double w = r.width();
    path.moveTo(r.left() + w * 0.32, r.top() + w * 0.22);
    path.lineTo(r.left() + w * 0.80, r.center().y());
    path.lineTo(r.left() + w * 0.32, r.bottom() - w * 0.22);
    path.closeSubpath();
    p.fillPath(path, c);
}

void Pause(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    // The bars cover 0.28 to 0.44 and 0.56 to 0.72 of the box, which leaves 0.28 free on both
    // sides.
    p.fillRect(QRectF(r.left() + w * 0.28, r.top() + w * 0.24, w * 0.16, w * 0.52), c);
    p.fillRect(QRectF(r.left() + w * 0.56, r.top() + w * 0.24, w * 0.16, w * 0.52), c);
}

void Stop(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left() + w * 0.28, r.top() + w * 0.28, w * 0.44, w * 0.44), 1.5, 1.5);
    p.fillPath(path, c);
}

void SkipEnd(QPainter& p, const QRectF& r, const QColor& c, bool forward) {
    const double w = r.width();
    QPainterPath tri;
    // Backward is the mirror image: forward the triangle runs from 0.26 to 0.64 with the bar up to
    // 0.74, backward from 0.74 down to 0.36 with the bar from there to 0.26.
    const double x0 = forward ? r.left() + w * 0.26 : r.right() - w * 0.26;
    const double x1 = forward ? r.left() + w * 0.64 : r.right() - w * 0.64;
    tri.moveTo(x0, r.top() + w * 0.26);
    tri.lineTo(x1, r.center().y());
    tri.lineTo(x0, r.bottom() - w * 0.26);
    tri.closeSubpath();
    p.fillPath(tri, c);
    const double bar = forward ? x1 : x1 - w * 0.10;
    p.fillRect(QRectF(bar, r.top() + w * 0.26, w * 0.10, w * 0.48), c);
}

void Next(QPainter& p, const QRectF& r, const QColor& c) {
    SkipEnd(p, r, c, true);
}

void Prev(QPainter& p, const QRectF& r, const QColor& c) {
    SkipEnd(p, r, c, false);
}

void Eject(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    QPainterPath tri;
    tri.moveTo(r.center().x(), r.top() + w * 0.24);
    tri.lineTo(r.right() - w * 0.24, r.top() + w * 0.56);
    tri.lineTo(r.left() + w * 0.24, r.top() + w * 0.56);
    tri.closeSubpath();
    p.fillPath(tri, c);
    p.fillRect(QRectF(r.left() + w * 0.24, r.top() + w * 0.64, w * 0.52, w * 0.10), c);
}

void SpeakerBody(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    QPainterPath path;
    // The shape ends at the middle of the box; the right half is left to the waves of Speaker or
    // the cross of SpeakerMuted.
    path.moveTo(r.left() + w * 0.18, r.top() + w * 0.40);
    path.lineTo(r.left() + w * 0.32, r.top() + w * 0.40);
    path.lineTo(r.left() + w * 0.50, r.top() + w * 0.24);
    path.lineTo(r.left() + w * 0.50, r.bottom() - w * 0.24);
    path.lineTo(r.left() + w * 0.32, r.bottom() - w * 0.40);
    path.lineTo(r.left() + w * 0.18, r.bottom() - w * 0.40);
    path.closeSubpath();
    p.fillPath(path, c);
}

void Speaker(QPainter& p, const QRectF& r, const QColor& c) {
    SpeakerBody(p, r, c);
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.06));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree from three o'clock, so this runs from -50 to
    // +50 degrees and bulges to the right. Both rectangles are centred at 0.50 of the height,
    // which sets the second wave evenly around the first.
    p.drawArc(QRectF(r.left() + w * 0.38, r.top() + w * 0.34, w * 0.26, w * 0.32), -50 * 16, 100 * 16);
    p.drawArc(QRectF(r.left() + w * 0.34, r.top() + w * 0.24, w * 0.42, w * 0.52), -50 * 16, 100 * 16);
}

void SpeakerMuted(QPainter& p, const QRectF& r, const QColor& c) {
    SpeakerBody(p, r, c);
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.06));
    p.drawLine(QPointF(r.left() + w * 0.60, r.top() + w * 0.38), QPointF(r.left() + w * 0.82, r.top() + w * 0.62));
    p.drawLine(QPointF(r.left() + w * 0.82, r.top() + w * 0.38), QPointF(r.left() + w * 0.60, r.top() + w * 0.62));
}

void Caret(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.08));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.left() + w * 0.30, r.top() + w * 0.58);
    // y grows downwards, so the smaller 0.40 puts the tip above the ends and the caret points up.
    path.lineTo(r.center().x(), r.top() + w * 0.40);
    path.lineTo(r.right() - w * 0.30, r.top() + w * 0.58);
    p.drawPath(path);
}

void Corners(QPainter& p, const QRectF& r, const QColor& c, bool inward) {
    const double w = r.width(), a = w * 0.24, len = w * 0.16;
    p.setPen(Stroke(c, w * 0.07));
    p.setBrush(Qt::NoBrush);
    const QPointF corners[4] = {{r.left() + a, r.top() + a}, {r.right() - a, r.top() + a},
                                {r.right() - a, r.bottom() - a}, {r.left() + a, r.bottom() - a}};
    // The signs point from each corner towards the centre, in the order of corners: top left, top
    // right, bottom right, bottom left.
    const double sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        QPointF k = corners[i];
        // In a 32-pixel box the top left angle normally has its vertex at 7.68 and arms reaching
        // in to 12.8; inward puts the vertex at 12.8 and the arms reach back out to 7.68, so both
        // forms fill the same area.
        if (inward) k += QPointF(sx[i] * len, sy[i] * len);
        const double dx = inward ? -sx[i] : sx[i], dy = inward ? -sy[i] : sy[i];
        p.drawLine(k, k + QPointF(dx * len, 0));
        p.drawLine(k, k + QPointF(0, dy * len));
    }
}

void FullScreen(QPainter& p, const QRectF& r, const QColor& c) {
    Corners(p, r, c, false);
}

void ListLines(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.07));
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + w * (0.32 + 0.18 * i);
        p.drawLine(QPointF(r.left() + w * 0.40, y), QPointF(r.right() - w * 0.24, y));
        p.drawPoint(QPointF(r.left() + w * 0.27, y));
    }
}

void Sliders(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.06));
    const double xs[3] = {0.34, 0.58, 0.44};
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + w * (0.30 + 0.20 * i);
        p.drawLine(QPointF(r.left() + w * 0.22, y), QPointF(r.right() - w * 0.22, y));
        p.setBrush(c);
        p.drawEllipse(QPointF(r.left() + w * xs[i], y), w * 0.06, w * 0.06);
    }
}

void Camera(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.06));
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.addRoundedRect(QRectF(r.left() + w * 0.20, r.top() + w * 0.34, w * 0.60, w * 0.40), 2, 2);
    p.drawPath(body);
    // The lens sits at 0.54, the middle of the body that runs from 0.34 to 0.74; the three lines
    // after it form the hump on top.
    p.drawEllipse(QPointF(r.center().x(), r.top() + w * 0.54), w * 0.10, w * 0.10);
    p.drawLine(QPointF(r.left() + w * 0.40, r.top() + w * 0.34), QPointF(r.left() + w * 0.44, r.top() + w * 0.26));
    p.drawLine(QPointF(r.left() + w * 0.44, r.top() + w * 0.26), QPointF(r.left() + w * 0.56, r.top() + w * 0.26));
    p.drawLine(QPointF(r.left() + w * 0.56, r.top() + w * 0.26), QPointF(r.left() + w * 0.60, r.top() + w * 0.34));
}

void Minimise(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    // The pen width is in pixels and not a share of the box, as in the other window button glyphs.
    // Close, for example, gets the same 1.6 in its 32-pixel and its 24-pixel box.
    p.setPen(Stroke(c, 1.6));
    p.drawLine(QPointF(r.left() + w * 0.34, r.center().y() + w * 0.06), QPointF(r.right() - w * 0.34, r.center().y() + w * 0.06));
}

void Maximise(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r.left() + w * 0.34, r.top() + w * 0.34, w * 0.32, w * 0.32));
}

void Restore(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r.left() + w * 0.32, r.top() + w * 0.40, w * 0.26, w * 0.26));
    // These lines are the visible edges of a second square, 0.08 to the right of the first and
    // 0.08 above it. They start on the front square's top edge at 0.40 and end on its right edge
    // at 0.58, where it hides the rest.
    p.drawLine(QPointF(r.left() + w * 0.40, r.top() + w * 0.40), QPointF(r.left() + w * 0.40, r.top() + w * 0.32));
    p.drawLine(QPointF(r.left() + w * 0.40, r.top() + w * 0.32), QPointF(r.left() + w * 0.66, r.top() + w * 0.32));
    p.drawLine(QPointF(r.left() + w * 0.66, r.top() + w * 0.32), QPointF(r.left() + w * 0.66, r.top() + w * 0.58));
    p.drawLine(QPointF(r.left() + w * 0.66, r.top() + w * 0.58), QPointF(r.left() + w * 0.58, r.top() + w * 0.58));
}

void Close(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, 1.6));
    p.drawLine(QPointF(r.left() + w * 0.36, r.top() + w * 0.36), QPointF(r.right() - w * 0.36, r.bottom() - w * 0.36));
    p.drawLine(QPointF(r.right() - w * 0.36, r.top() + w * 0.36), QPointF(r.left() + w * 0.36, r.bottom() - w * 0.36));
}

void Pin(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, 1.4));
    p.setBrush(Qt::NoBrush);
    // The ring's centre at 0.40 plus its radius of 0.12 gives 0.52, where the crossbar and the
    // needle begin.
    p.drawEllipse(QPointF(r.center().x(), r.top() + w * 0.40), w * 0.12, w * 0.12);
    p.drawLine(QPointF(r.center().x(), r.top() + w * 0.52), QPointF(r.center().x(), r.bottom() - w * 0.28));
    p.drawLine(QPointF(r.center().x() - w * 0.14, r.top() + w * 0.52), QPointF(r.center().x() + w * 0.14, r.top() + w * 0.52));
}

void Menu(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, 1.6));
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + w * (0.36 + 0.14 * i);
        p.drawLine(QPointF(r.left() + w * 0.32, y), QPointF(r.right() - w * 0.32, y));
    }
}

void Repeat(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.06));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left() + w * 0.24, r.top() + w * 0.32, w * 0.52, w * 0.36), w * 0.12, w * 0.12);
    p.drawPath(path);
    QPainterPath head;
    // The head's tip lies at 0.32, on the loop's upper edge, and points right, so the loop reads
    // as clockwise.
    head.moveTo(r.left() + w * 0.58, r.top() + w * 0.24);
    head.lineTo(r.left() + w * 0.68, r.top() + w * 0.32);
    head.lineTo(r.left() + w * 0.58, r.top() + w * 0.40);
    p.drawPath(head);
}

void Shuffle(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.06));
    p.setBrush(Qt::NoBrush);
    QPainterPath a, b;
    a.moveTo(r.left() + w * 0.22, r.top() + w * 0.34);
    // The control points keep the curve level at both ends; b is the same curve mirrored about
    // 0.50, so the two cross near the middle.
    a.cubicTo(r.left() + w * 0.48, r.top() + w * 0.34, r.left() + w * 0.50, r.top() + w * 0.66, r.right() - w * 0.26, r.top() + w * 0.66);
    b.moveTo(r.left() + w * 0.22, r.top() + w * 0.66);
    b.cubicTo(r.left() + w * 0.48, r.top() + w * 0.66, r.left() + w * 0.50, r.top() + w * 0.34, r.right() - w * 0.26, r.top() + w * 0.34);
    p.drawPath(a);
    p.drawPath(b);
    for (double y : {0.34, 0.66}) {
        QPainterPath head;
        head.moveTo(r.right() - w * 0.32, r.top() + w * (y - 0.07));
        head.lineTo(r.right() - w * 0.24, r.top() + w * y);
        head.lineTo(r.right() - w * 0.32, r.top() + w * (y + 0.07));
        p.drawPath(head);
    }
}

void Equaliser(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    const double hs[4] = {0.22, 0.40, 0.30, 0.46};
    for (int i = 0; i < 4; ++i) {
        const double x = r.left() + w * (0.26 + 0.14 * i);
        p.fillRect(QRectF(x, r.bottom() - w * 0.26 - w * hs[i], w * 0.08, w * hs[i]), c);
    }
}

void Captions(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.06));
    p.setBrush(Qt::NoBrush);
    QPainterPath box;
    box.addRoundedRect(QRectF(r.left() + w * 0.20, r.top() + w * 0.28, w * 0.60, w * 0.44), 2.5, 2.5);
    p.drawPath(box);
    p.drawLine(QPointF(r.left() + w * 0.30, r.top() + w * 0.50), QPointF(r.left() + w * 0.44, r.top() + w * 0.50));
    p.drawLine(QPointF(r.left() + w * 0.52, r.top() + w * 0.50), QPointF(r.left() + w * 0.70, r.top() + w * 0.50));
    p.drawLine(QPointF(r.left() + w * 0.30, r.top() + w * 0.60), QPointF(r.left() + w * 0.62, r.top() + w * 0.60));
}

void Search(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(r.left() + w * 0.45, r.top() + w * 0.45), w * 0.16, w * 0.16);
    // The handle starts 0.12 right of and below the lens centre, about 0.17 along the diagonal,
    // just past the radius of 0.16.
    p.drawLine(QPointF(r.left() + w * 0.57, r.top() + w * 0.57), QPointF(r.left() + w * 0.74, r.top() + w * 0.74));
}

void Gesture(QPainter& p, const QRectF& r, const QColor& c, int kind) {
    // Finger strokes: one or two lines, horizontal or vertical; a dot for a tap.
    const double w = r.width();
    p.setPen(Stroke(c, w * 0.07));
    // Kinds 0 and 1 are one finger, horizontal and vertical; 2 and 3 are the same with two; 4 is a
    // tap with two.
    const int fingers = kind >= 2 ? 2 : 1;
    for (int f = 0; f < fingers; ++f) {
        const double o = fingers == 2 ? (f == 0 ? -0.09 : 0.09) : 0.0;
        if (kind == 4) {
            p.setBrush(c);
            // The dots need more room than the lines: with the pen each is 0.105 in radius, so at
            // 0.09 either side they would overlap, while 1.4 times that leaves a gap of about
            // 0.04.
            p.drawEllipse(QPointF(r.center().x() + w * o * 1.4, r.center().y()), w * 0.07, w * 0.07);
        } else if (kind == 0 || kind == 2) {
            p.drawLine(QPointF(r.left() + w * 0.26, r.center().y() + w * o), QPointF(r.right() - w * 0.26, r.center().y() + w * o));
        } else {
            p.drawLine(QPointF(r.center().x() + w * o, r.top() + w * 0.26), QPointF(r.center().x() + w * o, r.bottom() - w * 0.26));
        }
    }
}

// ---- strips ----

enum class Look { Plain, Title, TitleClose, On };

QImage ButtonStrip(int fw, int fh, const Glyph& glyph, Look look, double glyphScale = 1.0) {
    QImage strip = Blank(fw * 4, fh);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph box takes the shorter side and is centred: a 36 by 32 frame gets a 32-pixel box,
    // in the second frame from x 38 to 70.
    const double side = std::min(fw, fh) * glyphScale;
    for (int f = 0; f < 4; ++f) {
        const QRectF frame(f * fw, 0, fw, fh);
        QColor back = Qt::transparent, ink = look == Look::On ? kAccent : kGlyph;
        if (f == 1) {
            back = look == Look::TitleClose ? kClose : kHover;
            // A switched-on button keeps blue ink under the mouse, lighter than at rest, so its
            // state stays visible.
            ink = look == Look::On ? kAccent.lighter(120) : kGlyphHot;
        } else if (f == 2) {
            back = look == Look::TitleClose ? kClose.darker(130) : kPressed;
            ink = look == Look::TitleClose ? kGlyphHot : kAccent;
        } else if (f == 3) {
            ink = kGlyphOff;
        }
        // Normal and disabled frames keep a transparent ground, so whatever lies below the button
        // shows through.
        if (back.alpha()) {
            QPainterPath bg;
            // Title buttons fill their frame to the edges, so neighbours can join without a gap;
            // the others get a rounded ground 2 pixels inside.
            if (look == Look::Title || look == Look::TitleClose)
                bg.addRect(frame);
            else
                bg.addRoundedRect(frame.adjusted(2, 2, -2, -2), 4, 4);
            p.fillPath(bg, back);
        }
        const QRectF box(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
        // Glyph functions change the pen and brush and do not put them back; restore keeps one
        // frame's settings out of the next.
        p.save();
        glyph(p, box, ink);
        p.restore();
    }
    return strip;
}

// A rounded frame in four states for text buttons (drawn as nine-grids).
QImage TextButtonStrip() {
    const int s = 24;
    QImage strip = Blank(s * 4, s);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[4] = {kPanel, kHover, kPressed, QColor(0x22, 0x26, 0x2B)};
    const QColor borders[4] = {kBorder, kAccent, kAccent, QColor(0x2E, 0x33, 0x3A)};
    for (int f = 0; f < 4; ++f) {
        QPainterPath path;
        // The half pixel puts the 1-pixel border on pixel centres, from 0.5 to 23.5, so that its
        // straight sides come out sharp instead of spread over two pixels.
        path.addRoundedRect(QRectF(f * s + 0.5, 0.5, s - 1, s - 1), 4, 4);
        p.fillPath(path, fills[f]);
        p.setPen(QPen(borders[f], 1));
        p.drawPath(path);
    }
    return strip;
}

// Drawn without antialiasing on whole pixels. With a height of 14 and a thickness of 4 the band
// fills rows 5 to 8; an odd difference is rounded down and leaves the extra pixel below or on the
// right.
QImage Bar(int w, int h, int thickness, const QColor& c, bool vertical) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    if (!vertical)
        p.fillRect(QRect(0, (h - thickness) / 2, w, thickness), c);
    else
        p.fillRect(QRect((w - thickness) / 2, 0, thickness, h), c);
    return image;
}

// A vertical track with round caps of `edge` pixels at both ends.
QImage VerticalTrack(int w, int h, int edge, int thickness, const QColor& c) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The round caps have their centres `edge` pixels from the ends: 14 by 24 with an edge of 7
    // and a thickness of 4 gives a bar from y 5 to 19 with cap centres at 7 and 17.
    path.addRoundedRect(QRectF((w - thickness) / 2.0, edge - thickness / 2.0, thickness, h - 2 * edge + thickness),
                        thickness / 2.0, thickness / 2.0);
    p.fillPath(path, c);
    return image;
}

QImage Knob(int size, const QColor& fill, const QColor& ring) {
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A transparent ring colour means no outline. With one, the 2-pixel pen reaches 1 pixel beyond
    // the ellipse, and the inset of 1.5 keeps it inside the picture.
    p.setPen(ring.alpha() ? QPen(ring, 2) : Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return image;
}

// The scroll bar's knob: a pill whose caps (5 pixels) keep their shape when it stretches.
QImage ScrollKnob(int w, int h, const QColor& c) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // For 10 by 24 the pill is 6 wide with a radius of 3, so each cap ends 3.5 pixels from the
    // picture's edge and lies within the 5 that keep their shape.
    path.addRoundedRect(QRectF(2, 0.5, w - 4, h - 1), (w - 4) / 2.0, (w - 4) / 2.0);
    p.fillPath(path, c);
    return image;
}

QImage RoundFrame(int s, const QColor& fill, const QColor& border, double radius) {
    QImage image = Blank(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), radius, radius);
    p.fillPath(path, fill);
    if (border.alpha()) {
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    }
    return image;
}

// The current row: a thin accent bar at the left over a soft tint.
QImage CurrentRowFrame(int s) {
    QImage image = Blank(s, s);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, s, s), QColor(0x4D, 0xA3, 0xFF, 40));
    p.fillRect(QRect(0, 0, 3, s), kAccent);
    return image;
}

QImage Logo() {
    QImage image = Blank(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x4D, 0xA3, 0xFF, 210), 5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(8, 8, 112, 112));
    QPen v(QColor(0xC9, 0xD1, 0xD9, 230), 11);
    v.setCapStyle(Qt::RoundCap);
    v.setJoinStyle(Qt::RoundJoin);
    p.setPen(v);
    QPainterPath path;
    // A V with its point on the centre line: 40 and 88 are both 24 away from 64, the middle of the
    // 128-pixel picture.
    path.moveTo(40, 44);
    path.lineTo(64, 88);
    path.lineTo(88, 44);
    p.drawPath(path);
    return image;
}

// The idle screen's play button: a disc with the play glyph, four states.
QImage BigPlay() {
    const int s = 72;
    QImage strip = Blank(s * 4, s);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor discs[4] = {kPanel, kAccent, kAccent.darker(125), QColor(0x22, 0x26, 0x2B)};
    const QColor inks[4] = {kGlyph, kGlyphHot, kGlyphHot, kGlyphOff};
    for (int f = 0; f < 4; ++f) {
        const QRectF frame(f * s, 0, s, s);
        p.setPen(f == 0 ? QPen(kBorder, 1.5) : Qt::NoPen);
        p.setBrush(discs[f]);
        p.drawEllipse(frame.adjusted(4, 4, -4, -4));
        const QRectF box(frame.center().x() - 20, frame.center().y() - 20, 40, 40);
        // The triangle has most of its area near its flat left side, which makes it look off
        // centre; the 2 pixels to the right balance that.
        Play(p, box.translated(2, 0), inks[f]);
    }
    return strip;
}

// The touch play/pause page: a dark disc with a soft shadow (so that it
// stands out on a bright picture) under a round button in three states.
constexpr int kTouchDisc = 120, kTouchShadow = 8;

QImage TouchDisc() {
    const int s = kTouchDisc + 2 * kTouchShadow;
    QImage image = Blank(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Eight faint discs, from the largest to the smallest, lie over each other, so the shadow is
    // lightest at the rim, with one layer, and deepens towards the disc.
    for (int i = kTouchShadow; i > 0; --i) {
        p.setBrush(QColor(0, 0, 0, 7));
        // The top edge is 2 lower while the bottom stays: the largest runs from y 2 to 136 around
        // a disc from 8 to 128, so the shadow shows 6 pixels above and 8 below.
        p.drawEllipse(QRectF(kTouchShadow - i, kTouchShadow - i + 2, kTouchDisc + 2 * i, kTouchDisc + 2 * i - 2));
    }
    p.setPen(QPen(kBorder, 1.5));
    p.setBrush(QColor(kPanel.red(), kPanel.green(), kPanel.blue(), 215));
    // Inset by half the pen, so the border's outer edge falls exactly on the 120-pixel circle.
    p.drawEllipse(QRectF(kTouchShadow + 0.75, kTouchShadow + 0.75, kTouchDisc - 1.5, kTouchDisc - 1.5));
    return image;
}

// State 0 normal (the glyph alone, the disc shows through), 1 hover, 2 pressed.
QImage TouchButton(const Glyph& glyph, int state) {
    // Made without the shadow margin: the picture is 16 pixels smaller than TouchDisc each way and
    // matches its disc when laid at 8, 8.
    QImage image = Blank(kTouchDisc, kTouchDisc);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (state > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(state == 1 ? QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 235) : kAccent.darker(125));
        p.drawEllipse(QRectF(1.5, 1.5, kTouchDisc - 3, kTouchDisc - 3));
    }
    const double side = kTouchDisc * 0.62;
    const QRectF box((kTouchDisc - side) / 2, (kTouchDisc - side) / 2, side, side);
    glyph(p, box, state == 0 ? kGlyph : kGlyphHot);
    return image;
}

QImage Dot(int s, const QColor& c) {
    QImage image = Blank(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    return image;
}

QImage Icon(int s, const Glyph& glyph, const QColor& c) {
    QImage image = Blank(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    glyph(p, QRectF(0, 0, s, s), c);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    // A folder that exists already is fine for mkpath; one that could not be made shows up at the
    // first Save, which ends the program.
    QDir().mkpath(g_folder);
    // Entered by hand, since Save lists only what it writes and these two are not drawn here.
    g_members.push_back(QStringLiteral("SKIN.XML"));
    g_members.push_back(QStringLiteral("TOUCH/OnPlayPause.xml"));

    struct Strip {
        const char* name;
        Glyph glyph;
        Look look;
        // The size of one frame; the file is four times as wide, 144 by 32 for play.png.
        int w, h;
    };
    const int B = 36, H = 32; // transport buttons
    const int T = 40, TH = 32; // title buttons
    // An _on picture uses the glyph of its plain partner with Look::On, so a toggle changes colour
    // but not shape. The gesture entries wrap Gesture in a lambda because a Glyph has no place for
    // the kind.
    const std::vector<Strip> strips = {
        {"play.png", Play, Look::Plain, B, H},
        {"pause.png", Pause, Look::Plain, B, H},
        {"stop.png", Stop, Look::Plain, B, H},
        {"prev.png", Prev, Look::Plain, B, H},
        {"next.png", Next, Look::Plain, B, H},
        {"open.png", Eject, Look::Plain, B, H},
        {"speaker.png", Speaker, Look::Plain, B, H},
        {"speaker_muted.png", SpeakerMuted, Look::On, B, H},
        {"volume_popup.png", Caret, Look::Plain, 24, H},
        {"fullscreen.png", FullScreen, Look::Plain, B, H},
        {"playlist.png", ListLines, Look::Plain, B, H},
        {"panel.png", Sliders, Look::Plain, B, H},
        {"capture.png", Camera, Look::Plain, B, H},
        {"captions.png", Captions, Look::Plain, B, H},
        {"search.png", Search, Look::Plain, B, H},
        {"repeat.png", Repeat, Look::Plain, 30, 26},
        {"repeat_on.png", Repeat, Look::On, 30, 26},
        {"shuffle.png", Shuffle, Look::Plain, 30, 26},
        {"shuffle_on.png", Shuffle, Look::On, 30, 26},
        {"eq.png", Equaliser, Look::Plain, 30, 26},
        {"eq_on.png", Equaliser, Look::On, 30, 26},
        {"menu.png", Menu, Look::Title, T, TH},
        {"pin.png", Pin, Look::Title, T, TH},
        {"pin_on.png", Pin, Look::On, T, TH},
        {"minimise.png", Minimise, Look::Title, T, TH},
        {"maximise.png", Maximise, Look::Title, T, TH},
        {"restore.png", Restore, Look::Title, T, TH},
        {"close.png", Close, Look::TitleClose, T, TH},
        {"small_close.png", Close, Look::TitleClose, 28, 24},
        {"gesture_h1.png", [](QPainter& p, const QRectF& r, const QColor& c) { Gesture(p, r, c, 0); }, Look::Plain, 30, 26},
        {"gesture_v1.png", [](QPainter& p, const QRectF& r, const QColor& c) { Gesture(p, r, c, 1); }, Look::Plain, 30, 26},
        {"gesture_h2.png", [](QPainter& p, const QRectF& r, const QColor& c) { Gesture(p, r, c, 2); }, Look::Plain, 30, 26},
        {"gesture_v2.png", [](QPainter& p, const QRectF& r, const QColor& c) { Gesture(p, r, c, 3); }, Look::Plain, 30, 26},
        {"gesture_tap.png", [](QPainter& p, const QRectF& r, const QColor& c) { Gesture(p, r, c, 4); }, Look::Plain, 30, 26},
    };
    for (const Strip& s : strips) Save(ButtonStrip(s.w, s.h, s.glyph, s.look), QString::fromLatin1(s.name));
    Save(BigPlay(), QStringLiteral("bigplay.png"));

    // The touch play/pause page (its description is a source file).
    QDir().mkpath(g_folder + QStringLiteral("/TOUCH"));
    Save(TouchDisc(), QStringLiteral("TOUCH/disc.png"));
    // Indexed by TouchButton's state, so the order must match it: play.png, play_over.png,
    // play_down.png.
    const char* const kStates[3] = {"", "_over", "_down"};
    for (int state = 0; state < 3; ++state) {
        Save(TouchButton(Play, state), QStringLiteral("TOUCH/play%1.png").arg(QLatin1String(kStates[state])));
        Save(TouchButton(Pause, state), QStringLiteral("TOUCH/pause%1.png").arg(QLatin1String(kStates[state])));
    }
    Save(TextButtonStrip(), QStringLiteral("textbutton.png"));

    // Sliders: a 4-pixel track centred in a 14-pixel band, a 14-pixel knob.
    Save(Bar(8, 14, 4, kTrack, false), QStringLiteral("track_empty.png"));
    Save(Bar(8, 14, 4, kAccent, false), QStringLiteral("track_fill.png"));
    Save(Bar(8, 14, 4, kAccent.lighter(125), false), QStringLiteral("track_fill_over.png"));
    Save(Knob(14, kGlyph, Qt::transparent), QStringLiteral("knob.png"));
    Save(Knob(14, kGlyphHot, kAccent), QStringLiteral("knob_hot.png"));
    Save(Knob(14, kAccent, kGlyphHot), QStringLiteral("knob_down.png"));
    Save(VerticalTrack(14, 24, 7, 4, kTrack), QStringLiteral("vtrack.png"));
    // Here the numbers give a 6-pixel bar from y 2 to 22, the same width as the pill of the scroll
    // knobs below.
    Save(VerticalTrack(10, 24, 5, 6, QColor(0x22, 0x26, 0x2B)), QStringLiteral("scroll_track.png"));
    Save(ScrollKnob(10, 24, kBorder.lighter(130)), QStringLiteral("scroll_knob.png"));
    Save(ScrollKnob(10, 24, kAccent), QStringLiteral("scroll_knob_hot.png"));

    // The list's frame and row frames (nine-grids).
    Save(RoundFrame(12, QColor(0x16, 0x19, 0x1D), kBorder, 4), QStringLiteral("list_frame.png"));
    Save(RoundFrame(12, QColor(0x4D, 0xA3, 0xFF, 70), Qt::transparent, 3), QStringLiteral("row_selected.png"));
    Save(CurrentRowFrame(12), QStringLiteral("row_current.png"));
    // An alpha of 110 against 70 sets the current row apart when it is selected too; it carries no
    // bar at the left.
    Save(RoundFrame(12, QColor(0x4D, 0xA3, 0xFF, 110), Qt::transparent, 3), QStringLiteral("row_current_selected.png"));

    Save(Logo(), QStringLiteral("logo.png"));
    Save(Dot(10, kAccent), QStringLiteral("active.png"));
    Save(Dot(10, kGlyphOff), QStringLiteral("inactive.png"));
    // The closed state draws nothing, yet it gets a file, fully transparent, so each state here
    // has a picture of the same 18 by 18 size.
    const std::vector<std::pair<const char*, Glyph>> states = {
        {"state_closed.png", [](QPainter&, const QRectF&, const QColor&) {}},
        {"state_opening.png", Eject},
        {"state_stopped.png", Stop},
        {"state_paused.png", Pause},
        {"state_playing.png", Play},
        {"state_buffering.png", [](QPainter& p, const QRectF& r, const QColor& c) {
             for (int i = 0; i < 3; ++i) p.fillRect(QRectF(r.left() + r.width() * (0.2 + 0.25 * i), r.center().y() - 1.5, 3, 3), c);
         }},
    };
    for (const auto& s : states) Save(Icon(18, s.second, kGlyph), QString::fromLatin1(s.first));

    // Written last, when all names are known; the list does not name itself.
    QFile list(g_folder + QStringLiteral("/files.txt"));
    // Without the Text flag the line ends stay a bare line feed on every platform.
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream out(&list);
    for (const QString& m : g_members) out << m << '\n';
    // On return, out is destroyed before list, so its buffer is flushed while the file is still
    // open.
    return 0;
}
