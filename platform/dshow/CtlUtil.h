#pragma once
// Bases for the automation interfaces that renderers expose and the filter
// graph manager forwards: IBasicAudio, IBasicVideo2 and IVideoWindow. Each
// is a CUnknown (aggregatable: a renderer makes one with itself as the outer
// object and answers the interface's QueryInterface from it) with an
// IDispatch that offers no type information; the interface's own methods
// stay for the derived class.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Control.h"

class CBasicAudio : public IBasicAudio, public CUnknown {
public:
    CBasicAudio(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IBasicAudio || riid == IID_IDispatch)
            return GetInterface(static_cast<IBasicAudio*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    VEK_DECLARE_NO_DISPATCH
};

class CBaseBasicVideo : public IBasicVideo2, public CUnknown {
public:
    CBaseBasicVideo(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2 || riid == IID_IDispatch)
            return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    VEK_DECLARE_NO_DISPATCH
    // IBasicVideo2's addition; the aspect ratio of the native size by default.
    STDMETHODIMP GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) override {
        CheckPointer(plAspectX, E_POINTER);
        CheckPointer(plAspectY, E_POINTER);
        return GetVideoSize(plAspectX, plAspectY);
    }
};

class CBaseVideoWindow : public IVideoWindow, public CUnknown {
public:
    CBaseVideoWindow(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IVideoWindow || riid == IID_IDispatch)
            return GetInterface(static_cast<IVideoWindow*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    VEK_DECLARE_NO_DISPATCH
};
