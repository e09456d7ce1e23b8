// Copies between surfaces: ColorFill, StretchRect with both filters and the
// video-format conversions, UpdateSurface, UpdateTexture, GetDC.

#include "D3D9TestSupport.h"

#include "platform/gdi/WinGdi.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

extern "C" {
#include <libswscale/swscale.h>
}

using namespace d3d9test;

namespace {

// Gives each test a headless 64x64 window and a device whose back buffer has that size. The
// members go in reverse order, so the device and the Direct3D object are released before the
// window they were made for.
class D3D9Blit : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before the window is made, since the window belongs to the selected backend.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        window = std::make_unique<TestWindow>(64, 64);
        d3d = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        device = MakeDevice(d3d, window->hwnd(), 64, 64);
        ASSERT_TRUE(device);
    }
    // The TRUE asks for a lockable render target, which lets tests lock it directly. A failed
    // creation is recorded but does not stop the test.
    ComPtr<IDirect3DSurface9> Target(UINT w, UINT h, D3DFORMAT format = D3DFMT_X8R8G8B8) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(w, h, format, D3DMULTISAMPLE_NONE, 0, TRUE, &s, nullptr),
                  D3D_OK);
        return Adopt(s);
    }
    ComPtr<IDirect3DSurface9> Plain(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool = D3DPOOL_DEFAULT) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(w, h, format, pool, &s, nullptr), D3D_OK);
        return Adopt(s);
    }

    std::unique_ptr<TestWindow> window;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
};

