// Drawing with the fixed-function subset: screen-aligned textured quads as
// the overlay layers draw them (the half-pixel convention, bilinear clamped
// sampling, both blend modes with the "less than 254" alpha test), coverage
// by the top-left rule, and the calls' errors.

#include "D3D9TestSupport.h"

#include <cmath>

using namespace d3d9test;

namespace {

// Six packed floats, 24 bytes, in the order D3DFVF_XYZRHW | D3DFVF_TEX1 expects: position and rhw
// first, then one texture coordinate pair. Its size is passed as the stride, so adding or
// reordering a field breaks the draws that use it.
struct QuadVertex {
    float x, y, z, rhw, u, v;
};

// SetUp runs before each test and makes the device anew, so render states set in one test do not
// reach the next. Drawing goes to a 16 by 16 surface rather than to the 32 by 32 window.
class D3D9Draw : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend has to be chosen before the window is made.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        window = std::make_unique<TestWindow>(32, 32);
        d3d = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        device = MakeDevice(d3d, window->hwnd(), 32, 32);
        ASSERT_TRUE(device);
        IDirect3DSurface9* t = nullptr;
        // The surface is created lockable (TRUE). Its 16 pixel width is also built into At and
        // into the index arithmetic of the tests.
        ASSERT_EQ(
            device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &t, nullptr),
            D3D_OK);
        target = Adopt(t);
        // Binding a render target also resets the viewport to the whole surface, so later draws
        // and clears cover 16 by 16 pixels unless a test sets its own viewport.
        ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    }

    // A texture in device memory filled from a system-memory copy, as the layer queues make them.
    ComPtr<IDirect3DTexture9> MakeTexture(UINT w, UINT h, const std::vector<uint32_t>& pixels) {
        IDirect3DTexture9* work = nullptr;
        IDirect3DTexture9* shown = nullptr;
        // These checks are EXPECT and not ASSERT because a fatal googletest assertion may only
        // stand in a function returning void.
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &work, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &shown, nullptr),
                  D3D_OK);
        auto workHolder = Adopt(work);
        IDirect3DSurface9* level = nullptr;
        work->GetSurfaceLevel(0, &level);
        // Pixels are given row by row from the top, w to a row. They are written to the
        // system-memory copy because a plain default-pool texture cannot be locked.
        WriteArgb(level, pixels);
        level->Release();
        // UpdateTexture requires exactly this pairing, a system-memory source and a default-pool
        // destination. The source copy is released when workHolder goes out of scope.
        EXPECT_EQ(device->UpdateTexture(work, shown), D3D_OK);
        return Adopt(shown);
    }

    // The layer texture's drawing routine: source corners over the surface
    // size, destination corners less half a pixel, z 0.5, rhw 2.
    HRESULT DrawLayer(IDirect3DTexture9* texture, RECT src, RECT dst, bool subtitleBlend) {
        // Pixel centres lie at whole coordinates, so taking off half a pixel puts each centre in
        // the middle of its texel. With dst.left 4 and two texels over two pixels, the edge is at
        // 3.5 and pixel 4 samples u = 0.5 / 2 = 0.25, the centre of texel 0. The rhw is equal at
        // all four corners, so interpolation stays linear across the quad.
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
        QuadVertex v[4] = {
            {dst.left - 0.5f, dst.top - 0.5f, 0.5f, 2.0f, src.left / w, src.top / h},
            {dst.right - 0.5f, dst.top - 0.5f, 0.5f, 2.0f, src.right / w, src.top / h},
            {dst.left - 0.5f, dst.bottom - 0.5f, 0.5f, 2.0f, src.left / w, src.bottom / h},
            {dst.right - 0.5f, dst.bottom - 0.5f, 0.5f, 2.0f, src.right / w, src.bottom / h},
        };
        device->SetTexture(0, texture);
        // Callers may exchange the top and bottom of dst, which reverses the winding. With the
        // default culling such a quad would vanish.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        // The source factor is one in both modes. Subtitles give texel + picture * (255 - alpha) /
        // 255, so alpha is coverage; messages give texel + picture * alpha / 255, so alpha is how
        // much of the picture remains.
        device->SetRenderState(D3DRS_DESTBLEND, subtitleBlend ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCALPHA);
        // Stage 0 would by default modulate the texture with the diffuse colour; selecting the
        // first argument passes the texel through unchanged. The alpha operation already selects
        // its first argument by default, so setting that argument is enough.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        // Clamping stops bilinear samples at the quad's border from mixing in texels of the
        // opposite edge, which the default wrapping would do.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        if (subtitleBlend) {
            // The test is switched off explicitly because an earlier message draw on the same
            // device would have left it on, and opaque subtitle texels would then be rejected.
            device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        } else {
            device->SetRenderState(D3DRS_ALPHAREF, 254);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
        }
        HRESULT hr = device->BeginScene();
        if (FAILED(hr)) return hr;
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex));
        device->EndScene();
        // Unbinding drops the device's reference, so the texture can go away with its caller's
        // pointer.
        device->SetTexture(0, nullptr);
        return hr;
    }

    // Works on a 16 pixel wide read-back with no range check, so x and y must lie in 0 to 15.
    uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[static_cast<size_t>(y * 16 + x)]; }

    // Members are destroyed in reverse order of declaration: the target goes first, then the
    // device and the Direct3D object, and the window last. Keep this order, as the device was
    // created on the window's handle.
    std::unique_ptr<TestWindow> window;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DSurface9> target;
};

