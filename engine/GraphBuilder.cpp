// The engine's graph builder and its candidates.

#include "engine/GraphBuilder.h"

#include "common/RegistryFunctions.h"
#include "engine/EngineInterfaces.h"
#include "engine/SuiteFilters.h"
#include "platform/dshow/DeviceMoniker.h"
#include "platform/registry/Registry.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using vek::ComPtr;

namespace {

// {D3CD7858-971A-4838-ACEC-40CA5D529DC8} and {0246CA20-776D-11D2-8010-00104B9B8592}:
// candidates that hand the pin back to the filter graph manager's own rendering.
constexpr GUID kRenderThroughGraph1 = {
    0xD3CD7858, 0x971A, 0x4838, {0xAC, 0xEC, 0x40, 0xCA, 0x5D, 0x52, 0x9D, 0xC8}};
constexpr GUID kRenderThroughGraph2 = {
    0x0246CA20, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
// {3AE86B20-7BE8-11D1-ABE6-00A0C905F375}: registered one below preferred, raised one above it.
constexpr GUID kRaisedMeritFilter = {
    0x3AE86B20, 0x7BE8, 0x11D1, {0xAB, 0xE6, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
constexpr const wchar_t* kLegacyCategoryText = L"{083863F1-70DE-11D0-BD40-00A0C911CE86}";
// The DirectShow merit is a DWORD kept in bits 16 to 47 of the 64-bit merit. The 16 bits above and
// the 16 below are left for finer ranking around it.
constexpr uint64_t kDirectShowMeritBits = 0x0000FFFFFFFF0000ull;

// GUID_NULL on either side is a wildcard, so a candidate registered for any subtype matches every
// subtype of its major type.
bool Matches(const GUID& a, const GUID& b) {
    return a == GUID_NULL || b == GUID_NULL || a == b;
}

// Replaces only the middle 32 bits. A value of 0x00600000 put into a merit of 0 gives
// 0x0000006000000000, and bits already set outside the mask survive.
void SetDirectShowMerit(uint64_t& merit, DWORD value) {
    merit = (merit & ~kDirectShowMeritBits) | (static_cast<uint64_t>(value) << 16);
}

// A pin that cannot tell its direction gets -1, which equals neither PINDIR_INPUT nor
// PINDIR_OUTPUT, so callers testing for either one pass it over.
PIN_DIRECTION DirectionOf(IPin* pin) {
    PIN_DIRECTION d = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&d))) return static_cast<PIN_DIRECTION>(-1);
    return d;
}

// ConnectedTo fails on an unconnected pin, so both a failure and a null peer count as not
// connected.
bool IsPinConnected(IPin* pin) {
    ComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
}

// Collects the pins into a list before anyone works on them, because connecting a pin can make a
// filter add or remove pins and put a live enumerator out of step. A null filter or a failed
// enumeration gives an empty list.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (!filter || FAILED(filter->EnumPins(&e)) || !e) return pins;
    ComPtr<IPin> pin;
    while (e->Next(1, &pin, nullptr) == S_OK)
        pins.push_back(pin);
    return pins;
}

// The pin's media types, distinct by major type and subtype, in the pin's order.
std::vector<CMediaType> GetPinMediaTypes(IPin* pin) {
    std::vector<CMediaType> types;
    ComPtr<IEnumMediaTypes> e;
    if (FAILED(pin->EnumMediaTypes(&e)) || !e) return types;
    AM_MEDIA_TYPE* mt = nullptr;
    while (e->Next(1, &mt, nullptr) == S_OK) {
        if (!mt) continue;
        // Only the first type of each major type and subtype pair is kept, so a pin offering the
        // same subtype in several formats is listed with the format it prefers.
        bool seen = std::any_of(types.begin(), types.end(), [&](const CMediaType& t) {
            return t.majortype == mt->majortype && t.subtype == mt->subtype;
        });
        if (!seen) types.emplace_back(*mt);
        // The enumerator hands each media type over to its caller, so it is freed here whether it
        // was kept or was a repeat.
        DeleteMediaType(mt);
        mt = nullptr;
    }
    return types;
}

// Reads a little-endian DWORD when it lies inside the blob.
bool ReadDword(const BYTE* blob, ULONG length, ULONG offset, DWORD& out) {
    // The first test keeps the subtraction from wrapping below zero. With a length of 20, offset
    // 16 leaves 4 bytes and passes, while offset 17 leaves 3 and fails.
    if (offset > length || length - offset < 4) return false;
    out = static_cast<DWORD>(blob[offset]) | static_cast<DWORD>(blob[offset + 1]) << 8 |
          static_cast<DWORD>(blob[offset + 2]) << 16 | static_cast<DWORD>(blob[offset + 3]) << 24;
    return true;
}

bool ReadGuidAt(const BYTE* blob, ULONG length, DWORD offset, GUID& out) {
    // The whole GUID must lie inside the blob.
    if (offset > length || length - offset < sizeof(GUID)) return false;
    // Copied rather than cast, since an offset taken from the blob need not be aligned for a GUID.
    std::memcpy(&out, blob + offset, sizeof(GUID));
    return true;
}

} // namespace

// ---------------------------------------------------------------- candidates

