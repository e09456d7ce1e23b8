#pragma once
// The windowed mode of the VMR-9: its own allocator-presenter, which shows
// the pictures in the renderer's video window "ActiveMovie Window" (the
// filter's VideoWindow, on a thread of its own); the presenter draws with a
// device of this layer on it.

#include "platform/d3d9/Vmr9.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/VideoWindow.h"

#include <mutex>
#include <vector>

namespace vek::d3d9::detail {

class Vmr9Filter;

class WindowedPresenter final : public IVMRSurfaceAllocator9,
                                public IVMRImagePresenter9,
                                private vek::dshow::VideoWindowPainter {
public:
    explicit WindowedPresenter(Vmr9Filter* filter);
    ~WindowedPresenter();
    WindowedPresenter(const WindowedPresenter&) = delete;
    WindowedPresenter& operator=(const WindowedPresenter&) = delete;

    // Makes the filter's video window; false when it cannot be made.
    bool Start();
    HWND Window() const;

    // COM: the presenter lives as long as its filter, which owns it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP InitializeDevice(DWORD_PTR dwUserID, VMR9AllocationInfo* lpAllocInfo,
                                  DWORD* lpNumBuffers) override;
    STDMETHODIMP TerminateDevice(DWORD_PTR dwID) override;
    STDMETHODIMP GetSurface(DWORD_PTR dwUserID, DWORD SurfaceIndex, DWORD SurfaceFlags,
                            IDirect3DSurface9** lplpSurface) override;
    STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* lpIVMRSurfAllocNotify) override;
    STDMETHODIMP StartPresenting(DWORD_PTR dwUserID) override;
    STDMETHODIMP StopPresenting(DWORD_PTR dwUserID) override;
    STDMETHODIMP PresentImage(DWORD_PTR dwUserID, VMR9PresentationInfo* lpPresInfo) override;

    // Shows the current picture again (a repaint, or new rectangles).
    void Render();

    // What IBasicVideo and IVideoWindow change and read.
    SIZE VideoSize();
    HRESULT SetSource(const RECT* rect); // null: the whole picture
    RECT Source();
    bool DefaultSource();
    HRESULT SetDestination(const RECT* rect); // null: the whole client area
    RECT Destination();
    bool DefaultDestination();
    // A 32-bit bottom-up DIB of the current picture (header, then rows).
    HRESULT CurrentImage(std::vector<BYTE>& dib);

private:
    // VideoWindowPainter
    void PaintVideoWindow(HWND hwnd) override;
    void VideoWindowResized(HWND hwnd) override;
    void RedrawVideoWindow() override { Render(); }
    void VideoWindowThreadEnding() override;
    HRESULT EnsureDevice();

    Vmr9Filter* const m_filter; // the owner
    std::recursive_mutex m_lock;
    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DDevice9> m_device;
    std::vector<ComPtr<IDirect3DSurface9>> m_surfaces;
    ComPtr<IDirect3DSurface9> m_current;
    ComPtr<IDirect3DSwapChain9> m_chain;
    SIZE m_chainSize{};
    SIZE m_video{};
    RECT m_source{};
    RECT m_destination{};
    bool m_defaultSource = true;
    bool m_defaultDestination = true;
};

} // namespace vek::d3d9::detail
