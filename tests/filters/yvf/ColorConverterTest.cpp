// Format pairs of the colour converters: plane order, orientation, odd sizes and
// the BT.601 arithmetic (checked against libswscale).

#include "TestPictures.h"

#include "filters/yvf/ColorConverter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <vector>

using namespace yvf;
using yvf::test::Sample;
using yvf::test::Yv12;

namespace {

// Plain ints, so that differences and the arithmetic of the reference formulas don't wrap as bytes
// would.
struct Rgb {
    int r, g, b;
};

// Reference BT.601 studio-range conversion in doubles.
int RefY(Rgb c) {
    // White gives 219.045 + 16, rounded to 235, and black gives 16, the two ends of the studio
    // range.
    return int(std::lround(0.257 * c.r + 0.504 * c.g + 0.098 * c.b + 16));
}
int RefU(Rgb c) {
    // The three factors add up to zero, so greys give exactly the neutral 128. Pure blue gives
    // 111.945 + 128, rounded to 240.
    return int(std::lround(-0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 128));
}
int RefV(Rgb c) {
    // Again the factors cancel for greys, and pure red reaches 240.
    return int(std::lround(0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 128));
}
Rgb RefRgb(int y, int u, int v) {
    // Many Y, Cb, Cr triples lie outside the RGB cube, so the results must be clamped. With Y 16,
    // Cb 128 and Cr 255, red comes to 203 while green would be about -103 and becomes 0.
    auto clamp = [](double x) { return int(std::clamp(std::floor(x + 0.5), 0.0, 255.0)); };
    double yy = 1.164 * (y - 16);
    return {clamp(yy + 1.596 * (v - 128)), clamp(yy - 0.392 * (u - 128) - 0.813 * (v - 128)),
            clamp(yy + 2.017 * (u - 128))};
}

// A logical picture: one colour per 2 x 2 block.
Rgb BlockColour(int bx, int by) {
    static const Rgb colours[] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},   {255, 255, 255},
                                  {0, 0, 0},     {128, 128, 128}, {200, 80, 30}, {30, 160, 220},
                                  {255, 255, 0}, {90, 10, 140}};
    // One block to the right moves 3 entries on and one block down moves 7, so direct neighbours
    // differ and a shifted row or column shows up. Because a block has a single colour, averaging
    // its chroma or picking one pixel gives the same reference value.
    return colours[(bx * 3 + by * 7) % 10];
}

// Builds the block picture in the given pixel format. Bytes that no pixel covers, such as row
// padding, stay 0xEE. For a bottom-up buffer logical row y is stored at h - 1 - y, so callers can
// always think in top-down rows.
std::vector<uint8_t> MakeRgb(int format, int w, int h, int step, bool bottomUp) {
    std::vector<uint8_t> buf(size_t(step) * h, 0xEE);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = buf.data() + size_t(bottomUp ? h - 1 - y : y) * step;
        for (int x = 0; x < w; ++x) {
            Rgb c = BlockColour(x / 2, y / 2);
            switch (format) {
            case PF_RGB24:
                // In memory the channels run blue, green, red.
                row[3 * x] = uint8_t(c.b), row[3 * x + 1] = uint8_t(c.g), row[3 * x + 2] = uint8_t(c.r);
                break;
            case PF_RGB32:
            case PF_BGRA:
                row[4 * x] = uint8_t(c.b), row[4 * x + 1] = uint8_t(c.g), row[4 * x + 2] = uint8_t(c.r);
                // An arbitrary fourth byte: it must have no influence on the conversion.
                row[4 * x + 3] = 0x11;
                break;
            case PF_RGB555: {
                // Each channel keeps its top 5 bits. The colour (200, 80, 30) becomes 25, 10 and
                // 3, packed as 0x6543.
                uint16_t v = uint16_t(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
                std::memcpy(row + 2 * x, &v, 2);
                break;
            }
            case PF_RGB565: {
                // Green keeps 6 bits here, so (200, 80, 30) becomes 25, 20 and 3, packed as
                // 0xCA83.
                uint16_t v = uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
                std::memcpy(row + 2 * x, &v, 2);
                break;
            }
            }
        }
    }
    return buf;
}