bool CGraphFilter::CheckTypes(const std::vector<GUID>& pinPairs) const {
    // Both lists are flat, with a major type at each even index and its subtype right after it.
    // Testing i + 1 against the size ignores an unpaired last entry. One matching pair is enough,
    // so (Audio, GUID_NULL) accepts a pin offering (Audio, PCM).
    for (size_t i = 0; i + 1 < m_types.size(); i += 2)
        for (size_t j = 0; j + 1 < pinPairs.size(); j += 2)
            if (Matches(m_types[i], pinPairs[j]) && Matches(m_types[i + 1], pinPairs[j + 1])) return true;
    return false;
}

// Stricter than CheckTypes: a pair of the candidate with GUID_NULL in either place is skipped, so
// only a fully named type counts. SortCandidates uses the result to break ties between equal
// merits.
bool CGraphFilter::CheckTypesExact(const std::vector<GUID>& pinPairs) const {
    for (size_t i = 0; i + 1 < m_types.size(); i += 2) {
        if (m_types[i] == GUID_NULL || m_types[i + 1] == GUID_NULL) continue;
        for (size_t j = 0; j + 1 < pinPairs.size(); j += 2)
            if (m_types[i] == pinPairs[j] && m_types[i + 1] == pinPairs[j + 1]) return true;
    }
    return false;
}

// Takes everything from the registration behind the moniker. The display name also serves as the
// name until ReadPropertyBag finds a friendly one.
CGraphRegFilter::CGraphRegFilter(IMoniker* moniker) : m_moniker(moniker) {
    if (!moniker) return;
    LPOLESTR display = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &display)) && display) {
        m_displayName = display;
        m_name = display;
        CoTaskMemFree(display);
        ReadPropertyBag();
    }
}

// The merit is applied last, so a caller's value overrides the registered one.
// kGraphMeritUseThreshold is the exception: passing it keeps whatever merit the registration gave.
CGraphRegFilter::CGraphRegFilter(const std::wstring& displayName, uint64_t merit)
    : m_displayName(displayName) {
    if (!displayName.empty()) {
        ComPtr<IBindCtx> bind;
        ULONG eaten = 0;
        if (SUCCEEDED(CreateBindCtx(0, &bind)) &&
            SUCCEEDED(MkParseDisplayName(bind, displayName.c_str(), &eaten, &m_moniker)) && m_moniker)
            ReadPropertyBag();
    }
    if (merit != kGraphMeritUseThreshold) m_merit = merit;
}

// Builds the candidate from registry keys alone and sets no moniker. Create therefore goes through
// CoCreateInstance, and a registered filter can be recognised as this one only by its class id.
CGraphRegFilter::CGraphRegFilter(const CLSID& clsid, uint64_t merit) {
    m_clsid = clsid;
    if (clsid == GUID_NULL) return;
    const std::wstring text = GuidToString(clsid);
    m_displayName = std::wstring(L"@device:sw:") + kLegacyCategoryText + L"\\" + text;
    std::wstring name;
    // The class's default value is a first choice of name; the FriendlyName of the filter's
    // Instance key, read next, replaces it when present.
    if (Yul::RegReadString(HKEY_CLASSES_ROOT, L"CLSID\\" + text, L"", name)) m_name = name;
    const std::wstring instance = std::wstring(L"CLSID\\") + kLegacyCategoryText + L"\\Instance\\" + text;
    if (Yul::RegReadString(HKEY_CLASSES_ROOT, instance, L"FriendlyName", name)) m_name = name;
    BYTE* blob = nullptr;
    DWORD size = 0;
    if (Yul::RegReadBinary(HKEY_CLASSES_ROOT, instance, L"FilterData", &blob, &size)) {
        // m_clsid must already be set at this point, because ExtractFilterData compares it when it
        // decides whether to raise the merit.
        ExtractFilterData(blob, size);
        std::free(blob);
    }
    if (merit != kGraphMeritUseThreshold) m_merit = merit;
}

CGraphRegFilter::~CGraphRegFilter() = default;

// Reads the name, the class id and the filter data in that order. ExtractFilterData looks at
// m_clsid, so the class id has to come before the data. A property that is missing or of another
// type leaves its member as it was.
void CGraphRegFilter::ReadPropertyBag() {
    ComPtr<IPropertyBag> bag;
    if (!m_moniker ||
        FAILED(m_moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                        reinterpret_cast<void**>(bag.GetAddressOf()))) ||
        !bag)
        return;
    VARIANT v;
    VariantInit(&v);
    // The type set before Read tells the property bag which type is wanted. VariantClear frees the
    // value and empties the variant, so it has to be set again before each Read.
    v.vt = VT_BSTR;
    if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
        m_name = v.bstrVal;
    VariantClear(&v);
    v.vt = VT_BSTR;
    if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal) {
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromString(v.bstrVal, &clsid))) m_clsid = clsid;
    }
    VariantClear(&v);
    v.vt = VT_ARRAY | VT_UI1;
    if (SUCCEEDED(bag->Read(L"FilterData", &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1) && v.parray) {
        void* data = nullptr;
        // Starting with upper below lower makes the array count as empty if the bounds cannot be
        // read. Both bounds are inclusive, hence the + 1 below: bounds 0 and 99 give 100 bytes.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(v.parray, 1, &lower);
        SafeArrayGetUBound(v.parray, 1, &upper);
        if (upper >= lower && SUCCEEDED(SafeArrayAccessData(v.parray, &data))) {
            ExtractFilterData(static_cast<const BYTE*>(data), static_cast<ULONG>(upper - lower + 1));
            SafeArrayUnaccessData(v.parray);
        }
    }
    VariantClear(&v);
}

