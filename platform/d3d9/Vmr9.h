#pragma once
// The Video Mixing Renderer 9's interfaces, with their Windows method order
// and IIDs, and its records and flags.
//
// The stock filter (CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9")
// is registered by this layer (D3D9Layer.h). It has one input stream and no
// mixer. Windowed mode (the default) shows the video in its own window
// "ActiveMovie Window" (IVideoWindow, IBasicVideo2). Renderless mode gives
// the pictures to an allocator-presenter advised through
// IVMRSurfaceAllocatorNotify9: the filter asks it for surfaces
// (InitializeDevice, trying the stream's own format and then X8R8G8B8),
// copies each sample into the next surface and calls PresentImage when the
// sample is due on the graph's clock. Windowless mode and mixing are not
// available (E_NOTIMPL).

#include "platform/d3d9/D3D9.h"
#include "platform/dshow/Interfaces.h"

// {5A804648-4F66-4867-9C43-4F5C822CF1B8}
VEK_GUID(IID_IVMRFilterConfig9, 0x5A804648, 0x4F66, 0x4867, 0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C, 0xF1, 0xB8);
// {8D5148EA-3F5D-46CF-9DF1-D1B896EEDB1F}
VEK_GUID(IID_IVMRSurfaceAllocator9, 0x8D5148EA, 0x3F5D, 0x46CF, 0x9D, 0xF1, 0xD1, 0xB8, 0x96, 0xEE, 0xDB,
         0x1F);
// {DCA3F5DF-BB3A-4D03-BD81-84614BFBFA0C}
VEK_GUID(IID_IVMRSurfaceAllocatorNotify9, 0xDCA3F5DF, 0xBB3A, 0x4D03, 0xBD, 0x81, 0x84, 0x61, 0x4B, 0xFB,
         0xFA, 0x0C);
// {69188C61-12A3-40F0-8FFC-342E7B433FD7}
VEK_GUID(IID_IVMRImagePresenter9, 0x69188C61, 0x12A3, 0x40F0, 0x8F, 0xFC, 0x34, 0x2E, 0x7B, 0x43, 0x3F, 0xD7);
// {8F537D09-F85E-4414-B23B-502E54C79927}
VEK_GUID(IID_IVMRWindowlessControl9, 0x8F537D09, 0xF85E, 0x4414, 0xB2, 0x3B, 0x50, 0x2E, 0x54, 0xC7, 0x99,
         0x27);
// {4A5C89EB-DF51-4654-AC2A-E48E02BBABF6}
VEK_GUID(IID_IVMRImageCompositor9, 0x4A5C89EB, 0xDF51, 0x4654, 0xAC, 0x2A, 0xE4, 0x8E, 0x02, 0xBB, 0xAB,
         0xF6);

enum VMR9Mode : DWORD {
    VMR9Mode_Windowed = 0x1,
    VMR9Mode_Windowless = 0x2,
    VMR9Mode_Renderless = 0x4,
    VMR9Mode_Mask = 0x7
};

enum VMR9AllocationFlags : DWORD {
    VMR9AllocFlag_3DRenderTarget = 0x0001,
    VMR9AllocFlag_DXVATarget = 0x0002,
    VMR9AllocFlag_TextureSurface = 0x0008,
    VMR9AllocFlag_OffscreenSurface = 0x0010,
    VMR9AllocFlag_RGBDynamicSwitch = 0x0020,
    VMR9AllocFlag_UsageReserved = 0x00E0,
    VMR9AllocFlag_UsageMask = 0x00FF
};

enum VMR9PresentationFlags : DWORD {
    VMR9Sample_SyncPoint = 0x00000001,
    VMR9Sample_Preroll = 0x00000002,
    VMR9Sample_Discontinuity = 0x00000004,
    VMR9Sample_TimeValid = 0x00000008,
    VMR9Sample_SrcDstRectsValid = 0x00000010
};

enum VMR9AspectRatioMode : DWORD { VMR9ARMode_None = 0, VMR9ARMode_LetterBox = 1 };

struct VMR9AllocationInfo {
    DWORD dwFlags;
    DWORD dwWidth;
    DWORD dwHeight;
    D3DFORMAT Format;
    D3DPOOL Pool;
    DWORD MinBuffers;
    SIZE szAspectRatio;
    SIZE szNativeSize;
};

struct VMR9PresentationInfo {
    DWORD dwFlags;
    IDirect3DSurface9* lpSurf;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtEnd;
    SIZE szAspectRatio;
    RECT rcSrc;
    RECT rcDst;
    DWORD dwReserved1;
    DWORD dwReserved2;
};

struct IVMRSurfaceAllocatorNotify9;
struct IVMRImageCompositor9;

