// Swap chains: back buffers, and presentation into the window layer.

#include "platform/core/TraceMarks.h"
#include "platform/d3d9/DeviceInternal.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#include "platform/user/WindowPicture.h"

#include <algorithm>
#include <new>

namespace vek::d3d9::detail {

SwapChain::SwapChain(Device* device, bool implicit) : m_device(device), m_implicit(implicit) {}

SwapChain::~SwapChain() {
    TakeBackPicture();
}

HRESULT SwapChain::Configure(const D3DPRESENT_PARAMETERS& params) {
    // The buffers get new memory: the window no longer shows the old one.
    TakeBackPicture();
    D3DSURFACE_DESC desc{};
    desc.Format = params.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    desc.Width = params.BackBufferWidth;
    desc.Height = params.BackBufferHeight;
    const bool lockable = (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    for (UINT i = 0; i < params.BackBufferCount; ++i) {
        if (i < m_buffers.size()) {
            if (!m_buffers[i]->Reallocate(desc, lockable)) return D3DERR_OUTOFVIDEOMEMORY;
            continue;
        }
        auto buffer = std::unique_ptr<Surface>(
            new (std::nothrow) Surface(m_device, desc, lockable, Surface::Container::SwapChain,
                                       static_cast<IDirect3DSwapChain9Ex*>(this), 0));
        if (!buffer || !buffer->Allocate()) return D3DERR_OUTOFVIDEOMEMORY;
        m_buffers.push_back(std::move(buffer));
    }
    m_bufferCount = params.BackBufferCount;
    m_params = params;
    return D3D_OK;
}

STDMETHODIMP SwapChain::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirect3DSwapChain9 ||
        (m_device->IsEx() && riid == IID_IDirect3DSwapChain9Ex)) {
        *ppv = static_cast<IDirect3DSwapChain9Ex*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SwapChain::AddRef() {
    return m_implicit ? m_device->AddRef() : m_counter->AddRefPublic();
}

STDMETHODIMP_(ULONG) SwapChain::Release() {
    return m_implicit ? m_device->Release() : m_counter->ReleasePublic();
}

STDMETHODIMP SwapChain::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                const RGNDATA*, DWORD) {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    return PresentLocked(pSourceRect, pDestRect, hDestWindowOverride);
}

HRESULT SwapChain::PresentLocked(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride) {
    const HRESULT condition = m_device->PresentCondition();
    if (condition != S_OK) return condition;
    // Only a copying swap chain presents part of its buffer or into part of the window.
    if ((pSourceRect || pDestRect) && m_params.SwapEffect != D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    HWND window = hDestWindowOverride
                      ? hDestWindowOverride
                      : (m_params.hDeviceWindow ? m_params.hDeviceWindow : m_device->FocusWindow());
    if (!window || !IsWindow(window)) return D3DERR_INVALIDCALL;
    Surface* buffer = m_buffers.empty() ? nullptr : m_buffers[0].get();
    if (!buffer || buffer->Busy()) return D3DERR_INVALIDCALL;
    RECT source = buffer->Bounds();
    if (pSourceRect) {
        // The part of the rectangle inside the buffer.
        source.left = std::max<LONG>(pSourceRect->left, 0);
        source.top = std::max<LONG>(pSourceRect->top, 0);
        source.right = std::min<LONG>(pSourceRect->right, static_cast<LONG>(buffer->Desc().Width));
        source.bottom = std::min<LONG>(pSourceRect->bottom, static_cast<LONG>(buffer->Desc().Height));
    }
    RECT client{};
    GetClientRect(window, &client);
    const RECT dest =
        pDestRect ? *pDestRect : RECT{0, 0, client.right - client.left, client.bottom - client.top};
    ++m_presentCount;
    if (source.right <= source.left || source.bottom <= source.top) return D3D_OK;
    if (ShowInWindow(window, *buffer, source, dest, client)) {
        vek::core::TraceMark("video_frame_presented");
        return D3D_OK;
    }
    auto surface = vek::user::GetWindowSurface(window);
    if (!surface || surface->width <= 0 || surface->height <= 0)
        return D3D_OK; // nothing of the window to show
    RECT changed{};
    {
        // the GUI thread reads these pixels while this (streaming) thread presents
        auto pixels = vek::user::LockSurfaces();
        changed = ScaleIntoBuffer(buffer->View(), source, surface->pixels.data(), surface->width,
                                  surface->height, dest, m_device->Scaler());
    }
    if (changed.right > changed.left && changed.bottom > changed.top) {
        vek::user::SurfaceChanged(window, &changed);
        vek::core::TraceMark("video_frame_presented");
    }
    return D3D_OK;
}

// A presented buffer that covers the device window's client area one to one
// is not copied: the window shows the buffer's memory as its picture (and
// keeps no surface). What is drawn into the buffer afterwards may show at a
// repaint before the next Present. Anything else (another window, part of
// the window, a scaled picture, a chain of several buffers, a format the
// window cannot show) is copied into the window's surface.
bool SwapChain::ShowInWindow(HWND window, const Surface& buffer, const RECT& source, const RECT& dest,
                             const RECT& client) {
    const HWND deviceWindow = m_params.hDeviceWindow ? m_params.hDeviceWindow : m_device->FocusWindow();
    const D3DFORMAT format = buffer.Desc().Format;
    const LONG width = client.right - client.left, height = client.bottom - client.top;
    if (m_bufferCount != 1 || window != deviceWindow ||
        (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8))
        return false;
    if (width <= 0 || height <= 0 || dest.left != 0 || dest.top != 0 || dest.right != width ||
        dest.bottom != height || source.right - source.left != width || source.bottom - source.top != height)
        return false;
    const SurfaceView view = buffer.View();
    if (!view.bits) return false;
    const uint8_t* first = view.bits + static_cast<ptrdiff_t>(source.top) * view.pitch + source.left * 4;
    const bool shown = m_picture && m_pictureWindow == window && m_picture->bits == first &&
                       m_picture->width == width && m_picture->height == height &&
                       vek::user::GetWindowPicture(window) == m_picture;
    if (!shown) {
        auto picture = std::make_shared<vek::user::WindowPicture>();
        picture->bits = first;
        picture->width = width;
        picture->height = height;
        picture->stride = view.pitch;
        picture->keep = buffer.Memory();
        picture->file = buffer.MemoryFile();
        if (picture->file >= 0) picture->fileOffset = buffer.MemoryOffset(first);
        if (!vek::user::SetWindowPicture(window, picture)) return false;
        m_picture = std::move(picture);
        m_pictureWindow = window;
    }
    vek::user::SurfaceChanged(window, &dest);
    return true;
}

// The window keeps the last picture in a surface of its own, and the buffer's
// memory goes with the buffer.
void SwapChain::TakeBackPicture() {
    if (!m_picture) return;
    if (vek::user::GetWindowPicture(m_pictureWindow) == m_picture) vek::user::GetWindowSurface(m_pictureWindow);
    m_picture.reset();
    m_pictureWindow = nullptr;
}

STDMETHODIMP SwapChain::GetFrontBufferData(IDirect3DSurface9*) {
    return D3DERR_INVALIDCALL;
}

Surface* SwapChain::BackBuffer(UINT index) const {
    return index < m_bufferCount ? m_buffers[index].get() : nullptr;
}

STDMETHODIMP SwapChain::GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                      IDirect3DSurface9** ppBackBuffer) {
    if (!ppBackBuffer) return D3DERR_INVALIDCALL;
    *ppBackBuffer = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    if (Type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL; // no stereo
    Surface* buffer = BackBuffer(iBackBuffer);
    if (!buffer) return D3DERR_INVALIDCALL;
    buffer->AddRef();
    *ppBackBuffer = buffer;
    return D3D_OK;
}

STDMETHODIMP SwapChain::GetRasterStatus(D3DRASTER_STATUS*) {
    return D3DERR_INVALIDCALL; // the device cannot read the scan line
}

STDMETHODIMP SwapChain::GetDisplayMode(D3DDISPLAYMODE* pMode) {
    return m_device->GetDisplayMode(0, pMode);
}

STDMETHODIMP SwapChain::GetDevice(IDirect3DDevice9** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

STDMETHODIMP SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) {
    if (!pPresentationParameters) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    *pPresentationParameters = m_params;
    return D3D_OK;
}

STDMETHODIMP SwapChain::GetLastPresentCount(UINT* pLastPresentCount) {
    if (!pLastPresentCount) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    *pLastPresentCount = m_presentCount;
    return D3D_OK;
}

STDMETHODIMP SwapChain::GetPresentStats(D3DPRESENTSTATS*) {
    return D3DERR_INVALIDCALL; // statistics are kept only for full-screen flip models
}

STDMETHODIMP SwapChain::GetDisplayModeEx(D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) {
    return m_device->GetDisplayModeEx(0, pMode, pRotation);
}

AdditionalSwapChain::AdditionalSwapChain(Device* device) : DeviceChild(device, true), m_chain(device, false) {
    m_chain.SetCounter(this);
}

} // namespace vek::d3d9::detail
