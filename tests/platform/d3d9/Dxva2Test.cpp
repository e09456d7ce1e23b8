// DXVA2: the device manager's handles, locks and reset tokens, and a
// decoder service without decoding hardware, as a decoder's search for a
// hardware mode meets it.

#include "D3D9TestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Module.h"
#include "platform/d3d9/Dxva2Api.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace d3d9test;

namespace {

// Drives a DXVA2 device manager through its handles and locks, then asks the decoder service
// behind a handle for modes, configurations and surfaces. The fixture makes a device and a manager
// but does not join them: a test must call ResetDevice with the manager's token before
// OpenDeviceHandle can succeed. The handle then goes into each test, lock and service call, and a
// later ResetDevice with another device turns it stale. The last test repeats the start on a
// second manager, created through the library's exported function.
class Dxva2 : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so the manager may be
    // null there. The window has to exist before the device, which is made on its handle.
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        window = std::make_unique<TestWindow>(32, 32);
        d3d = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        device = MakeDevice(d3d, window->hwnd(), 32, 32, D3DPRESENTFLAG_VIDEO, D3DSWAPEFFECT_DISCARD);
        ASSERT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, &manager), S_OK);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        if (manager) manager->Release();
    }

    // Members are destroyed in reverse order, so the device goes before the Direct3D object and
    // the window it was made on. The manager's reference is already given back in TearDown by
    // then.
    std::unique_ptr<TestWindow> window;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    // Written when the manager is created; ResetDevice accepts a device only together with this
    // value.
    UINT token = 0;
    // A raw pointer holding one reference, which TearDown releases.
    IDirect3DDeviceManager9* manager = nullptr;
};

TEST_F(Dxva2, HandlesFollowTheDeviceTheManagerHolds) {
    HANDLE handle = nullptr;
    EXPECT_EQ(manager->OpenDeviceHandle(&handle), DXVA2_E_NOT_INITIALIZED);
    // A token off by one and a null device are each refused, and neither call uses up the token:
    // the correct pair succeeds right after.
    EXPECT_EQ(manager->ResetDevice(device, token + 1), E_INVALIDARG);
    EXPECT_EQ(manager->ResetDevice(nullptr, token), E_INVALIDARG);
    ASSERT_EQ(manager->ResetDevice(device, token), S_OK);
    ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    EXPECT_EQ(manager->TestDevice(handle), S_OK);
    IDirect3DDevice9* locked = nullptr;
    ASSERT_EQ(manager->LockDevice(handle, &locked, FALSE), S_OK);
    EXPECT_EQ(locked, device.Get());
    // LockDevice hands out a reference of its own. Releasing it does not end the lock; that takes
    // UnlockDevice.
    locked->Release();
    EXPECT_EQ(manager->UnlockDevice(handle, FALSE), S_OK);
    // The handle no longer holds the lock, so a second unlock is an error rather than a harmless
    // repeat.
    EXPECT_EQ(manager->UnlockDevice(handle, FALSE), E_INVALIDARG);

    // A new device makes the old handles stale until they are opened again.
    auto other = MakeDevice(d3d, window->hwnd(), 32, 32, D3DPRESENTFLAG_VIDEO, D3DSWAPEFFECT_DISCARD);
    // The same token serves for every reset of this manager, not just the first.
    ASSERT_EQ(manager->ResetDevice(other, token), S_OK);
    EXPECT_EQ(manager->TestDevice(handle), DXVA2_E_NEW_VIDEO_DEVICE);
    EXPECT_EQ(manager->LockDevice(handle, &locked, TRUE), DXVA2_E_NEW_VIDEO_DEVICE);
    void* service = nullptr;
    EXPECT_EQ(manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, &service),
              DXVA2_E_NEW_VIDEO_DEVICE);
    // A stale handle still has to be closed, and that succeeds once. Afterwards the handle is
    // unknown, so the error changes from DXVA2_E_NEW_VIDEO_DEVICE to E_HANDLE.
    EXPECT_EQ(manager->CloseDeviceHandle(handle), S_OK);
    EXPECT_EQ(manager->CloseDeviceHandle(handle), E_HANDLE);
    EXPECT_EQ(manager->TestDevice(handle), E_HANDLE);

    // The token of one manager does not reset another.
    UINT otherToken = 0;
    IDirect3DDeviceManager9* second = nullptr;
    ASSERT_EQ(DXVA2CreateDirect3DDeviceManager9(&otherToken, &second), S_OK);
    EXPECT_NE(otherToken, token);
    EXPECT_EQ(second->ResetDevice(device, token), E_INVALIDARG);
    second->Release();
}

