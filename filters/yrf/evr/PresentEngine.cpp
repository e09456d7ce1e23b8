/*
 * Shows video samples in a window through Direct3D 9Ex, either straight from a sample's own swap
 * chain or stretched into a chain sized to the window. SetWindow comes first, since it creates the
 * device; CreateSampleChains then makes the samples for a media type. PresentFrame finds the swap
 * chain behind a sample's surface and hands both to PresentChain; called with null, it shows the
 * last presented surface again. CheckDevice makes a new device after a loss. Code that needs both
 * locks takes the object lock before the chain lock, and keeping that order prevents a deadlock.
 */
#include "filters/yrf/evr/PresentEngine.h"

#include "filters/yrf/evr/MfObjects.h"
#include "platform/gdi/WinGdi.h"
#include "platform/user/WinUser.h"

#include "platform/core/Geometry.h"

#include <algorithm>
#include <cmath>

using vek::ComPtr;

// The manager is made only if Direct3D itself came up. After a failure m_manager stays null, and
// CreateDevice then refuses with MF_E_NOT_INITIALIZED; phr may be null.
D3DPresentEngine::D3DPresentEngine(HRESULT* phr) {
    HRESULT hr = Direct3DCreate9Ex(D3D_SDK_VERSION, &m_d3d);
    if (SUCCEEDED(hr)) hr = DXVA2CreateDirect3DDeviceManager9(&m_resetToken, &m_manager);
    if (phr) *phr = hr;
}

D3DPresentEngine::~D3DPresentEngine() {
    m_device = nullptr;
    {
        CAutoLock lock(&m_chainLock);
        m_repaintSurface = nullptr;
        m_windowBackBuffer = nullptr;
        m_windowChain = nullptr;
    }
    m_manager = nullptr;
    m_d3d = nullptr;
}

HRESULT D3DPresentEngine::GetDeviceService(REFGUID, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IDirect3DDeviceManager9 && m_manager) {
        *ppv = m_manager.Get();
        m_manager->AddRef();
        return S_OK;
    }
    return MF_E_UNSUPPORTED_SERVICE;
}

HRESULT D3DPresentEngine::CheckBackBufferFormat(D3DFORMAT format) {
    CAutoLock lock(&m_objectLock);
    UINT adapter = 0;
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    if (m_device) {
        D3DDEVICE_CREATION_PARAMETERS params{};
        HRESULT hr = m_device->GetCreationParameters(&params);
        if (FAILED(hr)) return hr;
        adapter = params.AdapterOrdinal;
        type = params.DeviceType;
    }
    D3DDISPLAYMODE mode{};
    HRESULT hr = m_d3d->GetAdapterDisplayMode(adapter, &mode);
    if (FAILED(hr)) return hr;
    return m_d3d->CheckDeviceType(adapter, type, mode.Format, format, TRUE);
}

HRESULT D3DPresentEngine::SetWindow(HWND window) {
    CAutoLock lock(&m_objectLock);
    {
        CAutoLock chain(&m_chainLock);
        m_window = window;
    }
    RebuildWindowChain();
    return CreateDevice();
}

HWND D3DPresentEngine::GetWindow() {
    CAutoLock lock(&m_chainLock);
    return m_window;
}

HRESULT D3DPresentEngine::SetDestRect(const RECT& dest) {
    CAutoLock lock(&m_objectLock);
    {
        CAutoLock chain(&m_chainLock);
        // An unchanged rectangle returns early, which spares the window chain from being thrown
        // away and built again on repeated calls.
        if (::EqualRect(&dest, &m_destRect)) return S_OK;
        m_destRect = dest;
    }
    RebuildWindowChain();
    return S_OK;
}

RECT D3DPresentEngine::GetDestRect() {
    CAutoLock lock(&m_chainLock);
    return m_destRect;
}

// No chain is rebuilt here, because the video rectangle only decides where PresentChain draws
// inside the window chain. The new value takes effect with the next presented frame.
void D3DPresentEngine::SetVideoRect(const RECT& video) {
    CAutoLock lock(&m_chainLock);
    m_videoRect = video;
}

