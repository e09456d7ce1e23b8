// GDI+: start-up counting, bitmaps and locking, drawing with quality modes
// and transforms, images with attributes, paths, fonts and text layout,
// regions, and the image codecs.

#include "GdiTestSupport.h"
#include "platform/com/Streams.h"
#include "platform/gdi/Gdiplus.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace {

// Each TEST_F runs between its own start-up and shutdown. Locals of a test body are destroyed
// before TearDown, so no GDI+ object made there outlives the start-up that token_ stands for. If
// SetUp's assertion fails, the body does not run.
class Gdip : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GdiplusStartup(&token_, &input_, nullptr), Ok); }
    void TearDown() override { GdiplusShutdown(token_); }
    ULONG_PTR token_ = 0;
    GdiplusStartupInput input_;
};

// Returns the pixel as 0xAARRGGBB. A failed read is recorded without stopping the test, so a
// coordinate slip shows as a GetPixel failure beside the colour mismatch.
ARGB Pixel(Bitmap& b, int x, int y) {
    Color c;
    EXPECT_EQ(b.GetPixel(x, y, &c), Ok);
    return c.GetValue();
}

// A plain TEST, not the fixture: the first and the late expectations need a process with no
// start-up live, and the fixture would hold one open throughout.
TEST(GdipStartup, ObjectsNeedAStartupAndStartupsAreCounted) {
    GpMatrix* m = nullptr;
    EXPECT_EQ(DllExports::GdipCreateMatrix(&m), GdiplusNotInitialized);
    GdiplusStartupInput in;
    ULONG_PTR a = 0, b = 0;
    ASSERT_EQ(GdiplusStartup(&a, &in, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&b, &in, nullptr), Ok);
    EXPECT_NE(a, b);
    // The older token goes first, so the bitmap below depends on the count and not on the first
    // start-up still being open.
    GdiplusShutdown(a);
    {
        Bitmap bmp(4, 4);
        EXPECT_EQ(bmp.GetLastStatus(), Ok); // one start-up is still live
    }
    GdiplusShutdown(b);
    GdiplusShutdown(b); // a second shutdown of one token changes nothing
    // Construction fails, but the wrapper object still exists and keeps the status, which is why
    // it can be asked after the last shutdown.
    Bitmap late(4, 4);
    EXPECT_EQ(late.GetLastStatus(), GdiplusNotInitialized);
    GdiplusStartupInput bad;
    bad.GdiplusVersion = 9;
    EXPECT_EQ(GdiplusStartup(&a, &bad, nullptr), UnsupportedGdiplusVersion);
}

TEST_F(Gdip, BitmapsOverCallerMemoryAndLockedConversions) {
    // two rows, bottom-up in memory through a negative stride
    uint32_t mem[2][2] = {{0xFF0000FF, 0xFF00FF00}, {0x80FF0000, 0x00000000}};
    // Scan0 is the address of the top row, and the stride steps back 8 bytes (2 pixels of 4 bytes)
    // for each row down, so row y lies in mem[1 - y]. The bitmap works on mem directly, which must
    // therefore outlive it.
    Bitmap b(2, 2, -8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(mem[1]));
    ASSERT_EQ(b.GetLastStatus(), Ok);
    EXPECT_EQ(Pixel(b, 0, 0), 0x80FF0000u); // the top row is the last in memory
    EXPECT_EQ(Pixel(b, 0, 1), 0xFF0000FFu);
    BitmapData d{};
    Rect all(0, 0, 2, 2);
    ASSERT_EQ(b.LockBits(&all, ImageLockModeRead, PixelFormat32bppPARGB, &d), Ok);
    auto* row = static_cast<uint32_t*>(d.Scan0);
    // Straight 0x80FF0000 has alpha 128 and red 255; red times alpha is 255 * 128 / 255 = 128,
    // giving 0x80 in both bytes.
    EXPECT_EQ(row[0], 0x80800000u); // premultiplied
    // One lock at a time: the second request is refused while the first is held, and d must still
    // describe the first lock for the UnlockBits that follows.
    EXPECT_EQ(b.LockBits(&all, ImageLockModeRead, PixelFormat32bppPARGB, &d), WrongState);
    ASSERT_EQ(b.UnlockBits(&d), Ok);
    // writing through a converted lock reaches the memory
    ASSERT_EQ(b.LockBits(&all, ImageLockModeWrite, PixelFormat24bppRGB, &d), Ok);
    // 24-bit pixels lie in memory as blue, green, red, so these three bytes are blue 0x11, green
    // 0x22 and red 0x33. The format has no alpha, and the copy back at the unlock makes the pixel
    // opaque.
    auto* p = static_cast<uint8_t*>(d.Scan0);
    p[0] = 0x11;
    p[1] = 0x22;
    p[2] = 0x33;
    ASSERT_EQ(b.UnlockBits(&d), Ok);
    EXPECT_EQ(mem[1][0], 0xFF332211u);
    // Starting at (1,1) with size 2 x 2, the rectangle reaches column and row 2, one past the last
    // of a 2 x 2 bitmap.
    Rect outside(1, 1, 2, 2);
    EXPECT_EQ(b.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &d), InvalidParameter);
    Bitmap indexed(4, 4, PixelFormat8bppIndexed);
    // The 2 x 2 rectangle fits inside this 4 x 4 bitmap, so the refusal comes from the change
    // between two indexed formats.
    EXPECT_EQ(indexed.LockBits(&all, ImageLockModeRead, PixelFormat4bppIndexed, &d), InvalidParameter);
    Graphics g(&indexed);
    EXPECT_EQ(g.GetLastStatus(), OutOfMemory); // indexed bitmaps cannot be drawn on
}

