#pragma once
// The control interfaces of the network source module's filters as the engine
// calls them, in their slot order. The identifiers are the module's own.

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

// The streaming-service client's stream source, installed by that client (not
// part of this program), and its window interface; method 3 takes the window.
// {D0817978-E635-48E5-ADEE-02F2D48DDC44}
VEK_GUID(CLSID_VekTVStreamerSource, 0xD0817978, 0xE635, 0x48E5, 0xAD, 0xEE, 0x02, 0xF2, 0xD4, 0x8D, 0xDC, 0x44);
// {D7CDE894-C5A0-4249-8FAC-D40BCBA1EBCD}
VEK_GUID(IID_VekTVStreamerWindow, 0xD7CDE894, 0xC5A0, 0x4249, 0x8F, 0xAC, 0xD4, 0x0B, 0xCB, 0xA1, 0xEB, 0xCD);
struct IVekTVStreamerWindow : public IUnknown {
    STDMETHOD(SetNotifyWindow)(HWND window) = 0;
};