// Fills the merit and the input pin types from a filter's registered data. The system's parser is
// tried first, and the manual reading below runs only when that gives no result. Output pins are
// passed over, as a candidate is chosen by what it can accept.
void CGraphRegFilter::ExtractFilterData(const BYTE* blob, ULONG length) {
    bool complete = false;
    ComPtr<IAMFilterData> parser;
    if (blob &&
        SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IAMFilterData,
                                   reinterpret_cast<void**>(parser.GetAddressOf()))) &&
        parser) {
        BYTE* out = nullptr;
        if (SUCCEEDED(parser->ParseFilterData(const_cast<BYTE*>(blob), length, &out)) && out) {
            // The parser returns a pointer to a pointer to the REGFILTER2, so one more dereference
            // is needed. The structure is freed with CoTaskMemFree once its types have been
            // copied.
            REGFILTER2* rf2 = *reinterpret_cast<REGFILTER2**>(out);
            if (rf2) {
                SetDirectShowMerit(m_merit, rf2->dwMerit);
                // A type entry without a major or minor type ends the reading of that pin's list;
                // types already added stay.
                auto addTypes = [&](const REGPINTYPES* types, UINT count) {
                    for (UINT i = 0; types && i < count; ++i) {
                        if (!types[i].clsMajorType || !types[i].clsMinorType) return;
                        AddType(*types[i].clsMajorType, *types[i].clsMinorType);
                    }
                };
                // Version 1 and version 2 describe pins with different structures: the first has a
                // bOutput field, the second a flag bit. The version must be tested before either
                // array is touched.
                if (rf2->dwVersion == 1 && rf2->rgPins) {
                    for (ULONG p = 0; p < rf2->cPins; ++p)
                        if (!rf2->rgPins[p].bOutput)
                            addTypes(rf2->rgPins[p].lpMediaType, rf2->rgPins[p].nMediaTypes);
                } else if (rf2->dwVersion == 2 && rf2->rgPins2) {
                    for (ULONG p = 0; p < rf2->cPins2; ++p)
                        if (!(rf2->rgPins2[p].dwFlags & REG_PINFLAG_B_OUTPUT))
                            addTypes(rf2->rgPins2[p].lpMediaType, rf2->rgPins2[p].nMediaTypes);
                }
                CoTaskMemFree(rf2);
                complete = true;
            }
        }
    }
    if (!complete && blob) {
        // Our own reading of the blob, stopping where a read would pass its end.
        complete = [&] {
            DWORD version = 0, merit = 0, pins = 0;
            // Only version 2 blobs are read by hand. Any other version leaves the merit and the
            // types untouched.
            if (!ReadDword(blob, length, 0, version) || version != 2) return false;
            if (!ReadDword(blob, length, 4, merit)) return false;
            SetDirectShowMerit(m_merit, merit);
            // The types are collected anew from here. If a later read fails, the merit and the
            // types gathered so far stay, but the merit adjustment at the end of the method is not
            // made.
            m_types.clear();
            if (!ReadDword(blob, length, 8, pins)) return false;
            // Pin records start at byte 16. Each has a 24-byte head, then 16 bytes for each type,
            // then 4 bytes for each medium; pos walks through them in that order.
            ULONG pos = 16;
            for (DWORD p = 0; p < pins; ++p) {
                DWORD flags = 0, typeCount = 0, mediumCount = 0, category = 0;
                // The four reads go up to the last field of the head, so when they succeed the
                // whole 24-byte head lies inside the blob and pos can step over it.
                if (!ReadDword(blob, length, pos + 4, flags) ||
                    !ReadDword(blob, length, pos + 12, typeCount) ||
                    !ReadDword(blob, length, pos + 16, mediumCount) ||
                    !ReadDword(blob, length, pos + 20, category))
                    return false;
                pos += 24;
                for (DWORD t = 0; t < typeCount; ++t) {
                    DWORD majorOffset = 0, subOffset = 0;
                    if (!ReadDword(blob, length, pos + 8, majorOffset) ||
                        !ReadDword(blob, length, pos + 12, subOffset))
                        return false;
                    pos += 16;
                    GUID major, minor;
                    // The GUIDs are stored apart from the records and found by offset. An offset
                    // that points back before the current position, or a GUID running past the
                    // end, drops that type alone: pos has already moved past its record, so the
                    // walk goes on.
                    if (majorOffset < pos || subOffset < pos ||
                        !ReadGuidAt(blob, length, majorOffset, major) ||
                        !ReadGuidAt(blob, length, subOffset, minor))
                        continue;
                    if (!(flags & REG_PINFLAG_B_OUTPUT)) AddType(major, minor);
                }
                // The pin's medium offsets follow its types.
                if (mediumCount > (length - std::min<ULONG>(pos, length)) / 4) return false;
                pos += mediumCount * 4;
            }
            return true;
        }();
    }
    // Raises this one class from 0x5FFFFF to 0x600001, from just below to just above 0x600000.
    // Only the exact registered value is raised; a merit given to a constructor is applied after
    // this and wins.
    if (complete && m_clsid == kRaisedMeritFilter && m_merit == 0x0000005FFFFF0000ull)
        m_merit = 0x0000006000010000ull;
}

