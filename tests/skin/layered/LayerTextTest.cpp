/*
 * Checks how styled text is turned into a GDI+ bitmap and how the drawing offset moves with it.
 * Most cases start from the bare style that Plain returns, change a few fields and call
 * RenderLayerText, which hands back the bitmap and adjusts the offset passed in. Size and offset
 * are then compared with a plain rendering, or the pixels are read through layered_test::PixelsOf.
 * The anchor arithmetic is also tested alone on a rectangle, without any text. The last case
 * compares a full rendering with a stored picture within a tolerance.
 */
#include "LayeredTestSupport.h"

#include "skin/layered/LayerText.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdlib>

namespace layer_text_test {

using Gdiplus::PointF;

class LayerTextRender : public uitest::QtFixture {};

// A style without outline and shadow unless a case adds them.
SLayerStyle Plain(const std::wstring& text) {
    SLayerStyle s;
    s.text = text;
    s.face = L"DejaVu Sans";
    s.size = 40;
    // Outline and shadow have non-zero defaults that widen the bitmap, so they are cleared here to
    // make the sizes in the cases depend on the text alone.
    s.outlineWidth = 0;
    s.shadowX = s.shadowY = 0;
    return s;
}

struct AnchorCase {
    // Anchors follow the numeric keypad: 7 is the top left, 5 the centre and 3 the bottom right.
    int anchor;
    float dx, dy; // offset change for a 100 x 40 box at (10, 20)
    float px, py; // its pivot
};

class AnchorTable : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorTable, OffsetAndPivot) {
    // This suite does not derive from QtFixture, so it has to ask for the application itself.
    uitest::EnsureApp();
    const AnchorCase& c = GetParam();
    Gdiplus::GraphicsPath path;
    path.AddRectangle(Gdiplus::RectF(10, 20, 100, 40));
    PointF offset(0, 0);
    // The offset change depends only on the size of the box, while the pivot also includes its
    // position. For anchor 5 the offset moves by (-50, -20), and the pivot is (10 + 50, 20 + 20) =
    // (60, 40).
    AdjustOffsetForAnchor(offset, c.anchor, path);
    EXPECT_FLOAT_EQ(offset.X, c.dx);
    EXPECT_FLOAT_EQ(offset.Y, c.dy);
    const PointF pivot = AnchorPointOfBounds(path, c.anchor);
    EXPECT_FLOAT_EQ(pivot.X, c.px);
    EXPECT_FLOAT_EQ(pivot.Y, c.py);
}

// Anchors 0 and 12 are off the keypad: they leave the offset alone and give the pivot (0, 0).
// Anchor 7 leaves the offset alone too, but its pivot is the box corner (10, 20).
INSTANTIATE_TEST_SUITE_P(Keypad, AnchorTable,
                         ::testing::Values(AnchorCase{1, 0, -40, 10, 60}, AnchorCase{2, -50, -40, 60, 60},
                                           AnchorCase{3, -100, -40, 110, 60}, AnchorCase{4, 0, -20, 10, 40},
                                           AnchorCase{5, -50, -20, 60, 40}, AnchorCase{6, -100, -20, 110, 40},
                                           AnchorCase{7, 0, 0, 10, 20}, AnchorCase{8, -50, 0, 60, 20},
                                           AnchorCase{9, -100, 0, 110, 20}, AnchorCase{0, 0, 0, 0, 0},
                                           AnchorCase{12, 0, 0, 0, 0}));

TEST_F(LayerTextRender, EmptyTextGivesNothingAndALineFeedAlmostNothing) {
    PointF offset(0, 0);
    EXPECT_EQ(RenderLayerText(nullptr, offset, Plain(L"")), nullptr);
    auto lineFeed = RenderLayerText(nullptr, offset, Plain(L"\n"));
    ASSERT_NE(lineFeed, nullptr);
    // The 2 by 2 size is the frame that is left when there is no ink at all.
    EXPECT_EQ(lineFeed->GetWidth(), 2u);
    EXPECT_EQ(lineFeed->GetHeight(), 2u);
    // The default outline (2) and shadow (3, 3) add their margins.
    SLayerStyle framed = Plain(L"\n");
    framed.outlineWidth = 2;
    framed.shadowX = framed.shadowY = 3;
    auto withMargins = RenderLayerText(nullptr, offset, framed);
    ASSERT_NE(withMargins, nullptr);
    // The frame gives 2, the outline 2 on each side and the shadow 3 on one side, which makes 9.
    EXPECT_EQ(withMargins->GetWidth(), 2u + 4u + 3u);
}

