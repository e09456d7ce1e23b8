// Pixel-exact GDI behaviour: DIB layouts, fills, blits, blends, gradients,
// DIB transfers, clipping and handle validation.

#include "GdiTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using gditest::Canvas;

namespace {

// Fills the top picture row through GDI, then reads raw memory to see where it landed. A bottom-up
// section stores the bottom row first, so the top one of three rows is found in memory row 2.
TEST(GdiDib, BottomUpAndTopDownRowsFollowTheHeightSign) {
    for (bool topDown : {false, true}) {
        Canvas c(4, 3, 32, topDown);
        RECT r{0, 0, 4, 1}; // the top picture row
        HBRUSH b = CreateSolidBrush(RGB(10, 20, 30));
        FillRect(c.dc, &r, b);
        DeleteObject(b);
        auto* mem = static_cast<uint32_t*>(c.bits);
        // Rows are four 32-bit pixels wide without padding, so index 2 * 4 = 8 is the first pixel
        // of the third row.
        uint32_t firstMemoryRow = mem[0], lastMemoryRow = mem[2 * 4];
        if (topDown) {
            // A COLORREF keeps red in its low byte, a 32-bit DIB pixel keeps blue there: RGB(10,
            // 20, 30) is stored as 0x000A141E.
            EXPECT_EQ(firstMemoryRow, 0x000A141Eu);
            EXPECT_EQ(lastMemoryRow, 0u);
        } else {
            EXPECT_EQ(firstMemoryRow, 0u);
            EXPECT_EQ(lastMemoryRow, 0x000A141Eu); // GDI leaves alpha 0
        }
    }
}

TEST(GdiDib, GetObjectDescribesTheSection) {
    Canvas c(5, 7, 24);
    DIBSECTION ds{};
    // GetObject returns the bytes it stored. The size passed in selects the answer: a full
    // DIBSECTION here, just the leading BITMAP further down.
    ASSERT_EQ(GetObject(c.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    EXPECT_EQ(ds.dsBm.bmHeight, 7);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    // Five pixels of 3 bytes make 15, which rounds up to 16.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 16); // rows padded to 4 bytes
    EXPECT_EQ(ds.dsBm.bmBits, c.bits);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 16u * 7u);
    BITMAP bm{};
    EXPECT_EQ(GetObject(c.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(GetObjectType(c.bitmap), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(GetObjectType(c.dc), static_cast<DWORD>(OBJ_MEMDC));
}

// The cases are a zero width, a zero height, a depth of 7, bit fields at 24 bits, RLE8 and an
// excessive width. The last one would need only 1.6 MB, so it is the width that has to be refused,
// not the memory size.
TEST(GdiDib, RefusesImpossibleHeaders) {
    struct Case {
        LONG w, h;
        WORD bpp;
        DWORD compression;
    } cases[] = {{0, 4, 32, BI_RGB},       {4, 0, 32, BI_RGB}, {4, 4, 7, BI_RGB},
                 {4, 4, 24, BI_BITFIELDS}, {4, 4, 8, BI_RLE8}, {100000, 4, 32, BI_RGB}};
    for (const Case& k : cases) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = k.w;
        bi.bmiHeader.biHeight = k.h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = k.bpp;
        bi.bmiHeader.biCompression = k.compression;
        // Starts as a non-null value, so that null afterwards proves the failing call cleared the
        // pointer instead of leaving it alone.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
            << k.w << "x" << k.h << " " << k.bpp;
        EXPECT_EQ(bits, nullptr);
    }
}

// How many pages of [from, from + bytes) are in memory (none once the range
// is no longer mapped).
size_t PagesInMemory(const void* from, size_t bytes) {
    // The mask below relies on the page size being a power of two.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // mincore accepts only a page-aligned start, and a bitmap's bits need not begin on one. With
    // 4096-byte pages 0x1010 becomes 0x1000.
    const uintptr_t first = reinterpret_cast<uintptr_t>(from) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(from) + bytes;
    // mincore writes one byte for each page touched, so the count rounds up: 4 MiB starting 16
    // bytes into a 4096-byte page needs 1025 entries, not 1024.
    std::vector<unsigned char> resident((end - first + page - 1) / page);
    // An unmapped page makes mincore fail with ENOMEM, and that is how a released range comes out
    // as 0.
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return 0;
    // Only the lowest bit of each byte is defined as the resident flag; the others are masked off.
    return static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

// A large DIB section (a window's back buffer) takes memory only where it is
// drawn, and all of it goes back with the bitmap - also once the C library
// has freed a larger block of its own, after which it hands out blocks of
// this size from its heap, cleared throughout, and keeps them when freed.
TEST(GdiDib, LargeSectionsTakeMemoryOnlyWhereDrawnAndGiveItAllBack) {
    // The volatile pointer keeps the compiler from dropping the malloc and free as a pair without
    // effect.
    static void* volatile larger;
    // Has to happen before the section is created. Freeing a mapped block lifts glibc's threshold
    // for mapping on 64-bit systems, so a later 4 MiB request would come from the heap.
    larger = std::malloc(size_t(16) << 20);
    static_cast<char*>(larger)[0] = 1;
    std::free(larger);

    const int width = 1024, height = 1024;
    const size_t bytes = size_t(width) * height * 4;
    // 1024 x 1024 x 4 bytes are 4 MiB, or 1024 pages of 4096 bytes; the limits below are fractions
    // of that.
    const size_t pages = bytes / static_cast<size_t>(sysconf(_SC_PAGESIZE));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // With 4096-byte pages the limit is 64 of 1024, which leaves room for incidental pages but not
    // for clearing the whole block.
    EXPECT_LT(PagesInMemory(bits, bytes), pages / 16) << "nothing drawn yet";
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // 64 rows of 4096 bytes fill 64 such pages. The limit after the fill is 128, so drawing may
    // not bring in much beyond the band.
    const RECT band{0, 0, width, height / 16};
    FillRect(dc, &band, brush);
    DeleteObject(brush);
    EXPECT_LT(PagesInMemory(bits, bytes), pages / 8) << "a sixteenth drawn";
    // Writing through the pointer touches every page of the section, without going through GDI.
    std::memset(bits, 7, bytes);
    // At least, not exactly: bits that start inside a page reach into one page more than their
    // size suggests.
    EXPECT_GE(PagesInMemory(bits, bytes), pages) << "all drawn";
    // The bitmap has to leave the DC before it is deleted, so that its memory can go at once and
    // not wait for the DC.
    SelectObject(dc, old);
    DeleteDC(dc);
    ASSERT_TRUE(DeleteObject(bitmap));
    // The pointer is dangling by now. It serves only as an address to ask about and is not read
    // through.
    EXPECT_EQ(PagesInMemory(bits, bytes), 0u) << "deleted";
}

// Without masks a 16-bit DIB is 5-5-5, so red fills bits 10 to 14 (0x7C00) and white is 0x7FFF.
// The 5-6-5 masks move red up to 0xF800 and use all 16 bits.
TEST(GdiDib, SixteenBitFormatsPackTheirMasks) {
    const DWORD m565[3] = {0xF800, 0x07E0, 0x001F};
    struct Case {
        const DWORD* masks;
        uint16_t red, white;
    } cases[] = {{nullptr, 0x7C00, 0x7FFF}, {m565, 0xF800, 0xFFFF}};
    for (const Case& k : cases) {
        Canvas c(2, 1, 16, true, {}, k.masks);
        SetPixel(c.dc, 0, 0, RGB(255, 0, 0));
        SetPixel(c.dc, 1, 0, RGB(255, 255, 255));
        auto* p = static_cast<uint16_t*>(c.bits);
        EXPECT_EQ(p[0], k.red);
        EXPECT_EQ(p[1], k.white);
        // Five-bit red 31 has to expand to 255; a plain shift left by 3 would give 248.
        EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 0)); // full scale reads back as 255
    }
}

TEST(GdiDib, PalettedSurfacesWriteTheNearestEntry) {
    // RGBQUAD lists blue, green, red, so the entry {0, 0, 255, 0} is pure red.
    std::vector<RGBQUAD> pal = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
    Canvas c(4, 1, 8, true, pal);
    RECT r{0, 0, 4, 1};
    // By squared distance this colour is 225 + 100 + 100 = 425 away from the red entry, 57800 from
    // black and 120275 from white.
    HBRUSH b = CreateSolidBrush(RGB(240, 10, 10));
    FillRect(c.dc, &r, b);
    DeleteObject(b);
    EXPECT_EQ(static_cast<uint8_t*>(c.bits)[0], 1);
    // Reading goes through the colour table, so the result is the entry's exact red and not the
    // colour asked for.
    EXPECT_EQ(GetPixel(c.dc, 3, 0), RGB(255, 0, 0));
}

TEST(GdiDib, GetAndSetDIBitsRoundTripAcrossDepths) {
    Canvas c(3, 2, 32);
    c.At(0, 0) = 0x00112233;
    c.At(2, 1) = 0x00AABBCC;
    // read as a top-down 24-bit DIB
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    // A row of three 24-bit pixels is 9 bytes, padded to 12, and there are two rows.
    std::vector<uint8_t> buf(12 * 2);
    ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 2, buf.data(), &bi, DIB_RGB_COLORS), 2);
    // 24-bit pixels are stored blue, green, red: 0x112233 begins with 0x33 and ends with 0x11.
    EXPECT_EQ(buf[0], 0x33);
    EXPECT_EQ(buf[2], 0x11);
    // Offset 12 is the second row and 6 its third pixel, so this byte is the blue of 0xAABBCC.
    EXPECT_EQ(buf[12 + 6], 0xCC);
    EXPECT_EQ(bi.bmiHeader.biSizeImage, 24u);
    // write it back bottom-up into a fresh bitmap
    Canvas d(3, 2, 32);
    // A positive height declares the same buffer layout bottom-up. The two 12-byte rows are
    // therefore swapped below, and the picture must come out unchanged.
    bi.bmiHeader.biHeight = 2;
    std::vector<uint8_t> flipped(24);
    std::memcpy(flipped.data(), buf.data() + 12, 12);
    std::memcpy(flipped.data() + 12, buf.data(), 12);
    ASSERT_EQ(SetDIBits(d.dc, d.bitmap, 0, 2, flipped.data(), &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(d.At(0, 0), 0x00112233u);
    EXPECT_EQ(d.At(2, 1), 0x00AABBCCu);
    // a query without bits fills in the header
    BITMAPINFO q{};
    q.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // With a null buffer and a bit count of 0, GetDIBits only describes the bitmap in the header
    // and transfers no pixels.
    EXPECT_NE(GetDIBits(c.dc, c.bitmap, 0, 2, nullptr, &q, DIB_RGB_COLORS), 0);
    EXPECT_EQ(q.bmiHeader.biWidth, 3);
    EXPECT_EQ(q.bmiHeader.biBitCount, 32);
}

TEST(GdiDib, DibsToDevicesArriveUpright) {
    // a bottom-up 24-bit DIB of 2 x 2: the first stored row is the bottom one
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    // Each row is two 3-byte pixels plus 2 bytes of padding, 8 in all. The bytes are blue, green,
    // red, so 255, 0, 0 is blue.
    BYTE bits[16] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0}; // bottom blue, top red
    Canvas c(2, 2);
    ASSERT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 2, 0, 0, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0, 0, 255));
    Canvas big(4, 4);
    // The result is the 2 source lines used, not the 4 destination rows they were enlarged to.
    ASSERT_EQ(StretchDIBits(big.dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(GetPixel(big.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(big.dc, 3, 3), RGB(0, 0, 255));
    // the lower half of the source: its y counts from the bottom edge
    Canvas half(2, 1);
    // Source y 0 with height 1 selects the first stored row, which in a bottom-up DIB is the blue
    // bottom one.
    StretchDIBits(half.dc, 0, 0, 2, 1, 0, 0, 2, 1, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(half.dc, 0, 0), RGB(0, 0, 255));
}

TEST(GdiFill, FillRectExcludesRightAndBottomAndHonoursClip) {
    Canvas c(8, 8);
    // The background has alpha 255 while a GDI fill writes alpha 0, so untouched pixels stay
    // distinct in the top byte as well.
    c.Fill(0xFF000000);
    HRGN clip = CreateRectRgn(0, 0, 4, 8);
    // The DC takes a copy of the region, which is why the handle can be deleted right away.
    SelectClipRgn(c.dc, clip);
    DeleteObject(clip);
    // Covers columns 1 to 5 and rows 1 to 2. The clip ends before column 4, which leaves 3 x 2 = 6
    // pixels.
    RECT r{1, 1, 6, 3};
    HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(c.dc, &r, b);
    DeleteObject(b);
    EXPECT_EQ(c.At(1, 1), 0x0000FF00u);
    EXPECT_EQ(c.At(3, 2), 0x0000FF00u);
    EXPECT_EQ(c.At(4, 1), 0xFF000000u); // clipped
    EXPECT_EQ(c.At(1, 3), 0xFF000000u); // bottom edge excluded
    EXPECT_EQ(c.Count(0x0000FF00u), 3 * 2);
    RECT box;
    // The box is the clip region cut to the surface; one rectangle is reported as SIMPLEREGION.
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 4);
}

TEST(GdiFill, HatchAndMonochromePatternBrushes) {
    Canvas c(8, 8);
    // A colour that neither the hatch nor the background uses, so gaps left alone can be counted.
    c.Fill(0x00123456);
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(255, 0, 0));
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 8, 8};
    FillRect(c.dc, &r, hatch);
    EXPECT_EQ(c.Count(0x00FF0000), 8);  // one line of the 8 x 8 hatch
    EXPECT_EQ(c.Count(0x00123456), 56); // the gaps stay in transparent mode
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(0, 0, 255));
    // In opaque mode the seven rows between the hatch lines are painted with the background
    // colour: 7 x 8 = 56 pixels.
    FillRect(c.dc, &r, hatch);
    EXPECT_EQ(c.Count(0x000000FF), 56);
    DeleteObject(hatch);
    // a monochrome pattern takes the DC's text and background colours
    // rows of 16 bits, leftmost pixel in the high bit of the first byte
    BYTE bits[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
    // CreateBitmap expects rows padded to 16 bits, hence the zero after each pattern byte.
    HBITMAP mono = CreateBitmap(8, 8, 1, 1, bits);
    HBRUSH pat = CreatePatternBrush(mono);
    SetTextColor(c.dc, RGB(0, 255, 0));
    SetBkColor(c.dc, RGB(0, 0, 0));
    FillRect(c.dc, &r, pat);
    EXPECT_EQ(c.At(0, 0), 0u);          // bit 1: background colour
    EXPECT_EQ(c.At(1, 0), 0x0000FF00u); // bit 0: text colour
    // 0xAA and 0x55 alternate, so each of the 8 rows has 4 zero bits: 32 pixels in the text
    // colour.
    EXPECT_EQ(c.Count(0x0000FF00), 32);
    DeleteObject(pat);
    DeleteObject(mono);
}

