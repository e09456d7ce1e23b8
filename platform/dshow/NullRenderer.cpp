// Null Renderer: accepts any type, presents nothing (see StockFilters.h).

#include "platform/dshow/Renderer.h"
#include "platform/dshow/StockFilters.h"

#include <new>

namespace vek::dshow {

namespace {

class NullRenderer final : public CBaseRenderer {
public:
    // The base class does the connection and streaming work; this constructor just names the
    // filter and hands phr on for errors.
    NullRenderer(LPUNKNOWN pUnk, HRESULT* phr) : CBaseRenderer(CLSID_NullRenderer, NAME("Null Renderer"), pUnk, phr) {}

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

} // namespace

CUnknown* CALLBACK CreateNullRenderer(LPUNKNOWN pUnk, HRESULT* phr) {
    // With nothrow a failed allocation gives null, reported through phr when the caller passed
    // one, so no exception leaves this factory.
    auto* renderer = new (std::nothrow) NullRenderer(pUnk, phr);
    if (!renderer && phr) *phr = E_OUTOFMEMORY;
    return renderer;
}

} // namespace vek::dshow
