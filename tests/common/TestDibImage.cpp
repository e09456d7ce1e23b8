/*
 * Checks CDibImage: creation, pixel access, filling, copying, depth conversion, clipped and
 * transparent blits, tiling, blending and both kinds of stretch. A typical test fills a small
 * source with a known pattern, runs one operation into a target and reads single pixels back,
 * through GetPixel or, at 32 bits, through raw access. Three outcomes are kept apart: work done,
 * success with nothing to do, and failure. Coordinates count from the top left although rows are
 * stored bottom-up.
 */
#include "common/DibImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Distinct colour for every pixel position of a 24-bit image.
COLORREF PatternColour(int x, int y) {
    // Red follows x and green follows y, so a swapped axis or a shifted copy changes the value:
    // (2, 1) gives RGB(15, 13, 11). RGB keeps the low byte of each channel, so red stays distinct
    // only below x = 37, where 37 * 7 + 1 = 260 wraps.
    return RGB(x * 7 + 1, y * 11 + 2, (x * 3 + y * 5) & 0xFF);
}

void FillPattern(CDibImage& image) {
    for (int y = 0; y < static_cast<int>(image.height); ++y)
        for (int x = 0; x < static_cast<int>(image.width); ++x)
            image.SetPixel(x, y, PatternColour(x, y));
}

// Reads the raw pixel with red above green above blue and keeps the fourth byte. A COLORREF has
// red in the low byte, so the two forms must not be compared directly. The position has to lie
// inside the image, because PixelAddress returns null outside it and memcpy would read from there.
uint32_t Pixel32(const CDibImage& image, int x, int y) {
    uint32_t v;
    std::memcpy(&v, image.PixelAddress(x, y), 4);
    return v;
}

void SetPixel32(CDibImage& image, int x, int y, uint32_t v) {
    std::memcpy(image.PixelAddress(x, y), &v, 4);
}

TEST(DibImageCreate, SizesDepthsAndFailures) {
    CDibImage image;
    EXPECT_EQ(image.transparentColor, 0xFF00FFu);
    ASSERT_TRUE(image.Create24(3, 2));
    EXPECT_EQ(image.stride, 12);
    EXPECT_EQ(image.bytesPerPixel, 3);
    EXPECT_EQ(image.colorCount, 0u);
    EXPECT_EQ(image.GetPixel(2, 1), 0u); // zeroed

    // A zero or oversized dimension fails and keeps the previous image.
    image.SetPixel(1, 1, RGB(1, 2, 3));
    // Dimensions have to be checked before the old image is released, or its size and pixel would
    // not survive.
    EXPECT_FALSE(image.Create(0, 5, 24, 0, nullptr));
    EXPECT_FALSE(image.Create(5, 0x7FFFFFFF, 24, 0, nullptr));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.GetPixel(1, 1), RGB(1, 2, 3));

    // An unknown depth fails and leaves the image empty.
    image.transparentColor = 0x123456;
    // An unsupported depth goes further than a bad dimension: pixels, size and the transparent
    // colour all return to those of a new image.
    EXPECT_FALSE(image.Create(4, 4, 2, 0, nullptr));
    EXPECT_EQ(image.bits, nullptr);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.transparentColor, 0xFF00FFu);

    // Rows are padded to four bytes: 33 pixels at 1 bit need 5 bytes and get 8, 5 pixels at 24
    // bits need 15 and get 16. Depths below 8 still report one byte per pixel.
    struct Case {
        int bits, width, stride, bytesPerPixel;
    } cases[] = {{1, 33, 8, 1}, {4, 9, 8, 1}, {8, 5, 8, 1}, {16, 3, 8, 2}, {24, 5, 16, 3}, {32, 3, 12, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_TRUE(image.Create(c.width, 2, c.bits, 0, nullptr));
        EXPECT_EQ(image.stride, c.stride);
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel);
        // A colour count of 0 passed to Create means the full table, for example 16 entries at 4
        // bits.
        EXPECT_EQ(image.colorCount, c.bits <= 8 ? (1u << c.bits) : 0u);
    }
    // A pixel memory beyond what a 32-bit process could map is refused, not attempted.
    EXPECT_FALSE(image.Create(0x7FFFFFFE, 0x7FFFFFFE, 32, 0, nullptr));
}

