// The drawing side of CDibImage: its pixels as a GDI DIB section, the memory
// DC, drawing to other DCs, and pictures through the system picture loader.

#include "common/DibImage.h"

#include "FixtureTools.h"

#include "platform/core/Files.h"
#include "platform/core/Handles.h"
#include "platform/core/Memory.h"
#include "platform/gdi/WinGdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using fixture::Bytes;

// Paints a 24-bit image with a colour that tells every pixel apart.
COLORREF PatternColourDraw(int x, int y) {
    // RGB keeps the low byte of each argument, so in a 24 x 16 picture red wraps at x = 13 (265
    // becomes 9) and green at y = 9 (277 becomes 21). Red still repeats only after 64 columns and
    // green after 128 rows, so pixels of the sizes used here stay distinct.
    return RGB(x * 20 + 5, y * 30 + 7, (x * 7 + y * 11) % 256);
}
void FillPatternDraw(CDibImage& image) {
    for (int y = 0; y < static_cast<int>(image.height); ++y)
        for (int x = 0; x < static_cast<int>(image.width); ++x)
            image.SetPixel(x, y, PatternColourDraw(x, y));
}

// A fixed global block holding the bytes, as LoadPicture takes it.
HGLOBAL GlobalCopy(const Bytes& bytes) {
    // GMEM_FIXED makes the returned handle the address of the block itself, so the copy can go
    // through it without GlobalLock.
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (memory) std::memcpy(memory, bytes.data(), bytes.size());
    // A failed allocation comes back as null, which LoadPicture then refuses and the calling test
    // reports.
    return memory;
}

} // namespace