RECT D3DPresentEngine::GetVideoRect() {
    CAutoLock lock(&m_chainLock);
    return m_videoRect;
}

// The pointer is stored without taking a reference, so the displayer has to stay alive until
// another one or null is set. OnDeviceCreated is called under the object lock and OnDrawFrame
// under the chain lock; with both held here, no other thread is still inside the old displayer
// once this returns.
void D3DPresentEngine::SetTextureDisplayer(ITextureDisplayer* displayer) {
    CAutoLock lock(&m_objectLock);
    CAutoLock chain(&m_chainLock);
    m_displayer = displayer;
}

UINT D3DPresentEngine::RefreshRate() {
    CAutoLock lock(&m_objectLock);
    return m_displayMode.RefreshRate;
}

IDirect3DDevice9Ex* D3DPresentEngine::Device() {
    CAutoLock lock(&m_objectLock);
    return m_device.Get();
}

ComPtr<IDirect3DSurface9> D3DPresentEngine::WindowBackBuffer() {
    CAutoLock lock(&m_chainLock);
    return m_windowBackBuffer;
}

ComPtr<IDirect3DSurface9> D3DPresentEngine::RepaintSurface() {
    CAutoLock lock(&m_chainLock);
    return m_repaintSurface;
}

HRESULT D3DPresentEngine::CreateDevice() {
    CAutoLock lock(&m_objectLock);
    if (!m_d3d || !m_manager) return MF_E_NOT_INITIALIZED;
    const HWND window = GetWindow();
    UINT adapter = 0;
    if (window) {
        const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        bool found = false;
        for (UINT i = 0;; ++i) {
            const HMONITOR m = m_d3d->GetAdapterMonitor(i);
            if (!m) break; // the search stops at the first adapter without a monitor
            if (m == monitor) {
                adapter = i;
                found = true;
                break;
            }
        }
        if (!found) return E_FAIL;
    }
    D3DCAPS9 caps{};
    HRESULT hr = m_d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr)) return hr;
    DWORD flags = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                  : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Presenting and changes of window or media type may come from different threads, hence the
    // multithreaded flag. Preserving the FPU state keeps Direct3D from lowering the calling
    // thread's floating-point precision.
    flags |= D3DCREATE_NOWINDOWCHANGES | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
    const D3DTEXTUREFILTERTYPE filter = (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) &&
                                                (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR)
                                            ? D3DTEXF_LINEAR
                                            : D3DTEXF_NONE;
    D3DPRESENT_PARAMETERS pp{};
    // The device's own back buffer is never presented, as frames go through additional swap
    // chains, so one pixel is enough. An unknown format in windowed mode means the current display
    // format.
    pp.BackBufferWidth = 1;
    pp.BackBufferHeight = 1;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = GetDesktopWindow();
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_VIDEO;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    ComPtr<IDirect3DDevice9Ex> device;
    hr = m_d3d->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, GetDesktopWindow(), flags, &pp, nullptr, &device);
    if (FAILED(hr)) return hr;
    D3DDISPLAYMODE mode{};
    hr = m_d3d->GetAdapterDisplayMode(adapter, &mode);
    if (FAILED(hr)) return hr;
    // The manager accepts a device only with the token it gave at its creation. The members change
    // after the last check, so on failure the engine still holds its earlier device.
    hr = m_manager->ResetDevice(device, m_resetToken);
    if (FAILED(hr)) return hr;
    m_displayMode = mode;
    m_adapter = adapter;
    {
        CAutoLock chain(&m_chainLock);
        m_stretchFilter = filter;
    }
    m_device = device;
    ITextureDisplayer* displayer;
    {
        CAutoLock chain(&m_chainLock);
        displayer = m_displayer;
    }
    if (displayer) displayer->OnDeviceCreated(m_d3d, m_device);
    return S_OK;
}

