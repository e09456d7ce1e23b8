// The Direct3D object and the device: adapters, creation, parameters,
// capabilities, object lifetimes, lost and removed devices.

#include "D3D9TestSupport.h"
#include "tests/platform/core/LargePagesProbe.h"

#include "platform/core/Module.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

using namespace d3d9test;

namespace {

// Gives each test a fresh Direct3D object on the headless window backend. The object is released
// when the fixture is destroyed, after TearDown has run.
class D3D9Device : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is chosen before the Direct3D object is created, because the adapters are
        // that backend's monitors.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        d3d = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
    }
    void TearDown() override {
        // The caps override and the monitor list live outside the fixture, so they are put back
        // here even when a test stops early; otherwise one test's settings would carry over into
        // the next.
        vek::d3d9::SetCapsOverride(nullptr);
        vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
    }
    ComPtr<IDirect3D9> d3d;
};

TEST_F(D3D9Device, EntryPointsCheckTheSdkVersionAndAreFoundByName) {
    EXPECT_EQ(Direct3DCreate9(12345), nullptr);
    IDirect3D9Ex* ex = nullptr;
    // With a wrong version the plain entry point can only return null, while the Ex one returns an
    // error code and must leave the output pointer null.
    EXPECT_EQ(Direct3DCreate9Ex(12345, &ex), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(ex, nullptr);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), S_OK);
    auto exHolder = Adopt(ex);
    // A plain object does not answer the 9Ex interface; the 9Ex one does.
    IDirect3D9Ex* asEx = nullptr;
    EXPECT_EQ(d3d->QueryInterface(IID_IDirect3D9Ex, reinterpret_cast<void**>(&asEx)), E_NOINTERFACE);
    // A successful QueryInterface adds a reference of its own, which is released separately from
    // the one exHolder owns.
    EXPECT_EQ(ex->QueryInterface(IID_IDirect3D9Ex, reinterpret_cast<void**>(&asEx)), S_OK);
    asEx->Release();

    // The module name is in capitals on purpose of the lookup: it has to be found whatever the
    // case of the name.
    HMODULE d3d9 = LoadLibraryW(L"D3D9.DLL");
    ASSERT_NE(d3d9, nullptr);
    using Create9 = IDirect3D9*(WINAPI*)(UINT);
    auto create = reinterpret_cast<Create9>(GetProcAddress(d3d9, "Direct3DCreate9"));
    ASSERT_NE(create, nullptr);
    // Calling through the looked-up pointer shows that the export really creates an object, not
    // just that the name resolves.
    IDirect3D9* other = create(D3D_SDK_VERSION);
    ASSERT_NE(other, nullptr);
    other->Release();
    EXPECT_NE(GetProcAddress(d3d9, "Direct3DCreate9Ex"), nullptr);
    FreeLibrary(d3d9);
}