TEST_F(Dxva2, OneHandleHoldsTheLockAtATime) {
    ASSERT_EQ(manager->ResetDevice(device, token), S_OK);
    HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(manager->OpenDeviceHandle(&first), S_OK);
    ASSERT_EQ(manager->OpenDeviceHandle(&second), S_OK);
    IDirect3DDevice9* locked = nullptr;
    ASSERT_EQ(manager->LockDevice(first, &locked, FALSE), S_OK);
    locked->Release();
    // The pointer still has its old value from the first lock, so the null check that follows
    // proves that a refused lock clears it.
    EXPECT_EQ(manager->LockDevice(second, &locked, FALSE), DXVA2_E_VIDEO_DEVICE_LOCKED);
    EXPECT_EQ(locked, nullptr);
    EXPECT_EQ(manager->LockDevice(first, &locked, TRUE), DXVA2_E_VIDEO_DEVICE_LOCKED); // no waiting on itself
    // Atomic because the waiter writes it while this thread reads it.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        IDirect3DDevice9* d = nullptr;
        if (manager->LockDevice(second, &d, TRUE) == S_OK) {
            got = true;
            d->Release();
            manager->UnlockDevice(second, FALSE);
        }
    });
    // Gives the waiter time to block inside LockDevice. If it starts later than this, got is still
    // false, so a slow machine does not fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    // Must come before the join: the waiter can finish only once the first handle lets go of the
    // lock.
    ASSERT_EQ(manager->UnlockDevice(first, FALSE), S_OK);
    waiter.join();
    EXPECT_TRUE(got);
    manager->CloseDeviceHandle(first);
    manager->CloseDeviceHandle(second);
}

// The steps a decoder takes to find a hardware mode for a codec, as far as
// the service lets it go: the list of devices is empty, so no mode is tried.
bool FindDecoderMode(IDirectXVideoDecoderService* service, const GUID& wanted, D3DFORMAT& format) {
    UINT count = 0;
    GUID* guids = nullptr;
    if (FAILED(service->GetDecoderDeviceGuids(&count, &guids))) return false;
    bool found = false;
    for (UINT i = 0; i < count && !found; ++i) {
        if (guids[i] != wanted) continue;
        UINT formatCount = 0;
        D3DFORMAT* formats = nullptr;
        // A failed format query moves on to the next entry instead of ending the search, and
        // leaves no array to free.
        if (FAILED(service->GetDecoderRenderTargets(wanted, &formatCount, &formats))) continue;
        for (UINT j = 0; j < formatCount && !found; ++j)
            if (formats[j] == D3DFMT_NV12 || formats[j] == D3DFMT_YV12) {
                format = formats[j];
                found = true;
            }
        CoTaskMemFree(formats);
    }
    // The caller owns the arrays the service returns. With an empty list the pointer is null,
    // which CoTaskMemFree ignores.
    CoTaskMemFree(guids);
    return found;
}

