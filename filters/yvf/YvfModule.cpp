// The module's COM server: the filter and its property page, with the four
// standard exports. The host loads the module by file name and creates the
// filter through DllGetClassObject; DllRegisterServer registers it with the
// merit "do not use", so automatic graph building never picks it.

#include "filters/yvf/IYvf.h"
#include "filters/yvf/YVF_Filter.h"
#include "filters/yvf/YVF_Properties.h"

#include "platform/dshow/Setup.h"

namespace {

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};

const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
};

const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_YvfFilter, L"Quindle Video Filter", MERIT_DO_NOT_USE, 2, kPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Quindle Video Filter", &CLSID_YvfFilter, yvf::CYVF_Filter::CreateInstance, nullptr, &kFilterSetup},
    {L"Quindle Video Property", &CLSID_YvfPropertyPage, yvf::CYVF_Properties::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