HRESULT D3DPresentEngine::ReadChainParameters(IMFMediaType* type, D3DPRESENT_PARAMETERS* params) {
    const HWND window = GetWindow();
    if (!window) return MF_E_INVALIDREQUEST;
    *params = D3DPRESENT_PARAMETERS{};
    UINT64 size = 0;
    GUID subtype{};
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)) && SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) {
        // The frame size packs the width into the upper 32 bits and the height into the lower:
        // 0x0000078000000438 gives 1920 by 1080.
        const UINT width = static_cast<UINT>(size >> 32), height = static_cast<UINT>(size & 0xFFFFFFFFu);
        params->BackBufferWidth = width;
        params->BackBufferHeight = height;
        // The first field of a video subtype GUID holds the D3DFORMAT value or FOURCC, so it can
        // serve as the back buffer format directly.
        params->BackBufferFormat = static_cast<D3DFORMAT>(subtype.Data1);
        // Present accepts a destination rectangle only on a chain with the copy swap effect, and
        // PresentChain passes one on both of its paths.
        params->SwapEffect = D3DSWAPEFFECT_COPY;
        params->hDeviceWindow = window;
        params->Windowed = TRUE;
        params->Flags = D3DPRESENTFLAG_VIDEO;
        params->PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
        D3DDEVICE_CREATION_PARAMETERS creation{};
        if (m_device && SUCCEEDED(m_device->GetCreationParameters(&creation)) &&
            creation.DeviceType != D3DDEVTYPE_HAL)
            params->Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        CAutoLock chain(&m_chainLock);
        m_frameRect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    }
    return S_OK;
}