TEST(DibImagePixels, GetAndSetAtTheEdges) {
    CDibImage image;
    ASSERT_TRUE(image.Create24(4, 3));
    FillPattern(image);
    EXPECT_EQ(image.GetPixel(3, 2), PatternColour(3, 2));
    // 0xFFFFFFFF cannot be a colour, since RGB leaves the top byte zero, so it can serve as the
    // error value.
    EXPECT_EQ(image.GetPixel(4, 0), 0xFFFFFFFFu);
    EXPECT_EQ(image.GetPixel(0, 3), 0xFFFFFFFFu);
    EXPECT_EQ(image.GetPixel(-1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(image.SetPixel(4, 0, 0), 0xFFFFFFFFu);
    // Rows are stored bottom-up, pixels blue-green-red.
    const BYTE* bottomRow = image.bits;
    EXPECT_EQ(bottomRow[0], GetBValue(PatternColour(0, 2)));
    EXPECT_EQ(bottomRow[2], GetRValue(PatternColour(0, 2)));
    EXPECT_EQ(image.PixelAddress(4, 0), nullptr);
    EXPECT_EQ(image.PixelAddress(0, 2), image.bits);

    CDibImage deep;
    ASSERT_TRUE(deep.Create(4, 4, 16, 0, nullptr));
    // 16-bit pixels have no GetPixel or SetPixel support, even at valid positions.
    EXPECT_EQ(deep.GetPixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(deep.SetPixel(0, 0, 0), 0xFFFFFFFFu);

    // RGBQUAD lists blue first, so {255, 128, 1} reads back as RGB(1, 128, 255).
    RGBQUAD palette[3] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {255, 128, 1, 0}};
    CDibImage indexed;
    ASSERT_TRUE(indexed.Create(4, 2, 8, 3, palette));
    EXPECT_EQ(indexed.colorCount, 3u);
    *indexed.PixelAddress(2, 1) = 2;
    EXPECT_EQ(indexed.GetPixel(2, 1), RGB(1, 128, 255));
    // GetPalette takes no length, so the caller provides room for 256 entries, the most an indexed
    // depth can have.
    RGBQUAD copied[256];
    EXPECT_EQ(indexed.GetPalette(copied), 3);
    EXPECT_EQ(copied[1].rgbGreen, 20);
}

TEST(DibImageFill, FillsEveryPixelOfItsDepth) {
    CDibImage image;
    ASSERT_TRUE(image.Create24(5, 3));
    EXPECT_TRUE(image.Fill24(RGB(10, 20, 30)));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.GetPixel(x, y), RGB(10, 20, 30));
    EXPECT_FALSE(image.Fill32(RGB(1, 2, 3)));

    ASSERT_TRUE(image.Create(3, 2, 32, 0, nullptr));
    EXPECT_TRUE(image.Fill32(RGB(10, 20, 30)));
    EXPECT_EQ(Pixel32(image, 2, 1), 0x000A141Eu);
}

TEST(DibImageCopy, CopiesPixelsPaletteAndKey) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(4, 4));
    FillPattern(source);
    source.transparentColor = RGB(1, 2, 3);

    // Same geometry above 8 bits: only the pixels change.
    ASSERT_TRUE(target.Create24(4, 4));
    target.CopyFrom(source);
    EXPECT_EQ(target.GetPixel(3, 3), PatternColour(3, 3));
    EXPECT_EQ(target.transparentColor, 0xFF00FFu);

    // Otherwise the image is made anew with the source's key.
    CDibImage other;
    ASSERT_TRUE(other.Create(2, 2, 32, 0, nullptr));
    other.CopyFrom(source);
    EXPECT_EQ(other.bitCount, 24);
    EXPECT_EQ(other.width, 4u);
    EXPECT_EQ(other.GetPixel(1, 2), PatternColour(1, 2));
    EXPECT_EQ(other.transparentColor, RGB(1, 2, 3));

    RGBQUAD palette[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    CDibImage indexed, indexedCopy;
    ASSERT_TRUE(indexed.Create(8, 1, 1, 2, palette));
    indexedCopy.CopyFrom(indexed);
    EXPECT_EQ(indexedCopy.colorCount, 2u);
    RGBQUAD copied[256];
    indexedCopy.GetPalette(copied);
    EXPECT_EQ(copied[1].rgbRed, 6);

    CDibImage empty;
    // Copying from an image without pixels empties the target instead of leaving the old picture.
    other.CopyFrom(empty);
    EXPECT_EQ(other.bits, nullptr);

    CDibImage like;
    // CreateLike takes depth and palette from the model and the size from its arguments.
    ASSERT_TRUE(like.CreateLike(indexed, 3, 3));
    EXPECT_EQ(like.bitCount, 1);
    EXPECT_EQ(like.colorCount, 2u);
    EXPECT_FALSE(like.CreateLike(empty, 3, 3));
    EXPECT_EQ(like.bits, nullptr);
}