TEST(DibImageDraw, PixelsAreTheSectionsMemory) {
    CDibImage image;
    ASSERT_TRUE(image.Create(5, 3, 24, 0, nullptr));
    ASSERT_NE(image.bitmap, nullptr);
    DIBSECTION section{};
    // GetObject returns the full DIBSECTION size only for a DIB section. For an ordinary bitmap it
    // fills in just the leading BITMAP part, so the returned size proves the kind of bitmap.
    ASSERT_EQ(GetObject(image.bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    EXPECT_EQ(section.dsBm.bmBits, image.bits);
    EXPECT_EQ(section.dsBm.bmWidth, 5);
    // Five pixels of three bytes are 15 bytes, and DIB rows are padded to a multiple of four, so
    // both sides should be 16.
    EXPECT_EQ(section.dsBm.bmWidthBytes, image.stride);
    EXPECT_EQ(section.dsBmih.biHeight, 3) << "rows bottom-up";
    EXPECT_EQ(section.dsBmih.biBitCount, 24);

    // The colour table of an indexed image is the section's.
    RGBQUAD palette[4] = {{1, 2, 3, 0}, {10, 20, 30, 0}, {100, 110, 120, 0}, {200, 210, 220, 0}};
    CDibImage indexed;
    ASSERT_TRUE(indexed.Create(4, 4, 8, 4, palette));
    RGBQUAD read[4] = {};
    // GetDIBColorTable reads the section currently selected into a DC, so the check has to go
    // through the image's DC and not the bitmap handle.
    ASSERT_EQ(GetDIBColorTable(indexed.GetDC(), 0, 4, read), 4u);
    EXPECT_EQ(std::memcmp(read, palette, sizeof palette), 0);
    indexed.ReleaseDC();

    // Destroy clears the member, so the handle value is kept here to ask GDI afterwards whether
    // the object still exists.
    HBITMAP old = image.bitmap;
    image.Destroy();
    EXPECT_EQ(image.bitmap, nullptr);
    EXPECT_EQ(image.bits, nullptr);
    EXPECT_EQ(GetObjectType(old), 0u) << "the section is deleted with the image";
}

TEST(DibImageDraw, GdiDrawsIntoTheImageThroughItsDc) {
    CDibImage image;
    ASSERT_TRUE(image.Create24(8, 6));
    HDC dc = image.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(image.GetDC(), dc) << "one DC until it is released";
    EXPECT_EQ(image.memoryDc, dc);
    // This is the bitmap that was in the DC before the section was selected. It has to be kept,
    // because a bitmap should be selected out again before its DC goes.
    EXPECT_NE(image.previousObject, nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), image.bitmap);

    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // FillRect leaves out the right and bottom edges, so this box covers x 2 to 4 and y 1 to 2.
    // That is why (4, 2) is red below while (5, 2) and (2, 3) stay black.
    RECT box = {2, 1, 5, 3};
    FillRect(dc, &box, red);
    // FillRect takes the brush as an argument and does not leave it selected, so it can be deleted
    // at once.
    DeleteObject(red);
    ::SetPixel(dc, 7, 5, RGB(1, 2, 3));
    // GDI's top row is the image's row 0, whatever the memory order.
    EXPECT_EQ(image.GetPixel(2, 1), RGB(255, 0, 0));
    EXPECT_EQ(image.GetPixel(4, 2), RGB(255, 0, 0));
    EXPECT_EQ(image.GetPixel(5, 2), RGB(0, 0, 0));
    EXPECT_EQ(image.GetPixel(2, 3), RGB(0, 0, 0));
    EXPECT_EQ(image.GetPixel(7, 5), RGB(1, 2, 3));

    image.ReleaseDC();
    EXPECT_EQ(image.memoryDc, nullptr);
    EXPECT_EQ(image.previousObject, nullptr);
    // The local variable still holds the old handle value, and GetObjectType returns 0 for a
    // handle that no longer names an object.
    EXPECT_EQ(GetObjectType(dc), 0u) << "the DC is deleted";
    image.ReleaseDC(); // a second release does nothing
    EXPECT_NE(image.GetDC(), nullptr) << "a new DC after the release";
    image.Destroy();
    EXPECT_EQ(image.memoryDc, nullptr) << "Destroy releases the DC";
}

TEST(DibImageDraw, DrawCopiesTheWholeImage) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(4, 3));
    ASSERT_TRUE(target.Create24(10, 8));
    // The fill is a marker colour that the pattern does not contain, so untouched target pixels
    // can be told from drawn ones.
    target.Fill24(RGB(9, 9, 9));
    FillPatternDraw(source);
    ASSERT_TRUE(source.Draw(target.GetDC(), 5, 4));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(target.GetPixel(5 + x, 4 + y), PatternColourDraw(x, y)) << x << "," << y;
    // The 4 x 3 source lands on x 5 to 8 and y 4 to 6. These three points lie just left of, right
    // of and below that area.
    EXPECT_EQ(target.GetPixel(4, 4), RGB(9, 9, 9));
    EXPECT_EQ(target.GetPixel(9, 4), RGB(9, 9, 9));
    EXPECT_EQ(target.GetPixel(5, 7), RGB(9, 9, 9));

    // While the source's own DC holds its bitmap, drawing still works.
    source.GetDC();
    // Filling again removes the first drawing, so the checks below can only be met by the second
    // one.
    target.Fill24(RGB(9, 9, 9));
    EXPECT_TRUE(source.Draw(target.GetDC(), -1, 0)) << "clipped at the left";
    // With the left edge at -1, source column 0 falls outside. Target column 0 shows source column
    // 1, column 2 shows column 3, and column 3 keeps the fill.
    EXPECT_EQ(target.GetPixel(0, 0), PatternColourDraw(1, 0));
    EXPECT_EQ(target.GetPixel(2, 2), PatternColourDraw(3, 2));
    EXPECT_EQ(target.GetPixel(3, 0), RGB(9, 9, 9));
    source.ReleaseDC();

    CDibImage empty;
    // An image without pixels and a null target DC are both refused by the return value.
    EXPECT_FALSE(empty.Draw(target.GetDC(), 0, 0));
    EXPECT_FALSE(source.Draw(nullptr, 0, 0));
    target.ReleaseDC();
}

TEST(DibImageDraw, StretchDrawScalesTheTopLeftArea) {
    CDibImage source, target;
    ASSERT_TRUE(source.Create24(3, 2));
    ASSERT_TRUE(target.Create24(8, 8));
    target.Fill24(RGB(9, 9, 9));
    FillPatternDraw(source);
    HDC dc = target.GetDC();
    // The left 2 x 2 of the source doubled onto the top-left 4 x 4.
    ASSERT_TRUE(source.StretchDraw(dc, 4, 4, 2, 2));
    // Each source pixel becomes a 2 x 2 block: target (3, 1), for example, shows source (1, 0).
    // Exact equality also means that no colours are blended.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(target.GetPixel(x, y), PatternColourDraw(x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(target.GetPixel(4, 0), RGB(9, 9, 9));
    EXPECT_EQ(target.GetPixel(0, 4), RGB(9, 9, 9));

    // -1 stands for the image's size: the whole 3 x 2 onto 6 x 4.
    ASSERT_TRUE(source.StretchDraw(dc, 6, 4, -1, -1));
    // The last target pixel (5, 3) halves to source (2, 1), the last pixel of the 3 x 2 image, so
    // the full source was used.
    EXPECT_EQ(target.GetPixel(5, 3), PatternColourDraw(2, 1));

    // Destination size first, then source size. The first four rows have a zero in each place in
    // turn; the last two ask for more than the 3 x 2 source has, 4 columns and then 3 rows.
    struct Case {
        int dw, dh, sw, sh;
    } refused[] = {{0, 4, 2, 2}, {4, 0, 2, 2}, {4, 4, 0, 2}, {4, 4, 2, 0}, {4, 4, 4, 2}, {4, 4, 3, 3}};
    for (const Case& c : refused)
        EXPECT_FALSE(source.StretchDraw(dc, c.dw, c.dh, c.sw, c.sh))
            << c.dw << " " << c.dh << " " << c.sw << " " << c.sh;
    target.ReleaseDC();
}

