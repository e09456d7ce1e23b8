#pragma once
// The VMR-7 allocator-presenter. It needs the stock Video Mixing Renderer 7
// and DirectDraw 7, neither of which exists here: construction stops at the
// probe for the stock filter with E_FAIL, and the object is handed back for
// the caller to release. Nothing past the probe can run, so nothing of the
// drawing is built.

#include "filters/yrf/VMRAllocatorPresenterImpl.h"

class CVMR7AllocatorPresenter final : public IVMRAllocatorPresenterImpl {
public:
    // *phr: E_INVALIDARG for a handle that is not a window, E_FAIL without
    // the stock VMR-7 (always, here).
    CVMR7AllocatorPresenter(HWND window, HRESULT* phr);
    ~CVMR7AllocatorPresenter() override;

    STDMETHODIMP createRenderer(IBaseFilter** renderer) override;
    STDMETHODIMP present(BOOL redrawAll) override;
};

HRESULT MakeVmr7Presenter(IVMRAllocatorPresenter** out, HWND window);
