// Draws the picture strip of the preferences category buttons and writes it as
// a PNG file to the path given on the command line. Four frames side by side
// (normal, hover, pressed or selected, disabled), drawn as nine-grid frames so
// that the buttons take any width.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s category.png\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    constexpr int kFrame = 24;
    QImage image(kFrame * 4, kFrame, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fills[4] = {QColor(0x2A, 0x2F, 0x36), QColor(0x38, 0x40, 0x4A), QColor(0x2D, 0x6C, 0xB5),
                             QColor(0x20, 0x24, 0x29)};
    const QColor borders[4] = {QColor(0x3F, 0x46, 0x50), QColor(0x5A, 0x64, 0x70), QColor(0x4D, 0xA3, 0xFF),
                               QColor(0x30, 0x35, 0x3B)};
    for (int i = 0; i < 4; ++i) {
        QPainterPath path;
        path.addRoundedRect(QRectF(i * kFrame + 0.5, 0.5, kFrame - 1, kFrame - 1), 4, 4);
        painter.fillPath(path, fills[i]);
        painter.setPen(QPen(borders[i], 1));
        painter.drawPath(path);
    }
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
