#pragma once
// The EVR presenter's private faces: the overlay drawer it calls on every
// frame, the control that attaches that drawer and places the video, the time
// of the frame on screen, and the two attributes it puts on its samples.

#include "filters/yrf/evr/MfTypes.h"

// {9C99814A-FCDB-49DA-8CFF-A2503BDFF91B}
VEK_GUID(IID_ITextureDisplayControl, 0x9C99814A, 0xFCDB, 0x49DA, 0x8C, 0xFF, 0xA2, 0x50, 0x3B, 0xDF, 0xF9, 0x1B);
// {6210E719-8C7A-48AC-82AA-AFD975BE4653}
VEK_GUID(IID_IYRSample, 0x6210E719, 0x8C7A, 0x48AC, 0x82, 0xAA, 0xAF, 0xD9, 0x75, 0xBE, 0x46, 0x53);
// {B0BB83CC-F10F-4E2E-AA2B-29EA5E92EF85}: UINT32, the generation of the sample set.
VEK_GUID(SampleGenerationAttribute, 0xB0BB83CC, 0xF10F, 0x4E2E, 0xAA, 0x2B, 0x29, 0xEA, 0x5E, 0x92, 0xEF, 0x85);
// {AD885BD1-7DEF-414A-B5B0-D3D263D6E96D}: IUnknown, the swap chain whose back buffer the sample wraps.
VEK_GUID(SampleSwapChainAttribute, 0xAD885BD1, 0x7DEF, 0x414A, 0xB5, 0xB0, 0xD3, 0xD2, 0x63, 0xD6, 0xE9, 0x6D);

// Draws the layers on the frames the present engine shows (no IUnknown).
struct ITextureDisplayer {
    // After every device creation, on the thread that made the device.
    virtual HRESULT OnDeviceCreated(IDirect3D9Ex* d3d, IDirect3DDevice9* device) = 0;
    // Before every present, with the surface about to be shown.
    virtual HRESULT OnDrawFrame(IDirect3DSurface9* surface, LONGLONG targetTime) = 0;

protected:
    ~ITextureDisplayer() = default;
};

struct ITextureDisplayControl : public IUnknown {
    // Not referenced: the displayer outlives the presenter's use of it.
    STDMETHOD(SetTextureDisplayer)(ITextureDisplayer* displayer) = 0;
    // Where the picture goes inside the presenter's destination.
    STDMETHOD(SetVideoRect)(LONG left, LONG top, LONG right, LONG bottom) = 0;
};
VEK_COM_INTERFACE_IID(ITextureDisplayControl, IID_ITextureDisplayControl);

struct IYRSample : public IUnknown {
    // The sample time (100 ns) of the frame presented last; 0 before any.
    STDMETHOD_(LONGLONG, GetPresentedTime)() = 0;
};
VEK_COM_INTERFACE_IID(IYRSample, IID_IYRSample);
