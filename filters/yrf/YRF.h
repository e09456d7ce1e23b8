#pragma once
// The module's one class: not a filter itself, but the factory that hands the
// host a stock renderer (queried by a private key) or one of the module's
// presenters with the renderer filter that drives it.

#include "filters/yrf/IYRF.h"
#include "platform/com/CUnknown.h"

class CYRF final : public CUnknown, public IYRF {
public:
    CYRF(LPUNKNOWN outer, HRESULT* phr);
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP CreateVmr7Presenter(HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) override;
    STDMETHODIMP CreateVmr9Presenter(HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) override;
    STDMETHODIMP CreateYtrPresenter(HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) override;
    STDMETHODIMP CreateEvrPresenter(HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) override;
    STDMETHODIMP SetUseLimitedRange(BOOL limited) override;
};

namespace yrf {

// The process-wide limited-range switch: written by the host before it
// chooses a renderer, read when an EVR output type is built.
void SetLimitedRange(bool limited);
bool LimitedRange();

// The stock renderer class a private key stands for, or null for another IID.
const CLSID* StockRendererFor(REFIID key);

} // namespace yrf