// Each component must be 0 to 255, since a larger one would spill into its neighbour. The casts
// come before the shifts because an alpha of 128 or more does not fit a signed int once shifted by
// 24.
uint32_t Argb(int a, int r, int g, int b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
           (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

TEST_F(D3D9Draw, SubtitleBlendPutsPremultipliedTexelsOverThePicture) {
    // Four texels: opaque, transparent, half covered, a quarter covered.
    auto texture = MakeTexture(
        2, 2, {Argb(255, 200, 10, 20), Argb(0, 0, 0, 0), Argb(128, 100, 50, 0), Argb(64, 0, 0, 64)});
    ASSERT_EQ(device->ColorFill(target, nullptr, Argb(255, 40, 80, 200)), D3D_OK);
    ASSERT_EQ(DrawLayer(texture, RECT{0, 0, 2, 2}, RECT{4, 6, 6, 8}, true), D3D_OK);
    const auto px = ReadArgb(target);
    const int dest[3] = {40, 80, 200};
    const uint32_t texels[4] = {Argb(255, 200, 10, 20), Argb(0, 0, 0, 0), Argb(128, 100, 50, 0),
                                Argb(64, 0, 0, 64)};
    for (int i = 0; i < 4; ++i) {
        // Texel i belongs at column i % 2 and row i / 2 of the quad, whose top left pixel is (4,
        // 6).
        const uint32_t got = At(px, 4 + i % 2, 6 + i / 2);
        const int a = Channel(texels[i], 24);
        for (int c = 0; c < 3; ++c) {
            const int s = Channel(texels[i], 16 - 8 * c);
            // The shift 16 - 8 * c walks red, green, blue. For texel 2 the red channel is 100 + 40
            // * 127 / 255 = 119.9, so 120 is expected; the match is exact, so the blend must round
            // to nearest and not truncate.
            const int expected = static_cast<int>(std::lround(s + dest[c] * (255 - a) / 255.0));
            EXPECT_EQ(Channel(got, 16 - 8 * c), expected) << "texel " << i << " channel " << c;
        }
    }
    EXPECT_EQ(At(px, 3, 6), Argb(255, 40, 80, 200)); // outside the quad
    EXPECT_EQ(At(px, 6, 8), Argb(255, 40, 80, 200));
}

TEST_F(D3D9Draw, MessageBlendKeepsNearlyOpaqueTexelsOut) {
    // The message layer's alpha counts transparency: 255 and 254 must not show.
    auto texture = MakeTexture(
        4, 1, {Argb(255, 9, 9, 9), Argb(254, 9, 9, 9), Argb(0, 10, 20, 30), Argb(100, 20, 20, 20)});
    ASSERT_EQ(device->ColorFill(target, nullptr, Argb(255, 200, 150, 100)), D3D_OK);
    ASSERT_EQ(DrawLayer(texture, RECT{0, 0, 4, 1}, RECT{0, 0, 4, 1}, false), D3D_OK);
    const auto px = ReadArgb(target);
    // Both alphas fail the "less than 254" test and the picture stays untouched. Without the test,
    // alpha 254 would blend to about 9 + 200 * 254 / 255 = 208 in red.
    EXPECT_EQ(At(px, 0, 0), Argb(255, 200, 150, 100));
    EXPECT_EQ(At(px, 1, 0), Argb(255, 200, 150, 100));
    EXPECT_EQ(At(px, 2, 0) & 0xFFFFFFu, 0x0A141Eu); // text colour replaces the picture
    // Alpha 100 keeps 100/255 of the picture: 20 + 78.4 rounds to 98.
    const int mixed = static_cast<int>(std::lround(20 + 200 * 100 / 255.0));
    EXPECT_EQ(Channel(At(px, 3, 0), 16), mixed);
}

TEST_F(D3D9Draw, UpsideDownDestinationTurnsBottomUpRowsUpright) {
    // Texture rows stored bottom-up: row 0 holds the picture's last row.
    auto texture = MakeTexture(1, 3, {Argb(255, 3, 3, 3), Argb(255, 2, 2, 2), Argb(255, 1, 1, 1)});
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF000000), D3D_OK);
    // Top and bottom exchanged, as the presenter places layer lines.
    ASSERT_EQ(DrawLayer(texture, RECT{0, 0, 1, 3}, RECT{5, 13, 6, 10}, true), D3D_OK);
    const auto px = ReadArgb(target);
    // With the edges exchanged, v runs from 0 at y = 12.5 to 1 at y = 9.5. Row 12 samples v = 0.5
    // / 3, which is texture row 0 with the value 3, and row 10 samples v = 2.5 / 3, the last row
    // with the value 1.
    EXPECT_EQ(At(px, 5, 10) & 0xFF, 1u);
    EXPECT_EQ(At(px, 5, 11) & 0xFF, 2u);
    EXPECT_EQ(At(px, 5, 12) & 0xFF, 3u);
    // The rows just above and below must stay black: exchanged edges still cover rows 10 to 12 and
    // do not shift the quad by one.
    EXPECT_EQ(At(px, 5, 9) & 0xFF, 0u);
    EXPECT_EQ(At(px, 5, 13) & 0xFF, 0u);
}