TEST(GdiFill, SystemColourBrushesAndFrames) {
    Canvas c(6, 6);
    RECT r{0, 0, 6, 6};
    // FillRect accepts a system colour index plus one in place of a brush; the one keeps index 0
    // from looking like a null handle.
    FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(0 + 1))); // COLOR_SCROLLBAR + 1
    uint32_t sys = c.At(3, 3);
    c.Fill(0);
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // The frame is one pixel wide and lies inside the rectangle: 6 x 6 minus the inner 4 x 4
    // leaves 20.
    FrameRect(c.dc, &r, white);
    EXPECT_EQ(c.Count(0x00FFFFFF), 20); // the 6 x 6 border
    EXPECT_EQ(c.At(2, 2), 0u);
    (void)sys;
}

TEST(GdiBlit, BitBltCopiesAllFourBytesAndWindowOriginShifts) {
    Canvas src(4, 4), dst(4, 4);
    src.Fill(0x80102030);
    dst.Fill(0);
    SetWindowOrgEx(dst.dc, 1, 1, nullptr); // logical (1,1) is device (0,0)
    // The window origin belongs to the destination DC alone, so the source position 0, 0 is not
    // shifted.
    ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, SRCCOPY));
    // The top byte 0x80 arrives along with the colour: SRCCOPY moves whole 32-bit pixels.
    EXPECT_EQ(dst.At(0, 0), 0x80102030u);
    EXPECT_EQ(dst.At(1, 1), 0x80102030u);
    EXPECT_EQ(dst.At(2, 2), 0u);
    EXPECT_EQ(dst.Count(0x80102030u), 4);
}

