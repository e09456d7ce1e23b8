/*
 * Checks how a packed bitmap frame, with header, colour table and pixels in one block, turns into
 * a BMP file image, a CDibImage, a smoothed thumbnail or clipboard data. Frame and NoisyFrame
 * build the input, and the stronger tests send one frame down two routes and compare the results
 * with SamePixels. The clipboard tests run on the headless backend that their fixture picks and
 * read the data back through the platform's clipboard calls, keeping each open paired with a
 * close.
 */
#include "common/ClipboardFunctions.h"

#include "platform/core/Memory.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/WinClipboard.h"
#include "platform/user/UserLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A packed frame: info header, colour table, pixels.
std::vector<BYTE> Frame(int width, int height, int bits, DWORD imageSize, size_t tableBytes = 0) {
    // Fields not set here stay zero: biCompression 0 is BI_RGB, and biClrUsed 0 stands for the
    // full colour table of an indexed depth.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biSizeImage = imageSize;
    std::vector<BYTE> frame(sizeof header + tableBytes + imageSize, 0);
    std::memcpy(frame.data(), &header, sizeof header);
    return frame;
}

// Joins little-endian bytes one at a time, since the fields at offsets 2 and 10 are not 4-byte
// aligned. The top byte is cast first because shifting 0x80 or more by 24 would overflow a signed
// int.
uint32_t Read32(const BYTE* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST(BuildBmpFileImage, HeaderTableAndPixels) {
    // A row takes 320 * 3 = 960 bytes, already a multiple of four, and 240 rows make 230400. With
    // the 14-byte file header and the 40-byte info header the file comes to 230454 bytes, its
    // pixels starting at 54.
    auto frame = Frame(320, 240, 24, 230400);
    frame[40] = 0x11; // first pixel byte
    std::unique_ptr<BYTE[]> bmp;
    ASSERT_EQ(Yul::BuildBmpFileImage(reinterpret_cast<BITMAPINFOHEADER*>(frame.data()), bmp), 230454);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Read32(&bmp[2]), 230454u);
    EXPECT_EQ(Read32(&bmp[10]), 54u);
    EXPECT_EQ(bmp[54], 0x11);

    // an 8-bit frame carries its colour table: the pixels start after it
    auto paletted = Frame(4, 2, 8, 8, 1024);
    // biClrUsed is 0 at 8 bits, so the table must be taken as 256 entries of 4 bytes, 1024 in all.
    paletted[40] = 0xAB;     // first palette entry
    paletted[40 + 1024] = 7; // first pixel
    ASSERT_EQ(Yul::BuildBmpFileImage(reinterpret_cast<BITMAPINFOHEADER*>(paletted.data()), bmp),
              14 + 40 + 1024 + 8);
    EXPECT_EQ(Read32(&bmp[10]), 14u + 40 + 1024);
    EXPECT_EQ(bmp[54], 0xAB);
    EXPECT_EQ(bmp[14 + 40 + 1024], 7);

    auto bad = Frame(4, 4, 24, 48);
    // bmp still holds the paletted image here, so the null check below shows that a failed call
    // also clears the output.
    reinterpret_cast<BITMAPINFOHEADER*>(bad.data())->biSize = 0;
    EXPECT_EQ(Yul::BuildBmpFileImage(reinterpret_cast<BITMAPINFOHEADER*>(bad.data()), bmp), -1);
    EXPECT_EQ(bmp, nullptr);
    EXPECT_EQ(Yul::BuildBmpFileImage(nullptr, bmp), -1);
}

TEST(CreateDibFromFrame, SameSizeOrScaled) {
    auto frame = Frame(8, 4, 24, 96);
    // Steps of three stay on pixel starts because a row of 8 * 3 = 24 bytes has no padding. Red is
    // the third byte of a blue-green-red pixel.
    for (size_t i = 40; i < frame.size(); i += 3)
        frame[i + 2] = 200; // red
    auto same = Yul::CreateDibFromFrame(reinterpret_cast<BITMAPINFOHEADER*>(frame.data()), 8, 4);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->width, 8u);
    EXPECT_EQ(same->height, 4u);
    EXPECT_EQ(GetRValue(same->GetPixel(3, 2)), 200);
    auto scaled = Yul::CreateDibFromFrame(reinterpret_cast<BITMAPINFOHEADER*>(frame.data()), 16, 6);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width, 16u);
    EXPECT_EQ(scaled->height, 6u);
    EXPECT_EQ(scaled->bitCount, 24);
    EXPECT_EQ(GetRValue(scaled->GetPixel(10, 3)), 200);
    EXPECT_EQ(Yul::CreateDibFromFrame(nullptr, 8, 4), nullptr);
}

