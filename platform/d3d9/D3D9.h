/*
 * Declares the Direct3D 9 object model as abstract COM interfaces, through which callers reach the
 * software device. Control starts at one of the two create functions: the object they yield
 * describes adapters and creates devices, and a device in turn creates textures and surfaces and
 * hands out swap chains. Surfaces and textures share one resource base, and each Ex interface
 * extends its plain one at the end, so an Ex pointer also serves as a plain one. Declaration order
 * fixes the virtual table, so no method may be moved, inserted or dropped. An interface pointer
 * from an out parameter carries a reference that the caller must release.
 */
#pragma once
// Direct3D 9 and 9Ex: the COM interfaces with their Windows method order and
// IIDs, and the two entry points of "d3d9.dll".
//
// Here Direct3D 9 is a software device (see D3D9Layer.h for what it does and
// the switches tests use): one adapter per monitor of the window layer,
// surfaces and textures in memory, presentation into the window layer's
// windows. Methods of features the device does not have (shaders, vertex and
// index buffers, volume and cube textures, depth buffers, queries, state
// blocks, patches) answer D3DERR_INVALIDCALL or D3DERR_NOTAVAILABLE, as a
// device without those capabilities does.

#include "platform/d3d9/D3D9Types.h"

// {81BDCBCA-64D4-426D-AE8D-AD0147F4275C}
VEK_GUID(IID_IDirect3D9, 0x81BDCBCA, 0x64D4, 0x426D, 0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27, 0x5C);
// {02177241-69FC-400C-8FF1-93A44DF6861D}
VEK_GUID(IID_IDirect3D9Ex, 0x02177241, 0x69FC, 0x400C, 0x8F, 0xF1, 0x93, 0xA4, 0x4D, 0xF6, 0x86, 0x1D);
// {D0223B96-BF7A-43FD-92BD-A43B0D82B9EB}
VEK_GUID(IID_IDirect3DDevice9, 0xD0223B96, 0xBF7A, 0x43FD, 0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82, 0xB9, 0xEB);
// {B18B10CE-2649-405A-870F-95F777D4313A}
VEK_GUID(IID_IDirect3DDevice9Ex, 0xB18B10CE, 0x2649, 0x405A, 0x87, 0x0F, 0x95, 0xF7, 0x77, 0xD4, 0x31, 0x3A);
// {05EEC05D-8F7D-4362-B999-D1BAF357C704}
VEK_GUID(IID_IDirect3DResource9, 0x05EEC05D, 0x8F7D, 0x4362, 0xB9, 0x99, 0xD1, 0xBA, 0xF3, 0x57, 0xC7, 0x04);
// {0CFBAF3A-9FF6-429A-99B3-A2796AF8B89B}
VEK_GUID(IID_IDirect3DSurface9, 0x0CFBAF3A, 0x9FF6, 0x429A, 0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B);
// {580CA87E-1D3C-4D54-991D-B7D3E3C298CE}
VEK_GUID(IID_IDirect3DBaseTexture9, 0x580CA87E, 0x1D3C, 0x4D54, 0x99, 0x1D, 0xB7, 0xD3, 0xE3, 0xC2, 0x98,
         0xCE);
// {85C31227-3DE5-4F00-9B3A-F11AC38C18B5}
VEK_GUID(IID_IDirect3DTexture9, 0x85C31227, 0x3DE5, 0x4F00, 0x9B, 0x3A, 0xF1, 0x1A, 0xC3, 0x8C, 0x18, 0xB5);
// {794950F2-ADFC-458A-905E-10A10B0B503B}
VEK_GUID(IID_IDirect3DSwapChain9, 0x794950F2, 0xADFC, 0x458A, 0x90, 0x5E, 0x10, 0xA1, 0x0B, 0x0B, 0x50, 0x3B);
// {91886CAF-1C3D-4D2E-A0AB-3E4C7D8D3303}
VEK_GUID(IID_IDirect3DSwapChain9Ex, 0x91886CAF, 0x1C3D, 0x4D2E, 0xA0, 0xAB, 0x3E, 0x4C, 0x7D, 0x8D, 0x33,
         0x03);
