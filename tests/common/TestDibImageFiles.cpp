/*
 * Checks how the image reads and writes BMP, PNG and JPEG data. The helpers build inputs as bytes,
 * parse what the outside tools print, and read stored pixels through PixelAddress so that results
 * can be compared exactly. BMP and JPEG are tested in both directions, from memory and through
 * files, while PNG is only written and then read back with libpng. Broken input is part of each
 * loading group: a refused load must leave the image without pixels, while some damaged files
 * still give a picture of the right size. Parts that need a command-line tool are skipped when it
 * is not installed.
 */
#include "common/DibImage.h"

#include "FixtureTools.h"

#include "platform/core/Files.h"
#include "platform/core/Handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <png.h>

namespace {

using fixture::Bytes;

// Bytes in PPM order, red first, the reverse of the order in a DIB. GoogleTest needs the
// comparison operator for ASSERT_EQ.
struct Rgb {
    BYTE r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A picture with many colours that lines up with no power of two.
std::vector<Rgb> PatternPixels(int width, int height, int colours) {
    std::vector<Rgb> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The index stays below colours, which bounds the number of different colours and so
            // lets a picture fit a palette. With 8 colours, x = 2 and y = 1 give 11 % 8 = 3 and
            // the colour (111, 17, 176).
            const int i = (x * 3 + y * 5) % colours;
            pixels.push_back(Rgb{static_cast<BYTE>((i * 37) % 256), static_cast<BYTE>((i * 91) % 256),
                                 static_cast<BYTE>((i * 53 + 17) % 256)});
        }
    return pixels;
}

// Builds a binary PPM: a text header, then three bytes per pixel without row padding. The maximum
// of 255 means one byte per sample.
Bytes Ppm(int width, int height, const std::vector<Rgb>& pixels) {
    Bytes out;
    fixture::Append(out, "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    for (const auto& p : pixels) {
        out.push_back(p.r);
        out.push_back(p.g);
        out.push_back(p.b);
    }
    return out;
}

// Reads a binary PPM as written by djpeg.
bool ParsePpm(const Bytes& data, int& width, int& height, std::vector<Rgb>& pixels) {
    // The copy gives sscanf a terminated string, which the raw bytes are not, and 64 bytes are
    // plenty for the short header.
    std::string header(data.begin(), data.begin() + std::min<size_t>(data.size(), 64));
    int maxValue = 0, consumed = 0;
    // %n stores how many characters were read but does not count as a converted field, so a good
    // header still returns 3.
    if (std::sscanf(header.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3)
        return false;
    // Exactly one whitespace byte separates the maximum value from the pixels. For "P6 64 48 255"
    // consumed is 12 and the pixels start at 13.
    const size_t start = static_cast<size_t>(consumed) + 1;
    // Checked before the loop, which reads three bytes at a time without looking at the size
    // again.
    if (data.size() < start + static_cast<size_t>(width) * height * 3) return false;
    pixels.clear();
    for (size_t i = start; i < start + static_cast<size_t>(width) * height * 3; i += 3)
        pixels.push_back(Rgb{data[i], data[i + 1], data[i + 2]});
    return true;
}

Rgb PixelOf(const CDibImage& image, int x, int y) {
    // Only for 24 and 32 bits per pixel, where the bytes are stored blue, green, red.
    const BYTE* p = image.PixelAddress(x, y);
    return Rgb{p[2], p[1], p[0]};
}

// Builds a BMP from a 14-byte file header, a 40-byte info header, the palette and the pixels. The
// pixel bytes go in as given, so callers must supply rows already padded to four bytes, or
// run-length codes. The colour count field stays zero, which leaves the pixel offset as the only
// hint of the palette's length.
Bytes MakeBmp(int width, int height, int bits, uint32_t compression, const std::vector<RGBQUAD>& palette,
              const Bytes& pixels, uint32_t sizeImage = 0) {
    Bytes b(14 + 40, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The pixels follow the palette directly: 54 without one, 54 + 250 * 4 = 1054 with 250
    // entries.
    const uint32_t offset = static_cast<uint32_t>(54 + palette.size() * 4);
    fixture::PutU32(b, 2, offset + static_cast<uint32_t>(pixels.size()));
    fixture::PutU32(b, 10, offset);
    fixture::PutU32(b, 14, 40);
    fixture::PutU32(b, 18, static_cast<uint32_t>(width));
    // The cast keeps the bit pattern of a negative height, which is how a BMP marks rows stored
    // top to bottom.
    fixture::PutU32(b, 22, static_cast<uint32_t>(height));
    fixture::PutU16(b, 26, 1);
    fixture::PutU16(b, 28, static_cast<uint32_t>(bits));
    fixture::PutU32(b, 30, compression);
    fixture::PutU32(b, 34, sizeImage);
    for (const auto& q : palette) {
        b.push_back(q.rgbBlue);
        b.push_back(q.rgbGreen);
        b.push_back(q.rgbRed);
        b.push_back(0);
    }
    fixture::Append(b, pixels);
    return b;
}

std::vector<RGBQUAD> GreyPalette(int count) {
    std::vector<RGBQUAD> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back(RGBQUAD{static_cast<BYTE>(i * 10), static_cast<BYTE>(i), 1, 0});
    return palette;
}

int Index8(const CDibImage& image, int x, int y) {
    return *image.PixelAddress(x, y);
}
int Index4(const CDibImage& image, int x, int y) {
    // Two pixels share a byte, and the left one, with even x, is in the high half.
    const BYTE b = *image.PixelAddress(x, y);
    return (x & 1) ? (b & 0x0F) : (b >> 4);
}

// ---- BMP ---------------------------------------------------------------------------

TEST(DibImageBmp, RefusesShortAndForeignData) {
    CDibImage image;
    // Two rows of 6 bytes padded to 8 make the 16 pixel bytes. This file must load first, so that
    // the refusals below can be put down to the one field each copy changes.
    Bytes valid = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0x7F));
    ASSERT_TRUE(image.LoadBmp(valid.data(), static_cast<DWORD>(valid.size())));

    struct Case {
        const char* what;
        Bytes data;
    };
    Bytes wrongMagic = valid;
    wrongMagic[0] = 'X';
    Bytes offsetPastEnd = valid;
    // The offset equals the file size, so not a single pixel byte lies behind it.
    fixture::PutU32(offsetPastEnd, 10, static_cast<uint32_t>(valid.size()));
    Bytes coreHeader = valid;
    fixture::PutU32(coreHeader, 14, 12);
    Bytes twoBits = MakeBmp(2, 2, 2, 0, GreyPalette(4), Bytes(8, 0));
    Bytes zeroWidth = MakeBmp(0, 2, 24, 0, {}, Bytes(16, 0));
    Bytes minHeight = valid;
    // Read as a signed number this is the smallest int, and its positive counterpart does not fit
    // in an int, so no row count can be made from it.
    fixture::PutU32(minHeight, 22, 0x80000000u);
    // The first and last cases cut the file at 14 and at 40 bytes, both before the info header
    // ends at 54.
    const Case cases[] = {{"fourteen bytes", Bytes(valid.begin(), valid.begin() + 14)},
                          {"magic", wrongMagic},
                          {"offset past the end", offsetPastEnd},
                          {"12-byte header", coreHeader},
                          {"2 bits per pixel", twoBits},
                          {"zero width", zeroWidth},
                          {"smallest height", minHeight},
                          {"header only", Bytes(valid.begin(), valid.begin() + 40)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(image.LoadBmp(c.data.data(), static_cast<DWORD>(c.data.size())));
        EXPECT_EQ(image.bits, nullptr);
    }
    // A null pointer is refused even though the length claims data.
    EXPECT_FALSE(image.LoadBmp(nullptr, 100));
}

TEST(DibImageBmp, ShortPixelDataGivesTheRightSizeWithZeroPixels) {
    CDibImage image;
    // The header declares more image bytes than follow.
    Bytes declared = MakeBmp(4, 4, 24, 0, {}, Bytes(48, 0x55), 1000);
    // All 48 bytes for four 12-byte rows are present, but the declared 1000 are not. The load
    // succeeds with the right size and copies none of them.
    ASSERT_TRUE(image.LoadBmp(declared.data(), static_cast<DWORD>(declared.size())));
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_EQ(image.GetPixel(1, 1), 0u);
    // No declared size, and fewer bytes than the rows need.
    Bytes undeclared = MakeBmp(4, 4, 24, 0, {}, Bytes(20, 0x55));
    ASSERT_TRUE(image.LoadBmp(undeclared.data(), static_cast<DWORD>(undeclared.size())));
    // Row 3 is the bottom row and comes first in the file, so the 20 bytes would have covered this
    // pixel. It is still zero, so nothing is copied in part.
    EXPECT_EQ(image.GetPixel(0, 3), 0u);
    // An unknown compression leaves the pixels zero too.
    Bytes bitFields = MakeBmp(2, 2, 32, 3, {}, Bytes(16, 0x55));
    // The 16 bytes would be enough for 2 x 2 pixels of four bytes, so only the compression value 3
    // keeps them from being copied.
    ASSERT_TRUE(image.LoadBmp(bitFields.data(), static_cast<DWORD>(bitFields.size())));
    EXPECT_EQ(image.bitCount, 32);
    EXPECT_EQ(image.PixelAddress(0, 0)[0], 0);
}

TEST(DibImageBmp, TopDownRowsAreTurnedOver) {
    // 2 x 2, 24 bits, first stored row is the top one.
    Bytes rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    Bytes file = MakeBmp(2, -2, 24, 0, {}, rows);
    CDibImage image;
    ASSERT_TRUE(image.LoadBmp(file.data(), static_cast<DWORD>(file.size())));
    EXPECT_EQ(image.height, 2u);
    // The first stored bytes 1, 2, 3 are blue, green and red of the top left pixel. Had the rows
    // not been turned over, this pixel would show 7, 8, 9.
    EXPECT_EQ(image.GetPixel(0, 0), RGB(3, 2, 1));
    EXPECT_EQ(image.GetPixel(1, 1), RGB(12, 11, 10));
    // Run-length data cannot be top-down: the pixels stay zero.
    Bytes rle = MakeBmp(2, -2, 8, 1, GreyPalette(2), Bytes{2, 1, 0, 1});
    ASSERT_TRUE(image.LoadBmp(rle.data(), static_cast<DWORD>(rle.size())));
    // Decoded bottom-up, the run of two would have put index 1 here, so a zero shows that the
    // stream was left alone.
    EXPECT_EQ(Index8(image, 0, 1), 0);
}

TEST(DibImageBmp, RunLengthCodesOfBothDepths) {
    // 8 bits, 5 x 3, bottom row first: a run, an absolute run (padded), end of
    // line; a delta; end of bitmap.
    Bytes rle8 = {3, 7, 0, 3, 1, 2, 9, 0, // row 0: 7 7 7, then 1 2 9 cut at the fifth pixel
                  0, 0,                   // end of line
                  0, 2, 2, 1,             // move two right and one up: row 2, x 2
                  2, 4,                   // 4 4
                  0, 1};
    CDibImage image;
    Bytes file8 = MakeBmp(5, 3, 8, 1, GreyPalette(10), rle8);
    ASSERT_TRUE(image.LoadBmp(file8.data(), static_cast<DWORD>(file8.size())));
    // Codes start at the bottom row, which is y = 2 in the image. The absolute run has room for
    // two of its three pixels, and the 9 is dropped without moving into the next row.
    const int bottom[5] = {7, 7, 7, 1, 2};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(Index8(image, x, 2), bottom[x]) << x;
    // The delta jumps over this row, and skipped pixels keep index 0.
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(Index8(image, x, 1), 0) << x;
    // After the end of line the position is x 0 in the middle row. Moving two right and one up
    // puts the run of two 4s at x 2 and 3 of the top row.
    const int top[5] = {0, 0, 4, 4, 0};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(Index8(image, x, 0), top[x]) << x;

    // 4 bits: runs alternate the two nibbles; absolute runs hold two pixels a byte.
    Bytes rle4 = {5, 0x12,             // 1 2 1 2 1
                  0, 0,                //
                  0, 3,    0x34, 0x50, // 3 4 5 (two bytes, already even)
                  0, 1};
    // Compression 2 is the 4-bit run-length form, while the 8-bit form above is 1.
    Bytes file4 = MakeBmp(5, 2, 4, 2, GreyPalette(16), rle4);
    ASSERT_TRUE(image.LoadBmp(file4.data(), static_cast<DWORD>(file4.size())));
    // The byte 0x12 repeats as 1, 2, 1, 2, 1 for the run of five. The absolute run takes 3, 4, 5
    // from its two bytes and ignores the last half byte.
    const int row0[5] = {1, 2, 1, 2, 1}, row1[5] = {3, 4, 5, 0, 0};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(Index4(image, x, 1), row0[x]) << x;
        EXPECT_EQ(Index4(image, x, 0), row1[x]) << x;
    }
}

TEST(DibImageBmp, HostileRunLengthsStayInsideTheImage) {
    // Each stream tries to write past a row, the image or the data; the pixels
    // inside come out as far as the data goes, nothing is written outside.
    const std::vector<Bytes> streams = {
        {255, 9, 255, 9, 255, 9},       // runs far past the row, never ended
        {0, 2, 255, 255, 1, 1},         // delta beyond the image, then a run
        {0, 255, 1, 2, 3},              // absolute run longer than the data
        {0, 2, 1},                      // delta cut short
        {1},                            // a single byte
        {0, 0, 0, 0, 0, 0, 0, 0, 2, 9}, // more lines than the image has
    };
    // The same streams run through both decoders, since a count means pixels in each but the bytes
    // behind it are used differently.
    for (bool fourBit : {false, true}) {
        for (size_t i = 0; i < streams.size(); ++i) {
            SCOPED_TRACE(std::to_string(i) + (fourBit ? " rle4" : " rle8"));
            Bytes file = MakeBmp(3, 2, fourBit ? 4 : 8, fourBit ? 2 : 1, GreyPalette(16), streams[i]);
            CDibImage image;
            // A damaged stream is not a refused file: the load still succeeds, with the size from
            // the header.
            ASSERT_TRUE(image.LoadBmp(file.data(), static_cast<DWORD>(file.size())));
            EXPECT_EQ(image.width, 3u);
        }
    }
    Bytes file = MakeBmp(3, 2, 8, 1, GreyPalette(16), streams[0]);
    CDibImage image;
    ASSERT_TRUE(image.LoadBmp(file.data(), static_cast<DWORD>(file.size())));
    // The first run of 255 fills the three pixels of the bottom row and the surplus is dropped. No
    // end of line follows, so the later runs add nothing either.
    EXPECT_EQ(Index8(image, 2, 1), 9);
    EXPECT_EQ(Index8(image, 0, 0), 0); // the run did not wrap into the next row
}

TEST(DibImageBmp, PaletteIsBoundedByTheDepth) {
    // A pixel offset far behind the header would describe 1000 palette entries.
    Bytes file = MakeBmp(2, 1, 8, 0, GreyPalette(250), Bytes(4, 3));
    // Keeps the headers and the 250 real entries, fills with zeros up to 4000 palette bytes, then
    // adds one row of index 3.
    Bytes padded(file.begin(), file.begin() + 54 + 250 * 4);
    padded.resize(54 + 4000, 0);
    padded.insert(padded.end(), 4, 3);
    // (4054 - 54) / 4 gives 1000 entries, far more than an 8-bit image can address, so the count
    // must stop at 256.
    fixture::PutU32(padded, 10, 54 + 4000);
    CDibImage image;
    ASSERT_TRUE(image.LoadBmp(padded.data(), static_cast<DWORD>(padded.size())));
    EXPECT_EQ(image.colorCount, 256u);
    // Both pixels use index 3, which shows that the pixels were taken from the new offset and the
    // palette from behind the header.
    EXPECT_EQ(image.GetPixel(1, 0), RGB(1, 3, 30));

    Bytes one = MakeBmp(8, 1, 1, 0, GreyPalette(16), Bytes{0x80, 0, 0, 0});
    ASSERT_TRUE(image.LoadBmp(one.data(), static_cast<DWORD>(one.size())));
    // The file holds 16 entries, but one bit can only choose between two.
    EXPECT_EQ(image.colorCount, 2u);
}

TEST(DibImageBmp, FilesWrittenByImageMagick) {
    if (!fixture::ImageMagickAvailable()) GTEST_SKIP() << "ImageMagick is not installed";
    fixture::ScratchDir dir;
    // The options go to convert; the last three fields say what its output must look like before
    // the case counts.
    struct Case {
        const char* name;
        int colours;
        std::vector<std::string> options;
        int bits;
        uint32_t compression;
        uint32_t headerSize;
    } cases[] = {
        {"mono", 2, {"-type", "bilevel", "-compress", "None"}, 1, 0, 40},
        {"sixteen", 8, {"-type", "palette", "-compress", "None"}, 4, 0, 40},
        {"palette", 40, {"-type", "palette", "-compress", "None"}, 8, 0, 40},
        {"rle8", 40, {"-type", "palette", "-compress", "RLE"}, 8, 1, 40},
        {"rle8v5", 40, {"-type", "palette", "-compress", "RLE"}, 8, 1, 124},
        {"truecolour", 40, {"-compress", "None"}, 24, 0, 40},
        {"alpha", 40, {"-alpha", "set", "-define", "bmp3:alpha=true"}, 32, 0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With 13 pixels a row needs padding at 1, 4, 8 and 24 bits, for example 39 bytes padded
        // to 40, so a wrong stride would show as shifted pixels.
        const int width = 13, height = 9;
        std::vector<Rgb> pixels = PatternPixels(width, height, c.colours);
        // With two colours the pattern has red 0 or 37. The odd one becomes white and the other
        // black, so the bilevel conversion has nothing to decide.
        if (c.colours == 2)
            for (auto& p : pixels)
                p = (p.r & 1) ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        const std::string source = dir / (std::string(c.name) + ".ppm");
        const std::string target = dir / (std::string(c.name) + ".bmp");
        ASSERT_TRUE(fixture::WriteBytes(source, Ppm(width, height, pixels)));
        std::vector<std::string> args = {"convert", source};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The BMP3 prefix asks for the 40-byte header and plain BMP for the longer one. With 124
        // header bytes the palette starts at 138 and not at 54.
        args.push_back(std::string(c.headerSize == 40 ? "BMP3:" : "BMP:") + target);
        ASSERT_EQ(fixture::RunTool(args), 0);
        const Bytes file = fixture::ReadBytes(target);
        ASSERT_GT(file.size(), 54u);
        // The fixture must be what the case is about.
        ASSERT_EQ(file[28], c.bits);
        ASSERT_EQ(file[30], c.compression);
        ASSERT_EQ(file[14], c.headerSize);

        CDibImage image;
        ASSERT_TRUE(image.LoadBmp(file.data(), static_cast<DWORD>(file.size())));
        ASSERT_EQ(image.width, static_cast<DWORD>(width));
        ASSERT_EQ(image.height, static_cast<DWORD>(height));
        ASSERT_EQ(image.bitCount, c.bits);
        // PixelOf needs three bytes per pixel, so the other depths are converted first. For
        // indexed images this also checks the palette.
        if (c.bits != 24) {
            ASSERT_TRUE(image.ConvertDepth(24));
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(PixelOf(image, x, y), pixels[static_cast<size_t>(y) * width + x]) << x << "," << y;
    }
}

TEST(DibImageBmp, SavedFilesAndTheirLayout) {
    fixture::ScratchDir dir;
    CDibImage image;
    ASSERT_TRUE(image.Create(3, 2, 32, 0, nullptr));
    image.Fill32(RGB(10, 20, 30));
    const std::string deepPath = dir / "deep.bmp";
    ASSERT_TRUE(image.SaveBmp(fixture::Wide(deepPath).c_str()));
    Bytes deep = fixture::ReadBytes(deepPath);
    // Saving drops the fourth byte of each pixel: 3 * 3 = 9 bytes padded to 12, times two rows,
    // behind 54 header bytes.
    ASSERT_EQ(deep.size(), 54u + 12 * 2);
    EXPECT_EQ(deep[28], 24);
    EXPECT_EQ(deep[10], 54);
    CDibImage back;
    ASSERT_TRUE(back.LoadBmp(deep.data(), static_cast<DWORD>(deep.size())));
    EXPECT_EQ(back.bitCount, 24);
    EXPECT_EQ(back.GetPixel(2, 1), RGB(10, 20, 30));
    EXPECT_EQ(image.bitCount, 32); // the image itself is unchanged

    RGBQUAD palette[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    ASSERT_TRUE(image.Create(5, 3, 8, 3, palette));
    *image.PixelAddress(4, 2) = 2;
    const std::string indexedPath = dir / "indexed.bmp";
    ASSERT_TRUE(image.SaveBmp(fixture::Wide(indexedPath).c_str()));
    Bytes indexed = fixture::ReadBytes(indexedPath);
    uint32_t offset;
    // Offset 10 is not a multiple of four, so the value is copied out and not read through a cast
    // pointer.
    std::memcpy(&offset, &indexed[10], 4);
    // Three palette entries are written out as a full table of 256: 54 + 256 * 4 = 1078.
    EXPECT_EQ(offset, 1078u);
    EXPECT_EQ(indexed.size(), 1078u + 8 * 3);
    ASSERT_TRUE(back.LoadBmp(indexed.data(), static_cast<DWORD>(indexed.size())));
    EXPECT_EQ(back.colorCount, 256u);
    // Entry 2 holds blue 7, green 8 and red 9, so the lookup gives RGB(9, 8, 7).
    EXPECT_EQ(back.GetPixel(4, 2), RGB(9, 8, 7));

    ASSERT_TRUE(image.Create(2, 1, 16, 0, nullptr));
    // Low byte first, the two bytes make 0x7C00, the five red bits. The image has a single row, so
    // bits[0] belongs to pixel (0, 0).
    image.bits[0] = 0x00;
    image.bits[1] = 0x7C; // pure red in X1R5G5B5
    const std::string sixteenPath = dir / "sixteen.bmp";
    ASSERT_TRUE(image.SaveBmp(fixture::Wide(sixteenPath).c_str()));
    Bytes sixteen = fixture::ReadBytes(sixteenPath);
    ASSERT_TRUE(back.LoadBmp(sixteen.data(), static_cast<DWORD>(sixteen.size())));
    // The five-bit red value 31 must become the full 255, and not the 248 that a plain shift would
    // give.
    EXPECT_EQ(back.GetPixel(0, 0), RGB(255, 0, 0));

    // A directory that does not exist makes the save fail.
    EXPECT_FALSE(image.SaveBmp(fixture::Wide(dir / "missing/x.bmp").c_str()));
    CDibImage empty;
    EXPECT_FALSE(empty.SaveBmp(fixture::Wide(dir / "empty.bmp").c_str()));
    // An independent reader has to agree on the size of the indexed file.
    if (fixture::ImageMagickAvailable()) {
        std::string out;
        ASSERT_EQ(fixture::RunTool({"identify", "-format", "%w %h", indexedPath}, &out), 0);
        EXPECT_EQ(out, "5 3");
    }
}

// ---- PNG ---------------------------------------------------------------------------

TEST(DibImagePng, WritesRgbRowsAndNeverReplacesAFile) {
    fixture::ScratchDir dir;
    CDibImage image;
    ASSERT_TRUE(image.Create24(7, 5));
    // Each channel changes differently with x and y, so swapped channels or rows in the wrong
    // order would show. Rows of 21 bytes are padded to 24 in the image but not in the PNG.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.SetPixel(x, y, RGB(x * 30, y * 50, 200 - x * 10));
    const std::string path = dir / "out.png";
    ASSERT_TRUE(image.SavePngToFile(fixture::Wide(path).c_str()));

    png_image png;
    // libpng's simplified interface requires a zeroed structure with the version set before the
    // first call.
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
    EXPECT_EQ(png.width, 7u);
    EXPECT_EQ(png.height, 5u);
    // The format is chosen between the two read calls, and PNG_IMAGE_SIZE depends on it: 7 * 5 * 3
    // = 105 bytes here.
    png.format = PNG_FORMAT_RGB;
    std::vector<BYTE> rgb(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks for packed rows, which the index calculation below relies on.
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const BYTE* p = &rgb[(static_cast<size_t>(y) * 7 + x) * 3];
            ASSERT_EQ(RGB(p[0], p[1], p[2]), image.GetPixel(x, y)) << x << "," << y;
        }
    if (fixture::ToolAvailable("pngcheck")) {
        EXPECT_EQ(fixture::RunTool({"pngcheck", "-q", path}), 0);
    }

    ASSERT_TRUE(fixture::WriteText(dir / "taken.png", "keep"));
    EXPECT_FALSE(image.SavePngToFile(fixture::Wide(dir / "taken.png").c_str()));
    // The refusal alone is not enough: the old content must also be intact, so the file may not be
    // opened in a way that truncates it.
    EXPECT_EQ(fixture::ReadBytes(dir / "taken.png"), Bytes({'k', 'e', 'e', 'p'}));

    CDibImage deep;
    ASSERT_TRUE(deep.Create(2, 2, 32, 0, nullptr));
    EXPECT_FALSE(deep.SavePngToFile(fixture::Wide(dir / "deep.png").c_str()));
    // The depth has to be checked before the file is created, otherwise a refused save would leave
    // one behind.
    EXPECT_FALSE(fixture::Exists(dir / "deep.png"));
}

// ---- JPEG --------------------------------------------------------------------------

// A smooth picture that survives JPEG with small errors.
void FillSmooth(CDibImage& image) {
    // For the sizes used here, up to 80 x 60 and 64 x 64, each channel stays within 0 to 255. A
    // wrap would make a hard edge, which JPEG reproduces badly.
    for (int y = 0; y < static_cast<int>(image.height); ++y)
        for (int x = 0; x < static_cast<int>(image.width); ++x)
            image.SetPixel(x, y, RGB(x * 2, y * 3, 128 + (x - y) / 2));
}

TEST(DibImageJpeg, SavesAndLoadsBack) {
    fixture::ScratchDir dir;
    CDibImage image;
    ASSERT_TRUE(image.Create24(64, 48));
    FillSmooth(image);
    const std::string path = dir / "out.jpg";
    // Unlike the PNG writer, the JPEG writer replaces a file that already exists.
    ASSERT_TRUE(fixture::WriteText(path, "old content"));
    ASSERT_TRUE(image.SaveJpegToFile(fixture::Wide(path).c_str(), 95)); // replaces the file
    Bytes file = fixture::ReadBytes(path);
    ASSERT_GT(file.size(), 100u);
    // A JPEG stream begins with the start marker FF D8, so nothing of the old text is left at the
    // front.
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);

    CDibImage back;
    ASSERT_TRUE(back.LoadJpeg(file.data(), static_cast<DWORD>(file.size())));
    ASSERT_EQ(back.width, 64u);
    ASSERT_EQ(back.height, 48u);
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const COLORREF a = image.GetPixel(x, y), b = back.GetPixel(x, y);
            // Keeps the largest difference of any single channel over the whole picture. Swapped
            // red and blue would differ by up to 128 at the left edge, far above the limit.
            worst = std::max({worst, std::abs(GetRValue(a) - GetRValue(b)),
                              std::abs(GetGValue(a) - GetGValue(b)), std::abs(GetBValue(a) - GetBValue(b))});
        }
    EXPECT_LE(worst, 12); // red stays red: the byte order is right

    if (fixture::ToolAvailable("djpeg")) {
        std::string ppm;
        ASSERT_EQ(fixture::RunTool({"djpeg", "-ppm", path}, &ppm), 0);
        int w = 0, h = 0;
        std::vector<Rgb> pixels;
        // The output is binary and may hold zero bytes, so it is copied by its iterators and not
        // as a C string.
        ASSERT_TRUE(ParsePpm(Bytes(ppm.begin(), ppm.end()), w, h, pixels));
        EXPECT_EQ(w, 64);
        // Index 5 * 64 + 60 is the pixel at x 60, y 5 in packed rows. It is compared with the
        // decoded image and not with the lossy original.
        EXPECT_EQ(pixels[5 * 64 + 60], PixelOf(back, 60, 5));
    }
    CDibImage deep;
    ASSERT_TRUE(deep.Create(4, 4, 32, 0, nullptr));
    EXPECT_FALSE(deep.SaveJpegToFile(fixture::Wide(dir / "deep.jpg").c_str(), 80));
    EXPECT_FALSE(image.SaveJpegToFile(fixture::Wide(dir / "missing/out.jpg").c_str(), 80));
}

TEST(DibImageJpeg, DecodesLikeTheReferenceDecoder) {
    if (!fixture::ToolAvailable("cjpeg") || !fixture::ToolAvailable("djpeg"))
        GTEST_SKIP() << "no cjpeg/djpeg";
    fixture::ScratchDir dir;
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
    // used, and a row of 111 bytes needs one byte of padding.
    const int width = 37, height = 21;
    ASSERT_TRUE(fixture::WriteBytes(dir / "in.ppm", Ppm(width, height, PatternPixels(width, height, 40))));
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "greyscale" : "colour");
        const std::string jpeg = dir / (grey ? "grey.jpg" : "colour.jpg");
        std::vector<std::string> args = {"cjpeg", "-quality", "90", "-outfile", jpeg};
        if (grey) args.push_back("-grayscale");
        args.push_back(dir / "in.ppm");
        ASSERT_EQ(fixture::RunTool(args), 0);
        std::string ppm;
        // Without -rgb a greyscale JPEG would come out as a one-channel PGM, which ParsePpm
        // rejects.
        ASSERT_EQ(fixture::RunTool({"djpeg", "-ppm", "-rgb", jpeg}, &ppm), 0);
        int w = 0, h = 0;
        std::vector<Rgb> expected;
        ASSERT_TRUE(ParsePpm(Bytes(ppm.begin(), ppm.end()), w, h, expected));
        const Bytes data = fixture::ReadBytes(jpeg);
        CDibImage image;
        ASSERT_TRUE(image.LoadJpeg(data.data(), static_cast<DWORD>(data.size())));
        // Greyscale files are expanded to 24 bits as well, so one comparison serves both cases.
        ASSERT_EQ(image.bitCount, 24);
        ASSERT_EQ(static_cast<int>(image.width), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(PixelOf(image, x, y), expected[static_cast<size_t>(y) * w + x]) << x << "," << y;
    }
}

TEST(DibImageJpeg, TruncatedAndBrokenData) {
    // Detailed enough that the scan data outweighs the tables.
    CDibImage image;
    ASSERT_TRUE(image.Create24(160, 160));
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            image.SetPixel(x, y, RGB((x * 37 + y * 11) & 0xFF, (x * y) & 0xFF, x ^ y));
    // The raw pixels are 160 * 160 * 3 = 76800 bytes, so the buffer leaves ample room.
    std::vector<BYTE> buffer(256 * 1024);
    DWORD length = 0;
    ASSERT_TRUE(image.SaveJpegToMemory(buffer.data(), static_cast<DWORD>(buffer.size()), &length));
    // Cut to the real length, so that the end of the buffer is the end of the stream, which the
    // edits below rely on.
    buffer.resize(length);
    CDibImage full;
    ASSERT_TRUE(full.LoadJpeg(buffer.data(), length));

    // Cut after some rows: the rows decoded so far make an image.
    CDibImage part;
    // Three fifths of the file end inside the scan data, after the headers and a good number of
    // rows.
    ASSERT_TRUE(part.LoadJpeg(buffer.data(), length * 3 / 5));
    EXPECT_EQ(part.width, 160u);
    // The first 16 rows must equal those of the complete decode. Lower rows are not compared, as
    // the data may have ended there.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_EQ(part.GetPixel(x, y), full.GetPixel(x, y)) << x << "," << y;
    // Cut inside the headers: nothing.
    EXPECT_FALSE(part.LoadJpeg(buffer.data(), 100));
    // The image held the partial picture before this call, so a failed load also has to discard
    // the previous pixels.
    EXPECT_EQ(part.bits, nullptr);
    const Bytes garbage(500, 0x42);
    EXPECT_FALSE(part.LoadJpeg(garbage.data(), static_cast<DWORD>(garbage.size())));
    EXPECT_FALSE(part.LoadJpeg(buffer.data(), 0));

    // A fatal error after the rows (a second frame header before the end)
    // keeps what was decoded.
    Bytes doubled(buffer.begin(), buffer.end() - 2);
    // The search starts behind the two-byte start marker and looks for FF C0, the baseline frame
    // header. It stops early enough for the length bytes to be readable.
    size_t sof = 2;
    while (sof + 4 < buffer.size() && !(buffer[sof] == 0xFF && buffer[sof + 1] == 0xC0))
        ++sof;
    ASSERT_LT(sof + 4, buffer.size());
    // The length is stored high byte first and counts its own two bytes but not the marker. A
    // frame with three components has length 17, which makes 19 bytes to copy.
    const size_t segment = 2 + (static_cast<size_t>(buffer[sof + 2]) << 8 | buffer[sof + 3]);
    doubled.insert(doubled.end(), buffer.begin() + static_cast<long>(sof),
                   buffer.begin() + static_cast<long>(sof + segment));
    // Puts the end marker back behind the repeated header.
    doubled.push_back(0xFF);
    doubled.push_back(0xD9);
    ASSERT_TRUE(part.LoadJpeg(doubled.data(), static_cast<DWORD>(doubled.size())));
    // The last pixel is checked because the error comes after the scan, when the complete picture
    // has already been decoded.
    EXPECT_EQ(part.GetPixel(159, 159), full.GetPixel(159, 159));
}

TEST(DibImageJpeg, ProgressCallbackStopsTheDecode) {
    CDibImage image;
    ASSERT_TRUE(image.Create24(16, 40));
    image.Fill24(RGB(200, 200, 200));
    std::vector<BYTE> buffer(32 * 1024);
    DWORD length = 0;
    ASSERT_TRUE(image.SaveJpegToMemory(buffer.data(), static_cast<DWORD>(buffer.size()), &length));
    // The lambda captures nothing, so the row count leaves it through a static variable. It is set
    // again on the next line, because a static keeps its value when the test is repeated in one
    // process.
    static int lastRow;
    lastRow = 0;
    CDibImage back;
    back.progressCallback = [](int done, int total, LONG) {
        lastRow = done;
        EXPECT_EQ(total, 40);
        // A return value other than zero stops the decode. Stopping at 10 leaves rows 0 to 9
        // filled.
        return done == 10 ? 1 : 0;
    };
    // A stop asked for by the callback is not an error: the load returns true and keeps the rows
    // it has.
    ASSERT_TRUE(back.LoadJpeg(buffer.data(), length));
    EXPECT_EQ(lastRow, 10);
    EXPECT_GT(GetRValue(back.GetPixel(3, 9)), 150);
    EXPECT_EQ(back.GetPixel(3, 10), 0u); // never decoded
}

TEST(DibImageJpeg, MemoryOutputIsBoundedByTheCapacity) {
    CDibImage image;
    ASSERT_TRUE(image.Create24(80, 60));
    FillSmooth(image);
    std::vector<BYTE> buffer(7544);
    DWORD length = 0;
    ASSERT_TRUE(image.SaveJpegToMemory(buffer.data(), static_cast<DWORD>(buffer.size()), &length));
    ASSERT_GT(length, 2u);
    // The reported length must end exactly at the end marker FF D9, not at the capacity or before
    // the last bytes are flushed.
    EXPECT_EQ(buffer[length - 2], 0xFF);
    EXPECT_EQ(buffer[length - 1], 0xD9);
    std::vector<BYTE> exact(length);
    DWORD exactLength = 0;
    // A capacity equal to the output must be enough, which catches a limit that is off by one.
    ASSERT_TRUE(image.SaveJpegToMemory(exact.data(), length, &exactLength));
    EXPECT_EQ(exactLength, length);
    EXPECT_TRUE(std::equal(exact.begin(), exact.end(), buffer.begin()));

    std::vector<BYTE> small(length - 1, 0xEE);
    // The vector is 17 bytes longer than the stated capacity of length - 1, and those bytes hold
    // 0xEE, so a write past the capacity can be seen.
    small.resize(length + 16, 0xEE); // guard bytes behind the capacity
    DWORD shortLength = 123;
    EXPECT_FALSE(image.SaveJpegToMemory(small.data(), length - 1, &shortLength));
    // The 123 set beforehand shows that a failed save really writes a zero length and does not
    // just leave the variable alone.
    EXPECT_EQ(shortLength, 0u);
    for (size_t i = length - 1; i < small.size(); ++i)
        ASSERT_EQ(small[i], 0xEE) << i;

    CDibImage deep;
    ASSERT_TRUE(deep.Create(4, 4, 32, 0, nullptr));
    // As with the files, only 24-bit images are accepted, even when the buffer is large enough.
    EXPECT_FALSE(deep.SaveJpegToMemory(buffer.data(), static_cast<DWORD>(buffer.size()), &length));
}

TEST(DibImageJpeg, ShortFileWriteFails) {
    // Writing through a handle opened for reading fails on the first full buffer.
    fixture::ScratchDir dir;
    ASSERT_TRUE(fixture::WriteText(dir / "ro.jpg", ""));
    // The handle is valid but has read access only, so opening succeeds and the failure first
    // appears when the writer sends its data.
    HANDLE file = CreateFileW(fixture::Wide(dir / "ro.jpg").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CDibImage image;
    ASSERT_TRUE(image.Create24(64, 64));
    FillSmooth(image);
    EXPECT_FALSE(image.SaveJpeg(file, 90));
    // The PNG writer has to report the failed write in the same way. The test opened the handle
    // and closes it itself afterwards.
    EXPECT_FALSE(image.SavePng(file));
    CloseHandle(file);
}

} // namespace