// BT.601, studio range in, full range out.
void ExpectedRgb(int y, int u, int v, int rgb[3]) {
    // 1.164383 is 255/219, which stretches luma 16..235 to 0..255. For Y 81, U 90, V 240, c is
    // 75.7, so red is 75.7 + 178.8 = 254, while green (-0.5) and blue (-1.0) end at 0 after
    // rounding and clamping.
    const double c = 1.164383 * (y - 16);
    const double r = c + 1.596027 * (v - 128);
    const double g = c - 0.391762 * (u - 128) - 0.812968 * (v - 128);
    const double b = c + 2.017232 * (u - 128);
    const double values[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::clamp(static_cast<int>(std::lround(values[i])), 0, 255);
}

// Colours may differ by the tolerance, but alpha must be exactly 255: converted video has to come
// out opaque.
void ExpectNear(uint32_t argb, const int rgb[3], int tolerance, const std::string& where) {
    EXPECT_NEAR(Channel(argb, 16), rgb[0], tolerance) << where;
    EXPECT_NEAR(Channel(argb, 8), rgb[1], tolerance) << where;
    EXPECT_NEAR(Channel(argb, 0), rgb[2], tolerance) << where;
    EXPECT_EQ(Channel(argb, 24), 255) << where;
}

TEST_F(D3D9Blit, ColorFillWritesExactPixelsOfTheRectangle) {
    auto target = Target(8, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(device->ColorFill(target, nullptr, 0x80102030), D3D_OK);
    // Right and bottom are exclusive, so this covers columns 2 to 4 and rows 1 and 2, six pixels.
    // The 0x80 alpha outside shows that the fill stores alpha as given, without blending.
    RECT r{2, 1, 5, 3};
    ASSERT_EQ(device->ColorFill(target, &r, 0xFFFF0000), D3D_OK);
    const auto px = ReadArgb(target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(px[static_cast<size_t>(y * 8 + x)], inside ? 0xFFFF0000u : 0x80102030u)
                << x << "," << y;
        }
    // Reaches one column past the 8-pixel width. The call is refused as a whole, not clipped.
    RECT outside{6, 0, 9, 2};
    EXPECT_EQ(device->ColorFill(target, &outside, 0), D3DERR_INVALIDCALL);
    auto sysmem = Plain(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(device->ColorFill(sysmem, nullptr, 0), D3DERR_INVALIDCALL);
    // X8R8G8B8 keeps no alpha: the pixels read as opaque.
    auto x8 = Target(2, 2);
    ASSERT_EQ(device->ColorFill(x8, nullptr, 0x00123456), D3D_OK);
    EXPECT_EQ(ReadArgb(x8)[0] & 0x00FFFFFFu, 0x123456u);
}

TEST_F(D3D9Blit, ColorFillOfVideoSurfacesWritesStudioRangeYuv) {
    auto yv12 = Plain(4, 4, D3DFMT_YV12);
    ASSERT_EQ(device->ColorFill(yv12, nullptr, 0xFFFFFFFF), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(yv12->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // YV12 holds four rows of Y, then two rows of V and two of U at half the pitch. V therefore
    // begins at Pitch * 4 and U two half-pitch rows later. White is Y 235 with both chroma values
    // at the neutral 128.
    const auto* bytes = static_cast<const uint8_t*>(lr.pBits);
    EXPECT_EQ(bytes[0], 235);                                 // Y of white
    EXPECT_EQ(bytes[lr.Pitch * 4], 128);                      // V
    EXPECT_EQ(bytes[lr.Pitch * 4 + (lr.Pitch / 2) * 2], 128); // U
    yv12->UnlockRect();
    auto yuy2 = Plain(4, 2, D3DFMT_YUY2);
    ASSERT_EQ(device->ColorFill(yuy2, nullptr, 0xFF000000), D3D_OK);
    ASSERT_EQ(yuy2->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Two YUY2 pixels share four bytes in the order Y0 U Y1 V, which is why byte 2, the second
    // luma, lies between the chroma bytes. Black is Y 16, not 0.
    bytes = static_cast<const uint8_t*>(lr.pBits);
    EXPECT_EQ(bytes[0], 16);  // Y
    EXPECT_EQ(bytes[1], 128); // U
    EXPECT_EQ(bytes[3], 128); // V
    yuy2->UnlockRect();
}

TEST_F(D3D9Blit, PointFilterPicksTheTexelUnderEachPixelCentre) {
    auto src = Target(4, 4);
    std::vector<uint32_t> pattern(16);
    // Sixteen different greys: the largest is 15 * 0x0F = 225 per channel, so no channel carries
    // into the next and a wrong texel cannot pass for the right one.
    for (int i = 0; i < 16; ++i)
        pattern[static_cast<size_t>(i)] = 0xFF000000u | static_cast<uint32_t>(i * 0x0F0F0F);
    WriteArgb(src, pattern);
    // Up by two: every texel twice.
    auto big = Target(8, 8);
    ASSERT_EQ(device->StretchRect(src, nullptr, big, nullptr, D3DTEXF_POINT), D3D_OK);
    auto px = ReadArgb(big);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px[static_cast<size_t>(y * 8 + x)], pattern[static_cast<size_t>((y / 2) * 4 + x / 2)]);
    // Down by two: texels 1 and 3 of each axis lie under the centres.
    auto small = Target(2, 2);
    // Pixel 0 has its centre at 0.5 * 2 = 1.0, right on the edge between texels 0 and 1, and the
    // higher one is expected. D3DTEXF_NONE has to pick texels as D3DTEXF_POINT does.
    ASSERT_EQ(device->StretchRect(src, nullptr, small, nullptr, D3DTEXF_NONE), D3D_OK);
    px = ReadArgb(small);
    EXPECT_EQ(px[0], pattern[1 * 4 + 1]);
    EXPECT_EQ(px[1], pattern[1 * 4 + 3]);
    EXPECT_EQ(px[3], pattern[3 * 4 + 3]);
    // A source rectangle into a destination rectangle; the rest stays.
    ASSERT_EQ(device->ColorFill(big, nullptr, 0xFF000000), D3D_OK);
    // Two by two texels grow to four by four pixels. Pixel (7,3) maps to 1 + 3.5 / 2 = 2.75 on
    // both axes, which is texel (2,2).
    RECT from{1, 1, 3, 3}, to{4, 0, 8, 4};
    ASSERT_EQ(device->StretchRect(src, &from, big, &to, D3DTEXF_POINT), D3D_OK);
    px = ReadArgb(big);
    EXPECT_EQ(px[0 * 8 + 4], pattern[1 * 4 + 1]);
    EXPECT_EQ(px[3 * 8 + 7], pattern[2 * 4 + 2]);
    // One pixel left of the rectangle and one just below it, both still black.
    EXPECT_EQ(px[0 * 8 + 3], 0xFF000000u);
    EXPECT_EQ(px[4 * 8 + 4], 0xFF000000u);
}

TEST_F(D3D9Blit, LinearFilterInterpolatesBetweenTexelCentres) {
    auto src = Target(2, 1);
    WriteArgb(src, {0xFF000000u, 0xFFC8C8C8u}); // 0 and 200
    auto dst = Target(4, 1);
    ASSERT_EQ(device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_LINEAR), D3D_OK);
    const auto px = ReadArgb(dst);
    // Centres at -0.25 (clamped), 0.25, 0.75 and 1.25 (clamped) in texels.
    const int expected[4] = {0, 50, 150, 200};
    // A quarter and three quarters of the way from 0 to 200 give 50 and 150. A difference of one
    // leaves room for rounding in the weights.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Channel(px[static_cast<size_t>(i)], 0), expected[i], 1) << i;
}

TEST_F(D3D9Blit, VideoFormatsConvertToRgbByBt601) {
    // Each format gets the same picture: four 2x2 blocks of distinct Y'CbCr values.
    struct Block {
        // White, then values close to pure red, green and blue, so that swapped chroma planes or
        // channels give an obviously different colour.
        int y, u, v;
    } blocks[4] = {{235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}};
    // Maps a pixel to its 2x2 block: (3,0) falls in block 1 and (0,3) in block 2. The blocks match
    // the 4:2:0 chroma grid, so the pixels sharing a chroma sample agree on its value.
    auto blockAt = [&](int x, int y) -> const Block& { return blocks[(y / 2) * 2 + (x / 2)]; };
    for (D3DFORMAT format : {D3DFMT_YV12, D3DFMT_I420, D3DFMT_NV12, D3DFMT_YUY2, D3DFMT_UYVY}) {
        auto src = Plain(4, 4, format);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
        auto* bytes = static_cast<uint8_t*>(lr.pBits);
        const int pitch = lr.Pitch;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const Block& b = blockAt(x, y);
                if (format == D3DFMT_YUY2 || format == D3DFMT_UYVY) {
                    // Packed formats store two pixels in four bytes. Pixel x = 3 belongs to the
                    // pair at byte 4, and its luma lies at byte 6 in YUY2 and byte 7 in UYVY.
                    uint8_t* pair = bytes + y * pitch + (x & ~1) * 2;
                    const bool yuy2 = format == D3DFMT_YUY2;
                    pair[yuy2 ? (x & 1) * 2 : (x & 1) * 2 + 1] = static_cast<uint8_t>(b.y);
                    // Both pixels of the pair write the same chroma bytes. That does no harm,
                    // because they lie in the same block.
                    pair[yuy2 ? 1 : 0] = static_cast<uint8_t>(b.u);
                    pair[yuy2 ? 3 : 2] = static_cast<uint8_t>(b.v);
                    continue;
                }
                bytes[y * pitch + x] = static_cast<uint8_t>(b.y);
                // The chroma data follows the four luma rows directly, at the same pitch base.
                uint8_t* chroma = bytes + pitch * 4;
                if (format == D3DFMT_NV12) {
                    // NV12 keeps U and V side by side in one plane, each chroma row taking a full
                    // pitch.
                    chroma[(y / 2) * pitch + (x / 2) * 2] = static_cast<uint8_t>(b.u);
                    chroma[(y / 2) * pitch + (x / 2) * 2 + 1] = static_cast<uint8_t>(b.v);
                } else {
                    // Two planes of two rows each at half the pitch. YV12 and I420 differ just in
                    // their order: V comes first in YV12 and U first in I420.
                    uint8_t* first = chroma;
                    uint8_t* second = chroma + (pitch / 2) * 2;
                    uint8_t* u = format == D3DFMT_YV12 ? second : first;
                    uint8_t* v = format == D3DFMT_YV12 ? first : second;
                    u[(y / 2) * (pitch / 2) + x / 2] = static_cast<uint8_t>(b.u);
                    v[(y / 2) * (pitch / 2) + x / 2] = static_cast<uint8_t>(b.v);
                }
            }
        src->UnlockRect();
        auto dst = Target(4, 4);
        ASSERT_EQ(device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT), D3D_OK) << format;
        const auto px = ReadArgb(dst);
        // The corner pixels sit inside their blocks, away from chroma edges.
        for (int corner : {0, 3, 12, 15}) {
            // Corner 12 is x = 0, y = 3. The index counts along rows of four.
            const int x = corner % 4, y = corner / 4;
            const Block& b = blockAt(x, y);
            int rgb[3];
            ExpectedRgb(b.y, b.u, b.v, rgb);
            ExpectNear(px[static_cast<size_t>(corner)], rgb, 2, "format " + std::to_string(format));
        }
    }
}

// A noisy picture in each video format, converted whole and in part, against
// libswscale's own conversion of the same planes.
TEST_F(D3D9Blit, VideoFormatsMatchTheLibswscaleReference) {
    const int w = 48, h = 18; // libswscale's own fast path leaves the last columns of other widths unwritten
    // A fixed seed, so that every run compares the same picture and a failure can be repeated.
    std::mt19937 random(9);
    struct Case {
        D3DFORMAT format;
        AVPixelFormat reference;
    } cases[] = {{D3DFMT_YV12, AV_PIX_FMT_YUV420P},
                 {D3DFMT_NV12, AV_PIX_FMT_NV12},
                 {D3DFMT_YUY2, AV_PIX_FMT_YUYV422},
                 {D3DFMT_UYVY, AV_PIX_FMT_UYVY422}};
    for (const Case& c : cases) {
        auto src = Plain(w, h, c.format);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
        auto* bytes = static_cast<uint8_t*>(lr.pBits);
        const bool planar = c.format == D3DFMT_YV12 || c.format == D3DFMT_NV12;
        // The planar formats add half as many rows again for chroma: 18 + 9 = 27 rows of Pitch
        // bytes. The packed ones have their chroma in the 18 rows themselves.
        const size_t total =
            planar ? static_cast<size_t>(lr.Pitch) * (h + h / 2) : static_cast<size_t>(lr.Pitch) * h;
        // The values run from 16 to 235, since the remainder is at most 219. Whole rows are
        // filled, including bytes past the picture's width.
        for (size_t i = 0; i < total; ++i)
            bytes[i] = static_cast<uint8_t>(16 + random() % 220);
        // The planes as libswscale takes them.
        const uint8_t* planes[4] = {bytes, nullptr, nullptr, nullptr};
        int strides[4] = {lr.Pitch, 0, 0, 0};
        if (c.format == D3DFMT_YV12) {
            // In memory V comes before U, but YUV420P expects U as plane 1 and V as plane 2. The
            // pointers are therefore crossed over. Left in memory order, the reference would have
            // red and blue chroma exchanged.
            const uint8_t* v = bytes + lr.Pitch * h;
            const uint8_t* u = v + (lr.Pitch / 2) * (h / 2);
            planes[1] = u;
            planes[2] = v;
            strides[1] = strides[2] = lr.Pitch / 2;
        } else if (c.format == D3DFMT_NV12) {
            planes[1] = bytes + lr.Pitch * h;
            strides[1] = lr.Pitch;
        }
        std::vector<uint32_t> expected(static_cast<size_t>(w) * h);
        // BGRA in memory order is a 0xAARRGGBB number on a little-endian machine, the same form
        // ReadArgb gives, so the two pictures can be compared channel by channel.
        SwsContext* ctx =
            sws_getContext(w, h, c.reference, w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        ASSERT_NE(ctx, nullptr);
        uint8_t* out[4] = {reinterpret_cast<uint8_t*>(expected.data()), nullptr, nullptr, nullptr};
        int outStrides[4] = {w * 4, 0, 0, 0};
        // Has to run while the surface is locked, because the planes point straight into its
        // memory.
        sws_scale(ctx, planes, strides, 0, h, out, outStrides);
        sws_freeContext(ctx);
        src->UnlockRect();

        auto dst = Target(w, h);
        ASSERT_EQ(device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT), D3D_OK);
        auto px = ReadArgb(dst);
        int worst = 0;
        size_t where = 0;
        // Keeps the largest channel difference and its pixel, so that a failure names one place
        // instead of hundreds. Alpha is left out of the comparison.
        for (size_t i = 0; i < px.size(); ++i)
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(Channel(px[i], shift) - Channel(expected[i], shift));
                if (d > worst) {
                    worst = d;
                    where = i;
                }
            }
        EXPECT_LE(worst, 2) << "format " << c.format << " at " << where % w << "," << where / w << " got "
                            << std::hex << px[where] << " expected " << expected[where];

        // An even-aligned part lands where it is put.
        RECT part{8, 4, 24, 14};
        ASSERT_EQ(device->ColorFill(dst, nullptr, 0xFF000000), D3D_OK);
        ASSERT_EQ(device->StretchRect(src, &part, dst, &part, D3DTEXF_POINT), D3D_OK);
        px = ReadArgb(dst);
        worst = 0;
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x)
                for (int shift : {0, 8, 16})
                    worst =
                        std::max(worst, std::abs(Channel(px[static_cast<size_t>(y * w + x)], shift) -
                                                 Channel(expected[static_cast<size_t>(y * w + x)], shift)));
        EXPECT_LE(worst, 2) << "part, format " << c.format;
        // Pixel 0 lies outside the part and must still have the black it was filled with.
        EXPECT_EQ(px[0] & 0xFFFFFFu, 0u);
    }
}

