// Picture records, their buffers and DIB layouts.

#include "filters/yvf/DibTypes.h"
#include "filters/yvf/Picture.h"
#include "filters/yvf/VideoProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace yvf;

// Checks how pictures and DIBs are laid out in memory, with sizes and offsets worked out by hand.
// A Picture gets its format, width and height first, since AllocatePlanes derives the planes from
// them, and FreePlanes must be called to release them. Other tests describe a buffer owned by the
// caller, alternate between the two pictures of a PictureBufferPair, and check the size rules of
// VideoProcessor. The last one derives DIB sizes from a header and goes through headers that must
// be refused.
TEST(Picture, AllocatePlanesAlignsRowsAndPlanes) {
    struct Case {
        int format, w, h;
        int planes;
        // Bytes a row needs before alignment. Planar chroma is half as wide as luma (100 gives
        // 50), NV12 interleaves both chroma samples and so needs the full 30, and packed RGB555
        // takes 33 * 2 = 66.
        int rowBytes[3];
    } cases[] = {{PF_YV12, 100, 50, 3, {100, 50, 50}}, {PF_IYUV, 30, 20, 3, {30, 15, 15}},
                 {PF_NV12, 30, 20, 2, {30, 30, 0}},    {PF_RGB555, 33, 5, 1, {66, 0, 0}},
                 {PF_RGB24, 33, 5, 1, {99, 0, 0}},     {PF_RGB32, 33, 5, 1, {132, 0, 0}},
                 {PF_UYVY, 33, 5, 1, {66, 0, 0}}};
    for (const Case& c : cases) {
        Picture p;
        p.format = c.format, p.width = c.w, p.height = c.h;
        p.AllocatePlanes();
        for (int i = 0; i < 3; ++i) {
            if (i < c.planes) {
                ASSERT_NE(p.planes[i], nullptr) << c.format;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p.planes[i]) % 64, 0u);
                EXPECT_EQ(p.steps[i] % 64, 0);
                EXPECT_GE(p.steps[i], c.rowBytes[i]);
                // Together with the multiple of 64 this pins the step to the next one up and no
                // further: 100 becomes 128 and 132 becomes 192.
                EXPECT_LT(p.steps[i], c.rowBytes[i] + 64);
            } else {
                EXPECT_EQ(p.planes[i], nullptr);
            }
        }
        p.FreePlanes();
        EXPECT_TRUE(p.IsEmpty());
    }
    Picture none;
    // A zero width must leave the picture without planes instead of making an empty allocation.
    none.format = PF_YV12, none.width = 0, none.height = 10;
    none.AllocatePlanes();
    EXPECT_TRUE(none.IsEmpty());
}

TEST(Picture, AllocateAndClearPaintsBlack) {
    Picture p;
    p.format = PF_YV12, p.width = 10, p.height = 6;
    p.AllocateAndClear();
    // The last sample of the last luma row. Black is luma 0 here, not 16, with chroma at 128.
    EXPECT_EQ(p.planes[0][9 + 5 * p.steps[0]], 0);
    EXPECT_EQ(p.planes[1][4 + 2 * p.steps[1]], 128);
    EXPECT_EQ(p.planes[2][0], 128);
    p.FreePlanes();
}

TEST(Picture, DescribeBufferPlacesChromaAfterLuma) {
    // 4:2:0 takes one and a half bytes per pixel: 3072 of luma and 768 for either chroma plane, so
    // the second one starts at 3840.
    uint8_t buf[64 * 48 * 3 / 2];
    Picture yv = DescribeBuffer(PF_YV12, buf, 64, 48, 64);
    EXPECT_EQ(yv.planes[1], buf + 64 * 48);
    EXPECT_EQ(yv.planes[2], buf + 64 * 48 + 64 * 48 / 4);
    EXPECT_EQ(yv.steps[1], 32);
    Picture nv = DescribeBuffer(PF_NV12, buf, 64, 48, 64);
    EXPECT_EQ(nv.planes[1], buf + 64 * 48);
    EXPECT_EQ(nv.steps[1], 64);
    EXPECT_EQ(nv.planes[2], nullptr);
    // RGB rows are padded to four bytes, 642 * 3 = 1926 to 1928 and 3 * 2 = 6 to 8, while a YUY2
    // row stays at 6.
    EXPECT_EQ(PackedRowBytes(PF_RGB24, 642), 1928);
    EXPECT_EQ(PackedRowBytes(PF_RGB555, 3), 8);
    EXPECT_EQ(PackedRowBytes(PF_YUY2, 3), 6);
}

