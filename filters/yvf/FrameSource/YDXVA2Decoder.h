#pragma once
// DXVA2 decoding through libavcodec's hardware hooks: copy-back (own device,
// pictures copied into the planes) or native (decoder surfaces of the
// renderer's device travel inside the output samples). Every failure of the
// hardware path leaves a plain software decoder in the same object.
//
// Debian's libavcodec has no DXVA2 accelerator and the Direct3D layer lists no
// decoder devices, so here the source always decodes as "YVC"; the device,
// mode, surface and allocator steps still run on the layer's surfaces.

#include "filters/yvf/FrameSource/YFrameSourceYVC.h"

#include "platform/core/Module.h"
#include "platform/d3d9/Dxva2Api.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace yvf {

class YVF_Allocator;

// libavcodec's dxva_context record, the hwaccel_context of a DXVA2 decoder.
struct DxvaContext {
    IDirectXVideoDecoder* decoder = nullptr;
    const DXVA2_ConfigPictureDecode* cfg = nullptr;
    unsigned surface_count = 0;
    IDirect3DSurface9** surface = nullptr;
    uint64_t workaround = 0;
    unsigned report_id = 0;
};

struct DxvaModeRow {
    const char* description;
    GUID guid;
    int codec; // 0: never chosen
};
// The selectable rows, in the order they are tried.
extern const DxvaModeRow kDxvaModeTable[];
extern const size_t kDxvaModeCount;

class YDXVA2Decoder : public YFrameSourceYVC {
public:
    // 0 software (a probe), 1 copy-back, 2 native.
    explicit YDXVA2Decoder(int mode);
    ~YDXVA2Decoder() override;

    void GetName(const char** name) override;
    HRESULT CreateAllocator(IMemAllocator** allocator) override;
    bool CompleteConnect(IPin* receivePin) override;
    int32_t GetExtraBufferCount() override;
    bool OpenCodec(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                   int outputHeight) override;
    bool DeliverPicture(VideoPicture* picture) override;
    int32_t CodecIdFromFourcc(uint32_t fourcc) override;
    bool CanDecodeProfile() override;

    // For the native allocator.
    bool SetSurfaces(int count, IDirect3DSurface9** surfaces);
    int32_t AlignedSurfaceWidth();
    int32_t AlignedSurfaceHeight();
    IDirect3DDeviceManager9* DeviceManager() { return deviceManager; }
    HANDLE DeviceHandle() { return deviceHandle; }

    // The steps of the hardware path.
    bool InitDxva2(int codec);
    bool FindDecoderMode(int codec);
    bool CreateDecoderSurfaces(int codec);
    void CloseDxva2();
    static AVPixelFormat GetFormatCallback(AVCodecContext* context, const AVPixelFormat* formats);
    static int GetBufferCallback(AVCodecContext* context, AVFrame* frame, int flags);
    int AllocSurfaceBuffer(AVFrame* frame);
    bool CopyBackSurface(IDirect3DSurface9* surface);

    int mode;
    bool hwActive = false;
    DxvaContext dxvaContext;
    HMODULE d3d9Module = nullptr, dxva2Module = nullptr;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS presentParameters{};
    IDirect3DDeviceManager9* deviceManager = nullptr;
    HANDLE deviceHandle = nullptr;
    IDirectXVideoDecoderService* decoderService = nullptr;
    GUID decoderGuid = GUID_NULL;
    D3DFORMAT surfaceFormat = D3DFMT_UNKNOWN;
    DXVA2_ConfigPictureDecode config{};
    IDirectXVideoDecoder* videoDecoder = nullptr;
    int surfaceCount = 0;
    uint32_t ageCounter = 0;
    struct Surface {
        IDirect3DSurface9* surface = nullptr;
        bool inUse = false;
        uint32_t age = 0;
    };
    Surface surfaces[64];
    IDirect3DSurface9* surfacePointers[64] = {};
    YVF_Allocator* allocator = nullptr; // the output pin holds it

protected:
    // Tests put a service of their own in front of the device's.
    virtual IDirectXVideoDecoderService* WrapDecoderService(IDirectXVideoDecoderService* service) { return service; }
    // Whether libavcodec has a DXVA2 accelerator for the codec.
    virtual bool HasDxva2Accelerator(int codec);
    bool ChooseConfiguration(int codec, const DXVA2_VideoDesc& description);
    void ReleaseSurfaces();
    void FillContext();
};

} // namespace yvf