TEST_F(D3D9Blit, VideoConversionScalesToo) {
    auto src = Plain(64, 32, D3DFMT_NV12);
    // The fill turns the colour into YUV and the stretch turns it back, so both conversions are
    // tested together. The picture is flat, so shrinking it by four on each axis must give the
    // same colour with either filter.
    ASSERT_EQ(device->ColorFill(src, nullptr, 0xFF3366CC), D3D_OK);
    auto dst = Target(16, 8);
    for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        ASSERT_EQ(device->StretchRect(src, nullptr, dst, nullptr, filter), D3D_OK);
        const auto px = ReadArgb(dst);
        const int rgb[3] = {0x33, 0x66, 0xCC}; // back from studio range within rounding
        ExpectNear(px[8 * 4 + 8], rgb, 3, "filter " + std::to_string(filter));
    }
}

// A video picture scaled into part of a target: only that part changes, to
// its last column, whatever the width (libswscale writes whole groups of
// pixels past a width that is no multiple of 8), also where the part ends at
// the target's last row and column. A render target is scaled into through
// rows of the scaler's own; the back buffer, which the video is presented
// from, in place, with what lies after each row of the part put back.
TEST_F(D3D9Blit, VideoStretchWritesOnlyItsRectangle) {
    // White video over a dark target: a stray write outside the part and a gap inside it both
    // stand out.
    auto src = Plain(320, 240, D3DFMT_YV12);
    ASSERT_EQ(device->ColorFill(src, nullptr, 0xFFFFFFFF), D3D_OK);
    ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The parts are 46, 54, 30, 47, 57, 64, 1 and 63 pixels wide, and only 64 is a multiple of 8.
    // The last two are the extremes: a single column and a single row at the bottom edge.
    struct Case {
        bool backBuffer;
        int width, height;
        RECT part;
    } cases[] = {{false, 61, 40, {5, 3, 5 + 46, 3 + 29}}, {false, 61, 40, {7, 9, 61, 40}},
                 {false, 61, 40, {0, 0, 30, 13}},         {true, 64, 64, {5, 3, 5 + 47, 3 + 29}},
                 {true, 64, 64, {7, 9, 64, 64}},          {true, 64, 64, {0, 0, 64, 64}},
                 {true, 64, 64, {1, 0, 2, 64}},           {true, 64, 64, {0, 63, 63, 64}}};
    for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (const Case& c : cases) {
            const RECT& part = c.part;
            const std::string where = std::string(c.backBuffer ? "back buffer" : "render target") +
                                      ", filter " + std::to_string(filter) + ", part " +
                                      std::to_string(part.left) + "," + std::to_string(part.top) + " to " +
                                      std::to_string(part.right) + "," + std::to_string(part.bottom);
            auto dst = c.backBuffer ? back : Target(c.width, c.height);
            // The back buffer is reused from case to case, so it is filled afresh. Otherwise the
            // previous picture would count as changed pixels outside this part.
            ASSERT_EQ(device->ColorFill(dst, nullptr, 0xFF102030), D3D_OK);
            ASSERT_EQ(device->StretchRect(src, nullptr, dst, &part, filter), D3D_OK) << where;
            const auto px = ReadArgb(dst);
            ASSERT_EQ(px.size(), static_cast<size_t>(c.width * c.height));
            int changedOutside = 0, wrongInside = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const uint32_t p = px[static_cast<size_t>(y * c.width + x)] & 0xFFFFFFu;
                    const bool inside = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
                    // White may lose a little in the conversion and the scaling, so each channel
                    // has to reach 250 and not exactly 255.
                    if (inside)
                        wrongInside += Channel(p, 16) < 250 || Channel(p, 8) < 250 || Channel(p, 0) < 250;
                    else
                        changedOutside += p != 0x102030u;
                }
            EXPECT_EQ(changedOutside, 0) << where;
            EXPECT_EQ(wrongInside, 0) << where;
        }
}