TEST(DibImageConvert, IndexedDepthsExpandThroughThePalette) {
    // Blue i * 16 and green i give each index its own colour, so a misread nibble shows.
    RGBQUAD palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i * 16), static_cast<BYTE>(i), 7, 0};

    // 4 bits, odd width: the last pixel sits in a high nibble.
    CDibImage four;
    ASSERT_TRUE(four.Create(5, 2, 4, 16, palette));
    // Five 4-bit pixels fill two and a half bytes, the left pixel in the high nibble; the low
    // nibble of the third byte is unused.
    const BYTE rows[2][3] = {{0x12, 0x34, 0x50}, {0xAB, 0xCD, 0xE0}};
    std::memcpy(four.PixelAddress(0, 0), rows[0], 3);
    std::memcpy(four.PixelAddress(0, 1), rows[1], 3);
    ASSERT_TRUE(four.ConvertDepth(24));
    EXPECT_EQ(four.bitCount, 24);
    const int expected[2][5] = {{1, 2, 3, 4, 5}, {10, 11, 12, 13, 14}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            const RGBQUAD& e = palette[expected[y][x]];
            EXPECT_EQ(four.GetPixel(x, y), RGB(e.rgbRed, e.rgbGreen, e.rgbBlue)) << x << "," << y;
        }

    // 1 bit, ten pixels: the trailing bits of the second byte count too.
    RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    CDibImage one;
    ASSERT_TRUE(one.Create(10, 1, 1, 2, mono));
    one.PixelAddress(0, 0)[0] = 0xA5; // 1010 0101
    one.PixelAddress(0, 0)[1] = 0x40; // 01
    ASSERT_TRUE(one.ConvertDepth(24));
    const int bitsExpected[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(one.GetPixel(x, 0), bitsExpected[x] ? 0xFFFFFFu : 0u) << x;

    CDibImage eight;
    RGBQUAD palette8[256] = {};
    palette8[200] = RGBQUAD{1, 2, 3, 0};
    ASSERT_TRUE(eight.Create(2, 1, 8, 256, palette8));
    *eight.PixelAddress(1, 0) = 200;
    ASSERT_TRUE(eight.ConvertDepth(24));
    EXPECT_EQ(eight.GetPixel(1, 0), RGB(3, 2, 1));
}

