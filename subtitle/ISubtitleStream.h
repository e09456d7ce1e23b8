#pragma once
// The subtitle pass-through filter's stream interface, as the subtitle module
// drains it. The filter owns the texts and bytes it hands out.

#include "platform/com/Unknown.h"

#include <cstdint>

// {2BCEDC9C-3C49-45DA-9B91-158FAB3DB736}
VEK_GUID(IID_ISubtitleStream, 0x2BCEDC9C, 0x3C49, 0x45DA, 0x9B, 0x91, 0x15, 0x8F, 0xAB, 0x3D, 0xB7, 0x36);

struct ISubtitleStream : public IUnknown {
    // 0 plain text samples, 1 ASS/SSA samples.
    STDMETHOD(GetFormat)(int* format) = 0;
    // S_FALSE with *text null when the queue is empty. The text stays valid until
    // the next call.
    STDMETHOD(GetNextSample)(wchar_t** text, int64_t* start, int64_t* stop) = 0;
    // S_FALSE when the stream has no script header.
    STDMETHOD(GetCodecPrivate)(const void** data, int* size) = 0;
    // A copy from CoTaskMemAlloc that the caller frees with CoTaskMemFree.
    STDMETHOD(GetTrackName)(wchar_t** name) = 0;
};
VEK_COM_INTERFACE_IID(ISubtitleStream, IID_ISubtitleStream);
