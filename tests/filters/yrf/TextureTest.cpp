// Layer textures and their allocators on the software Direct3D 9 device:
// sizes, the dirty rectangle, copies into display textures and the two blends.

#include "YrfTestSupport.h"

#include "filters/yrf/VMR9Texture.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace texture_test {

using yrftest::ComPtr;

class LayerTextures : public ::testing::Test {
protected:
    void SetUp() override {
        yrftest::EnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        window = std::make_unique<yrftest::Window>(320, 240);
        d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 320;
        p.BackBufferHeight = 240;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window->hwnd();
        p.Windowed = TRUE;
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window->hwnd(),
                                    D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  S_OK);
    }
    void TearDown() override { vek::d3d9::SetCapsOverride(nullptr); }

    std::unique_ptr<CVMRTexture> Make(CVMRTextureAllocator& allocator, bool systemMemory) {
        CVMRTexture* t = nullptr;
        EXPECT_TRUE(allocator.CreateTexture(systemMemory, &t));
        return std::unique_ptr<CVMRTexture>(t);
    }
    static D3DPOOL PoolOf(CVMRTexture& t) {
        D3DSURFACE_DESC d{};
        static_cast<CVMR9Texture&>(t).Surface()->GetDesc(&d);
        return d.Pool;
    }
    static uint32_t TexturePixel(CVMRTexture& t, int x, int row) {
        STextureDesc desc;
        EXPECT_EQ(t.Lock(&desc), S_OK);
        const uint32_t v =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(desc.bits) + static_cast<ptrdiff_t>(row) * desc.pitch)[x];
        static_cast<CVMR9Texture&>(t).Surface()->UnlockRect();
        return v;
    }

    std::unique_ptr<yrftest::Window> window;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
};

TEST_F(LayerTextures, SizesOfSurfacesAndDisplays) {
    // Odd maximum sizes are made even; the work texture is CPU memory, display textures device memory.
    CVMR9TextureAllocator odd(device, 1365, 767);
    auto work = Make(odd, true);
    auto display = Make(odd, false);
    EXPECT_EQ(work->SurfaceWidth(), 1366);
    EXPECT_EQ(work->SurfaceHeight(), 768);
    EXPECT_EQ(PoolOf(*work), D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(PoolOf(*display), D3DPOOL_DEFAULT);

    // A request wider than the surface keeps its aspect ratio.
    CVMR9TextureAllocator full(device, 1920, 1080);
    auto t = Make(full, true);
    struct Case {
        int w, h, expectW, expectH;
    } cases[] = {{3840, 1080, 1920, 540}, {1280, 720, 1280, 720}, {1920, 2160, 960, 1080}, {3840, 4320, 960, 1080}};
    for (const Case& c : cases) {
        t->SetDisplaySize(c.w, c.h);
        EXPECT_EQ(t->DisplayWidth(), c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(t->DisplayHeight(), c.expectH) << c.w << "x" << c.h;
    }

    STextureDesc desc;
    EXPECT_EQ(t->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.bitsPerPixel, 32);
    EXPECT_EQ(desc.pitch, 0);
    EXPECT_EQ(desc.bits, nullptr);
    EXPECT_EQ(CVMR9TextureAllocator::BitsPerPixel(D3DFMT_A4R4G4B4), 16);
    EXPECT_EQ(CVMR9TextureAllocator::BitsPerPixel(D3DFMT_X8R8G8B8), 0);
}

TEST_F(LayerTextures, WorkTextureFollowsTheCurrentSize) {
    CVMR9TextureAllocator allocator(device, 1920, 1080);
    allocator.SetCurrentSize(640, 360);
    CVMRTexture* work = nullptr;
    ASSERT_EQ(allocator.GetWorkTexture(&work), S_OK);
    CVMRTexture* again = nullptr;
    allocator.SetCurrentSize(800, 450);
    ASSERT_EQ(allocator.GetWorkTexture(&again), S_OK);
    EXPECT_EQ(work, again); // one work texture, reused
    EXPECT_EQ(again->DisplayWidth(), 800);
    EXPECT_EQ(again->MaxWidth(), 1920);
    CVMRTexture* display = nullptr;
    ASSERT_EQ(allocator.CreateDisplayTexture(&display), S_OK);
    std::unique_ptr<CVMRTexture> owned(display);
    EXPECT_NE(display, work);
    EXPECT_EQ(display->DisplayHeight(), 450);
    EXPECT_EQ(allocator.GetWorkTexture(nullptr), E_POINTER);
}

TEST_F(LayerTextures, CurrentSizeIsNeverHalfOfAChange) {
    CVMR9TextureAllocator allocator(device, 1920, 1080);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) allocator.SetCurrentSize(i & 1 ? 100 : 300, i & 1 ? 200 : 400);
    });
    int mixed = 0;
    for (int i = 0; i < 200000; ++i) {
        const SIZE s = allocator.CurrentSize();
        if (!((s.cx == 100 && s.cy == 200) || (s.cx == 300 && s.cy == 400) || (s.cx == 1920 && s.cy == 1080)))
            ++mixed;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
}