// {B64BB1B5-FD70-4DF6-BF91-19D0A12455E3}
VEK_GUID(IID_IDirect3DVertexBuffer9, 0xB64BB1B5, 0xFD70, 0x4DF6, 0xBF, 0x91, 0x19, 0xD0, 0xA1, 0x24, 0x55,
         0xE3);
// {7C9DD65E-D3F7-4529-ACEE-785830ACDE35}
VEK_GUID(IID_IDirect3DIndexBuffer9, 0x7C9DD65E, 0xD3F7, 0x4529, 0xAC, 0xEE, 0x78, 0x58, 0x30, 0xAC, 0xDE,
         0x35);
// {FFF32F81-D953-473A-9223-93D652ABA93F}
VEK_GUID(IID_IDirect3DCubeTexture9, 0xFFF32F81, 0xD953, 0x473A, 0x92, 0x23, 0x93, 0xD6, 0x52, 0xAB, 0xA9,
         0x3F);
// {2518526C-E789-4111-A7B9-47EF328D13E6}
VEK_GUID(IID_IDirect3DVolumeTexture9, 0x2518526C, 0xE789, 0x4111, 0xA7, 0xB9, 0x47, 0xEF, 0x32, 0x8D, 0x13,
         0xE6);
// {B07C4FE5-310D-4BA8-A23C-4F0F206F218B}
VEK_GUID(IID_IDirect3DStateBlock9, 0xB07C4FE5, 0x310D, 0x4BA8, 0xA2, 0x3C, 0x4F, 0x0F, 0x20, 0x6F, 0x21,
         0x8B);
// {D9771460-A695-4F26-BBD3-27B840B541CC}
VEK_GUID(IID_IDirect3DQuery9, 0xD9771460, 0xA695, 0x4F26, 0xBB, 0xD3, 0x27, 0xB8, 0x40, 0xB5, 0x41, 0xCC);

// Declared ahead because the interfaces name each other in a circle: a resource's GetDevice takes
// a device pointer, while the device's methods take surfaces and textures.
struct IDirect3D9;
struct IDirect3DDevice9;
struct IDirect3DSurface9;
struct IDirect3DSwapChain9;
// Interfaces of features the device does not have: never handed out.
struct IDirect3DVolumeTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DStateBlock9;
// The device's setters for declarations and shaders accept null, so code that clears its state
// succeeds, and refuse a non-null pointer. The getters succeed and yield null.
struct IDirect3DVertexDeclaration9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;
struct IDirect3DQuery9;

// Base of surfaces and textures. IUnknown fills slots 0 to 2 of the virtual table and these
// methods fill 3 to 10, so the first method a derived interface adds lands in slot 11. One more
// method here would shift all of those.
struct IDirect3DResource9 : public IUnknown {
    // Gives the caller a counted reference to the owning device. Device::OwnSurface relies on this
    // to learn which device a surface belongs to, and releases the reference at once.
    STDMETHOD(GetDevice)(IDirect3DDevice9** ppDevice) = 0;
    STDMETHOD(SetPrivateData)(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) = 0;
    STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) = 0;
    STDMETHOD(FreePrivateData)(REFGUID refguid) = 0;
    // STDMETHOD_ names the return type, where STDMETHOD stands for HRESULT. The distinction
    // matters here: the result is the previous priority, so testing it with FAILED would be
    // meaningless.
    STDMETHOD_(DWORD, SetPriority)(DWORD PriorityNew) = 0;
    STDMETHOD_(DWORD, GetPriority)() = 0;
    STDMETHOD_(void, PreLoad)() = 0;
    STDMETHOD_(D3DRESOURCETYPE, GetType)() = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DResource9, IID_IDirect3DResource9);