// Expected values cover all 32 bits, so the operations act on the alpha byte too: NOTSRCCOPY of
// 0x00F0F0F0 gives 0xFF0F0F0F.
TEST(GdiBlit, RasterOperations) {
    Canvas src(1, 1), dst(1, 1);
    struct Case {
        DWORD rop;
        uint32_t expect;
    } cases[] = {{SRCCOPY, 0x00F0F0F0},
                 {SRCAND, 0x00F00000 & 0x00F0F0F0},
                 {SRCPAINT, 0x00F0F0F0 | 0x00F0000F},
                 {SRCINVERT, 0x00F0F0F0 ^ 0x00F0000F},
                 {NOTSRCCOPY, ~0x00F0F0F0u},
                 {BLACKNESS, 0},
                 {DSTINVERT, ~0x00F0000Fu}};
    for (const Case& k : cases) {
        // Both pixels are set again for each case because the previous operation has overwritten
        // the destination.
        src.At(0, 0) = 0x00F0F0F0;
        dst.At(0, 0) = 0x00F0000F;
        BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, k.rop);
        EXPECT_EQ(dst.At(0, 0), k.expect) << std::hex << k.rop;
    }
}

TEST(GdiBlit, StretchMirrorsAndHalftoneAverages) {
    Canvas src(2, 1), dst(4, 1);
    src.At(0, 0) = 0x000000FF;
    src.At(1, 0) = 0x00FF0000;
    // A width of -4 from x = 3 runs leftwards over columns 3 to 0. Source pixel 0 (blue) covers
    // columns 3 and 2, pixel 1 (red) columns 1 and 0.
    StretchBlt(dst.dc, 3, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(dst.At(0, 0), 0x00FF0000u);
    EXPECT_EQ(dst.At(3, 0), 0x000000FFu);
    Canvas one(1, 1);
    SetStretchBltMode(one.dc, HALFTONE);
    // Halftone averages both source pixels into one: red and blue are each (0 + 255) / 2 = 127.5,
    // rounded up to 0x80.
    StretchBlt(one.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    // The alpha byte is masked off, so nothing is required of it here.
    EXPECT_EQ(one.At(0, 0) & 0xFFFFFF, 0x00800080u);
}

// Stretched copies take the source pixel under each destination pixel's
// centre, mirrored by negative sizes and cut by the destination: the same
// pixels between plain 32-bit pictures as through a 24-bit one.
TEST(GdiBlit, StretchedCopiesPickTheSourcePixelUnderEachCentre) {
    // The cases enlarge, shrink and mirror on either axis. Two of them hang over the edge: -3, -2
    // with 14 x 9 on all four sides, and 4, 3 with 12 x 12 at the right and bottom.
    struct Case {
        int x, y, w, h; // destination, in a 9 x 6 picture
        int sw, sh;     // source size
    } cases[] = {{0, 0, 9, 6, 4, 3}, {0, 0, 9, 6, 13, 11}, {2, 1, 5, 4, 2, 2},  {8, 0, -9, 6, 4, 3},
                 {0, 5, 9, -6, 5, 2}, {-3, -2, 14, 9, 4, 3}, {4, 3, 12, 12, 3, 3}, {1, 1, 3, 1, 7, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " " << k.w << "x" << k.h << " from " << k.sw << "x"
                                        << k.sh);
        Canvas src32(k.sw, k.sh), src24(k.sw, k.sh, 24), dst32(9, 6), dst24(9, 6, 24);
        for (int y = 0; y < k.sh; ++y)
            for (int x = 0; x < k.sw; ++x) {
                // Each pixel encodes its own position, red from x and green from y, so a wrong
                // pick shows up: x = 2, y = 1 gives 0xA0291533. The widest source has x = 12,
                // whose 241 still fits a byte. Alpha 0xA0 marks pixels that were copied.
                const uint32_t v = 0xA0000000u | static_cast<uint32_t>(x * 20 + 1) << 16 |
                                   static_cast<uint32_t>(y * 20 + 1) << 8 | 0x33;
                src32.At(x, y) = v;
                SetPixel(src24.dc, x, y, RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
            }
        // The 24-bit picture gets the same 0x223344 below, so pixels outside the copied area
        // compare equal as well.
        dst32.Fill(0x11223344);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) SetPixel(dst24.dc, x, y, RGB(0x22, 0x33, 0x44));
        ASSERT_TRUE(StretchBlt(dst32.dc, k.x, k.y, k.w, k.h, src32.dc, 0, 0, k.sw, k.sh, SRCCOPY));
        ASSERT_TRUE(StretchBlt(dst24.dc, k.x, k.y, k.w, k.h, src24.dc, 0, 0, k.sw, k.sh, SRCCOPY));
        // Mismatches are summed and checked once, so a broken case gives one failure with its
        // trace instead of up to 54.
        int wrong = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                const uint32_t v = dst32.At(x, y);
                const COLORREF c = GetPixel(dst24.dc, x, y);
                // GetPixel returns red in the low byte; the channels are put back in DIB order
                // before comparing with the 32-bit pixel.
                wrong += (v & 0xFFFFFF) != ((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
                // the copied pixels keep their alpha; the others are untouched
                wrong += (v >> 24) != 0xA0 && v != 0x11223344u;
            }
        EXPECT_EQ(wrong, 0);
        // enlarged, the corners of the destination show the source's corners
        const int left = k.w < 0 ? k.x + k.w + 1 : k.x, top = k.h < 0 ? k.y + k.h + 1 : k.y;
        // For x = 8 and width -9, left is 8 - 9 + 1 = 0 and right is 8: the mirrored area includes
        // its starting column.
        const int right = left + std::abs(k.w) - 1, bottom = top + std::abs(k.h) - 1;
        // Corners match for certain only if the area is fully visible and not shrunk. Going from 7
        // pixels to 3, the first centre falls at 0.5 * 7 / 3 = 1.17 and picks source pixel 1, not
        // 0.
        if (left >= 0 && top >= 0 && right < 9 && bottom < 6 && std::abs(k.w) >= k.sw && std::abs(k.h) >= k.sh) {
            // A negative size swaps the sides on its axis, so the source's first pixel is expected
            // at the right or bottom.
            EXPECT_EQ(dst32.At(k.w < 0 ? right : left, k.h < 0 ? bottom : top), src32.At(0, 0));
            EXPECT_EQ(dst32.At(k.w < 0 ? left : right, k.h < 0 ? top : bottom), src32.At(k.sw - 1, k.sh - 1));
        }
    }
}

TEST(GdiBlit, MonochromeConversionsUseTheDcColours) {
    HDC monoDc = CreateCompatibleDC(nullptr);
    // Null bits leave the contents undefined; the first blit writes both pixels before they are
    // read.
    HBITMAP mono = CreateBitmap(2, 1, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(monoDc, mono);
    Canvas colour(2, 1);
    colour.At(0, 0) = 0x00FF00FF; // the key: becomes white
    colour.At(1, 0) = 0x00123456;
    SetBkColor(colour.dc, RGB(255, 0, 255));
    // From colour to monochrome the source DC's background colour decides: pixels equal to it
    // become white and the rest black. Masks for a key colour are made this way.
    BitBlt(monoDc, 0, 0, 2, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(monoDc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(monoDc, 1, 0), RGB(0, 0, 0));
    Canvas back(2, 1);
    SetTextColor(back.dc, RGB(1, 2, 3));
    SetBkColor(back.dc, RGB(9, 8, 7));
    // In the other direction the colours come from the destination DC, so they are set on back and
    // not on monoDc.
    BitBlt(back.dc, 0, 0, 2, 1, monoDc, 0, 0, SRCCOPY);
    EXPECT_EQ(back.At(0, 0), 0x00090807u); // white bits take the background colour
    EXPECT_EQ(back.At(1, 0), 0x00010203u); // black bits the text colour
    // The bitmap has to be out of the DC before it is deleted.
    SelectObject(monoDc, old);
    DeleteObject(mono);
    DeleteDC(monoDc);
}

TEST(GdiBlend, PremultipliedPerPixelAlpha) {
    Canvas src(3, 1), dst(3, 1);
    src.At(0, 0) = 0xFF112233; // opaque
    src.At(1, 0) = 0x80400000; // half, premultiplied red 0x40
    src.At(2, 0) = 0x00000000; // transparent
    dst.Fill(0xFF0000FF);
    // A constant alpha of 255 adds no fading, so the result depends on each pixel's own alpha
    // alone.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, bf));
    EXPECT_EQ(dst.At(0, 0), 0xFF112233u);
    // d = s + d * (255 - 128) / 255: blue 255 -> 127, alpha 128 + 127
    EXPECT_EQ(dst.At(1, 0), 0xFF40007Fu);
    // Source alpha 0 with colour 0 adds nothing and keeps the destination at full weight.
    EXPECT_EQ(dst.At(2, 0), 0xFF0000FFu);
}

namespace {
// A premultiplied source pixel over a destination pixel, channel by channel:
// d = s + d * (255 - source alpha) / 255, rounded, at most 255.
uint32_t PremultipliedOver(uint32_t sv, uint32_t dv) {
    // Alpha is handled as the fourth channel by the same loop, at shift 24.
    const uint32_t ia = 255 - (sv >> 24);
    uint32_t expected = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Together with the next line this divides by 255 with rounding, without a division. For
        // 255 * 127 the sum t is 32513, t >> 8 is 127, and 32640 >> 8 gives 127.
        const uint32_t t = ((dv >> shift) & 0xFF) * ia + 128;
        const uint32_t c = ((sv >> shift) & 0xFF) + ((t + (t >> 8)) >> 8);
        // Each channel is capped before it is shifted into place. Colour 255 with alpha 0 over 255
        // adds up to 510, which would otherwise carry into the neighbouring channel.
        expected |= std::min<uint32_t>(c, 255) << shift;
    }
    return expected;
}
} // namespace

// The per-pixel blend over whole rows (the vector path and its scalar tail)
// against the formula channel by channel: d = s + d * (255 - a) / 255 rounded,
// saturated - also for colour above its alpha, which must not spill over.
// Also with the source stretched only in height: each row of the area blends
// the source row under its centre.
TEST(GdiBlend, RowsMatchThePerChannelFormulaBitForBit) {
    // The fixed seed makes each run use the same pixels, so a failure can be repeated.
    std::mt19937 random(11);
    // Bottom-up and top-down pictures in every pairing: rows are walked in
    // the destination's memory order.
    for (int rows : {3, 7})
        for (int orientation = 0; orientation < 4; ++orientation)
            for (int width : {1, 3, 4, 5, 8, 13, 64, 67}) {
                SCOPED_TRACE(testing::Message()
                             << width << " orientation " << orientation << " rows " << rows);
                // Bit 0 of orientation turns the source top-down and bit 1 the destination, which
                // makes the four pairings.
                Canvas src(width, 3, 32, (orientation & 1) != 0),
                    dst(width, rows, 32, (orientation & 2) != 0);
                // The blend overwrites its destination, so the old pixels are kept here row by
                // row, the order in which y * width + x looks them up later.
                std::vector<uint32_t> before;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x) {
                        uint32_t sv = random();
                        // Row 0 is opaque and row 1 has alpha 0; row 2 keeps its random alpha and
                        // covers the values between.
                        if (y == 0) sv |= 0xFF000000u; // opaque
                        if (y == 1) sv &= 0x00FFFFFFu; // clear, colour left in (invalid)
                        src.At(x, y) = sv;
                    }
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < width; ++x) {
                        dst.At(x, y) = random();
                        before.push_back(dst.At(x, y));
                    }
                BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
                // Source and destination widths are equal, so only the height stretches: 3 rows to
                // 7, or not at all for 3 to 3.
                ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, width, rows, src.dc, 0, 0, width, 3, bf));
                int wrong = 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < width; ++x) {
                        // The centre y + 0.5 scaled by 3 / rows, doubled to stay in integers. For
                        // 7 rows, y = 2 gives 5 * 3 / 14 = 1, the middle source row.
                        const int sy = (2 * y + 1) * 3 / (2 * rows);
                        const uint32_t sv = src.At(x, sy), dv = before[static_cast<size_t>(y) * width + x];
                        wrong += dst.At(x, y) != PremultipliedOver(sv, dv);
                    }
                EXPECT_EQ(wrong, 0);
            }
}

