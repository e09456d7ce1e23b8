/*
 * Makes the renderers and presenters a playback host chooses from, and keeps one process-wide
 * range switch. A query with a private key goes through StockRendererFor to CoCreateInstance,
 * while the four Create methods pass BuildPresenter the maker function of their kind and so share
 * one sequence and one way of handling errors. The switch is a global atomic rather than a member,
 * because the code that reads it holds no CYRF object.
 */
#include "filters/yrf/YRF.h"

#include "filters/yrf/VMR7AllocatorPresenter.h"
#include "filters/yrf/VMR9AllocatorPresenter.h"
#include "filters/yrf/evr/EVRVideoPresenter.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Guids.h"

#include <atomic>
#include <new>

namespace yrf {
namespace {

std::atomic<bool> g_limitedRange{false};

using MakePresenterFn = HRESULT (*)(IVMRAllocatorPresenter** out, HWND window);

// The factories' one sequence: make the presenter, then its renderer.
HRESULT BuildPresenter(MakePresenterFn make, HWND window, IBaseFilter** renderer,
                       IVMRAllocatorPresenter** presenter) {
    if (!presenter) return E_POINTER;
    *presenter = nullptr;
    HRESULT hr = make(presenter, window);
    // A maker can report S_OK and still leave no object, which becomes E_OUTOFMEMORY here;
    // otherwise its own code is passed on.
    if (!*presenter) return hr == S_OK ? E_OUTOFMEMORY : hr;
    // A presenter whose construction failed stays in *presenter for the caller to release.
    if (FAILED(hr)) return hr;
    hr = (*presenter)->createRenderer(renderer);
    // A presenter without its renderer is of no use, so it is released and nulled. After this
    // failure the caller has no presenter to release, unlike after a failed construction.
    if (FAILED(hr)) {
        (*presenter)->Release();
        *presenter = nullptr;
    }
    return hr;
}

} // namespace

void SetLimitedRange(bool limited) {
    g_limitedRange.store(limited);
}

bool LimitedRange() {
    return g_limitedRange.load();
}

const CLSID* StockRendererFor(REFIID key) {
    if (key == IID_YRF_VideoRenderer) return &CLSID_VideoRenderer;
    if (key == IID_YRF_OverlayMixer) return &CLSID_OverlayMixer;
    if (key == IID_YRF_VMR7) return &CLSID_VideoMixingRenderer;
    if (key == IID_YRF_VMR9) return &CLSID_VideoMixingRenderer9;
    if (key == IID_YRF_EVR) return &CLSID_EnhancedVideoRenderer;
    // Null tells NonDelegatingQueryInterface to treat the IID as an ordinary interface.
    return nullptr;
}

} // namespace yrf

CYRF::CYRF(LPUNKNOWN outer, HRESULT* phr) : CUnknown(L"Quindle Renderer Filter", outer, phr) {}

CUnknown* CALLBACK CYRF::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* object = new (std::nothrow) CYRF(outer, phr);
    if (!object && phr) *phr = E_OUTOFMEMORY;
    return object;
}

STDMETHODIMP CYRF::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IYRF) return GetInterface(static_cast<IYRF*>(this), ppv);
    if (const CLSID* stock = yrf::StockRendererFor(riid)) {
        // Every query makes a new, independent stock filter.
        HRESULT hr = CoCreateInstance(*stock, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, ppv);
        // A failed creation is not returned: the query falls through to the base class, whose
        // answer replaces the CoCreateInstance error.
        if (SUCCEEDED(hr)) return hr;
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CYRF::CreateVmr7Presenter(HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) {
    return yrf::BuildPresenter(MakeVmr7Presenter, window, renderer, presenter);
}

STDMETHODIMP CYRF::CreateVmr9Presenter(HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) {
    return yrf::BuildPresenter(MakeVmr9Presenter, window, renderer, presenter);
}

STDMETHODIMP CYRF::CreateYtrPresenter(HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) {
    return yrf::BuildPresenter(MakeYtrPresenter, window, renderer, presenter);
}

STDMETHODIMP CYRF::CreateEvrPresenter(HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) {
    return yrf::BuildPresenter(CreateEvrVideoPresenter, window, renderer, presenter);
}

STDMETHODIMP CYRF::SetUseLimitedRange(BOOL limited) {
    yrf::SetLimitedRange(limited != FALSE);
    return S_OK;
}