struct IVMRSurfaceAllocator9 : public IUnknown {
    STDMETHOD(InitializeDevice)(DWORD_PTR dwUserID, VMR9AllocationInfo* lpAllocInfo, DWORD* lpNumBuffers) = 0;
    STDMETHOD(TerminateDevice)(DWORD_PTR dwID) = 0;
    STDMETHOD(GetSurface)
    (DWORD_PTR dwUserID, DWORD SurfaceIndex, DWORD SurfaceFlags, IDirect3DSurface9** lplpSurface) = 0;
    STDMETHOD(AdviseNotify)(IVMRSurfaceAllocatorNotify9* lpIVMRSurfAllocNotify) = 0;
};
VEK_COM_INTERFACE_IID(IVMRSurfaceAllocator9, IID_IVMRSurfaceAllocator9);

struct IVMRSurfaceAllocatorNotify9 : public IUnknown {
    // Renderless mode only, before the input is connected.
    STDMETHOD(AdviseSurfaceAllocator)(DWORD_PTR dwUserID, IVMRSurfaceAllocator9* lpIVRMSurfaceAllocator) = 0;
    STDMETHOD(SetD3DDevice)(IDirect3DDevice9* lpD3DDevice, HMONITOR hMonitor) = 0;
    // A new device: the filter asks the allocator for new surfaces before the next picture.
    STDMETHOD(ChangeD3DDevice)(IDirect3DDevice9* lpD3DDevice, HMONITOR hMonitor) = 0;
    // Makes *lpNumBuffers surfaces on the device given by SetD3DDevice:
    // textures (VMR9AllocFlag_TextureSurface), render targets
    // (VMR9AllocFlag_3DRenderTarget) or offscreen plain surfaces.
    STDMETHOD(AllocateSurfaceHelper)
    (VMR9AllocationInfo* lpAllocInfo, DWORD* lpNumBuffers, IDirect3DSurface9** lplpSurface) = 0;
    // Passes the event to the filter graph.
    STDMETHOD(NotifyEvent)(LONG EventCode, LONG_PTR Param1, LONG_PTR Param2) = 0;
};
VEK_COM_INTERFACE_IID(IVMRSurfaceAllocatorNotify9, IID_IVMRSurfaceAllocatorNotify9);

struct IVMRImagePresenter9 : public IUnknown {
    STDMETHOD(StartPresenting)(DWORD_PTR dwUserID) = 0;
    STDMETHOD(StopPresenting)(DWORD_PTR dwUserID) = 0;
    STDMETHOD(PresentImage)(DWORD_PTR dwUserID, VMR9PresentationInfo* lpPresInfo) = 0;
};
VEK_COM_INTERFACE_IID(IVMRImagePresenter9, IID_IVMRImagePresenter9);

struct IVMRWindowlessControl9 : public IUnknown {
    STDMETHOD(GetNativeVideoSize)(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) = 0;
    STDMETHOD(GetMinIdealVideoSize)(LONG* lpWidth, LONG* lpHeight) = 0;
    STDMETHOD(GetMaxIdealVideoSize)(LONG* lpWidth, LONG* lpHeight) = 0;
    STDMETHOD(SetVideoPosition)(const LPRECT lpSRCRect, const LPRECT lpDSTRect) = 0;
    STDMETHOD(GetVideoPosition)(LPRECT lpSRCRect, LPRECT lpDSTRect) = 0;
    STDMETHOD(GetAspectRatioMode)(DWORD* lpAspectRatioMode) = 0;
    STDMETHOD(SetAspectRatioMode)(DWORD AspectRatioMode) = 0;
    STDMETHOD(SetVideoClippingWindow)(HWND hwnd) = 0;
    STDMETHOD(RepaintVideo)(HWND hwnd, HDC hdc) = 0;
    STDMETHOD(DisplayModeChanged)() = 0;
    STDMETHOD(GetCurrentImage)(BYTE** lpDib) = 0;
    STDMETHOD(SetBorderColor)(COLORREF Clr) = 0;
    STDMETHOD(GetBorderColor)(COLORREF* lpClr) = 0;
};
VEK_COM_INTERFACE_IID(IVMRWindowlessControl9, IID_IVMRWindowlessControl9);

struct IVMRFilterConfig9 : public IUnknown {
    STDMETHOD(SetImageCompositor)(IVMRImageCompositor9* lpVMRImgCompositor) = 0;
    STDMETHOD(SetNumberOfStreams)(DWORD dwMaxStreams) = 0;
    STDMETHOD(GetNumberOfStreams)(DWORD* pdwMaxStreams) = 0;
    STDMETHOD(SetRenderingPrefs)(DWORD dwRenderFlags) = 0;
    STDMETHOD(GetRenderingPrefs)(DWORD* pdwRenderFlags) = 0;
    // VMR9Mode_Windowed or VMR9Mode_Renderless; E_INVALIDARG for other
    // values, E_NOTIMPL for windowless, VFW_E_WRONG_STATE once connected.
    STDMETHOD(SetRenderingMode)(DWORD Mode) = 0;
    STDMETHOD(GetRenderingMode)(DWORD* pMode) = 0;
};
VEK_COM_INTERFACE_IID(IVMRFilterConfig9, IID_IVMRFilterConfig9);
