/*
 * Reports failure on each path through the constructor, yet leaves a complete object that can be
 * called and released. The factory hands that object out together with the failure code, and its
 * renderer and drawing methods answer without touching a device.
 */
#include "filters/yrf/VMR7AllocatorPresenter.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/Interfaces.h"
#include "platform/user/WinUser.h"

#include <new>

CVMR7AllocatorPresenter::CVMR7AllocatorPresenter(HWND window, HRESULT* phr) : IVMRAllocatorPresenterImpl(window) {
    HRESULT hr = S_OK;
    if (!IsWindow(window)) {
        hr = E_INVALIDARG;
    } else {
        vek::ComPtr<IBaseFilter> probe;
        hr = FAILED(CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&probe)))
                 ? E_FAIL
                 : S_OK;
        // Past the probe the presenter draws through DirectDraw 7, which this
        // system does not have ("ddraw.dll" does not load).
        if (SUCCEEDED(hr)) hr = E_FAIL;
    }
    // A constructor cannot return a result, so the code travels through this pointer, which may be
    // null.
    if (phr) *phr = hr;
}

CVMR7AllocatorPresenter::~CVMR7AllocatorPresenter() {
    DeleteLayers();
}

STDMETHODIMP CVMR7AllocatorPresenter::createRenderer(IBaseFilter** renderer) {
    if (!renderer) return E_POINTER;
    *renderer = nullptr;
    return E_FAIL;
}

STDMETHODIMP CVMR7AllocatorPresenter::present(BOOL) {
    return S_FALSE; // no render surface: the host paints the window
}

// A null out-pointer afterwards means that allocation failed; otherwise the caller owns an object,
// whatever the result says.
HRESULT MakeVmr7Presenter(IVMRAllocatorPresenter** out, HWND window) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* presenter = new (std::nothrow) CVMR7AllocatorPresenter(window, &hr);
    if (!presenter) return E_OUTOFMEMORY;
    *out = presenter;
    return hr;
}