// Quads whose texels land one to one on pixel centres are drawn a row at a
// time; the same quad as a list of two triangles goes through the triangle
// rasteriser. Both must leave the same pixels, whichever blend, orientation,
// edge position or clipping the quad has.
TEST_F(D3D9Draw, TexelAlignedQuadsMatchTheTriangleRasteriser) {
    std::vector<uint32_t> texels;
    for (int i = 0; i < 8 * 6; ++i) {
        // 53 is odd, so the 48 texels get 48 different alphas. The texels that are not
        // premultiplied make the blend saturate: i = 3 has alpha 79 but red 255, so any picture
        // red under it pushes the sum past 255, and both drawing paths must clamp alike.
        const int a = (i * 53) % 256;
        // mostly premultiplied (no channel above the alpha), some clear, some not premultiplied
        if (i % 7 == 0)
            texels.push_back(0u);
        else if (i % 11 == 3)
            texels.push_back(Argb(a / 2, 255, a, 10));
        else
            texels.push_back(Argb(a, (a * 3) / 4, a / 2, (a * (i % 5)) / 4));
    }
    auto texture = MakeTexture(8, 6, texels);
    enum Blend { Subtitle, Message, Copy };
    // One quad to be drawn both ways. The offset and shift work as a pair: either the corners move
    // back half a pixel with whole texel corners, or the corners stay on pixel centres and the
    // source moves on by half a texel. Both put sample points on texel centres when the sizes
    // match.
    struct Case {
        const char* name;
        Blend blend;
        RECT src, dst; // dst top and bottom exchanged turns the rows over
        float offset;  // taken off the destination corners
        float shift;   // texels added to the source corners
        D3DTEXTUREFILTERTYPE filter;
    };
    // In edges_on_centres, pixel 2 lies exactly on the left edge and samples texel 1.5, the centre
    // of texel 1, so the top-left rule decides coverage. In clipped, 4 columns and 3 rows remain
    // and pixel (12, 0) must show texel row 3, not row 0. The scaled case maps 8 by 6 texels to 16
    // by 12 pixels, so its texels are not one to one.
    const Case cases[] = {
        {"subtitle", Subtitle, {0, 0, 8, 6}, {3, 4, 11, 10}, 0.5f, 0.0f, D3DTEXF_LINEAR},
        {"message", Message, {0, 0, 8, 6}, {3, 4, 11, 10}, 0.5f, 0.0f, D3DTEXF_LINEAR},
        {"copy", Copy, {0, 0, 8, 6}, {3, 4, 11, 10}, 0.5f, 0.0f, D3DTEXF_LINEAR},
        {"upside_down_part", Subtitle, {2, 1, 7, 5}, {6, 13, 11, 9}, 0.5f, 0.0f, D3DTEXF_LINEAR},
        {"mirrored", Subtitle, {0, 0, 8, 6}, {12, 2, 4, 8}, 0.5f, 0.0f, D3DTEXF_POINT},
        {"edges_on_centres", Subtitle, {1, 1, 7, 5}, {2, 3, 8, 7}, 0.0f, 0.5f, D3DTEXF_LINEAR},
        {"clipped", Subtitle, {0, 0, 8, 6}, {12, -3, 20, 3}, 0.5f, 0.0f, D3DTEXF_LINEAR},
        {"scaled", Subtitle, {0, 0, 8, 6}, {0, 0, 16, 12}, 0.5f, 0.0f, D3DTEXF_LINEAR},
    };
    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &other, nullptr),
        D3D_OK);
    auto second = Adopt(other);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float o = c.offset;
        // The divisors are the width and height of the 8 by 6 texture above and must change with
        // it.
        const float l = (c.src.left + c.shift) / 8, t = (c.src.top + c.shift) / 6;
        const float r = (c.src.right + c.shift) / 8, b = (c.src.bottom + c.shift) / 6;
        const QuadVertex corners[4] = {
            {c.dst.left - o, c.dst.top - o, 0.5f, 2.0f, l, t},
            {c.dst.right - o, c.dst.top - o, 0.5f, 2.0f, r, t},
            {c.dst.left - o, c.dst.bottom - o, 0.5f, 2.0f, l, b},
            {c.dst.right - o, c.dst.bottom - o, 0.5f, 2.0f, r, b},
        };
        // The same two triangles as the strip, with the same shared diagonal and winding. Just the
        // primitive type differs between the passes.
        const QuadVertex list[6] = {corners[0], corners[1], corners[2], corners[2], corners[1], corners[3]};
        std::vector<uint32_t> results[2];
        for (int pass = 0; pass < 2; ++pass) {
            // Each pass has its own surface and starts from the same picture, since blending
            // depends on what is already there.
            IDirect3DSurface9* surface = pass == 0 ? target.Get() : second.Get();
            ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
            std::vector<uint32_t> picture;
            // Every pixel starts with a different colour, so a pixel blended at the wrong place
            // shows up. At i = 255 the product is 0x010201FB; the carry lands in the top byte,
            // where the OR with 0xFF000000 absorbs it.
            for (int i = 0; i < 256; ++i)
                picture.push_back(0xFF000000u | static_cast<uint32_t>(i * 0x010305));
            WriteArgb(surface, picture);
            device->SetTexture(0, texture);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            // Without blending the copy case writes texels as they are, including the clear ones
            // that the subtitle blend would leave invisible.
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend != Copy);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            device->SetRenderState(D3DRS_DESTBLEND,
                                   c.blend == Message ? D3DBLEND_SRCALPHA : D3DBLEND_INVSRCALPHA);
            // The reference and comparison set below matter for the message case alone; for the
            // others the test stays off.
            device->SetRenderState(D3DRS_ALPHATESTENABLE, c.blend == Message);
            device->SetRenderState(D3DRS_ALPHAREF, 254);
            device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
            device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
            device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            if (pass == 0)
                ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(QuadVertex)),
                          D3D_OK);
            else
                ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(QuadVertex)), D3D_OK);
            device->EndScene();
            device->SetTexture(0, nullptr);
            results[pass] = ReadArgb(surface);
        }
        // Two passes that drew nothing would also agree, so pixels that differ from the starting
        // picture are counted.
        int changed = 0;
        for (size_t i = 0; i < results[0].size(); ++i) {
            EXPECT_EQ(results[0][i], results[1][i]) << "pixel " << i % 16 << "," << i / 16;
            changed += results[0][i] != (0xFF000000u | static_cast<uint32_t>(i * 0x010305));
        }
        EXPECT_GT(changed, 0); // the quad was drawn at all
    }
}

