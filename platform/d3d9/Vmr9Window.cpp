/*
 * Draws video into the filter's own window with Direct3D 9, as both the surface allocator and the
 * image presenter of windowed mode. InitializeDevice makes the device and the video surfaces,
 * GetSurface hands them out, and PresentImage remembers the one to show and calls Render. Render
 * also runs on paint, resize and rectangle changes, so the last picture is redrawn without a new
 * sample. It fills a swap chain of client size with the border colour and stretches the clipped
 * picture over it. Device, surfaces, current picture and both rectangles are used under m_lock.
 */
#include "platform/d3d9/Vmr9Window.h"

#include "platform/d3d9/Vmr9Filter.h"
#include "platform/core/Sync.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cstring>

namespace vek::d3d9::detail {
namespace {

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The part of dst inside the client area, with src cut in proportion.
bool ClipToClient(RECT& src, RECT& dst, const RECT& client) {
    // An empty dst would make the scale factors below divide by zero. On every false return src
    // and dst are left as they were.
    if (Empty(src) || Empty(dst)) return false;
    const double kx = static_cast<double>(src.right - src.left) / (dst.right - dst.left);
    const double ky = static_cast<double>(src.bottom - src.top) / (dst.bottom - dst.top);
    RECT cut{std::max(dst.left, client.left), std::max(dst.top, client.top),
             std::min(dst.right, client.right), std::min(dst.bottom, client.bottom)};
    if (Empty(cut)) return false;
    // Each source edge moves by the cut at that edge times the scale. With src 0,0,640,480, dst
    // -100,0,1180,960 and client 0,0,800,600 both scales are 0.5, so src becomes 50,0,450,300 and
    // dst 0,0,800,600. Truncating the cuts rounds the source outwards.
    RECT s{src.left + static_cast<LONG>((cut.left - dst.left) * kx),
           src.top + static_cast<LONG>((cut.top - dst.top) * ky),
           src.right - static_cast<LONG>((dst.right - cut.right) * kx),
           src.bottom - static_cast<LONG>((dst.bottom - cut.bottom) * ky)};
    if (Empty(s)) return false;
    src = s;
    dst = cut;
    return true;
}

} // namespace

WindowedPresenter::WindowedPresenter(Vmr9Filter* filter) : m_filter(filter) {}

// Reaches the window through the filter, so the filter's VideoWindow must still exist here.
WindowedPresenter::~WindowedPresenter() {
    m_filter->VideoWindowObject().Stop();
}

bool WindowedPresenter::Start() {
    return m_filter->VideoWindowObject().Start(this, 320, 240);
}

HWND WindowedPresenter::Window() const {
    return m_filter->VideoWindowObject().Window();
}

// Only the swap chain is tied to the window and goes with it. Device and surfaces stay, and Render
// builds a new chain once there is a window again.
void WindowedPresenter::VideoWindowThreadEnding() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_chain.Reset();
}

void WindowedPresenter::PaintVideoWindow(HWND hwnd) {
    PAINTSTRUCT ps{};
    // BeginPaint validates the update region; without the pair Windows would keep sending
    // WM_PAINT. The drawing itself goes through the swap chain, not this DC.
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    Render();
}

void WindowedPresenter::VideoWindowResized(HWND hwnd) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A default destination follows the client area; one set by the caller keeps its
        // coordinates.
        if (m_defaultDestination) GetClientRect(hwnd, &m_destination);
    }
    Render();
}

STDMETHODIMP WindowedPresenter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Both bases derive from IUnknown, so one is picked for it, which keeps the COM identity
    // pointer the same on each query.
    if (riid == IID_IUnknown || riid == IID_IVMRSurfaceAllocator9)
        *ppv = static_cast<IVMRSurfaceAllocator9*>(this);
    else if (riid == IID_IVMRImagePresenter9)
        *ppv = static_cast<IVMRImagePresenter9*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

// Makes the device once and keeps it for later calls. Its own back buffer is a 1x1 placeholder,
// since Render draws into an additional swap chain that can be replaced on resize without
// resetting the device.
HRESULT WindowedPresenter::EnsureDevice() {
    if (m_device) return S_OK;
    if (!m_d3d) m_d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!m_d3d) return E_FAIL;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 1;
    p.BackBufferHeight = 1;
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    const HWND hwnd = Window();
    p.hDeviceWindow = hwnd;
    p.Windowed = TRUE;
    p.Flags = D3DPRESENTFLAG_VIDEO;
    return m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p, &m_device);
}

