/*
 * Hosts the Enhanced Video Renderer for a player window and draws overlay layers onto its frames.
 * createRenderer builds the filter, plugs in the custom presenter and registers this object as its
 * texture displayer. From then on each frame arrives in OnDrawFrame, which remembers the surface
 * and draws the layers on it, while present asks the presenter to repaint. OnDeviceCreated must
 * have supplied the allocators before the overlay queues have textures to work with. The object's
 * own lock guards the shared pointers, and several methods copy a pointer under it and make the
 * outside call after letting go.
 */
#include "filters/yrf/evr/EVRVideoPresenter.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Module.h"
#include "platform/dshow/Guids.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <new>

using vek::ComPtr;

// Reports E_INVALIDARG through phr for a bad window. The EVR filter is created only to see whether
// the system can provide it and is released at once; the real one comes from createRenderer. If
// the probe fails, phr still gets S_OK but the queues are not created here, and OnDeviceCreated
// returns E_FAIL when it finds a queue missing.
CEVRVideoPresenter::CEVRVideoPresenter(HWND window, HRESULT* phr) : IVMRAllocatorPresenterImpl(window) {
    CAutoLock lock(this);
    HRESULT hr = S_OK;
    if (!IsWindow(window)) {
        hr = E_INVALIDARG;
    } else {
        ComPtr<IBaseFilter> probe;
        if (SUCCEEDED(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                       reinterpret_cast<void**>(&probe)))) {
            probe = nullptr;
            RECT client{};
            GetClientRect(window, &client);
            SetWindowRect(client);
            CreateQueues();
        }
    }
    if (phr) *phr = hr;
}

CEVRVideoPresenter::~CEVRVideoPresenter() {
    m_evrPresenter = nullptr;
    m_evrFilter = nullptr;
    m_lastFrame = nullptr;
    m_displayControl = nullptr;
    DeleteLayers();
}

// Tries each library in turn and stops at the first that does not load. FreeLibrary gives back
// only the reference taken here, so a library already in use by the process stays loaded.
HRESULT CEVRVideoPresenter::ProbeEvrLibraries() {
    for (const wchar_t* name : {L"MF.dll", L"EVR.dll", L"MFPlat.dll", L"dxva2.dll", L"d3d9.dll"}) {
        HMODULE module = LoadLibraryW(name);
        if (!module) return E_FAIL;
        FreeLibrary(module);
    }
    return S_OK;
}

// Replaces the presenter, or detaches it when given null. The old display control is cleared in
// the same locked step, so no one sees it paired with the new presenter.
void CEVRVideoPresenter::AttachPresenter(IMFVideoPresenter* presenter) {
    {
        CAutoLock lock(this);
        m_evrPresenter = presenter;
        m_displayControl = nullptr;
    }
    if (!presenter) return;
    // The presenter is called without this object's lock: its scheduler thread
    // holds the present engine's locks (which SetTextureDisplayer takes) while
    // it draws through OnDrawFrame (which takes this one).
    ComPtr<ITextureDisplayControl> control;
    if (SUCCEEDED(presenter->QueryInterface(IID_ITextureDisplayControl, reinterpret_cast<void**>(&control))))
        control->SetTextureDisplayer(this);
    ComPtr<IMFVideoDisplayControl> display;
    presenter->QueryInterface(IID_IMFVideoDisplayControl, reinterpret_cast<void**>(&display));
    CAutoLock lock(this);
    // The lock was released during the calls above, so another thread may have attached a
    // different presenter meanwhile. The display control is stored only if it still belongs to the
    // current one.
    if (m_evrPresenter.Get() == presenter) m_displayControl = display;
}

// The returned pointer takes its own reference under the lock, so the surface stays valid for the
// caller even if OnDrawFrame replaces m_lastFrame right afterwards.
ComPtr<IDirect3DSurface9> CEVRVideoPresenter::LastFrameSurface() {
    CAutoLock lock(this);
    return m_lastFrame;
}

STDMETHODIMP CEVRVideoPresenter::createRenderer(IBaseFilter** renderer) {
    if (!renderer) return E_POINTER;
    *renderer = nullptr;
    ComPtr<IBaseFilter> filter;
    ComPtr<IMFVideoPresenter> presenter;
    ComPtr<ITextureDisplayControl> control;
    ComPtr<IMFVideoRenderer> evr;
    ComPtr<IMFGetService> service;
    ComPtr<IMFVideoDisplayControl> display;
    // The chain stops at the first failure, the smart pointers release whatever was made so far,
    // and every cause is reported as E_FAIL. The order matters: the displayer is set before the
    // presenter goes into the EVR, and the video service is asked for only after
    // InitializeRenderer. The null first argument selects the EVR's default mixer.
    if (FAILED(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter))) ||
        FAILED(CreateEvrCustomPresenter(&presenter)) ||
        FAILED(presenter->QueryInterface(IID_ITextureDisplayControl, reinterpret_cast<void**>(&control))) ||
        FAILED(control->SetTextureDisplayer(this)) ||
        FAILED(filter->QueryInterface(IID_IMFVideoRenderer, reinterpret_cast<void**>(&evr))) ||
        FAILED(evr->InitializeRenderer(nullptr, presenter)) ||
        FAILED(filter->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service))) ||
        FAILED(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                                   reinterpret_cast<void**>(&display))) ||
        FAILED(display->SetVideoWindow(m_window)))
        return E_FAIL;
    CAutoLock lock(this);
    m_evrPresenter = presenter;
    // This keeps a second reference to the filter; the local one is then handed to the caller by
    // Detach, so both sides release independently.
    m_evrFilter = filter;
    *renderer = filter.Detach();
    if (!m_displayControl)
        m_evrPresenter->QueryInterface(IID_IMFVideoDisplayControl, reinterpret_cast<void**>(&m_displayControl));
    return S_OK;
}