HRESULT CGraphRegFilter::Create(IBaseFilter** filter, IUnknown** second) {
    if (second) *second = nullptr;
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (m_moniker) {
        HRESULT hr =
            m_moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
        // The filter's own class id replaces the one read from the registration, so later checks
        // by class, such as those in TryCandidates and InChain, use the class really created.
        if (SUCCEEDED(hr) && *filter) {
            CLSID clsid;
            if (SUCCEEDED((*filter)->GetClassID(&clsid))) m_clsid = clsid;
        }
        return hr;
    }
    if (m_clsid == GUID_NULL) return E_FAIL;
    return SUCCEEDED(CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                      reinterpret_cast<void**>(filter)))
               ? S_OK
               : E_FAIL;
}

// Returns the moniker with a reference the caller must release, or null when the candidate has
// none. CollectRegisteredCandidates takes the reference over with Attach.
IMoniker* CGraphRegFilter::GetMoniker() const {
    if (m_moniker) m_moniker->AddRef();
    return m_moniker.Get();
}

CGraphFileFilter::CGraphFileFilter(const CLSID& clsid, const std::vector<GUID>& types,
                                   const std::wstring& modulePath, const std::wstring& name, uint64_t merit)
    : m_modulePath(modulePath) {
    m_clsid = clsid;
    m_types = types;
    m_name = name;
    m_merit = merit;
}

