#pragma once
// The EVR presenter's Direct3D 9Ex present engine: the device and its DXVA2
// manager, three swap chains per media type whose back buffers are the video
// samples, and a window-size chain into which each frame is stretched to the
// host's video rectangle. The overlay drawer sees every frame just before it
// is presented.

#include "filters/yrf/evr/EvrInterfaces.h"
#include "filters/yrf/evr/Scheduler.h"
#include "platform/com/ComPtr.h"

#include <atomic>

class D3DPresentEngine : public SchedulerCallback {
public:
    enum DeviceState { DeviceOK = 0, DeviceReset = 1, DeviceRemoved = 2 };

    // *hr: the first failure of Direct3DCreate9Ex or the DXVA2 manager.
    explicit D3DPresentEngine(HRESULT* hr);
    HRESULT PresentFrame(IMFSample* sample, LONGLONG targetTime) override;
    virtual ~D3DPresentEngine();
    D3DPresentEngine(const D3DPresentEngine&) = delete;
    D3DPresentEngine& operator=(const D3DPresentEngine&) = delete;

    // The DXVA2 manager for IID_IDirect3DDeviceManager9 (the service is not looked at).
    virtual HRESULT GetDeviceService(REFGUID service, REFIID riid, void** ppv);
    // Whether the format can be a swap chain's back buffer on the display.
    virtual HRESULT CheckBackBufferFormat(D3DFORMAT format);
    virtual HRESULT OnCreatedChains() { return S_OK; }
    virtual void OnReleasedChains() {}
    virtual HRESULT PresentChain(IDirect3DSwapChain9* chain, IDirect3DSurface9* surface, LONGLONG targetTime);
    virtual void PaintBlack();

    HRESULT SetWindow(HWND window);
    HWND GetWindow();
    HRESULT SetDestRect(const RECT& dest);
    RECT GetDestRect();
    void SetVideoRect(const RECT& video);
    RECT GetVideoRect();
    void SetTextureDisplayer(ITextureDisplayer* displayer);
    HRESULT CreateSampleChains(IMFMediaType* type, VideoSampleList& samples);
    void ReleaseChains();
    HRESULT CheckDevice(DeviceState* state);
    UINT RefreshRate();
    LONGLONG PresentedTime() const { return m_presentedTime.load(); }

    // For tests.
    IDirect3DDevice9Ex* Device();
    vek::ComPtr<IDirect3DSurface9> WindowBackBuffer();
    vek::ComPtr<IDirect3DSurface9> RepaintSurface();
    D3DTEXTUREFILTERTYPE StretchFilter() const { return m_stretchFilter; }
    UINT DeviceAdapter() const { return m_adapter; }

    // Cuts the part of the picture that falls outside the window from the
    // source in proportion and keeps the target inside the window.
    static void FitToWindow(RECT& source, RECT& target, const RECT& window);

private:
    HRESULT CreateDevice();
    HRESULT ReadChainParameters(IMFMediaType* type, D3DPRESENT_PARAMETERS* params);
    HRESULT RebuildWindowChain();
    HRESULT MakeChainSample(IDirect3DSwapChain9* chain, IMFSample** sample);

    UINT m_resetToken = 0;
    UINT m_adapter = 0;
    D3DDISPLAYMODE m_displayMode{};
    D3DTEXTUREFILTERTYPE m_stretchFilter = D3DTEXF_NONE;
    D3DPRESENT_PARAMETERS m_chainParams{};
    std::atomic<LONGLONG> m_presentedTime{0};

    // The object lock serialises device, chain, window and rectangle changes;
    // the window-chain lock is what presenting takes. Values read while
    // presenting are written under both.
    CCritSec m_objectLock;
    CCritSec m_chainLock;
    HWND m_window = nullptr;
    RECT m_destRect{};
    RECT m_frameRect{};
    RECT m_videoRect{};
    ITextureDisplayer* m_displayer = nullptr;
    vek::ComPtr<IDirect3D9Ex> m_d3d;
    vek::ComPtr<IDirect3DDevice9Ex> m_device;
    vek::ComPtr<IDirect3DDeviceManager9> m_manager;
    vek::ComPtr<IDirect3DSurface9> m_repaintSurface; // under the window-chain lock
    vek::ComPtr<IDirect3DSurface9> m_windowBackBuffer;
    vek::ComPtr<IDirect3DSwapChain9> m_windowChain;
};