// Returns S_FALSE when there is nothing to show: an empty window rectangle, an unknown video size,
// or no frame received yet. Otherwise it repaints through the presenter instead of drawing here.
STDMETHODIMP CEVRVideoPresenter::present(BOOL) {
    CAutoLock lock(this);
    const RECT window = WindowRect();
    if (window.left < window.right && window.top < window.bottom && VideoWidth() > 0 && VideoHeight() > 0 &&
        m_lastFrame) {
        if (m_displayControl) m_displayControl->RepaintVideo();
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CEVRVideoPresenter::setVideoPosition(RECT window, RECT video) {
    // The old rectangles are read before the base class is given the new ones; afterwards there
    // might be nothing left to compare with.
    const RECT oldWindow = WindowRect(), oldVideo = VideoRect();
    const bool sizeChanged = vek::RectWidth(window) != vek::RectWidth(oldWindow) ||
                             vek::RectHeight(window) != vek::RectHeight(oldWindow);
    const bool sameVideo = video.left == oldVideo.left && video.top == oldVideo.top &&
                           video.right == oldVideo.right && video.bottom == oldVideo.bottom;
    HRESULT hr = IVMRAllocatorPresenterImpl::setVideoPosition(window, video);
    if (FAILED(hr) || (!sizeChanged && sameVideo)) return hr;
    if (m_window)
        MoveWindow(m_window, window.left, window.top, vek::RectWidth(window), vek::RectHeight(window), TRUE);
    // Only the pointer copy is done under the lock. The calls below reach into the presenter,
    // whose thread may be waiting for this lock in OnDrawFrame.
    ComPtr<IBaseFilter> filter;
    {
        CAutoLock lock(this);
        filter = m_evrFilter;
    }
    if (!filter) return hr;
    ComPtr<IMFGetService> service;
    ComPtr<ITextureDisplayControl> control;
    ComPtr<IMFVideoDisplayControl> display;
    if (SUCCEEDED(filter->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service)))) {
        if (SUCCEEDED(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_ITextureDisplayControl,
                                          reinterpret_cast<void**>(&control))))
            control->SetVideoRect(video.left, video.top, video.right, video.bottom);
        if (SUCCEEDED(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                                          reinterpret_cast<void**>(&display)))) {
            const MFVideoNormalizedRect whole{0.0f, 0.0f, 1.0f, 1.0f};
            // The destination is relative to the video window, not its parent, so it starts at 0,
            // 0. A window of 100, 50, 740, 530 gives 0, 0, 640, 480.
            RECT dest{0, 0, vek::RectWidth(window), vek::RectHeight(window)};
            hr = display->SetVideoPosition(&whole, &dest);
            display->RepaintVideo();
            return hr;
        }
    }
    return S_OK;
}

// Refreshes the stored size and aspect from the presenter if there is one, otherwise answers from
// the values stored earlier. The height is returned as it is and the width is corrected for the
// aspect ratio.
STDMETHODIMP CEVRVideoPresenter::getVideoSize(SIZE* size) {
    if (!size) return E_POINTER;
    CAutoLock lock(this);
    ComPtr<IMFGetService> service;
    ComPtr<IMFVideoDisplayControl> display;
    if (m_evrPresenter &&
        SUCCEEDED(m_evrPresenter->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service))) &&
        SUCCEEDED(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                                      reinterpret_cast<void**>(&display)))) {
        SIZE native{}, aspect{};
        display->GetNativeVideoSize(&native, &aspect);
        SetVideoSize(native.cx, native.cy);
        SetAspect(aspect.cx, aspect.cy);
        // The video window goes to 0, 0 of its parent at the native size until the host places it.
        if (m_window) SetWindowPos(m_window, m_window, 0, 0, native.cx, native.cy, SWP_SHOWWINDOW);
    }
    size->cx = VideoWidth();
    size->cy = VideoHeight();
    // With a 720x576 video and an aspect of 4:3 the width becomes 576 * 4 / 3 = 768. The product
    // is formed in 64 bits so that it cannot overflow, and the division drops any fraction.
    // Without a positive aspect the stored width is kept, which also avoids dividing by zero.
    if (AspectX() > 0 && AspectY() > 0)
        size->cx = static_cast<LONG>(static_cast<int64_t>(VideoHeight()) * AspectX() / AspectY());
    return S_OK;
}