HRESULT CGraphFileFilter::Create(IBaseFilter** filter, IUnknown** second) {
    if (second) *second = nullptr;
    if (!filter) return E_POINTER;
    *filter = nullptr;
    return CreateObjectFromModule(m_modulePath, m_clsid, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// ---------------------------------------------------------------- helpers

void GetPinTypePairs(IPin* pin, std::vector<GUID>& pairs) {
    // The result alternates major type and subtype without repeats, so its size is always even.
    // EnumMatchingFilters takes the same layout, with half the size as the number of types. A null
    // pin or a failed enumeration leaves it empty.
    pairs.clear();
    if (!pin) return;
    ComPtr<IEnumMediaTypes> e;
    if (FAILED(pin->EnumMediaTypes(&e)) || !e) return;
    AM_MEDIA_TYPE* mt = nullptr;
    while (e->Next(1, &mt, nullptr) == S_OK) {
        if (!mt) continue;
        bool seen = false;
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            if (pairs[i] == mt->majortype && pairs[i + 1] == mt->subtype) seen = true;
        if (!seen) {
            pairs.push_back(mt->majortype);
            pairs.push_back(mt->subtype);
        }
        DeleteMediaType(mt);
        mt = nullptr;
    }
}

namespace {

bool HasExcludedAudioSubtype(const std::vector<GUID>& pairs) {
    return std::any_of(pairs.begin(), pairs.end(), [](const GUID& g) { return IsExcludedAudioSubtype(g); });
}

// Rules out one case only: CLSID_DtvDvdAudioDecoder on a pin that offers encrypted DVD packs. A
// filter that cannot name its class is accepted.
bool IsFilterAcceptableForPin(IPin* pin, IBaseFilter* filter) {
    CLSID clsid;
    if (FAILED(filter->GetClassID(&clsid))) return true;
    if (clsid != CLSID_DtvDvdAudioDecoder) return true;
    std::vector<GUID> pairs;
    GetPinTypePairs(pin, pairs);
    for (size_t i = 0; i < pairs.size(); i += 2)
        if (pairs[i] == MEDIATYPE_DVD_ENCRYPTED_PACK) return false;
    return true;
}

struct SortFilter {
    CGraphFilter* filter;
    int exact;
};

// The candidates in trial order: higher merit first, then an exact type match
// before a match through GUID_NULL; and of two candidates of one class, the
// one made from a module file before the other, whatever their merits. The
// class rule is not an ordering of all candidates, so it is applied after a
// stable sort on the other two: each file candidate moves up to just before
// the first candidate of its class ahead of it.
std::vector<CGraphFilter*> SortCandidates(const std::vector<CGraphFilter*>& candidates,
                                          const std::vector<GUID>& pairs) {
    std::vector<SortFilter> items;
    // Exactness is worked out once for each candidate, so the sort compares plain numbers instead
    // of type lists.
    for (CGraphFilter* c : candidates)
        items.push_back({c, c->CheckTypesExact(pairs) ? 1 : 0});
    std::stable_sort(items.begin(), items.end(), [](const SortFilter& a, const SortFilter& b) {
        if (a.filter->GetMerit() != b.filter->GetMerit()) return a.filter->GetMerit() > b.filter->GetMerit();
        return a.exact > b.exact;
    });
    // Example: registered X with merit 9, registered Y with merit 5 and a file candidate of class
    // X with merit 3 end up as file X, registered X, Y. Moving an item forward shifts only entries
    // the outer loop has already visited, so none is missed.
    for (size_t i = 0; i < items.size(); ++i) {
        if (!dynamic_cast<CGraphFileFilter*>(items[i].filter)) continue;
        for (size_t j = 0; j < i; ++j) {
            if (items[j].filter->GetCLSID() == items[i].filter->GetCLSID() &&
                !dynamic_cast<CGraphFileFilter*>(items[j].filter)) {
                SortFilter moved = items[i];
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                items.insert(items.begin() + static_cast<std::ptrdiff_t>(j), moved);
                break;
            }
        }
    }
    std::vector<CGraphFilter*> sorted;
    for (auto& item : items)
        sorted.push_back(item.filter);
    return sorted;
}

} // namespace

// ---------------------------------------------------------------- builder

CGraphBuilder::CGraphBuilder(IGraphBuilder* graph) : m_graph(graph) {
    // The result is not checked here; RenderFilter and RenderPin return E_POINTER when there is no
    // mapper.
    CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2,
                     reinterpret_cast<void**>(m_mapper.GetAddressOf()));
}

CGraphBuilder::~CGraphBuilder() {
    ClearDeadEnds();
    DeleteOwnCandidates();
}

// Resets the stream counter together with the records, because each record is tied to a stream
// number and numbering starts again from 0.
void CGraphBuilder::ClearDeadEnds() {
    m_deadEnds.clear();
    m_stream = 0;
    m_unreadStream = false;
}

// Takes ownership. TryCandidates and m_chain hold raw pointers to these candidates while a render
// runs, so they must not be deleted before it returns.
void CGraphBuilder::AddOwnCandidate(std::unique_ptr<CGraphFilter> candidate) {
    if (candidate) m_own.push_back(std::move(candidate));
}

void CGraphBuilder::DeleteOwnCandidates() {
    m_own.clear();
}

HRESULT CGraphBuilder::RenderFile(const wchar_t* path) {
    if (!m_graph) return E_POINTER;
    ComPtr<IBaseFilter> source;
    HRESULT hr = m_graph->AddSourceFilter(path, path, &source);
    if (FAILED(hr)) return hr;
    if (!source) return hr;
    return RenderFilter(source);
}

// A pin is rendered only if it is an unconnected output whose name does not start with a tilde,
// the DirectShow mark for pins that should not be rendered automatically. QueryPinInfo adds a
// reference to the filter, which is released here.
bool CGraphBuilder::ShouldRenderPin(IPin* pin) {
    if (DirectionOf(pin) != PINDIR_OUTPUT || IsPinConnected(pin)) return false;
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return false;
    if (info.pFilter) info.pFilter->Release();
    return info.achName[0] != L'~';
}

// Renders each eligible output pin of the filter and calls RenderPin for it, which in turn calls
// back here for the filter it connects. This recursion builds the graph depth first, until it
// reaches filters with no output left to render.
HRESULT CGraphBuilder::RenderFilter(IBaseFilter* filter, const GraphFilterList* list) {
    if (!m_graph || !m_mapper || !filter) return E_POINTER;
    if (FAILED(AddFilter(filter, nullptr))) return E_FAIL;
    int tried = 0, succeeded = 0;
    for (auto& pin : PinsOf(filter)) {
        if (!ShouldRenderPin(pin)) continue;
        ++tried;
        HRESULT hr = RenderPin(pin, list);
        if (!FAILED(hr)) ++succeeded;
        // The stream number advances after each pin tried, whether or not it rendered, so each
        // branch has its own number in the dead end records.
        ++m_stream;
        if (hr == E_ABORT || m_abort) return E_ABORT;
    }
    // Nothing to render means the branch has reached its end, usually a renderer. Dead ends noted
    // for this stream on earlier attempts no longer matter and are dropped. S_FALSE is a success
    // code, so callers accept the branch.
    if (tried == 0) {
        m_deadEnds.erase(
            std::remove_if(m_deadEnds.begin(), m_deadEnds.end(),
                           [&](const std::unique_ptr<DeadEnd>& d) { return d->stream == m_stream; }),
            m_deadEnds.end());
        return S_FALSE;
    }
    // With 3 pins tried, 3 rendered give S_OK, 1 or 2 give VFW_S_PARTIAL_RENDER and none gives
    // VFW_E_CANNOT_RENDER. Partial is also a success code, so the caller keeps that filter and
    // tries no further candidate.
    if (succeeded == tried) return S_OK;
    return succeeded > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
}

// Tries five sources in turn and stops at the first that renders: the pin's own builder, cached
// filters, filters in the graph, then either the caller's list or the registered and own
// candidates. A given list replaces the last step entirely.
HRESULT CGraphBuilder::RenderPin(IPin* pin, const GraphFilterList* list) {
    if (!m_graph || !m_mapper || !pin) return E_POINTER;
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT || IsPinConnected(pin)) return E_UNEXPECTED;
    if (m_abort) return E_ABORT;

    // 1. The pin's own stream builder.
    ComPtr<IStreamBuilder> streamBuilder;
    if (SUCCEEDED(pin->QueryInterface(IID_IStreamBuilder,
                                      reinterpret_cast<void**>(streamBuilder.GetAddressOf()))) &&
        streamBuilder) {
        Snapshot snapshot = SnapshotFilters();
        if (SUCCEEDED(streamBuilder->Render(pin, m_graph))) return S_OK;
        // Backout lets the builder undo its own work; RemoveFiltersNotIn then takes out filters it
        // left behind, so the next step starts from the graph as it was.
        streamBuilder->Backout(pin, m_graph);
        RemoveFiltersNotIn(snapshot);
    }

    // Stays true only while no filter has connected to this pin. Once one connects, a failure lies
    // further down the branch, and the pin that failed there makes its own record.
    bool deadEnd = true;
    // 2. Filters in the graph's cache.
    ComPtr<IGraphConfig> config;
    if (SUCCEEDED(
            m_graph->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(config.GetAddressOf()))) &&
        config) {
        // Copied out first because the loop below takes filters out of the cache and puts them
        // back, which would disturb the enumeration.
        std::vector<ComPtr<IBaseFilter>> cached;
        ComPtr<IEnumFilters> e;
        if (SUCCEEDED(config->EnumCacheFilter(&e)) && e) {
            ComPtr<IBaseFilter> f;
            while (e->Next(1, &f, nullptr) == S_OK)
                cached.push_back(f);
        }
        for (auto& f : cached) {
            Snapshot snapshot = SnapshotFilters();
            // The filter leaves the cache before it is connected, as ConnectFilter adds it to the
            // graph. After a failure it goes back to the cache, and whatever its branch added is
            // removed.
            config->RemoveFilterFromCache(f);
            if (SUCCEEDED(ConnectFilter(pin, f, nullptr))) {
                deadEnd = false;
                HRESULT hr = RenderFilter(f, list);
                if (!FAILED(hr)) return hr;
            }
            config->AddFilterToCache(f);
            RemoveFiltersNotIn(snapshot);
        }
    }

    // 3. Filters already in the graph.
    {
        // A copy is needed here too: rendering through one of these filters may add others to the
        // graph and invalidate the enumerator.
        std::vector<ComPtr<IBaseFilter>> present;
        ComPtr<IEnumFilters> e;
        if (SUCCEEDED(m_graph->EnumFilters(&e)) && e) {
            ComPtr<IBaseFilter> f;
            while (e->Next(1, &f, nullptr) == S_OK)
                present.push_back(f);
        }
        for (auto& f : present) {
            if (m_abort) return E_ABORT;
            if (SUCCEEDED(ConnectFilter(pin, f, nullptr))) {
                deadEnd = false;
                HRESULT hr = RenderFilter(f, list);
                if (!FAILED(hr)) return hr;
            }
        }
    }

    // 4. The caller's own candidates only.
    if (list) return RenderWithList(pin, list);

    // 5. Registered filters and the own candidates, by merit.
    std::vector<GUID> pairs;
    GetPinTypePairs(pin, pairs);
    std::vector<CGraphFilter*> candidates;
    CollectRegisteredCandidates(pairs, candidates);
    for (auto& own : m_own) {
        // An own candidate below the threshold is never tried here, yet
        // CollectRegisteredCandidates still drops the registered filter it matches. Giving an own
        // candidate a low merit therefore blocks that filter altogether.
        if (own->GetMerit() < kGraphMeritUseThreshold) continue;
        if (std::find(m_chain.begin(), m_chain.end(), own.get()) != m_chain.end()) continue;
        if (!own->CheckTypes(pairs)) continue;
        // Marks the candidate as borrowed from m_own, so the cleanup below does not delete it. It
        // is a count rather than a flag because RenderPin recurses, and an inner call may borrow a
        // candidate that an outer call still holds.
        own->m_extraOwners += 1;
        candidates.push_back(own.get());
    }
    std::vector<CGraphFilter*> sorted = SortCandidates(candidates, pairs);
    HRESULT hr = TryCandidates(pin, sorted, pairs, deadEnd, list);
    // Runs over the unsorted list, which holds the same pointers as the sorted one. Borrowed
    // candidates lose the count this call added; registered ones, created for this call and
    // released from their unique_ptr, are deleted.
    for (CGraphFilter* c : candidates) {
        if (c->m_extraOwners > 0)
            c->m_extraOwners -= 1;
        else
            delete c;
    }
    if (deadEnd) RecordDeadEnd(pin);
    return hr;
}