TEST_F(LayerTextures, DirtyRectangleAfterUnlockAndClear) {
    CVMR9TextureAllocator allocator(device, 64, 64);
    auto t = Make(allocator, true);
    t->SetDisplaySize(15, 15);
    // A new texture is dirty as a whole, so the first Clear wipes everything.
    EXPECT_EQ(t->Dirty().right, 64);
    EXPECT_EQ(t->Clear(0x11223344u), S_OK);
    EXPECT_TRUE(IsRectEmpty(&t->Dirty()));
    EXPECT_EQ(TexturePixel(*t, 63, 63), 0x11223344u);
    // Nothing dirty: S_FALSE and no pixel touched.
    EXPECT_EQ(t->Clear(0xFFFFFFFFu), S_FALSE);
    EXPECT_EQ(TexturePixel(*t, 5, 5), 0x11223344u);

    STextureDesc desc;
    ASSERT_EQ(t->Lock(&desc), S_OK);
    t->Lines().push_back(RECT{0, 0, 5, 5});
    const RECT written{10, 10, 20, 20};
    EXPECT_EQ(t->Unlock(&written), S_OK);
    const RECT expected{9, 9, 15, 15};
    EXPECT_TRUE(EqualRect(&t->Dirty(), &expected));
    ASSERT_EQ(t->Lock(&desc), S_OK);
    EXPECT_TRUE(t->Lines().empty()); // a lock starts a new picture
    EXPECT_EQ(t->Unlock(nullptr), S_OK);
    const RECT whole{0, 0, 15, 15};
    EXPECT_TRUE(EqualRect(&t->Dirty(), &whole));
    EXPECT_EQ(t->Clear(0), S_OK);
    EXPECT_EQ(TexturePixel(*t, 14, 14), 0u);
    EXPECT_EQ(TexturePixel(*t, 15, 15), 0x11223344u); // outside the dirty part
}

TEST_F(LayerTextures, CopiesIntoDisplayTextures) {
    CVMR9TextureAllocator allocator(device, 64, 64);
    auto work = Make(allocator, true);
    auto display = Make(allocator, false);
    work->SetDisplaySize(32, 16);
    work->Clear(0);
    STextureDesc desc;
    ASSERT_EQ(work->Lock(&desc), S_OK);
    reinterpret_cast<uint32_t*>(desc.bits)[3] = 0x80402010u;
    work->Lines().push_back(RECT{0, 0, 8, 1});
    const RECT line{0, 0, 8, 1};
    work->Unlock(&line);
    work->SetStart(100);
    work->SetStop(200);
    ASSERT_EQ(work->CopyTo(display.get()), S_OK);
    EXPECT_EQ(display->Start(), 100);
    EXPECT_EQ(display->Stop(), 200);
    ASSERT_EQ(display->Lines().size(), 1u);
    EXPECT_EQ(display->DisplayWidth(), 32);
    // The pixels went through the device.
    ComPtr<IDirect3DSurface9> copy;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), S_OK);
    D3DLOCKED_RECT lr{};
    auto* target = static_cast<CVMR9Texture*>(display.get())->Surface();
    // A default-pool texture is read through a render target copy: draw it 1:1.
    ComPtr<IDirect3DSurface9> rt;
    ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), S_OK);
    device->SetRenderTarget(0, rt);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    const RECT all{0, 0, 64, 64};
    device->ColorFill(rt, nullptr, 0);
    (void)target;
    ASSERT_EQ(display->Draw(&all, &all, 0, TRUE), S_OK);
    ASSERT_EQ(device->GetRenderTargetData(rt, copy), S_OK);
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
    const uint32_t got = static_cast<uint32_t*>(lr.pBits)[3];
    copy->UnlockRect();
    // Premultiplied over black with the subtitle blend: the colour itself.
    EXPECT_EQ(got & 0x00FFFFFFu, 0x402010u);

    // Nothing dirty: the bookkeeping is copied, the pixels are not, S_FALSE.
    auto second = Make(allocator, false);
    work->Clear(0);
    work->SetStop(300);
    EXPECT_EQ(work->CopyTo(second.get()), S_FALSE);
    EXPECT_EQ(second->Stop(), 300);
    EXPECT_EQ(work->CopyTo(nullptr), E_POINTER);
}

