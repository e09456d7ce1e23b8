/*
 * Shows the frames of a VMR-9 filter in a window through a Direct3D 9 device of its own. The
 * constructor builds the device, and createRenderer puts a new filter into renderless mode and
 * links it with this object. The filter then calls back: InitializeDevice allocates surfaces,
 * GetSurface hands them out, and PresentImage makes a frame current and passes it to present,
 * which copies it with the overlay layers to the back buffer. Device, surfaces and current frame
 * are shared between these calls under the presenter lock. A lost device is rebuilt from within
 * present.
 */
#include "filters/yrf/VMR9AllocatorPresenter.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/Guids.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <new>

using vek::ComPtr;

namespace {

constexpr DWORD_PTR kUserId = 0xAB028A;

// Inverted rectangles count as empty too, which the bar and clipping code relies on.
bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

// The order matters: SetUpDevice reads the window rectangle to size the textures and fails without
// the queues, so both are set up before it. After a failure the object still exists, possibly
// without a device or Direct3D object, which is why later methods test for them.
CVMR9AllocatorPresenter::CVMR9AllocatorPresenter(HWND window, HRESULT* phr)
    : IVMRAllocatorPresenterImpl(window) {
    CAutoLock lock(this);
    HRESULT hr = S_OK;
    if (!IsWindow(window)) {
        hr = E_INVALIDARG;
    } else {
        // Created just to learn whether the stock filter exists, and released again before the
        // device is made.
        ComPtr<IBaseFilter> probe;
        if (FAILED(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&probe))))
            hr = E_FAIL;
        probe = nullptr;
        if (SUCCEEDED(hr)) {
            m_d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
            if (!m_d3d) hr = E_FAIL;
        }
        if (SUCCEEDED(hr)) {
            RECT client{};
            GetClientRect(window, &client);
            SetWindowRect(client);
            CreateQueues();
            hr = SetUpDevice();
        }
    }
    if (phr) *phr = hr;
}

// The surface list holds plain pointers with a reference each, so they are released by hand. What
// was made from the device goes before the device, and the device before the Direct3D object.
CVMR9AllocatorPresenter::~CVMR9AllocatorPresenter() {
    DeleteLayers();
    m_current = nullptr;
    for (IDirect3DSurface9*& s : m_surfaces) {
        if (s) s->Release();
        s = nullptr;
    }
    m_surfaces.clear();
    m_notify = nullptr;
    m_device = nullptr;
    m_d3d = nullptr;
}

// The casts pick the right base of this multiply derived object; a plain this pointer would hand
// the caller the wrong method table.
STDMETHODIMP CVMR9AllocatorPresenter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IVMRSurfaceAllocator9) {
        *ppv = static_cast<IVMRSurfaceAllocator9*>(this);
    } else if (riid == IID_IVMRImagePresenter9) {
        *ppv = static_cast<IVMRImagePresenter9*>(this);
    } else if (riid == IID_IVMRWindowlessControl9) {
        *ppv = static_cast<IVMRWindowlessControl9*>(this);
    } else {
        // IUnknown is the presenter interface: one identity for every interface.
        return IVMRAllocatorPresenterImpl::QueryInterface(riid, ppv);
    }
    AddRef();
    return S_OK;
}