TEST(PictureBufferPair, NextAlternatesAfterTheSource) {
    PictureBufferPair pair;
    pair.Init(16, 8);
    uint8_t decoder[16 * 8 * 2] = {};
    // Stands in for a picture that lies in neither buffer of the pair, as at the start of a chain.
    // Next then has to hand out one buffer, the other, and the first again, and keep current on
    // the one it returned.
    pair.current.planes[0] = decoder;
    uint8_t* a = pair.Next().planes[0];
    uint8_t* b = pair.Next().planes[0];
    uint8_t* c = pair.Next().planes[0];
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(pair.current.planes[0], a);
    EXPECT_EQ(pair.a.planes[1][0], 128) << "allocated black";
}

TEST(VideoProcessor, SizesAreMadeEvenExceptForRgb) {
    DummyFilter dummy(4);
    EXPECT_FALSE(dummy.IsActive());
    struct P : VideoProcessor {
        P(int w, int h, int f) : VideoProcessor(w, h, f, 0, false) {}
        bool Process(Picture&, Picture&, int64_t) override { return false; }
    };
    // The planar size loses its sign and its odd part, -75 to 75 to 74, because chroma is halved.
    // RGB keeps both, so the negative height survives.
    P yv(101, -75, PF_YV12), rgb(101, -75, PF_RGB24);
    EXPECT_EQ(yv.picture.width, 100);
    EXPECT_EQ(yv.picture.height, 74);
    EXPECT_EQ(rgb.picture.width, 101);
    EXPECT_EQ(rgb.picture.height, -75);
}

TEST(DibLayout, SizesComeFromTheHeaderGeometry) {
    BITMAPINFOHEADER h{};
    h.biSize = 40, h.biWidth = 642, h.biHeight = -10, h.biPlanes = 1, h.biBitCount = 24;
    h.biSizeImage = 7; // wrong on purpose: never used
    DibLayout l;
    ASSERT_TRUE(GetDibLayout(&h, l));
    EXPECT_EQ(l.rowBytes, 1928u);
    // The height counts without its sign: 1928 * 10 rows.
    EXPECT_EQ(l.imageBytes, 19280u);
    EXPECT_EQ(l.TotalBytes(), 40u + 19280u);
    h.biBitCount = 8;
    ASSERT_TRUE(GetDibLayout(&h, l));
    // An 8-bit picture carries a colour table of 256 entries with four bytes each.
    EXPECT_EQ(l.colourBytes, 1024u);
    // In turn: a header shorter than 40 bytes, no width, no height, an odd bit depth, a compressed
    // format, and a picture of about 3 * 10^10 bytes, which 32 bits can't hold.
    struct Bad {
        DWORD size;
        LONG w, h;
        WORD bits;
        DWORD compression;
    } bad[] = {{12, 4, 4, 24, 0}, {40, 0, 4, 24, 0}, {40, 4, 0, 24, 0},
               {40, 4, 4, 7, 0},  {40, 4, 4, 24, 1}, {40, 100000, 100000, 24, 0}};
    for (const Bad& b : bad) {
        BITMAPINFOHEADER x{};
        x.biSize = b.size, x.biWidth = b.w, x.biHeight = b.h, x.biBitCount = b.bits,
        x.biCompression = b.compression;
        EXPECT_FALSE(GetDibLayout(&x, l)) << b.size << " " << b.w << " " << b.h << " " << b.bits;
    }
    EXPECT_FALSE(GetDibLayout(nullptr, l));
}