TEST_F(D3D9Device, AdaptersAreTheMonitorsPrimaryFirst) {
    // The secondary monitor is listed first and lies at negative x, so adapter 0 can only be the
    // 1920x1080 one if the order follows the primary flag and not the list or the position.
    vek::user::SetHeadlessMonitors({{RECT{-1280, 0, 0, 1024}, RECT{-1280, 0, 0, 1024}, false},
                                    {RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
    // A new object is made after the monitors have changed; the fixture's own object was created
    // in SetUp, before the change.
    auto two = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_EQ(two->GetAdapterCount(), 2u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(two->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1920u);
    EXPECT_EQ(mode.Height, 1080u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(two->GetAdapterDisplayMode(1, &mode), D3D_OK);
    // The width comes from the monitor rectangle: right 0 minus left -1280 gives 1280.
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.Height, 1024u);
    // Valid ordinals run from 0 to GetAdapterCount() - 1, so with two adapters 2 is the first bad
    // one. The mode call reports an error for it, and GetAdapterMonitor below returns null.
    EXPECT_EQ(two->GetAdapterDisplayMode(2, &mode), D3DERR_INVALIDCALL);
    // The point (10, 10) lies on the primary monitor and (-10, 10) on the one to its left, so each
    // adapter must give the same handle the window functions give for that place.
    EXPECT_EQ(two->GetAdapterMonitor(0), MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(two->GetAdapterMonitor(1), MonitorFromPoint(POINT{-10, 10}, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(two->GetAdapterMonitor(2), nullptr);
    // The current mode is the one mode of an adapter.
    EXPECT_EQ(two->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 1u);
    EXPECT_EQ(two->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(two->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STRNE(id.Description, "");
}

TEST_F(D3D9Device, FormatChecksAnswerWhatTheDeviceCanDo) {
    // Each row asks about one format, usage and resource type against an X8R8G8B8 display. The
    // same format can get different answers: YV12 works as a plain surface but not as a texture,
    // and NV12 works as a surface but not as a render target.
    struct Case {
        D3DFORMAT format;
        DWORD usage;
        D3DRESOURCETYPE type;
        HRESULT expected;
    } cases[] = {
        {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3D_OK},
        {D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3D_OK},
        {D3DFMT_A4R4G4B4, 0, D3DRTYPE_TEXTURE, D3D_OK},
        {D3DFMT_YV12, 0, D3DRTYPE_SURFACE, D3D_OK},
        {D3DFMT_NV12, 0, D3DRTYPE_SURFACE, D3D_OK},
        {D3DFMT_YUY2, 0, D3DRTYPE_SURFACE, D3D_OK},
        {D3DFMT_YV12, 0, D3DRTYPE_TEXTURE, D3DERR_NOTAVAILABLE},
        {D3DFMT_NV12, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DERR_NOTAVAILABLE},
        {D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DERR_NOTAVAILABLE},
        {D3DFMT_DXT1, 0, D3DRTYPE_TEXTURE, D3DERR_NOTAVAILABLE},
    };
    // The format is added to the message so that a failing row can be told from the others.
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format),
                  c.expected)
            << c.format;
    // The first format is the display's and the second the back buffer's; TRUE asks about windowed
    // use. Of the three calls only the hardware device with an RGB back buffer is accepted.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_NV12, TRUE),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
              D3DERR_NOTAVAILABLE);
    // Conversion goes one way: video surfaces can be turned into RGB for display, but RGB cannot
    // be turned into YV12.
    EXPECT_EQ(d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_YV12, D3DFMT_X8R8G8B8), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_YV12),
              D3DERR_NOTAVAILABLE);
}

TEST_F(D3D9Device, CapsCanBeOverriddenForCallersThatChooseByThem) {
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Comparing the masked value with the whole mask requires both filter bits; a plain truth test
    // would pass with only one of them.
    EXPECT_EQ(caps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR),
              D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR);
    EXPECT_TRUE(caps.AlphaCmpCaps & D3DPCMPCAPS_LESS);
    EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    // The override edits the caps in place and clears just the magnifying bit. It is installed
    // before the device is made, and the changed value is then read back through the device, not
    // through the Direct3D object.
    vek::d3d9::SetCapsOverride([](D3DCAPS9& c) { c.StretchRectFilterCaps &= ~D3DPTFILTERCAPS_MAGFLINEAR; });
    TestWindow window(64, 48);
    auto device = MakeDevice(d3d, window.hwnd(), 64, 48);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_FALSE(caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR);
}

TEST_F(D3D9Device, CreationCompletesWindowedParameters) {
    TestWindow window(320, 200);
    // Zero width and height ask for the size of the window's client area, so the 320x200 checked
    // below comes from the window and not from the parameters.
    D3DPRESENT_PARAMETERS p = WindowedParams(window.hwnd(), 0, 0);
    p.BackBufferCount = 0;
    IDirect3DDevice9* raw = nullptr;
    ASSERT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.hwnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &raw),
        D3D_OK);
    auto device = Adopt(raw);
    // The parameters come back completed, as Direct3D writes them.
    EXPECT_EQ(p.BackBufferWidth, 320u);
    EXPECT_EQ(p.BackBufferHeight, 200u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 1u);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    // The back buffer is the render target of a new device.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
    // Pointer equality is meant here: the device must hand out the same surface object by both
    // routes. Each getter adds a reference, so both pointers are released.
    EXPECT_EQ(target, back);
    target->Release();
    IDirect3DSwapChain9* chain = nullptr;
    // The surface leads back to its swap chain, which must be the same object the device returns
    // as chain 0.
    ASSERT_EQ(back->GetContainer(IID_IDirect3DSwapChain9, reinterpret_cast<void**>(&chain)), D3D_OK);
    IDirect3DSwapChain9* implicit = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &implicit), D3D_OK);
    EXPECT_EQ(chain, implicit);
    implicit->Release();
    chain->Release();
    back->Release();
    D3DDEVICE_CREATION_PARAMETERS cp{};
    ASSERT_EQ(device->GetCreationParameters(&cp), D3D_OK);
    EXPECT_EQ(cp.AdapterOrdinal, 0u);
    EXPECT_EQ(cp.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(cp.hFocusWindow, window.hwnd());
    EXPECT_EQ(cp.BehaviorFlags, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
}

TEST_F(D3D9Device, CreationRefusesWhatTheDeviceCannotDo) {
    TestWindow window(64, 64);
    const DWORD vp = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Each row spoils one thing in an otherwise valid request, so the expected code can be put
    // down to that one change. The edit function runs on fresh parameters for a 64x64 windowed
    // device. D3DERR_INVALIDCALL marks a malformed request, D3DERR_NOTAVAILABLE one that is well
    // formed but not offered. "Copy with two buffers" works because WindowedParams defaults to the
    // copy swap effect, which allows only one back buffer.
    struct Case {
        const char* what;
        UINT adapter;
        D3DDEVTYPE type;
        DWORD flags;
        void (*edit)(D3DPRESENT_PARAMETERS&);
        HRESULT expected;
    } cases[] = {
        {"bad adapter", 7, D3DDEVTYPE_HAL, vp, [](D3DPRESENT_PARAMETERS&) {}, D3DERR_INVALIDCALL},
        {"reference device", 0, D3DDEVTYPE_REF, vp, [](D3DPRESENT_PARAMETERS&) {}, D3DERR_NOTAVAILABLE},
        {"no vertex processing", 0, D3DDEVTYPE_HAL, D3DCREATE_MULTITHREADED, [](D3DPRESENT_PARAMETERS&) {},
         D3DERR_INVALIDCALL},
        {"full screen", 0, D3DDEVTYPE_HAL, vp, [](D3DPRESENT_PARAMETERS& p) { p.Windowed = FALSE; },
         D3DERR_NOTAVAILABLE},
        {"swap effect", 0, D3DDEVTYPE_HAL, vp,
         [](D3DPRESENT_PARAMETERS& p) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(9); }, D3DERR_INVALIDCALL},
        {"copy with two buffers", 0, D3DDEVTYPE_HAL, vp,
         [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 2; }, D3DERR_INVALIDCALL},
        {"video format back buffer", 0, D3DDEVTYPE_HAL, vp,
         [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_YUY2; }, D3DERR_INVALIDCALL},
        {"multisampling", 0, D3DDEVTYPE_HAL, vp,
         [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES; }, D3DERR_NOTAVAILABLE},
        {"depth buffer", 0, D3DDEVTYPE_HAL, vp,
         [](D3DPRESENT_PARAMETERS& p) {
             p.EnableAutoDepthStencil = TRUE;
             p.AutoDepthStencilFormat = D3DFMT_D24S8;
         },
         D3DERR_NOTAVAILABLE},
        {"no window at all", 0, D3DDEVTYPE_HAL, vp,
         [](D3DPRESENT_PARAMETERS& p) { p.hDeviceWindow = nullptr; }, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS p = WindowedParams(window.hwnd(), 64, 64);
        c.edit(p);
        // Either the focus window or the device window is enough to present to, so this case has
        // to clear both; its edit function clears only the device window.
        HWND focus = std::string(c.what) == "no window at all" ? nullptr : window.hwnd();
        // The pointer starts as a non-null dummy that is never dereferenced, so the check after
        // the call proves that a failed creation writes null to it.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_EQ(d3d->CreateDevice(c.adapter, c.type, focus, c.flags, &p, &device), c.expected) << c.what;
        EXPECT_EQ(device, nullptr) << c.what;
    }
    D3DPRESENT_PARAMETERS p = WindowedParams(window.hwnd(), 64, 64);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.hwnd(), vp, &p, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Device, ResourcesKeepTheirDeviceAlive) {
    TestWindow window(64, 64);
    auto device = MakeDevice(d3d, window.hwnd(), 64, 64);
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full mipmap chain down to 1x1.
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u); // 8, 4, 2, 1
    IDirect3DSurface9* level = nullptr;
    // Level 2 of an 8 pixel wide texture is 8 >> 2 = 2 pixels wide.
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
    D3DSURFACE_DESC desc{};
    level->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 2u);
    IDirect3DTexture9* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, texture);
    container->Release();
    // A level counts on its texture: releasing the texture keeps both while the level is held.
    EXPECT_EQ(texture->Release(), 1u);
    // Detach gives up the holder's reference without releasing it, so the Release below drops it
    // by hand. Afterwards raw is still a live device only because the level holds on to it.
    IDirect3DDevice9* raw = device.Detach();
    raw->Release(); // the level still holds the device
    IDirect3DDevice9* again = nullptr;
    ASSERT_EQ(level->GetDevice(&again), D3D_OK);
    EXPECT_EQ(again, raw);
    again->Release();
    D3DLOCKED_RECT lr{};
    // Locking shows that the pixel storage has survived too, after both the texture's and the
    // device's own references were given up.
    ASSERT_EQ(level->LockRect(&lr, nullptr, 0), D3D_OK);
    level->UnlockRect();
    EXPECT_EQ(level->Release(), 0u); // the last reference: texture and device go
}