STDMETHODIMP WindowedPresenter::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* lpAllocInfo,
                                                 DWORD* lpNumBuffers) {
    if (!lpAllocInfo || !lpNumBuffers) return E_POINTER;
    if (*lpNumBuffers == 0) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    HRESULT hr = EnsureDevice();
    if (FAILED(hr)) return hr;
    // The old picture and surfaces go before new ones are made. The outcome is all or nothing: if
    // one creation fails, those already made are released too.
    m_current = nullptr;
    m_surfaces.clear();
    for (DWORD i = 0; i < *lpNumBuffers; ++i) {
        IDirect3DSurface9* surface = nullptr;
        // StretchRect in Render needs its source in the default pool.
        hr = m_device->CreateOffscreenPlainSurface(lpAllocInfo->dwWidth, lpAllocInfo->dwHeight,
                                                   lpAllocInfo->Format, D3DPOOL_DEFAULT, &surface, nullptr);
        if (FAILED(hr)) {
            m_surfaces.clear();
            return hr;
        }
        m_surfaces.emplace_back().Attach(surface);
    }
    m_video = SIZE{static_cast<LONG>(lpAllocInfo->dwWidth), static_cast<LONG>(lpAllocInfo->dwHeight)};
    if (m_defaultSource) m_source = RECT{0, 0, m_video.cx, m_video.cy};
    if (m_defaultDestination) GetClientRect(Window(), &m_destination);
    return S_OK;
}

// Keeps the device, so the next InitializeDevice only makes surfaces. Until a new picture arrives,
// Render shows just the border colour.
STDMETHODIMP WindowedPresenter::TerminateDevice(DWORD_PTR) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_current = nullptr;
    m_surfaces.clear();
    return S_OK;
}

// The caller gets its own reference and must release it. An index past the last surface gives
// E_FAIL and a null pointer.
STDMETHODIMP WindowedPresenter::GetSurface(DWORD_PTR, DWORD SurfaceIndex, DWORD,
                                           IDirect3DSurface9** lplpSurface) {
    if (!lplpSurface) return E_POINTER;
    *lplpSurface = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (SurfaceIndex >= m_surfaces.size()) return E_FAIL;
    *lplpSurface = m_surfaces[SurfaceIndex].Get();
    (*lplpSurface)->AddRef();
    return S_OK;
}

STDMETHODIMP WindowedPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9*) {
    return S_OK;
}

// Fails until InitializeDevice has made a device.
STDMETHODIMP WindowedPresenter::StartPresenting(DWORD_PTR) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_device ? S_OK : E_FAIL;
}

STDMETHODIMP WindowedPresenter::StopPresenting(DWORD_PTR) {
    return S_OK;
}

// Succeeds even when Render cannot draw, for example into an empty client area, so a hidden
// picture does not fail the stream.
STDMETHODIMP WindowedPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* lpPresInfo) {
    if (!lpPresInfo || !lpPresInfo->lpSurf) return E_POINTER;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_current = lpPresInfo->lpSurf;
    }
    Render();
    return S_OK;
}

void WindowedPresenter::Render() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const HWND hwnd = Window();
    if (!m_device || !hwnd) return;
    RECT client{};
    if (!GetClientRect(hwnd, &client) || Empty(client)) return;
    const SIZE size{client.right, client.bottom};
    // The chain matches the client size, so Present copies it unscaled. The old one is released
    // first; if creation fails, m_chain stays null and the next Render tries again.
    if (!m_chain || m_chainSize.cx != size.cx || m_chainSize.cy != size.cy) {
        m_chain = nullptr;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = static_cast<UINT>(size.cx);
        p.BackBufferHeight = static_cast<UINT>(size.cy);
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = hwnd;
        p.Windowed = TRUE;
        if (FAILED(m_device->CreateAdditionalSwapChain(&p, &m_chain))) return;
        m_chainSize = size;
    }
    ComPtr<IDirect3DSurface9> back;
    if (FAILED(m_chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
    const COLORREF color = m_filter->VideoWindowObject().BorderColor();
    // COLORREF holds red in the low byte, D3DCOLOR holds blue there: 0x00302010 becomes
    // 0xFF102030.
    const D3DCOLOR border = 0xFF000000u | (static_cast<DWORD>(GetRValue(color)) << 16) |
                            (static_cast<DWORD>(GetGValue(color)) << 8) | GetBValue(color);
    m_device->ColorFill(back, nullptr, border);
    if (m_current) {
        // Works on copies, because clipping rewrites both rectangles. StretchRect rejects a
        // rectangle that reaches outside its surface, while m_destination may well extend past the
        // client area.
        RECT src = m_source, dst = m_destination;
        if (ClipToClient(src, dst, client))
            m_device->StretchRect(m_current, &src, back, &dst, D3DTEXF_LINEAR);
    }
    m_chain->Present(nullptr, nullptr, hwnd, nullptr, 0);
}

SIZE WindowedPresenter::VideoSize() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_video;
}

