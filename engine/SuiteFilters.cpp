// The suite filters, the module cache and the filter and pin utilities.

#include "engine/SuiteFilters.h"

#include "platform/core/Folders.h"
#include "platform/core/Module.h"
#include "platform/dshow/DeviceMoniker.h"
#include "platform/text/Compare.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

using vek::ComPtr;

namespace {

constexpr int HexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}
// Reads the digits from the most significant on, so "1F" gives 1 * 16 + 15 = 31. HexDigit does not
// check its character, so the positions passed in must hold hexadecimal digits.
constexpr uint32_t HexAt(const char* s, int pos, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i)
        v = v * 16 + HexDigit(s[pos + i]);
    return v;
}
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as written in the table of types.
constexpr GUID G(const char (&s)[39]) {
    GUID g{};
    g.Data1 = HexAt(s, 1, 8);
    g.Data2 = static_cast<uint16_t>(HexAt(s, 10, 4));
    g.Data3 = static_cast<uint16_t>(HexAt(s, 15, 4));
    g.Data4[0] = static_cast<uint8_t>(HexAt(s, 20, 2));
    g.Data4[1] = static_cast<uint8_t>(HexAt(s, 22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<uint8_t>(HexAt(s, 25 + 2 * i, 2));
    return g;
}

// Indexed directly by the type code, so the rows must stay in the order of SuiteFilterType; a new
// type needs its row at the matching place. The iid is what the caller's pointer receives: row 3
// yields its own interface and not an IBaseFilter. The last row has no COM fallback, so that
// filter comes from its module file or not at all.
const SuiteFilterInfo kSuiteFilters[SuiteFilterTypeCount] = {
    {L"yvf.ax", G("{4248B616-E69E-446D-B060-74DE04FC6E51}"), IID_IBaseFilter, true},
    {L"yaf.ax", G("{7CA92689-F7AA-4067-B7EE-8693FB265085}"), IID_IBaseFilter, true},
    {L"Feedmill.ax", G("{9F9A1391-B0B9-4A28-9AF8-DB123B24AFAD}"), IID_IBaseFilter, true},
    {L"yrfu.ax", G("{521BCF17-7FA4-434D-A46B-EC6F17298C64}"), G("{5AC38EBD-D689-41B9-95BA-213EC2F12698}"),
     true},
    {L"ysfu.ax", G("{07D8B782-BC02-485B-8B45-0C6073127B2B}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{5A9841E4-3164-48AB-B54F-633A792FB047}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{6BA9DD10-09B9-4C8B-89A8-8AC445601214}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{8B359726-D939-41A8-8CBD-69A27675D978}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{4A9A79B3-6EAA-46AE-B024-5918C04C169E}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{0D84C574-0C1D-466C-9D7B-49FD7BBF6E87}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{4D40E319-013F-4F5C-900D-25EA9C1FF16D}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{9794BD42-281E-45EE-94CC-70A260E407B5}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{D18284FE-DE51-4F33-A9BB-A8D3AE4B66BB}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{4CDD9B3E-1D8E-48DE-8B5B-80AFADCB8CA1}"), IID_IBaseFilter, true},
    {L"ysfu.ax", G("{C846F6AA-63EE-42CB-AB73-229BE6A795AA}"), IID_IBaseFilter, true},
    {L"ynf.ax", G("{C082574C-A604-44FA-B48A-CA81C9C0CE4F}"), IID_IBaseFilter, true},
    {L"ynf.ax", G("{6C331DF9-3CD0-4069-8D97-CE8BAC4A4ED9}"), IID_IBaseFilter, true},
    {L"ynf.ax", G("{8A0EA5AD-BE4D-46CD-8C64-7DCCE4F66B87}"), IID_IBaseFilter, true},
    {L"ynf.ax", G("{4DE7B7BF-C22F-4584-A0AB-0AA4559B2E36}"), IID_IBaseFilter, true},
    {L"ynf.ax", G("{8C257F7E-D974-480A-83EF-D6B525065A00}"), IID_IBaseFilter, true},
    {L"ynf.ax", G("{B751D245-0DAA-469E-96BB-D4E0567C46F5}"), IID_IBaseFilter, true},
    {L"CaptionMixer.dll", G("{37578ECC-3514-41B2-9B91-C74F87E67FE0}"), IID_IBaseFilter, false},
};

struct ModuleRecord {
    // One loaded module. The record owns one library reference, which FreeFilterModules gives
    // back.
    std::wstring path;
    HMODULE module = nullptr;
    // The class whose creation loaded the module; later objects from a cached module add no
    // record. GetModulePathOfFilter searches by it.
    CLSID clsid = GUID_NULL;
};

// Appended from the two parallel creation tasks at once and read by both:
// every access holds the lock, so that a record is read only once it is
// whole. Only grows until FreeFilterModules.
struct ModuleCacheState {
    // Taken shared for lookups and counting, exclusively for appending and for emptying the list.
    // It is not recursive, so no function may call another one that takes it while holding it.
    std::shared_mutex lock;
    std::vector<ModuleRecord> records;
};
// The state is allocated once and never deleted, so it stays usable while static objects are being
// destroyed at exit. The static's initialisation is thread-safe, so parallel first calls get the
// same cache.
ModuleCacheState& ModuleCache() {
    static auto* cache = new ModuleCacheState;
    return *cache;
}

// The handle comes back without a reference of its own: the cache's reference keeps the module
// loaded, so a caller must not free it.
HMODULE FindCachedModule(const std::wstring& path) {
    auto& cache = ModuleCache();
    std::shared_lock guard(cache.lock);
    for (const ModuleRecord& record : cache.records)
        if (record.module && _wcsicmp(record.path.c_str(), path.c_str()) == 0) return record.module;
    return nullptr;
}

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

} // namespace

const SuiteFilterInfo* GetSuiteFilterInfo(int type) {
    if (type < 0 || type >= SuiteFilterTypeCount) return nullptr;
    return &kSuiteFilters[type];
}

namespace {
std::mutex g_moduleFolderLock;
std::wstring g_moduleFolder; // empty: the program folder
} // namespace

// The folder is put straight before the file name, so it must end with its separator. The cache is
// keyed by the full path, so after a change of folder a module is loaded anew from the new place,
// while those already cached stay loaded.
void SetSuiteModuleFolder(const std::wstring& folder) {
    std::lock_guard lock(g_moduleFolderLock);
    g_moduleFolder = folder;
}

std::wstring SuiteModulePath(const wchar_t* moduleFile) {
    {
        // The inner scope drops the lock before ProgramFolder is called.
        std::lock_guard lock(g_moduleFolderLock);
        if (!g_moduleFolder.empty()) return g_moduleFolder + moduleFile;
    }
    return vek::ProgramFolder() + moduleFile;
}

// Tries the module file first and COM registration second. An object made by COM gets no record in
// the module cache, so GetModulePathOfFilter does not find its class unless a module load recorded
// it.
bool CreateSuiteFilter(void** out, int type) {
    if (!out) return false;
    // The old value is read here, so the caller must set the pointer to null before the first
    // call.
    if (*out) return true;
    const SuiteFilterInfo* info = GetSuiteFilterInfo(type);
    if (!info) return false;
    HRESULT hr = CreateObjectFromModule(SuiteModulePath(info->moduleFile), info->clsid, info->iid, out);
    // Any failure leads here, a missing module file as well as a class the module refuses.
    if (FAILED(hr) && info->comFallback) {
        void* object = nullptr;
        hr = CoCreateInstance(info->clsid, nullptr, CLSCTX_ALL, info->iid, &object);
        if (SUCCEEDED(hr)) *out = object;
    }
    // Only an object counts: a class registered nowhere gives an error other
    // than E_FAIL and no object, which callers must not take for a filter.
    if (FAILED(hr) && *out) {
        static_cast<IUnknown*>(*out)->Release();
        *out = nullptr;
    }
    return *out != nullptr;
}

// On success *out holds an object whose code lives in the module, which is why the module is then
// kept loaded. On failure *out is null, and a module loaded by this call is released again.
HRESULT CreateObjectFromModule(const std::wstring& path, REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HMODULE module = FindCachedModule(path);
    const bool cached = module != nullptr;
    // The lock is not held during loading, so two tasks may load the same path at once and both
    // append a record. Each record then owns its own reference, and FreeFilterModules releases
    // both.
    if (!module) module = CoLoadLibrary(const_cast<LPOLESTR>(path.c_str()), TRUE);
    if (!module) return E_FAIL;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        // Only a reference taken by this call may be given back; that of a cached module belongs
        // to its record.
        if (!cached) CoFreeLibrary(module);
        return E_FAIL;
    }
    // The module is first asked for the wanted interface directly. If it answers with an error or
    // with no object, it is asked for its class factory, which then creates the object.
    HRESULT hr = getClassObject(clsid, riid, out);
    if (FAILED(hr) || !*out) {
        *out = nullptr;
        // The factory is scoped to this block so that it is released before the module can be
        // freed below; its code lives in that module.
        ComPtr<IClassFactory> factory;
        hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
        if (SUCCEEDED(hr) && factory) {
            hr = factory->CreateInstance(nullptr, riid, out);
            // A success code without an object becomes an error here and in the next branch, so
            // from here on a successful hr means that *out is set.
            if (SUCCEEDED(hr) && !*out) hr = E_NOINTERFACE;
        } else if (SUCCEEDED(hr)) {
            hr = E_FAIL;
        }
    }
    if (FAILED(hr)) {
        *out = nullptr;
        if (!cached) CoFreeLibrary(module);
        return hr;
    }
    // Recorded only after an object was delivered, so a module that failed never enters the cache.
    if (!cached) {
        try {
            auto& cache = ModuleCache();
            std::unique_lock guard(cache.lock);
            cache.records.push_back(ModuleRecord{path, module, clsid});
        } catch (const std::bad_alloc&) {
            // Not cached: the module stays loaded by its own reference.
        }
    }
    return hr;
}