TEST_F(D3D9Device, BoundResourcesOutliveTheirCallersReferences) {
    TestWindow window(64, 64);
    auto device = MakeDevice(d3d, window.hwnd(), 64, 64);
    IDirect3DSurface9* target = nullptr;
    // The target is created lockable (the TRUE argument) so that ReadArgb can read it without a
    // system-memory copy.
    ASSERT_EQ(
        device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
        D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    // From here on the binding alone keeps the target alive; the pointer is not used again, and
    // the surface is fetched afresh with GetRenderTarget.
    target->Release(); // the device still draws into it
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0), D3D_OK);
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    // Entry 5 is the sixth pixel of the first row; the clear had no rectangles, so it covers the
    // whole target.
    EXPECT_EQ(ReadArgb(current)[5], 0xFF112233u);
    current->Release();
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 16u); // setting a render target resets the viewport to it
    // The device's last reference takes the bound target with it (no leak under the sanitizers).
}

using vek::testing::LargePagesEligible;

// 1080p video surfaces are written all over (the picture is copied into
// them) and take 2 MB pages, whose first write faults once per 2 MB; a
// frame-sized layer texture holds a line of text and keeps small pages, or
// each line would make 2 MB of it resident. (Back buffers lie in files the
// display server maps, see the present tests.)
TEST_F(D3D9Device, FrameSizedVideoSurfacesAskForLargePagesTexturesDoNot) {
    // Whether large pages can be asked for depends on the machine's settings, so the test is
    // skipped where the answers below would mean nothing.
    if (!vek::testing::LargePagesOnRequest())
        GTEST_SKIP() << "large pages are not given on request here: " << vek::testing::LargePagesMode();
    TestWindow window(64, 64);
    auto device = MakeDevice(d3d, window.hwnd(), 1920, 1080, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    ASSERT_TRUE(device);
    D3DLOCKED_RECT lr{};
    IDirect3DSurface9* video = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(1920, 1080, D3DFMT_YV12, D3DPOOL_DEFAULT, &video, nullptr),
              D3D_OK);
    ASSERT_EQ(video->LockRect(&lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // A 1920x1080 YV12 picture takes 12 bits per pixel, 3,110,400 bytes at the tightest pitch,
    // which is more than one 2 MB page.
    EXPECT_EQ(LargePagesEligible(lr.pBits), 1);
    video->UnlockRect();
    video->Release();

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1920, 1080, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr),
              D3D_OK);
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // At 4 bytes per pixel this texture needs 8,294,400 bytes, more than the video surface, and
    // must still not be eligible: the kind of resource decides, not its size alone.
    EXPECT_EQ(LargePagesEligible(lr.pBits), 0);
    texture->UnlockRect(0);
    texture->Release();
}