// A frame of pseudo-random pixels (the padding at the row ends included).
std::vector<BYTE> NoisyFrame(int width, int height, int bits, size_t tableBytes = 0, DWORD compression = BI_RGB) {
    const LONG rows = height < 0 ? -height : height;
    // Rows are padded to 32 bits: 7 pixels at 24 bits are 168 bits, which round up to 6 words or
    // 24 bytes.
    const DWORD stride = ((static_cast<DWORD>(width) * bits + 31) / 32) * 4;
    auto frame = Frame(width, height, bits, stride * rows, tableBytes);
    reinterpret_cast<BITMAPINFOHEADER*>(frame.data())->biCompression = compression;
    uint32_t state = 12345u + static_cast<uint32_t>(width * 31 + height * 7 + bits);
    for (size_t i = sizeof(BITMAPINFOHEADER); i < frame.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short periods, so the byte is taken
        // from bits 16 to 23.
        frame[i] = static_cast<BYTE>(state >> 16);
    }
    return frame;
}

// Strides and heights are matched first, so memcmp reads the same length from both images, row
// padding included. Palette colours need a check of their own.
bool SamePixels(const CDibImage& a, const CDibImage& b) {
    if (a.width != b.width || a.height != b.height || a.bitCount != b.bitCount || a.stride != b.stride) return false;
    if (a.colorCount != b.colorCount) return false;
    return std::memcmp(a.bits, b.bits, static_cast<size_t>(a.stride) * a.height) == 0;
}

// Made from the frame's rows directly, the image is the one its BMP file
// image loads into: every depth, both row orders, colour tables.
TEST(CreateDibFromFrame, SameImageAsItsBmpFileImage) {
    struct Case {
        int width, height, bits;
        size_t table;
    };
    const Case cases[] = {{7, 5, 24, 0}, {7, -5, 24, 0}, {6, 3, 32, 0}, {5, 4, 16, 0}, {9, 3, 8, 1024}, {9, -3, 8, 64},
                          {13, 2, 4, 64}, {17, 3, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.bits);
        auto frame = NoisyFrame(c.width, c.height, c.bits, c.table);
        // A 64-byte table holds 16 entries. Without this count an 8-bit frame would claim 256
        // entries, and its pixels would be sought 1024 bytes after the header.
        if (c.table) reinterpret_cast<BITMAPINFOHEADER*>(frame.data())->biClrUsed = static_cast<DWORD>(c.table / 4);
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(frame.data());
        std::unique_ptr<BYTE[]> bmp;
        const int size = Yul::BuildBmpFileImage(header, bmp);
        ASSERT_GT(size, 0);
        CDibImage loaded;
        ASSERT_TRUE(loaded.LoadBmp(bmp.get(), static_cast<DWORD>(size)));
        auto made = Yul::CreateDibFromFrame(header, c.width, c.height < 0 ? -c.height : c.height);
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(made->bitmap);
        EXPECT_TRUE(SamePixels(*made, loaded));
        // Both arrays start zeroed so that entries beyond the returned count compare equal.
        RGBQUAD a[256] = {}, b[256] = {};
        EXPECT_EQ(made->GetPalette(a), loaded.GetPalette(b));
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    }
    // A header that declares fewer pixel bytes than its rows take gives what it gave before: no picture.
    auto shortFrame = NoisyFrame(8, 4, 24);
    reinterpret_cast<BITMAPINFOHEADER*>(shortFrame.data())->biSizeImage = 0;
    auto none = Yul::CreateDibFromFrame(reinterpret_cast<const BITMAPINFOHEADER*>(shortFrame.data()), 8, 4);
    // The result is an object without a bitmap, so a null test on the pointer is not enough to
    // tell that a picture was made.
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->bitmap);
}