// Null restores the whole picture. Other rectangles must lie inside it: for 640x480 video,
// 0,0,641,480 is refused. One that equals the whole picture counts as default and so follows a
// later change of video size.
HRESULT WindowedPresenter::SetSource(const RECT* rect) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!rect) {
            m_source = RECT{0, 0, m_video.cx, m_video.cy};
            m_defaultSource = true;
        } else {
            if (rect->left < 0 || rect->top < 0 || Empty(*rect) || rect->right > m_video.cx ||
                rect->bottom > m_video.cy)
                return E_INVALIDARG;
            m_source = *rect;
            m_defaultSource = m_source.left == 0 && m_source.top == 0 && m_source.right == m_video.cx &&
                              m_source.bottom == m_video.cy;
        }
    }
    Render();
    return S_OK;
}

RECT WindowedPresenter::Source() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_source;
}

bool WindowedPresenter::DefaultSource() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_defaultSource;
}

// Null means the whole client area. A rectangle may reach outside the window, as Render clips it;
// only an empty one is refused.
HRESULT WindowedPresenter::SetDestination(const RECT* rect) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!rect) {
            GetClientRect(Window(), &m_destination);
            m_defaultDestination = true;
        } else {
            if (Empty(*rect)) return E_INVALIDARG;
            m_destination = *rect;
            RECT client{};
            GetClientRect(Window(), &client);
            // A rectangle equal to the present client area becomes the default again, and from
            // then on follows resizing.
            m_defaultDestination = std::memcmp(&client, rect, sizeof(RECT)) == 0;
        }
    }
    Render();
    return S_OK;
}

RECT WindowedPresenter::Destination() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_destination;
}

bool WindowedPresenter::DefaultDestination() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_defaultDestination;
}

// Builds a 32-bit DIB of the whole current picture, ignoring the source and destination
// rectangles. Fails with E_UNEXPECTED when nothing has been presented, and leaves dib untouched on
// failure.
HRESULT WindowedPresenter::CurrentImage(std::vector<BYTE>& dib) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_current || m_video.cx <= 0 || m_video.cy <= 0) return E_UNEXPECTED;
    const UINT w = static_cast<UINT>(m_video.cx), h = static_cast<UINT>(m_video.cy);
    ComPtr<IDirect3DSurface9> rgb, copy;
    HRESULT hr =
        m_device->CreateRenderTarget(w, h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rgb, nullptr);
    // Goes through a render target because StretchRect converts the video format to RGB, and
    // GetRenderTargetData then needs a system memory surface of the same size and format.
    if (SUCCEEDED(hr)) hr = m_device->StretchRect(m_current, nullptr, rgb, nullptr, D3DTEXF_POINT);
    if (SUCCEEDED(hr))
        hr = m_device->CreateOffscreenPlainSurface(w, h, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (SUCCEEDED(hr)) hr = m_device->GetRenderTargetData(rgb, copy);
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(hr)) hr = copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) return hr;
    // Rows of 4-byte pixels need no padding: 640x480 takes 40 + 1228800 bytes.
    dib.assign(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(w) * h * 4, 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(w);
    header->biHeight = static_cast<LONG>(h);
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = BI_RGB;
    header->biSizeImage = w * h * 4;
    BYTE* bits = dib.data() + sizeof(BITMAPINFOHEADER);
    // A positive biHeight means the last row comes first. Rows are copied one by one, since the
    // surface's Pitch may exceed w * 4.
    for (UINT y = 0; y < h; ++y) // bottom-up
        std::memcpy(bits + static_cast<size_t>(h - 1 - y) * w * 4,
                    static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, w * 4);
    copy->UnlockRect();
    return S_OK;
}

} // namespace vek::d3d9::detail