// Objects made from the modules must be released before this call, because their code is unloaded
// with the module.
void FreeFilterModules() {
    auto& cache = ModuleCache();
    std::vector<ModuleRecord> records;
    {
        std::unique_lock guard(cache.lock);
        // The list is taken out under the lock and the libraries are freed after it, so code that
        // runs while a module unloads does not meet a held lock.
        records.swap(cache.records);
    }
    for (const ModuleRecord& record : records)
        if (record.module) CoFreeLibrary(record.module);
}

size_t CachedFilterModuleCount() {
    auto& cache = ModuleCache();
    std::shared_lock guard(cache.lock);
    return cache.records.size();
}

// Despite its name it delivers a property page object, not a path: the filter's class leads to the
// cached module, and that module is asked for the page class. E_FAIL when no record carries the
// filter's class.
HRESULT GetModulePathOfFilter(IPersist* filter, REFCLSID pageClsid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!filter) return E_FAIL;
    CLSID clsid = GUID_NULL;
    if (FAILED(filter->GetClassID(&clsid))) return E_FAIL;
    std::wstring path;
    {
        // The path is copied and the lock dropped before CreateObjectFromModule, which takes the
        // same lock again to look the module up.
        auto& cache = ModuleCache();
        std::shared_lock guard(cache.lock);
        for (const ModuleRecord& record : cache.records)
            if (record.module && record.clsid == clsid) {
                path = record.path;
                break;
            }
    }
    if (path.empty()) return E_FAIL;
    return CreateObjectFromModule(path, pageClsid, IID_IPropertyPage, out);
}