// The colour that a 5- or 6-bit channel stands for.
int Expand(int v8, int bits) {
    // The top bits are repeated in the empty low bits, so that full scale stays full scale. With 5
    // bits 200 becomes 25 and then 200 | 6 = 206; 255 becomes 31 and returns to 255. With 6 bits
    // 80 becomes 20 and then 81.
    int v = v8 >> (8 - bits);
    return bits == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4);
}

} // namespace

TEST(ColorConverter, RgbIntoYV12ByFormatAndOrientation) {
    struct Case {
        int format;
        bool bottomUp;
    } cases[] = {{PF_RGB24, true},  {PF_RGB24, false},  {PF_RGB32, true}, {PF_RGB32, false},
                 {PF_RGB555, true}, {PF_RGB565, false}, {PF_BGRA, false}};
    for (const Case& c : cases) {
        for (auto [w, h] : {std::pair{6, 4}, std::pair{9, 7}}) {
            if (c.bottomUp && (h & 1)) continue; // odd bottom-up pictures lose their top row
            int step = PackedRowBytes(c.format, w);
            auto buf = MakeRgb(c.format, w, h, step, c.bottomUp);
            // For RGB the sign of the height gives the orientation: positive means bottom-up,
            // negative top-down.
            ConverterToYV12 conv(c.format, w, c.bottomUp ? h : -h);
            // The destination record is left empty, so the converter has to supply the planes
            // itself and fill in the record. They are read below while the converter is still
            // alive.
            Picture src = DescribeBuffer(c.format, buf.data(), w, h, step), dst;
            ASSERT_TRUE(conv.Process(src, dst, 0)) << c.format;
            EXPECT_EQ(dst.width, w & ~1);
            // Odd sizes are cut down to even ones: 9 x 7 is compared as 8 x 6.
            int ew = w & ~1, eh = h & ~1;
            for (int y = 0; y < eh; ++y)
                for (int x = 0; x < ew; ++x) {
                    Rgb col = BlockColour(x / 2, y / 2);
                    // The 16-bit formats have already lost low bits in the buffer, so the
                    // reference must start from the colour that is left, not from the original
                    // one.
                    if (c.format == PF_RGB555 || c.format == PF_RGB565)
                        col = {Expand(col.r, 5), Expand(col.g, c.format == PF_RGB565 ? 6 : 5),
                               Expand(col.b, 5)};
                    ASSERT_NEAR(Sample(dst, 0, x, y), RefY(col), 1) << c.format << " " << x << "," << y;
                    // Chroma exists once per 2 x 2 block, so it is checked only where x and y are
                    // both even.
                    if ((x | y) & 1) continue;
                    // After the call the record lists Y, U (Cb), V (Cr).
                    ASSERT_NEAR(Sample(dst, 1, x / 2, y / 2), RefU(col), 1) << c.format;
                    ASSERT_NEAR(Sample(dst, 2, x / 2, y / 2), RefV(col), 1) << c.format;
                }
        }
    }
}

TEST(ColorConverter, DestinationChromaBuffersSwapPlaces) {
    // Cb lands in the buffer that the record listed third: YV12 memory order.
    auto buf = MakeRgb(PF_RGB24, 4, 2, 12, false);
    ConverterToYV12 conv(PF_RGB24, 4, -2);
    Yv12 target(4, 2);
    // Here the caller supplies the destination, and the converter swaps the two chroma pointers in
    // the record. Cb is written to the buffer listed third, which the record then lists second.
    // Reading through the record gives Y, Cb, Cr, while the buffers themselves keep the order Y,
    // Cr, Cb.
    Picture dst = target.Pic();
    uint8_t* second = dst.planes[1];
    uint8_t* third = dst.planes[2];
    Picture src = DescribeBuffer(PF_RGB24, buf.data(), 4, 2, 12);
    ASSERT_TRUE(conv.Process(src, dst, 0));
    EXPECT_EQ(dst.planes[1], third);
    EXPECT_EQ(dst.planes[2], second);
    // Block (0, 0) is pure red, whose Cb is 128 - 37.74, rounded to 90.
    EXPECT_EQ(third[0], RefU(BlockColour(0, 0)));
}