// The thumbnail smoothed from the frame where it lies is the one smoothed
// from its image; frames it cannot read in place are refused untouched.
TEST(StretchFrameSmooth, SameThumbnailAsFromTheImage) {
    struct Case {
        int width, height, thumbWidth, thumbHeight;
    };
    const Case cases[] = {{64, 36, 23, 13}, {101, 57, 40, 22}, {33, 20, 33, 20}, {16, 9, 48, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.thumbWidth << "x"
                                        << c.thumbHeight);
        auto frame = NoisyFrame(c.width, c.height, 24);
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(frame.data());
        CDibImage inPlace, fromImage;
        ASSERT_TRUE(inPlace.Create24(c.thumbWidth, c.thumbHeight));
        ASSERT_TRUE(fromImage.Create24(c.thumbWidth, c.thumbHeight));
        ASSERT_TRUE(Yul::StretchFrameSmooth(header, inPlace));
        auto image = Yul::CreateDibFromFrame(header, c.width, c.height);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->StretchSmooth(fromImage, 0, 0, c.thumbWidth, c.thumbHeight));
        EXPECT_TRUE(SamePixels(inPlace, fromImage));
    }
    // One frame for each refusal: rows stored top-down, 32 bits, a compression other than BI_RGB,
    // and too few declared pixel bytes.
    auto topDown = NoisyFrame(16, -9, 24);
    auto deep = NoisyFrame(16, 9, 32);
    auto fields = NoisyFrame(16, 9, 24, 0, BI_BITFIELDS);
    auto shortFrame = NoisyFrame(16, 9, 24);
    // Nine rows of 48 bytes take 432; the header declares 384, one row short.
    reinterpret_cast<BITMAPINFOHEADER*>(shortFrame.data())->biSizeImage = 16 * 3 * 8;
    for (const auto* refused : {&topDown, &deep, &fields, &shortFrame}) {
        CDibImage thumb;
        ASSERT_TRUE(thumb.Create24(8, 5));
        ASSERT_TRUE(thumb.Fill24(0x123456));
        EXPECT_FALSE(Yul::StretchFrameSmooth(reinterpret_cast<const BITMAPINFOHEADER*>(refused->data()), thumb));
        EXPECT_EQ(thumb.GetPixel(4, 2), 0x123456u);
    }
    CDibImage none;
    auto frame = NoisyFrame(16, 9, 24);
    EXPECT_FALSE(Yul::StretchFrameSmooth(reinterpret_cast<const BITMAPINFOHEADER*>(frame.data()), none));
    EXPECT_FALSE(Yul::StretchFrameSmooth(nullptr, none));
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed selection is accepted when the headless backend is already the active one.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless) ||
                    vek::user::ActiveBackend() == vek::user::Backend::Headless);
    }
    // The DIB block on the clipboard: header and total size.
    bool ReadDib(BITMAPINFOHEADER& header, SIZE_T& size) {
        if (!OpenClipboard(nullptr)) return false;
        // The clipboard keeps owning this handle: it is locked for the copy and unlocked, not
        // freed.
        HANDLE data = GetClipboardData(CF_DIB);
        bool ok = false;
        if (data) {
            size = GlobalSize(data);
            std::memcpy(&header, GlobalLock(data), sizeof header);
            GlobalUnlock(data);
            ok = true;
        }
        CloseClipboard();
        return ok;
    }
};

TEST_F(ClipboardTest, Text) {
    ASSERT_TRUE(Yul::SetClipboardText(L"안녕 clipboard", nullptr));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(data))), L"안녕 clipboard");
    GlobalUnlock(data);
    CloseClipboard();
    // the empty text leaves the clipboard alone
    EXPECT_FALSE(Yul::SetClipboardText(L"", nullptr));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    CloseClipboard();
}

TEST_F(ClipboardTest, BitmapsBecomeDibBlocks) {
    // 8-bit bitmaps keep their depth and a table of 256 colours; 16 and 32 bits arrive on the
    // clipboard as 24.
    struct Case {
        int bits;
        WORD clipBits;
        size_t table;
    } cases[] = {{8, 8, 1024}, {16, 24, 0}, {24, 24, 0}, {32, 24, 0}};
    for (const auto& c : cases) {
        // Room for the largest table is kept at all depths. CreateDIBSection reads 256 entries at
        // 8 bits, so a bare header would be overrun.
        std::vector<BYTE> infoBlock(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(infoBlock.data());
        bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi->bmiHeader.biWidth = 10;
        bi->bmiHeader.biHeight = 6;
        bi->bmiHeader.biPlanes = 1;
        bi->bmiHeader.biBitCount = static_cast<WORD>(c.bits);
        void* pixels = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &pixels, nullptr, 0);
        ASSERT_NE(bitmap, nullptr) << c.bits;
        ASSERT_TRUE(Yul::CopyBitmapToClipboard(bitmap, nullptr)) << c.bits;
        BITMAPINFOHEADER header{};
        SIZE_T size = 0;
        ASSERT_TRUE(ReadDib(header, size)) << c.bits;
        EXPECT_EQ(header.biBitCount, c.clipBits) << c.bits;
        EXPECT_EQ(header.biWidth, 10);
        // Ten pixels take 12 bytes a row at 8 bits and 32 at 24, so the blocks are 40 + 1024 + 72
        // = 1136 and 40 + 192 = 232 bytes.
        const size_t row = ((c.clipBits * 10 + 31) / 32) * 4;
        EXPECT_EQ(size, 40 + c.table + row * 6) << c.bits;
        DeleteObject(bitmap);
    }
    EXPECT_FALSE(Yul::CopyBitmapToClipboard(nullptr, nullptr));
}

} // namespace
