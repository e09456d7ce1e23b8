// In-memory self-registration of a filter module (dshowtestmodule.so) and
// the registration capture: a capture mapper that aggregates the layer's
// mapper, as the engine's does, receives the module's RegisterFilter calls
// and nothing else changes.

#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/dshow/module/TestModule.h"

#include "platform/core/Module.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

using namespace dshowtest;

// Loads the test module, calls its exported registration functions and checks the effect in the
// filter registry, in CoCreateInstance and in the class keys under HKEY_CLASSES_ROOT. One test
// registers normally and unregisters again; the other installs a CaptureMapper first and expects
// those places to stay unchanged. Both work on state shared by the process, so the order matters:
// the capture test starts by unregistering, and it takes the capture off before it checks the
// results. The module is looked up beside the running executable, so the working directory plays
// no part.
std::wstring ModulePath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dshowtestmodule.so").wstring();
}

using EntryPoint = HRESULT (*)();

// Runs an entry point of the module (loaded for the call only).
HRESULT CallModule(const char* name) {
    // A module that cannot be loaded and an export that is not found both give E_FAIL, so a caller
    // comparing with S_OK needs no separate check.
    HMODULE module = LoadLibraryW(ModulePath().c_str());
    if (!module) return E_FAIL;
    auto entry = reinterpret_cast<EntryPoint>(GetProcAddress(module, name));
    HRESULT hr = entry ? entry() : E_FAIL;
    FreeLibrary(module);
    return hr;
}

// Looks only in the legacy filter category, under the class id's string form. A class that can be
// created but was never registered as a filter gives false.
bool Registered(const CLSID& clsid) {
    return vek::dshow::FilterRegistry::Get().Find(CLSID_LegacyAmFilterCategory, GuidToString(clsid)).has_value();
}

// Reads the default value of the class key, or of a key below it when subKey is not null. A
// missing key, a failed query and a value that is not REG_SZ all give an empty string.
std::wstring ReadClassKey(const CLSID& clsid, const wchar_t* subKey) {
    std::wstring path = L"CLSID\\" + GuidToString(clsid);
    if (subKey) path += std::wstring(L"\\") + subKey;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"";
    wchar_t buffer[1024] = {};
    // The size is in bytes and leaves out the last wchar_t. The buffer starts zeroed, so the text
    // stays terminated even if the stored value has no null of its own. A value over 1023
    // characters makes the query fail and gives an empty string.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    std::wstring text;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        text = buffer;
    RegCloseKey(key);
    return text;
}

