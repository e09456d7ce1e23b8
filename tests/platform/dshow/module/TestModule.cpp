// A filter module shaped like the program's own: a template table with setup
// data and DllRegisterServer through the base classes' registration.

#include "tests/platform/dshow/module/TestModule.h"

#include "platform/dshow/Streams.h"

#include <new>

namespace {

// Takes video of whatever subtype and discards each sample; CBaseRenderer supplies the pin and the
// streaming states. All three class ids in g_Templates create this class, so an object made for
// ModuleTransform or ModulePage is a renderer too.
class ModuleRenderer final : public CBaseRenderer {
public:
    ModuleRenderer(LPUNKNOWN outer, HRESULT* phr)
        : CBaseRenderer(CLSID_ModuleRenderer, NAME("Module renderer"), outer, phr) {}
    // The constructor may store its own failure in phr. When allocation fails no constructor runs,
    // so the code is set here and null is returned.
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        auto* object = new (std::nothrow) ModuleRenderer(outer, phr);
        if (!object) *phr = E_OUTOFMEMORY;
        return object;
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

const AMOVIESETUP_MEDIATYPE kVideoAny[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_MEDIATYPE kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, nullptr}};

const AMOVIESETUP_PIN kRendererPins[] = {
    {const_cast<LPWSTR>(L"Input"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kVideoAny},
};
// Pin entries carry their own type count: the input lists both kPcm pairs, the output passes 1 and
// so offers just the PCM pair.
const AMOVIESETUP_PIN kTransformPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kPcm},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPcm},
};

// The pin count before each pin array must match its length: 1 here, 2 for the transform.
const AMOVIESETUP_FILTER kRendererSetup = {&CLSID_ModuleRenderer, L"Module Renderer", MERIT_NORMAL, 1, kRendererPins};
const AMOVIESETUP_FILTER kTransformSetup = {&CLSID_ModuleTransform, L"Module Transform", MERIT_NORMAL + 1, 2,
                                            kTransformPins};

} // namespace

// The base classes find this table and g_cTemplates by name, so both need external linkage and
// stay outside the unnamed namespace. The page has no setup data and so no filter description to
// register.
CFactoryTemplate g_Templates[] = {
    {L"Module Renderer", &CLSID_ModuleRenderer, ModuleRenderer::CreateInstance, nullptr, &kRendererSetup},
    {L"Module Transform", &CLSID_ModuleTransform, ModuleRenderer::CreateInstance, nullptr, &kTransformSetup},
    {L"Module Page", &CLSID_ModulePage, ModuleRenderer::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