TEST_F(D3D9Device, LockingFollowsTheRulesOfEachKindOfSurface) {
    TestWindow window(32, 32);
    // Two devices share the window and differ only in their present flags, so the different lock
    // results come from the lockable flag.
    auto lockable = MakeDevice(d3d, window.hwnd(), 32, 32, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    auto plain = MakeDevice(d3d, window.hwnd(), 32, 32, D3DPRESENTFLAG_VIDEO);
    D3DLOCKED_RECT lr{};
    IDirect3DSurface9* back = nullptr;
    plain->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(back->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    back->Release();
    lockable->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ASSERT_EQ(back->LockRect(&lr, nullptr, 0), D3D_OK);
    // 32 pixels of 4 bytes need 128 bytes a row; the pitch may be larger, so it is not compared
    // for equality.
    EXPECT_GE(lr.Pitch, 32 * 4);
    // The refused second lock must leave the first in place: the next unlock succeeds, and only
    // the one after it finds nothing to unlock.
    EXPECT_EQ(back->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL); // locked already
    EXPECT_EQ(back->UnlockRect(), D3D_OK);
    EXPECT_EQ(back->UnlockRect(), D3DERR_INVALIDCALL);
    // The rectangle starts inside the 32x32 surface but ends at 40, so a partial overlap is
    // refused and not clipped.
    RECT outside{30, 30, 40, 40};
    EXPECT_EQ(back->LockRect(&lr, &outside, 0), D3DERR_INVALIDCALL);
    back->Release();

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(lockable->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL); // device memory, not dynamic
    texture->Release();
    // Same size, format and pool as the texture just refused; only the dynamic usage makes it
    // lockable.
    ASSERT_EQ(lockable->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                      nullptr),
              D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    texture->UnlockRect(0);
    texture->Release();

    // A planar video surface: Y, then V, then U at half the pitch.
    IDirect3DSurface9* yv12 = nullptr;
    ASSERT_EQ(lockable->CreateOffscreenPlainSurface(16, 8, D3DFMT_YV12, D3DPOOL_DEFAULT, &yv12, nullptr),
              D3D_OK);
    // Each chroma sample of YV12 covers 2x2 pixels, so a rectangle starting at x = 1 would split
    // one and is refused.
    RECT odd{1, 0, 4, 4};
    EXPECT_EQ(yv12->LockRect(&lr, &odd, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(yv12->LockRect(&lr, nullptr, 0), D3D_OK);
    // The chroma planes use half this pitch, so an odd value would give them no whole number of
    // bytes per row. At pitch 16 the 8 luma rows take 128 bytes, V begins at 128 and U at 160.
    EXPECT_EQ(lr.Pitch % 2, 0);
    yv12->UnlockRect();
    yv12->Release();
}

// Walks a device through its loss in order: operational, lost, ready to be reset, and operational
// again after a successful Reset. Each state is read with TestCooperativeLevel, and Reset is tried
// in both failing situations before it is allowed to succeed.
TEST_F(D3D9Device, ResetNeedsTheDefaultPoolReleased) {
    TestWindow window(64, 48);
    auto device = MakeDevice(d3d, window.hwnd(), 64, 48);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    ASSERT_EQ(vek::d3d9::SetDeviceCondition(device, vek::d3d9::DeviceCondition::Lost), S_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The new size differs from the original 64x48, so the description read after the reset shows
    // that the buffers were really made again.
    D3DPRESENT_PARAMETERS p = WindowedParams(window.hwnd(), 100, 50);
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST); // not yet
    // Work goes on quietly while lost.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);

    vek::d3d9::LoseAllDevices(); // now it can be reset
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // One surface is created in each pool while the device waits for its reset. The default-pool
    // one blocks Reset until it is released; the system-memory one is still held when Reset
    // succeeds.
    IDirect3DSurface9* held = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &held, nullptr),
              D3D_OK);
    IDirect3DSurface9* sysmem = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sysmem, nullptr),
              D3D_OK);
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    held->Release();
    ASSERT_EQ(device->Reset(&p), D3D_OK); // system memory may stay
    sysmem->Release();
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // The back buffer is fetched only after the reset and released again, since it is itself a
    // default-pool surface.
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 100u);
    EXPECT_EQ(desc.Height, 50u);
    back->Release();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(vek::d3d9::SetDeviceCondition(nullptr, vek::d3d9::DeviceCondition::Lost), E_INVALIDARG);
}