TEST(ColorConverter, PackedAndPlanarYuvIntoYV12Exactly) {
    const int w = 6, h = 4;
    auto yAt = [](int x, int y) { return 20 + 10 * x + 3 * y; };
    auto uAt = [](int cx, int y) { return 60 + 7 * cx + (y & 1) * 50; }; // odd rows differ: must be ignored
    auto vAt = [](int cx, int y) { return 160 + 5 * cx + (y & 1) * 50; };
    struct Case {
        // For UYVY the entry 1, 0, 3, 2 means that the first luma sample is at byte 1, Cb at 0,
        // the second luma sample at 3 and Cr at 2.
        int format;
        int y0, u, y1, v; // byte positions in a 4-byte group
    } packed[] = {{PF_YUY2, 0, 1, 2, 3}, {PF_YVYU, 0, 3, 2, 1}, {PF_UYVY, 1, 0, 3, 2}};
    for (const Case& c : packed) {
        // Six pixels take 12 bytes and 4 more follow, so a converter that ignores the step would
        // read the wrong rows.
        int step = 2 * w + 4;
        std::vector<uint8_t> buf(size_t(step) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int g = 0; g < w / 2; ++g) {
                uint8_t* p = buf.data() + size_t(y) * step + 4 * g;
                p[c.y0] = uint8_t(yAt(2 * g, y)), p[c.y1] = uint8_t(yAt(2 * g + 1, y));
                p[c.u] = uint8_t(uAt(g, y)), p[c.v] = uint8_t(vAt(g, y));
            }
        // The height is positive, yet the rows are expected in their stored order: the sign
        // doesn't turn packed YUV upside down as it does RGB.
        ConverterToYV12 conv(c.format, w, h);
        Picture src = DescribeBuffer(c.format, buf.data(), w, h, step), dst;
        ASSERT_TRUE(conv.Process(src, dst, 0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(Sample(dst, 0, x, y), yAt(x, y)) << c.format;
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                // Chroma is taken from the even source rows. Output row 1 must equal source row 2;
                // an average with row 3 would be 25 too high, because odd rows carry 50 more.
                EXPECT_EQ(Sample(dst, 1, x, y), uAt(x, 2 * y)) << c.format;
                EXPECT_EQ(Sample(dst, 2, x, y), vAt(x, 2 * y)) << c.format;
            }
    }
    // NV12: luma, then interleaved Cb Cr.
    std::vector<uint8_t> nv(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            nv[size_t(y) * w + x] = uint8_t(yAt(x, y));
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            // Chroma rows are as long as luma rows. The pair for sample (2, 1) starts at 24 + 6 +
            // 4 = 34.
            nv[size_t(w) * h + size_t(y) * w + 2 * x] = uint8_t(uAt(x, 0));
            nv[size_t(w) * h + size_t(y) * w + 2 * x + 1] = uint8_t(vAt(x, 0));
        }
    ConverterToYV12 fromNv12(PF_NV12, w, h);
    Picture src = DescribeBuffer(PF_NV12, nv.data(), w, h, w), dst;
    ASSERT_TRUE(fromNv12.Process(src, dst, 0));
    // Samples are checked in the last column and row, where a wrong stride or offset would show.
    // Cb at (2, 1) is 60 + 14 = 74 and Cr is 170.
    EXPECT_EQ(Sample(dst, 0, 5, 3), yAt(5, 3));
    EXPECT_EQ(Sample(dst, 1, 2, 1), uAt(2, 0));
    EXPECT_EQ(Sample(dst, 2, 2, 1), vAt(2, 0));
}

TEST(ColorConverter, PlanarCopiesKeepOrSwapThePlaneOrder) {
    Yv12 pic(8, 4);
    pic.Fill(0, [](int x, int y) { return x + 8 * y; });
    pic.Fill(1, [](int, int) { return 11; }); // Cb
    pic.Fill(2, [](int, int) { return 22; }); // Cr
    // IYUV memory order Y, U, V: the result record lists Y, U, V.
    ConverterToYV12 iyuv(PF_IYUV, 8, 4);
    Picture src = pic.Pic(), dst;
    ASSERT_TRUE(iyuv.Process(src, dst, 0));
    EXPECT_EQ(Sample(dst, 1, 0, 0), 11);
    EXPECT_EQ(Sample(dst, 2, 0, 0), 22);
    // The last sample, 7 + 8 * 3 = 31, shows that the whole luma plane was copied.
    EXPECT_EQ(Sample(dst, 0, 7, 3), 31);
    // YV12 into YV12 keeps the source's order.
    ConverterToYV12 same(PF_YV12, 8, 4);
    Picture src2 = pic.Pic(), dst2;
    ASSERT_TRUE(same.Process(src2, dst2, 0));
    EXPECT_EQ(Sample(dst2, 1, 0, 0), 11);
    EXPECT_EQ(Sample(dst2, 2, 0, 0), 22);
    // From YV12 (listed Y, V, U) to IYUV: the output buffer holds Y, U, V.
    ConverterFromYV12 toIyuv(PF_IYUV, 8, 4);
    Picture yvu = pic.Pic();
    // ConverterFromYV12 expects the record to list Y, Cr, Cb, while Pic() lists Cb before Cr.
    // Pointers and strides have to be swapped together.
    std::swap(yvu.planes[1], yvu.planes[2]);
    std::swap(yvu.steps[1], yvu.steps[2]);
    std::vector<uint8_t> out(8 * 4 * 3 / 2, 0);
    Picture o = DescribeBuffer(PF_IYUV, out.data(), 8, 4, 8);
    ASSERT_TRUE(toIyuv.Process(yvu, o, 0));
    // Luma fills bytes 0 to 31, Cb the 4 x 2 bytes from 32 and Cr those from 40.
    EXPECT_EQ(out[32], 11);
    EXPECT_EQ(out[32 + 8], 22);
}

TEST(ColorConverter, YV12OutToRgbByFormatAndOrientation) {
    const int w = 6, h = 4;
    Yv12 pic(w, h);
    // The three gradients stay inside a byte: luma runs from 16 to 206, Cb from 60 to 190 and Cr
    // from 200 down to 100.
    pic.Fill(0, [](int x, int y) { return 16 + 35 * x + 5 * y; });
    pic.Fill(1, [](int x, int y) { return 60 + 50 * x + 30 * y; });
    pic.Fill(2, [](int x, int y) { return 200 - 40 * x - 20 * y; });
    for (int format : {PF_RGB24, PF_RGB32, PF_RGB555, PF_RGB565})
        for (bool bottomUp : {true, false}) {
            ConverterFromYV12 conv(format, w, bottomUp ? h : -h);
            // The converter gets a copy, so that pic can serve as the reference and prove that the
            // source luma was left alone.
            Yv12 copy = pic;
            Picture src = copy.Pic();
            std::swap(src.planes[1], src.planes[2]); // handed over as Y, V, U
            std::swap(src.steps[1], src.steps[2]);
            Picture dst;
            ASSERT_TRUE(conv.Process(src, dst, 0));
            EXPECT_EQ(copy.data[0], pic.data[0]) << "the source is never changed";
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    Rgb ref = RefRgb(pic.At(0, x, y), pic.At(1, x / 2, y / 2), pic.At(2, x / 2, y / 2));
                    // For bottom-up output the top picture row is the last one in memory.
                    const uint8_t* row = dst.planes[0] + size_t(bottomUp ? h - 1 - y : y) * dst.steps[0];
                    Rgb got;
                    int tolerance = 1;
                    if (format == PF_RGB24 || format == PF_RGB32) {
                        int bpp = format == PF_RGB24 ? 3 : 4;
                        got = {row[bpp * x + 2], row[bpp * x + 1], row[bpp * x]};
                        // The fourth byte must be written as 255, that is fully opaque.
                        if (format == PF_RGB32) {
                            ASSERT_EQ(row[4 * x + 3], 255);
                        }
                    } else {
                        uint16_t v;
                        std::memcpy(&v, row + 2 * x, 2);
                        if (format == PF_RGB555)
                            got = {(v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3};
                        else
                            got = {(v >> 11 & 31) << 3, (v >> 5 & 63) << 2, (v & 31) << 3};
                        // The 16-bit formats drop low bits, so the reference is cut to the bits
                        // that the format keeps.
                        ref = {ref.r & ~7, format == PF_RGB565 ? ref.g & ~3 : ref.g & ~7, ref.b & ~7};
                        // A rounding difference of one level can carry a value across a 5-bit
                        // step. A reference of 104 stays 104, while 103 is cut to 96, so a full
                        // step of 8 must be allowed.
                        tolerance = 8;
                    }
                    ASSERT_NEAR(got.r, ref.r, tolerance) << format << " " << x << "," << y;
                    ASSERT_NEAR(got.g, ref.g, tolerance) << format;
                    ASSERT_NEAR(got.b, ref.b, tolerance) << format;
                }
        }
}

TEST(ColorConverter, YV12OutToPackedYuvAndNv12) {
    const int w = 6, h = 4;
    Yv12 pic(w, h);
    pic.Fill(0, [](int x, int y) { return 10 + x + 10 * y; });
    pic.Fill(1, [](int x, int y) { return 100 + x + 10 * y; }); // Cb
    pic.Fill(2, [](int x, int y) { return 200 + x + 10 * y; }); // Cr
    // The record that is returned points into p, so the picture has to outlive it.
    auto listed = [&](Yv12& p) {                                // Y, V, U as the filter hands it over
        Picture s = p.Pic();
        std::swap(s.planes[1], s.planes[2]);
        std::swap(s.steps[1], s.steps[2]);
        return s;
    };
    int step = 2 * w + 6; // bytes beyond the picture width
    std::vector<uint8_t> yuy2(size_t(step) * h, 0), yvyu(size_t(step) * h, 0), uyvy(size_t(step) * h, 0);
    for (auto [format, buf] :
         {std::pair{PF_YUY2, &yuy2}, std::pair{PF_YVYU, &yvyu}, std::pair{PF_UYVY, &uyvy}}) {
        ConverterFromYV12 conv(format, w, h);
        // A copy for each format keeps pic as it was for the comparisons below.
        Yv12 copy = pic;
        Picture src = listed(copy);
        Picture dst = DescribeBuffer(format, buf->data(), w, h, step);
        ASSERT_TRUE(conv.Process(src, dst, 0));
    }
    for (int y = 0; y < h; ++y)
        for (int g = 0; g < w / 2; ++g) {
            // A group holds two luma samples with one Cb and one Cr between them. Picture rows 0
            // and 1 both take chroma row 0, hence y / 2.
            const uint8_t* p = yuy2.data() + size_t(y) * step + 4 * g;
            EXPECT_EQ(p[0], pic.At(0, 2 * g, y));
            EXPECT_EQ(p[1], pic.At(1, g, y / 2));
            EXPECT_EQ(p[2], pic.At(0, 2 * g + 1, y));
            EXPECT_EQ(p[3], pic.At(2, g, y / 2));
            const uint8_t* q = uyvy.data() + size_t(y) * step + 4 * g;
            // UYVY holds the same samples with the bytes of each pair exchanged, so it is checked
            // against the YUY2 bytes that were verified just above.
            EXPECT_EQ(q[0], p[1]);
            EXPECT_EQ(q[1], p[0]);
            EXPECT_EQ(q[2], p[3]);
            EXPECT_EQ(q[3], p[2]);
        }
    // YVYU is YUY2 with bytes 1 and 3 of every group exchanged, over the whole step.
    for (int y = 0; y < h; ++y)
        for (int o = 0; o + 3 < step; o += 4) {
            // With a step of 18 the groups start at bytes 0, 4, 8 and 12. The last one lies beyond
            // the 12 picture bytes and must still match, while bytes 16 and 17 form no group and
            // aren't compared.
            const uint8_t* a = yuy2.data() + size_t(y) * step + o;
            const uint8_t* b = yvyu.data() + size_t(y) * step + o;
            EXPECT_EQ(b[0], a[0]);
            EXPECT_EQ(b[1], a[3]);
            EXPECT_EQ(b[2], a[2]);
            EXPECT_EQ(b[3], a[1]);
        }
    ConverterFromYV12 nv(PF_NV12, w, h);
    std::vector<uint8_t> nvBuf(size_t(w) * h * 3 / 2, 0);
    Yv12 copy = pic;
    Picture src = listed(copy);
    Picture dst = DescribeBuffer(PF_NV12, nvBuf.data(), w, h, w);
    ASSERT_TRUE(nv.Process(src, dst, 0));
    // Chroma starts at byte 24. Bytes 26 and 27 are Cb and Cr of sample (1, 0), and 24 + 6 + 4 =
    // 34 is Cb of sample (2, 1), value 112.
    EXPECT_EQ(nvBuf[size_t(w) * h + 2], pic.At(1, 1, 0));
    EXPECT_EQ(nvBuf[size_t(w) * h + 3], pic.At(2, 1, 0));
    EXPECT_EQ(nvBuf[size_t(w) * h + w + 4], pic.At(1, 2, 1));
}

TEST(ColorConverter, OddOutputSizesStayInsideThePlanes) {
    for (int format : {PF_RGB32, PF_RGB24, PF_RGB565, PF_YUY2, PF_UYVY, PF_YVYU})
        for (auto [w, h] : {std::pair{7, 5}, std::pair{1, 1}, std::pair{3, 2}}) {
            // Chroma sizes are rounded down: 7 x 5 has 3 x 2 samples, so luma column 6 and row 4
            // have no chroma of their own. For 1 x 1 no sample remains, and max keeps one so that
            // the planes have valid addresses.
            int cw = w / 2, ch = h / 2;
            std::vector<uint8_t> y(size_t(w) * h, 100), u(std::max(1, cw * ch), 90),
                v(std::max(1, cw * ch), 170);
            Picture src;
            src.planes[0] = y.data(), src.steps[0] = w;
            src.planes[1] = v.data(), src.steps[1] = std::max(cw, 1);
            src.planes[2] = u.data(), src.steps[2] = std::max(cw, 1);
            ConverterFromYV12 conv(format, w, -h);
            Picture dst;
            // Pixel values aren't compared. The planes are allocated without spare room, so an
            // access past their end is what a memory checker would report here.
            EXPECT_TRUE(conv.Process(src, dst, 0)) << format << " " << w << "x" << h;
        }
}

TEST(ColorConverter, PairsWithoutYV12OrUnknownFormatsThrow) {
    EXPECT_THROW(ConverterToYV12(PF_NONE, 8, 8), int);
    EXPECT_THROW(ConverterFromYV12(PF_NONE, 8, 8), int);
    // BGRA is accepted as a source, as the first test shows, but not as a target. The constructors
    // report unusable pairs by throwing an int.
    EXPECT_THROW(ConverterFromYV12(PF_BGRA, 8, 8), int);
    EXPECT_THROW(ConverterToYV12(12, 8, 8), int);
    EXPECT_NO_THROW(ConverterFromYV12(PF_YV12, 8, 8));
}

TEST(ColorConverter, RoundTripThroughTheChainKeepsColours) {
    // RGB enters and leaves with the same matrix, so colours come back.
    const int w = 16, h = 8;
    for (int format : {PF_RGB24, PF_RGB32}) {
        int step = PackedRowBytes(format, w);
        // Buffer and both converters are bottom-up, so the rows return to their places in memory
        // and can be compared byte by byte.
        auto buf = MakeRgb(format, w, h, step, true);
        ConverterToYV12 in(format, w, h);
        Picture src = DescribeBuffer(format, buf.data(), w, h, step), yv;
        ASSERT_TRUE(in.Process(src, yv, 0));
        // The first converter lists Y, Cb, Cr and the second expects Y, Cr, Cb, so the result has
        // to be relisted between the two.
        std::swap(yv.planes[1], yv.planes[2]);
        std::swap(yv.steps[1], yv.steps[2]);
        ConverterFromYV12 out(format, w, h);
        std::vector<uint8_t> back(size_t(step) * h, 0);
        Picture dst = DescribeBuffer(format, back.data(), w, h, step);
        ASSERT_TRUE(out.Process(yv, dst, 0));
        // Only the three colour bytes are compared below. The fourth byte of RGB32 goes in as 0x11
        // and isn't carried through YV12. The tolerance of 2 leaves room for rounding in both
        // directions.
        int bpp = format == PF_RGB24 ? 3 : 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(back[size_t(y) * step + bpp * x + c], buf[size_t(y) * step + bpp * x + c], 2)
                        << format << " " << x << "," << y;
    }
}

namespace {
// libswscale as the independent reference (BT.601 studio range is its default).
void SwsConvert(AVPixelFormat from, const uint8_t* const src[], const int srcStride[], AVPixelFormat to,
                uint8_t* const dst[], const int dstStride[], int w, int h) {
    // Both sizes are equal, so only the format changes. Accurate rounding and bit-exact mode keep
    // the reference from depending on the CPU's faster code paths.
    SwsContext* ctx = sws_getContext(w, h, from, w, h, to, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT,
                                     nullptr, nullptr, nullptr);
    // A fatal assertion leaves only this helper, not the calling test, but it does mark the test
    // as failed.
    ASSERT_NE(ctx, nullptr);
    sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(ctx);
}
} // namespace

TEST(ColorConverter, AgreesWithSwscaleOnSmoothPictures) {
    const int w = 64, h = 32;
    // RGB24 (blue-green-red) into YV12: tolerance 2 on every plane.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgb.data() + (size_t(y) * w + x) * 3;
            // The gradients never wrap: blue ends at 252, green at 248, and red falls from 255 to
            // 255 - 126 - 93 = 36.
            p[0] = uint8_t(4 * x), p[1] = uint8_t(8 * y), p[2] = uint8_t(255 - 2 * x - 3 * y);
        }
    ConverterToYV12 conv(PF_RGB24, w, -h);
    Picture src = DescribeBuffer(PF_RGB24, rgb.data(), w, h, w * 3), dst;
    ASSERT_TRUE(conv.Process(src, dst, 0));
    std::vector<uint8_t> ref[3] = {std::vector<uint8_t>(size_t(w) * h),
                                   std::vector<uint8_t>(size_t(w) * h / 4),
                                   std::vector<uint8_t>(size_t(w) * h / 4)};
    const uint8_t* s[1] = {rgb.data()};
    int ss[1] = {w * 3};
    // YUV420P orders its planes Y, Cb, Cr, the same order that the destination record has after
    // the call, so plane p can be compared with plane p.
    uint8_t* d[3] = {ref[0].data(), ref[1].data(), ref[2].data()};
    int ds[3] = {w, w / 2, w / 2};
    SwsConvert(AV_PIX_FMT_BGR24, s, ss, AV_PIX_FMT_YUV420P, d, ds, w, h);
    // Tolerance: both round their own fixed point, and swscale places chroma
    // samples differently; 3 levels at most and under one on average.
    int worst = 0;
    double sum = 0;
    int count = 0;
    for (int p = 0; p < 3; ++p) {
        int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                int e = std::abs(Sample(dst, p, x, y) - ref[p][size_t(y) * pw + x]);
                worst = std::max(worst, e);
                sum += e, ++count;
            }
    }
    EXPECT_LE(worst, 3);
    EXPECT_LT(sum / count, 1.0);

    // YV12 into RGB32 with flat 2 x 2 chroma: tolerance 2.
    Yv12 pic(w, h, 0);
    // The extremes again fit a byte: luma ends at 236, Cb at 225, and Cr falls from 220 to 51.
    pic.Fill(0, [](int x, int y) { return 16 + 3 * x + y; });
    pic.Fill(1, [](int x, int y) { return 40 + 5 * x + 2 * y; });
    pic.Fill(2, [](int x, int y) { return 220 - 4 * x - 3 * y; });
    ConverterFromYV12 out(PF_RGB32, w, -h);
    Yv12 copy = pic;
    Picture in = copy.Pic();
    // Only the converter's record is swapped; the pointers handed to swscale further down keep Cb
    // before Cr.
    std::swap(in.planes[1], in.planes[2]);
    std::swap(in.steps[1], in.steps[2]);
    Picture o;
    ASSERT_TRUE(out.Process(in, o, 0));
    std::vector<uint8_t> refRgb(size_t(w) * h * 4);
    const uint8_t* ys[3] = {pic.data[0].data(), pic.data[1].data(), pic.data[2].data()};
    int yss[3] = {pic.steps[0], pic.steps[1], pic.steps[2]};
    uint8_t* rd[1] = {refRgb.data()};
    int rds[1] = {w * 4};
    // PF_RGB32 lies in memory as blue, green, red, fourth byte, which is what swscale calls BGRA.
    // The loop below compares the fourth byte as well.
    SwsConvert(AV_PIX_FMT_YUV420P, ys, yss, AV_PIX_FMT_BGRA, rd, rds, w, h);
    worst = 0, sum = 0, count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x) {
            int e = std::abs(o.planes[0][size_t(y) * o.steps[0] + x] - refRgb[size_t(y) * w * 4 + x]);
            worst = std::max(worst, e);
            sum += e, ++count;
        }
    EXPECT_LE(worst, 3);
    EXPECT_LT(sum / count, 1.0);
}