TEST_F(LayerTextRender, ShadowAndOutlineMoveTheOffsetAndWidenThePicture) {
    struct Case {
        float outline;
        BYTE outlineOpacity;
        float sx, sy;
        float dx, dy; // expected offset relative to the plain rendering
        int dw, dh;   // expected growth
    };
    // An outline of width w moves the offset by -w and adds 2w to the size. A shadow adds its
    // absolute distance to the size, but moves the offset only when it is negative. In the last
    // row x moves by -2 - 3 = -5 and grows by 4 + 3 = 7, while y, without a shadow, moves by -2
    // and grows by 4.
    const Case cases[] = {
        {0, 0, 3, 3, 0, 0, 3, 3},
        {0, 0, -3, -3, -3, -3, 3, 3},
        {0, 0, -4, 2, -4, 0, 4, 2},
        // An invisible outline still takes its room.
        {2, 0, 0, 0, -2, -2, 4, 4},
        {2, 255, -3, 0, -5, -2, 7, 4},
    };
    // The plain rendering may move the offset as well, so the cases are measured against its
    // result and not against zero.
    PointF base(0, 0);
    auto plain = RenderLayerText(nullptr, base, Plain(L"Ag"));
    ASSERT_NE(plain, nullptr);
    for (const Case& c : cases) {
        SLayerStyle s = Plain(L"Ag");
        s.outlineWidth = c.outline;
        s.outlineOpacity = c.outlineOpacity;
        s.shadowX = c.sx;
        s.shadowY = c.sy;
        s.shadowOpacity = 255;
        PointF offset(0, 0);
        auto bitmap = RenderLayerText(nullptr, offset, s);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_FLOAT_EQ(offset.X - base.X, c.dx) << c.sx << "," << c.outline;
        EXPECT_FLOAT_EQ(offset.Y - base.Y, c.dy) << c.sy << "," << c.outline;
        EXPECT_EQ(static_cast<int>(bitmap->GetWidth()) - static_cast<int>(plain->GetWidth()), c.dw);
        EXPECT_EQ(static_cast<int>(bitmap->GetHeight()) - static_cast<int>(plain->GetHeight()), c.dh);
    }
}

TEST_F(LayerTextRender, AnchorFiveCentresTheOffsetOnTheText) {
    SLayerStyle s = Plain(L"Vek");
    PointF topLeft(0, 0);
    auto a = RenderLayerText(nullptr, topLeft, s);
    // Only the anchor differs between the two renderings, so the difference in offset is the
    // anchor's doing. For a bitmap 102 wide the expected move is -(102 - 2) / 2 = -50.
    s.anchor = 5;
    PointF centred(0, 0);
    auto b = RenderLayerText(nullptr, centred, s);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The text's own size less the 2-pixel frame, halved.
    EXPECT_NEAR(centred.X - topLeft.X, -(static_cast<float>(a->GetWidth()) - 2) / 2, 1.0);
    EXPECT_NEAR(centred.Y - topLeft.Y, -(static_cast<float>(a->GetHeight()) - 2) / 2, 1.0);
}

