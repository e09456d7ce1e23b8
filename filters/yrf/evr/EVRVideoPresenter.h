#pragma once
// The EVR's face of the presenter interface: builds the Enhanced Video
// Renderer with the custom presenter inside, keeps the two layers, and draws
// them on every frame the present engine shows.
//
// Here Media Foundation does not load, so the module's factory never makes
// one (E_FAIL at the library probe); the object itself still works as far as
// the platform lets it.

#include "filters/yrf/VMR9Texture.h"
#include "filters/yrf/VMRAllocatorPresenterImpl.h"
#include "filters/yrf/evr/EVRCustomPresenter.h"

class CEVRVideoPresenter final : public IVMRAllocatorPresenterImpl, public ITextureDisplayer {
public:
    // *phr: E_INVALIDARG for a handle that is not a window, else S_OK (also
    // when the stock EVR is missing: the object then has no layers and slot 3 fails).
    CEVRVideoPresenter(HWND window, HRESULT* phr);
    ~CEVRVideoPresenter() override;

    STDMETHODIMP createRenderer(IBaseFilter** renderer) override;
    STDMETHODIMP present(BOOL redrawAll) override;
    STDMETHODIMP setVideoPosition(RECT window, RECT video) override;
    STDMETHODIMP getVideoSize(SIZE* size) override;
    STDMETHODIMP getPresentationTime(LONGLONG* time) override;

    HRESULT OnDeviceCreated(IDirect3D9Ex* d3d, IDirect3DDevice9* device) override;
    HRESULT OnDrawFrame(IDirect3DSurface9* surface, LONGLONG targetTime) override;

    // For tests: the custom presenter can be attached without the stock EVR.
    void AttachPresenter(IMFVideoPresenter* presenter);
    D3DTEXTUREFILTERTYPE StretchFilter() const { return m_stretchFilter; }
    UINT LargestDisplayWidth() const { return m_largestWidth; }
    UINT LargestDisplayHeight() const { return m_largestHeight; }
    vek::ComPtr<IDirect3DSurface9> LastFrameSurface();

    // Loads and frees each library the presenter needs; E_FAIL at the first
    // that does not load.
    static HRESULT ProbeEvrLibraries();

private:
    vek::ComPtr<IMFVideoPresenter> m_evrPresenter;
    vek::ComPtr<IDirect3DSurface9> m_lastFrame;
    vek::ComPtr<IMFVideoDisplayControl> m_displayControl;
    vek::ComPtr<IBaseFilter> m_evrFilter;
    D3DTEXTUREFILTERTYPE m_stretchFilter = D3DTEXF_NONE;
    UINT m_largestWidth = 0;
    UINT m_largestHeight = 0;
};

// The module's factory for the EVR presenter: E_POINTER; E_FAIL when a
// library does not load (nothing made); E_OUTOFMEMORY; else the constructor's
// result with the object in *out.
HRESULT CreateEvrVideoPresenter(IVMRAllocatorPresenter** out, HWND window);
