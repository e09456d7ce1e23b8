// The registration capture's filter mapper.

#include "engine/FilterMapper2.h"

#include "common/DebugTrace.h"
#include "platform/core/Module.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/registry/RegistryControl.h"

#include <atomic>

using vek::ComPtr;

namespace {

// Runs a module's DllRegisterServer so that its filter registrations land in a list of records.
// RegisterModuleCaptured hands the mapper to the DirectShow layer and sets m_capturing and
// m_modulePath, which RegisterFilter reads to decide between recording and forwarding and to stamp
// each record. Outside a capture, CreateCategory and RegisterFilter go on to an aggregated system
// mapper and give E_NOTIMPL when there is none. CaptureScope must bracket the registration call,
// since its destructor is what returns the object to forwarding.
std::atomic<bool> g_hooksInstalled{false};

// Appends the (major, subtype) pairs of one pin, stopping at the first entry
// whose major type or subtype is missing.
void AppendPinTypes(const REGPINTYPES* types, UINT count, std::vector<GUID>& out) {
    if (!types) return;
    for (UINT i = 0; i < count; ++i) {
        // Both pointers are tested before either GUID is stored, so the flat list keeps whole
        // pairs. If the second of three types lacks its subtype, only the first type's two GUIDs
        // are added.
        if (!types[i].clsMajorType || !types[i].clsMinorType) return;
        out.push_back(*types[i].clsMajorType);
        out.push_back(*types[i].clsMinorType);
    }
}

} // namespace

void InstallRegistrationHooks() {
    g_hooksInstalled.store(true);
}

CFilterMapper2::CFilterMapper2() : CUnknown(NAME("Capture filter mapper"), nullptr) {
    // One reference for the creator, which deletes the object itself.
    m_cRef = 1;
    InstallRegistrationHooks();
    // The layer's own mapper, never the capture answer, aggregated by this object.
    IUnknown* inner = nullptr;
    // Aggregation requires the first request to be for IID_IUnknown, which yields the inner
    // object's non-delegating unknown. On failure m_systemMapper stays empty and the forwarding
    // methods answer E_NOTIMPL.
    if (SUCCEEDED(vek::dshow::CreateFilterMapper(GetOwner(), IID_IUnknown, reinterpret_cast<void**>(&inner))))
        m_systemMapper.Attach(inner);
}

CFilterMapper2::~CFilterMapper2() {
    m_filters.clear();
    m_modulePath.clear();
    // The inner mapper is let go in the destructor body, while this object, its owner, is still
    // whole.
    m_systemMapper.Reset();
}

STDMETHODIMP_(ULONG) CFilterMapper2::NonDelegatingRelease() {
    LONG count = --m_cRef;
    // The count may fall to zero or below when a module releases too often; the caller is then
    // told 1, and nothing here deletes the object.
    return count > 0 ? static_cast<ULONG>(count) : 1;
}