// Columns of a two-line text: where the short second line's ink lies.
TEST_F(LayerTextRender, LinesAlignByTheAnchorColumn) {
    auto bottomInk = [](int anchor) {
        // Full blocks are used because they are solid: one row of pixels is enough to find the
        // whole extent of a line. The second line has one block against four in the first, which
        // leaves it room to move.
        SLayerStyle s = Plain(L"\u2588\u2588\u2588\u2588\n\u2588");
        s.anchor = anchor;
        PointF offset(0, 0);
        auto bitmap = RenderLayerText(nullptr, offset, s);
        layered_test::Picture p = layered_test::PixelsOf(*bitmap);
        // The limits start inverted so that the first inked pixel replaces both. A row without ink
        // leaves left above right, which the ASSERT_LT below catches for the first anchor.
        int left = p.width, right = -1;
        // The row at three quarters of the height passes through the second line only.
        for (int x = 0; x < p.width; ++x)
            if (p.Alpha(x, p.height * 3 / 4) > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        return std::make_pair(left, right);
    };
    const auto [leftL, leftR] = bottomInk(7);
    const auto [centreL, centreR] = bottomInk(8);
    const auto [rightL, rightR] = bottomInk(9);
    ASSERT_LT(leftL, leftR);
    EXPECT_LT(leftL, 4);
    EXPECT_GT(centreL, leftL + 10);
    EXPECT_GT(rightL, centreL + 10);
    // The centred line sits in the middle: as far from both sides.
    SLayerStyle s = Plain(L"\u2588\u2588\u2588\u2588\n\u2588");
    PointF offset(0, 0);
    const int width = static_cast<int>(RenderLayerText(nullptr, offset, s)->GetWidth());
    // Compares the free columns on the left with those on the right. In a bitmap 100 wide, ink
    // from 38 to 61 leaves 38 on both sides.
    EXPECT_NEAR(centreL, width - 1 - centreR, 3);
    EXPECT_NEAR(rightR, width - 2, 3);
}

TEST_F(LayerTextRender, WrapAtALayoutNarrowerThanACharacterStacksTheCharacters) {
    SLayerStyle s = Plain(L"\u2588\u2588\u2588");
    PointF offset(0, 0);
    auto oneLine = RenderLayerText(nullptr, offset, s);
    // A layout one pixel wide cannot hold even one block, and the text has no spaces, so each
    // character must end up on a line of its own.
    s.wrap = 1;
    s.layoutWidth = 1;
    auto stacked = RenderLayerText(nullptr, offset, s);
    ASSERT_NE(oneLine, nullptr);
    ASSERT_NE(stacked, nullptr);
    EXPECT_LT(stacked->GetWidth() * 2, oneLine->GetWidth());
    EXPECT_GT(stacked->GetHeight(), oneLine->GetHeight() * 2);
}

TEST_F(LayerTextRender, TextOpacityZeroLeavesOnlyTheRingAndItsShadow) {
    SLayerStyle s = Plain(L"\u2588");
    s.size = 60;
    s.outlineWidth = 3;
    s.outlineOpacity = 255;
    s.outlineColor = 0x0000FF; // red
    s.shadowX = s.shadowY = 0;
    PointF offset(0, 0);
    auto solid = RenderLayerText(nullptr, offset, s);
    s.textOpacity = 0;
    auto ring = RenderLayerText(nullptr, offset, s);
    ASSERT_NE(solid, nullptr);
    ASSERT_NE(ring, nullptr);
    layered_test::Picture a = layered_test::PixelsOf(*solid), b = layered_test::PixelsOf(*ring);
    // The centre of the bitmap falls inside the solid block, well away from the outline.
    const int cx = a.width / 2, cy = a.height / 2;
    EXPECT_EQ(a.Alpha(cx, cy), 255);
    EXPECT_EQ(a.At(cx, cy) & 0xFFFFFF, 0xFFFFFFu) << "white text inside";
    EXPECT_EQ(b.Alpha(cx, cy), 0) << "no text, and the ring is only outside the glyph";
    // The ring itself is there, red, left of the glyph.
    const RECT ink = b.Ink(200);
    ASSERT_LT(ink.left, ink.right);
    // Style colours keep red in the low byte, whereas the pixels read back are ARGB with red in
    // bits 16 to 23. The 0x0000FF set above therefore reads as 0xFF0000. The sample is taken one
    // column inside the edge of the ink.
    EXPECT_EQ(b.At(ink.left + 1, cy) & 0xFFFFFF, 0xFF0000u);
}

// The outlined, shadowed text compared with a picture checked by eye once
// (tests/data/skin/layer_text_reference.png), within a tolerance for
// rasteriser differences.
TEST_F(LayerTextRender, OutlinedShadowedTextMatchesTheReference) {
    SLayerStyle s;
    s.text = L"Vek 12";
    s.face = L"DejaVu Sans";
    s.size = 40;
    s.bold = 1;
    s.textColor = 0x00FFFF; // yellow
    s.outlineColor = 0x000000;
    s.outlineOpacity = 255;
    s.outlineWidth = 2;
    s.shadowColor = 0x404040;
    s.shadowOpacity = 200;
    s.shadowX = s.shadowY = 3;
    PointF offset(0, 0);
    auto bitmap = RenderLayerText(nullptr, offset, s);
    ASSERT_NE(bitmap, nullptr);
    layered_test::Picture got = layered_test::PixelsOf(*bitmap);
    layered_test::SavePicture(got, "layer_text_rendered.png");

    // The reference is looked up in the source tree, so the test fails when VEK_SOURCE_DIR is not
    // set.
    const char* source = std::getenv("VEK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    QImage reference(QString::fromUtf8(source) + "/tests/data/skin/layer_text_reference.png");
    ASSERT_FALSE(reference.isNull());
    // PixelsOf returns non-premultiplied ARGB, and the reference must have the same layout for the
    // channels to be comparable.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    ASSERT_NEAR(reference.width(), got.width, 2);
    ASSERT_NEAR(reference.height(), got.height, 2);
    // The sizes may differ by up to 2 pixels, so only the area both pictures share is compared.
    const int w = std::min(reference.width(), got.width), h = std::min(reference.height(), got.height);
    double total = 0;
    int far = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(reference.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t a = row[x], b = got.At(x, y);
            int diff = 0;
            // The difference of two pixels is that of their worst channel, alpha included. For
            // 0xFF102030 and 0xFF182090 the channels differ by 0, 8, 0 and 96, so the result is
            // 96, which is just not counted as far.
            for (int shift = 0; shift < 32; shift += 8)
                diff = std::max(diff, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                               static_cast<int>((b >> shift) & 0xFF)));
            total += diff;
            far += diff > 96 ? 1 : 0;
        }
    }
    // The mean catches a slight change over the whole picture, the count a strong one in a small
    // part. For 150 by 50 pixels fewer than 150 may be far off.
    EXPECT_LT(total / (w * h), 6.0);
    EXPECT_LT(far, w * h / 50);
}

} // namespace layer_text_test