TEST(DibImageDraw, ConversionsAndCopiesKeepASection) {
    CDibImage image;
    ASSERT_TRUE(image.Create24(3, 2));
    FillPatternDraw(image);
    // Changing the depth changes the row size, so the image needs other pixel memory. The checks
    // below make sure that this is again a section and that bits points into it.
    ASSERT_TRUE(image.ConvertDepth(32));
    ASSERT_NE(image.bitmap, nullptr);
    DIBSECTION section{};
    ASSERT_TRUE(GetObject(image.bitmap, sizeof section, &section));
    EXPECT_EQ(section.dsBmih.biBitCount, 32);
    EXPECT_EQ(section.dsBm.bmBits, image.bits);
    CDibImage copy;
    copy.CopyFrom(image);
    ASSERT_NE(copy.bitmap, nullptr);
    EXPECT_NE(copy.bitmap, image.bitmap);
    // The whole buffer is compared, including the fourth byte of each pixel: a stride of 12 times
    // 2 rows gives 24 bytes.
    EXPECT_EQ(std::memcmp(copy.bits, image.bits, static_cast<size_t>(image.stride) * image.height), 0);
}

// GoogleTest builds a new fixture object for each test, so every test here starts with its own
// scratch directory. Written saves a picture there and hands back the bytes of the file.
class DibImagePicture : public ::testing::Test {
protected:
    // A picture file written by the image's own writers: the pattern, or for
    // JPEG (which smooths colours) an image of flat quarters.
    Bytes Written(const std::string& name) {
        CDibImage image;
        // The ASSERT macros need a function that returns void, so a failure in here is only
        // recorded and the function runs on.
        EXPECT_TRUE(image.Create24(24, 16));
        FillPatternDraw(image);
        if (name.ends_with(".jpg"))
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x)
                    image.SetPixel(x, y, Quarter(x, y));
        const std::string path = dir / name;
        const std::wstring wide = fixture::Wide(path);
        // The extension picks the writer, and a name that ends in neither .png nor .bmp is saved
        // as JPEG.
        if (name.ends_with(".png"))
            EXPECT_TRUE(image.SavePngToFile(wide.c_str()));
        else if (name.ends_with(".bmp"))
            EXPECT_TRUE(image.SaveBmp(wide.c_str()));
        else
            EXPECT_TRUE(image.SaveJpegToFile(wide.c_str(), 95));
        return fixture::ReadBytes(path);
    }
    static COLORREF Quarter(int x, int y) {
        // The edges at x = 8 and y = 8 fall on JPEG's 8 x 8 block grid, so each block of the
        // full-size picture holds one flat colour and loses little.
        return x < 8 ? (y < 8 ? RGB(200, 40, 40) : RGB(40, 200, 40))
                     : (y < 8 ? RGB(40, 40, 200) : RGB(220, 220, 60));
    }
    fixture::ScratchDir dir;
};

TEST_F(DibImagePicture, LoadPictureDecodesEachFormatTo24Bits) {
    // The tolerance is the allowed difference per colour channel. PNG and BMP are lossless and
    // must match exactly.
    struct Case {
        const char* name;
        int tolerance;
    } cases[] = {{"p.png", 0}, {"p.bmp", 0}, {"p.jpg", 24}};
    for (const Case& c : cases) {
        Bytes bytes = Written(c.name);
        ASSERT_FALSE(bytes.empty()) << c.name;
        CDibImage image;
        // The length is passed separately because a global block may be larger than the size that
        // was asked for.
        ASSERT_TRUE(image.LoadPicture(GlobalCopy(bytes), static_cast<DWORD>(bytes.size()))) << c.name;
        EXPECT_EQ(image.width, 24u) << c.name;
        EXPECT_EQ(image.height, 16u) << c.name;
        EXPECT_EQ(image.bitCount, 24) << c.name;
        EXPECT_NE(image.bitmap, nullptr);
        EXPECT_EQ(image.memoryDc, nullptr) << "the DC is released after rendering";
        const bool flat = std::string(c.name).ends_with(".jpg");
        // One point inside each of the four flat areas, away from their edges, where JPEG errors
        // would be largest.
        for (auto [x, y] : {std::pair{2, 2}, std::pair{21, 2}, std::pair{5, 11}, std::pair{21, 13}}) {
            const COLORREF got = image.GetPixel(x, y), want = flat ? Quarter(x, y) : PatternColourDraw(x, y);
            EXPECT_NEAR(GetRValue(got), GetRValue(want), c.tolerance) << c.name << " " << x << "," << y;
            EXPECT_NEAR(GetGValue(got), GetGValue(want), c.tolerance) << c.name << " " << x << "," << y;
            EXPECT_NEAR(GetBValue(got), GetBValue(want), c.tolerance) << c.name << " " << x << "," << y;
        }
    }
}