TEST_F(Dxva2, TheDecoderServiceHasNoHardwareModes) {
    // Loaded by name, as the decoder binds it.
    HMODULE dxva2 = LoadLibraryW(L"DXVA2.DLL");
    ASSERT_NE(dxva2, nullptr);
    using Create = HRESULT(WINAPI*)(UINT*, IDirect3DDeviceManager9**);
    // GetProcAddress returns an untyped function pointer, so Create must match the export's
    // parameters and calling convention exactly.
    auto create = reinterpret_cast<Create>(GetProcAddress(dxva2, "DXVA2CreateDirect3DDeviceManager9"));
    ASSERT_NE(create, nullptr);
    UINT loadedToken = 0;
    IDirect3DDeviceManager9* loaded = nullptr;
    ASSERT_EQ(create(&loadedToken, &loaded), S_OK);
    ASSERT_EQ(loaded->ResetDevice(device, loadedToken), S_OK);
    HANDLE handle = nullptr;
    ASSERT_EQ(loaded->OpenDeviceHandle(&handle), S_OK);
    IDirectXVideoDecoderService* service = nullptr;
    ASSERT_EQ(
        loaded->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service)),
        S_OK);
    void* processor = nullptr;
    EXPECT_EQ(loaded->GetVideoService(handle, IID_IDirectXVideoProcessorService, &processor), E_NOINTERFACE);

    // Starting from 7 and a non-null pointer shows that the service itself writes the zero and the
    // null. The address 1 is never read through.
    UINT count = 7;
    GUID* guids = reinterpret_cast<GUID*>(1);
    ASSERT_EQ(service->GetDecoderDeviceGuids(&count, &guids), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(guids, nullptr);
    // {1B81BE68-A0C7-11D3-B984-00C04F2E73C5}: H.264 variable-length decoding.
    const GUID h264 = {0x1B81BE68, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
    D3DFORMAT format = D3DFMT_UNKNOWN;
    EXPECT_FALSE(FindDecoderMode(service, h264, format));
    UINT formatCount = 0;
    D3DFORMAT* formats = nullptr;
    // An empty list is a success, but asking about a mode that is not in it is an invalid
    // argument.
    EXPECT_EQ(service->GetDecoderRenderTargets(h264, &formatCount, &formats), E_INVALIDARG);
    EXPECT_EQ(formats, nullptr);
    DXVA2_VideoDesc desc{};
    desc.SampleWidth = 64;
    desc.SampleHeight = 64;
    desc.Format = D3DFMT_NV12;
    UINT configCount = 0;
    DXVA2_ConfigPictureDecode* configs = nullptr;
    EXPECT_EQ(service->GetDecoderConfigurations(h264, &desc, nullptr, &configCount, &configs), E_INVALIDARG);
    IDirectXVideoDecoder* decoder = reinterpret_cast<IDirectXVideoDecoder*>(1);
    DXVA2_ConfigPictureDecode config{};
    EXPECT_EQ(service->CreateVideoDecoder(h264, &desc, &config, nullptr, 0, &decoder), E_INVALIDARG);
    EXPECT_EQ(decoder, nullptr);

    // Surfaces are still made: back buffers + 1 of them.
    IDirect3DSurface9* surfaces[4] = {};
    // The count is of back buffers, so 3 yields 3 + 1 = 4 surfaces, exactly filling the array. A
    // larger count needs a larger array.
    ASSERT_EQ(service->CreateSurface(64, 32, 3, D3DFMT_NV12, D3DPOOL_DEFAULT, 0,
                                     DXVA2_VideoDecoderRenderTarget, surfaces, nullptr),
              S_OK);
    for (IDirect3DSurface9* s : surfaces) {
        ASSERT_NE(s, nullptr);
        D3DSURFACE_DESC d{};
        s->GetDesc(&d);
        EXPECT_EQ(d.Format, D3DFMT_NV12);
        EXPECT_EQ(d.Width, 64u);
        s->Release();
    }
    // The library is unloaded last, since releasing an object runs code from the module that made
    // it.
    service->Release();
    loaded->CloseDeviceHandle(handle);
    loaded->Release();
    FreeLibrary(dxva2);
}

} // namespace