TEST(Registration, DllRegisterServerRegistersInMemory) {
    ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);

    // The filters are known to the mapper with their setup data.
    auto renderer = vek::dshow::FilterRegistry::Get().Find(CLSID_LegacyAmFilterCategory,
                                                           GuidToString(CLSID_ModuleRenderer));
    // Asserted, not expected, because the optional is dereferenced right after.
    ASSERT_TRUE(renderer.has_value());
    EXPECT_EQ(renderer->friendlyName, L"Module Renderer");
    EXPECT_EQ(renderer->registration.merit, static_cast<DWORD>(MERIT_NORMAL));
    ASSERT_EQ(renderer->registration.pins.size(), 1u);
    EXPECT_TRUE(renderer->registration.pins[0].IsRendered());
    auto transform = vek::dshow::FilterRegistry::Get().Find(CLSID_LegacyAmFilterCategory,
                                                            GuidToString(CLSID_ModuleTransform));
    ASSERT_TRUE(transform.has_value());
    EXPECT_EQ(transform->registration.merit, static_cast<DWORD>(MERIT_NORMAL + 1));
    ASSERT_EQ(transform->registration.pins.size(), 2u);
    // The registry keeps both types of the input pin, while CaptureMapper below records only the
    // first of them.
    EXPECT_EQ(transform->registration.pins[0].types.size(), 2u);
    EXPECT_FALSE(Registered(CLSID_ModulePage)); // no setup data: a class only

    // The classes are creatable (the module is loaded again on demand) and
    // their class keys are in the registry.
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_ModuleRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(ClassOf(filter.Get()), CLSID_ModuleRenderer);
    filter = nullptr;
    ComPtr<IUnknown> page;
    // The page shows that class registration and filter registration are separate: the mapper does
    // not know it, yet it can be created.
    EXPECT_EQ(CoCreateInstance(CLSID_ModulePage, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(page.ReleaseAndGetAddressOf())),
              S_OK);
    page = nullptr;
    EXPECT_EQ(ReadClassKey(CLSID_ModuleRenderer, nullptr), L"Module Renderer");
    EXPECT_EQ(ReadClassKey(CLSID_ModuleRenderer, L"InprocServer32"), ModulePath());

    // Intelligent connect finds the module's renderer.
    const GUID subtype = UniqueSubtype();
    SourceOptions options;
    // The module's renderer is registered for video with the null subtype, which stands for any
    // subtype, so it can match this one.
    options.type = MakeType(MEDIATYPE_Video, subtype);
    ComPtr<IBaseFilter> source = TestSource::Create({options});
    ComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(source.Get(), L"Source");
    EXPECT_EQ(graph->Render(FindPin(source.Get(), PINDIR_OUTPUT).Get()), S_OK);
    bool found = false;
    for (const auto& f : GraphFilters(graph.Get())) found = found || ClassOf(f.Get()) == CLSID_ModuleRenderer;
    EXPECT_TRUE(found);
    // The graph holds an instance of the module's renderer, so it is let go before the classes are
    // unregistered.
    graph = nullptr;
    source = nullptr;

    // Unregistering takes the filters and the classes away again.
    ASSERT_EQ(CallModule("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(Registered(CLSID_ModuleRenderer));
    EXPECT_FALSE(Registered(CLSID_ModuleTransform));
    EXPECT_EQ(CoCreateInstance(CLSID_ModuleRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
    // A second unregistration is no error.
    EXPECT_EQ(CallModule("DllUnregisterServer"), S_OK);
}

// A capture mapper as the engine builds it: its own IFilterMapper2 records
// registrations while capturing, everything else goes to the aggregated
// system mapper.
class CaptureMapper final : public CUnknown, public IFilterMapper2 {
public:
    // One RegisterFilter call, copied by value because the caller's pointers may be gone once the
    // module is unloaded. The input types lie flat, major type then subtype: one type gives two
    // entries.
    struct Record {
        CLSID clsid;
        std::wstring name;
        DWORD merit;
        std::vector<GUID> inputTypes;
    };

    // Creates the system mapper as an inner object with this one as its outer. COM requires
    // IID_IUnknown for an aggregated creation. A constructor cannot return the result, so it is
    // kept in innerResult for the test to check.
    CaptureMapper() : CUnknown(NAME("Capture mapper"), nullptr) {
        innerResult = CoCreateInstance(CLSID_FilterMapper2, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                                       reinterpret_cast<void**>(&m_inner));
    }
    ~CaptureMapper() override {
        // This is the inner object's own IUnknown, which does not delegate, so the call drops the
        // inner count and not this object's.
        if (m_inner) m_inner->Release();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Answered before the inner object is asked; otherwise callers would get the system mapper
        // and their registrations would pass by the capture.
        if (riid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
        // IUnknown is kept from the inner object because COM identity needs one IUnknown for the
        // whole aggregate. Other interfaces, such as IAMFilterData, come from the inner mapper.
        if (riid != IID_IUnknown && m_inner && SUCCEEDED(m_inner->QueryInterface(riid, ppv))) return S_OK;
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // Category creation and filter removal report success without being recorded or passed on, so
    // a module that calls them carries on and the system mapper stays as it was.
    STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return S_OK; }
    STDMETHODIMP UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID) override { return S_OK; }
    // Records the call instead of forwarding it. The moniker, category and instance arguments are
    // ignored, a null name becomes an empty string, and prf2 must not be null.
    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker**, const CLSID*, LPCOLESTR,
                                const REGFILTER2* prf2) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record record{clsidFilter, Name ? Name : L"", prf2->dwMerit, {}};
        // Only version 1 uses the rgPins layout read here. A registration of another version is
        // still recorded, but with no input types.
        if (prf2->dwVersion == 1) {
            for (ULONG p = 0; p < prf2->cPins; ++p) {
                const REGFILTERPINS& pin = prf2->rgPins[p];
                if (pin.bOutput) continue;
                for (UINT t = 0; t < pin.nMediaTypes; ++t) {
                    // Leaves the type list of this pin only: types before the gap stay recorded
                    // and later pins are still read.
                    if (!pin.lpMediaType[t].clsMajorType || !pin.lpMediaType[t].clsMinorType) break;
                    record.inputTypes.push_back(*pin.lpMediaType[t].clsMajorType);
                    record.inputTypes.push_back(*pin.lpMediaType[t].clsMinorType);
                }
            }
        }
        records.push_back(record);
        return S_OK;
    }
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                     BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                     const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                     BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                     const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override {
        // Asks m_inner directly, since a query on this object would return its own IFilterMapper2
        // and the call would recurse. The pointer is local because its reference counts on this
        // object: kept as a member, it would hold the object alive for ever.
        ComPtr<IFilterMapper2> system;
        if (!m_inner || FAILED(m_inner->QueryInterface(IID_IFilterMapper2,
                                                       reinterpret_cast<void**>(system.ReleaseAndGetAddressOf()))))
            return E_NOTIMPL;
        // The inner object's interfaces count on this object.
        HRESULT hr = system->EnumMatchingFilters(ppEnum, dwFlags, bExactMatch, dwMerit, bInputNeeded, cInputTypes,
                                                 pInputTypes, pMedIn, pPinCategoryIn, bRender, bOutputNeeded,
                                                 cOutputTypes, pOutputTypes, pMedOut, pPinCategoryOut);
        return hr;
    }

    HRESULT innerResult = E_FAIL;
    std::vector<Record> records;

private:
    // The owned, non-delegating IUnknown of the inner mapper; null when its creation failed.
    IUnknown* m_inner = nullptr;
    std::mutex m_mutex;
};

TEST(Registration, CaptureRecordsTheModulesRegistrationsOnly) {
    // The result is ignored because only the state matters, and the next line checks it.
    CallModule("DllUnregisterServer");
    ASSERT_FALSE(Registered(CLSID_ModuleRenderer));

    auto* capture = new CaptureMapper();
    // A CUnknown starts with a count of zero. This reference keeps the object alive until the
    // matching release at the end of the test.
    capture->NonDelegatingAddRef();
    ASSERT_EQ(capture->innerResult, S_OK); // the system mapper aggregates
    ComPtr<IFilterMapper2> own;
    ASSERT_EQ(capture->NonDelegatingQueryInterface(IID_IFilterMapper2, reinterpret_cast<void**>(own.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IAMFilterData> data; // served by the inner mapper
    EXPECT_EQ(own->QueryInterface(IID_IAMFilterData, reinterpret_cast<void**>(data.ReleaseAndGetAddressOf())), S_OK);
    data = nullptr;

    // From here until the capture is removed the checks are EXPECTs: an ASSERT would leave the
    // test early with the capture still installed for later tests.
    vek::dshow::SetRegistrationCapture(own.Get());
    EXPECT_TRUE(vek::dshow::IsRegistrationCaptureActive());
    // While capturing, the mappers are the capture's.
    ComPtr<IFilterMapper2> created;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(created.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(created.Get(), own.Get());
    created = nullptr;
    ComPtr<IUnknown> refused;
    // The capture is one existing object and cannot be given an outer, so aggregation is refused.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, own.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(refused.ReleaseAndGetAddressOf())),
              CLASS_E_NOAGGREGATION);
    // The same interface was available through own above, so creation under capture does not
    // simply pass on what the capture's inner mapper offers.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IAMFilterData,
                               reinterpret_cast<void**>(refused.ReleaseAndGetAddressOf())),
              E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                               reinterpret_cast<void**>(refused.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);

    // The result is kept and checked only after the capture is off.
    const HRESULT hr = CallModule("DllRegisterServer");
    vek::dshow::SetRegistrationCapture(nullptr);
    EXPECT_FALSE(vek::dshow::IsRegistrationCaptureActive());
    EXPECT_EQ(hr, S_OK);

    // Two records for three classes: the page has no setup data and so causes no RegisterFilter
    // call.
    ASSERT_EQ(capture->records.size(), 2u);
    EXPECT_EQ(capture->records[0].clsid, CLSID_ModuleRenderer);
    EXPECT_EQ(capture->records[0].name, L"Module Renderer");
    EXPECT_EQ(capture->records[0].merit, static_cast<DWORD>(MERIT_NORMAL));
    EXPECT_EQ(capture->records[0].inputTypes, (std::vector<GUID>{MEDIATYPE_Video, MEDIASUBTYPE_NULL}));
    EXPECT_EQ(capture->records[1].clsid, CLSID_ModuleTransform);
    EXPECT_EQ(capture->records[1].merit, static_cast<DWORD>(MERIT_NORMAL + 1));
    // The second type has a null subtype pointer: the pin's list stops there.
    EXPECT_EQ(capture->records[1].inputTypes, (std::vector<GUID>{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}));

    // Nothing else happened: no filters, no classes.
    EXPECT_FALSE(Registered(CLSID_ModuleRenderer));
    EXPECT_FALSE(Registered(CLSID_ModuleTransform));
    ComPtr<IBaseFilter> filter;
    // CaptureMapper sees only mapper calls, so this checks that the class registration was held
    // back as well.
    EXPECT_EQ(CoCreateInstance(CLSID_ModuleRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);

    // After the capture the mappers are the system's again, and the capture
    // mapper's forwarding reaches the system mapper.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(created.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_NE(created.Get(), own.Get());
    ComPtr<IEnumMoniker> list;
    const GUID types[2] = {MEDIATYPE_Stream, GUID_NULL};
    // The count of 1 means one pair of major type and subtype, not one GUID, and the same pair
    // serves as input and output filter.
    EXPECT_EQ(own->EnumMatchingFilters(list.ReleaseAndGetAddressOf(), 0, FALSE, 0, FALSE, 1, types, nullptr, nullptr,
                                       FALSE, TRUE, 1, types, nullptr, nullptr),
              S_OK);
    EXPECT_TRUE(list);
    list = nullptr;
    created = nullptr;
    own = nullptr;
    // Gives back the test's own reference after the interface pointers are gone; the last release
    // deletes the object, and its destructor frees the inner mapper.
    capture->NonDelegatingRelease();
}

} // namespace