// The chain reaches to the right and bottom edges of the destination, limited by the client area:
// edges at 1000 and 700 in an 800 by 600 client area give 800 by 600. If creation fails, chain and
// back buffer both stay null and PresentChain shows frames directly, so the result is still S_OK.
HRESULT D3DPresentEngine::RebuildWindowChain() {
    const HWND window = GetWindow();
    if (!window) return S_FALSE;
    RECT client{};
    GetClientRect(window, &client);
    CAutoLock chain(&m_chainLock);
    RECT dest = m_destRect;
    dest.right = std::min(dest.right, client.right);
    dest.bottom = std::min(dest.bottom, client.bottom);
    if (dest.right > 0 && dest.bottom > 0 && m_device) {
        m_windowBackBuffer = nullptr;
        m_windowChain = nullptr;
        D3DPRESENT_PARAMETERS params = m_chainParams;
        params.BackBufferWidth = static_cast<UINT>(dest.right);
        params.BackBufferHeight = static_cast<UINT>(dest.bottom);
        if (params.BackBufferFormat == D3DFMT_UNKNOWN) params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.SwapEffect = D3DSWAPEFFECT_COPY;
        params.hDeviceWindow = window;
        params.Windowed = TRUE;
        ComPtr<IDirect3DSwapChain9> chainObject;
        ComPtr<IDirect3DSurface9> back;
        if (SUCCEEDED(m_device->CreateAdditionalSwapChain(&params, &chainObject)) &&
            SUCCEEDED(chainObject->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            m_device->ColorFill(back, nullptr, D3DCOLOR_ARGB(0xFF, 0, 0, 0));
            m_windowChain = chainObject;
            m_windowBackBuffer = back;
        }
    }
    return S_OK;
}

HRESULT D3DPresentEngine::MakeChainSample(IDirect3DSwapChain9* chain, IMFSample** sample) {
    ComPtr<IDirect3DSurface9> back;
    HRESULT hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (FAILED(hr)) return hr;
    m_device->ColorFill(back, nullptr, D3DCOLOR_ARGB(0xFF, 0, 0, 0));
    return MFCreateVideoSampleFromSurface(back, sample);
}

// Makes three samples, each wrapping the back buffer of its own swap chain. It is all or nothing:
// a failure in the loop or the hook empties the list again.
HRESULT D3DPresentEngine::CreateSampleChains(IMFMediaType* type, VideoSampleList& samples) {
    if (!GetWindow()) return MF_E_INVALIDREQUEST;
    if (!type) return MF_E_UNEXPECTED;
    CAutoLock lock(&m_objectLock);
    ReleaseChains();
    if (!m_device) return MF_E_NOT_INITIALIZED;
    D3DPRESENT_PARAMETERS params{};
    HRESULT hr = ReadChainParameters(type, &params);
    if (FAILED(hr)) {
        ReleaseChains();
        return hr;
    }
    m_chainParams = params;
    RebuildWindowChain();
    for (int i = 0; i < 3 && SUCCEEDED(hr); ++i) {
        ComPtr<IDirect3DSwapChain9> chain;
        ComPtr<IMFSample> sample;
        hr = m_device->CreateAdditionalSwapChain(&m_chainParams, &chain);
        if (SUCCEEDED(hr)) hr = MakeChainSample(chain, &sample);
        if (SUCCEEDED(hr)) hr = samples.InsertBack(sample);
        // The attribute stores a reference to the chain in the sample, so the chain lives at least
        // as long as its sample.
        if (SUCCEEDED(hr)) hr = sample->SetUnknown(SampleSwapChainAttribute, chain);
    }
    if (SUCCEEDED(hr)) hr = OnCreatedChains();
    if (FAILED(hr)) {
        samples.Clear();
        ReleaseChains();
    }
    return hr;
}

void D3DPresentEngine::ReleaseChains() {
    OnReleasedChains();
    // The repaint surface is set while presenting: released under the same lock.
    CAutoLock chain(&m_chainLock);
    m_repaintSurface = nullptr;
}

// The result has to be checked before the state: if making the new device fails, the state still
// reads DeviceOK while the HRESULT carries the failure. DeviceReset comes with S_OK and means that
// earlier samples belong to the old device.
HRESULT D3DPresentEngine::CheckDevice(DeviceState* state) {
    CAutoLock lock(&m_objectLock);
    *state = DeviceOK;
    if (!m_device) return MF_E_NOT_INITIALIZED;
    HRESULT hr = m_device->CheckDeviceState(GetWindow());
    switch (hr) {
    case S_OK:
    case S_PRESENT_MODE_CHANGED:
    case S_PRESENT_OCCLUDED:
    case E_INVALIDARG: // the window is gone
        return S_OK;
    case D3DERR_DEVICELOST:
    case D3DERR_DEVICEHUNG:
        hr = CreateDevice();
        if (FAILED(hr)) return hr;
        *state = DeviceReset;
        return S_OK;
    case D3DERR_DEVICEREMOVED:
        *state = DeviceRemoved;
        return hr;
    default:
        return hr;
    }
}

void D3DPresentEngine::PaintBlack() {
    const HWND window = GetWindow();
    const RECT dest = GetDestRect();
    HDC dc = window ? GetDC(window) : nullptr;
    if (!dc) return;
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &dest, black);
    DeleteObject(black);
    ReleaseDC(window, dc);
}

HRESULT D3DPresentEngine::PresentFrame(IMFSample* sample, LONGLONG targetTime) {
    ComPtr<IDirect3DSurface9> surface;
    if (sample) {
        ComPtr<IMFMediaBuffer> buffer;
        if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer)))
            MFGetService(buffer, MR_BUFFER_SERVICE, IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface));
        LONGLONG time = 0;
        if (SUCCEEDED(sample->GetSampleTime(&time))) m_presentedTime.store(time);
    } else {
        surface = RepaintSurface();
        if (!surface) {
            PaintBlack();
            return S_OK;
        }
    }
    HRESULT hr = S_OK;
    if (!surface) {
        PaintBlack();
    } else {
        ComPtr<IDirect3DSwapChain9> chain;
        // The sample's surface is a back buffer, and the container of a back buffer is its swap
        // chain.
        hr = surface->GetContainer(IID_IDirect3DSwapChain9, reinterpret_cast<void**>(&chain));
        if (SUCCEEDED(hr)) hr = PresentChain(chain, surface, targetTime);
        if (SUCCEEDED(hr)) {
            CAutoLock lock(&m_chainLock);
            m_repaintSurface = surface;
        }
    }
    // Returned as failures, these codes would end the scheduler's thread, whose loop stops when a
    // present fails. A lost device can be replaced, so it is reported as success.
    if (hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET || hr == D3DERR_DEVICEHUNG) {
        // The presenter's next device check makes the device again.
        PaintBlack();
        return S_OK;
    }
    return hr;
}