STDMETHODIMP CFilterMapper2::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // This interface is answered before the aggregated mapper is asked; otherwise a module would
    // get the system's IFilterMapper2 and its registrations would bypass RegisterFilter.
    if (riid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
    // IID_IUnknown is kept from the inner mapper because COM identity demands one unknown for the
    // whole aggregate, and that is this object's.
    if (riid != IID_IUnknown && m_systemMapper) {
        if (SUCCEEDED(m_systemMapper->QueryInterface(riid, ppv)) && *ppv) return S_OK;
        *ppv = nullptr;
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

ComPtr<IFilterMapper2> CFilterMapper2::SystemMapper2() {
    ComPtr<IFilterMapper2> mapper;
    if (m_systemMapper) m_systemMapper->QueryInterface(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
    return mapper;
}

// The aggregated mapper hands out interfaces that count on this object, so
// its IFilterMapper2 is reached through the non-delegating unknown itself.
STDMETHODIMP CFilterMapper2::CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                            LPCWSTR Description) {
    // A module being captured sees success, but no category is created.
    if (IsCapturing()) return S_OK;
    ComPtr<IFilterMapper2> mapper = SystemMapper2();
    return mapper ? mapper->CreateCategory(clsidCategory, dwCategoryMerit, Description) : E_NOTIMPL;
}

STDMETHODIMP CFilterMapper2::UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID) {
    // Nothing is ever unregistered through this mapper.
    if (IsCapturing()) return S_OK;
    return SystemMapper2() ? S_OK : E_NOTIMPL;
}

STDMETHODIMP CFilterMapper2::RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                            const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                            const REGFILTER2* prf2) {
    if (!IsCapturing()) {
        ComPtr<IFilterMapper2> mapper = SystemMapper2();
        return mapper ? mapper->RegisterFilter(clsidFilter, Name, ppMoniker, pclsidCategory, szInstance, prf2)
                      : E_NOTIMPL;
    }
    // From here on the call is only recorded; the category, instance and moniker arguments play no
    // part.
    auto record = std::make_unique<SFilter>();
    record->bEnabled = 1;
    record->iSourceType = 1;
    record->name = Name ? Name : L"";
    record->path = m_modulePath;
    record->clsid = clsidFilter;
    record->iLoadType = 2;
    if (prf2) {
        record->dwMerit = prf2->dwMerit;
        // dwVersion tells which pin array of the REGFILTER2 union is valid, so it is tested before
        // either is touched. Only input pins contribute types. With another version the record
        // keeps its merit but has no media types.
        if (prf2->dwVersion == 1 && prf2->rgPins) {
            for (ULONG i = 0; i < prf2->cPins; ++i)
                if (!prf2->rgPins[i].bOutput)
                    AppendPinTypes(prf2->rgPins[i].lpMediaType, prf2->rgPins[i].nMediaTypes,
                                   record->mediaTypes);
        } else if (prf2->dwVersion == 2 && prf2->rgPins2) {
            for (ULONG i = 0; i < prf2->cPins2; ++i)
                if (!(prf2->rgPins2[i].dwFlags & REG_PINFLAG_B_OUTPUT))
                    AppendPinTypes(prf2->rgPins2[i].lpMediaType, prf2->rgPins2[i].nMediaTypes,
                                   record->mediaTypes);
        }
    }
    m_filters.push_back(std::move(record));
    return S_OK;
}

STDMETHODIMP CFilterMapper2::EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                                 DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                                 const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                                 const CLSID* pPinCategoryIn, BOOL bRender,
                                                 BOOL bOutputNeeded, DWORD cOutputTypes,
                                                 const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                                                 const CLSID* pPinCategoryOut) {
    // There is no capture test here: enumeration reaches the system mapper even while a module is
    // registering.
    ComPtr<IFilterMapper2> mapper = SystemMapper2();
    if (!mapper) return E_NOTIMPL;
    return mapper->EnumMatchingFilters(ppEnum, dwFlags, bExactMatch, dwMerit, bInputNeeded, cInputTypes,
                                       pInputTypes, pMedIn, pPinCategoryIn, bRender, bOutputNeeded,
                                       cOutputTypes, pOutputTypes, pMedOut, pPinCategoryOut);
}

void RegisterModuleCaptured(CFilterMapper2* mapper, const std::wstring& modulePath) {
    if (!mapper) return;
    HMODULE module = LoadLibraryW(modulePath.c_str());
    if (!module) return;
    using RegisterFn = HRESULT (*)();
    if (auto registerServer = reinterpret_cast<RegisterFn>(GetProcAddress(module, "DllRegisterServer"))) {
        // Ends the capture on every way out, so that no later call of the
        // program meets the capture answers.
        struct CaptureScope {
            CFilterMapper2* mapper;
            // As a member, the registry capture starts before the constructor body and ends after
            // the destructor body, so it encloses the whole time the mapper capture is on.
            vek::registry::ScopedThreadRegistrationCapture registry;
            CaptureScope(CFilterMapper2* m, const std::wstring& path) : mapper(m) {
                mapper->m_modulePath = path;
                mapper->m_capturing = true;
                vek::dshow::SetRegistrationCapture(static_cast<IFilterMapper2*>(mapper));
            }
            ~CaptureScope() {
                vek::dshow::SetRegistrationCapture(nullptr);
                mapper->m_capturing = false;
                mapper->m_modulePath.clear();
            }
        };
        {
            CaptureScope scope(mapper, modulePath);
            // An exception from the module stops here, so FreeLibrary still runs and the records
            // made before the throw stay in the list. The returned HRESULT is not looked at
            // either.
            try {
                registerServer();
            } catch (...) {
                Yul::TraceToReceiver(L"DllRegisterServer of %s failed", modulePath.c_str());
            }
        }
    }
    // The inner block has closed by now, so the capture is off before the module is released.
    FreeLibrary(module);
}