TEST_F(D3D9Device, ExDevicesReportTheirStateThroughCheckDeviceState) {
    IDirect3D9Ex* rawEx = nullptr;
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &rawEx), S_OK);
    auto ex = Adopt(rawEx);
    // A framed window is used here because the test minimizes and restores it.
    TestWindow window(64, 48, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    D3DPRESENT_PARAMETERS p = WindowedParams(window.hwnd(), 1, 1);
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.Flags = D3DPRESENTFLAG_VIDEO;
    IDirect3DDevice9Ex* raw = nullptr;
    ASSERT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, window.hwnd(), 0x826, &p, nullptr, &raw), D3D_OK);
    auto device = Adopt(raw);
    EXPECT_EQ(device->CheckDeviceState(window.hwnd()), S_OK);
    ShowWindow(window.hwnd(), SW_MINIMIZE);
    // Minimizing gives S_PRESENT_OCCLUDED, which is a success code, so a caller that tests only
    // for failure would not notice it.
    EXPECT_EQ(device->CheckDeviceState(window.hwnd()), S_PRESENT_OCCLUDED);
    ShowWindow(window.hwnd(), SW_RESTORE);
    {
        TestWindow gone(10, 10);
        // The handle is kept past its window's destruction, because a stale handle is an invalid
        // argument, whereas the null handle used further down is accepted and reports the state of
        // the device itself.
        HWND stale = gone.hwnd();
        DestroyWindow(stale);
        EXPECT_EQ(device->CheckDeviceState(stale), E_INVALIDARG);
    }
    vek::d3d9::SetDeviceCondition(device, vek::d3d9::DeviceCondition::Hung);
    EXPECT_EQ(device->CheckDeviceState(window.hwnd()), D3DERR_DEVICEHUNG);
    EXPECT_EQ(device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_DEVICEHUNG);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);          // 9Ex devices answer elsewhere
    EXPECT_EQ(device->ResetEx(&p, nullptr), D3DERR_DEVICEHUNG); // a hung device is made again, not reset
    vek::d3d9::SetDeviceCondition(device, vek::d3d9::DeviceCondition::Operational);
    // A hang sticks: setting the condition back to operational does not revive the device, which
    // is why a second one is created below to test removal.
    EXPECT_EQ(device->CheckDeviceState(nullptr), D3DERR_DEVICEHUNG);

    // The variable raw can be reused because the first device is already owned by its holder.
    ASSERT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, window.hwnd(), 0x826, &p, nullptr, &raw), D3D_OK);
    auto second = Adopt(raw);
    vek::d3d9::SetDeviceCondition(second, vek::d3d9::DeviceCondition::Removed);
    EXPECT_EQ(second->CheckDeviceState(nullptr), D3DERR_DEVICEREMOVED);
    // A plain device of a 9Ex object answers no 9Ex interface.
    IDirect3DDevice9* plainRaw = nullptr;
    // CreateDevice on the Ex object gives a plain device, so the kind of device follows the method
    // that made it and not the object it came from.
    ASSERT_EQ(ex->CreateDevice(0, D3DDEVTYPE_HAL, window.hwnd(), 0x24, &p, &plainRaw), D3D_OK);
    auto plain = Adopt(plainRaw);
    IDirect3DDevice9Ex* asEx = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirect3DDevice9Ex, reinterpret_cast<void**>(&asEx)), E_NOINTERFACE);
}

