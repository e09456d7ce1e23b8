// A filter module for the chooser's Browse: its registration names three
// filters; none of them is ever made.

#include "platform/dshow/Streams.h"

namespace {

// {6C1B2F10-0A41-4E2B-9F3A-1D2C3B4A5F01} .. 03
VEK_GUID(CLSID_TestFilterA, 0x6C1B2F10, 0x0A41, 0x4E2B, 0x9F, 0x3A, 0x1D, 0x2C, 0x3B, 0x4A, 0x5F, 0x01);
VEK_GUID(CLSID_TestFilterB, 0x6C1B2F10, 0x0A41, 0x4E2B, 0x9F, 0x3A, 0x1D, 0x2C, 0x3B, 0x4A, 0x5F, 0x02);
VEK_GUID(CLSID_TestFilterC, 0x6C1B2F10, 0x0A41, 0x4E2B, 0x9F, 0x3A, 0x1D, 0x2C, 0x3B, 0x4A, 0x5F, 0x03);

// One video filter and one audio filter, so the registered input types differ. MEDIASUBTYPE_NULL
// names no particular video subtype.
const AMOVIESETUP_MEDIATYPE kVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_MEDIATYPE kAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_PIN kVideoPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kVideo}};
const AMOVIESETUP_PIN kAudioPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kAudio}};
// The merits all differ. C also registers no pins, so its count of 0 goes with a null list; the
// two must change together.
const AMOVIESETUP_FILTER kFilterA = {&CLSID_TestFilterA, L"Test Filter A", MERIT_NORMAL, 1, kVideoPins};
const AMOVIESETUP_FILTER kFilterB = {&CLSID_TestFilterB, L"Test Filter B", MERIT_UNLIKELY, 1, kAudioPins};
const AMOVIESETUP_FILTER kFilterC = {&CLSID_TestFilterC, L"Test Filter C", MERIT_DO_NOT_USE, 0, nullptr};

// Each template's creator. It returns no object and puts E_NOTIMPL in hr, so a creation attempt
// fails with a definite code.
CUnknown* CALLBACK CreateNothing(LPUNKNOWN, HRESULT* hr) {
    if (hr) *hr = E_NOTIMPL;
    return nullptr;
}

} // namespace

// The base classes' factory code finds this table and its count by these exact global names, so
// both stay outside the unnamed namespace.
CFactoryTemplate g_Templates[] = {
    {L"Test Filter A", &CLSID_TestFilterA, CreateNothing, nullptr, &kFilterA},
    {L"Test Filter B", &CLSID_TestFilterB, CreateNothing, nullptr, &kFilterB},
    {L"Test Filter C", &CLSID_TestFilterC, CreateNothing, nullptr, &kFilterC},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(AMovieDllRegisterServer2);