TEST(DibImageConvert, DeepDepthsAndUnsupportedPairs) {
    CDibImage image;
    ASSERT_TRUE(image.Create24(3, 2));
    FillPattern(image);
    image.transparentColor = 0x010203;
    // An unsupported pair of depths reports success, so a caller that needs the new depth has to
    // look at bitCount.
    ASSERT_TRUE(image.ConvertDepth(16)); // not in the table: unchanged
    EXPECT_EQ(image.bitCount, 24);
    EXPECT_EQ(image.transparentColor, 0x010203u);

    ASSERT_TRUE(image.ConvertDepth(32));
    EXPECT_EQ(image.bitCount, 32);
    EXPECT_EQ(image.stride, 12);
    const COLORREF c = PatternColour(2, 1);
    EXPECT_EQ(Pixel32(image, 2, 1), (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    EXPECT_EQ(image.transparentColor, 0xFF00FFu); // made anew

    SetPixel32(image, 0, 0, 0xFF112233);
    ASSERT_TRUE(image.ConvertDepth(24));
    EXPECT_EQ(image.GetPixel(0, 0), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(image.GetPixel(2, 1), c);

    CDibImage deep;
    ASSERT_TRUE(deep.Create(2, 1, 16, 0, nullptr));
    // Little-endian, the pixels are 0x7FFF and 0x001F. A full 5-bit channel must widen to 255, not
    // to 248 as a plain shift by three would give.
    const BYTE pixels[4] = {0xFF, 0x7F, 0x1F, 0x00}; // white, then pure blue (X1R5G5B5)
    std::memcpy(deep.bits, pixels, 4);
    ASSERT_TRUE(deep.ConvertDepth(32));
    EXPECT_EQ(Pixel32(deep, 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(Pixel32(deep, 1, 0), 0x000000FFu);
}

TEST(DibImageBlit, ClipsAgainstBothImagesAndTheClipRectangle) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(6, 4));
    FillPattern(source);
    ASSERT_TRUE(target.Create24(8, 8));

    // A destination x of -3 copies from source x + 3 and three columns fewer.
    ASSERT_TRUE(source.Blit(target, -3, 1, 0, 0, 5, 2));
    // Five columns starting at x = -3 leave two, at x = 0 and 1, so column 2 stays black.
    EXPECT_EQ(target.GetPixel(0, 1), PatternColour(3, 0));
    EXPECT_EQ(target.GetPixel(1, 2), PatternColour(4, 1));
    EXPECT_EQ(target.GetPixel(2, 1), 0u);

    // -1 is the whole source; it is cut at the destination's right and bottom edges.
    CDibImage small;
    ASSERT_TRUE(small.Create24(3, 3));
    ASSERT_TRUE(source.Blit(small, 1, 1, 0, 0, -1, -1));
    // From (1, 1) a 3 by 3 target has room for 2 by 2 pixels; its last one is source (1, 1).
    EXPECT_EQ(small.GetPixel(2, 2), PatternColour(1, 1));
    EXPECT_EQ(small.GetPixel(0, 0), 0u);

    // A negative source point moves the destination instead.
    target.Fill24(0);
    ASSERT_TRUE(source.Blit(target, 0, 0, -2, -1, 3, 3));
    // Source columns -2 and -1 and row -1 do not exist, so one column and two rows remain, drawn
    // from (2, 1) on.
    EXPECT_EQ(target.GetPixel(2, 1), PatternColour(0, 0));
    EXPECT_EQ(target.GetPixel(1, 1), 0u);

    // The clip rectangle limits the destination and moves the source with it.
    target.Fill24(0);
    target.clipEnabled = 1;
    // Right and bottom are exclusive: this lets through just (2, 2) and (3, 2).
    target.clipRect = RECT{2, 2, 4, 3};
    ASSERT_TRUE(source.Blit(target, 0, 0, 0, 0, -1, -1));
    EXPECT_EQ(target.GetPixel(2, 2), PatternColour(2, 2));
    EXPECT_EQ(target.GetPixel(3, 2), PatternColour(3, 2));
    EXPECT_EQ(target.GetPixel(1, 2), 0u);
    EXPECT_EQ(target.GetPixel(2, 3), 0u);
    target.clipRect = RECT{7, 7, 8, 8};
    EXPECT_TRUE(source.Blit(target, 0, 0, 0, 0, 2, 2)); // nothing left to copy
    target.clipEnabled = 0;

    // Nothing to copy succeeds; differing depths fail.
    EXPECT_TRUE(source.Blit(target, 100, 100, 0, 0, 2, 2));
    CDibImage deep;
    ASSERT_TRUE(deep.Create(8, 8, 32, 0, nullptr));
    EXPECT_FALSE(source.Blit(deep, 0, 0, 0, 0, 2, 2));
    // Extreme coordinates neither overflow nor reach outside.
    EXPECT_TRUE(source.Blit(target, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX));
}

TEST(DibImageBlit, EightBitMapsThroughTheNearestPalette) {
    // Source entry 0 is red 250 and entry 1 green 250. Of the target's reds, 254 is 4 away and 255
    // is 5, so index 0 must become 2.
    RGBQUAD sourcePalette[2] = {{0, 0, 250, 0}, {0, 250, 0, 0}};
    RGBQUAD targetPalette[3] = {{0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 254, 0}};
    CDibImage source, target;
    ASSERT_TRUE(source.Create(2, 1, 8, 2, sourcePalette));
    ASSERT_TRUE(target.Create(2, 1, 8, 3, targetPalette));
    source.PixelAddress(0, 0)[0] = 0;
    source.PixelAddress(0, 0)[1] = 1;
    ASSERT_TRUE(source.Blit(target, 0, 0, 0, 0, -1, -1));
    EXPECT_EQ(target.PixelAddress(0, 0)[0], 2); // red 250 is nearest to 254
    EXPECT_EQ(target.PixelAddress(0, 0)[1], 0);

    BYTE map[2];
    RGBQUAD tie[2] = {{10, 10, 10, 0}, {10, 10, 10, 0}};
    RGBQUAD probe[2] = {{10, 10, 10, 0}, {0, 0, 0, 0}};
    // map needs one byte for each source entry. Both candidates are equally far from each probe,
    // so the choice rests on the tie rule alone.
    CDibImage::MapPaletteNearest(probe, 2, tie, 2, map);
    EXPECT_EQ(map[0], 0); // the lowest index wins a tie
    EXPECT_EQ(map[1], 0);
}

TEST(DibImageBlit, TransparentSkipsTheKeyColour) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(3, 1));
    source.SetPixel(0, 0, RGB(255, 0, 255));
    source.SetPixel(1, 0, RGB(1, 2, 3));
    source.SetPixel(2, 0, RGB(255, 0, 254));
    ASSERT_TRUE(target.Create24(3, 1));
    target.Fill24(RGB(9, 9, 9));
    ASSERT_TRUE(source.BlitTransparent(target, 0, 0, 0, 0, -1, -1));
    EXPECT_EQ(target.GetPixel(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(target.GetPixel(1, 0), RGB(1, 2, 3));
    EXPECT_EQ(target.GetPixel(2, 0), RGB(255, 0, 254));

    // 32 bits compare the whole pixel with the key as 0x00RRGGBB.
    CDibImage source32, target32;
    ASSERT_TRUE(source32.Create(2, 1, 32, 0, nullptr));
    ASSERT_TRUE(target32.Create(2, 1, 32, 0, nullptr));
    SetPixel32(source32, 0, 0, 0x00FF00FF);
    SetPixel32(source32, 1, 0, 0x80FF00FF); // a fourth byte makes it another colour
    target32.Fill32(RGB(5, 5, 5));
    ASSERT_TRUE(source32.BlitTransparent(target32, 0, 0, 0, 0, -1, -1));
    EXPECT_EQ(Pixel32(target32, 0, 0), 0x00050505u);
    EXPECT_EQ(Pixel32(target32, 1, 0), 0x80FF00FFu);

    // 8 bits compare the index with the key taken as a number.
    RGBQUAD palette[4] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}};
    CDibImage source8, target8;
    ASSERT_TRUE(source8.Create(2, 1, 8, 4, palette));
    ASSERT_TRUE(target8.Create(2, 1, 8, 4, palette));
    source8.transparentColor = 2;
    source8.PixelAddress(0, 0)[0] = 2;
    source8.PixelAddress(0, 0)[1] = 3;
    ASSERT_TRUE(source8.BlitTransparent(target8, 0, 0, 0, 0, -1, -1));
    EXPECT_EQ(target8.PixelAddress(0, 0)[0], 0);
    EXPECT_EQ(target8.PixelAddress(0, 0)[1], 3);
}

TEST(DibImageTile, RepeatsThePieceAndCutsTheEdges) {
    CDibImage tile, target;
    ASSERT_TRUE(tile.Create24(2, 2));
    FillPattern(tile);
    // The corner in the default key colour is copied like the others in the opaque pass and left
    // out in the transparent one.
    tile.SetPixel(1, 1, RGB(255, 0, 255));
    ASSERT_TRUE(target.Create24(7, 5));
    target.Fill24(RGB(1, 1, 1));
    ASSERT_TRUE(tile.Tile(target, RECT{1, 0, 6, 5}, FALSE, -1, -1, -1, -1));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The pattern starts at the rectangle's left edge, hence x - 1. The rectangle is 5
            // wide, so the third tile is cut to one column.
            const COLORREF expected = (x < 1 || x >= 6) ? RGB(1, 1, 1) : tile.GetPixel((x - 1) % 2, y % 2);
            EXPECT_EQ(target.GetPixel(x, y), expected) << x << "," << y;
        }
    target.Fill24(RGB(1, 1, 1));
    ASSERT_TRUE(tile.Tile(target, RECT{0, 0, 4, 4}, TRUE, 0, 0, 2, 2));
    // The key corner falls on the odd positions, (1, 1) and (3, 3), where the background must
    // remain.
    EXPECT_EQ(target.GetPixel(1, 1), RGB(1, 1, 1));
    EXPECT_EQ(target.GetPixel(3, 3), RGB(1, 1, 1));
    EXPECT_EQ(target.GetPixel(2, 2), tile.GetPixel(0, 0));
    EXPECT_TRUE(tile.Tile(target, RECT{0, 0, 4, 4}, FALSE, 0, 0, 0, 2));
    // A huge rectangle costs no more than the destination.
    EXPECT_TRUE(tile.Tile(target, RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, FALSE, 0, 0, 1, 1));
    EXPECT_EQ(target.GetPixel(6, 4), tile.GetPixel(0, 0));
}