// Adds slots 11 to 16. The device's copy, fill and render target calls take this type whether the
// surface stands alone, is a texture level or is a back buffer.
struct IDirect3DSurface9 : public IDirect3DResource9 {
    // The texture or swap chain that holds the surface, or the device for a
    // surface of its own (E_NOINTERFACE when riid is none of them).
    STDMETHOD(GetContainer)(REFIID riid, void** ppContainer) = 0;
    STDMETHOD(GetDesc)(D3DSURFACE_DESC* pDesc) = 0;
    // Needs a matching UnlockRect. A back buffer that is still locked makes Reset fail with
    // D3DERR_INVALIDCALL, because Reset gives the back buffers new memory.
    STDMETHOD(LockRect)(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
    STDMETHOD(UnlockRect)() = 0;
    // Lends the surface to GDI until ReleaseDC gives the handle back. On a back buffer an
    // outstanding handle blocks Reset just as a lock does.
    STDMETHOD(GetDC)(HDC* phdc) = 0;
    STDMETHOD(ReleaseDC)(HDC hdc) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DSurface9, IID_IDirect3DSurface9);

// The type that SetTexture and GetTexture work with. A caller that needs level access has to get
// from here to IDirect3DTexture9; the device itself uses a dynamic_cast to its own class in
// OwnTexture.
struct IDirect3DBaseTexture9 : public IDirect3DResource9 {
    STDMETHOD_(DWORD, SetLOD)(DWORD LODNew) = 0;
    STDMETHOD_(DWORD, GetLOD)() = 0;
    STDMETHOD_(DWORD, GetLevelCount)() = 0;
    // The device strips D3DUSAGE_AUTOGENMIPMAP when it creates a texture, so the three methods
    // from here on have no generated levels to govern.
    STDMETHOD(SetAutoGenFilterType)(D3DTEXTUREFILTERTYPE FilterType) = 0;
    STDMETHOD_(D3DTEXTUREFILTERTYPE, GetAutoGenFilterType)() = 0;
    STDMETHOD_(void, GenerateMipSubLevels)() = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DBaseTexture9, IID_IDirect3DBaseTexture9);

// LockRect and UnlockRect take the level as an extra argument, unlike the surface methods of the
// same names. Level 0 is the largest image.
struct IDirect3DTexture9 : public IDirect3DBaseTexture9 {
    STDMETHOD(GetLevelDesc)(UINT Level, D3DSURFACE_DESC* pDesc) = 0;
    // The surface is the level itself and not a copy, so pixels written through it show up in the
    // texture. The reference it carries is released separately from the texture's.
    STDMETHOD(GetSurfaceLevel)(UINT Level, IDirect3DSurface9** ppSurfaceLevel) = 0;
    STDMETHOD(LockRect)(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
    STDMETHOD(UnlockRect)(UINT Level) = 0;
    STDMETHOD(AddDirtyRect)(const RECT* pDirtyRect) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DTexture9, IID_IDirect3DTexture9);

// Derives straight from IUnknown, not from the resource base. Its GetDevice therefore sits in slot
// 8 and not in slot 3, and a swap chain must not be cast to a resource.
struct IDirect3DSwapChain9 : public IUnknown {
    STDMETHOD(Present)
    (const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const RGNDATA* pDirtyRegion,
     DWORD dwFlags) = 0;
    STDMETHOD(GetFrontBufferData)(IDirect3DSurface9* pDestSurface) = 0;
    // Back buffer 0 is the one the device binds as render target when it is initialised and again
    // after a successful Reset. The device's own GetBackBuffer forwards to this method of its
    // implicit chain.
    STDMETHOD(GetBackBuffer)(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) = 0;
    STDMETHOD(GetRasterStatus)(D3DRASTER_STATUS* pRasterStatus) = 0;
    STDMETHOD(GetDisplayMode)(D3DDISPLAYMODE* pMode) = 0;
    STDMETHOD(GetDevice)(IDirect3DDevice9** ppDevice) = 0;
    STDMETHOD(GetPresentParameters)(D3DPRESENT_PARAMETERS* pPresentationParameters) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DSwapChain9, IID_IDirect3DSwapChain9);

// Takes slots 10 to 12, behind the plain chain's methods, which keep their places for callers that
// know only the base interface.
struct IDirect3DSwapChain9Ex : public IDirect3DSwapChain9 {
    STDMETHOD(GetLastPresentCount)(UINT* pLastPresentCount) = 0;
    STDMETHOD(GetPresentStats)(D3DPRESENTSTATS* pPresentationStatistics) = 0;
    STDMETHOD(GetDisplayModeEx)(D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DSwapChain9Ex, IID_IDirect3DSwapChain9Ex);

// Runs from TestCooperativeLevel in slot 3 to CreateQuery in slot 118. Callers built for the
// Windows layout expect Reset in 16, Present in 17 and EndScene in 42, so the methods of absent
// features must stay declared even though they only return errors.
struct IDirect3DDevice9 : public IUnknown {
    // A plain device is polled here after it was lost: D3DERR_DEVICELOST means wait,
    // D3DERR_DEVICENOTRESET means Reset can be tried now. A 9Ex device answers D3D_OK whatever its
    // condition, so its callers have to use CheckDeviceState.
    STDMETHOD(TestCooperativeLevel)() = 0;
    STDMETHOD_(UINT, GetAvailableTextureMem)() = 0;
    STDMETHOD(EvictManagedResources)() = 0;
    STDMETHOD(GetDirect3D)(IDirect3D9** ppD3D9) = 0;
    // The limits reported here are the ones creation enforces: both come from CapsFor with the
    // device's adapter, so a texture wider than MaxTextureWidth is refused with
    // D3DERR_INVALIDCALL.
    STDMETHOD(GetDeviceCaps)(D3DCAPS9* pCaps) = 0;
    STDMETHOD(GetDisplayMode)(UINT iSwapChain, D3DDISPLAYMODE* pMode) = 0;
    STDMETHOD(GetCreationParameters)(D3DDEVICE_CREATION_PARAMETERS* pParameters) = 0;
    STDMETHOD(SetCursorProperties)(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) = 0;
    STDMETHOD_(void, SetCursorPosition)(int X, int Y, DWORD Flags) = 0;
    STDMETHOD_(BOOL, ShowCursor)(BOOL bShow) = 0;
    // The parameter block is input and output: on success it is overwritten with the checked
    // values, on failure it keeps what the caller wrote.
    STDMETHOD(CreateAdditionalSwapChain)
    (D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) = 0;
    // Reaches the implicit chain alone, under index 0. Additional chains are known only to whoever
    // created them, and GetNumberOfSwapChains stays at 1 however many exist.
    STDMETHOD(GetSwapChain)(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) = 0;
    STDMETHOD_(UINT, GetNumberOfSwapChains)() = 0;
    // A plain device refuses this while the caller still holds resources of the default pool, so
    // those must be released first. Success returns the drawing states to their defaults and
    // empties the texture stages, so callers have to set up both again.
    STDMETHOD(Reset)(D3DPRESENT_PARAMETERS* pPresentationParameters) = 0;
    STDMETHOD(Present)
    (const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
     const RGNDATA* pDirtyRegion) = 0;
    STDMETHOD(GetBackBuffer)
    (UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) = 0;
    STDMETHOD(GetRasterStatus)(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) = 0;
    STDMETHOD(SetDialogBoxMode)(BOOL bEnableDialogs) = 0;
    STDMETHOD_(void, SetGammaRamp)(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) = 0;
    STDMETHOD_(void, GetGammaRamp)(UINT iSwapChain, D3DGAMMARAMP* pRamp) = 0;
    // Success is not always D3D_OK: a request for automatic mip levels gives a one-level texture
    // and D3DOK_NOAUTOGEN, so test the result with SUCCEEDED. A non-null pSharedHandle is refused,
    // on a 9Ex device too.
    STDMETHOD(CreateTexture)
    (UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
     IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) = 0;
    // This creator and the three after it return D3DERR_NOTAVAILABLE and set the out pointer to
    // null if there is one.
    STDMETHOD(CreateVolumeTexture)
    (UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
     IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) = 0;
    STDMETHOD(CreateCubeTexture)
    (UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
     IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) = 0;
    STDMETHOD(CreateVertexBuffer)
    (UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer,
     HANDLE* pSharedHandle) = 0;
    STDMETHOD(CreateIndexBuffer)
    (UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer,
     HANDLE* pSharedHandle) = 0;
    // Multisampling other than D3DMULTISAMPLE_NONE gives D3DERR_NOTAVAILABLE. The surface belongs
    // to the default pool.
    STDMETHOD(CreateRenderTarget)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
     BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) = 0;
    STDMETHOD(CreateDepthStencilSurface)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
     BOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) = 0;
    STDMETHOD(UpdateSurface)
    (IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestinationSurface,
     const POINT* pDestPoint) = 0;
    STDMETHOD(UpdateTexture)
    (IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) = 0;
    STDMETHOD(GetRenderTargetData)(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) = 0;
    STDMETHOD(GetFrontBufferData)(UINT iSwapChain, IDirect3DSurface9* pDestSurface) = 0;
    STDMETHOD(StretchRect)
    (IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
     const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) = 0;
    STDMETHOD(ColorFill)(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) = 0;
    // Asks only that the format be known, not that it can serve as a texture or render target. The
    // managed pool is refused.
    STDMETHOD(CreateOffscreenPlainSurface)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface,
     HANDLE* pSharedHandle) = 0;
    // Index 0 is the one target there is, and null is refused. Binding a different surface also
    // resets viewport and scissor to its full size, so callers set their own viewport after this
    // call, not before.
    STDMETHOD(SetRenderTarget)(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) = 0;
    STDMETHOD(GetRenderTarget)(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) = 0;
    // Null succeeds, as there is nothing to remove; a surface is refused. GetDepthStencilSurface
    // accordingly answers D3DERR_NOTFOUND.
    STDMETHOD(SetDepthStencilSurface)(IDirect3DSurface9* pNewZStencil) = 0;
    STDMETHOD(GetDepthStencilSurface)(IDirect3DSurface9** ppZStencilSurface) = 0;
    // Must alternate with EndScene: opening twice, or closing what is not open, gives
    // D3DERR_INVALIDCALL. A successful Reset also closes an open scene.
    STDMETHOD(BeginScene)() = 0;
    STDMETHOD(EndScene)() = 0;
    STDMETHOD(Clear)
    (DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) = 0;
    // Matrices are kept per state. GetTransform gives the identity for a state that was not set
    // since creation or the last Reset.
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) = 0;
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) = 0;
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) = 0;
    STDMETHOD(SetViewport)(const D3DVIEWPORT9* pViewport) = 0;
    STDMETHOD(GetViewport)(D3DVIEWPORT9* pViewport) = 0;
    STDMETHOD(SetMaterial)(const D3DMATERIAL9* pMaterial) = 0;
    STDMETHOD(GetMaterial)(D3DMATERIAL9* pMaterial) = 0;
    STDMETHOD(SetLight)(DWORD Index, const D3DLIGHT9* pLight) = 0;
    STDMETHOD(GetLight)(DWORD Index, D3DLIGHT9* pLight) = 0;
    STDMETHOD(LightEnable)(DWORD Index, BOOL Enable) = 0;
    STDMETHOD(GetLightEnable)(DWORD Index, BOOL* pEnable) = 0;
    STDMETHOD(SetClipPlane)(DWORD Index, const float* pPlane) = 0;
    STDMETHOD(GetClipPlane)(DWORD Index, float* pPlane) = 0;
    // Float states travel as their bit pattern, so 1.0f is passed as 0x3F800000. The value is
    // stored without a check; only the state number is tested.
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE State, DWORD Value) = 0;
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE State, DWORD* pValue) = 0;
    // All three state block methods fail, so a caller that wants to restore states must read them
    // with the getters beforehand and set them again.
    STDMETHOD(CreateStateBlock)(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) = 0;
    STDMETHOD(BeginStateBlock)() = 0;
    STDMETHOD(EndStateBlock)(IDirect3DStateBlock9** ppSB) = 0;
    STDMETHOD(SetClipStatus)(const D3DCLIPSTATUS9* pClipStatus) = 0;
    STDMETHOD(GetClipStatus)(D3DCLIPSTATUS9* pClipStatus) = 0;
    STDMETHOD(GetTexture)(DWORD Stage, IDirect3DBaseTexture9** ppTexture) = 0;
    STDMETHOD(SetTexture)(DWORD Stage, IDirect3DBaseTexture9* pTexture) = 0;
    STDMETHOD(GetTextureStageState)(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) = 0;
    STDMETHOD(SetTextureStageState)(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) = 0;
    STDMETHOD(GetSamplerState)(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) = 0;
    STDMETHOD(SetSamplerState)(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) = 0;
    // Judges the stage and sampler states as they stand at the time of the call, so it belongs
    // after the state setters and before the draw.
    STDMETHOD(ValidateDevice)(DWORD* pNumPasses) = 0;
    STDMETHOD(SetPaletteEntries)(UINT PaletteNumber, const PALETTEENTRY* pEntries) = 0;
    STDMETHOD(GetPaletteEntries)(UINT PaletteNumber, PALETTEENTRY* pEntries) = 0;
    STDMETHOD(SetCurrentTexturePalette)(UINT PaletteNumber) = 0;
    STDMETHOD(GetCurrentTexturePalette)(UINT* PaletteNumber) = 0;
    STDMETHOD(SetScissorRect)(const RECT* pRect) = 0;
    STDMETHOD(GetScissorRect)(RECT* pRect) = 0;
    STDMETHOD(SetSoftwareVertexProcessing)(BOOL bSoftware) = 0;
    STDMETHOD_(BOOL, GetSoftwareVertexProcessing)() = 0;
    STDMETHOD(SetNPatchMode)(float nSegments) = 0;
    STDMETHOD_(float, GetNPatchMode)() = 0;
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) = 0;
    STDMETHOD(DrawIndexedPrimitive)
    (D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices,
     UINT startIndex, UINT primCount) = 0;
    // Reads the vertices from the caller's memory and so needs no vertex buffer. The other three
    // draw calls return D3DERR_INVALIDCALL.
    STDMETHOD(DrawPrimitiveUP)
    (D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
     UINT VertexStreamZeroStride) = 0;
    STDMETHOD(DrawIndexedPrimitiveUP)
    (D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices, UINT PrimitiveCount,
     const void* pIndexData, D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
     UINT VertexStreamZeroStride) = 0;
    STDMETHOD(ProcessVertices)
    (UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer,
     IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) = 0;
    STDMETHOD(CreateVertexDeclaration)
    (const D3DVERTEXELEMENT9* pVertexElements, IDirect3DVertexDeclaration9** ppDecl) = 0;
    STDMETHOD(SetVertexDeclaration)(IDirect3DVertexDeclaration9* pDecl) = 0;
    STDMETHOD(GetVertexDeclaration)(IDirect3DVertexDeclaration9** ppDecl) = 0;
    STDMETHOD(SetFVF)(DWORD FVF) = 0;
    STDMETHOD(GetFVF)(DWORD* pFVF) = 0;
    STDMETHOD(CreateVertexShader)(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) = 0;
    STDMETHOD(SetVertexShader)(IDirect3DVertexShader9* pShader) = 0;
    STDMETHOD(GetVertexShader)(IDirect3DVertexShader9** ppShader) = 0;
    STDMETHOD(SetVertexShaderConstantF)
    (UINT StartRegister, const float* pConstantData, UINT Vector4fCount) = 0;
    STDMETHOD(GetVertexShaderConstantF)(UINT StartRegister, float* pConstantData, UINT Vector4fCount) = 0;
    STDMETHOD(SetVertexShaderConstantI)(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) = 0;
    STDMETHOD(GetVertexShaderConstantI)(UINT StartRegister, int* pConstantData, UINT Vector4iCount) = 0;
    STDMETHOD(SetVertexShaderConstantB)(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) = 0;
    STDMETHOD(GetVertexShaderConstantB)(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) = 0;
    STDMETHOD(SetStreamSource)
    (UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) = 0;
    STDMETHOD(GetStreamSource)
    (UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes, UINT* pStride) = 0;
    STDMETHOD(SetStreamSourceFreq)(UINT StreamNumber, UINT Setting) = 0;
    STDMETHOD(GetStreamSourceFreq)(UINT StreamNumber, UINT* pSetting) = 0;
    STDMETHOD(SetIndices)(IDirect3DIndexBuffer9* pIndexData) = 0;
    STDMETHOD(GetIndices)(IDirect3DIndexBuffer9** ppIndexData) = 0;
    STDMETHOD(CreatePixelShader)(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) = 0;
    STDMETHOD(SetPixelShader)(IDirect3DPixelShader9* pShader) = 0;
    STDMETHOD(GetPixelShader)(IDirect3DPixelShader9** ppShader) = 0;
    STDMETHOD(SetPixelShaderConstantF)
    (UINT StartRegister, const float* pConstantData, UINT Vector4fCount) = 0;
    STDMETHOD(GetPixelShaderConstantF)(UINT StartRegister, float* pConstantData, UINT Vector4fCount) = 0;
    STDMETHOD(SetPixelShaderConstantI)(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) = 0;
    STDMETHOD(GetPixelShaderConstantI)(UINT StartRegister, int* pConstantData, UINT Vector4iCount) = 0;
    STDMETHOD(SetPixelShaderConstantB)(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) = 0;
    STDMETHOD(GetPixelShaderConstantB)(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) = 0;
    STDMETHOD(DrawRectPatch)(UINT Handle, const float* pNumSegs, const D3DRECTPATCH_INFO* pRectPatchInfo) = 0;
    STDMETHOD(DrawTriPatch)(UINT Handle, const float* pNumSegs, const D3DTRIPATCH_INFO* pTriPatchInfo) = 0;
    STDMETHOD(DeletePatch)(UINT Handle) = 0;
    STDMETHOD(CreateQuery)(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DDevice9, IID_IDirect3DDevice9);

