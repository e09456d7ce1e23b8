// Cost of the two hottest drawing paths, against a plain copy of the same
// surface measured in the same run: alpha-blending a 1920 x 1080 32-bit
// picture (per-pixel alpha; also against QPainter's SourceOver, whose result
// must be identical) and drawing one 40-character line of outlined
// text at 26 pixels (GDI+ text path, stroked and filled).

#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/WinGdi.h"

#include "bench/BenchTiming.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

using bench::BestSeconds;

// A memory DC with a 32-bit DIB section selected into it, so the same pixels can be drawn through
// GDI and reached through bits. The bitmap owns that memory, so bits is valid only as long as the
// Surface.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    Surface() {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = kWidth;
        // A positive height makes the bitmap bottom-up: the first row in memory is the lowest
        // line. Source and destination share this layout, so AlphaBlend pairs the same memory rows
        // as QPainter does and the buffers can be compared byte by byte.
        bi.bmiHeader.biHeight = kHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        old = SelectObject(dc, bmp);
    }
    ~Surface() {
        // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

} // namespace

int main() {
    // 1920 x 1080 x 4 = 8294400 bytes, the size of one surface.
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    double copy = BestSeconds(30, [&] {
        std::memcpy(b.data(), a.data(), bytes);
        a[b[bytes / 2] % bytes] ^= 1; // keep the copy observable
    });

    Surface src, dst;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Runs through 0 to 255 along each row, so the blend meets fully transparent, partial
            // and opaque pixels.
            uint32_t alpha = static_cast<uint32_t>((x + y) & 0xFF);
            // Alpha 200 gives c = 150, so red 150, green 75, blue 50 and the pixel 0xC8964B32. No
            // channel exceeds alpha, as premultiplied data requires.
            uint32_t c = alpha * 3 / 4; // premultiplied colour below its alpha
            src.bits[static_cast<size_t>(y) * kWidth + x] =
                (alpha << 24) | (c << 16) | ((c / 2) << 8) | (c / 3);
            dst.bits[static_cast<size_t>(y) * kWidth + x] = 0xFF204060;
        }
    // A constant alpha of 255 adds no further fading, so the alpha of each pixel alone decides the
    // result.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The peer: QPainter's SourceOver of the same premultiplied pixels onto a
    // copy of the same destination, alternating with AlphaBlend round by round.
    const std::vector<uint32_t> original(dst.bits, dst.bits + static_cast<size_t>(kWidth) * kHeight);
    std::vector<uint32_t> peerBits = original;
    // Both QImages wrap existing memory without copying it. The buffers must outlive them, and
    // peerBits must not be resized.
    const QImage srcImage(reinterpret_cast<const uchar*>(src.bits), kWidth, kHeight, kWidth * 4,
                          QImage::Format_ARGB32_Premultiplied);
    QImage peerImage(reinterpret_cast<uchar*>(peerBits.data()), kWidth, kHeight, kWidth * 4,
                     QImage::Format_ARGB32_Premultiplied);
    auto blendOurs = [&] { AlphaBlend(dst.dc, 0, 0, kWidth, kHeight, src.dc, 0, 0, kWidth, kHeight, bf); };
    auto blendPeer = [&] {
        // Made anew on each call, so the peer's time includes beginning and ending the painter.
        QPainter painter(&peerImage);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, srcImage);
    };
    blendOurs();
    blendPeer();
    // Both sides have blended once onto equal destinations, so the bytes must match before any
    // time is taken.
    if (std::memcmp(dst.bits, peerBits.data(), peerBits.size() * 4) != 0) {
        std::fprintf(stderr, "AlphaBlend and QPainter disagree on the same pixels\n");
        return 1;
    }
    double blend = 1e30, peer = 1e30;
    for (int round = 0; round < 15; ++round) {
        // The destination is not reset between rounds; each blend lands on the result of the one
        // before, on both sides alike.
        blend = std::min(blend, BestSeconds(1, blendOurs));
        peer = std::min(peer, BestSeconds(1, blendPeer));
    }
    // Brings back the plain background, since the text is drawn onto the same pixels.
    std::memcpy(dst.bits, original.data(), original.size() * 4);

    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    double text;
    {
        // The canvas draws straight into dst.bits. The enclosing block destroys all GDI+ objects
        // before GdiplusShutdown, which must come after them.
        Gdiplus::Bitmap canvas(kWidth, kHeight, kWidth * 4, PixelFormat32bppPARGB,
                               reinterpret_cast<BYTE*>(dst.bits));
        Gdiplus::Graphics g(&canvas);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::FontFamily family(L"Arial");
        Gdiplus::Pen outline(Gdiplus::Color(255, 0, 0, 0), 4);
        outline.SetLineJoin(Gdiplus::LineJoinRound);
        Gdiplus::SolidBrush fill(Gdiplus::Color(255, 255, 255, 255));
        const wchar_t* line = L"The quick brown fox jumps over a lazy dog"; // 40 characters
        auto draw = [&] {
            // The path is rebuilt on every call, so the figure includes turning the characters
            // into outlines as well as stroking and filling them.
            Gdiplus::GraphicsPath path(Gdiplus::FillModeWinding);
            path.AddString(line, 40, &family, Gdiplus::FontStyleBold, 26, Gdiplus::PointF(40, 900),
                           Gdiplus::StringFormat::GenericTypographic());
            // The pen is centred on the outline, 2 of its 4 pixels on each side. Filling
            // afterwards covers the inner half; the other order would thin the letters.
            g.DrawPath(&outline, &path);
            g.FillPath(&fill, &path);
        };
        draw(); // fonts and caches warm
        text = BestSeconds(10, draw);
    }
    Gdiplus::GdiplusShutdown(token);

    std::printf("BENCH gdi.memcpy_1080p %.3f ms\n", copy * 1e3);
    std::printf("BENCH gdi.alphablend_1080p %.3f ms\n", blend * 1e3);
    std::printf("BENCH gdi.outlined_text_line %.3f ms\n", text * 1e3);
    std::printf("BENCH gdi.alphablend_1080p.qpainter %.3f ms\n", peer * 1e3);
    // Both times come from this run, so 2.00 means that a blend takes twice as long as copying the
    // surface.
    std::printf("BENCH gdi.alphablend_1080p.ratio_to_memcpy %.2f x\n", blend / copy);
    std::printf("BENCH gdi.alphablend_1080p.ratio_to_qpainter %.2f x\n", blend / peer);
    std::printf("BENCH gdi.outlined_text_line.ratio_to_memcpy %.2f x\n", text / copy);
    return 0;
}