// Builds the device and what hangs on it, at construction and again after a loss. The queues are
// cut off from their allocators first, because those are deleted further down; on an early failure
// the queues are left without one.
HRESULT CVMR9AllocatorPresenter::SetUpDevice() {
    if (m_subQueue) m_subQueue->SetAllocator(nullptr);
    if (m_msgQueue) m_msgQueue->SetAllocator(nullptr);
    m_device = nullptr;

    UINT maxW = 0, maxH = 0;
    D3DDISPLAYMODE mode{};
    // Width and height are maximised separately over the adapters, so displays of 1920x1080 and
    // 1200x1920 give 1920x1920. With a back buffer that large, resizing the window on one display
    // needs no new device.
    for (UINT adapter = 0; SUCCEEDED(m_d3d->GetAdapterDisplayMode(adapter, &mode)); ++adapter) {
        maxW = std::max(maxW, mode.Width);
        maxH = std::max(maxH, mode.Height);
    }
    if (maxW == 0 || maxH == 0) return E_UNEXPECTED;
    m_maxWidth = maxW;
    m_maxHeight = maxH;

    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = maxW;
    pp.BackBufferHeight = maxH;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.BackBufferCount = 0;
    // Present takes source and target rectangles only with the copy swap effect. It also keeps the
    // back buffer's content, which present needs when it shows the same picture again without
    // redrawing.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = m_window;
    pp.Windowed = TRUE;
    // The setting can change at any time, but the device keeps the flag it was created with. This
    // copy tells present whether the back buffer really is lockable.
    m_lockInEffect = m_lockBackBuffer.load();
    pp.Flags = m_lockInEffect ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : D3DPRESENTFLAG_VIDEO;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    HRESULT hr = m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window,
                                     D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &m_device);
    if (FAILED(hr)) return hr;

    D3DCAPS9 caps{};
    m_device->GetDeviceCaps(&caps);
    // The picture may be shrunk or enlarged, so linear filtering is used only if the device offers
    // it both ways.
    m_stretchFilter = (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) &&
                              (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR)
                          ? D3DTEXF_LINEAR
                          : D3DTEXF_NONE;

    delete m_subAllocator;
    m_subAllocator = new (std::nothrow) CVMR9TextureAllocator(m_device, static_cast<int>(maxW), static_cast<int>(maxH));
    delete m_msgAllocator;
    m_msgAllocator = new (std::nothrow) CVMR9TextureAllocator(m_device, static_cast<int>(maxW), static_cast<int>(maxH));
    if (!m_subAllocator || !m_msgAllocator) return E_FAIL;
    // An empty window leaves the allocators at the full display size they were built with.
    const RECT window = WindowRect();
    if (!Empty(window)) {
        m_subAllocator->SetCurrentSize(vek::RectWidth(window), vek::RectHeight(window));
        m_msgAllocator->SetCurrentSize(vek::RectWidth(window), vek::RectHeight(window));
    }
    if (!m_subQueue || !m_msgQueue) return E_FAIL;
    m_subQueue->SetAllocator(m_subAllocator);
    m_msgQueue->SetAllocator(m_msgAllocator);
    return S_OK;
}

// Sets up both directions of the link: the filter learns of this allocator, and AdviseNotify keeps
// the filter's notify interface and gives it the device. Renderless mode has to be set first, as
// the filter works with a foreign allocator only in that mode. If a step fails, the local pointer
// releases the filter and the out-pointer stays null.
STDMETHODIMP CVMR9AllocatorPresenter::createRenderer(IBaseFilter** renderer) {
    if (!renderer) return E_POINTER;
    *renderer = nullptr;
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter))))
        return E_FAIL;
    ComPtr<IVMRFilterConfig9> config;
    ComPtr<IVMRSurfaceAllocatorNotify9> notify;
    if (FAILED(filter->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config))) ||
        FAILED(config->SetRenderingMode(VMR9Mode_Renderless)) ||
        FAILED(filter->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify))) ||
        FAILED(notify->AdviseSurfaceAllocator(kUserId, static_cast<IVMRSurfaceAllocator9*>(this))) ||
        FAILED(AdviseNotify(notify)))
        return E_FAIL;
    *renderer = filter.Detach();
    return S_OK;
}

// Cuts the target to the back buffer and takes the matching share off the source, so the scale
// stays the same. A target of 0..1000 showing source 0..500 on a buffer 800 wide loses 200 * 500 /
// 1000 = 100 source columns and ends at 400. The shares use the sizes from before the cuts, and
// the products are 64-bit so that they cannot overflow. With nothing visible both become empty.
void CVMR9AllocatorPresenter::ClipToBackBuffer(RECT& s, RECT& v, LONG bw, LONG bh) {
    const LONG sw = s.right - s.left, sh = s.bottom - s.top;
    const LONG vw = v.right - v.left, vh = v.bottom - v.top;
    if (v.left >= bw || v.top >= bh || v.right <= 0 || v.bottom <= 0 || sw <= 0 || sh <= 0 || vw <= 0 ||
        vh <= 0) {
        s = RECT{};
        v = RECT{};
        return;
    }
    if (v.right > bw) {
        s.right -= static_cast<LONG>(static_cast<int64_t>(v.right - bw) * sw / vw);
        v.right = bw;
    }
    if (v.bottom > bh) {
        s.bottom -= static_cast<LONG>(static_cast<int64_t>(v.bottom - bh) * sh / vh);
        v.bottom = bh;
    }
    if (v.left < 0) {
        s.left += static_cast<LONG>(static_cast<int64_t>(-v.left) * sw / vw);
        v.left = 0;
    }
    if (v.top < 0) {
        s.top += static_cast<LONG>(static_cast<int64_t>(-v.top) * sh / vh);
        v.top = 0;
    }
}

