// Bitmaps of the program's resources loaded into the DIB image.

#include "common/DibImage.h"

#include "FixtureTools.h"

#include "platform/ui/WinResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using fixture::Bytes;

// Each test registers file bytes as a bitmap resource, loads them through CDibImage::LoadResource
// and checks what the image then holds. The good bytes come from a round trip: a source image is
// filled, Saved writes it into the scratch folder, and the bytes read back go into the resource
// table. That table outlives a test body, so TearDown clears it and no test can find a bitmap
// registered by another.
class DibImageResource : public ::testing::Test {
protected:
    void TearDown() override { vek::ui::ClearResources(); }
    // The file bytes an image saves as (BMP or PNG).
    Bytes Saved(CDibImage& image, bool png) {
        std::string file = dir / (png ? "r.png" : "r.bmp");
        std::wstring wide = fixture::Wide(file);
        EXPECT_TRUE(png ? image.SavePngToFile(wide.c_str()) : image.SaveBmp(wide.c_str()));
        return fixture::ReadBytes(file);
    }
    // Neighbouring columns differ by 40 in red and rows by 60 in green, so a flipped or shifted
    // picture fails the comparison. Pixel (4, 2) gives RGB(163, 130, 102). Green turns negative
    // from y = 5 on, so keep painted images at five rows or fewer.
    static COLORREF Colour(int x, int y) { return RGB(40 * x + 3, 250 - 60 * y, 17 * (x + y)); }
    static void Paint(CDibImage& image) {
        for (int y = 0; y < int(image.height); ++y)
            for (int x = 0; x < int(image.width); ++x)
                image.SetPixel(x, y, Colour(x, y));
    }
    fixture::ScratchDir dir;
};

TEST_F(DibImageResource, TrueColourBitmapsLoadBottomUpWithTheirPixels) {
    // A BMP keeps its depth; a PNG comes as a 32-bit picture, top-down in the
    // drawing layer, and must still read the right way up.
    const struct {
        bool png;
        int depth;
    } cases[] = {{false, 24}, {true, 32}};
    for (const auto& c : cases) {
        CDibImage source;
        ASSERT_TRUE(source.Create24(5, 3));
        Paint(source);
        vek::ui::RegisterBitmapResource(MAKEINTRESOURCEW(310), Saved(source, c.png));
        CDibImage image;
        ASSERT_TRUE(image.LoadResource(MAKEINTRESOURCEW(310), nullptr)) << c.png;
        EXPECT_EQ(image.width, 5u);
        EXPECT_EQ(image.height, 3u);
        EXPECT_EQ(image.bitCount, c.depth);
        EXPECT_EQ(image.bytesPerPixel, c.depth / 8);
        // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, rounded up to
        // 16, while 5 of 4 bytes make exactly 20.
        EXPECT_EQ(image.stride, c.depth == 24 ? 16 : 20);
        EXPECT_EQ(image.colorCount, 0u);
        ASSERT_NE(image.bitmap, nullptr);
        BITMAP bm{};
        ASSERT_EQ(GetObjectW(image.bitmap, sizeof bm, &bm), int(sizeof bm));
        EXPECT_EQ(bm.bmBits, image.bits) << "the pixels are the section's";
        if (c.depth == 32) {
            ASSERT_TRUE(image.ConvertDepth(24));
        }
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(image.GetPixel(x, y), Colour(x, y)) << c.png << " " << x << "," << y;
    }
}

TEST_F(DibImageResource, PalettedBitmapKeepsItsColourTable) {
    RGBQUAD palette[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 200, 0, 0}, {10, 20, 230, 0}};
    CDibImage source;
    ASSERT_TRUE(source.Create(4, 2, 8, 4, palette));
    const BYTE indexes[2][4] = {{0, 1, 2, 3}, {3, 3, 1, 0}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(source.PixelAddress(0, y), indexes[y], 4);
    vek::ui::RegisterBitmapResource(L"Logo", Saved(source, false));

    CDibImage image;
    ASSERT_TRUE(image.LoadResource(L"LOGO", nullptr)) << "names compare without case";
    EXPECT_EQ(image.bitCount, 8);
    // The source was created with four colours, but the loaded image reports a full 8-bit table;
    // only the four entries that were set are compared.
    EXPECT_EQ(image.colorCount, 256u);
    EXPECT_EQ(image.bytesPerPixel, 1);
    RGBQUAD entries[256];
    ASSERT_EQ(image.GetPalette(entries), 256);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].rgbBlue, palette[i].rgbBlue) << i;
        EXPECT_EQ(entries[i].rgbGreen, palette[i].rgbGreen) << i;
        EXPECT_EQ(entries[i].rgbRed, palette[i].rgbRed) << i;
    }
    // RGBQUAD stores blue first, so index 1, {255, 0, 0, 0}, reads back as RGB(0, 0, 255), and
    // index 3, {10, 20, 230, 0}, as RGB(230, 20, 10).
    EXPECT_EQ(image.GetPixel(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(image.GetPixel(0, 1), RGB(230, 20, 10));
    EXPECT_EQ(image.GetPixel(2, 1), RGB(0, 0, 255));
}

TEST_F(DibImageResource, MissingOrBrokenResourceLeavesTheImageEmpty) {
    // The signature is right, but five bytes cannot hold even the 14-byte BMP file header.
    vek::ui::RegisterBitmapResource(MAKEINTRESOURCEW(311), Bytes{'B', 'M', 1, 2, 3});
    const LPCWSTR names[] = {MAKEINTRESOURCEW(312), L"NoSuchBitmap", MAKEINTRESOURCEW(311), nullptr};
    for (LPCWSTR name : names) {
        CDibImage image;
        // The image starts with content, so the checks below prove that a failed load discards the
        // old bitmap.
        ASSERT_TRUE(image.Create24(8, 8));
        EXPECT_FALSE(image.LoadResource(name, nullptr));
        EXPECT_EQ(image.bits, nullptr);
        EXPECT_EQ(image.bitmap, nullptr);
        EXPECT_EQ(image.width, 0u);
    }
}

} // namespace
