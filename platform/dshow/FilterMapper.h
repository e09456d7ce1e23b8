#pragma once
// The filter mapper (CLSID_FilterMapper2, and the older CLSID_FilterMapper):
// IFilterMapper2, IFilterMapper and IAMFilterData over the layer's filter
// store. The object may be aggregated (a registration capture aggregates it).
//
// EnumMatchingFilters looks through the categories whose merit is above
// MERIT_DO_NOT_USE and answers device monikers by merit, highest first.
// A type pair matches when the major types and the subtypes each are equal,
// or the caller's is GUID_NULL (any), or, without bExactMatch, the
// registered one is GUID_NULL.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Interfaces.h"

namespace vek::dshow {

// Makes a mapper object (E_NOINTERFACE and the like as CoCreateInstance would).
HRESULT CreateFilterMapper(IUnknown* outer, REFIID riid, void** ppv);

} // namespace vek::dshow