// The chain lock is held from start to end, so neither the window, the rectangles nor the window
// chain can change between the stretch and the present.
HRESULT D3DPresentEngine::PresentChain(IDirect3DSwapChain9* chain, IDirect3DSurface9* surface, LONGLONG targetTime) {
    CAutoLock lock(&m_chainLock);
    if (!m_window) return MF_E_INVALIDREQUEST;
    // Direct presenting is used when there is no window back buffer or when frame and video
    // rectangle match exactly, for instance both 0, 0, 1280, 720; Present then scales the frame to
    // the destination itself.
    const bool direct = !m_windowBackBuffer || ::EqualRect(&m_videoRect, &m_frameRect);
    if (direct) {
        if (m_displayer) m_displayer->OnDrawFrame(surface, targetTime);
        return chain->Present(nullptr, &m_destRect, m_window, nullptr, 0);
    }
    ComPtr<IDirect3DDevice9> device;
    HRESULT hr = surface->GetDevice(&device);
    if (FAILED(hr)) return hr;
    // The target may cover just part of the back buffer; without the fill, the bars beside it
    // would show remains of earlier frames.
    device->ColorFill(m_windowBackBuffer, nullptr, D3DCOLOR_ARGB(0xFF, 0, 0, 0));
    RECT source = m_frameRect, target = m_videoRect;
    FitToWindow(source, target, m_destRect);
    device->StretchRect(surface, &source, m_windowBackBuffer, &target, m_stretchFilter);
    if (m_displayer) m_displayer->OnDrawFrame(m_windowBackBuffer, targetTime);
    return m_windowChain->Present(nullptr, &m_destRect, m_window, nullptr, 0);
}

// Example with s 0, 0, 1920, 1080, t -100, 0, 860, 540 and w 0, 0, 800, 540: the scale is 0.5 both
// ways, so 100 pixels outside on the left cost 200 source columns and 60 on the right cost 120.
// The result is s 200, 0, 1800, 1080 and t 0, 0, 800, 540. The source has to start at 0, 0,
// because the cut is written to its left and top edges rather than added.
void D3DPresentEngine::FitToWindow(RECT& s, RECT& t, const RECT& w) {
    const double sw = s.right - s.left, sh = s.bottom - s.top;
    const double tw = t.right - t.left, th = t.bottom - t.top;
    // An empty rectangle would lead to a division by zero or a meaningless scale, so both
    // rectangles are then left unchanged.
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return;
    const RECT s0 = s;
    const double kx = tw / sw, ky = th / sh;
    const double wx = (w.right - w.left) / sw, wy = (w.bottom - w.top) / sh;
    if (t.left < 0) s.left = static_cast<LONG>(std::fabs(double(t.left)) / kx);
    if (t.top < 0) s.top = static_cast<LONG>(std::fabs(double(t.top)) / ky);
    if (t.right > w.right) s.right = static_cast<LONG>(s.right - (t.right - w.right) / kx);
    if (t.bottom > w.bottom) s.bottom = static_cast<LONG>(s.bottom - (t.bottom - w.bottom) / ky);
    if (t.left < 0) t.left = 0;
    if (t.top < 0) t.top = 0;
    // The second term is only the remainder of the floating-point products.
    const double right = wx * s0.right + std::fabs((w.right - w.left) - (s0.right - s0.left) * wx);
    const double bottom = wy * s0.bottom + std::fabs((w.bottom - w.top) - (s0.bottom - s0.top) * wy);
    t.right = std::min(t.right, static_cast<LONG>(right));
    t.bottom = std::min(t.bottom, static_cast<LONG>(bottom));
}
