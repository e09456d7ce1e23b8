#pragma once
// DXVA2: the Direct3D device manager, the video acceleration and decoder
// services, the memory configuration of a renderer's pin, and Media
// Foundation's service lookup (IMFGetService) with the renderer service
// identifiers that carry them.
//
// There is no video decoding hardware here. The device manager works (one
// device shared between handles, locking, reset tokens), and its decoder
// service makes surfaces but offers no decoder device GUID, so a decoder that
// looks for a DXVA2 mode finds none and decodes in software.

#include "platform/d3d9/D3D9.h"

// {A0CADE0F-06D5-4CF4-A1C7-F3CDD725AA75}
VEK_GUID(IID_IDirect3DDeviceManager9, 0xA0CADE0F, 0x06D5, 0x4CF4, 0xA1, 0xC7, 0xF3, 0xCD, 0xD7, 0x25, 0xAA,
         0x75);
// {FC51A550-D5E7-11D9-AF55-00054E43FF02}
VEK_GUID(IID_IDirectXVideoAccelerationService, 0xFC51A550, 0xD5E7, 0x11D9, 0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43,
         0xFF, 0x02);
// {FC51A551-D5E7-11D9-AF55-00054E43FF02}
VEK_GUID(IID_IDirectXVideoDecoderService, 0xFC51A551, 0xD5E7, 0x11D9, 0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43,
         0xFF, 0x02);
// {FC51A552-D5E7-11D9-AF55-00054E43FF02}
VEK_GUID(IID_IDirectXVideoProcessorService, 0xFC51A552, 0xD5E7, 0x11D9, 0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43,
         0xFF, 0x02);
// {F2B0810A-FD00-43C9-918C-DF94E2D8EF7D}
VEK_GUID(IID_IDirectXVideoDecoder, 0xF2B0810A, 0xFD00, 0x43C9, 0x91, 0x8C, 0xDF, 0x94, 0xE2, 0xD8, 0xEF,
         0x7D);
// {B7F916DD-DB3B-49C1-84D7-E45EF99EC726}
VEK_GUID(IID_IDirectXVideoMemoryConfiguration, 0xB7F916DD, 0xDB3B, 0x49C1, 0x84, 0xD7, 0xE4, 0x5E, 0xF9, 0x9E,
         0xC7, 0x26);
// {FA993888-4383-415A-A930-DD472A8CF6F7}
VEK_GUID(IID_IMFGetService, 0xFA993888, 0x4383, 0x415A, 0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7);
// {A562248C-9AC6-4FFC-9FBA-3AF8F8AD1A4D}
VEK_GUID(MR_BUFFER_SERVICE, 0xA562248C, 0x9AC6, 0x4FFC, 0x9F, 0xBA, 0x3A, 0xF8, 0xF8, 0xAD, 0x1A, 0x4D);
// {EFEF5175-5C7D-4CE2-BBBD-34FF8BCA6554}
VEK_GUID(MR_VIDEO_ACCELERATION_SERVICE, 0xEFEF5175, 0x5C7D, 0x4CE2, 0xBB, 0xBD, 0x34, 0xFF, 0x8B, 0xCA, 0x65,
         0x54);
// {1092A86C-AB1A-459A-A336-831FBC4D11FF}
VEK_GUID(MR_VIDEO_RENDER_SERVICE, 0x1092A86C, 0xAB1A, 0x459A, 0xA3, 0x36, 0x83, 0x1F, 0xBC, 0x4D, 0x11, 0xFF);
// {1B81BED0-A0C7-11D3-B984-00C04F2E73C5}
VEK_GUID(DXVA_NoEncrypt, 0x1B81BED0, 0xA0C7, 0x11D3, 0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5);

// Surface kinds of IDirectXVideoAccelerationService::CreateSurface.
#define DXVA2_VideoDecoderRenderTarget 0
#define DXVA2_VideoProcessorRenderTarget 1
#define DXVA2_VideoSoftwareRenderTarget 2

enum DXVA2_SurfaceType : DWORD {
    DXVA2_SurfaceType_DecoderRenderTarget = 0,
    DXVA2_SurfaceType_ProcessorRenderTarget = 1,
    DXVA2_SurfaceType_D3DRenderTargetTexture = 2
};