// A source of 0..641 becomes 2..640. An empty one turns into 2..0, which does no harm because
// present skips the copy when the target is empty.
void CVMR9AllocatorPresenter::AlignSource(RECT& s) {
    // Chroma is sampled in pairs: start on an even pixel two in, end on an even one.
    s.left = (s.left & ~1) + 2;
    s.top = (s.top & ~1) + 2;
    s.right &= ~1;
    s.bottom &= ~1;
}

// With redrawAll it composes the back buffer anew, bars first, then video, then layers on top;
// without it the existing content is shown again. S_FALSE means there is nothing to show yet: no
// window area, no video size or no frame.
STDMETHODIMP CVMR9AllocatorPresenter::present(BOOL redrawAll) {
    CAutoLock lock(this);
    // Reading and clearing in one step loses no request made by another thread in between.
    if (m_layersStale.exchange(false)) redrawAll = TRUE;
    const RECT a = WindowRect();
    const int vw = VideoWidth(), vh = VideoHeight();
    if (Empty(a) || vw <= 0 || vh <= 0 || !m_current) return S_FALSE;

    ComPtr<IDirect3DDevice9> device;
    // The device is taken from the frame's surface, because StretchRect needs both surfaces to
    // belong to the same one.
    HRESULT hr = m_current->GetDevice(&device);
    if (FAILED(hr)) return hr;
    ComPtr<IDirect3DSurface9> back;
    hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (FAILED(hr)) return hr;

    RECT s{0, 0, vw, vh};
    RECT v = VideoRect();
    const LONG aw = vek::RectWidth(a), ah = vek::RectHeight(a);
    const RECT p{0, 0, aw, ah};
    if (redrawAll) {
        // Left, right, top and bottom of the video. For a video at 0..800 by 75..525 in an 800x600
        // window the first two are empty and are skipped.
        const RECT bars[4] = {{0, 0, v.left, ah}, {v.right, 0, aw, ah}, {0, 0, aw, v.top}, {0, v.bottom, aw, ah}};
        for (const RECT& bar : bars)
            if (!Empty(bar)) device->ColorFill(back, &bar, 0);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        // StretchRect fails for a rectangle reaching outside its surface, and the window may be
        // larger than the back buffer.
        ClipToBackBuffer(s, v, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height));
        AlignSource(s);
        if (m_current && !Empty(v)) device->StretchRect(m_current, &s, back, &v, m_stretchFilter);
        DrawOverlayLayers();
    }
    // Nothing is read or written here; taking the lock makes the processor wait until the drawing
    // into the back buffer is finished.
    if (m_lockInEffect) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(back->LockRect(&locked, nullptr, 0))) back->UnlockRect();
    }
    hr = device->Present(&p, &a, nullptr, nullptr);
    // While the device cannot be reset yet, the frame is dropped with S_OK, so that the renderer
    // carries on and a later call tries again. Once it can, the surfaces are given up, a new
    // device is built and the filter is told of it.
    if (hr == D3DERR_DEVICELOST) {
        if (device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
            FreeSurfaces();
            HRESULT setup = SetUpDevice();
            if (FAILED(setup)) return setup;
            if (m_notify) {
                HRESULT changed = m_notify->ChangeD3DDevice(m_device, m_d3d->GetAdapterMonitor(0));
                if (FAILED(changed)) return changed;
            }
        }
        return S_OK;
    }
    return hr;
}

// The list keeps its length and holds nulls afterwards, so users must test the entry as well as
// the index. It is also called with the lock already held, so the lock must let its owner enter
// again.
void CVMR9AllocatorPresenter::FreeSurfaces() {
    CAutoLock lock(this);
    m_current = nullptr;
    for (IDirect3DSurface9*& s : m_surfaces) {
        if (s) s->Release();
        s = nullptr;
    }
}