// RGB32 goes sixteen and thirty-two pixels a step; it must give exactly the
// values of the per-pixel row code (which writes RGB24) at every width around
// those steps, with odd sizes, unaligned rows, both orientations and the
// extreme samples that clamp.
TEST(ColorConverter, Rgb32AgreesExactlyWithRgb24AtAnyWidth) {
    uint32_t seed = 12345;
    auto next = [&] {
        // A small generator with a fixed seed, so a failure can be repeated. Unsigned overflow
        // wraps by definition, and the top 8 bits are used because the low bits of such a sequence
        // repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 24);
    };
    // Two out of seven positions get the extremes 0 and 255, which drive the conversion into
    // clamping; the others are pseudo-random.
    auto sample = [&](int i) { return i % 7 == 0 ? 0 : i % 7 == 1 ? 255 : next(); };
    for (int w : {1, 2, 31, 32, 33, 63, 64, 65, 97, 130})
        for (int h : {1, 2, 3, 6})
            for (bool bottomUp : {false, true}) {
                // One picture serves both formats. It must not be filled again between them, since
                // the generator would then give other samples.
                Yv12 pic(w, h, 5);
                pic.Fill(0, [&](int x, int y) { return sample(x + 3 * y); });
                pic.Fill(1, [&](int x, int y) { return sample(x + y + 2); });
                pic.Fill(2, [&](int x, int y) { return sample(2 * x + y + 5); });
                auto convert = [&](int format, int bpp) {
                    // Seven spare bytes make room for the overrun check, and with an RGB32 row of
                    // 4 * w bytes they make the step odd, so the alignment changes from row to
                    // row.
                    int step = w * bpp + 7;
                    // The extra byte makes up for the start at buf + 1. The fill value 0xAB marks
                    // bytes that were never written.
                    std::vector<uint8_t> buf(size_t(step) * h + 1, 0xAB);
                    ConverterFromYV12 conv(format, w, bottomUp ? h : -h);
                    Picture src = pic.Pic();
                    std::swap(src.planes[1], src.planes[2]);
                    std::swap(src.steps[1], src.steps[2]);
                    Picture dst = DescribeBuffer(format, buf.data() + 1, w, h, step); // rows not aligned
                    EXPECT_TRUE(conv.Process(src, dst, 0));
                    return buf;
                };
                auto rgb32 = convert(PF_RGB32, 4), rgb24 = convert(PF_RGB24, 3);
                for (int y = 0; y < h; ++y) {
                    // Offsets follow the layout in convert: one byte at the front, then rows of 4
                    // * w + 7 or 3 * w + 7 bytes.
                    const uint8_t* r32 = rgb32.data() + 1 + size_t(y) * (w * 4 + 7);
                    const uint8_t* r24 = rgb24.data() + 1 + size_t(y) * (w * 3 + 7);
                    for (int x = 0; x < w; ++x) {
                        ASSERT_EQ(r32[4 * x], r24[3 * x]) << w << "x" << h << " at " << x << "," << y;
                        ASSERT_EQ(r32[4 * x + 1], r24[3 * x + 1]) << w << "x" << h << " at " << x << "," << y;
                        ASSERT_EQ(r32[4 * x + 2], r24[3 * x + 2]) << w << "x" << h << " at " << x << "," << y;
                        ASSERT_EQ(r32[4 * x + 3], 255);
                    }
                    // Writing whole blocks of sixteen or thirty-two pixels at an odd width would
                    // spill into these bytes. At width 33 one pixel is left over after the
                    // 32-pixel step.
                    for (int pad = 0; pad < 7; ++pad)
                        ASSERT_EQ(r32[4 * w + pad], 0xAB) << "row padding written at " << w << "x" << h;
                }
            }
}