bool CreateFilterFromDisplayName(const std::wstring& displayName, IBaseFilter** filter, std::wstring* name) {
    if (name) name->clear();
    if (!filter) return false;
    *filter = nullptr;
    ComPtr<IBindCtx> bind;
    if (FAILED(CreateBindCtx(0, &bind))) return false;
    ComPtr<IMoniker> moniker;
    ULONG eaten = 0;
    if (MkParseDisplayName(bind, displayName.c_str(), &eaten, &moniker) != S_OK || !moniker) return false;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter))) ||
        !*filter)
        return false;
    ComPtr<IPropertyBag> bag;
    // The filter exists by now, so a name that cannot be read leaves the text empty and the result
    // still true.
    if (name && SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                 reinterpret_cast<void**>(bag.GetAddressOf())))) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
            *name = v.bstrVal;
        VariantClear(&v);
    }
    return true;
}

// ---- pin utilities ----

namespace {

// Calls f for one pin after another until f returns false. The pin is only lent for the call. A
// null filter, or one that gives no enumerator, has no pins to visit.
template <class F> void ForEachPin(IBaseFilter* filter, F&& f) {
    if (!filter) return;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        if (!f(pin.Get())) return;
    }
}

PIN_DIRECTION DirectionOf(IPin* pin) {
    PIN_DIRECTION d = PINDIR_INPUT;
    // The value -1 equals neither direction, so a pin whose direction cannot be read is passed
    // over by the comparisons with input or output.
    if (FAILED(pin->QueryDirection(&d))) return static_cast<PIN_DIRECTION>(-1);
    return d;
}