// Sources stretched sideways as well: every pixel blends the source pixel
// under its centre, by the same formula, whatever the widths.
TEST(GdiBlend, StretchedRowsMatchThePerChannelFormula) {
    std::mt19937 random(5);
    for (int srcWidth : {1, 3, 5, 16})
        for (int width : {1, 2, 7, 13, 67}) {
            // Equal widths belong to the test above; with these lists that skips only 1 -> 1.
            if (width == srcWidth) continue;
            SCOPED_TRACE(testing::Message() << srcWidth << " -> " << width);
            const int rows = 4;
            Canvas src(srcWidth, 2), dst(width, rows);
            // Random pixels include colours larger than their alpha, so saturation is exercised
            // here too.
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < srcWidth; ++x) src.At(x, y) = random();
            // Holds the destination as it was before the blend, in row order, as input for the
            // formula.
            std::vector<uint32_t> before;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) {
                    dst.At(x, y) = random();
                    before.push_back(dst.At(x, y));
                }
            BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, width, rows, src.dc, 0, 0, srcWidth, 2, bf));
            int wrong = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) {
                    // Both axes use the doubled centre formula. From 3 to 7 columns, x = 3 gives 7
                    // * 3 / 14 = 1. From 2 to 4 rows, y = 1 gives 6 / 8 = 0 and y = 2 gives 10 / 8
                    // = 1.
                    const uint32_t sv = src.At((2 * x + 1) * srcWidth / (2 * width), (2 * y + 1) * 2 / (2 * rows));
                    const uint32_t dv = before[static_cast<size_t>(y) * width + x];
                    wrong += dst.At(x, y) != PremultipliedOver(sv, dv);
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(GdiBlend, ConstantAlphaAndScaledPerPixel) {
    Canvas src(1, 1), dst(1, 1);
    src.At(0, 0) = 0x00FF0000;
    dst.At(0, 0) = 0x000000FF;
    // Without AC_SRC_ALPHA the source's zero alpha byte does not make it transparent. Only the
    // constant 128 counts: red 255 * 128 / 255 = 0x80, blue 255 * 127 / 255 = 0x7F.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
    AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, half);
    EXPECT_EQ(dst.At(0, 0), 0x0080007Fu);
    src.At(0, 0) = 0xFFFF0000;
    dst.At(0, 0) = 0xFF0000FF;
    // With both, the source pixel is first scaled by 128 / 255 to alpha 128 and red 128. It then
    // goes over the destination, which keeps 127 / 255: blue 0x7F, alpha 128 + 127 = 255.
    BLENDFUNCTION both{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
    AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, both);
    EXPECT_EQ(dst.At(0, 0), 0xFF80007Fu);
}