TEST(DibImageBlend, MixesBytesByAlpha) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(2, 2));
    ASSERT_TRUE(target.Create24(3, 3));
    source.Fill24(RGB(200, 100, 0));
    // The expected values follow (source * alpha + target * (255 - alpha)) / 255 rounded down: at
    // 128, red is (25600 + 6350) / 255 = 125 and blue 8890 / 255 = 34, not 35.
    struct Case {
        int alpha;
        COLORREF expected;
    } cases[] = {{255, RGB(200, 100, 0)}, {0, RGB(50, 60, 70)}, {128, RGB(125, 80, 34)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        target.Fill24(RGB(50, 60, 70));
        ASSERT_TRUE(source.Blend(target, c.alpha));
        EXPECT_EQ(target.GetPixel(0, 0), c.expected);
        EXPECT_EQ(target.GetPixel(1, 1), c.expected);
        // The 2 by 2 source is laid over the top-left corner at its own size, so (2, 2) keeps the
        // fill.
        EXPECT_EQ(target.GetPixel(2, 2), RGB(50, 60, 70));
    }
    CDibImage deep;
    ASSERT_TRUE(deep.Create(2, 2, 32, 0, nullptr));
    EXPECT_FALSE(source.Blend(deep, 10));
    CDibImage deepSource;
    ASSERT_TRUE(deepSource.Create(2, 2, 32, 0, nullptr));
    EXPECT_TRUE(deepSource.Blend(deep, 10)); // other depths do nothing
}