TEST_F(D3D9Device, AdditionalSwapChainsHaveTheirOwnBuffers) {
    TestWindow window(120, 90);
    // The device's own back buffer is just 1x1, so the size and contents checked below belong to
    // the additional chain.
    auto device = MakeDevice(d3d, window.hwnd(), 1, 1);
    D3DPRESENT_PARAMETERS p = WindowedParams(window.hwnd(), 40, 30);
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&p, &chain), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DSwapChain9* container = nullptr;
    ASSERT_EQ(back->GetContainer(IID_IDirect3DSwapChain9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, chain);
    container->Release();
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF00FF00), D3D_OK);
    // Null rectangles present the whole buffer to the whole client area, here enlarged three times
    // in each direction (120 / 40 and 90 / 30).
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    // Stretched from 40x30 to the 120x90 client area.
    EXPECT_EQ(window.Pixel(60, 45), 0xFF00FF00u);
    // The last pixel of the client area shows that the stretch reaches the right and bottom edges.
    EXPECT_EQ(window.Pixel(119, 89), 0xFF00FF00u);
    back->Release();
    // A count of zero shows that neither the container query nor the present has left a reference
    // on the chain.
    EXPECT_EQ(chain->Release(), 0u);
}

// Four threads create surfaces, draw and present through one device at once. Each thread keeps to
// its own 16 pixel wide column of the back buffer, so the final picture does not depend on how the
// threads interleave.
TEST_F(D3D9Device, OneDeviceServesManyThreads) {
    TestWindow window(64, 64);
    auto device = MakeDevice(d3d, window.hwnd(), 64, 64);
    // Workers only set this flag, and the main thread checks it after joining them. It is atomic
    // because several threads may write it at the same time.
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The repetitions give the threads many chances to overlap in creation, drawing,
            // presenting and release.
            for (int i = 0; i < 50; ++i) {
                IDirect3DSurface9* s = nullptr;
                if (device->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s,
                                                        nullptr) != D3D_OK) {
                    failed = true;
                    return;
                }
                IDirect3DSurface9* back = nullptr;
                device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
                // Thread 2 draws to x from 32 up to but not including 48; the four tiles together
                // span the 64 pixel width without overlapping.
                RECT r{t * 16, 0, t * 16 + 16, 16};
                // The chain stops at the first call that fails, but both surfaces are still
                // released below, so a failure leaks nothing.
                if (device->ColorFill(s, nullptr, 0xFF000000u | static_cast<DWORD>(t * 40)) != D3D_OK ||
                    device->StretchRect(s, nullptr, back, &r, D3DTEXF_LINEAR) != D3D_OK ||
                    device->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK)
                    failed = true;
                back->Release();
                s->Release();
            }
        });
    // Joining comes before the checks, so every thread has finished its last present, and before
    // the locals the workers captured by reference go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(failed);
    // Samples the middle of each tile: for t = 3 that is x = 56, and the expected colour is
    // 0xFF000078, since 3 * 40 = 120. Later presents by other threads keep a finished tile,
    // because the copy swap effect preserves the back buffer.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(window.Pixel(t * 16 + 8, 8), 0xFF000000u | static_cast<DWORD>(t * 40));
}

} // namespace