TEST(GdiBlend, RefusesSourceOutsideItsBitmapAndBadFunctions) {
    Canvas src(2, 2), dst(4, 4);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // A 3 x 3 source area does not fit the 2 x 2 bitmap; the call has to fail instead of clipping
    // it.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 3, 3, bf));
    // The first field is the blend operation, and AC_SRC_OVER, which is 0, is the one AlphaBlend
    // defines.
    BLENDFUNCTION bad{1, 0, 255, 0};
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, bad));
    Canvas rgb24(2, 2, 24);
    // Per-pixel alpha needs a 32-bit source, since 24-bit pixels have no alpha byte.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 2, rgb24.dc, 0, 0, 2, 2, bf));
}

TEST(GdiBlend, TransparentBltSkipsTheKey) {
    Canvas src(2, 1), dst(2, 1);
    src.At(0, 0) = 0x00FF00FF;
    src.At(1, 0) = 0x00010203;
    dst.Fill(0x00777777);
    // The key is a COLORREF. Magenta has equal red and blue, so it reads 0x00FF00FF in both
    // channel orders.
    ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
    EXPECT_EQ(dst.At(0, 0), 0x00777777u);
    EXPECT_EQ(dst.At(1, 0), 0x00010203u);
}

TEST(GdiGradient, HorizontalRectangleInterpolates) {
    Canvas c(5, 2);
    // Vertex colours are 16 bits per channel, so 0xFF00 stands for 255. The second vertex lies at
    // x = 5, just past the last column.
    TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {5, 2, 0xFF00, 0, 0, 0xFF00}};
    GRADIENT_RECT gr{0, 1};
    ASSERT_TRUE(GradientFill(c.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(c.At(0, 0), 0u);
    // Column 4 is four fifths of the way along: 255 * 4 / 5 = 204. The end colour itself is not
    // reached.
    EXPECT_EQ((c.At(4, 1) >> 16) & 0xFF, 0xFF * 4 / 5u);
    EXPECT_LT(c.At(1, 0) & 0xFF0000, c.At(2, 0) & 0xFF0000);
    EXPECT_EQ(c.At(4, 0) >> 24, 0xFF * 4 / 5u); // alpha interpolates too
    // Index 7 points past the two vertices passed in, so the call has to be refused.
    GRADIENT_RECT bad{0, 7};
    EXPECT_FALSE(GradientFill(c.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
}

TEST(GdiHandles, StaleAndWrongHandlesFail) {
    HBRUSH b = CreateSolidBrush(0);
    ASSERT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b));
    // Creates new GDI objects after the deletion. If one of them received the old brush's handle
    // value, the checks on b below would find a live object.
    Canvas c(2, 2);
    EXPECT_EQ(SelectObject(c.dc, b), nullptr);
    RECT r{0, 0, 2, 2};
    EXPECT_EQ(FillRect(c.dc, &r, b), 0);
    EXPECT_EQ(GetObjectType(b), 0u);
    // A bitmap handle cast to HDC is live but of the wrong kind, so checking that a handle exists
    // is not enough.
    EXPECT_FALSE(BitBlt(reinterpret_cast<HDC>(c.bitmap), 0, 0, 1, 1, c.dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH))); // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
}

