// The network source module's COM server: its filter table, registration
// data and the four standard exports. The player creates the filters by class
// through its own loader; registering puts them at a merit that automatic
// graph building never uses.

#include "filters/ynf/AviFilter.h"
#include "filters/ynf/FlvFilter.h"
#include "filters/ynf/Mp4Filter.h"
#include "filters/ynf/OggFilter.h"
#include "filters/ynf/ShoutcastFilter.h"
#include "filters/ynf/VekFilter.h"
#include "filters/ynf/YnfGuids.h"

#include "platform/dshow/Setup.h"

namespace {

const AMOVIESETUP_MEDIATYPE kYnfPinTypes[] = {{&GUID_NULL, &GUID_NULL}};

const AMOVIESETUP_PIN kYnfPins[] = {
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, const_cast<LPWSTR>(L"Input"), 1,
     kYnfPinTypes},
};

constexpr DWORD kYnfMerit = 0x200000;

const AMOVIESETUP_FILTER kAviSetup = {&CLSID_YnfAviFilter, L"Quindle Network(AVI) Filter", kYnfMerit, 1,
                                      kYnfPins};
const AMOVIESETUP_FILTER kFlvSetup = {&CLSID_YnfFlvFilter, L"Quindle Network(FLV) Filter", kYnfMerit, 1,
                                      kYnfPins};
const AMOVIESETUP_FILTER kMp4Setup = {&CLSID_YnfMp4Filter, L"Quindle Network(MP4) Filter", kYnfMerit, 1,
                                      kYnfPins};
const AMOVIESETUP_FILTER kOggSetup = {&CLSID_YnfOggFilter, L"Quindle Network(OGG) Filter", kYnfMerit, 1,
                                      kYnfPins};
const AMOVIESETUP_FILTER kVekSetup = {&CLSID_YnfServiceFilter, L"Quindle Network(VEK) Filter", kYnfMerit, 1,
                                      kYnfPins};
const AMOVIESETUP_FILTER kShoutcastSetup = {&CLSID_YnfShoutcastFilter, L"Quindle Network(SHOUTcast) Filter",
                                            kYnfMerit, 1, kYnfPins};

// The creation functions of the six classes; each stores E_OUTOFMEMORY and
// returns no object when its filter cannot be allocated.
CUnknown* WINAPI CreateServiceFilterInstance(LPUNKNOWN owner, HRESULT* phr) {
    return vek::ynf::CVEK_Filter::CreateInstance(owner, phr);
}
CUnknown* WINAPI CreateAviNetworkFilterInstance(LPUNKNOWN owner, HRESULT* phr) {
    return vek::ynf::CAVI_Filter::CreateInstance(owner, phr);
}
CUnknown* WINAPI CreateOggNetworkFilterInstance(LPUNKNOWN owner, HRESULT* phr) {
    return vek::ynf::COGG_Filter::CreateInstance(owner, phr);
}
CUnknown* WINAPI CreateShoutcastFilterInstance(LPUNKNOWN owner, HRESULT* phr) {
    return vek::ynf::CSHOUTcast_Filter::CreateInstance(owner, phr);
}
CUnknown* WINAPI CreateFlvNetworkFilterInstance(LPUNKNOWN owner, HRESULT* phr) {
    return vek::ynf::CFLV_Filter::CreateInstance(owner, phr);
}
CUnknown* WINAPI CreateMp4NetworkFilterInstance(LPUNKNOWN owner, HRESULT* phr) {
    return vek::ynf::CMP4_Filter::CreateInstance(owner, phr);
}

} // namespace

// The order of this table is the order in which the classes register.
CFactoryTemplate g_Templates[] = {
    {L"Quindle Network(VEK) Filter", &CLSID_YnfServiceFilter, CreateServiceFilterInstance, nullptr,
     &kVekSetup},
    {L"Quindle Network(AVI) Filter", &CLSID_YnfAviFilter, CreateAviNetworkFilterInstance, nullptr,
     &kAviSetup},
    {L"Quindle Network(OGG) Filter", &CLSID_YnfOggFilter, CreateOggNetworkFilterInstance, nullptr,
     &kOggSetup},
    {L"Quindle Network(SHOUTcast) Filter", &CLSID_YnfShoutcastFilter, CreateShoutcastFilterInstance, nullptr,
     &kShoutcastSetup},
    {L"Quindle Network(FLV) Filter", &CLSID_YnfFlvFilter, CreateFlvNetworkFilterInstance, nullptr,
     &kFlvSetup},
    {L"Quindle Network(MP4) Filter", &CLSID_YnfMp4Filter, CreateMp4NetworkFilterInstance, nullptr,
     &kMp4Setup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