TEST_F(Gdip, FillsAreExactAndSmoothingBlendsEdges) {
    // A new bitmap starts as transparent black, which is what the zero expectations outside the
    // fill rest on.
    Bitmap b(10, 10, PixelFormat32bppARGB);
    Graphics g(&b);
    SolidBrush red(Color(255, 255, 0, 0));
    // Right and bottom edges are exclusive: the fill covers x 2 to 5 and y 2 to 4. (5,4) is its
    // last pixel; (6,4) and (5,5) are the first ones beyond it.
    ASSERT_EQ(g.FillRectangle(&red, 2, 2, 4, 3), Ok);
    EXPECT_EQ(Pixel(b, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(Pixel(b, 5, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(b, 6, 4), 0u);
    EXPECT_EQ(Pixel(b, 5, 5), 0u);
    g.Clear(Color(0, 0, 0, 0));
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.FillEllipse(&red, 0.0f, 0.0f, 10.0f, 10.0f);
    // The circle has centre (5,5) and radius 5. Pixel (1,1) spans distances of about 5.7 at its
    // outer corner to 4.2 at its inner one, so the edge crosses it and its alpha must lie strictly
    // between the extremes.
    ARGB edge = Pixel(b, 1, 1) >> 24;
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 255u);
    EXPECT_EQ(Pixel(b, 5, 5), 0xFFFF0000u);
}

TEST_F(Gdip, TransformsMoveTheDrawing) {
    Bitmap b(20, 20, PixelFormat32bppARGB);
    Graphics g(&b);
    SolidBrush blue(Color(255, 0, 0, 255));
    g.TranslateTransform(10, 0);
    g.RotateTransform(90); // prepended: rotate first, then move
    // A point (x, y) turns to (-y, x) and then moves to (10 - y, x). The rectangle therefore ends
    // up over x 8 to 10 and y 0 to 5, with (9,3) inside and (11,3) outside.
    g.FillRectangle(&blue, 0, 0, 5, 2);
    // the 5 x 2 rectangle turned to 2 x 5 left of x = 10, then moved
    EXPECT_EQ(Pixel(b, 9, 3), 0xFF0000FFu);
    EXPECT_EQ(Pixel(b, 11, 3), 0u);
    Matrix m;
    g.GetTransform(&m);
    REAL e[6];
    m.GetElements(e);
    // The elements run m11, m12, m21, m22, dx, dy. The horizontal offset stays 10 because the
    // rotation is applied before the move; in the other order the move itself would be turned.
    EXPECT_NEAR(e[4], 10, 1e-4);
    g.ResetTransform();
    // m is a copy taken before the reset, so it still holds the rotation and must differ from a
    // fresh identity matrix.
    EXPECT_TRUE(Matrix().Equals(&m) == FALSE);
}

TEST_F(Gdip, GraphicsOnADcWritesPremultipliedPixelsAndHonoursTheWindowOrigin) {
    gditest::Canvas c(8, 8); // bottom-up DIB section
    c.Fill(0xFF000000);
    SetWindowOrgEx(c.dc, -2, -2, nullptr); // logical (0,0) is surface (2,2)
    {
        // The inner block destroys the Graphics before the pixels are read straight from the
        // canvas, so no drawing is still pending on the DC.
        Graphics g(c.dc);
        ASSERT_EQ(g.GetLastStatus(), Ok);
        SolidBrush half(Color(128, 255, 0, 0));
        // Source copy stores the colour instead of blending it. Alpha 128 with red 255 becomes
        // premultiplied 0x80800000; blending over the opaque black fill would leave alpha at 255.
        g.SetCompositingMode(CompositingModeSourceCopy);
        g.FillRectangle(&half, 0, 0, 2, 1);
    }
    EXPECT_EQ(c.At(2, 2), 0x80800000u);
    EXPECT_EQ(c.At(3, 2), 0x80800000u);
    EXPECT_EQ(c.At(0, 0), 0xFF000000u);
    EXPECT_EQ(c.At(2, 3), 0xFF000000u); // rows run downwards in a bottom-up DIB too
    Graphics bad(reinterpret_cast<HDC>(static_cast<intptr_t>(0x12345678)));
    EXPECT_EQ(bad.GetLastStatus(), OutOfMemory);
}

// Clearing to transparent black over a whole large memory bitmap gives its
// pages back; the pixels must read as zero all the same, later drawing must
// land, and a clip (of the DC or of the graphics) or another colour must keep
// the ordinary fill.
TEST_F(Gdip, ClearToTransparentLeavesZeroPixelsAndKeepsClips) {
    // The two counts need not add up to the whole surface: an opaque black clear leaves neither
    // zero pixels nor pixels of the first fill, so both are 0 in that row.
    struct Case {
        const char* name;
        ARGB colour;
        bool dcClip;
        bool graphicsClip;
        int expectCleared; // pixels cleared to zero
        int expectKept;    // pixels left as they were
    };
    constexpr int kSide = 700; // well over a page per row
    const Case cases[] = {
        {"whole bitmap", 0, false, false, kSide * kSide, 0},
        {"clipped DC", 0, true, false, 100 * 100, kSide * kSide - 100 * 100},
        {"clipped graphics", 0, false, true, 100 * 100, kSide * kSide - 100 * 100},
        {"opaque colour", 0xFF000000, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gditest::Canvas canvas(kSide, kSide);
        // The fill differs from both clear colours, so counting it afterwards tells exactly which
        // pixels were left alone.
        canvas.Fill(0xFF123456);
        if (c.dcClip) {
            // CreateRectRgn takes edges, not a size: 10 to 110 is the same 100 x 100 area as the
            // Rect(10, 10, 100, 100) used for the graphics clip, so both cases expect 10,000
            // cleared pixels.
            HRGN clip = CreateRectRgn(10, 10, 110, 110);
            SelectClipRgn(canvas.dc, clip);
            // SelectClipRgn works on a copy of the region, so the handle can be deleted at once.
            DeleteObject(clip);
        }
        {
            Graphics g(canvas.dc);
            if (c.graphicsClip) g.SetClip(Rect(10, 10, 100, 100));
            ASSERT_EQ(g.Clear(Color(c.colour)), Ok);
        }
        EXPECT_EQ(canvas.Count(0), c.expectCleared);
        EXPECT_EQ(canvas.Count(0xFF123456), c.expectKept);
        // Only the unclipped transparent clear gets here. A 2 x 2 fill must then show as exactly 4
        // red pixels with a zero neighbour, which proves that the cleared memory can still be
        // written.
        if (c.expectCleared == kSide * kSide) {
            Graphics g(canvas.dc);
            SolidBrush red(Color(255, 255, 0, 0));
            g.FillRectangle(&red, 600, 650, 2, 2);
            EXPECT_EQ(canvas.At(600, 650), 0xFFFF0000u);
            EXPECT_EQ(canvas.At(599, 650), 0u);
            EXPECT_EQ(canvas.Count(0xFFFF0000), 4);
        }
    }
}

TEST_F(Gdip, StraightAndPremultipliedSourcesBlendAlike) {
    // half-transparent red, once straight and once premultiplied, over opaque blue
    uint32_t straight = 0x80FF0000, premultiplied = 0x80800000;
    // Both one-pixel bitmaps use the variables above as their storage, so they read the same bytes
    // under two different format labels.
    Bitmap a(1, 1, 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(&straight));
    Bitmap b(1, 1, 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(&premultiplied));
    for (Bitmap* src : {&a, &b}) {
        Bitmap dst(1, 1, PixelFormat32bppARGB);
        Graphics g(&dst);
        g.Clear(Color(255, 0, 0, 255));
        g.DrawImage(src, 0, 0, 1, 1);
        // Alpha 128 gives red 255 * 128 / 255 = 128 and leaves blue 255 * 127 / 255 = 127. If the
        // premultiplied source were multiplied again, red would drop to about 64, far outside the
        // tolerance of 1.
        ARGB v = Pixel(dst, 0, 0);
        EXPECT_EQ(v >> 24, 255u);
        EXPECT_NEAR(static_cast<int>((v >> 16) & 0xFF), 128, 1);
        EXPECT_NEAR(static_cast<int>(v & 0xFF), 127, 1);
    }
}

TEST_F(Gdip, ColourMatrixOffsetsAndWrapModes) {
    Bitmap src(4, 4, PixelFormat32bppARGB);
    {
        Graphics g(&src);
        SolidBrush grey(Color(255, 100, 100, 100));
        g.FillRectangle(&grey, 0, 0, 4, 4);
    }
    // The identity diagonal leaves colours unchanged. Offsets sit in the fifth row as fractions of
    // full scale, so the 0.2 set below adds 0.2 * 255 = 51.
    ColorMatrix cm{};
    for (int i = 0; i < 5; ++i)
        cm.m[i][i] = 1;
    cm.m[4][0] = 0.2f; // red + 51
    ImageAttributes attr;
    attr.SetColorMatrix(&cm);
    Bitmap dst(4, 4, PixelFormat32bppARGB);
    {
        Graphics g(&dst);
        g.DrawImage(&src, Rect(0, 0, 4, 4), 0, 0, 4, 4, UnitPixel, &attr);
    }
    // Red is 100 + 51 = 151 = 0x97, while green and blue stay at 100 = 0x64.
    EXPECT_EQ(Pixel(dst, 1, 1), 0xFF976464u);
    // enlarging: by default the edges fade into the transparent outside,
    // mirrored edges (tile-flip-XY) keep them opaque
    for (bool mirrored : {false, true}) {
        Bitmap big(16, 16, PixelFormat32bppARGB);
        Graphics g(&big);
        // The bicubic filter takes in several neighbouring source pixels, so at the border it
        // reaches past the image and the wrap mode decides what it finds there.
        g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
        ImageAttributes wrap;
        if (mirrored) wrap.SetWrapMode(WrapModeTileFlipXY);
        g.DrawImage(&src, Rect(0, 0, 16, 16), 0, 0, 4, 4, UnitPixel, &wrap);
        ARGB corner = Pixel(big, 0, 0) >> 24;
        if (mirrored)
            EXPECT_EQ(corner, 255u);
        else
            EXPECT_LT(corner, 255u);
        // The middle of the picture is far from the border, so it must be opaque under either wrap
        // mode. This rules out a corner that fades only because the whole image does.
        EXPECT_EQ(Pixel(big, 8, 8) >> 24, 255u);
    }
}

TEST_F(Gdip, HighQualityShrinkAveragesDetail) {
    Bitmap checker(16, 16, PixelFormat32bppARGB);
    // Squares with an odd x + y are white and the rest black, all opaque, so neighbouring pixels
    // always differ by the full range.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            checker.SetPixel(x, y, (x + y) % 2 ? Color(255, 255, 255, 255) : Color(255, 0, 0, 0));
    Bitmap small(2, 2, PixelFormat32bppARGB);
    Graphics g(&small);
    g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
    ImageAttributes wrap;
    // Mirrored edges keep transparent surroundings out of the average, as all four target pixels
    // touch the border.
    wrap.SetWrapMode(WrapModeTileFlipXY);
    g.DrawImage(&checker, Rect(0, 0, 2, 2), 0, 0, 16, 16, UnitPixel, &wrap);
    // One target pixel covers 8 x 8 source pixels, 32 white and 32 black, with a mean of 127.5.
    // Picking a single source pixel would give 0 or 255 and miss the range of 24 around 128.
    int grey = static_cast<int>((Pixel(small, 0, 0) >> 16) & 0xFF);
    EXPECT_NEAR(grey, 128, 24);
}

TEST_F(Gdip, PensDashesAndInsetAlignment) {
    Bitmap b(20, 20, PixelFormat32bppARGB);
    Graphics g(&b);
    Pen pen(Color(255, 0, 0, 0), 4);
    // Inset puts the whole 4-pixel stroke inside the rectangle, over x 2 to 6. A centred pen would
    // cover x 0 to 4 and paint the pixel at x = 1 that must stay empty.
    pen.SetAlignment(PenAlignmentInset);
    EXPECT_EQ(pen.GetAlignment(), PenAlignmentInset);
    g.DrawRectangle(&pen, 2, 2, 16, 16);
    EXPECT_EQ(Pixel(b, 1, 10), 0u); // nothing outside the rectangle
    EXPECT_EQ(Pixel(b, 3, 10), 0xFF000000u);
    g.Clear(Color(0, 0, 0, 0));
    Pen dashed(Color(255, 0, 0, 0), 1);
    dashed.SetDashStyle(DashStyleDash);
    g.DrawLine(&dashed, 0, 5, 19, 5);
    int on = 0;
    // Counts the lit pixels in the line's row. The lower bound proves that something was drawn,
    // the upper bound that there are gaps, since a solid line would light nearly all of the row.
    for (int x = 0; x < 20; ++x)
        on += Pixel(b, x, 5) != 0;
    EXPECT_GT(on, 5);
    EXPECT_LT(on, 19);
    // Dash lengths must be greater than zero, so the pattern is refused because of its value and
    // not its count.
    REAL bad = -1;
    EXPECT_EQ(dashed.SetDashPattern(&bad, 1), InvalidParameter);
}

TEST_F(Gdip, FontFamiliesFailForMissingFaces) {
    FontFamily missing(L"No Such Face 123");
    EXPECT_EQ(missing.GetLastStatus(), FontFamilyNotFound);
    EXPECT_FALSE(missing.IsAvailable());
    FontFamily arial(L"Arial");
    ASSERT_EQ(arial.GetLastStatus(), Ok);
    // LF_FACESIZE is the room GetFamilyName needs, terminator included; the function is given no
    // length to check against.
    WCHAR name[LF_FACESIZE];
    arial.GetFamilyName(name);
    EXPECT_STREQ(name, L"Arial");
    EXPECT_GT(arial.GetEmHeight(FontStyleRegular), 0);
    // Line spacing takes in the descent as well as the ascent, so it must be the larger of the
    // two.
    EXPECT_GT(arial.GetLineSpacing(FontStyleRegular), arial.GetCellAscent(FontStyleRegular));
    // The generic family is a shared object owned by the library: the test must not delete it. The
    // assertion guards the dereference on the next line.
    ASSERT_NE(FontFamily::GenericSansSerif(), nullptr);
    EXPECT_TRUE(FontFamily::GenericSansSerif()->IsAvailable());
    // the Font constructor with a name falls back instead of failing
    Font f(L"No Such Face 123", 12);
    EXPECT_EQ(f.GetLastStatus(), Ok);
    // Starts out empty and is filled by GetFamily, which reveals the face the font really uses.
    FontFamily fam;
    f.GetFamily(&fam);
    fam.GetFamilyName(name);
    EXPECT_STREQ(name, L"Microsoft Sans Serif");
}

TEST_F(Gdip, FontUnitsAndLogFonts) {
    FontFamily fam(L"Arial");
    // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels, so both fonts must have the same height
    // there.
    Font points(&fam, 12, FontStyleBold, UnitPoint);
    Font pixels(&fam, 16, FontStyleBold, UnitPixel);
    EXPECT_NEAR(points.GetHeight(96.0f), pixels.GetHeight(96.0f), 0.01);
    LOGFONTW lf{};
    ASSERT_EQ(points.GetLogFontW(nullptr, &lf), Ok);
    // A negative lfHeight is the em height, a positive one the cell height. 12 points therefore
    // come back as -16.
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_STREQ(lf.lfFaceName, L"Arial");
    HDC dc = CreateCompatibleDC(nullptr);
    // Takes the LOGFONT the other way: -16 must give an em size of 16 with the bold style kept, so
    // a font survives the round trip.
    Font fromLog(dc, &lf);
    EXPECT_EQ(fromLog.GetLastStatus(), Ok);
    EXPECT_NEAR(fromLog.GetSize(), 16, 0.01);
    EXPECT_EQ(fromLog.GetStyle() & FontStyleBold, FontStyleBold);
    DeleteDC(dc);
    // The em size must be greater than zero.
    Font bad(&fam, 0);
    EXPECT_EQ(bad.GetLastStatus(), InvalidParameter);
}

TEST_F(Gdip, MeasuringGrowsWithTextSizeAndWeight) {
    Bitmap b(1, 1);
    // One pixel of surface is enough: measuring uses the layout rectangle and the resolution, not
    // the size of the bitmap.
    Graphics g(&b);
    FontFamily fam(L"Arial");
    Font small(&fam, 12, FontStyleRegular, UnitPixel), big(&fam, 24, FontStyleRegular, UnitPixel),
        bold(&fam, 12, FontStyleBold, UnitPixel);
    const WCHAR* text = L"Measure me";
    RectF a, c, d;
    // A length of -1 means the text ends at its terminator. The typographic format adds no side
    // padding, so the widths compared below are those of the text alone.
    g.MeasureString(text, -1, &small, PointF(0, 0), StringFormat::GenericTypographic(), &a);
    g.MeasureString(text, -1, &big, PointF(0, 0), StringFormat::GenericTypographic(), &c);
    g.MeasureString(text, -1, &bold, PointF(0, 0), StringFormat::GenericTypographic(), &d);
    // Doubling the em size should double the extent; 1.8 leaves room for rounding of glyph widths
    // at small sizes.
    EXPECT_GT(c.Width, a.Width * 1.8f);
    EXPECT_GT(c.Height, a.Height * 1.8f);
    EXPECT_GT(d.Width, a.Width);
    RectF padded;
    g.MeasureString(text, -1, &small, PointF(0, 0), StringFormat::GenericDefault(), &padded);
    // For the 12-pixel font, one sixth of an em on both sides is 2 * 12 / 6 = 4 pixels more than
    // the typographic width.
    EXPECT_NEAR(padded.Width - a.Width, 2 * 12 / 6.0, 0.5); // 1/6 em on each side
}

TEST_F(Gdip, StringFormatWrappingTrimmingAndPrefixes) {
    Bitmap b(1, 1);
    Graphics g(&b);
    FontFamily fam(L"Arial");
    Font font(&fam, 14, FontStyleRegular, UnitPixel);
    const WCHAR* text = L"one two three four five six";
    // 60 pixels hold only a word or two at this size, so a format that wraps has to break the text
    // into several lines.
    RectF box(0, 0, 60, 200), out;
    INT fitted = 0, lines = 0;
    StringFormat wrap;
    g.MeasureString(text, -1, &font, box, &wrap, &out, &fitted, &lines);
    EXPECT_GE(lines, 3);
    EXPECT_LE(out.Width, 60.0f);
    StringFormat nowrap(StringFormatFlagsNoWrap);
    nowrap.SetTrimming(StringTrimmingNone);
    // A layout rectangle of zero width and height sets no limit, so the line is measured at its
    // full length.
    g.MeasureString(text, -1, &font, RectF(0, 0, 0, 0), &nowrap, &out, &fitted, &lines);
    EXPECT_EQ(lines, 1);
    EXPECT_GT(out.Width, 100.0f);
    // trimming with an ellipsis inside a one-line box fits fewer characters
    StringFormat trim(StringFormatFlagsNoWrap);
    trim.SetTrimming(StringTrimmingEllipsisCharacter);
    g.MeasureString(text, -1, &font, RectF(0, 0, 60, 20), &trim, &out, &fitted, &lines);
    // The text has 27 characters, so anything less means some were cut.
    EXPECT_LT(fitted, 27);
    EXPECT_LE(out.Width, 60.0f);
    // a hidden prefix takes no room
    StringFormat hide;
    // With the prefix hidden, the ampersand only marks the letter after it and is not laid out, so
    // both strings must measure alike.
    hide.SetHotkeyPrefix(HotkeyPrefixHide);
    RectF withAmp, plain;
    g.MeasureString(L"&Open", -1, &font, PointF(0, 0), &hide, &withAmp);
    g.MeasureString(L"Open", -1, &font, PointF(0, 0), &hide, &plain);
    EXPECT_NEAR(withAmp.Width, plain.Width, 0.01);
}

// A line trimmed to a narrow box shows the same however long the line runs
// on past it: 20,000 characters trim as their first 400 do, in every mode
// (the long line's trimming was once a layout per character it lost).
TEST_F(Gdip, ALongLineTrimsAsItsStartDoes) {
    Bitmap b(240, 24);
    Graphics g(&b);
    FontFamily fam(L"Arial");
    Font font(&fam, 14, FontStyleRegular, UnitPixel);
    std::wstring words;
    // The running number varies the words, and the loop stops at the first word that brings the
    // text to 20,000 characters or more.
    for (int i = 0; words.size() < 20000; ++i)
        words += L"word" + std::to_wstring(i % 37) + L" ";
    const std::wstring path = L"/" + std::wstring(20000, L'f') + L"/clip.mkv";
    const struct {
        StringTrimming mode;
        std::wstring text;
        size_t shortLength; // the start that shows the same
    } cases[] = {
        {StringTrimmingCharacter, words, 400},
        {StringTrimmingEllipsisCharacter, words, 400},
        {StringTrimmingWord, words, 400},
        {StringTrimmingEllipsisWord, words, 400},
        {StringTrimmingEllipsisPath, path, path.size()}, // the folder part below is cut instead
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        StringFormat format(StringFormatFlagsNoWrap);
        format.SetTrimming(c.mode);
        std::wstring shorter = c.text.substr(0, c.shortLength);
        // Path trimming keeps the file name at the end, so the short text cannot be a plain prefix
        // of the long one: it shortens the folder part and keeps "/clip.mkv".
        if (c.mode == StringTrimmingEllipsisPath) shorter = L"/" + std::wstring(400, L'f') + L"/clip.mkv";
        RectF outLong, outShort;
        INT fittedLong = 0, fittedShort = 0, lines = 0;
        ASSERT_EQ(g.MeasureString(c.text.c_str(), static_cast<INT>(c.text.size()), &font,
                                  RectF(0, 0, 240, 24), &format, &outLong, &fittedLong, &lines),
                  Ok);
        ASSERT_EQ(g.MeasureString(shorter.c_str(), static_cast<INT>(shorter.size()), &font,
                                  RectF(0, 0, 240, 24), &format, &outShort, &fittedShort, &lines),
                  Ok);
        // A line cut without an ellipsis counts as fitted whole.
        if (c.mode != StringTrimmingCharacter && c.mode != StringTrimmingWord) {
            EXPECT_GT(fittedShort, 0);
            // The short text has at least 400 characters, so a count below 60 proves that it was
            // itself trimmed and is a fair measure for the long one.
            EXPECT_LT(fittedShort, 60);
            EXPECT_EQ(fittedLong, fittedShort);
        }
        EXPECT_GT(outShort.Width, 100.0f);
        // Widths are compared in all modes, also in the two where the fitted count says nothing
        // about the cut.
        EXPECT_FLOAT_EQ(outLong.Width, outShort.Width);
        EXPECT_LE(outLong.Width, 240.0f);
    }
}

TEST_F(Gdip, CharacterRangesMeasureEachCharacter) {
    Bitmap b(1, 1);
    Graphics g(&b);
    FontFamily fam(L"Arial");
    Font font(&fam, 20, FontStyleRegular, UnitPixel);
    // Works on its own copy of the generic format, which is a shared object, so the flag added
    // below does not reach other users of it.
    StringFormat fmt(StringFormat::GenericTypographic());
    fmt.SetFormatFlags(fmt.GetFormatFlags() | StringFormatFlagsNoWrap);
    const WCHAR* text = L"Wil";
    // Pairs of first index and length: one range for each of the three letters.
    CharacterRange ranges[3] = {{0, 1}, {1, 1}, {2, 1}};
    ASSERT_EQ(fmt.SetMeasurableCharacterRanges(3, ranges), Ok);
    Region regions[3];
    ASSERT_EQ(g.MeasureCharacterRanges(text, 3, &font, RectF(0, 0, 0, 0), &fmt, 3, regions), Ok);
    RectF r[3];
    // Bounds are taken through the Graphics, so they come in the same coordinates as
    // MeasureString's result below.
    for (int i = 0; i < 3; ++i)
        regions[i].GetBounds(&r[i], &g);
    EXPECT_NEAR(r[0].X, 0, 0.5);
    EXPECT_GT(r[0].Width, r[1].Width); // W is wider than i
    // Neighbouring ranges must meet without gap or overlap, so that together they span the
    // measured line.
    EXPECT_NEAR(r[1].X, r[0].GetRight(), 0.5);
    EXPECT_NEAR(r[2].X, r[1].GetRight(), 0.5);
    RectF whole;
    g.MeasureString(text, 3, &font, PointF(0, 0), &fmt, &whole);
    EXPECT_NEAR(r[2].GetRight(), whole.GetRight(), 0.5);
    // at most 32 ranges, and every range inside the text
    std::vector<CharacterRange> many(33, CharacterRange(0, 1));
    EXPECT_EQ(fmt.SetMeasurableCharacterRanges(33, many.data()), ValueOverflow);
    // Starting at 2 with length 5, the range ends at 7 in a text of 3. The setter is given no text
    // to compare it with, so the error appears only when measuring.
    CharacterRange beyond(2, 5);
    fmt.SetMeasurableCharacterRanges(1, &beyond);
    EXPECT_EQ(g.MeasureCharacterRanges(text, 3, &font, RectF(0, 0, 0, 0), &fmt, 1, regions),
              InvalidParameter);
}

TEST_F(Gdip, RightToLeftRangesRunFromTheRight) {
    Bitmap b(1, 1);
    Graphics g(&b);
    FontFamily fam(L"DejaVu Sans");
    Font font(&fam, 20, FontStyleRegular, UnitPixel);
    StringFormat fmt(StringFormatFlagsNoWrap | StringFormatFlagsDirectionRightToLeft);
    const WCHAR* text = L"\u05D0\u05D1"; // two Hebrew letters
    // Indexes count in the order of the string, not from left to right, so range 0 is the letter
    // read first.
    CharacterRange ranges[2] = {{0, 1}, {1, 1}};
    fmt.SetMeasurableCharacterRanges(2, ranges);
    Region regions[2];
    ASSERT_EQ(g.MeasureCharacterRanges(text, 2, &font, RectF(0, 0, 0, 0), &fmt, 2, regions), Ok);
    RectF first, second;
    regions[0].GetBounds(&first, &g);
    regions[1].GetBounds(&second, &g);
    EXPECT_GT(first.X, second.X); // the first letter stands to the right
}

TEST_F(Gdip, DrawStringStaysInItsBoxUnlessNoClip) {
    Bitmap b(100, 40, PixelFormat32bppARGB);
    Graphics g(&b);
    FontFamily fam(L"Arial");
    Font font(&fam, 20, FontStyleRegular, UnitPixel);
    SolidBrush white(Color(255, 255, 255, 255));
    StringFormat clip(StringFormatFlagsNoWrap);
    ASSERT_EQ(g.DrawString(L"WWWWWWWW", -1, &font, RectF(0, 0, 30, 40), &clip, &white), Ok);
    // Counts the pixels with any alpha in columns x0 up to but not including x1, over the full
    // height. It relies on the bitmap being transparent before each drawing, hence the Clear
    // between the two halves.
    auto inked = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = x0; x < x1; ++x)
                n += (Pixel(b, x, y) >> 24) != 0;
        return n;
    };
    EXPECT_GT(inked(0, 30), 0);
    EXPECT_EQ(inked(30, 100), 0);
    g.Clear(Color(0, 0, 0, 0));
    StringFormat noclip(StringFormatFlagsNoWrap | StringFormatFlagsNoClip);
    // Trimming must be off as well: otherwise characters past the box could be dropped before
    // drawing, and lifting the clip would show nothing more.
    noclip.SetTrimming(StringTrimmingNone);
    g.DrawString(L"WWWWWWWW", -1, &font, RectF(0, 0, 30, 40), &noclip, &white);
    EXPECT_GT(inked(30, 100), 0);
}

TEST_F(Gdip, TextPathsAreClosedAndScaleWithTheEmSize) {
    FontFamily fam(L"Arial");
    GraphicsPath small(FillModeWinding), big(FillModeWinding);
    ASSERT_EQ(small.AddString(L"Ag", -1, &fam, FontStyleRegular, 20, PointF(0, 0),
                              StringFormat::GenericTypographic()),
              Ok);
    ASSERT_EQ(big.AddString(L"Ag", -1, &fam, FontStyleRegular, 40, PointF(0, 0),
                            StringFormat::GenericTypographic()),
              Ok);
    INT n = small.GetPointCount();
    ASSERT_GT(n, 10);
    std::vector<BYTE> types(static_cast<size_t>(n));
    small.GetPathTypes(types.data(), n);
    int starts = 0, closes = 0;
    // The low bits of a type byte hold the kind of point, the higher ones flags. A figure has one
    // start point and at most one closing flag on its last point, so equal counts mean that no
    // figure is left open.
    for (BYTE t : types) {
        starts += (t & PathPointTypePathTypeMask) == PathPointTypeStart;
        closes += (t & PathPointTypeCloseSubpath) != 0;
    }
    EXPECT_GE(starts, 2);
    EXPECT_EQ(starts, closes);
    RectF a, c;
    small.GetBounds(&a);
    big.GetBounds(&c);
    EXPECT_NEAR(c.Width / a.Width, 2.0, 0.15);
    // widening by a pen grows the outline by about half the pen width
    GraphicsPath* wide = small.Clone();
    Pen pen(Color(255, 0, 0, 0), 6);
    pen.SetLineJoin(LineJoinRound);
    ASSERT_EQ(wide->Widen(&pen), Ok);
    RectF w;
    wide->GetBounds(&w);
    // A 6-pixel pen reaches 3 pixels beyond the outline on each side, so the bounds grow by 6 in
    // width.
    EXPECT_NEAR(w.Width - a.Width, 6, 1.0);
    delete wide;
    // transforms and warps move the points
    Matrix m;
    m.Translate(100, 50);
    small.Transform(&m);
    RectF moved;
    small.GetBounds(&moved);
    // a holds the bounds from before the transform, so the difference is the move alone.
    EXPECT_NEAR(moved.X - a.X, 100, 1e-3);
    // a warp takes the source rectangle's corners to the four points
    GraphicsPath box;
    box.AddRectangle(RectF(0, 0, 50, 50));
    // The order is top-left, top-right, bottom-left, bottom-right. The bounds of these points are
    // 200 x 100, which is what the warped box must measure.
    PointF quad[4] = {{0, 0}, {200, 0}, {20, 100}, {180, 100}};
    ASSERT_EQ(box.Warp(quad, 4, RectF(0, 0, 50, 50)), Ok);
    RectF warped;
    box.GetBounds(&warped);
    EXPECT_NEAR(warped.Width, 200, 0.5);
    EXPECT_NEAR(warped.Height, 100, 0.5);
    PointF last;
    // AddRectangle goes round the corners from the top-left, so its last point is the bottom-left
    // one and must land on the third point of quad.
    box.GetLastPoint(&last);
    EXPECT_NEAR(last.X, 20, 0.5); // the rectangle's bottom-left corner
    EXPECT_NEAR(last.Y, 100, 0.5);
    // an empty string adds nothing
    GraphicsPath none;
    none.AddString(L"  ", -1, &fam, 0, 20, PointF(0, 0), nullptr);
    EXPECT_EQ(none.GetPointCount(), 0);
}

TEST_F(Gdip, RegionsCombineAndConvertToGdiRegions) {
    Region r(Rect(0, 0, 10, 10));
    r.Union(Rect(20, 0, 10, 10));
    r.Exclude(Rect(0, 0, 5, 5));
    // The caller owns the returned handle and deletes it below. The points probe the cut corner
    // (2,2), the rest of the first square (7,7), the second square (25,5) and the gap between them
    // (15,5).
    HRGN h = r.GetHRGN(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(PtInRegion(h, 2, 2));
    EXPECT_TRUE(PtInRegion(h, 7, 7));
    EXPECT_TRUE(PtInRegion(h, 25, 5));
    EXPECT_FALSE(PtInRegion(h, 15, 5));
    DeleteObject(h);
    Region inf;
    EXPECT_TRUE(inf.IsInfinite(nullptr));
    // An infinite region has no GDI counterpart and gives a null handle, so null here does not
    // mean an empty region.
    EXPECT_EQ(inf.GetHRGN(nullptr), nullptr);
    Region fromPath;
    GraphicsPath p;
    p.AddEllipse(0.0f, 0.0f, 10.0f, 10.0f);
    Region e(&p);
    RectF bounds;
    e.GetBounds(&bounds, nullptr);
    EXPECT_NEAR(bounds.Width, 10, 0.01);
    EXPECT_TRUE(e.IsVisible(5.0f, 5.0f));
    // (0.5,0.5) lies inside the bounding box but about 6.4 from the centre of a circle of radius
    // 5, so the test is against the shape and not its bounds.
    EXPECT_FALSE(e.IsVisible(0.5f, 0.5f));
    // many one-pixel runs, as a bitmap's outline is built
    Region runs;
    runs.MakeEmpty();
    // Shifting each row by y % 7 keeps neighbouring runs from merging into one rectangle, so the
    // region really has to hold many pieces.
    for (int y = 0; y < 200; ++y)
        runs.Union(Rect(y % 7, y, 50, 1));
    RectF rb;
    runs.GetBounds(&rb, nullptr);
    EXPECT_EQ(rb.Height, 200.0f);
}

// ---- codecs ----

CLSID EncoderFor(const wchar_t* mime) {
    UINT n = 0, size = 0;
    GetImageEncodersSize(&n, &size);
    std::vector<BYTE> buf(size);
    auto* info = reinterpret_cast<ImageCodecInfo*>(buf.data());
    GetImageEncoders(n, size, info);
    for (UINT i = 0; i < n; ++i)
        if (std::wcscmp(info[i].MimeType, mime) == 0) return info[i].Clsid;
    ADD_FAILURE() << "no encoder";
    return CLSID{};
}

// Encodes into a growing memory stream and returns its bytes. Saving leaves the position behind
// the data, so the stream is rewound before reading; the size comes from Stat.
std::vector<BYTE> Save(Image& img, const wchar_t* mime, const EncoderParameters* params = nullptr) {
    IStream* s = SHCreateMemStream(nullptr, 0);
    CLSID id = EncoderFor(mime);
    EXPECT_EQ(img.Save(s, &id, params), Ok);
    STATSTG st{};
    s->Stat(&st, STATFLAG_NONAME);
    std::vector<BYTE> out(static_cast<size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    s->Read(out.data(), static_cast<ULONG>(out.size()), &got);
    s->Release();
    return out;
}

// SHCreateMemStream copies the bytes, so data may be a temporary, and the test gives up its own
// stream reference straight away. The status is left to the caller, since some tests expect the
// load to fail.
std::unique_ptr<Bitmap> Load(const std::vector<BYTE>& data) {
    IStream* s = SHCreateMemStream(data.data(), static_cast<UINT>(data.size()));
    auto b = std::make_unique<Bitmap>(s);
    s->Release();
    return b;
}

TEST_F(Gdip, CodecsRoundTrip) {
    Bitmap src(5, 3, PixelFormat32bppARGB);
    // Only column 4 is half transparent. The pixel compared later, (2,1), is opaque with red 100,
    // green 100 and blue 30, so a format without alpha can be compared too.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            src.SetPixel(x, y,
                         Color(static_cast<BYTE>(x == 4 ? 128 : 255), static_cast<BYTE>(x * 50),
                               static_cast<BYTE>(y * 100), 30));
    struct Case {
        const wchar_t* mime;
        GUID raw;
        bool exact;
    } cases[] = {{L"image/png", ImageFormatPNG, true},
                 {L"image/bmp", ImageFormatBMP, true},
                 {L"image/jpeg", ImageFormatJPEG, false}};
    for (const Case& k : cases) {
        std::vector<BYTE> data = Save(src, k.mime);
        ASSERT_GT(data.size(), 20u);
        auto back = Load(data);
        ASSERT_EQ(back->GetLastStatus(), Ok);
        EXPECT_EQ(back->GetWidth(), 5u);
        EXPECT_EQ(back->GetHeight(), 3u);
        GUID raw;
        back->GetRawFormat(&raw);
        EXPECT_TRUE(raw == k.raw);
        ARGB want = Pixel(src, 2, 1), got = Pixel(*back, 2, 1);
        if (k.exact) {
            EXPECT_EQ(got, want);
        } else {
            // JPEG is lossy, so red only has to come near its value of 100, and having no alpha,
            // the picture loads as 24-bit.
            EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), static_cast<int>((want >> 16) & 0xFF), 24);
            EXPECT_EQ(back->GetPixelFormat(), PixelFormat24bppRGB);
        }
    }
    auto png = Load(Save(src, L"image/png"));
    EXPECT_EQ(Pixel(*png, 4, 0) >> 24, 128u); // PNG keeps alpha
}