TEST(GdiHandles, ABitmapLivesInOneDcAndSurvivesLazyDeletion) {
    Canvas c(2, 2);
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, c.bitmap), nullptr); // already selected elsewhere
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ oldBrush = SelectObject(c.dc, b);
    // Deleting a brush that is still selected reports success, but the object has to last as long
    // as the DC uses it.
    ASSERT_TRUE(DeleteObject(b));
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 2, 2, PATCOPY)); // the selected brush still draws
    EXPECT_EQ(c.At(1, 1), 0x00010203u);
    // Puts the original brush back, so the DC no longer refers to the deleted one.
    SelectObject(c.dc, oldBrush);
    DeleteDC(other);
}

TEST(GdiState, SaveAndRestoreBringBackAttributesAndClip) {
    Canvas c(4, 4);
    // SaveDC returns the level that RestoreDC takes later; everything changed in between is
    // undone.
    int level = SaveDC(c.dc);
    SetTextColor(c.dc, RGB(1, 1, 1));
    SetWindowOrgEx(c.dc, 5, 5, nullptr);
    // Clip coordinates are logical. With the origin at 5, 5 this rectangle is the single device
    // pixel 0, 0.
    IntersectClipRect(c.dc, 5, 5, 6, 6);
    RECT box;
    GetClipBox(c.dc, &box);
    // GetClipBox answers in logical units as well, hence 5 to 6 and not 0 to 1.
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.right, 6);
    ASSERT_TRUE(RestoreDC(c.dc, level));
    EXPECT_EQ(GetTextColor(c.dc), RGB(0, 0, 0));
    POINT org;
    GetWindowOrgEx(c.dc, &org);
    EXPECT_EQ(org.x, 0);
    GetClipBox(c.dc, &box);
    // With origin and clip both restored, the box is the full width of the surface again.
    EXPECT_EQ(box.right, 4);
    EXPECT_FALSE(RestoreDC(c.dc, level)); // already popped
}