STDMETHODIMP CEVRVideoPresenter::getPresentationTime(LONGLONG* time) {
    if (!time) return E_POINTER;
    ComPtr<IYRSample> sample;
    {
        CAutoLock lock(this);
        // QueryInterface adds a reference, so the presenter outlives the lock and can be asked for
        // its time without holding it.
        if (m_evrPresenter) m_evrPresenter->QueryInterface(IID_IYRSample, reinterpret_cast<void**>(&sample));
    }
    if (!sample) {
        *time = 0;
        return S_FALSE;
    }
    *time = sample->GetPresentedTime();
    return S_OK;
}

HRESULT CEVRVideoPresenter::OnDeviceCreated(IDirect3D9Ex* d3d, IDirect3DDevice9* device) {
    // The queues let go of the old allocators first, because those are deleted further down and
    // must not be reachable from a queue by then.
    if (m_subQueue) m_subQueue->SetAllocator(nullptr);
    if (m_msgQueue) m_msgQueue->SetAllocator(nullptr);
    UINT width = 0, height = 0;
    D3DDISPLAYMODE mode{};
    // The loop ends when the adapter index passes the last one and the call fails. Width and
    // height are maximised separately: modes of 2560x1440 and 1080x1920 give 2560x1920, which
    // covers either screen. With a null d3d both stay 0 and the method returns E_UNEXPECTED.
    for (UINT adapter = 0; d3d && SUCCEEDED(d3d->GetAdapterDisplayMode(adapter, &mode)); ++adapter) {
        width = std::max(width, mode.Width);
        height = std::max(height, mode.Height);
    }
    if (width == 0 || height == 0) return E_UNEXPECTED;
    m_largestWidth = width;
    m_largestHeight = height;
    D3DCAPS9 caps{};
    if (device) device->GetDeviceCaps(&caps);
    // Linear filtering is chosen only if the device can do it for both shrinking and enlarging.
    // Without a device the caps stay zero and the result is D3DTEXF_NONE.
    m_stretchFilter = (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) &&
                              (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR)
                          ? D3DTEXF_LINEAR
                          : D3DTEXF_NONE;
    delete m_subAllocator;
    // A failed nothrow allocation leaves null in the member, so the delete on the next call is
    // harmless.
    m_subAllocator = new (std::nothrow) CVMR9TextureAllocator(device, static_cast<int>(width), static_cast<int>(height));
    delete m_msgAllocator;
    m_msgAllocator = new (std::nothrow) CVMR9TextureAllocator(device, static_cast<int>(width), static_cast<int>(height));
    if (!m_subAllocator || !m_msgAllocator) return E_FAIL;
    const RECT window = WindowRect();
    if (window.left < window.right && window.top < window.bottom) {
        m_subAllocator->SetCurrentSize(vek::RectWidth(window), vek::RectHeight(window));
        m_msgAllocator->SetCurrentSize(vek::RectWidth(window), vek::RectHeight(window));
    }
    if (!m_subQueue || !m_msgQueue) return E_FAIL;
    // The queues are connected last, when both allocators exist and know the window size.
    m_subQueue->SetAllocator(m_subAllocator);
    m_msgQueue->SetAllocator(m_msgAllocator);
    return S_OK;
}

// Called for each frame to be shown. A null surface is refused before m_lastFrame is touched, so
// the previous frame stays available.
HRESULT CEVRVideoPresenter::OnDrawFrame(IDirect3DSurface9* surface, LONGLONG) {
    CAutoLock lock(this);
    if (!surface) return E_FAIL;
    m_lastFrame = surface;
    if (m_subQueue) m_subQueue->SetVideoSize(VideoWidth(), VideoHeight());
    if (m_msgQueue) m_msgQueue->SetVideoSize(VideoWidth(), VideoHeight());
    ComPtr<IDirect3DDevice9> device;
    HRESULT hr = surface->GetDevice(&device);
    if (FAILED(hr)) return hr;
    // Drawing needs the frame as render target 0, so the current target is saved and put back
    // afterwards; the device is shared with the code that called in. GetRenderTarget adds a
    // reference, which the smart pointer drops.
    ComPtr<IDirect3DSurface9> saved;
    device->GetRenderTarget(0, &saved);
    device->SetRenderTarget(0, surface);
    DrawOverlayLayers();
    if (saved) device->SetRenderTarget(0, saved);
    return hr;
}

// The libraries are probed first, so on a system lacking one of them the call fails before any
// object is created.
HRESULT CreateEvrVideoPresenter(IVMRAllocatorPresenter** out, HWND window) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = CEVRVideoPresenter::ProbeEvrLibraries();
    if (FAILED(hr)) return hr;
    auto* presenter = new (std::nothrow) CEVRVideoPresenter(window, &hr);
    if (!presenter) return E_OUTOFMEMORY;
    *out = presenter;
    return hr;
}