// Allocates the surfaces for a format the filter proposes and tries whether the device can draw
// from it. It needs the notify interface from AdviseNotify. Earlier surfaces are released first,
// and a count of 0 or above kMaxSurfaces is refused.
STDMETHODIMP CVMR9AllocatorPresenter::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, DWORD* buffers) {
    if (!info || !buffers) return E_POINTER;
    CAutoLock lock(this);
    if (!m_notify) return E_FAIL;
    FreeSurfaces();
    const DWORD requested = *buffers;
    if (requested == 0 || requested > kMaxSurfaces) return E_INVALIDARG;
    // Filled with nulls, so FreeSurfaces can also clean up after a partly failed allocation.
    m_surfaces.assign(requested, nullptr);
    HRESULT hr = m_notify->AllocateSurfaceHelper(info, buffers, m_surfaces.data());
    if (FAILED(hr)) return hr;

    // Whether the device draws the format into the back buffer: a corner
    // of 16 pixels tells as much as the whole surface, and neither the
    // surface nor the back buffer is written all over for it.
    ComPtr<IDirect3DSurface9> back;
    D3DSURFACE_DESC surface{}, buffer{};
    RECT corner{};
    // Stays a failure unless each step of the test below works.
    hr = E_FAIL;
    if (m_device && m_surfaces[0] && SUCCEEDED(m_surfaces[0]->GetDesc(&surface)) &&
        SUCCEEDED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        SUCCEEDED(back->GetDesc(&buffer))) {
        // The smallest of the three sizes, so the corner fits both surfaces even when one is under
        // 16 pixels.
        corner = RECT{0, 0, static_cast<LONG>(std::min({16u, surface.Width, buffer.Width})),
                      static_cast<LONG>(std::min({16u, surface.Height, buffer.Height}))};
        hr = m_device->StretchRect(m_surfaces[0], &corner, back, &corner, D3DTEXF_NONE);
    }
    if (FAILED(hr)) {
        // The stock filter then offers another format.
        FreeSurfaces();
        return E_FAIL;
    }
    // Black where a picture can show: the window's part of the back buffer
    // (the rest is never presented; a larger window has all of it drawn).
    const RECT window = WindowRect();
    // Covers at least the test corner, so its pixels are wiped even when the window is empty or
    // smaller.
    const D3DRECT shown{0, 0, std::max(corner.right, vek::RectWidth(window)),
                        std::max(corner.bottom, vek::RectHeight(window))};
    m_device->Clear(1, &shown, D3DCLEAR_TARGET, 0, 1.0f, 0);

    const int width = static_cast<int>(info->dwWidth);
    // The height is a signed value in an unsigned field and may be negative; its size is what
    // counts.
    const int height = std::abs(static_cast<int>(static_cast<LONG>(info->dwHeight)));
    SetVideoSize(width, height);
    if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0)
        SetAspect(info->szAspectRatio.cx, info->szAspectRatio.cy);
    else
        SetAspect(width, height);
    if (m_subQueue) m_subQueue->SetVideoSize(width, height);
    if (m_msgQueue) m_msgQueue->SetVideoSize(width, height);
    return hr;
}

STDMETHODIMP CVMR9AllocatorPresenter::TerminateDevice(DWORD_PTR) {
    FreeSurfaces();
    return S_OK;
}

// The caller receives a reference of its own and releases it; the list keeps the other.
STDMETHODIMP CVMR9AllocatorPresenter::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface) {
    if (!surface) return E_POINTER;
    CAutoLock lock(this);
    // A surface freed by TerminateDevice is no surface.
    if (index >= m_surfaces.size() || !m_surfaces[index]) return E_FAIL;
    *surface = m_surfaces[index];
    (*surface)->AddRef();
    return S_OK;
}

// The interface is kept even when the call then fails for want of a Direct3D object.
// InitializeDevice and PresentFrame refuse to work until it has been set.
STDMETHODIMP CVMR9AllocatorPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
    if (!notify) return E_POINTER;
    CAutoLock lock(this);
    m_notify = notify;
    if (!m_d3d) return E_FAIL;
    return m_notify->SetD3DDevice(m_device, m_d3d->GetAdapterMonitor(0));
}

STDMETHODIMP CVMR9AllocatorPresenter::StartPresenting(DWORD_PTR) {
    CAutoLock lock(this);
    return m_device ? S_OK : E_FAIL;
}

STDMETHODIMP CVMR9AllocatorPresenter::StopPresenting(DWORD_PTR) {
    return S_OK;
}