TEST(DibImageBlend, DifferentAlphasOnTwoThreadsStayCorrect) {
    // Each thread owns its images, so the two can meet only in state that Blend itself shares
    // between calls. White over black gives the alpha itself in each channel: 40 or 200.
    auto run = [](int alpha, bool* ok) {
        CDibImage source, target;
        source.Create24(64, 64);
        target.Create24(64, 64);
        source.Fill24(RGB(255, 255, 255));
        for (int i = 0; i < 200; ++i) {
            target.Fill24(0);
            source.Blend(target, alpha);
            if (target.GetPixel(63, 63) != RGB(alpha, alpha, alpha)) *ok = false;
        }
    };
    bool ok1 = true, ok2 = true;
    std::thread a(run, 40, &ok1), b(run, 200, &ok2);
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(DibImageStretch, NearestPixelScalesAndClips) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(2, 2));
    FillPattern(source);
    ASSERT_TRUE(target.Create24(4, 4));
    ASSERT_TRUE(source.Stretch(target, 0, 0, -1, -1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(target.GetPixel(x, y), PatternColour(x / 2, y / 2));

    // A rectangle reaching past the destination is cut to it.
    target.Fill24(0);
    ASSERT_TRUE(source.Stretch(target, 2, 3, 100, 100));
    // The scale still comes from the requested 100 by 100: column 3 is one step of 2 / 100 into
    // the source and stays on source pixel 0. Scaling to the two visible columns would give source
    // pixel 1.
    EXPECT_EQ(target.GetPixel(3, 3), PatternColour(0, 0));
    EXPECT_EQ(target.GetPixel(1, 3), 0u);
    EXPECT_EQ(target.GetPixel(3, 2), 0u);

    // Downscale of a bigger image takes every other pixel.
    CDibImage big, half;
    ASSERT_TRUE(big.Create24(8, 6));
    FillPattern(big);
    ASSERT_TRUE(half.Create24(4, 3));
    ASSERT_TRUE(big.Stretch(half, 0, 0, 4, 3));
    EXPECT_EQ(half.GetPixel(3, 2), PatternColour(6, 4));

    // Wholly outside, depth mismatch and a clip rectangle on the destination fail.
    EXPECT_FALSE(source.Stretch(target, 4, 0, 2, 2));
    EXPECT_FALSE(source.Stretch(target, -5, 0, 2, 2));
    CDibImage deep;
    ASSERT_TRUE(deep.Create(4, 4, 32, 0, nullptr));
    EXPECT_FALSE(source.Stretch(deep, 0, 0, -1, -1));
    // Blit honours the clip rectangle; Stretch refuses a target that has one enabled.
    target.clipEnabled = 1;
    EXPECT_FALSE(source.Stretch(target, 0, 0, -1, -1));
    target.clipEnabled = 0;
    // The sums of position and size exceed 32 bits here; the call has to see that the rectangle
    // starts outside the target.
    EXPECT_FALSE(source.Stretch(target, INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX));
}

TEST(DibImageStretch, ThirtyTwoBitsUseTheRectangle) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create(2, 1, 32, 0, nullptr));
    SetPixel32(source, 0, 0, 0x11223344);
    SetPixel32(source, 1, 0, 0x55667788);
    ASSERT_TRUE(target.Create(6, 2, 32, 0, nullptr));
    ASSERT_TRUE(source.Stretch(target, 1, 1, 4, 1));
    EXPECT_EQ(Pixel32(target, 0, 1), 0u);
    EXPECT_EQ(Pixel32(target, 1, 1), 0x11223344u);
    EXPECT_EQ(Pixel32(target, 2, 1), 0x11223344u);
    EXPECT_EQ(Pixel32(target, 4, 1), 0x55667788u);
    EXPECT_EQ(Pixel32(target, 5, 1), 0u);
    EXPECT_EQ(Pixel32(target, 2, 0), 0u);
}

