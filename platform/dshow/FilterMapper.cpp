/*
 * Offers the filter registry through COM: callers register and remove filters, search them by
 * merit, pin types, mediums and categories, and convert between REGFILTER2 and a packed data
 * block. The mapper keeps no filter data itself; its registration and search methods go to
 * FilterRegistry::Get(), so separate mapper objects see the same entries. The IFilterMapper2
 * methods take a category and answer with monikers, while the older IFilterMapper methods make
 * their changes in CLSID_LegacyAmFilterCategory and answer with REGFILTER records. A legacy filter
 * is built up in a fixed order, first the filter, then its pins, then their types, because each
 * step looks up what the one before it stored.
 */
#include "platform/dshow/FilterMapper.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/DeviceMoniker.h"
#include "platform/dshow/FilterData.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/text/Compare.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace vek::dshow {

namespace {

// Works out to 0x80070002, Win32 error 2 wrapped as an HRESULT. ChangeLegacy also returns it when
// the filter exists but the named pin does not.
const HRESULT kNotRegistered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// IFilterMapper's enumerator: each REGFILTER is a task-memory block holding
// the record and the name, freed by the caller with CoTaskMemFree.
class RegFilterEnumerator final : public IEnumRegFilters {
public:
    // Holds its own list, so later registrations do not disturb an enumeration in progress. Only
    // Clone passes a position other than 0.
    explicit RegFilterEnumerator(std::vector<RegisteredFilter> filters, size_t position = 0)
        : m_filters(std::move(filters)), m_position(position) {}
    virtual ~RegFilterEnumerator() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumRegFilters) {
            *ppv = static_cast<IEnumRegFilters*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    // The new count is kept in a local because m_ref no longer exists after the delete.
    STDMETHODIMP_(ULONG) Release() override {
        LONG ref = --m_ref;
        if (ref == 0) delete this;
        return static_cast<ULONG>(ref);
    }
    // With three filters left, a request for five delivers three and answers S_FALSE. pcFetched
    // may be null only for a request of at most one, where the result code alone tells how many
    // came.
    STDMETHODIMP Next(ULONG cFilters, REGFILTER** apRegFilter, ULONG* pcFetched) override {
        if (!apRegFilter) return E_POINTER;
        if (cFilters > 1 && !pcFetched) return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < cFilters && m_position < m_filters.size()) {
            const RegisteredFilter& filter = m_filters[m_position];
            // The extra character is the terminating zero: an eight-letter name needs (8 + 1) * 2
            // = 18 bytes with a two-byte WCHAR.
            const size_t nameBytes = (filter.friendlyName.size() + 1) * sizeof(WCHAR);
            auto* record = static_cast<REGFILTER*>(CoTaskMemAlloc(sizeof(REGFILTER) + nameBytes));
            // Records already filled are still delivered, with S_FALSE. m_position has not moved
            // past this filter, so the next call tries it again.
            if (!record) break;
            record->Clsid = filter.clsid;
            // The name sits directly behind the record in the same block, so it must not be freed
            // separately.
            record->Name = reinterpret_cast<LPWSTR>(reinterpret_cast<BYTE*>(record) + sizeof(REGFILTER));
            std::memcpy(record->Name, filter.friendlyName.c_str(), nameBytes);
            apRegFilter[fetched++] = record;
            ++m_position;
        }
        if (pcFetched) *pcFetched = fetched;
        return fetched == cFilters ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cFilters) override {
        // Compares with what is left instead of adding to m_position, which could overflow. With
        // five filters and position 3, Skip(2) ends at 5 with S_OK, while Skip(3) also ends at 5
        // but with S_FALSE.
        if (cFilters > m_filters.size() - m_position) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        m_position += cFilters;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    // The copy starts at the current position and then moves independently. Its initial reference
    // belongs to the caller.
    STDMETHODIMP Clone(IEnumRegFilters** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = new (std::nothrow) RegFilterEnumerator(m_filters, m_position);
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }

private:
    // Starts at 1, so the creator hands the object out without a further AddRef.
    std::atomic<LONG> m_ref{1};
    std::vector<RegisteredFilter> m_filters;
    // Stays between 0 and m_filters.size(); Skip's unsigned subtraction relies on that.
    size_t m_position;
};

// Both mapper interfaces have methods named RegisterFilter, UnregisterFilter and
// EnumMatchingFilters; the parameter lists decide which one a call reaches.
class FilterMapper final : public CUnknown, public IFilterMapper2, public IFilterMapper, public IAMFilterData {
public:
    explicit FilterMapper(LPUNKNOWN pUnk) : CUnknown(NAME("Filter mapper"), pUnk) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // The cast selects the base whose method table the caller expects, since the interfaces do
        // not share one.
        if (riid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
        if (riid == IID_IFilterMapper) return GetInterface(static_cast<IFilterMapper*>(this), ppv);
        if (riid == IID_IAMFilterData) return GetInterface(static_cast<IAMFilterData*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // ---------------------------------------------------------------- IFilterMapper2

    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override {
        // An existing category keeps its kind. Without this lookup, calling again for a category
        // of another kind would pass Software for it.
        const auto existing = FilterRegistry::Get().FindCategory(clsidCategory);
        FilterRegistry::Get().CreateCategory(clsidCategory, dwCategoryMerit, Description ? Description : L"",
                                             existing ? existing->kind : MonikerKind::Software);
        return S_OK;
    }

    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override {
        const CLSID category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
        std::wstring instance = szInstance ? szInstance : L"";
        // A filter registered without an instance name is found under its class id written as
        // text, so an empty name is replaced by that. ChangeLegacy searches by the same key.
        if (instance.empty()) instance = GuidToString(Filter);
        return FilterRegistry::Get().Unregister(category, instance, Filter) ? S_OK : kNotRegistered;
    }

    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR szInstance, const REGFILTER2* prf2) override {
        CheckPointer(prf2, E_POINTER);
        FilterRegistration registration;
        // Converted before the registry is touched, so a description that is refused changes
        // nothing.
        if (!FilterRegistrationFromRegFilter2(*prf2, registration)) return E_INVALIDARG;
        const CLSID category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
        // The returned instance name is the one to use from here on, as szInstance may have been
        // null.
        const std::wstring instance = FilterRegistry::Get().Register(
            clsidFilter, Name ? Name : L"", category, szInstance ? szInstance : L"", registration);
        // ppMoniker is read as well as written: a moniker is made only if it points to null, so
        // the caller must initialise it. The filter is already registered by then and stays so
        // even if making the moniker fails.
        if (ppMoniker && !*ppMoniker) {
            const auto known = FilterRegistry::Get().FindCategory(category);
            return CreateDeviceMoniker(known ? known->kind : MonikerKind::Software, category, instance, ppMoniker);
        }
        return S_OK;
    }

    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD /*dwFlags*/, BOOL bExactMatch, DWORD dwMerit,
                                     BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                     const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                     BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                     const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override {
        CheckPointer(ppEnum, E_POINTER);
        *ppEnum = nullptr;
        // A null array is accepted only together with a count of zero.
        if ((cInputTypes && !pInputTypes) || (cOutputTypes && !pOutputTypes)) return E_POINTER;
        MatchCriteria criteria;
        criteria.exactMatch = bExactMatch;
        criteria.minimumMerit = dwMerit;
        criteria.inputNeeded = bInputNeeded;
        // The counts are in pairs, not GUIDs: two types take four GUIDs, and i = 1 reads elements
        // 2 (major type) and 3 (subtype).
        for (DWORD i = 0; i < cInputTypes; ++i) criteria.inputTypes.push_back({pInputTypes[2 * i], pInputTypes[2 * i + 1]});
        // A null pointer leaves the criterion as MatchCriteria initialises it.
        if (pMedIn) criteria.inputMedium = *pMedIn;
        if (pPinCategoryIn) criteria.inputCategory = *pPinCategoryIn;
        criteria.render = bRender;
        criteria.outputNeeded = bOutputNeeded;
        for (DWORD i = 0; i < cOutputTypes; ++i)
            criteria.outputTypes.push_back({pOutputTypes[2 * i], pOutputTypes[2 * i + 1]});
        if (pMedOut) criteria.outputMedium = *pMedOut;
        if (pPinCategoryOut) criteria.outputCategory = *pPinCategoryOut;

        std::vector<IMoniker*> monikers;
        for (const RegisteredFilter& filter : FilterRegistry::Get().Match(criteria)) {
            const auto category = FilterRegistry::Get().FindCategory(filter.category);
            IMoniker* moniker = nullptr;
            // A filter whose moniker cannot be made is left out, and the search goes on with the
            // rest.
            if (SUCCEEDED(CreateDeviceMoniker(category ? category->kind : MonikerKind::Software, filter.category,
                                              filter.instance, &moniker)))
                monikers.push_back(moniker);
        }
        HRESULT hr = CreateMonikerEnumerator(monikers, ppEnum);
        // These references belong to this method and are given up whether or not the enumerator
        // could be made.
        for (IMoniker* moniker : monikers) moniker->Release();
        return hr;
    }

    // ---------------------------------------------------------------- IFilterMapper (legacy filters only)

    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override {
        // Stored without pins; RegisterPin and RegisterPinType add them afterwards.
        FilterRegistration registration;
        registration.merit = dwMerit;
        FilterRegistry::Get().Register(clsid, Name ? Name : L"", CLSID_LegacyAmFilterCategory, L"", registration);
        return S_OK;
    }
    STDMETHODIMP RegisterFilterInstance(CLSID /*clsid*/, LPCWSTR /*Name*/, CLSID* MRId) override {
        if (MRId) *MRId = GUID_NULL;
        return E_NOTIMPL;
    }
    // Appends without looking for an equal name. If two pins share a name, RegisterPinType and
    // UnregisterPin act on the first of them.
    STDMETHODIMP RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany,
                             CLSID /*ConnectsToFilter*/, LPCWSTR /*ConnectsToPin*/) override {
        return ChangeLegacy(Filter, [&](FilterRegistration& registration) {
            FilterPin pin;
            pin.name = Name ? Name : L"";
            if (bRendered) pin.flags |= REG_PINFLAG_B_RENDERER;
            if (bOutput) pin.flags |= REG_PINFLAG_B_OUTPUT;
            if (bZero) pin.flags |= REG_PINFLAG_B_ZERO;
            if (bMany) pin.flags |= REG_PINFLAG_B_MANY;
            registration.pins.push_back(std::move(pin));
            return true;
        });
    }
    STDMETHODIMP RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType, CLSID clsSubType) override {
        return ChangeLegacy(clsFilter, [&](FilterRegistration& registration) {
            for (FilterPin& pin : registration.pins) {
                // Case is ignored, and a null name counts as empty, matching how RegisterPin
                // stores a pin without a name.
                if (vek::text::CompareNoCase(pin.name, strName ? strName : L"") != 0) continue;
                pin.types.push_back({clsMajorType, clsSubType});
                return true;
            }
            // With no such pin, ChangeLegacy stores nothing and the caller gets kNotRegistered.
            return false;
        });
    }
    STDMETHODIMP UnregisterFilter(CLSID Filter) override {
        return FilterRegistry::Get().Unregister(CLSID_LegacyAmFilterCategory, GuidToString(Filter), Filter)
                   ? S_OK
                   : kNotRegistered;
    }
    STDMETHODIMP UnregisterFilterInstance(CLSID /*MRId*/) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterPin(CLSID Filter, LPCWSTR Name) override {
        return ChangeLegacy(Filter, [&](FilterRegistration& registration) {
            for (auto it = registration.pins.begin(); it != registration.pins.end(); ++it) {
                if (vek::text::CompareNoCase(it->name, Name ? Name : L"") != 0) continue;
                registration.pins.erase(it);
                // Returns at once because erase has invalidated the iterator.
                return true;
            }
            return false;
        });
    }
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded, CLSID clsInMaj,
                                     CLSID clsInSub, BOOL bRender, BOOL bOututNeeded, CLSID clsOutMaj,
                                     CLSID clsOutSub) override {
        CheckPointer(ppEnum, E_POINTER);
        MatchCriteria criteria;
        criteria.minimumMerit = dwMerit;
        criteria.inputNeeded = bInputNeeded;
        // The type is used only if an input is required; otherwise clsInMaj and clsInSub are
        // ignored. The output side works the same way.
        if (bInputNeeded) criteria.inputTypes.push_back({clsInMaj, clsInSub});
        criteria.render = bRender;
        criteria.outputNeeded = bOututNeeded;
        if (bOututNeeded) criteria.outputTypes.push_back({clsOutMaj, clsOutSub});
        *ppEnum = new (std::nothrow) RegFilterEnumerator(FilterRegistry::Get().Match(criteria));
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }

    // ---------------------------------------------------------------- IAMFilterData

    STDMETHODIMP ParseFilterData(BYTE* rgbFilterData, ULONG cb, BYTE** prgbRegFilter2) override {
        CheckPointer(rgbFilterData, E_POINTER);
        CheckPointer(prgbRegFilter2, E_POINTER);
        *prgbRegFilter2 = nullptr;
        const auto registration = DecodeFilterData(rgbFilterData, cb);
        // Data that cannot be decoded gives E_FAIL, which keeps it distinct from running out of
        // memory below.
        if (!registration) return E_FAIL;
        return AllocateRegFilter2(*registration, prgbRegFilter2) ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP CreateFilterData(REGFILTER2* prf2, BYTE** prgbFilterData, ULONG* pcb) override {
        CheckPointer(prf2, E_POINTER);
        CheckPointer(prgbFilterData, E_POINTER);
        CheckPointer(pcb, E_POINTER);
        *prgbFilterData = nullptr;
        *pcb = 0;
        FilterRegistration registration;
        if (!FilterRegistrationFromRegFilter2(*prf2, registration)) return E_INVALIDARG;
        // Encoded into a vector first so that the size is known, then copied to task memory, which
        // the caller can free with CoTaskMemFree.
        const std::vector<BYTE> blob = EncodeFilterData(registration);
        *prgbFilterData = static_cast<BYTE*>(CoTaskMemAlloc(blob.size()));
        if (!*prgbFilterData) return E_OUTOFMEMORY;
        std::memcpy(*prgbFilterData, blob.data(), blob.size());
        *pcb = static_cast<ULONG>(blob.size());
        return S_OK;
    }

private:
    // Changes a legacy filter by looking it up, letting the callback edit its registration and
    // registering the result again. The callback returns false to drop the edit. The filter must
    // have been registered before, or the answer is kNotRegistered.
    template <class Change> HRESULT ChangeLegacy(const CLSID& clsid, Change change) {
        auto filter = FilterRegistry::Get().Find(CLSID_LegacyAmFilterCategory, GuidToString(clsid));
        if (!filter) return kNotRegistered;
        if (!change(filter->registration)) return kNotRegistered;
        // Instance and properties are passed back along with the name, so the edit touches nothing
        // but the registration.
        FilterRegistry::Get().Register(clsid, filter->friendlyName, CLSID_LegacyAmFilterCategory, filter->instance,
                                       filter->registration, filter->properties);
        return S_OK;
    }
};

} // namespace

HRESULT CreateFilterMapper(IUnknown* outer, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // An outer object must ask for IUnknown, because it needs the mapper's own non-delegating one
    // to control its lifetime.
    if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
    auto* mapper = new (std::nothrow) FilterMapper(outer);
    if (!mapper) return E_OUTOFMEMORY;
    // A new CUnknown has a count of 0, so this reference keeps it alive during the query. On
    // success the count goes 1, 2, 1 and the caller owns the last one; on failure it goes 1, 0 and
    // the release deletes the mapper.
    mapper->NonDelegatingAddRef();
    HRESULT hr = mapper->NonDelegatingQueryInterface(riid, ppv);
    mapper->NonDelegatingRelease();
    return hr;
}

} // namespace vek::dshow