// A noisy picture scaled into the back buffer in place comes out as through
// the scaler's own rows into a render target.
TEST_F(D3D9Blit, VideoStretchIntoTheBackBufferMatchesARenderTarget) {
    auto src = Plain(100, 50, D3DFMT_YV12);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
    std::mt19937 random(5);
    auto* bytes = static_cast<uint8_t*>(lr.pBits);
    // 50 luma rows and, at half the height and half the pitch for each of two planes, chroma worth
    // 25 more full rows: 75 in all.
    for (size_t i = 0; i < static_cast<size_t>(lr.Pitch) * (50 + 25); ++i)
        bytes[i] = static_cast<uint8_t>(16 + random() % 220);
    ASSERT_EQ(src->UnlockRect(), D3D_OK);
    ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    auto target = Target(64, 64);
    // Widths of 64, 37 and 54: one that is a multiple of 8 and two where the scaler's pixel groups
    // would run past the end of a row.
    const RECT parts[] = {{0, 0, 64, 64}, {3, 5, 40, 37}, {10, 0, 64, 61}};
    for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (const RECT& part : parts) {
            const std::string where = "filter " + std::to_string(filter) + ", part to " +
                                      std::to_string(part.right) + "," + std::to_string(part.bottom);
            ASSERT_EQ(device->StretchRect(src, nullptr, back, &part, filter), D3D_OK) << where;
            ASSERT_EQ(device->StretchRect(src, nullptr, target, &part, filter), D3D_OK) << where;
            // Only the part is compared, since the surfaces may hold different pixels around it.
            // Inside it the match has to be exact, alpha included, because both ways are meant to
            // give the same picture.
            const auto inPlace = ReadArgb(back), throughRows = ReadArgb(target);
            int differing = 0;
            for (LONG y = part.top; y < part.bottom; ++y)
                for (LONG x = part.left; x < part.right; ++x)
                    differing += inPlace[static_cast<size_t>(y * 64 + x)] !=
                                 throughRows[static_cast<size_t>(y * 64 + x)];
            EXPECT_EQ(differing, 0) << where;
        }
}