// Makes the delivered surface current and draws it at once. The reference in m_current outlasts
// the call, so a later present can repaint the same frame. An S_FALSE from present counts as
// success here, and its failures all become E_FAIL.
HRESULT CVMR9AllocatorPresenter::PresentFrame(VMR9PresentationInfo* info, bool recordTime) {
    CAutoLock lock(this);
    D3DDEVICE_CREATION_PARAMETERS params{};
    if (!m_device || !m_notify || FAILED(m_device->GetCreationParameters(&params))) return E_FAIL;
    if (!info || !info->lpSurf) return E_POINTER;
    m_current = info->lpSurf;
    if (recordTime) m_presentationTime.store(info->rtStart);
    return FAILED(present(TRUE)) ? E_FAIL : S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* info) {
    // A sample's times count from the start of its segment; the renderer's
    // position is the media time of the sample it is showing. The subtitle
    // layer of this frame is chosen by it (asked before the presenter lock:
    // the renderer answers under a lock of its own).
    if (info && (info->dwFlags & VMR9Sample_TimeValid)) {
        vek::ComPtr<IVMRSurfaceAllocatorNotify9> notify;
        {
            // The lock covers just the copying of the pointer; the copy's own reference keeps the
            // interface alive during the query outside it.
            CAutoLock lock(this);
            notify = m_notify;
        }
        vek::ComPtr<IMediaSeeking> seeking;
        LONGLONG media = 0;
        // If the position cannot be had, the frame time is left as it was and the frame is shown
        // all the same. An end not after the start gives a duration of 0.
        if (notify &&
            SUCCEEDED(notify->QueryInterface(IID_IMediaSeeking,
                                             reinterpret_cast<void**>(seeking.GetAddressOf()))) &&
            seeking && SUCCEEDED(seeking->GetCurrentPosition(&media)))
            SetFrameTime(media, info->rtEnd > info->rtStart ? info->rtEnd - info->rtStart : 0);
    }
    return PresentFrame(info, true);
}

// Records neither the frame time nor the presentation time; the drawing is the same.
STDMETHODIMP CYTRAllocatorPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* info) {
    return PresentFrame(info, false);
}

// Null pointers are skipped, so a caller can ask for single values.
STDMETHODIMP CVMR9AllocatorPresenter::GetNativeVideoSize(LONG* width, LONG* height, LONG* arWidth,
                                                        LONG* arHeight) {
    if (width) *width = VideoWidth();
    if (height) *height = VideoHeight();
    if (arWidth) *arWidth = AspectX();
    if (arHeight) *arHeight = AspectY();
    return S_OK;
}

// The target is moved to the origin, so it tells the size of the video in the window but not its
// place.
STDMETHODIMP CVMR9AllocatorPresenter::GetVideoPosition(LPRECT source, LPRECT destination) {
    if (!source || !destination) return E_POINTER;
    const RECT v = VideoRect();
    *source = RECT{0, 0, VideoWidth(), VideoHeight()};
    *destination = RECT{0, 0, vek::RectWidth(v), vek::RectHeight(v)};
    return S_OK;
}

// Derived from the layout rather than stored: a video that starts at 0, 75 below a top bar gives
// 1, one that starts in the window's corner gives 0.
STDMETHODIMP CVMR9AllocatorPresenter::GetAspectRatioMode(DWORD* mode) {
    if (!mode) return E_POINTER;
    const RECT v = VideoRect();
    *mode = (v.left != 0 || v.top != 0) ? 1 : 0;
    return S_OK;
}

namespace {

// Shared by both factories, since the two classes differ just in type. A presenter whose
// construction failed is still returned along with the error, and the caller has to release it;
// after a failed allocation the out-pointer is null.
template <class Presenter> HRESULT MakePresenter(IVMRAllocatorPresenter** out, HWND window) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* presenter = new (std::nothrow) Presenter(window, &hr);
    if (!presenter) return E_OUTOFMEMORY;
    *out = static_cast<IVMRAllocatorPresenter*>(presenter);
    return hr;
}

} // namespace

HRESULT MakeVmr9Presenter(IVMRAllocatorPresenter** out, HWND window) {
    return MakePresenter<CVMR9AllocatorPresenter>(out, window);
}

HRESULT MakeYtrPresenter(IVMRAllocatorPresenter** out, HWND window) {
    return MakePresenter<CYTRAllocatorPresenter>(out, window);
}
