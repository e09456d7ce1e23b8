// The module's exports: the class factory of its one class and its registration.

#include "filters/yrf/YRF.h"
#include "platform/dshow/Setup.h"
#include "platform/dshow/Streams.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1, kInputTypes},
};
// Only self-registration reads this record; the host creates the class itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_YRF, L"Quindle Renderer Filter", 0x200000, 1, kPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Quindle Renderer Filter", &CLSID_YRF, CYRF::CreateInstance, nullptr, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