TEST_F(D3D9Draw, ScaledQuadsFilterBilinearly) {
    auto texture = MakeTexture(2, 1, {Argb(255, 0, 0, 0), Argb(255, 200, 200, 200)});
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF000000), D3D_OK);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Two texels stretched over four pixels. All texels are opaque, so the subtitle blend adds
    // nothing of the black picture and the result is the filtered colour.
    ASSERT_EQ(DrawLayer(texture, RECT{0, 0, 2, 1}, RECT{0, 0, 4, 1}, true), D3D_OK);
    const auto px = ReadArgb(target);
    // Sample points at -0.25 (clamped), 0.25, 0.75, 1.25 (clamped) texels.
    const int expected[4] = {0, 50, 150, 200};
    // For pixel 1 the weight is a quarter: 0.75 * 0 + 0.25 * 200 = 50. One step of tolerance
    // allows for the precision of the filter weights.
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(Channel(At(px, x, 0), 0), expected[x], 1) << x;
}

TEST_F(D3D9Draw, TrianglesShareEdgesWithoutGapsOrOverlap) {
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF000000), D3D_OK);
    // Additive blending shows any pixel drawn twice.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Position and rhw followed by a packed colour, 20 bytes, as D3DFVF_XYZRHW | D3DFVF_DIFFUSE
    // lays it out. The corners are whole numbers with no half pixel taken off, so pixel centres
    // fall exactly on the outer edges.
    struct ColorVertex {
        float x, y, z, rhw;
        DWORD color;
    } v[4] = {{2, 3, 0, 1, 0xFF101010},
              {9, 3, 0, 1, 0xFF101010},
              {2, 12, 0, 1, 0xFF101010},
              {9, 12, 0, 1, 0xFF101010}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto px = ReadArgb(target);
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t p = At(px, x, y) & 0xFFFFFF;
            // Over black, one hit gives 0x101010 and two would give 0x202020, so any third value
            // means an overlap along the diagonal. Gaps are caught by the count below.
            EXPECT_TRUE(p == 0 || p == 0x101010) << x << "," << y;
            drawn += p == 0x101010;
        }
    // Centres on the left and top edges belong to the quad, those on the right and bottom do not.
    EXPECT_EQ(drawn, 7 * 9);
    EXPECT_EQ(At(px, 2, 3) & 0xFFFFFF, 0x101010u);
    EXPECT_EQ(At(px, 9, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(px, 5, 12) & 0xFFFFFF, 0u);
}

