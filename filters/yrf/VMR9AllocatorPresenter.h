#pragma once
// The VMR-9 allocator-presenter: the stock Video Mixing Renderer 9 runs in
// renderless mode while this object makes the video surfaces, composes each
// frame with the two layers in its own device (back buffer of the largest
// display's size) and presents it into the host's video window.

#include "filters/yrf/VMRAllocatorPresenterImpl.h"
#include "filters/yrf/VMR9Texture.h"
#include "platform/d3d9/Vmr9.h"

#include <vector>

class CVMR9AllocatorPresenter : public IVMRAllocatorPresenterImpl,
                                public IVMRSurfaceAllocator9,
                                public IVMRImagePresenter9,
                                public IVMRWindowlessControl9 {
public:
    // *phr: E_INVALIDARG for a handle that is not a window, E_FAIL without the
    // stock VMR-9 or Direct3D 9, else the device set-up's result.
    CVMR9AllocatorPresenter(HWND window, HRESULT* phr);
    ~CVMR9AllocatorPresenter() override;

    // The buffer count InitializeDevice accepts.
    static constexpr DWORD kMaxSurfaces = 32;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return IVMRAllocatorPresenterImpl::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return IVMRAllocatorPresenterImpl::Release(); }

    STDMETHODIMP createRenderer(IBaseFilter** renderer) override;
    STDMETHODIMP present(BOOL redrawAll) override;

    // IVMRSurfaceAllocator9
    STDMETHODIMP InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* buffers) override;
    STDMETHODIMP TerminateDevice(DWORD_PTR userId) override;
    STDMETHODIMP GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface) override;
    STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;
    // IVMRImagePresenter9
    STDMETHODIMP StartPresenting(DWORD_PTR userId) override;
    STDMETHODIMP StopPresenting(DWORD_PTR userId) override;
    STDMETHODIMP PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;
    // IVMRWindowlessControl9
    STDMETHODIMP GetNativeVideoSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight) override;
    STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const LPRECT, const LPRECT) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoPosition(LPRECT source, LPRECT destination) override;
    STDMETHODIMP GetAspectRatioMode(DWORD* mode) override;
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoClippingWindow(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP RepaintVideo(HWND, HDC) override { return E_NOTIMPL; }
    STDMETHODIMP DisplayModeChanged() override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }

    // For tests.
    IDirect3DDevice9* Device() const { return m_device.Get(); }
    UINT MaxDisplayWidth() const { return m_maxWidth; }
    UINT MaxDisplayHeight() const { return m_maxHeight; }
    D3DTEXTUREFILTERTYPE StretchFilter() const { return m_stretchFilter; }
    CVMRTextureAllocator* SubAllocator() const { return m_subAllocator; }
    CVMRTextureAllocator* MsgAllocator() const { return m_msgAllocator; }

    // The source and video rectangles clipped to a back buffer of bw x bh and
    // the source aligned as the frame is drawn; both empty when nothing shows.
    static void ClipToBackBuffer(RECT& source, RECT& video, LONG bw, LONG bh);
    static void AlignSource(RECT& source);

protected:
    // The shared body of PresentImage; the third presenter does not record
    // the frame's start time.
    HRESULT PresentFrame(VMR9PresentationInfo* info, bool recordTime);

private:
    HRESULT SetUpDevice();
    void FreeSurfaces();

    UINT m_maxWidth = 0;
    UINT m_maxHeight = 0;
    BOOL m_lockInEffect = FALSE;
    vek::ComPtr<IDirect3D9> m_d3d;
    vek::ComPtr<IDirect3DDevice9> m_device;
    vek::ComPtr<IVMRSurfaceAllocatorNotify9> m_notify;
    std::vector<IDirect3DSurface9*> m_surfaces; // one reference each; null after they are freed
    vek::ComPtr<IDirect3DSurface9> m_current;
    D3DTEXTUREFILTERTYPE m_stretchFilter = D3DTEXF_NONE;
};

// The third Direct3D 9 presenter: the VMR-9 presenter that keeps no frame time
// (slot 57 stays 0).
class CYTRAllocatorPresenter final : public CVMR9AllocatorPresenter {
public:
    CYTRAllocatorPresenter(HWND window, HRESULT* phr) : CVMR9AllocatorPresenter(window, phr) {}
    STDMETHODIMP PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;
};

// The creation functions the module's factory calls: E_POINTER, E_OUTOFMEMORY,
// else the constructor's result with the object in *out (also on failure).
HRESULT MakeVmr9Presenter(IVMRAllocatorPresenter** out, HWND window);
HRESULT MakeYtrPresenter(IVMRAllocatorPresenter** out, HWND window);