TEST(DibImageStretch, SmoothedStretchMixesNeighbours) {
    CDibImage flat, target;
    ASSERT_TRUE(flat.Create24(5, 4));
    flat.Fill24(RGB(90, 30, 200));
    ASSERT_TRUE(target.Create24(13, 9));
    ASSERT_TRUE(flat.StretchSmoothTo(target));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(target.GetPixel(x, y), RGB(90, 30, 200)) << x << "," << y;

    // Between a black and a white column the values rise monotonically.
    CDibImage edge, wide;
    ASSERT_TRUE(edge.Create24(2, 2));
    edge.SetPixel(1, 0, RGB(255, 255, 255));
    edge.SetPixel(1, 1, RGB(255, 255, 255));
    ASSERT_TRUE(wide.Create24(8, 2));
    // The step is (2 - 1) / 8 of a source pixel, so the last column samples at 0.875 and stays
    // short of the white column. With the weighting spelled out further down, that gives about
    // 214.
    ASSERT_TRUE(edge.StretchSmoothTo(wide));
    EXPECT_EQ(wide.GetPixel(0, 0), 0u); // exactly on a source pixel: copied
    int previous = -1;
    for (int x = 0; x < 8; ++x) {
        const int value = GetRValue(wide.GetPixel(x, 0));
        EXPECT_GE(value, previous) << x;
        EXPECT_LT(value, 255) << x; // sampling stays inside the last column
        previous = value;
    }
    EXPECT_GT(previous, 100);

    // Other depths do nothing; mismatched depths fail.
    CDibImage deep, deepTarget;
    ASSERT_TRUE(deep.Create(2, 2, 32, 0, nullptr));
    ASSERT_TRUE(deepTarget.Create(4, 4, 32, 0, nullptr));
    EXPECT_TRUE(deep.StretchSmooth(deepTarget, 0, 0, -1, -1));
    EXPECT_FALSE(deep.StretchSmooth(target, 0, 0, -1, -1));
}

TEST(DibImageStretch, SmoothedStretchWritesEveryPixelAndHonoursTheCallback) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(37, 23));
    FillPattern(source);
    ASSERT_TRUE(target.Create24(101, 7));
    // The pattern's green stops at 22 * 11 + 2 = 244 for 23 rows, so no mix of its pixels reaches
    // 254, and a pixel still in this colour was not written.
    target.Fill24(RGB(1, 254, 3));
    ASSERT_TRUE(source.StretchSmoothTo(target));
    int untouched = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 101; ++x)
            untouched += target.GetPixel(x, y) == RGB(1, 254, 3);
    EXPECT_EQ(untouched, 0);

    struct Progress {
        int calls = 0;
        int stopAt = 3;
    };
    // A static is reachable without a capture, which a lambda must avoid to convert to a plain
    // function pointer. It outlives the test, hence the reset below.
    static Progress progress;
    progress = Progress{};
    source.progressCallback = [](int row, int total, LONG user) {
        EXPECT_EQ(user, 77);
        EXPECT_EQ(total, 7);
        ++progress.calls;
        // A nonzero result stops the stretch, which then returns false: rows 0 to 3 make four
        // calls.
        return row == progress.stopAt ? 1 : 0;
    };
    source.callbackUser = 77;
    EXPECT_FALSE(source.StretchSmooth(target, 0, 0, -1, -1));
    EXPECT_EQ(progress.calls, 4);
    progress.stopAt = -1;
    progress.calls = 0;
    EXPECT_TRUE(source.StretchSmooth(target, 0, 0, -1, -1));
    EXPECT_EQ(progress.calls, 7);
    // A rectangle past the bottom-right corner is cut to the destination.
    source.progressCallback = nullptr;
    EXPECT_TRUE(source.StretchSmooth(target, 90, 5, 500, 500));
}

// Where the four neighbours are alike the quotient is whole: every level of
// every channel must come out unchanged (a division by a rounded reciprocal
// without care lands one below).
TEST(DibImageStretch, SmoothedStretchKeepsFlatColoursExactly) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(37, 23));
    ASSERT_TRUE(target.Create24(61, 19));
    // Mismatches are counted, since an expectation for each pixel could print up to 296,704
    // messages over the 256 rounds.
    int wrong = 0;
    for (int v = 0; v < 256; ++v) {
        // v, 255 - v and v ^ 0x5A each run through all 256 levels, so one loop covers the three
        // channels.
        const COLORREF colour = RGB(v, 255 - v, v ^ 0x5A);
        source.Fill24(colour);
        ASSERT_TRUE(source.StretchSmoothTo(target));
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 61; ++x)
                wrong += target.GetPixel(x, y) != colour;
    }
    EXPECT_EQ(wrong, 0);
}