// The back buffer is what the window shows, as it is, at any moment: a video
// picture scaled into part of it writes nothing beside that part, not even
// for the time of the scaling. libswscale writes whole groups of pixels, past
// the end of a row that is no multiple of 8 wide; those were there until they
// were put back, and showed as columns beside the picture.
TEST_F(D3D9Blit, VideoStretchIntoTheShownBackBufferNeverTouchesThePixelsBeside) {
    // The fixture's back buffer is 64x64, so this test makes a larger window and device of its
    // own.
    constexpr UINT kWidth = 480, kHeight = 252;
    TestWindow shownWindow(kWidth, kHeight);
    auto shownDevice = MakeDevice(d3d, shownWindow.hwnd(), kWidth, kHeight);
    ASSERT_TRUE(shownDevice);
    IDirect3DSurface9* video = nullptr;
    ASSERT_EQ(
        shownDevice->CreateOffscreenPlainSurface(240, 320, D3DFMT_YV12, D3DPOOL_DEFAULT, &video, nullptr),
        D3D_OK);
    auto videoHolder = Adopt(video);
    ASSERT_EQ(shownDevice->ColorFill(video, nullptr, 0xFFFFFFFF), D3D_OK);
    ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(shownDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Black beside the picture and white inside it, so that any colour seen in the watched columns
    // is a stray write.
    ASSERT_EQ(shownDevice->ColorFill(back, nullptr, 0xFF000000), D3D_OK);
    // Where the memory lies, read afterwards as the window reads it: while the
    // device writes, without its lock.
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    // Used after the unlock, so the test depends on the back buffer's memory staying where it is
    // through all the stretches.
    auto* rows = static_cast<uint8_t*>(lr.pBits);
    // A turned 4:3 picture in the window: 190 pixels wide, bars on both sides.
    const RECT part{144, 0, 334, 252};
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (LONG y = part.top; y < part.bottom; ++y) {
                // The pitch is in bytes, so the row is found through the byte pointer before it is
                // read as pixels.
                auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * lr.Pitch);
                // Watches columns 334 to 349, well inside the 480-pixel row. Each load is atomic
                // because the other thread may be writing nearby, and relaxed order is enough for
                // spotting a colour that should not be there.
                for (LONG x = part.right; x < part.right + 16; ++x)
                    if ((std::atomic_ref<uint32_t>(row[x]).load(std::memory_order_relaxed) & 0xFFFFFFu) != 0)
                        seen.fetch_add(1);
            }
        }
    });
    // Failures are counted instead of asserted: an ASSERT would leave the test with the reader
    // thread still joinable, and destroying such a std::thread ends the process.
    int refused = 0;
    for (int i = 0; i < 200; ++i)
        for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_LINEAR, D3DTEXF_POINT})
            if (shownDevice->StretchRect(video, nullptr, back, &part, filter) != D3D_OK) ++refused;
    // The reader loops until this is set, so it has to come before the join, and both before the
    // first ASSERT that could leave the test.
    done = true;
    reader.join();
    ASSERT_EQ(refused, 0);
    EXPECT_EQ(seen.load(), 0) << "pixels beside the picture were seen written";
    // The picture itself is all there.
    const auto px = ReadArgb(back);
    ASSERT_EQ(px.size(), static_cast<size_t>(kWidth * kHeight));
    // Checks the first and last rows at columns 143, 144, 333 and 334, the pixels on either side
    // of each vertical edge.
    for (LONG y : {part.top, part.bottom - 1})
        for (LONG x : {part.left - 1, part.left, part.right - 1, part.right}) {
            const uint32_t p = px[static_cast<size_t>(y * kWidth + x)];
            if (x >= part.left && x < part.right)
                EXPECT_TRUE(Channel(p, 16) >= 250 && Channel(p, 8) >= 250 && Channel(p, 0) >= 250)
                    << x << "," << y;
            else
                EXPECT_EQ(p & 0xFFFFFFu, 0u) << x << "," << y;
        }
}

