// feedmill.so: the module of the built-in source, loaded by name from the
// program folder and asked for its class through DllGetClassObject.

#include "platform/dshow/Streams.h"
#include "siblings/feedmill/FeedmillSource.h"

CFactoryTemplate g_Templates[] = {
    {L"Feedmill Source", &CLSID_FeedmillSource, CFeedmillSource::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