TEST_F(Gdip, JpegQualityAndExifTexts) {
    Bitmap src(64, 64, PixelFormat24bppRGB);
    // Smooth ramps in red and blue with a busy pattern in green give the encoder detail to lose,
    // so the quality setting shows in the file size.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            src.SetPixel(x, y,
                         Color(255, static_cast<BYTE>(x * 4), static_cast<BYTE>((x * y) & 0xFF),
                               static_cast<BYTE>(y * 4)));
    const char make[] = "VekMaker", when[] = "2024:01:02 03:04:05";
    // An ASCII property counts its terminator, which sizeof includes. The item only points to the
    // text, so the array has to stay alive during SetPropertyItem.
    PropertyItem item{PropertyTagEquipMake, sizeof make, PropertyTagTypeASCII, const_cast<char*>(make)};
    ASSERT_EQ(src.SetPropertyItem(&item), Ok);
    PropertyItem date{PropertyTagExifDTOrig, sizeof when, PropertyTagTypeASCII, const_cast<char*>(when)};
    ASSERT_EQ(src.SetPropertyItem(&date), Ok);
    // The size covers the structure and its value: the 8 letters of the make plus the terminator,
    // 9 bytes.
    EXPECT_EQ(src.GetPropertyItemSize(PropertyTagEquipMake), sizeof(PropertyItem) + sizeof make);
    auto withQuality = [&](ULONG q) {
        EncoderParameters p{};
        p.Count = 1;
        p.Parameter[0].Guid = EncoderQuality;
        p.Parameter[0].NumberOfValues = 1;
        p.Parameter[0].Type = EncoderParameterValueTypeLong;
        // Points at the lambda's own parameter, which lives until Save has returned.
        p.Parameter[0].Value = &q;
        return Save(src, L"image/jpeg", &p);
    };
    std::vector<BYTE> low = withQuality(10), high = withQuality(95);
    EXPECT_LT(low.size(), high.size());
    std::string bytes(high.begin(), high.end());
    // The length is given because the marker contains null bytes, at which a plain C string would
    // end.
    EXPECT_NE(bytes.find(std::string("Exif\0\0", 6)), std::string::npos);
    EXPECT_NE(bytes.find("VekMaker"), std::string::npos);
    EXPECT_NE(bytes.find(when), std::string::npos);
}

