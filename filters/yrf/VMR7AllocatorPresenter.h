#pragma once
// The VMR-7 allocator-presenter. It needs the stock Video Mixing Renderer 7
// and DirectDraw 7, neither of which exists here: construction stops at the
// probe for the stock filter with E_FAIL, and the object is handed back for
// the caller to release. Its sizing rules are kept as functions.

#include "filters/yrf/VMRAllocatorPresenterImpl.h"

class CVMR7AllocatorPresenter final : public IVMRAllocatorPresenterImpl {
public:
    // *phr: E_INVALIDARG for a handle that is not a window, E_FAIL without
    // the stock VMR-7 (always, here).
    CVMR7AllocatorPresenter(HWND window, HRESULT* phr);
    ~CVMR7AllocatorPresenter() override;

    STDMETHODIMP createRenderer(IBaseFilter** renderer) override;
    STDMETHODIMP present(BOOL redrawAll) override;

    // The off-screen render surface for a display mode: one and a half times
    // the display, each side the next multiple of 32 above it, at most 2048.
    static SIZE RenderSize(int displayWidth, int displayHeight);
    // A palettised display (fewer than 9 bits per pixel) cannot be used:
    // DDERR_INVALIDMODE, else S_OK.
    static HRESULT CheckDisplayDepth(int bitsPerPixel);
    // Video formats below 16 bits per pixel are refused (E_FAIL), else S_OK.
    static HRESULT CheckVideoDepth(int bitsPerPixel);
    // The layer textures' sides: the smallest power of two not below the
    // render size (1 for 0 or 1).
    static SIZE TextureSize(int basisWidth, int basisHeight);
    static int PowerOfTwoAtLeast(int value);
};

HRESULT MakeVmr7Presenter(IVMRAllocatorPresenter** out, HWND window);