TEST_F(DibImagePicture, GifFromAnOutsideEncoder) {
    if (!fixture::ToolAvailable("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    const std::string path = dir / "p.gif";
    // The filter paints a 96 x 40 blue frame with a red 48 x 20 box in its top left corner, and a
    // single frame is written.
    ASSERT_EQ(
        fixture::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "color=c=0x0000FF:s=96x40,format=rgb24,drawbox=x=0:y=0:w=48:h=20:color=red:t=fill",
                          "-frames:v", "1", path}),
        0);
    Bytes bytes = fixture::ReadBytes(path);
    CDibImage image;
    ASSERT_TRUE(image.LoadPicture(GlobalCopy(bytes), static_cast<DWORD>(bytes.size())));
    EXPECT_EQ(image.width, 96u) << "96 pixels are 2540 HIMETRIC units and back";
    // At 96 dpi 40 pixels are 1058.33 HIMETRIC units. Cut to 1058 they come back as 39.99, so a
    // conversion that truncated both ways would give 39.
    EXPECT_EQ(image.height, 40u);
    // The encoder's palette may round the colours a little.
    const COLORREF red = image.GetPixel(3, 3), blue = image.GetPixel(90, 35);
    EXPECT_GE(GetRValue(red), 240);
    EXPECT_LE(GetGValue(red) + GetBValue(red), 16);
    EXPECT_GE(GetBValue(blue), 240);
    EXPECT_LE(GetRValue(blue) + GetGValue(blue), 16);
}

TEST_F(DibImagePicture, UnreadablePicturesLeaveTheImageEmpty) {
    CDibImage image;
    // The image starts with pixels, so the checks after the failed load show that the old picture
    // is dropped as well.
    ASSERT_TRUE(image.Create24(4, 4));
    const Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    EXPECT_FALSE(image.LoadPicture(GlobalCopy(garbage), static_cast<DWORD>(garbage.size())));
    EXPECT_EQ(image.bits, nullptr);
    EXPECT_EQ(image.bitmap, nullptr);
    EXPECT_FALSE(image.LoadPicture(nullptr, 10));
    // A PNG cut short after its header.
    Bytes png = Written("cut.png");
    // The signature takes 8 bytes and the IHDR chunk 25, so 40 bytes keep a complete header and
    // only 7 bytes of what follows.
    png.resize(40);
    EXPECT_FALSE(image.LoadPicture(GlobalCopy(png), static_cast<DWORD>(png.size())));
    EXPECT_EQ(image.bits, nullptr);
}

TEST_F(DibImagePicture, LoadPictureFileReadsTheWholeFile) {
    // Only the file is wanted here; the returned bytes are not used.
    Written("f.png");
    const std::wstring path = fixture::Wide(dir / "f.png");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CDibImage image;
    // Reading starts at the handle's current position and leaves it at the end of the file, which
    // the second call below depends on.
    EXPECT_TRUE(image.LoadPictureFile(file));
    EXPECT_EQ(image.width, 24u);
    EXPECT_EQ(image.GetPixel(5, 9), PatternColourDraw(5, 9));
    // At the end of the file there is nothing left to read.
    EXPECT_FALSE(image.LoadPictureFile(file));
    EXPECT_EQ(image.bits, nullptr);
    CloseHandle(file);

    ASSERT_TRUE(fixture::WriteBytes(dir / "empty.png", {}));
    const std::wstring emptyPath = fixture::Wide(dir / "empty.png");
    HANDLE empty = CreateFileW(emptyPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(empty, INVALID_HANDLE_VALUE);
    // A file of length zero opens normally, so this refusal has to come from the load itself.
    EXPECT_FALSE(image.LoadPictureFile(empty));
    CloseHandle(empty);
    EXPECT_FALSE(image.LoadPictureFile(INVALID_HANDLE_VALUE));
}
