// The module's exports: the audio filter's class factory and its registration.

#include "platform/dshow/Streams.h"
#include "siblings/yaf/YafFilter.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAudioTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, TRUE, &CLSID_NULL, nullptr, 1, kAudioTypes},
    {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kAudioTypes},
};
// The player places the filter itself; the mapper never picks it on its own.
const AMOVIESETUP_FILTER kSetup = {&CLSID_YAF, L"Quindle Audio", MERIT_DO_NOT_USE, 2, kPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Quindle Audio", &CLSID_YAF, vek::yaf::YafFilter::CreateInstance, nullptr, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
