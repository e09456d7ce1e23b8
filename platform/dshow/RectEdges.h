#pragma once
// The one-edge properties of the renderers' rectangles (IVideoWindow's Left,
// Top, Width, Height; IBasicVideo's SourceLeft ... DestinationHeight), each
// read and written through the call that takes the whole rectangle, so that
// every rule of that call holds for them too.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Control.h"

namespace vek::dshow {

enum class RectEdge { Left, Top, Width, Height };

// Whether none of the four out-pointers of a rectangle is null.
inline bool RectOutPointers(const LONG* left, const LONG* top, const LONG* width, const LONG* height) {
    return left && top && width && height;
}

// Hands a rectangle out as left, top, width and height.
inline void StoreRect(const RECT& r, LONG* left, LONG* top, LONG* width, LONG* height) {
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

// get(&left, &top, &width, &height) and set(left, top, width, height).
template <class Get, class Set>
HRESULT PutRectEdge(Get&& get, Set&& set, RectEdge edge, LONG value) {
    LONG r[4] = {};
    const HRESULT hr = get(&r[0], &r[1], &r[2], &r[3]);
    if (FAILED(hr)) return hr;
    r[static_cast<int>(edge)] = value;
    return set(r[0], r[1], r[2], r[3]);
}

template <class Get>
HRESULT GetRectEdge(Get&& get, RectEdge edge, LONG* value) {
    CheckPointer(value, E_POINTER);
    LONG r[4] = {};
    const HRESULT hr = get(&r[0], &r[1], &r[2], &r[3]);
    if (SUCCEEDED(hr)) *value = r[static_cast<int>(edge)];
    return hr;
}

// IBasicVideo's one-edge properties over Base's Get/SetSourcePosition and
// Get/SetDestinationPosition (Base: IBasicVideo2, CBaseBasicVideo ...).
template <class Base>
class BasicVideoEdges : public Base {
public:
    using Base::Base;

    STDMETHODIMP put_SourceLeft(LONG v) override { return PutSource(RectEdge::Left, v); }
    STDMETHODIMP get_SourceLeft(LONG* p) override { return GetSource(RectEdge::Left, p); }
    STDMETHODIMP put_SourceTop(LONG v) override { return PutSource(RectEdge::Top, v); }
    STDMETHODIMP get_SourceTop(LONG* p) override { return GetSource(RectEdge::Top, p); }
    STDMETHODIMP put_SourceWidth(LONG v) override { return PutSource(RectEdge::Width, v); }
    STDMETHODIMP get_SourceWidth(LONG* p) override { return GetSource(RectEdge::Width, p); }
    STDMETHODIMP put_SourceHeight(LONG v) override { return PutSource(RectEdge::Height, v); }
    STDMETHODIMP get_SourceHeight(LONG* p) override { return GetSource(RectEdge::Height, p); }
    STDMETHODIMP put_DestinationLeft(LONG v) override { return PutDestination(RectEdge::Left, v); }
    STDMETHODIMP get_DestinationLeft(LONG* p) override { return GetDestination(RectEdge::Left, p); }
    STDMETHODIMP put_DestinationTop(LONG v) override { return PutDestination(RectEdge::Top, v); }
    STDMETHODIMP get_DestinationTop(LONG* p) override { return GetDestination(RectEdge::Top, p); }
    STDMETHODIMP put_DestinationWidth(LONG v) override { return PutDestination(RectEdge::Width, v); }
    STDMETHODIMP get_DestinationWidth(LONG* p) override { return GetDestination(RectEdge::Width, p); }
    STDMETHODIMP put_DestinationHeight(LONG v) override { return PutDestination(RectEdge::Height, v); }
    STDMETHODIMP get_DestinationHeight(LONG* p) override { return GetDestination(RectEdge::Height, p); }

private:
    HRESULT PutSource(RectEdge edge, LONG value) {
        return PutRectEdge([this](LONG* l, LONG* t, LONG* w, LONG* h) { return this->GetSourcePosition(l, t, w, h); },
                           [this](LONG l, LONG t, LONG w, LONG h) { return this->SetSourcePosition(l, t, w, h); },
                           edge, value);
    }
    HRESULT GetSource(RectEdge edge, LONG* value) {
        return GetRectEdge([this](LONG* l, LONG* t, LONG* w, LONG* h) { return this->GetSourcePosition(l, t, w, h); },
                           edge, value);
    }
    HRESULT PutDestination(RectEdge edge, LONG value) {
        return PutRectEdge(
            [this](LONG* l, LONG* t, LONG* w, LONG* h) { return this->GetDestinationPosition(l, t, w, h); },
            [this](LONG l, LONG t, LONG w, LONG h) { return this->SetDestinationPosition(l, t, w, h); }, edge, value);
    }
    HRESULT GetDestination(RectEdge edge, LONG* value) {
        return GetRectEdge(
            [this](LONG* l, LONG* t, LONG* w, LONG* h) { return this->GetDestinationPosition(l, t, w, h); }, edge,
            value);
    }
};

} // namespace vek::dshow