struct DXVA2_ExtendedFormat {
    union {
        struct {
            UINT SampleFormat : 8;
            UINT VideoChromaSubsampling : 4;
            UINT NominalRange : 3;
            UINT VideoTransferMatrix : 3;
            UINT VideoLighting : 4;
            UINT VideoPrimaries : 5;
            UINT VideoTransferFunction : 5;
        };
        UINT value;
    };
};
struct DXVA2_Frequency {
    UINT Numerator;
    UINT Denominator;
};
struct DXVA2_VideoDesc {
    UINT SampleWidth;
    UINT SampleHeight;
    DXVA2_ExtendedFormat SampleFormat;
    D3DFORMAT Format;
    DXVA2_Frequency InputSampleFreq;
    DXVA2_Frequency OutputFrameFreq;
    UINT UABProtectionLevel;
    UINT Reserved;
};
struct DXVA2_ConfigPictureDecode {
    GUID guidConfigBitstreamEncryption;
    GUID guidConfigMBcontrolEncryption;
    GUID guidConfigResidDiffEncryption;
    UINT ConfigBitstreamRaw;
    UINT ConfigMBcontrolRasterOrder;
    UINT ConfigResidDiffHost;
    UINT ConfigSpatialResid8;
    UINT ConfigResid8Subtraction;
    UINT ConfigSpatialHost8or9Clipping;
    UINT ConfigSpatialResidInterleaved;
    UINT ConfigIntraResidUnsigned;
    UINT ConfigResidDiffAccelerator;
    UINT ConfigHostInverseScan;
    UINT ConfigSpecificIDCT;
    UINT Config4GroupedCoefs;
    USHORT ConfigMinRenderTargetBuffCount;
    USHORT ConfigDecoderSpecific;
};
struct DXVA2_DecodeBufferDesc {
    DWORD CompressedBufferType;
    UINT BufferIndex;
    UINT DataOffset;
    UINT DataSize;
    UINT FirstMBaddress;
    UINT NumMBsInBuffer;
    UINT Width;
    UINT Height;
    UINT Stride;
    UINT ReservedBits;
    PVOID pvPVPState;
};
struct DXVA2_DecodeExtensionData {
    UINT Function;
    PVOID pPrivateInputData;
    UINT PrivateInputDataSize;
    PVOID pPrivateOutputData;
    UINT PrivateOutputDataSize;
};
struct DXVA2_DecodeExecuteParams {
    UINT NumCompBuffers;
    DXVA2_DecodeBufferDesc* pCompressedBuffers;
    DXVA2_DecodeExtensionData* pExtensionData;
};
static_assert(sizeof(DXVA2_ExtendedFormat) == 4 && sizeof(DXVA2_VideoDesc) == 40);
static_assert(sizeof(DXVA2_ConfigPictureDecode) == 100);

struct IDirectXVideoDecoderService;

struct IDirect3DDeviceManager9 : public IUnknown {
    // E_INVALIDARG for a null device or a token this manager did not give.
    // Every open handle then answers DXVA2_E_NEW_VIDEO_DEVICE until closed.
    STDMETHOD(ResetDevice)(IDirect3DDevice9* pDevice, UINT resetToken) = 0;
    // DXVA2_E_NOT_INITIALIZED before the first ResetDevice.
    STDMETHOD(OpenDeviceHandle)(HANDLE* phDevice) = 0;
    STDMETHOD(CloseDeviceHandle)(HANDLE hDevice) = 0; // E_HANDLE for a handle it did not open
    STDMETHOD(TestDevice)(HANDLE hDevice) = 0;
    // One handle holds the lock at a time; without fBlock another holder
    // gives DXVA2_E_VIDEO_DEVICE_LOCKED.
    STDMETHOD(LockDevice)(HANDLE hDevice, IDirect3DDevice9** ppDevice, BOOL fBlock) = 0;
    STDMETHOD(UnlockDevice)(HANDLE hDevice, BOOL fSaveState) = 0;
    // IID_IDirectXVideoDecoderService and IID_IDirectXVideoAccelerationService;
    // E_NOINTERFACE for the processor service (no video processor here).
    STDMETHOD(GetVideoService)(HANDLE hDevice, REFIID riid, void** ppService) = 0;
};
VEK_COM_INTERFACE_IID(IDirect3DDeviceManager9, IID_IDirect3DDeviceManager9);

