#include "filters/yrf/VMR7AllocatorPresenter.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/Interfaces.h"
#include "platform/user/WinUser.h"

#include <algorithm>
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

SIZE CVMR7AllocatorPresenter::RenderSize(int displayWidth, int displayHeight) {
    auto side = [](int display) {
        const int scaled = static_cast<int>(display * 1.5);
        return std::min((scaled / 32 + 1) * 32, 2048);
    };
    return SIZE{side(displayWidth), side(displayHeight)};
}

HRESULT CVMR7AllocatorPresenter::CheckDisplayDepth(int bitsPerPixel) {
    return bitsPerPixel < 9 ? DDERR_INVALIDMODE : S_OK;
}

HRESULT CVMR7AllocatorPresenter::CheckVideoDepth(int bitsPerPixel) {
    return bitsPerPixel < 16 ? E_FAIL : S_OK;
}

int CVMR7AllocatorPresenter::PowerOfTwoAtLeast(int value) {
    int p = 1;
    while (p < value && p < (1 << 30)) p <<= 1;
    return p;
}

SIZE CVMR7AllocatorPresenter::TextureSize(int basisWidth, int basisHeight) {
    return SIZE{PowerOfTwoAtLeast(basisWidth), PowerOfTwoAtLeast(basisHeight)};
}

HRESULT MakeVmr7Presenter(IVMRAllocatorPresenter** out, HWND window) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* presenter = new (std::nothrow) CVMR7AllocatorPresenter(window, &hr);
    if (!presenter) return E_OUTOFMEMORY;
    *out = presenter;
    return hr;
}
