#pragma once
// The renderer module's face. The host loads "yrfu.so" from the program
// folder, takes the class factory of CLSID_YRF from DllGetClassObject and
// creates the object. It then either asks for IYRF and builds a presenter with
// its renderer filter, or asks for one of the IID_YRF_* keys (YrfGuids.h) and
// receives a new stock renderer's IBaseFilter (E_NOINTERFACE where that
// renderer does not exist here).

#include "filters/yrf/IVMRAllocatorPresenter.h"

// The four factories: on success both out-pointers hold one reference each,
// owned by the caller, who adds the filter to its graph itself and releases
// the presenter before the filter. A presenter whose construction failed is
// still handed back (with the failure) for the caller to release; a failure of
// the renderer construction clears the presenter out-pointer.
struct IYRF : public IUnknown {
    // Fails with E_FAIL here: there is no VMR-7 or DirectDraw.
    STDMETHOD(CreateVmr7Presenter)
    (HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) = 0; // 3
    STDMETHOD(CreateVmr9Presenter)
    (HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) = 0; // 4
    // The VMR-9 presenter without the frame time of slot 57.
    STDMETHOD(CreateYtrPresenter)
    (HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) = 0; // 5
    // Fails with E_FAIL, presenter null and renderer untouched, where Media
    // Foundation does not load (always, here).
    STDMETHOD(CreateEvrPresenter)
    (HWND window, IBaseFilter** renderer, IVMRAllocatorPresenter** presenter) = 0; // 6
    // Nominal range 16-235 for the EVR output types built afterwards.
    STDMETHOD(SetUseLimitedRange)(BOOL limited) = 0; // 7
};
VEK_COM_INTERFACE_IID(IYRF, IID_IYRF);
