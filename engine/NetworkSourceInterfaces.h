#pragma once
// The network sources the engine drives: the network source module's filters
// (their interfaces live with the module) and the streaming-service client's source.

#include "filters/ynf/IYnf.h"
#include "platform/com/Unknown.h"

// The streaming-service client's stream source, installed by that client (not
// part of this program), and its window interface; method 3 takes the window.
// {D0817978-E635-48E5-ADEE-02F2D48DDC44}
VEK_GUID(CLSID_VekTVStreamerSource, 0xD0817978, 0xE635, 0x48E5, 0xAD, 0xEE, 0x02, 0xF2, 0xD4, 0x8D, 0xDC, 0x44);
// {D7CDE894-C5A0-4249-8FAC-D40BCBA1EBCD}
VEK_GUID(IID_VekTVStreamerWindow, 0xD7CDE894, 0xC5A0, 0x4249, 0x8F, 0xAC, 0xD4, 0x0B, 0xCB, 0xA1, 0xEB, 0xCD);
struct IVekTVStreamerWindow : public IUnknown {
    STDMETHOD(SetNotifyWindow)(HWND window) = 0;
};
