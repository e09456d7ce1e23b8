// DXVA2: the Direct3D device manager and its video decoder service. The
// service has no decoder device: there is no decoding hardware here.

#include "platform/com/ComPtr.h"
#include "platform/d3d9/Dxva2Api.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>

namespace vek::d3d9::detail {
namespace {

// Shares one Direct3D device between video components through handles, and answers decoder queries
// with nothing to offer. DXVA2CreateDirect3DDeviceManager9 makes a DeviceManager and its token;
// ResetDevice must be given that token and a device before OpenDeviceHandle can succeed.
// LockDevice then lends the device to one handle at a time, while GetVideoService wraps it in a
// DecoderService that creates offscreen surfaces on it. One mutex guards the device, the handle
// table and the lock owner, and a condition variable wakes blocked lockers when these change.
class DecoderService final : public IDirectXVideoDecoderService {
public:
    explicit DecoderService(IDirect3DDevice9* device) : m_device(device) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectXVideoAccelerationService ||
            riid == IID_IDirectXVideoDecoderService) {
            *ppv = static_cast<IDirectXVideoDecoderService*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // The result of the atomic decrement is kept because m_ref must not be read again: another
        // thread may have freed the object by then.
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }

    STDMETHODIMP CreateSurface(UINT Width, UINT Height, UINT BackBuffers, D3DFORMAT Format, D3DPOOL Pool,
                               DWORD, DWORD DxvaType, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override {
        if (!ppSurface) return E_POINTER;
        if (pSharedHandle) return E_INVALIDARG; // no shared resources
        if (DxvaType > DXVA2_VideoSoftwareRenderTarget) return E_INVALIDARG;
        // BackBuffers counts the surfaces beyond the first: 3 makes 4 surfaces, and ppSurface must
        // have room for 4 pointers.
        const UINT count = BackBuffers + 1;
        for (UINT i = 0; i < count; ++i)
            ppSurface[i] = nullptr;
        for (UINT i = 0; i < count; ++i) {
            HRESULT hr =
                m_device->CreateOffscreenPlainSurface(Width, Height, Format, Pool, &ppSurface[i], nullptr);
            if (FAILED(hr)) {
                // The caller gets all the surfaces or none. If i = 2 fails, surfaces 0 and 1 are
                // released and their slots cleared.
                for (UINT j = 0; j < i; ++j) {
                    ppSurface[j]->Release();
                    ppSurface[j] = nullptr;
                }
                return hr;
            }
        }
        return S_OK;
    }

    STDMETHODIMP GetDecoderDeviceGuids(UINT* pCount, GUID** pGuids) override {
        if (!pCount || !pGuids) return E_POINTER;
        *pCount = 0;
        *pGuids = nullptr;
        // Having no decoders is a success with a count of 0 and a null array, not an error.
        return S_OK;
    }

    STDMETHODIMP GetDecoderRenderTargets(REFGUID, UINT* pCount, D3DFORMAT** pFormats) override {
        if (!pCount || !pFormats) return E_POINTER;
        *pCount = 0;
        *pFormats = nullptr;
        return E_INVALIDARG; // no decoder device of that GUID
    }

    STDMETHODIMP GetDecoderConfigurations(REFGUID, const DXVA2_VideoDesc* pVideoDesc, void*, UINT* pCount,
                                          DXVA2_ConfigPictureDecode** ppConfigs) override {
        if (!pVideoDesc || !pCount || !ppConfigs) return E_POINTER;
        *pCount = 0;
        *ppConfigs = nullptr;
        return E_INVALIDARG;
    }

    STDMETHODIMP CreateVideoDecoder(REFGUID, const DXVA2_VideoDesc* pVideoDesc,
                                    const DXVA2_ConfigPictureDecode* pConfig, IDirect3DSurface9**, UINT,
                                    IDirectXVideoDecoder** ppDecode) override {
        if (!ppDecode) return E_POINTER;
        *ppDecode = nullptr;
        // Checked after *ppDecode is cleared, so the output is null on these failures too.
        if (!pVideoDesc || !pConfig) return E_POINTER;
        return E_INVALIDARG;
    }

private:
    // Private, so the object has to live on the heap and end through Release.
    ~DecoderService() = default;
    std::atomic<ULONG> m_ref{1};
    ComPtr<IDirect3DDevice9> m_device;
};

// A handle is a number that keys m_handles. Its flag turns true when the device is replaced; after
// that the handle can only be unlocked or closed. Ownership of the device is recorded in
// m_lockedBy, so the mutex is not held between LockDevice and UnlockDevice.
class DeviceManager final : public IDirect3DDeviceManager9 {
public:
    explicit DeviceManager(UINT token) : m_token(token) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirect3DDeviceManager9) {
            *ppv = static_cast<IDirect3DDeviceManager9*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }

    STDMETHODIMP ResetDevice(IDirect3DDevice9* pDevice, UINT resetToken) override {
        // Refusing null keeps m_device set once a first reset has succeeded, which LockDevice
        // relies on when it calls AddRef.
        if (!pDevice || resetToken != m_token) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_device = pDevice;
        // Every handle opened on the old device must be closed and opened again.
        for (auto& handle : m_handles)
            handle.second = true;
        // Blocked LockDevice calls wake, find their handles flagged and return
        // DXVA2_E_NEW_VIDEO_DEVICE. m_lockedBy is left as it is, so a current holder still has to
        // unlock or close its old handle.
        m_changed.notify_all();
        return S_OK;
    }