TEST_F(D3D9Blit, StretchRectRefusesWhatDirect3DRefuses) {
    auto target = Target(8, 8);
    auto other = Target(8, 8);
    auto sysmem = Plain(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    auto yv12 = Plain(8, 8, D3DFMT_YV12);
    auto plain = Plain(8, 8, D3DFMT_X8R8G8B8);
    // The first passes the 8x8 bounds, the second has equal left and right edges, and the third is
    // a valid 4x4 rectangle that makes a stretch necessary.
    RECT outside{4, 4, 12, 12}, empty{2, 2, 2, 6}, half{0, 0, 4, 4};
    // Each case breaks one rule with the other arguments acceptable, so the refusal can be put
    // down to that rule.
    struct Case {
        const char* what;
        IDirect3DSurface9* src;
        const RECT* srcRect;
        IDirect3DSurface9* dst;
        const RECT* dstRect;
        D3DTEXTUREFILTERTYPE filter;
    } cases[] = {
        {"same surface", target, nullptr, target, nullptr, D3DTEXF_POINT},
        {"system memory source", sysmem, nullptr, target, nullptr, D3DTEXF_POINT},
        {"rgb to video format", target, nullptr, yv12, nullptr, D3DTEXF_POINT},
        {"rectangle outside", target, &outside, other, nullptr, D3DTEXF_POINT},
        {"empty rectangle", target, &empty, other, nullptr, D3DTEXF_POINT},
        {"anisotropic filter", target, nullptr, other, nullptr, D3DTEXF_ANISOTROPIC},
        {"stretch into a plain surface", target, &half, plain, nullptr, D3DTEXF_POINT},
        {"null source", nullptr, nullptr, other, nullptr, D3DTEXF_POINT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device->StretchRect(c.src, c.srcRect, c.dst, c.dstRect, c.filter), D3DERR_INVALIDCALL)
            << c.what;
    D3DLOCKED_RECT lr{};
    // A lock on the source alone is enough for a refusal. The same call succeeds after the unlock,
    // which shows that the lock was the reason.
    ASSERT_EQ(target->LockRect(&lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(device->StretchRect(target, nullptr, other, nullptr, D3DTEXF_POINT),
              D3DERR_INVALIDCALL); // locked
    target->UnlockRect();
    EXPECT_EQ(device->StretchRect(target, nullptr, other, nullptr, D3DTEXF_POINT), D3D_OK);
}

TEST_F(D3D9Blit, UpdateTextureCopiesOnlyWhatWasWritten) {
    IDirect3DTexture9* work = nullptr;
    IDirect3DTexture9* shown = nullptr;
    // UpdateTexture copies from system memory to the default pool, so the two textures are made in
    // those pools. The reversed call at the end is refused for the same reason.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &work, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &shown,
                                    nullptr),
              D3D_OK);
    auto workHolder = Adopt(work);
    auto shownHolder = Adopt(shown);
    IDirect3DSurface9* workLevel = nullptr;
    IDirect3DSurface9* shownLevel = nullptr;
    work->GetSurfaceLevel(0, &workLevel);
    shown->GetSurfaceLevel(0, &shownLevel);
    auto a = Adopt(workLevel);
    auto b = Adopt(shownLevel);
    WriteArgb(workLevel, std::vector<uint32_t>(64, 0xFF0000FFu));
    ASSERT_EQ(device->UpdateTexture(work, shown), D3D_OK);
    // The last of the 64 pixels, so a copy that stopped early would show.
    EXPECT_EQ(ReadRenderTarget(device, shownLevel)[63], 0xFF0000FFu);

    // Written without telling: an update copies nothing.
    D3DLOCKED_RECT lr{};
    // The flag keeps the lock from marking the texture as changed. Pixel 0 turns red in the
    // source, yet the next update succeeds and leaves the destination blue.
    ASSERT_EQ(work->LockRect(0, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
    static_cast<uint32_t*>(lr.pBits)[0] = 0xFFFF0000u;
    work->UnlockRect(0);
    ASSERT_EQ(device->UpdateTexture(work, shown), D3D_OK);
    EXPECT_EQ(ReadRenderTarget(device, shownLevel)[0], 0xFF0000FFu);

    // A locked corner is copied; the rest of the destination keeps what it had.
    ASSERT_EQ(device->ColorFill(shownLevel, nullptr, 0xFF00FF00u), D3D_OK);
    RECT corner{0, 0, 2, 2};
    // Nothing is written under this lock, since taking it without the flag is what marks the 2x2
    // corner as changed. The update therefore brings over the red pixel written earlier and the
    // blue one next to it.
    ASSERT_EQ(work->LockRect(0, &lr, &corner, 0), D3D_OK);
    work->UnlockRect(0);
    ASSERT_EQ(device->UpdateTexture(work, shown), D3D_OK);
    const auto px = ReadRenderTarget(device, shownLevel);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    EXPECT_EQ(px[5 * 8 + 5], 0xFF00FF00u);

    // The wrong pools are refused.
    EXPECT_EQ(device->UpdateTexture(shown, work), D3DERR_INVALIDCALL);
}

// A frame-sized upload does not keep the device from other threads: while its
// pixels are copied the device answers them, and the two textures count as
// locked (a lock of the source is refused) until the copy is done. The
// overlay layers upload on workers of reduced priority; under load the
// presenting thread waited behind such a copy for seconds. Without the copy
// running outside the device lock, no other thread can ever find the source
// held by it.
TEST_F(D3D9Blit, UpdateTextureLeavesTheDeviceToOtherThreadsWhileItCopies) {
    // 2048 * 2048 pixels of four bytes are 16 MB, so a copy lasts long enough for the other thread
    // to meet it.
    constexpr UINT kSide = 2048;
    IDirect3DTexture9* work = nullptr;
    IDirect3DTexture9* shown = nullptr;
    ASSERT_EQ(device->CreateTexture(kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &work, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(kSide, kSide, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &shown, nullptr),
              D3D_OK);
    auto workHolder = Adopt(work);
    auto shownHolder = Adopt(shown);
    IDirect3DSurface9* shownLevel = nullptr;
    shown->GetSurfaceLevel(0, &shownLevel);
    auto shownLevelHolder = Adopt(shownLevel);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(work->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Filled row by row because the pitch is in bytes and may be larger than the width of a row.
    for (UINT y = 0; y < kSide; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch), kSide,
                    0xFF112233u);
    work->UnlockRect(0);

    std::atomic<bool> seenHeld{false};
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::thread uploader([&] {
        // Bounded: a few hundred uploads of 16 MB (an upload is refused
        // while the probe below holds the source locked).
        for (int attempt = 0; attempt < 1000000 && copies < 300 && !seenHeld; ++attempt) {
            // Without this, every upload after the first would find nothing marked as changed and
            // have no pixels to copy.
            work->AddDirtyRect(nullptr);
            // Refused attempts do not count as copies, so attempt has its own limit, which ends
            // the loop even if the probe keeps getting in the way.
            if (device->UpdateTexture(work, shown) == D3D_OK) ++copies;
        }
        // Ends the probing loop when no lock was ever refused. The test then fails on seenHeld
        // instead of running on.
        done = true;
    });
    while (!done && !seenHeld) {
        D3DLOCKED_RECT probe{};
        // Read-only and without a change mark, so the probe leaves the region to upload as it is.
        // A refusal is taken as the copy holding the source.
        const HRESULT hr = work->LockRect(0, &probe, nullptr, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_READONLY);
        if (hr == D3D_OK)
            work->UnlockRect(0);
        else
            seenHeld = true;
        std::this_thread::yield();
    }
    // Joined before the checks, so that no upload still holds the source when it is locked again
    // below.
    uploader.join();
    EXPECT_TRUE(seenHeld) << "no lock was refused during " << copies.load() << " uploads";
    EXPECT_GT(copies.load(), 0);
    // Copied all the same, and the source is free again once the copy is done.
    EXPECT_EQ(ReadRenderTarget(device, shownLevel)[kSide * kSide - 1], 0xFF112233u);
    ASSERT_EQ(work->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    work->UnlockRect(0);
}

TEST_F(D3D9Blit, UpdateSurfaceCopiesARectangleToAPoint) {
    auto sysmem = Plain(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    std::vector<uint32_t> pattern(16);
    for (int i = 0; i < 16; ++i)
        pattern[static_cast<size_t>(i)] = 0xFF000000u + static_cast<uint32_t>(i);
    WriteArgb(sysmem, pattern);
    auto target = Target(8, 8);
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFFFFFFFFu), D3D_OK);
    RECT from{1, 1, 3, 3};
    POINT at{5, 6};
    // The 2x2 rectangle lands on columns 5 and 6 and rows 6 and 7: source (1,1) goes to (5,6) and
    // source (2,2) to (6,7). There is no scaling, so the destination is given as a point.
    ASSERT_EQ(device->UpdateSurface(sysmem, &from, target, &at), D3D_OK);
    const auto px = ReadArgb(target);
    EXPECT_EQ(px[6 * 8 + 5], pattern[1 * 4 + 1]);
    EXPECT_EQ(px[7 * 8 + 6], pattern[2 * 4 + 2]);
    EXPECT_EQ(px[6 * 8 + 4], 0xFFFFFFFFu);
    // From (7,7) the rectangle would reach to 9 on an 8x8 target. The call is refused, not
    // clipped.
    POINT tooFar{7, 7};
    EXPECT_EQ(device->UpdateSurface(sysmem, &from, target, &tooFar), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Blit, GdiDrawsIntoASurfaceThroughItsDc) {
    auto target = Target(16, 16);
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF000000u), D3D_OK);
    HDC dc = nullptr;
    ASSERT_EQ(target->GetDC(&dc), D3D_OK);
    ASSERT_NE(dc, nullptr);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(target->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL); // the DC holds it
    // GDI keeps red in the lowest byte of a colour and the surface keeps it in bits 16 to 23.
    // Reading 0xFF0000 below shows that the drawing was converted to the surface's order.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{4, 4, 8, 8};
    FillRect(dc, &r, red);
    DeleteObject(red);
    // The surface counts as held until its DC is released, so this comes before the pixels are
    // read.
    ASSERT_EQ(target->ReleaseDC(dc), D3D_OK);
    const auto px = ReadArgb(target);
    EXPECT_EQ(px[5 * 16 + 5] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(px[0] & 0xFFFFFFu, 0u);
    // GDI has no way to draw into planar YUV, so such a surface hands out no DC.
    auto yv12 = Plain(8, 8, D3DFMT_YV12);
    EXPECT_EQ(yv12->GetDC(&dc), D3DERR_INVALIDCALL);
}

} // namespace