void CGraphBuilder::CollectRegisteredCandidates(const std::vector<GUID>& pairs,
                                                std::vector<CGraphFilter*>& out) {
    if (pairs.empty() || !m_mapper) return;
    ComPtr<IEnumMoniker> e;
    // Asks for filters with an input pin that takes one of the pairs, wildcards allowed. 0x200001
    // is one above MERIT_DO_NOT_USE, so filters registered as not for automatic use are left out.
    if (FAILED(m_mapper->EnumMatchingFilters(&e, 0, FALSE, 0x200001, TRUE,
                                             static_cast<DWORD>(pairs.size() / 2), pairs.data(), nullptr,
                                             nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr)) ||
        !e)
        return;
    const bool excludedAudio = HasExcludedAudioSubtype(pairs);
    ComPtr<IMoniker> moniker;
    while (e->Next(1, &moniker, nullptr) == S_OK) {
        auto candidate = std::make_unique<CGraphRegFilter>(moniker.Get());
        const CLSID clsid = candidate->GetCLSID();
        if (clsid == CLSID_DtvDvdAudioDecoder && excludedAudio) continue;
        // An own candidate takes the place of the registered filter it stands for, whether they
        // match by moniker or by class. Otherwise the filter would be tried twice, once with the
        // registered merit instead of the chosen one.
        bool suppressed = false;
        for (auto& own : m_own) {
            auto* reg = dynamic_cast<CGraphRegFilter*>(own.get());
            if (!reg) continue;
            ComPtr<IMoniker> ownMoniker;
            ownMoniker.Attach(reg->GetMoniker());
            if ((ownMoniker && ownMoniker->IsEqual(moniker) == S_OK) ||
                (reg->GetCLSID() != GUID_NULL && reg->GetCLSID() == clsid)) {
                suppressed = true;
                break;
            }
        }
        // Leaving out classes already in the chain stops a filter from being fed its own output
        // again, which could otherwise go on without end for a filter whose output type it also
        // accepts.
        if (suppressed || InChain(clsid)) continue;
        out.push_back(candidate.release());
    }
}