bool IsConnected(IPin* pin) {
    ComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
}

} // namespace

HRESULT FindFilterPin(IBaseFilter* filter, PIN_DIRECTION direction, int index, IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (!filter) return E_POINTER;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr) || !pins) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IPin> p;
    int n = 0;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        if (DirectionOf(p) != direction) continue;
        // Only pins of the wanted direction are counted, from 0: with the pins in, out, out, the
        // output index 1 gives the third pin. A negative index matches nothing and ends in E_FAIL.
        if (n++ == index) {
            *pin = p.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

IPin* GetFirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IPin> pin;
    if (FAILED(FindFilterPin(filter, direction, 0, &pin))) return nullptr;
    return pin.Get(); // the filter keeps its pin alive
}

IPin* GetUpstreamPin(IBaseFilter* filter, IPin* pin) {
    IPin* result = nullptr;
    auto take = [&](IPin* input) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(input->ConnectedTo(&peer)) && peer) {
            result = peer.Get(); // the upstream filter keeps its pin alive
            return true;
        }
        return false;
    };
    // With a pin given, only that pin is looked at and the filter is not used.
    if (pin) {
        take(pin);
        return result;
    }
    // The visitor returns false, which stops the walk, at the first input pin that has a peer;
    // unconnected inputs are passed over.
    ForEachPin(filter, [&](IPin* p) { return !(DirectionOf(p) == PINDIR_INPUT && take(p)); });
    return result;
}

// One pin decides: the first input or, without inputs, the first output. Further pins are not
// looked at, and a filter without pins counts as unconnected.
bool IsFilterUnconnected(IBaseFilter* filter) {
    IPin* pin = GetFirstPin(filter, PINDIR_INPUT);
    if (!pin) pin = GetFirstPin(filter, PINDIR_OUTPUT);
    if (!pin) return true;
    return !IsConnected(pin);
}

GUID ConnectionMajorType(IPin* pin) {
    if (!pin) return GUID_NULL;
    AM_MEDIA_TYPE mt{};
    if (FAILED(pin->ConnectionMediaType(&mt))) return GUID_NULL;
    GUID major = mt.majortype;
    // Frees the format block that came with the type; the major type has been copied out before.
    FreeMediaType(mt);
    return major;
}

// Looks at the first input and the first output, which must both be connected. A null outputMajor
// expects the input's type on the output too; a null inputMajor skips the comparison, so being
// connected is enough.
bool HasConnectedMajorTypes(IBaseFilter* filter, const GUID* inputMajor, const GUID* outputMajor) {
    IPin* in = GetFirstPin(filter, PINDIR_INPUT);
    IPin* out = GetFirstPin(filter, PINDIR_OUTPUT);
    if (!in || !out) return false;
    AM_MEDIA_TYPE a{}, b{};
    if (FAILED(in->ConnectionMediaType(&a))) return false;
    if (FAILED(out->ConnectionMediaType(&b))) {
        // The first type was already filled in, so its format block must be freed on this way out
        // as well.
        FreeMediaType(a);
        return false;
    }
    bool ok = true;
    if (inputMajor) {
        const GUID& wantOut = outputMajor ? *outputMajor : *inputMajor;
        ok = a.majortype == *inputMajor && b.majortype == wantOut;
    }
    FreeMediaType(a);
    FreeMediaType(b);
    return ok;
}

int CountPinsByDirection(IBaseFilter* filter, PIN_DIRECTION direction) {
    int n = 0;
    ForEachPin(filter, [&](IPin* p) {
        if (DirectionOf(p) == direction) ++n;
        return true;
    });
    return n;
}

// A renderer here has at least one input and no output. With a major type given, its first input
// must also be connected with that type; with null, the pins alone decide.
bool IsRendererOfMajorType(IBaseFilter* filter, const GUID* major) {
    if (CountPinsByDirection(filter, PINDIR_INPUT) == 0 || CountPinsByDirection(filter, PINDIR_OUTPUT) != 0)
        return false;
    if (!major) return true;
    IPin* in = GetFirstPin(filter, PINDIR_INPUT);
    AM_MEDIA_TYPE mt{};
    if (FAILED(in->ConnectionMediaType(&mt))) return false;
    bool ok = mt.majortype == *major;
    FreeMediaType(mt);
    return ok;
}