TEST_F(Gdip, GifFramesHaveTheFixedLayout) {
    Bitmap src(8, 4, PixelFormat32bppARGB);
    Graphics g(&src);
    SolidBrush red(Color(255, 255, 0, 0));
    g.FillRectangle(&red, 0, 0, 4, 4);
    std::vector<BYTE> gif = Save(src, L"image/gif");
    ASSERT_GT(gif.size(), 800u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    // The top bit says that a global table follows, and the low three bits give its size as 2 to
    // the power 7 + 1 = 256 entries.
    EXPECT_EQ(gif[10] & 0x87, 0x87); // a global table of 256 entries
    // 6 bytes of signature, 7 of screen descriptor and 256 * 3 = 768 of colours put the extension
    // at 781. It is 8 bytes long, so the image descriptor follows at 789.
    EXPECT_EQ(gif[781], 0x21);       // graphic control extension
    EXPECT_EQ(gif[782], 0xF9);
    EXPECT_EQ(gif[789], 0x2C);   // the image descriptor
    EXPECT_EQ(gif.back(), 0x3B); // trailer
    auto back = Load(gif);
    ASSERT_EQ(back->GetLastStatus(), Ok);
    EXPECT_EQ((Pixel(*back, 1, 1) >> 16) & 0xFF, 255u);
    EXPECT_EQ((Pixel(*back, 6, 1) >> 16) & 0xFF, 0u);
}

// An animated GIF of a few bytes per frame on a 2048 x 2048 screen: each frame
// decodes to the whole screen (16 MB), so the frames are held to 256 MB in all.
std::vector<BYTE> GdipTinyFramesOnAHugeScreen(int frameCount) {
    std::vector<BYTE> gif = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x08, 0x00, 0x08, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const BYTE loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    gif.insert(gif.end(), std::begin(loop), std::end(loop));
    for (int i = 0; i < frameCount; ++i) {
        const BYTE frame[] = {0x21, 0xF9, 4, 4, 10, 0, 0, 0,                                // 0.1 s each
                              0x2C, static_cast<BYTE>(i), 0, 0, 0, 1, 0, 1, 0, 0,           // 1 x 1 at (i, 0)
                              2, 2, 0x44, 0x01, 0};                                         // its one pixel
        gif.insert(gif.end(), std::begin(frame), std::end(frame));
    }
    gif.push_back(0x3B);
    return gif;
}

TEST_F(Gdip, AnimatedGifFramesKeepToTheDecodeLimit) {
    const std::vector<BYTE> gif = GdipTinyFramesOnAHugeScreen(20);
    // 19 bytes of header and colours, 19 of loop extension, 20 * 23 of frames and the trailer make
    // 499, so the limit below cannot come from the file's size.
    ASSERT_LT(gif.size(), 1024u);
    auto image = Load(gif);
    ASSERT_EQ(image->GetLastStatus(), Ok);
    EXPECT_EQ(image->GetWidth(), 2048u);
    // 2048 * 2048 * 4 bytes are 16 MB per frame and 256 / 16 = 16, so the last 4 of the 20 frames
    // are left out while the load itself still succeeds.
    EXPECT_EQ(image->GetFrameCount(&FrameDimensionTime), 16u); // 16 x 16 MB
}

TEST_F(Gdip, IconsAndBadData) {
    // an icon file holding one 32-bit 2 x 2 image
    std::vector<BYTE> ico = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    // The image data is a 40-byte bitmap header, the pixels and the mask. It starts at offset 22,
    // behind the 6-byte file header and the single 16-byte directory entry.
    std::vector<BYTE> dib(40, 0);
    dib[0] = 40;
    dib[4] = 2;
    dib[8] = 4; // height counts the mask
    dib[12] = 1;
    dib[14] = 32;
    uint32_t px[4] = {0xFF0000FF, 0x8000FF00, 0xFFFF0000, 0x00000000};
    dib.insert(dib.end(), reinterpret_cast<BYTE*>(px), reinterpret_cast<BYTE*>(px) + 16);
    // A mask row has 1 bit per pixel padded to 4 bytes, so two rows take 8.
    dib.insert(dib.end(), 8, 0); // AND mask
    uint32_t bytes = static_cast<uint32_t>(dib.size());
    // Offset 14 is the entry's data size: 40 + 16 + 8 = 64 bytes. It can be filled in only once
    // the image data is complete.
    std::memcpy(&ico[14], &bytes, 4);
    ico.insert(ico.end(), dib.begin(), dib.end());
    auto icon = Load(ico);
    ASSERT_EQ(icon->GetLastStatus(), Ok);
    EXPECT_EQ(icon->GetWidth(), 2u);
    EXPECT_EQ(Pixel(*icon, 0, 0), 0xFFFF0000u); // the DIB's last row is the top
    EXPECT_EQ(Pixel(*icon, 0, 1), 0xFF0000FFu);
    // 64 equal bytes match no image signature, so the load must end in an error; which one is left
    // open.
    std::vector<BYTE> junk(64, 0x42);
    EXPECT_NE(Load(junk)->GetLastStatus(), Ok);
    Bitmap missing(L"/nonexistent/picture.png");
    EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
}

TEST_F(Gdip, PrivateFontCollectionsAddFiles) {
    const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The font may not be installed on the machine, so the test is skipped rather than failed.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no DejaVu font file";
    PrivateFontCollection pfc;
    ASSERT_EQ(pfc.AddFontFile(L"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), Ok);
    EXPECT_GE(pfc.GetFamilyCount(), 1);
    FontFamily fam(L"DejaVu Sans", &pfc);
    EXPECT_EQ(fam.GetLastStatus(), Ok);
    // A private collection holds only what was added to it: Arial must not be found here, although
    // the other tests find it among the installed fonts.
    FontFamily other(L"Arial", &pfc);
    EXPECT_EQ(other.GetLastStatus(), FontFamilyNotFound);
    EXPECT_EQ(pfc.AddFontFile(L"/nonexistent.ttf"), FileNotFound);
}

} // namespace
