// The engine tests' filter module.

#include "tests/engine/module/EngineTestModule.h"

#include "platform/dshow/Streams.h"
#include "platform/registry/Registry.h"

#include <cstring>
#include <new>

namespace {

// Provides a COM server with one creatable filter, a video pass-through, and a registration
// routine that doubles as a probe of the registry and of COM. The factory table leads to the
// filter's creation function, while the registration entry runs RegisterWatched, which registers
// two filters, works through a series of registry calls and keeps their return codes in one global
// record. A host that wants the hook sets it before registering and copies the record out
// afterwards. The record and the hook are plain globals without a lock, so these calls must not
// overlap.
class TestDecoder final : public CTransInPlaceFilter {
public:
    // The final false tells the base class that Transform leaves the sample data unmodified, so it
    // need not insist on a writable buffer.
    TestDecoder(LPUNKNOWN outer, HRESULT* phr)
        : CTransInPlaceFilter(NAME("Engine test decoder"), outer, CLSID_EngineTestDecoder, phr, false) {}
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        auto* object = new (std::nothrow) TestDecoder(outer, phr);
        if (!object) *phr = E_OUTOFMEMORY;
        return object;
    }
    // The major type is tested before the subtype, so audio is refused whatever its subtype, and
    // video such as RGB32 is refused because it is neither A nor B.
    HRESULT CheckInputType(const CMediaType* mt) override {
        if (mt->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
        return mt->subtype == MEDIASUBTYPE_EngineTestA || mt->subtype == MEDIASUBTYPE_EngineTestB
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

// Zeroed at the start of each registration, so a skipped step reads as 0: readClose is 0 both
// after a good close and when the read-only open failed.
EngineTestModuleResults g_results{};
EngineTestModuleHook g_hook = nullptr;
void* g_hookContext = nullptr;

// Ignores its argument and returns S_OK even when a step fails; a failure shows up in g_results
// instead.
HRESULT RegisterWatched(BOOL) {
    g_results = EngineTestModuleResults{};
    IFilterMapper2* mapper = nullptr;
    g_results.mapperCreate = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
    if (mapper) {
        // Version 2: two input types, the second list cut by a null subtype; an output pin.
        const REGPINTYPES inputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_EngineTestA},
                                          {&MEDIATYPE_Video, &MEDIASUBTYPE_EngineTestB},
                                          {&MEDIATYPE_Video, nullptr},
                                          {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
        const REGPINTYPES outputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
        REGFILTERPINS2 pins2[2]{};
        pins2[0].nMediaTypes = 4;
        pins2[0].lpMediaType = inputTypes;
        // pins2[0] keeps its zero flags and so counts as an input pin.
        pins2[1].dwFlags = REG_PINFLAG_B_OUTPUT;
        pins2[1].nMediaTypes = 1;
        pins2[1].lpMediaType = outputTypes;
        REGFILTER2 decoder{};
        // dwVersion selects the union member that is read: 2 goes with cPins2 and rgPins2, 1 with
        // cPins and rgPins.
        decoder.dwVersion = 2;
        decoder.dwMerit = kEngineTestDecoderMerit;
        decoder.cPins2 = 2;
        decoder.rgPins2 = pins2;
        mapper->RegisterFilter(CLSID_EngineTestDecoder, L"Engine Test Decoder", nullptr,
                               &CLSID_LegacyAmFilterCategory, nullptr, &decoder);
        // Version 1: only output pins, so no input types.
        const REGPINTYPES audio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
        REGFILTERPINS pins1[1]{};
        pins1[0].strName = const_cast<LPWSTR>(L"Out");
        pins1[0].bOutput = TRUE;
        pins1[0].nMediaTypes = 1;
        pins1[0].lpMediaType = audio;
        REGFILTER2 renderer{};
        renderer.dwVersion = 1;
        renderer.dwMerit = kEngineTestRendererMerit;
        renderer.cPins = 1;
        renderer.rgPins = pins1;
        mapper->RegisterFilter(CLSID_EngineTestRenderer, L"Engine Test Renderer", nullptr,
                               &CLSID_LegacyAmFilterCategory, nullptr, &renderer);
        mapper->Release();
    }
    IFilterMapper* old = nullptr;
    g_results.oldMapperCreate = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_IFilterMapper, reinterpret_cast<void**>(&old));
    if (old) old->Release();

    // The class keys, as a self-registering module writes them.
    HKEY key = nullptr;
    g_results.create = RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{6E1B7A10-5C2D-4F3E-9A8B-0C1D2E3F4A51}", 0,
                                       nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // Kept as a value to compare. The handle is closed below, before the hook runs, so nobody may
    // use it through the results.
    g_results.createdKey = key;
    const wchar_t name[] = L"Engine Test Decoder";
    g_results.setOnCreated =
        RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name));
    g_results.setOnRoot = RegSetValueExW(HKEY_CURRENT_USER, L"EngineTestRootValue", 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(name), sizeof(name));
    DWORD size = 1234;
    BYTE data[64];
    g_results.query = RegQueryValueExW(key, L"", nullptr, nullptr, data, &size);
    g_results.querySize = size;
    wchar_t sub[64];
    DWORD subLength = 64;
    g_results.enumKeys = RegEnumKeyExW(key, 0, sub, &subLength, nullptr, nullptr, nullptr, nullptr);
    DWORD subKeys = 0;
    g_results.queryInfo = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    g_results.deleteValueW = RegDeleteValueW(key, L"");
    g_results.close = RegCloseKey(key);

    // A read-only open sees the real registry.
    HKEY real = nullptr;
    g_results.readOpen = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{C1F400A4-3F08-11D3-9F0B-006008039E37}", 0,
                                       KEY_READ, &real);
    if (g_results.readOpen == ERROR_SUCCESS) {
        // The query counts bytes, not characters, hence sizeof on the wchar_t array.
        DWORD bytes = sizeof(g_results.readName);
        RegQueryValueExW(real, L"", nullptr, nullptr, reinterpret_cast<BYTE*>(g_results.readName), &bytes);
        g_results.readClose = RegCloseKey(real);
    }
    // Runs after the last result is stored, so a hook that fetches the results sees this
    // registration complete.
    if (g_hook) g_hook(g_hookContext);
    return S_OK;
}

} // namespace

// The renderer has no entry here: it gets registered, but this table offers no way to create it.
CFactoryTemplate g_Templates[] = {
    {L"Engine Test Decoder", &CLSID_EngineTestDecoder, TestDecoder::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(RegisterWatched);

// Replaces the earlier hook and context; a null hook turns the call off. The context is borrowed
// and must stay valid through the registration.
VEK_COM_EXPORT void EngineTestModuleSetHook(EngineTestModuleHook hook, void* context) {
    g_hook = hook;
    g_hookContext = context;
}

VEK_COM_EXPORT void EngineTestModuleGetResults(EngineTestModuleResults* results) {
    if (results) *results = g_results;
}