TEST_F(D3D9Draw, DefaultCullingDropsCounterClockwiseTriangles) {
    auto texture = MakeTexture(1, 1, {Argb(255, 255, 255, 255)});
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF000000), D3D_OK);
    // On screen, with y pointing down, the order top left, bottom left, top right runs
    // counter-clockwise.
    QuadVertex flipped[3] = {{0, 0, 0.5f, 1, 0, 0}, {0, 8, 0.5f, 1, 0, 1}, {8, 0, 0.5f, 1, 1, 0}};
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->BeginScene();
    // Culling is not an error: the call succeeds and the pixel stays black. This draw must come
    // before the cull mode is changed, as it relies on the default.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, flipped, sizeof(QuadVertex)), D3D_OK);
    EXPECT_EQ(ReadArgb(target)[1 * 16 + 1], 0xFF000000u);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, flipped, sizeof(QuadVertex)), D3D_OK);
    device->EndScene();
    // The same vertices now show, which proves that culling alone hid them. The vertices carry no
    // colour, so the default modulation uses opaque white and leaves the white texel as it is.
    EXPECT_EQ(ReadArgb(target)[1 * 16 + 1], 0xFFFFFFFFu);
    device->SetTexture(0, nullptr);
}

TEST_F(D3D9Draw, DrawingCallsCheckTheirState) {
    QuadVertex v[3] = {{0, 0, 0.5f, 1, 0, 0}, {8, 0, 0.5f, 1, 1, 0}, {0, 8, 0.5f, 1, 0, 1}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(QuadVertex)),
              D3DERR_INVALIDCALL); // no scene
    // The refused draw must not have opened a scene, so there is none to end.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    // The format needs 24 bytes for each vertex, so a stride of 8 would make neighbouring vertices
    // overlap.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 8), D3DERR_INVALIDCALL); // stride too short
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(QuadVertex)),
              D3DERR_INVALIDCALL);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1); // untransformed vertices are not processed here
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(QuadVertex)), D3DERR_INVALIDCALL);
    // The valid format is put back so that the primitive type is the one thing wrong with the next
    // call.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(QuadVertex)), D3DERR_INVALIDCALL);
    // The refused calls since BeginScene must leave the scene open.
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    IDirect3DTexture9* scratch = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &scratch, nullptr), D3D_OK);
    // Scratch textures can be created but not bound for drawing. After the refusal the test's own
    // reference is the one to release.
    EXPECT_EQ(device->SetTexture(0, scratch), D3DERR_INVALIDCALL);
    scratch->Release();
    DWORD passes = 0;
    // An operation outside the supported set is reported by ValidateDevice; the result of setting
    // the state is not checked here.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
}