// Adds slots 119 to 133. One class implements plain and 9Ex devices alike, but its QueryInterface
// gives out this interface only for a device made as 9Ex.
struct IDirect3DDevice9Ex : public IDirect3DDevice9 {
    STDMETHOD(SetConvolutionMonoKernel)(UINT width, UINT height, float* rows, float* columns) = 0;
    STDMETHOD(ComposeRects)
    (IDirect3DSurface9* pSrc, IDirect3DSurface9* pDst, IDirect3DVertexBuffer9* pSrcRectDescs, UINT NumRects,
     IDirect3DVertexBuffer9* pDstRectDescs, D3DCOMPOSERECTSOP Operation, int Xoffset, int Yoffset) = 0;
    // The device ignores dwFlags and the dirty region, so the call acts as Present does.
    STDMETHOD(PresentEx)
    (const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const RGNDATA* pDirtyRegion,
     DWORD dwFlags) = 0;
    STDMETHOD(GetGPUThreadPriority)(INT* pPriority) = 0;
    STDMETHOD(SetGPUThreadPriority)(INT Priority) = 0;
    STDMETHOD(WaitForVBlank)(UINT iSwapChain) = 0;
    STDMETHOD(CheckResourceResidency)(IDirect3DResource9** pResourceArray, UINT32 NumResources) = 0;
    STDMETHOD(SetMaximumFrameLatency)(UINT MaxLatency) = 0;
    STDMETHOD(GetMaximumFrameLatency)(UINT* pMaxLatency) = 0;
    // S_OK, S_PRESENT_OCCLUDED (the window is minimised), D3DERR_DEVICELOST,
    // D3DERR_DEVICEHUNG, D3DERR_DEVICEREMOVED; E_INVALIDARG for a window
    // handle that is not a window.
    STDMETHOD(CheckDeviceState)(HWND hDestinationWindow) = 0;
    // The plain CreateRenderTarget forwards here with a Usage of 0; the device does not look at
    // the value.
    STDMETHOD(CreateRenderTargetEx)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
     BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle, DWORD Usage) = 0;
    STDMETHOD(CreateOffscreenPlainSurfaceEx)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface,
     HANDLE* pSharedHandle, DWORD Usage) = 0;
    STDMETHOD(CreateDepthStencilSurfaceEx)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
     BOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle, DWORD Usage) = 0;
    // Passing a full-screen mode together with windowed parameters is an error. Unlike a plain
    // device, a 9Ex device can be reset while default-pool resources are still held.
    STDMETHOD(ResetEx)
    (D3DPRESENT_PARAMETERS* pPresentationParameters, D3DDISPLAYMODEEX* pFullscreenDisplayMode) = 0;
    STDMETHOD(GetDisplayModeEx)(UINT iSwapChain, D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DDevice9Ex, IID_IDirect3DDevice9Ex);

