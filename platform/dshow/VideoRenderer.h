#pragma once
// Video Renderer (CLSID_VideoRenderer): presents RGB32, RGB24, YUY2, YV12,
// I420/IYUV and NV12 frames (VIDEOINFOHEADER or VIDEOINFOHEADER2), converted
// to 32-bit RGB (BT.601), at their time on the clock.
//
// Window mode (the default): the renderer owns a top-level window "ActiveMovie
// Window" (class "VideoRenderer", WS_OVERLAPPEDWINDOW, hidden at first) made
// and served on a thread of its own, and paints the source rectangle of the
// current frame into the destination rectangle of its client area with
// StretchDIBits (the rest in the border colour). IVideoWindow: caption,
// styles, window state, visibility (AutoShow shows the window when the graph
// pauses or runs), position, owner (the window becomes a WS_CHILD of it),
// message drain (mouse and keyboard messages are posted to it), border
// colour, foreground, cursor hiding; closing the window sends EC_USERABORT
// and destroying it EC_WINDOW_DESTROYED. IBasicVideo/IBasicVideo2: frame
// time, bit rate, video size, source and destination rectangles (the
// destination follows the client area while it is the default), the current
// image as a packed DIB, the preferred aspect ratio. IQualProp counts the
// frames drawn and dropped. Methods of IVideoWindow and IBasicVideo answer
// VFW_E_NOT_CONNECTED while the input pin is not connected.
//
// Memory mode (tests, headless runs): no window and no IVideoWindow; the last
// frame is kept as it came and converted into the current image when
// IBasicVideo hands that out.
// Chosen per renderer when it is made: SetVideoRendererMemoryMode, or the
// environment variable VEK_VIDEO_RENDERER=memory.

#include "platform/dshow/Interfaces.h"

#include <cstdint>
#include <vector>

// {1BD0ECB0-F8E2-11CE-AAC6-0020AF0B99A3}
VEK_GUID(IID_IQualProp, 0x1BD0ECB0, 0xF8E2, 0x11CE, 0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3);

struct IQualProp : public IUnknown {
    STDMETHOD(get_FramesDroppedInRenderer)(int* pcFrames) = 0;
    STDMETHOD(get_FramesDrawn)(int* pcFramesDrawn) = 0;
    STDMETHOD(get_AvgFrameRate)(int* piAvgFrameRate) = 0; // hundredths of a frame per second
    STDMETHOD(get_Jitter)(int* iJitter) = 0;
    STDMETHOD(get_AvgSyncOffset)(int* piAvg) = 0;
    STDMETHOD(get_DevSyncOffset)(int* piDev) = 0;
};
VEK_COM_INTERFACE_IID(IQualProp, IID_IQualProp);

namespace vek::dshow {

// Renderers made from now on work in memory (true) or with a window (false).
void SetVideoRendererMemoryMode(bool memory);

// Converts one picture of an uncompressed video type into 32-bit BGRX rows,
// top-down, `width` x `height` pixels (the caller's buffer). `stride` is the
// bytes per row of the first plane; RGB input is bottom-up when `bottomUp`.
// False for a subtype it does not know.
bool ConvertToRgb32(const GUID& subtype, const BYTE* src, size_t srcSize, int width, int height, int stride,
                    bool bottomUp, uint32_t* dst);
// Whether ConvertToRgb32 would convert such a picture.
bool CanConvertToRgb32(const GUID& subtype, size_t srcSize, int width, int height, int stride);

} // namespace vek::dshow