// The smoothed stretch against the weighting written out plainly (integer
// divisions for the weights and the channels), on noise at odd sizes both ways.
TEST(DibImageStretch, SmoothedStretchMatchesThePlainWeightingBitForBit) {
    std::mt19937 random(5);
    const struct {
        int sw, sh, dw, dh;
    } cases[] = {{7, 5, 17, 9}, {13, 11, 5, 3}, {3, 2, 31, 29}, {101, 37, 64, 100}, {2, 9, 3, 3},
                 {41, 21, 80, 40}}; // the last: every other pixel of every other row lies on a source pixel
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        CDibImage source, target;
        ASSERT_TRUE(source.Create24(c.sw, c.sh));
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x)
                source.SetPixel(x, y, random() & 0xFFFFFF);
        ASSERT_TRUE(target.Create24(c.dw, c.dh));
        ASSERT_TRUE(source.StretchSmoothTo(target));
        // Positions are 16.16 fixed point, with the step truncated: 7 to 17 columns gives 6 / 17 *
        // 65536 = 23130. The last column sits at 16 * 23130 = 370080, source pixel 5 and a
        // fraction of 42400.
        const auto xStep = static_cast<uint32_t>(static_cast<double>(c.sw - 1) / c.dw * 65536.0);
        const auto yStep = static_cast<uint32_t>(static_cast<double>(c.sh - 1) / c.dh * 65536.0);
        int wrong = 0;
        for (int r = 0; r < c.dh; ++r) {
            const uint32_t yPosition = r * yStep;
            // The upper half is the source row and the lower half the fraction; both rows are held
            // inside the image.
            const int y0 = std::min<int>(yPosition >> 16, c.sh - 1), y1 = std::min(y0 + 1, c.sh - 1);
            const uint32_t fy = yPosition & 0xFFFF;
            for (int col = 0; col < c.dw; ++col) {
                const uint32_t xPosition = col * xStep;
                const int x0 = std::min<int>(xPosition >> 16, c.sw - 1), x1 = std::min(x0 + 1, c.sw - 1);
                const uint32_t fx = xPosition & 0xFFFF;
                const COLORREF n[4] = {source.GetPixel(x0, y0), source.GetPixel(x1, y0), source.GetPixel(x0, y1),
                                       source.GetPixel(x1, y1)};
                // Half the horizontal plus vertical distance to each neighbour, in the order of n.
                // With both fractions at 32768 all four are 32768 and the result is a plain
                // average.
                const uint32_t distance[4] = {(fx + fy) / 2, (65536 - fx + fy) / 2, (fx + 65536 - fy) / 2,
                                              (65536 - fx + 65536 - fy) / 2};
                COLORREF expected = 0;
                // A zero distance is a position on, or within rounding of, a source pixel. That
                // pixel is copied, which also keeps the weight below from dividing by zero.
                const uint32_t* zero = std::find(distance, distance + 4, 0u);
                if (zero != distance + 4) {
                    expected = n[zero - distance];
                } else {
                    // At distance 1 a weight is 16777216, and times 255 it nearly fills 32 bits,
                    // so the sums need 64.
                    uint64_t sum = 0, channel[3] = {};
                    for (int i = 0; i < 4; ++i) {
                        // Nearer pixels weigh more: 512 at distance 32768, 256 at the greatest
                        // distance, 65536, so sum cannot be zero.
                        const uint64_t weight = 0x1000000u / distance[i];
                        sum += weight;
                        for (int k = 0; k < 3; ++k)
                            channel[k] += weight * ((n[i] >> (8 * k)) & 0xFF);
                    }
                    expected = RGB(channel[0] / sum, channel[1] / sum, channel[2] / sum);
                }
                wrong += target.GetPixel(col, r) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DibImageStretch, FitsSize) {
    CDibImage image;
    ASSERT_TRUE(image.Create24(4, 3));
    // Both dimensions have to fit, the exact size included; 5 by 1 fails on its width alone, and a
    // negative size does not fit.
    EXPECT_TRUE(image.FitsSize(4, 3));
    EXPECT_TRUE(image.FitsSize(0, 0));
    EXPECT_FALSE(image.FitsSize(5, 1));
    EXPECT_FALSE(image.FitsSize(-1, 1));
}

} // namespace