// Each device holds a reference to the object that made it, so a caller may release this one first
// and still use the device.
struct IDirect3D9 : public IUnknown {
    STDMETHOD(RegisterSoftwareDevice)(void* pInitializeFunction) = 0;
    STDMETHOD_(UINT, GetAdapterCount)() = 0;
    STDMETHOD(GetAdapterIdentifier)(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) = 0;
    STDMETHOD_(UINT, GetAdapterModeCount)(UINT Adapter, D3DFORMAT Format) = 0;
    STDMETHOD(EnumAdapterModes)(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) = 0;
    STDMETHOD(GetAdapterDisplayMode)(UINT Adapter, D3DDISPLAYMODE* pMode) = 0;
    STDMETHOD(CheckDeviceType)
    (UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
     BOOL bWindowed) = 0;
    STDMETHOD(CheckDeviceFormat)
    (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType,
     D3DFORMAT CheckFormat) = 0;
    STDMETHOD(CheckDeviceMultiSampleType)
    (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
     D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) = 0;
    STDMETHOD(CheckDepthStencilMatch)
    (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat,
     D3DFORMAT DepthStencilFormat) = 0;
    STDMETHOD(CheckDeviceFormatConversion)
    (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) = 0;
    STDMETHOD(GetDeviceCaps)(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) = 0;
    STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT Adapter) = 0;
    // Adapter, type, focus window and flags are remembered as given and come back from
    // GetCreationParameters. The flags also decide later whether SetSoftwareVertexProcessing is
    // allowed.
    STDMETHOD(CreateDevice)
    (UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
     D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DDevice9** ppReturnedDeviceInterface) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3D9, IID_IDirect3D9);