// A later picture reaches a display texture as the area cleared and drawn
// since the last copy, not as the whole frame: the rest of a new display
// texture is never written (and holds no memory).
TEST_F(LayerTextures, CopiesCarryOnlyWhatChanged) {
    CVMR9TextureAllocator allocator(device, 64, 64);
    auto work = Make(allocator, true);
    work->SetDisplaySize(64, 64);
    work->Clear(0xFF112233u); // the first clear covers the whole texture
    STextureDesc desc;
    ASSERT_EQ(work->Lock(&desc), S_OK);
    work->Unlock(nullptr); // a picture as large as the display
    auto first = Make(allocator, false);
    ASSERT_EQ(work->CopyTo(first.get()), S_OK);

    ASSERT_EQ(work->Lock(&desc), S_OK);
    auto pixel = [&](int x, int row) -> uint32_t& {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(desc.bits) +
                                           static_cast<ptrdiff_t>(row) * desc.pitch)[x];
    };
    pixel(10, 20) = 0xFF445566u;
    pixel(40, 50) = 0xFF778899u; // written, but outside the rectangle the unlock is told
    const RECT drawn{10, 20, 11, 21};
    work->Unlock(&drawn);
    auto second = Make(allocator, false);
    ASSERT_EQ(work->CopyTo(second.get()), S_OK);

    // Read back through a 1:1 draw with the subtitle blend over a known colour:
    // a pixel never written (zero) leaves the colour underneath.
    ComPtr<IDirect3DSurface9> rt, copy;
    ASSERT_EQ(
        device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr),
        S_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    device->SetRenderTarget(0, rt);
    device->ColorFill(rt, nullptr, 0xFF0000FFu);
    const RECT all{0, 0, 64, 64};
    ASSERT_EQ(second->Draw(&all, &all, 0, TRUE), S_OK);
    ASSERT_EQ(device->GetRenderTargetData(rt, copy), S_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
    auto out = [&](int x, int row) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + row * lr.Pitch)[x] &
               0xFFFFFFu;
    };
    EXPECT_EQ(out(10, 20), 0x445566u); // drawn
    EXPECT_EQ(out(9, 19), 0x112233u);  // the one-pixel border of the drawn rectangle
    EXPECT_EQ(out(40, 50), 0x0000FFu); // outside what the work texture said it changed
    EXPECT_EQ(out(0, 0), 0x0000FFu);   // the first clear went to the first display texture only
    copy->UnlockRect();
}

// A texture takes memory only where pictures lie: a clear to 0 leaves the
// pixels never written alone and copies carry what was cleared or drawn. The
// pictures shown stay those drawn: each picture after another one, in rows
// far from it or after the layer was made smaller, on the display texture
// that showed the one before and on a new one.
TEST_F(LayerTextures, PicturesInRowsFarApartShowAsDrawn) {
    struct Picture {
        int displayWidth, displayHeight;
        RECT drawn; // filled with the colour
        uint32_t colour;
    };
    struct Case {
        const char* name;
        Picture first, second;
    } cases[] = {
        {"second far below", {64, 64, {4, 2, 40, 5}, 0xFF102030u}, {64, 64, {10, 50, 60, 53}, 0xFF405060u}},
        {"second far above", {64, 64, {0, 58, 64, 64}, 0xFF102030u}, {64, 64, {3, 0, 9, 1}, 0xFF405060u}},
        {"layer made smaller", {64, 64, {20, 40, 50, 60}, 0xFF102030u}, {32, 32, {1, 1, 5, 4}, 0xFF405060u}},
        {"same rows", {64, 64, {8, 30, 30, 33}, 0xFF102030u}, {64, 64, {12, 31, 20, 32}, 0x80402010u}},
    };
    ComPtr<IDirect3DSurface9> rt, copy;
    ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr),
              S_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    device->SetRenderTarget(0, rt);
    // The display texture drawn whole 1:1 over blue with the subtitle blend.
    auto shown = [&](CVMRTexture& display) {
        device->ColorFill(rt, nullptr, 0xFF0000FFu);
        const RECT all{0, 0, 64, 64};
        EXPECT_EQ(display.Draw(&all, &all, 0, TRUE), S_OK);
        EXPECT_EQ(device->GetRenderTargetData(rt, copy), S_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
        std::vector<uint32_t> out(64 * 64);
        for (int row = 0; row < 64; ++row)
            for (int x = 0; x < 64; ++x)
                out[static_cast<size_t>(row) * 64 + x] =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + row * lr.Pitch)[x] &
                    0xFFFFFFu;
        copy->UnlockRect();
        return out;
    };
    // As the subtitle layer draws: clear to 0, draw, tell the drawn rectangle.
    auto draw = [&](CVMRTexture& work, const Picture& p) {
        work.SetDisplaySize(p.displayWidth, p.displayHeight);
        work.Clear(0);
        STextureDesc desc;
        ASSERT_EQ(work.Lock(&desc), S_OK);
        for (LONG row = p.drawn.top; row < p.drawn.bottom; ++row)
            for (LONG x = p.drawn.left; x < p.drawn.right; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(desc.bits) + row * desc.pitch)[x] = p.colour;
        work.Unlock(&p.drawn);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVMR9TextureAllocator allocator(device, 64, 64);
        auto work = Make(allocator, true);
        auto reused = Make(allocator, false);
        auto fresh = Make(allocator, false);
        draw(*work, c.first);
        ASSERT_EQ(work->CopyTo(reused.get()), S_OK);
        draw(*work, c.second);
        ASSERT_EQ(work->CopyTo(reused.get()), S_OK);
        // The expected picture: the second alone, premultiplied over blue.
        std::vector<uint32_t> expected(64 * 64, 0x0000FFu);
        const uint32_t a = c.second.colour >> 24;
        const uint32_t over = (c.second.colour & 0xFFFFFFu) + ((0xFFu * (255 - a) + 127) / 255);
        for (LONG row = c.second.drawn.top; row < c.second.drawn.bottom; ++row)
            for (LONG x = c.second.drawn.left; x < c.second.drawn.right; ++x)
                expected[static_cast<size_t>(row) * 64 + x] = over;
        const std::vector<uint32_t> onReused = shown(*reused);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(static_cast<int>(onReused[i] & 0xFF), static_cast<int>(expected[i] & 0xFF), 1)
                << "reused display, pixel " << i % 64 << "," << i / 64;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(onReused[i] & 0xFFFF00u, expected[i] & 0xFFFF00u)
                << "reused display, pixel " << i % 64 << "," << i / 64;

        // The same picture copied into a new display texture shows the same.
        draw(*work, c.second);
        ASSERT_EQ(work->CopyTo(fresh.get()), S_OK);
        EXPECT_EQ(shown(*fresh), onReused);
    }
}