namespace {

// Hands the first match in the graph's enumeration order to the caller, with its reference. The
// graph is used unchecked, so callers test it for null first.
template <class F> HRESULT FindFilter(IFilterGraph* graph, IBaseFilter** out, F&& matches) {
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)) || !filters) return E_FAIL;
    ComPtr<IBaseFilter> f;
    while (filters->Next(1, &f, nullptr) == S_OK) {
        if (matches(f.Get())) {
            *out = f.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

} // namespace

HRESULT FindRendererByMajorType(IGraphBuilder* graph, const GUID* major, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!graph) return E_NOINTERFACE;
    // IsRendererOfMajorType would take null as "any type"; here a type is required.
    if (!major) return E_POINTER;
    return FindFilter(graph, filter, [&](IBaseFilter* f) { return IsRendererOfMajorType(f, major); });
}

HRESULT FindSourceFilter(IFilterGraph* graph, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!graph) return E_FAIL;
    return FindFilter(graph, filter, [](IBaseFilter* f) {
        return CountPinsByDirection(f, PINDIR_OUTPUT) > 0 && CountPinsByDirection(f, PINDIR_INPUT) == 0;
    });
}

// Accepts a filter with outputs that has either no input at all or exactly one input, connected
// with one of the two major types below. An unconnected input reads as GUID_NULL and so does not
// match.
HRESULT FindSplitterFilter(IFilterGraph* graph, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!graph) return E_FAIL;
    static constexpr GUID kDvMajor = {
        0x73766169, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    return FindFilter(graph, filter, [](IBaseFilter* f) {
        if (CountPinsByDirection(f, PINDIR_OUTPUT) == 0) return false;
        const int inputs = CountPinsByDirection(f, PINDIR_INPUT);
        if (inputs == 0) return true;
        if (inputs != 1) return false;
        const GUID major = ConnectionMajorType(GetFirstPin(f, PINDIR_INPUT));
        return major == MEDIATYPE_Stream || major == kDvMajor;
    });
}

// True for more than one output pin, whatever the inputs, and otherwise when no input is
// connected. A decoder with one output and a connected input gives false; a null filter has no
// pins and gives true.
bool IsSourceOrSplitter(IBaseFilter* filter) {
    if (CountPinsByDirection(filter, PINDIR_OUTPUT) > 1) return true;
    bool connectedInput = false;
    ForEachPin(filter, [&](IPin* p) {
        if (DirectionOf(p) == PINDIR_INPUT && IsConnected(p)) connectedInput = true;
        return !connectedInput;
    });
    return !connectedInput;
}

// Works depth first: in a chain A, B, C started at A, the link from B to C is cut and C removed
// before the link from A to B is cut and B removed. The starting filter itself stays in the graph.
void DisconnectDownstream(IBaseFilter* filter, IFilterGraph* graph, bool remove) {
    if (!filter || !graph) return;
    // The pins are collected first, because disconnecting and removing while an enumerator is open
    // could invalidate it.
    std::vector<ComPtr<IPin>> pins;
    ForEachPin(filter, [&](IPin* p) {
        pins.emplace_back(p);
        return true;
    });
    for (auto& pin : pins) {
        ComPtr<IPin> peer;
        // A peer that is an input means this pin is an output, so only downstream links are
        // followed and the filter's own inputs stay connected.
        if (FAILED(pin->ConnectedTo(&peer)) || !peer || DirectionOf(peer) != PINDIR_INPUT) continue;
        PIN_INFO info{};
        ComPtr<IBaseFilter> downstream;
        // QueryPinInfo returns the filter with a reference added; Attach takes that one over.
        if (SUCCEEDED(peer->QueryPinInfo(&info))) downstream.Attach(info.pFilter);
        if (downstream) DisconnectDownstream(downstream, graph, remove);
        // The graph's Disconnect breaks one side only, so it is called for both pins.
        graph->Disconnect(peer);
        graph->Disconnect(pin);
        if (remove && downstream) graph->RemoveFilter(downstream);
    }
}

CLSID FilterClassId(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    if (!filter || FAILED(filter->GetClassID(&clsid))) return GUID_NULL;
    return clsid;
}

std::wstring FilterName(IBaseFilter* filter) {
    if (!filter) return {};
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) return {};
    // QueryFilterInfo adds a reference to the graph; unless it is released, the graph would never
    // be destroyed.
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
}
