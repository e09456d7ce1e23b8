#pragma once
// The filter module of the engine's tests (enginetestmodule.so): two filters
// registered through IFilterMapper2 by its DllRegisterServer, which also
// writes its class keys and reads the registry the way filter modules do, so
// that the registration capture's answers can be watched.

#include "platform/core/Guid.h"
#include "platform/core/WinTypes.h"

// {6E1B7A10-5C2D-4F3E-9A8B-0C1D2E3F4A51}: a pass-through decoder of the two subtypes below.
VEK_GUID(CLSID_EngineTestDecoder, 0x6E1B7A10, 0x5C2D, 0x4F3E, 0x9A, 0x8B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x51);
// {6E1B7A10-5C2D-4F3E-9A8B-0C1D2E3F4A52}: registered only (version 1 pins).
VEK_GUID(CLSID_EngineTestRenderer, 0x6E1B7A10, 0x5C2D, 0x4F3E, 0x9A, 0x8B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A,
         0x52);
// Subtypes of the decoder's input.
VEK_GUID(MEDIASUBTYPE_EngineTestA, 0x6E1B7A10, 0x5C2D, 0x4F3E, 0x9A, 0x8B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A,
         0x61);
VEK_GUID(MEDIASUBTYPE_EngineTestB, 0x6E1B7A10, 0x5C2D, 0x4F3E, 0x9A, 0x8B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A,
         0x62);

inline constexpr DWORD kEngineTestDecoderMerit = 0x600005;
inline constexpr DWORD kEngineTestRendererMerit = 0x200010;

// What the module's registration saw of the registry and of COM.
struct EngineTestModuleResults {
    HRESULT mapperCreate;
    HRESULT oldMapperCreate;
    LONG create;
    HKEY createdKey;
    LONG setOnCreated;
    LONG setOnRoot;
    LONG query;
    DWORD querySize;
    LONG enumKeys;
    LONG queryInfo;
    LONG deleteValueW;
    LONG close;
    LONG readOpen;
    wchar_t readName[128];
    LONG readClose;
};

extern "C" {
// Called in the middle of the registration, on the registering thread.
using EngineTestModuleHook = void (*)(void* context);
using EngineTestModuleSetHookFn = void (*)(EngineTestModuleHook hook, void* context);
using EngineTestModuleGetResultsFn = void (*)(EngineTestModuleResults* results);
}
