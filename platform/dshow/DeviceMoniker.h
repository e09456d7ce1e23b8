#pragma once
// Device monikers, the system device enumerator and the moniker functions
// of OLE that they need.
//
// A device moniker names one registered filter by its category and instance
// ("@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\{CLSID}" for software
// filters, "@device:cm:{category}\name" for class-manager devices such as
// the audio renderers, "@device:dmo:{clsid}{category}" for DMOs).
// MkParseDisplayName parses such a name back into an equal moniker (IsEqual
// compares display names without case). BindToObject creates the filter
// (a filter that persists in a property bag is loaded from the moniker's
// bag), BindToStorage gives the read-only property bag with FriendlyName,
// CLSID, FilterData and the device's further values (DevicePath...).

#include "platform/com/CUnknown.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces.h"

#include <string>
#include <vector>

#ifndef MK_S_REDUCED_TO_SELF
#define MK_S_REDUCED_TO_SELF static_cast<HRESULT>(0x000401E2)
#endif
#ifndef MK_E_NOTBOUND
#define MK_E_NOTBOUND static_cast<HRESULT>(0x800401E8)
#endif
#ifndef MK_E_NOINVERSE
#define MK_E_NOINVERSE static_cast<HRESULT>(0x800401EC)
#endif

HRESULT CreateBindCtx(DWORD reserved, LPBC* ppbc);
// "@device:" names only: MK_E_SYNTAX for anything else (pchEaten then 0).
HRESULT MkParseDisplayName(LPBC pbc, LPCOLESTR szUserName, ULONG* pchEaten, LPMONIKER* ppmk);

namespace vek::dshow {

// A moniker for a registered filter (it need not be registered yet).
HRESULT CreateDeviceMoniker(MonikerKind kind, const CLSID& category, const std::wstring& instance,
                            IMoniker** ppMoniker);
// An enumerator over the monikers (references added).
HRESULT CreateMonikerEnumerator(const std::vector<IMoniker*>& monikers, IEnumMoniker** ppEnum);

// The system device enumerator object (CLSID_SystemDeviceEnum).
CUnknown* CALLBACK CreateSystemDeviceEnum(LPUNKNOWN pUnk, HRESULT* phr);

} // namespace vek::dshow