bool CGraphBuilder::InChain(const CLSID& clsid) const {
    return std::any_of(m_chain.begin(), m_chain.end(),
                       [&](CGraphFilter* c) { return c->GetCLSID() == clsid; });
}

// Creates each candidate in order, adds it to the graph, connects it and renders its outputs. The
// first whose whole branch succeeds, even partly, is kept; a failed one is removed with everything
// its branch added.
HRESULT CGraphBuilder::TryCandidates(IPin* pin, const std::vector<CGraphFilter*>& candidates,
                                     const std::vector<GUID>& pairs, bool& deadEnd,
                                     const GraphFilterList* list) {
    HRESULT result = E_FAIL;
    for (CGraphFilter* candidate : candidates) {
        if (m_abort) return E_ABORT;
        // These two classes end the search: the graph manager's result is returned as it is, and
        // candidates ranked lower are not tried.
        if (candidate->GetCLSID() == kRenderThroughGraph1 || candidate->GetCLSID() == kRenderThroughGraph2)
            return m_graph->Render(pin);
        ComPtr<IBaseFilter> filter;
        ComPtr<IUnknown> second;
        if (FAILED(candidate->Create(&filter, &second)) || !filter) continue;
        // Taken before the candidate is added, so the cleanup can tell the filters of this attempt
        // from those that were there before.
        Snapshot snapshot = SnapshotFilters();
        const std::wstring name = candidate->GetName();
        if (FAILED(AddFilter(filter, name.c_str()))) continue;

        const CLSID clsid = candidate->GetCLSID();
        // Both decoder settings are made before the filter is connected, so that they are in place
        // when its output types are negotiated. A filter without the interface simply goes on with
        // its defaults.
        if (clsid == CLSID_DMOWrapperFilter) {
            ComPtr<IPropertyBag> bag;
            if (SUCCEEDED(
                    filter->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()))) &&
                bag) {
                VARIANT v;
                VariantInit(&v);
                v.vt = VT_BOOL;
                v.boolVal = VARIANT_TRUE;
                bag->Write(L"_HIRESOUTPUT", &v);
            }
        } else if (clsid == CLSID_DtvDvdAudioDecoder) {
            ComPtr<vek::engine::ICodecAPI> codec;
            if (SUCCEEDED(filter->QueryInterface(vek::engine::IID_ICodecAPI,
                                                 reinterpret_cast<void**>(codec.GetAddressOf()))) &&
                codec) {
                VARIANT v;
                VariantInit(&v);
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(vek::engine::kPcmStereoAutoText);
                codec->SetValue(&vek::engine::CODECAPI_AVDecCommonOutputFormat, &v);
                // Also frees the string allocated above, which the variant owns.
                VariantClear(&v);
            }
        }

        result = E_FAIL;
        bool connected = false;
        // A pin with a single stream type of known subtype is first connected with that type
        // spelled out. If the filter refuses, the connection is tried again below with no type,
        // leaving the pins to agree on one.
        if (pairs.size() == 2 && pairs[0] == MEDIATYPE_Stream && pairs[1] != GUID_NULL) {
            CMediaType typed;
            typed.majortype = MEDIATYPE_Stream;
            typed.subtype = pairs[1];
            typed.formattype = FORMAT_None;
            typed.bFixedSizeSamples = TRUE;
            typed.lSampleSize = 1;
            result = ConnectFilter(pin, filter, &typed);
            connected = SUCCEEDED(result);
        }
        if (!connected) connected = SUCCEEDED(ConnectFilter(pin, filter, nullptr));
        if (connected) {
            deadEnd = false;
            // RenderFilter advances m_stream for each output it tries. From stream 2, a candidate
            // that fails after two outputs has moved it to 4; restoring 2 lets the next candidate
            // number its branch the same way. After a success the advanced number stays.
            const int savedStream = m_stream;
            // While the candidate's outputs are rendered it sits on the chain. InChain reads the
            // chain to avoid repeats and RecordDeadEnd to write the path, so each push needs its
            // pop before any return.
            m_chain.push_back(candidate);
            result = RenderFilter(filter, list);
            m_chain.pop_back();
            if (!FAILED(result)) return result;
            m_stream = savedStream;
            // An abort stops the search rather than moving on to the next candidate, but this
            // candidate's filters are still removed first.
            if (result == E_ABORT) {
                m_graph->RemoveFilter(filter);
                RemoveFiltersNotIn(snapshot);
                return E_ABORT;
            }
        }
        m_graph->RemoveFilter(filter);
        RemoveFiltersNotIn(snapshot);
    }
    return result;
}

// The list is not filtered by type: the pairs only decide the order, and a candidate that cannot
// take the pin fails when it is connected. The list keeps ownership, so nothing is deleted here.
HRESULT CGraphBuilder::RenderWithList(IPin* pin, const GraphFilterList* list) {
    if (!pin || !list) return E_FAIL;
    std::vector<CGraphFilter*> candidates;
    for (auto& c : *list)
        if (c) candidates.push_back(c.get());
    std::vector<GUID> pairs;
    GetPinTypePairs(pin, pairs);
    std::vector<CGraphFilter*> sorted = SortCandidates(candidates, pairs);
    bool deadEnd = true;
    HRESULT hr = TryCandidates(pin, sorted, pairs, deadEnd, list);
    if (deadEnd) RecordDeadEnd(pin);
    return hr;
}