TEST_F(LayerTextures, NullTextureHidesWhatCameBefore) {
    CVMRNullTexture empty;
    EXPECT_EQ(empty.GetSurface(), nullptr);
    EXPECT_EQ(empty.Stop(), INT64_MAX);
    STextureDesc desc;
    const RECT r{0, 0, 1, 1};
    EXPECT_EQ(empty.Lock(&desc), E_FAIL);
    EXPECT_EQ(empty.Draw(&r, &r, 0, TRUE), E_FAIL);
    CVMR9TextureAllocator allocator(device, 64, 64);
    auto display = Make(allocator, false);
    display->SetStop(5);
    ASSERT_EQ(empty.CopyTo(display.get()), S_OK);
    EXPECT_EQ(display->Start(), 0);
    EXPECT_EQ(display->Stop(), INT64_MAX);
}

// The message layer's blend: alpha is transparency; 255 and 254 stay out of the picture.
TEST_F(LayerTextures, MessageBlendLeavesTransparentPixelsOut) {
    CVMR9TextureAllocator allocator(device, 8, 1);
    auto work = Make(allocator, true);
    auto display = Make(allocator, false);
    work->SetDisplaySize(8, 1);
    work->Clear(0);
    STextureDesc desc;
    ASSERT_EQ(work->Lock(&desc), S_OK);
    auto* row = static_cast<uint32_t*>(desc.bits);
    row[0] = 0xFF000000u; // nothing drawn
    row[1] = 0xFE000000u; // almost nothing
    row[2] = 0x00FF0000u; // opaque red, premultiplied
    row[3] = 0x80400000u; // half
    work->Unlock(nullptr);
    ASSERT_EQ(work->CopyTo(display.get()), S_OK);

    ComPtr<IDirect3DSurface9> rt, copy;
    ASSERT_EQ(device->CreateRenderTarget(8, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), S_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), S_OK);
    device->SetRenderTarget(0, rt);
    device->ColorFill(rt, nullptr, 0xFF0000FFu); // blue underneath
    const RECT all{0, 0, 8, 1};
    ASSERT_EQ(display->Draw(&all, &all, 0, FALSE), S_OK);
    ASSERT_EQ(device->GetRenderTargetData(rt, copy), S_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
    const auto* out = static_cast<const uint32_t*>(lr.pBits);
    EXPECT_EQ(out[0] & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(out[1] & 0xFFFFFFu, 0x0000FFu); // 254 fails the "less than 254" test
    EXPECT_EQ(out[2] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_NEAR(yrftest::Red(out[3]), 0x40, 1);
    EXPECT_NEAR(yrftest::Blue(out[3]), 0x80, 1);
    copy->UnlockRect();
}

} // namespace texture_test