// Two 4 x 4 squares share a 2 x 2 corner. That gives 4 for AND, 16 + 16 - 4 = 28 for OR, 28 - 4 =
// 24 for XOR and 16 - 4 = 12 for DIFF; COPY takes the first square alone.
TEST(GdiRegion, CombineModes) {
    struct Case {
        int mode;
        int kind;
        int area;
    } cases[] = {{RGN_AND, SIMPLEREGION, 4},
                 {RGN_OR, COMPLEXREGION, 28},
                 {RGN_XOR, COMPLEXREGION, 24},
                 {RGN_DIFF, COMPLEXREGION, 12},
                 {RGN_COPY, SIMPLEREGION, 16}};
    for (const Case& k : cases) {
        // CombineRgn writes into an existing region, so d has to be created first, even if empty.
        HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, k.mode), k.kind) << k.mode;
        int area = 0;
        // The scan goes beyond the squares, which span 0 to 5, so area spilling over an edge is
        // counted too.
        for (int y = -1; y < 8; ++y)
            for (int x = -1; x < 8; ++x)
                area += PtInRegion(d, x, y) ? 1 : 0;
        EXPECT_EQ(area, k.area) << k.mode;
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(d);
    }
}

TEST(GdiRegion, DiffFromEmptyStaysEmptyAndShapesHaveArea) {
    HRGN empty = CreateRectRgn(0, 0, 0, 0), part = CreateRectRgn(0, 0, 10, 10);
    // The destination is also the first operand, so the call must cope with reading and writing
    // the same region.
    EXPECT_EQ(CombineRgn(empty, empty, part, RGN_DIFF), NULLREGION);
    HRGN e = CreateEllipticRgn(0, 0, 20, 10);
    RECT box;
    EXPECT_EQ(GetRgnBox(e, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 20);
    EXPECT_TRUE(PtInRegion(e, 10, 5));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    // The last two arguments are the full width and height of the corner ellipse, so the corners
    // have a radius of 5. The middle of the top edge is inside, the corner pixel is not.
    HRGN rr = CreateRoundRectRgn(0, 0, 20, 20, 10, 10);
    EXPECT_TRUE(PtInRegion(rr, 10, 0));
    EXPECT_FALSE(PtInRegion(rr, 0, 0));
    EXPECT_EQ(OffsetRgn(rr, 100, 0), COMPLEXREGION);
    // The point 10, 10 was inside before the move by 100, so 110, 10 has to be inside now.
    EXPECT_TRUE(PtInRegion(rr, 110, 10));
    // A null buffer asks for the size needed; the second call then fills a buffer of exactly that
    // size.
    DWORD size = GetRegionData(part, 0, nullptr);
    std::vector<BYTE> data(size);
    ASSERT_EQ(GetRegionData(part, size, reinterpret_cast<RGNDATA*>(data.data())), size);
    // A null transform means identity, so the rebuilt region must equal the one it was taken from.
    HRGN copy = ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(data.data()));
    EXPECT_TRUE(EqualRgn(copy, part));
    for (HRGN h : {empty, part, e, rr, copy})
        DeleteObject(h);
}