// Connects the pin to the first free input that accepts it. ConnectDirect puts no filters in
// between, so choosing intermediate filters stays with this class. The filter remains in the graph
// after a failure, and removing it is left to the caller.
HRESULT CGraphBuilder::ConnectFilter(IPin* pin, IBaseFilter* filter, const AM_MEDIA_TYPE* type) {
    if (!pin || !filter) return E_INVALIDARG;
    if (FAILED(AddFilter(filter, nullptr)) || !IsFilterAcceptableForPin(pin, filter)) return E_FAIL;
    for (auto& input : PinsOf(filter)) {
        if (DirectionOf(input) != PINDIR_INPUT || IsPinConnected(input)) continue;
        if (SUCCEEDED(m_graph->ConnectDirect(pin, input, type))) return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT CGraphBuilder::AddFilter(IBaseFilter* filter, const wchar_t* name) {
    if (!m_graph || !filter) return E_POINTER;
    {
        ComPtr<IEnumFilters> e;
        if (SUCCEEDED(m_graph->EnumFilters(&e)) && e) {
            ComPtr<IBaseFilter> f;
            while (e->Next(1, &f, nullptr) == S_OK)
                if (f.Get() == filter) return S_OK;
        }
    }
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) return E_FAIL;
    if (info.pGraph) {
        // QueryFilterInfo adds a reference to the graph it reports, which has to be given back.
        info.pGraph->Release();
        return S_OK;
    }
    std::wstring chosen;
    if (name && *name) {
        chosen = name;
    } else {
        // Without a given name, a source filter is named after its open file and any other filter
        // after its class id, with a fixed text if that is unknown too.
        ComPtr<IFileSourceFilter> source;
        LPOLESTR file = nullptr;
        if (SUCCEEDED(filter->QueryInterface(IID_IFileSourceFilter,
                                             reinterpret_cast<void**>(source.GetAddressOf()))) &&
            source && SUCCEEDED(source->GetCurFile(&file, nullptr)) && file) {
            chosen = file;
        }
        if (file) CoTaskMemFree(file);
        if (chosen.empty()) {
            const CLSID clsid = FilterClassId(filter);
            chosen = clsid == GUID_NULL ? L"Unknown Filter" : GuidToString(clsid);
        }
    }
    return SUCCEEDED(m_graph->AddFilter(filter, chosen.c_str())) ? S_OK : E_FAIL;
}

// Notes the filters by address only, for comparison in RemoveFiltersNotIn.
CGraphBuilder::Snapshot CGraphBuilder::SnapshotFilters() {
    Snapshot snapshot;
    ComPtr<IEnumFilters> e;
    if (!m_graph || FAILED(m_graph->EnumFilters(&e)) || !e) return snapshot;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK)
        snapshot.push_back(f.Get());
    return snapshot;
}

void CGraphBuilder::RemoveFiltersNotIn(const Snapshot& snapshot) {
    if (!m_graph) return;
    ComPtr<IEnumFilters> e;
    if (FAILED(m_graph->EnumFilters(&e)) || !e) return;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK) {
        if (std::find(snapshot.begin(), snapshot.end(), f.Get()) != snapshot.end()) continue;
        m_graph->RemoveFilter(f);
        // Removing a filter puts the enumerator out of step with the graph, so it starts again
        // from the beginning. Filters in the snapshot are passed over again on each round.
        e->Reset();
    }
}

// Notes a pin that nothing could be connected to, with its filter, media types and the way there.
// Some pins are left out on purpose: those offering no types, DVD subpictures, and certain
// single-type pins reached before any candidate was used.
void CGraphBuilder::RecordDeadEnd(IPin* pin) {
    auto record = std::make_unique<DeadEnd>();
    record->stream = m_stream;
    PIN_INFO info{};
    if (SUCCEEDED(pin->QueryPinInfo(&info))) {
        record->pinName = info.achName;
        if (info.pFilter) {
            record->filterName = FilterName(info.pFilter);
            info.pFilter->Release();
        }
    }
    record->mediaTypes = GetPinMediaTypes(pin);
    if (record->mediaTypes.empty()) return;
    const CMediaType& first = record->mediaTypes.front();
    if (first.majortype == MEDIATYPE_Video && first.subtype == MEDIASUBTYPE_DVD_SUBPICTURE) return;
    // An empty chain means no candidate has been connected on the way to this pin. A raw stream
    // there means the content itself was not recognised, which is reported through m_unreadStream
    // instead of a dead end record.
    if (m_chain.empty() && record->mediaTypes.size() == 1 &&
        (first.majortype == MEDIATYPE_Stream ||
         (first.majortype == MEDIATYPE_Text && first.subtype == GUID_NULL) ||
         first.majortype == MEDIATYPE_Subtitle)) {
        if (first.majortype == MEDIATYPE_Stream) m_unreadStream = true;
        return;
    }
    // The path starts with the stream and goes on with the chained candidates from first to last,
    // for example "Stream 1", then a splitter's name, then a decoder's.
    record->path.push_back((boost::wformat(L"Stream %d") % m_stream).str());
    for (CGraphFilter* c : m_chain)
        record->path.push_back(c->GetName());
    m_deadEnds.push_back(std::move(record));
}