// Adds slots 17 to 21 behind the plain interface.
struct IDirect3D9Ex : public IDirect3D9 {
    STDMETHOD_(UINT, GetAdapterModeCountEx)(UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter) = 0;
    STDMETHOD(EnumAdapterModesEx)
    (UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter, UINT Mode, D3DDISPLAYMODEEX* pMode) = 0;
    STDMETHOD(GetAdapterDisplayModeEx)
    (UINT Adapter, D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) = 0;
    STDMETHOD(CreateDeviceEx)
    (UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
     D3DPRESENT_PARAMETERS* pPresentationParameters, D3DDISPLAYMODEEX* pFullscreenDisplayMode,
     IDirect3DDevice9Ex** ppReturnedDeviceInterface) = 0;
    STDMETHOD(GetAdapterLUID)(UINT Adapter, LUID* pLUID) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3D9Ex, IID_IDirect3D9Ex);

// Exports of "d3d9.dll" (also registered with the module loader, so that
// LoadLibrary("d3d9.dll") and GetProcAddress find them). Direct3DCreate9
// answers null for an SDK version other than D3D_SDK_VERSION (or 31);
// Direct3DCreate9Ex answers D3DERR_NOTAVAILABLE then.
extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion);
// Reports failure through the HRESULT, where Direct3DCreate9 has only a null pointer to do so. C
// linkage keeps both names unmangled, which a lookup by name through GetProcAddress needs.
extern "C" HRESULT WINAPI Direct3DCreate9Ex(UINT SDKVersion, IDirect3D9Ex** ppD3D);