    STDMETHODIMP OpenDeviceHandle(HANDLE* phDevice) override {
        if (!phDevice) return E_POINTER;
        *phDevice = nullptr;
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_device) return DXVA2_E_NOT_INITIALIZED;
        // Numbers count up instead of filling gaps, so a closed handle does not come to name a
        // newer one.
        const uintptr_t id = m_nextHandle++;
        m_handles[id] = false;
        *phDevice = reinterpret_cast<HANDLE>(id);
        return S_OK;
    }

    STDMETHODIMP CloseDeviceHandle(HANDLE hDevice) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = m_handles.find(reinterpret_cast<uintptr_t>(hDevice));
        if (it == m_handles.end()) return E_HANDLE;
        // Closing gives up the lock. Otherwise m_lockedBy would name a missing handle,
        // UnlockDevice would answer E_HANDLE and waiters would stay blocked. This reads the entry,
        // so it must come before the erase.
        if (m_lockedBy == it->first) m_lockedBy = 0;
        m_handles.erase(it);
        // Needed even if this handle held no lock: another thread may be waiting in LockDevice on
        // the same handle and must wake to get E_HANDLE.
        m_changed.notify_all();
        return S_OK;
    }

    STDMETHODIMP TestDevice(HANDLE hDevice) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        return Check(reinterpret_cast<uintptr_t>(hDevice));
    }

    STDMETHODIMP LockDevice(HANDLE hDevice, IDirect3DDevice9** ppDevice, BOOL fBlock) override {
        if (!ppDevice) return E_POINTER;
        *ppDevice = nullptr;
        const uintptr_t id = reinterpret_cast<uintptr_t>(hDevice);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // Checked again after each wake, since the wait releases the mutex and the handle may
            // have been closed or the device replaced meanwhile.
            HRESULT hr = Check(id);
            if (FAILED(hr)) return hr;
            if (m_lockedBy == 0) break;
            // A handle that holds the lock already would wait for itself.
            if (!fBlock || m_lockedBy == id) return DXVA2_E_VIDEO_DEVICE_LOCKED;
            m_changed.wait(lock);
        }
        m_lockedBy = id;
        // The caller receives its own reference and must release it; UnlockDevice only clears the
        // owner.
        m_device->AddRef();
        *ppDevice = m_device.Get();
        return S_OK;
    }

    STDMETHODIMP UnlockDevice(HANDLE hDevice, BOOL) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        const uintptr_t id = reinterpret_cast<uintptr_t>(hDevice);
        // Only existence is tested, not Check, so a handle outdated by ResetDevice can still give
        // up its lock. This also stops a null handle, whose id 0 would equal the free value of
        // m_lockedBy.
        if (!m_handles.count(id)) return E_HANDLE;
        if (m_lockedBy != id) return E_INVALIDARG;
        m_lockedBy = 0;
        m_changed.notify_all();
        return S_OK;
    }

    STDMETHODIMP GetVideoService(HANDLE hDevice, REFIID riid, void** ppService) override {
        if (!ppService) return E_POINTER;
        *ppService = nullptr;
        ComPtr<IDirect3DDevice9> device;
        {
            // The mutex covers only the check and the pick-up of the device; the service is built
            // after it is released.
            std::lock_guard<std::mutex> guard(m_mutex);
            HRESULT hr = Check(reinterpret_cast<uintptr_t>(hDevice));
            if (FAILED(hr)) return hr;
            device = m_device;
        }
        if (riid != IID_IDirectXVideoDecoderService && riid != IID_IDirectXVideoAccelerationService)
            return E_NOINTERFACE; // no video processor either
        auto* service = new (std::nothrow) DecoderService(device.Get());
        if (!service) return E_OUTOFMEMORY;
        // On success this takes the count from 1 to 2 and the Release below drops the creation
        // reference, leaving the caller's. On failure that Release deletes the service.
        HRESULT hr = service->QueryInterface(riid, ppService);
        service->Release();
        return hr;
    }

private:
    ~DeviceManager() = default;

    // Caller holds m_mutex.
    HRESULT Check(uintptr_t id) const {
        auto it = m_handles.find(id);
        if (it == m_handles.end()) return E_HANDLE;
        if (it->second) return DXVA2_E_NEW_VIDEO_DEVICE;
        return S_OK;
    }

    std::atomic<ULONG> m_ref{1};
    const UINT m_token;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    ComPtr<IDirect3DDevice9> m_device;
    std::map<uintptr_t, bool> m_handles; // handle -> opened on an older device
    uintptr_t m_nextHandle = 1;
    // 0 means unlocked. Handles start at 1, so none of them looks like the free state.
    uintptr_t m_lockedBy = 0;
};

} // namespace
} // namespace vek::d3d9::detail

extern "C" HRESULT WINAPI DXVA2CreateDirect3DDeviceManager9(UINT* pResetToken,
                                                            IDirect3DDeviceManager9** ppDeviceManager) {
    if (!pResetToken || !ppDeviceManager) return E_POINTER;
    *ppDeviceManager = nullptr;
    // Tokens differ between managers, so a token cannot reset another manager.
    static std::atomic<UINT> next{0x5A17u};
    // Setting bit 0 keeps the token from being zero. The first is 0x5A17; the second is 0x5A17 +
    // 0x9E37 = 0xF84E, which becomes 0xF84F.
    const UINT token = next.fetch_add(0x9E37u) | 1u;
    auto* manager = new (std::nothrow) vek::d3d9::detail::DeviceManager(token);
    if (!manager) return E_OUTOFMEMORY;
    *pResetToken = token;
    *ppDeviceManager = manager;
    return S_OK;
}