// Vertices come from callers' arithmetic: infinite, huge or undefined coordinates must neither
// reach outside the target nor overflow the sampler's texel arithmetic.
TEST_F(D3D9Draw, WildCoordinatesAreDrawnSafely) {
    auto texture =
        MakeTexture(2, 2, {Argb(255, 9, 9, 9), Argb(255, 9, 9, 9), Argb(255, 9, 9, 9), Argb(255, 9, 9, 9)});
    const float nan = std::nanf(""), inf = INFINITY;
    // 3e9 is finite but beyond a signed 32-bit integer, whose largest value is 2147483647, so
    // converting it unchecked is undefined in C++. A NaN makes every ordered comparison false, so
    // it slips past range checks written as "reject if too small or too large".
    const float wild[] = {1e30f, -1e30f, 3e9f, -3e9f, nan, inf, -inf};
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Each addressing mode folds coordinates with its own arithmetic, and linear filtering also
    // needs the neighbouring texel, so every pairing gets every wild value.
    for (DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER,
                          D3DTADDRESS_MIRRORONCE})
        for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            device->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
            device->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
            device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            for (float w : wild) {
                // Wild texture coordinates on a quad over the whole target ...
                QuadVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, w, 0},
                                      {15.5f, -0.5f, 0.5f, 1, 1, w},
                                      {-0.5f, 15.5f, 0.5f, 1, -w, 1},
                                      {15.5f, 15.5f, 0.5f, 1, w, w}};
                EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), D3D_OK);
                // ... and wild positions and depths.
                QuadVertex tri[3] = {{w, 2, w, w, 0, 0}, {-w, 14, 0.5f, 1, 1, 0}, {8, w, 0.5f, 1, 0, 1}};
                EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(QuadVertex)), D3D_OK);
            }
        }
    // A triangle far larger than the target still covers it exactly.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The wild draws leave unknown pixels behind, so the target is made black again before
    // coverage is checked.
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF000000), D3D_OK);
    // The long edge runs along x + y = 2e9 while the target's farthest pixel has x + y = 30, so
    // every pixel is well inside. Edge arithmetic that overflows or loses the sign would leave
    // holes.
    QuadVertex huge[3] = {
        {-1e9f, -1e9f, 0.5f, 1, 0, 0}, {3e9f, -1e9f, 0.5f, 1, 1, 0}, {-1e9f, 3e9f, 0.5f, 1, 0, 1}};
    // The loop ends with another addressing mode set. Clamped samples stay on the texture, whose
    // texels are all equal, so the check below depends on coverage and not on which texel is read.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, huge, sizeof(QuadVertex)), D3D_OK);
    device->EndScene();
    device->SetTexture(0, nullptr);
    for (uint32_t p : ReadArgb(target))
        ASSERT_EQ(p & 0xFFFFFF, 0x090909u);
}

TEST_F(D3D9Draw, ClearFillsTheViewportOrTheGivenRectangles) {
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF000000), D3D_OK);
    // Given as x, y, width and height: columns and rows 4 to 11 are inside, 12 is the first
    // outside.
    D3DVIEWPORT9 vp{4, 4, 8, 8, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    auto px = ReadArgb(target);
    EXPECT_EQ(At(px, 4, 4), 0xFF0000FFu);
    EXPECT_EQ(At(px, 11, 11), 0xFF0000FFu);
    EXPECT_EQ(At(px, 12, 12), 0xFF000000u);
    // Given as two corners, unlike the viewport. Cut to the viewport, 0 to 6 leaves columns and
    // rows 4 and 5, so (5, 5) turns green while (3, 3) stays black.
    D3DRECT rect{0, 0, 6, 6}; // cut to the viewport
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    px = ReadArgb(target);
    EXPECT_EQ(At(px, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(At(px, 3, 3), 0xFF000000u);
    EXPECT_EQ(At(px, 7, 7), 0xFF0000FFu);
    // It would reach 10 + 10 = 20. That fits the 32 by 32 window but not the 16 by 16 target, so
    // the bound render target sets the limit.
    D3DVIEWPORT9 tooBig{10, 10, 10, 10, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&tooBig), D3DERR_INVALIDCALL);
}

} // namespace
