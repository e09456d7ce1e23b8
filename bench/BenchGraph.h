#pragma once
// Filter-graph building for the benchmarks that wire a graph by hand.

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/Streams.h"

namespace bench {

inline HRESULT CreateFilter(const CLSID& clsid, IBaseFilter** filter) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(filter));
}

// The first pin of `filter` in direction `wanted` (with `major`: whose first
// media type has that major type); empty when there is none.
inline vek::ComPtr<IPin> Pin(IBaseFilter* filter, PIN_DIRECTION wanted, const GUID* major = nullptr) {
    vek::ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.ReleaseAndGetAddressOf());
    for (;;) {
        vek::ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (!pins || pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK) return {};
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir != wanted) continue;
        if (!major) return pin;
        vek::ComPtr<IEnumMediaTypes> types;
        pin->EnumMediaTypes(types.ReleaseAndGetAddressOf());
        AM_MEDIA_TYPE* type = nullptr;
        if (types && types->Next(1, &type, &fetched) == S_OK) {
            const bool match = type->majortype == *major;
            DeleteMediaType(type);
            if (match) return pin;
        }
    }
}

} // namespace bench