TEST(GdiShapes, RectangleUsesPenOutlineAndBrushInside) {
    Canvas c(6, 6);
    c.Fill(0);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ op = SelectObject(c.dc, pen), ob = SelectObject(c.dc, brush);
    // The right and bottom edges are excluded, so the shape spans 0 to 4. Its outline has 25 - 9 =
    // 16 pixels around a 3 x 3 interior.
    Rectangle(c.dc, 0, 0, 5, 5);
    EXPECT_EQ(c.At(0, 0), 0x00FF0000u);
    EXPECT_EQ(c.At(4, 4), 0x00FF0000u);
    EXPECT_EQ(c.At(2, 2), 0x000000FFu);
    EXPECT_EQ(c.At(5, 5), 0u); // right and bottom excluded
    EXPECT_EQ(c.Count(0x00FF0000u), 16);
    EXPECT_EQ(c.Count(0x000000FFu), 9);
    // This also takes the red pen out of the DC; op still holds the original pen for the end.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    c.Fill(0);
    Rectangle(c.dc, 0, 0, 5, 5); // without a pen the fill is one pixel smaller
    // A fill of 4 x 4, one less than the 5 x 5 covered with a pen.
    EXPECT_EQ(c.Count(0x000000FFu), 16);
    SelectObject(c.dc, op);
    // The original pen and brush go back in before the created ones are deleted.
    SelectObject(c.dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(GdiShapes, LineToExcludesItsEndAndXorPenInverts) {
    Canvas c(8, 2);
    c.Fill(0);
    MoveToEx(c.dc, 0, 0, nullptr);
    HPEN white = static_cast<HPEN>(GetStockObject(WHITE_PEN));
    SelectObject(c.dc, white);
    // Paints columns 0 to 4, five pixels; the end point 5 stays black.
    LineTo(c.dc, 5, 0);
    EXPECT_EQ(c.Count(0x00FFFFFF), 5);
    EXPECT_EQ(c.At(5, 0), 0u);
    POINT cur;
    GetCurrentPositionEx(c.dc, &cur);
    // The current position still moves to the end point, so that a following LineTo would paint it
    // as its first pixel.
    EXPECT_EQ(cur.x, 5);
    SetROP2(c.dc, R2_XORPEN);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 3, 0);
    // White XOR white is black, so columns 0 to 2 are erased and 5 - 3 = 2 white pixels remain.
    EXPECT_EQ(c.Count(0x00FFFFFF), 2);
}

TEST(GdiShapes, PolygonFillModes) {
    // a five-pointed star: the centre is inside with WINDING only
    POINT star[5] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    for (int mode : {ALTERNATE, WINDING}) {
        // The star's coordinates reach 20, so 21 pixels hold all of its points.
        Canvas c(21, 21);
        c.Fill(0);
        // Without an outline, the pixels tested can only come from the fill.
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
        SetPolyFillMode(c.dc, mode);
        Polygon(c.dc, star, 5);
        // The outline winds round the centre twice. ALTERNATE fills odd counts only, while WINDING
        // fills whatever is not zero.
        EXPECT_EQ(c.At(10, 10) != 0, mode == WINDING);
        // The top spike is enclosed once, so both modes fill it, which shows that the polygon was
        // drawn at all.
        EXPECT_NE(c.At(10, 3), 0u);
    }
}

} // namespace