struct IDirectXVideoAccelerationService : public IUnknown {
    // BackBuffers + 1 surfaces of the format in the pool, as offscreen plain surfaces.
    STDMETHOD(CreateSurface)
    (UINT Width, UINT Height, UINT BackBuffers, D3DFORMAT Format, D3DPOOL Pool, DWORD Usage, DWORD DxvaType,
     IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) = 0;
};
VEK_COM_INTERFACE_IID(IDirectXVideoAccelerationService, IID_IDirectXVideoAccelerationService);

struct IDirectXVideoDecoder : public IUnknown {
    STDMETHOD(GetVideoDecoderService)(IDirectXVideoDecoderService** ppService) = 0;
    STDMETHOD(GetCreationParameters)
    (GUID* pDeviceGuid, DXVA2_VideoDesc* pVideoDesc, DXVA2_ConfigPictureDecode* pConfig,
     IDirect3DSurface9*** pDecoderRenderTargets, UINT* pNumSurfaces) = 0;
    STDMETHOD(GetBuffer)(UINT BufferType, void** ppBuffer, UINT* pBufferSize) = 0;
    STDMETHOD(ReleaseBuffer)(UINT BufferType) = 0;
    STDMETHOD(BeginFrame)(IDirect3DSurface9* pRenderTarget, void* pvPVPData) = 0;
    STDMETHOD(EndFrame)(HANDLE* pHandleComplete) = 0;
    STDMETHOD(Execute)(const DXVA2_DecodeExecuteParams* pExecuteParams) = 0;
};
VEK_COM_INTERFACE_IID(IDirectXVideoDecoder, IID_IDirectXVideoDecoder);

struct IDirectXVideoDecoderService : public IDirectXVideoAccelerationService {
    // S_OK with no GUID (*pCount 0, *pGuids null): no decoding hardware.
    STDMETHOD(GetDecoderDeviceGuids)(UINT* pCount, GUID** pGuids) = 0;
    // E_INVALIDARG: the GUID is no decoder device of this service.
    STDMETHOD(GetDecoderRenderTargets)(REFGUID Guid, UINT* pCount, D3DFORMAT** pFormats) = 0;
    STDMETHOD(GetDecoderConfigurations)
    (REFGUID Guid, const DXVA2_VideoDesc* pVideoDesc, void* pReserved, UINT* pCount,
     DXVA2_ConfigPictureDecode** ppConfigs) = 0;
    STDMETHOD(CreateVideoDecoder)
    (REFGUID Guid, const DXVA2_VideoDesc* pVideoDesc, const DXVA2_ConfigPictureDecode* pConfig,
     IDirect3DSurface9** ppDecoderRenderTargets, UINT NumRenderTargets, IDirectXVideoDecoder** ppDecode) = 0;
};
VEK_COM_INTERFACE_IID(IDirectXVideoDecoderService, IID_IDirectXVideoDecoderService);

struct IDirectXVideoMemoryConfiguration : public IUnknown {
    STDMETHOD(GetAvailableSurfaceTypeByIndex)(DWORD dwTypeIndex, DXVA2_SurfaceType* pdwType) = 0;
    STDMETHOD(SetSurfaceType)(DXVA2_SurfaceType dwType) = 0;
};
VEK_COM_INTERFACE_IID(IDirectXVideoMemoryConfiguration, IID_IDirectXVideoMemoryConfiguration);

struct IMFGetService : public IUnknown {
    STDMETHOD(GetService)(REFGUID guidService, REFIID riid, LPVOID* ppvObject) = 0;
};
VEK_COM_INTERFACE_IID(IMFGetService, IID_IMFGetService);

// Export of "dxva2.dll" (also registered with the module loader).
extern "C" HRESULT WINAPI DXVA2CreateDirect3DDeviceManager9(UINT* pResetToken,
                                                            IDirect3DDeviceManager9** ppDeviceManager);
