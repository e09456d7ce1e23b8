#pragma once
// The control interfaces of the network source module's filters, in their slot
// order, as the engine and the module's own filters see them.

#include "filters/ynf/YnfGuids.h"
#include "platform/com/Unknown.h"

// IYnf: the service and AVI network sources (also answered by others).
struct IYnf : public IUnknown {
    STDMETHOD(GetStreamText)(char* buffer, int size) = 0;
    STDMETHOD(SetRequestBlock)(const void* block) = 0; // 204 bytes
    STDMETHOD(GetRequestBlock)(void* block) = 0;
    STDMETHOD(GetReaderState)(int32_t* state) = 0;
    STDMETHOD(GetAvailableTimes)(LONGLONG* first, LONGLONG* second) = 0;
    STDMETHOD(GetSubtitleState)(int32_t* state) = 0;
    STDMETHOD(SaveDownloadToFile)(const wchar_t* path) = 0;
    STDMETHOD(SetConnectionBlock)(const void* block) = 0; // 528 bytes
    STDMETHOD(GetConnectionBlock)(void* block) = 0;
};

// IYnfOgg: the Ogg network source's agent text and notification window.
struct IYnfOgg : public IUnknown {
    STDMETHOD(SetUserAgent)(const wchar_t* agent) = 0;
    STDMETHOD(SetNotifyWindow)(HWND window) = 0;
};
