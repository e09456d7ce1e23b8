// captionmixer.so: the text pass-through filter, created by the engine from
// the module file through DllGetClassObject. Registration puts it in the
// mapper with MERIT_DO_NOT_USE, so automatic graph building never picks it.

#include "filters/captionmixer/CaptionMixerGuids.h"
#include "filters/captionmixer/TextPassThruFilter.h"
#include "platform/dshow/Setup.h"

namespace {

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Text, &GUID_NULL}};

const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
};

const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_TextPassThruFilter, L"TextPassThru Filter", MERIT_DO_NOT_USE,
                                         2, kPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"TextPassThru Filter", &CLSID_TextPassThruFilter, CTextPassThruFilter::CreateInstance, nullptr,
     &kFilterSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
