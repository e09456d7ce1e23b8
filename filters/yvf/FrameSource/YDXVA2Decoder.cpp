/*
 * Decodes video through DXVA2 on a Direct3D 9 device, while libavcodec parses the stream and draws
 * its frame buffers from Direct3D surfaces. OpenCodec installs two callbacks on the codec context
 * and has InitDxva2 build the device, the surfaces and the decoder. GetFormatCallback then picks
 * the DXVA2 pixel format, GetBufferCallback ties a surface to each accepted frame, and
 * DeliverPicture either copies that surface into planar memory or, in mode 2, hands the surface
 * itself on. Also in mode 2, CompleteConnect swaps in the renderer's device manager and
 * SetSurfaces builds a new decoder on surfaces from outside. When set-up in OpenCodec fails, the
 * base class decodes in software.
 */
#include "filters/yvf/FrameSource/YDXVA2Decoder.h"

#include "filters/yvf/PlaneOps.h"
#include "filters/yvf/VideoFilterSettings.h"
#include "filters/yvf/YVF_Allocator.h"

#include "platform/com/ComRuntime.h"
#include "platform/user/WinUser.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>
#include <new>

namespace yvf {

namespace {

constexpr GUID MakeGuid(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3,
                        uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7) {
    return GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

// Named apart from the table because FillContext compares the chosen GUID with it to decide on the
// workaround flag.
const GUID kIntelClearVideoH264 = MakeGuid(0x604F8E68, 0x4951, 0x4C54, 0x88, 0xFE, 0xAB, 0xD2, 0x5C, 0x15, 0xB3, 0xD6);

} // namespace

// Row order is the order of preference: FindDecoderMode takes the first row that matches the
// codec, is listed by the device and has a usable surface format. For H.264 the film grain row is
// therefore tried before the others and the Intel ClearVideo row last. The VC-1 GUIDs appear twice
// because rows are matched by codec id, and VC1 and WMV3 are separate ids served by the same
// device mode.
const DxvaModeRow kDxvaModeTable[] = {
    {"MPEG-2 variable-length decoder", MakeGuid(0xEE27417F, 0x5E28, 0x4E65, 0xBE, 0xEA, 0x1D, 0x26, 0xB5, 0x08, 0xAD, 0xC9),
     AV_CODEC_ID_MPEG2VIDEO},
    {"MPEG-2 & MPEG-1 variable-length decoder",
     MakeGuid(0x86695F12, 0x340E, 0x4F04, 0x9F, 0xD3, 0x92, 0x53, 0xDD, 0x32, 0x74, 0x60), AV_CODEC_ID_MPEG2VIDEO},
    {"H.264 variable-length decoder, film grain technology",
     MakeGuid(0x1B81BE69, 0xA0C7, 0x11D3, 0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5), AV_CODEC_ID_H264},
    {"H.264 variable-length decoder, no film grain technology",
     MakeGuid(0x1B81BE68, 0xA0C7, 0x11D3, 0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5), AV_CODEC_ID_H264},
    {"H.264 variable-length decoder, no film grain technology, FMO/ASO",
     MakeGuid(0xD5F04FF9, 0x3418, 0x45D8, 0x95, 0x61, 0x32, 0xA7, 0x6A, 0xAE, 0x2D, 0xDD), AV_CODEC_ID_H264},
    {"H.264 variable-length decoder, no film grain technology, Flash",
     MakeGuid(0x4245F676, 0x2BBC, 0x4166, 0xA0, 0xBB, 0x54, 0xE7, 0xB8, 0x49, 0xC3, 0x80), AV_CODEC_ID_H264},
    {"VC-1 variable-length decoder (2010)",
     MakeGuid(0x1B81BEA4, 0xA0C7, 0x11D3, 0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5), AV_CODEC_ID_VC1},
    {"VC-1 variable-length decoder (2010)",
     MakeGuid(0x1B81BEA4, 0xA0C7, 0x11D3, 0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5), AV_CODEC_ID_WMV3},
    {"VC-1 variable-length decoder", MakeGuid(0x1B81BEA3, 0xA0C7, 0x11D3, 0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5),
     AV_CODEC_ID_VC1},
    {"VC-1 variable-length decoder", MakeGuid(0x1B81BEA3, 0xA0C7, 0x11D3, 0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5),
     AV_CODEC_ID_WMV3},
    {"HEVC / H.265 variable-length decoder, main",
     MakeGuid(0x5B11D51B, 0x2F4C, 0x4452, 0xBC, 0xC3, 0x09, 0xF2, 0xA1, 0x16, 0x0C, 0xC0), AV_CODEC_ID_HEVC},
    {"H.264 variable-length decoder, no film grain technology (Intel ClearVideo)", kIntelClearVideoH264,
     AV_CODEC_ID_H264},
};
const size_t kDxvaModeCount = std::size(kDxvaModeTable);

YDXVA2Decoder::YDXVA2Decoder(int m) : mode(m) {
    // Its hooks on the context want the context opened before they are used.
    openInBackground = false;
    // Mode 2 hands out surfaces, mode 1 copies them back to memory, and other values mean plain
    // software decoding.
    kind = m == 2 ? FrameSourceDxva2Native : (m == 1 ? FrameSourceDxva2CopyBack : FrameSourceSoftware);
}

YDXVA2Decoder::~YDXVA2Decoder() {
    // The hooks reach this object: detach them before the context goes.
    if (context) {
        context->hwaccel_context = nullptr;
        context->opaque = nullptr;
    }
    // Closed before the Direct3D objects, because the codec context works on the decoder and
    // surfaces that CloseDxva2 releases.
    CloseContext();
    CloseDxva2();
}

// The name follows the current mode, so after a fall back to software the source reports "YVC"
// whatever it was constructed with. A null pointer is ignored.
void YDXVA2Decoder::GetName(const char** name) {
    if (!name) return;
    *name = mode == 2 ? "DXVA2" : (mode == 1 ? "DXVA2(Copy-Back)" : "YVC");
}

// Compares in upper case, so 'h264' and 'H264' give the same id. Codes not listed here are left to
// the base class.
int32_t YDXVA2Decoder::CodecIdFromFourcc(uint32_t fourcc) {
    const uint32_t upper = UpperFourcc(fourcc);
    if (upper == MakeFourcc('H', '2', '6', '4') || upper == MakeFourcc('A', 'V', 'C', '1')) return AV_CODEC_ID_H264;
    if (upper == MakeFourcc('H', '2', '6', '5') || upper == MakeFourcc('H', 'E', 'V', 'C')) return AV_CODEC_ID_HEVC;
    if (upper == MakeFourcc('W', 'V', 'C', '1')) return AV_CODEC_ID_VC1;
    if (upper == MakeFourcc('M', 'P', 'G', '2')) return AV_CODEC_ID_MPEG2VIDEO;
    return YFrameSourceYVC::CodecIdFromFourcc(fourcc);
}

// Only H.264 is limited: profile 100 passes and 110 does not. Without a context, or for another
// codec, the answer is true.
bool YDXVA2Decoder::CanDecodeProfile() {
    return !(context && context->codec_id == AV_CODEC_ID_H264 && context->profile > 109);
}

int32_t YDXVA2Decoder::GetExtraBufferCount() {
    int count = context && context->codec_id == AV_CODEC_ID_H264 ? 20 : 6;
    if (context && (context->active_thread_type & FF_THREAD_FRAME)) count += context->thread_count;
    return count;
}

// Rounds up to the codec's block alignment, which must be a power of two for the mask to work. A
// width of 1366 becomes 1376 for H.264 (16), 1376 for MPEG-2 (32) and 1408 for HEVC (128). Without
// a context the result is 0.
int32_t YDXVA2Decoder::AlignedSurfaceWidth() {
    if (!context) return 0;
    const int a = context->codec_id == AV_CODEC_ID_MPEG2VIDEO ? 32 : (context->codec_id == AV_CODEC_ID_HEVC ? 128 : 16);
    return (context->width + a - 1) & ~(a - 1);
}

// Uses the same alignments as the width and must stay in step with it. A height of 1080 becomes
// 1088 for H.264 and MPEG-2 and 1152 for HEVC.
int32_t YDXVA2Decoder::AlignedSurfaceHeight() {
    if (!context) return 0;
    const int a = context->codec_id == AV_CODEC_ID_MPEG2VIDEO ? 32 : (context->codec_id == AV_CODEC_ID_HEVC ? 128 : 16);
    return (context->height + a - 1) & ~(a - 1);
}

// Asks only whether the libavcodec in use has a DXVA2 path for the codec; whether the graphics
// device can decode it is settled later by FindDecoderMode. The list of configurations ends with a
// null entry, and an unknown codec gives false.
bool YDXVA2Decoder::HasDxva2Accelerator(int codec) {
    const AVCodec* decoder = avcodec_find_decoder(static_cast<AVCodecID>(codec));
    for (int i = 0; decoder; ++i) {
        const AVCodecHWConfig* hw = avcodec_get_hw_config(decoder, i);
        if (!hw) break;
        if (hw->pix_fmt == AV_PIX_FMT_DXVA2_VLD) return true;
    }
    return false;
}

// The context must already exist with its codec id set, as it is read without a check. The
// callbacks go in before the base class opens the codec, so that they are in place when decoding
// starts.
bool YDXVA2Decoder::OpenCodec(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int w, int h) {
    const int codec = context->codec_id;
    if (mode != 0 && HasDxva2Accelerator(codec)) {
        context->get_format = GetFormatCallback;
        context->get_buffer2 = GetBufferCallback;
        context->slice_flags = SLICE_FLAG_CODED_ORDER | SLICE_FLAG_ALLOW_FIELD;
        // The callbacks are static and find their way back to this object through this pointer.
        context->opaque = this;
        context->thread_count = 1;
        if (InitDxva2(codec)) {
            // Set only after InitDxva2, which clears it on entry through CloseDxva2, and before
            // the base class opens the codec, because both callbacks ignore the hardware path
            // while it is false.
            hwActive = true;
            return YFrameSourceYVC::OpenCodec(settings, type, w, h);
        }
        // Puts back what the hardware path had hooked, so that the software decoder never calls
        // into this object.
        context->get_format = avcodec_default_get_format;
        context->get_buffer2 = avcodec_default_get_buffer2;
        context->opaque = nullptr;
    }
    // No accelerator, a probe, or a hardware path that could not be set up:
    // plain software decoding.
    mode = 0;
    kind = FrameSourceSoftware;
    return YFrameSourceYVC::OpenCodec(settings, type, w, h);
}

// Builds the chain in the order its parts depend on each other: modules, Direct3D, device, device
// manager, device handle, decoder service, decoder mode, surfaces with the decoder, and last the
// structure libavcodec reads. It starts by releasing an earlier chain, so it can be called again.
bool YDXVA2Decoder::InitDxva2(int codec) {
    CloseDxva2();
    // Both modules are loaded at run time, so a system without them gets a null entry point and a
    // false result here instead of a program that cannot start.
    d3d9Module = LoadLibraryW(L"D3D9.DLL");
    dxva2Module = LoadLibraryW(L"DXVA2.DLL");
    using Create9 = IDirect3D9*(WINAPI*)(UINT);
    using CreateManager = HRESULT(WINAPI*)(UINT*, IDirect3DDeviceManager9**);
    auto create9 = d3d9Module ? reinterpret_cast<Create9>(GetProcAddress(d3d9Module, "Direct3DCreate9")) : nullptr;
    auto createManager = dxva2Module ? reinterpret_cast<CreateManager>(
                                           GetProcAddress(dxva2Module, "DXVA2CreateDirect3DDeviceManager9"))
                                     : nullptr;
    // CloseDxva2 checks each pointer before releasing it, so this one exit serves a chain that
    // stopped at whatever step.
    auto fail = [this] {
        CloseDxva2();
        return false;
    };
    if (!create9 || !createManager) return fail();
    direct3d = create9(32);
    if (!direct3d) return fail();
    presentParameters = D3DPRESENT_PARAMETERS{};
    presentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters.Windowed = TRUE;
    presentParameters.Flags = D3DPRESENTFLAG_VIDEO;
    if (FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, GetDesktopWindow(),
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                      &presentParameters, &device)) ||
        !device)
        return fail();
    UINT token = 0;
    if (FAILED(createManager(&token, &deviceManager)) || !deviceManager) return fail();
    // The manager has no device until this call, and a device handle can be opened only
    // afterwards. The token ties the call to the manager that was just created.
    if (FAILED(deviceManager->ResetDevice(device, token))) return fail();
    if (FAILED(deviceManager->OpenDeviceHandle(&deviceHandle))) return fail();
    IDirectXVideoDecoderService* service = nullptr;
    if (FAILED(deviceManager->GetVideoService(deviceHandle, IID_IDirectXVideoDecoderService,
                                              reinterpret_cast<void**>(&service))) ||
        !service)
        return fail();
    decoderService = WrapDecoderService(service);
    // Must come before the surfaces are made: it sets decoderGuid and surfaceFormat, which
    // CreateDecoderSurfaces uses.
    if (!FindDecoderMode(codec)) return fail();
    if (!CreateDecoderSurfaces(codec)) return fail();
    FillContext();
    return true;
}

// Matches the table against the modes the device lists and stores the result in decoderGuid and
// surfaceFormat. Both stay as they were when false is returned.
bool YDXVA2Decoder::FindDecoderMode(int codec) {
    if (!decoderService) return false;
    UINT guidCount = 0;
    GUID* guids = nullptr;
    if (FAILED(decoderService->GetDecoderDeviceGuids(&guidCount, &guids))) return false;
    bool found = false;
    for (size_t row = 0; row < kDxvaModeCount && !found; ++row) {
        const DxvaModeRow& mode = kDxvaModeTable[row];
        if (mode.codec != codec) continue;
        bool listed = false;
        for (UINT g = 0; g < guidCount && !listed; ++g)
            listed = guids[g] == mode.guid;
        if (!listed) continue;
        UINT formatCount = 0;
        D3DFORMAT* formats = nullptr;
        // A mode whose formats cannot be read is passed over, and the next row for the same codec
        // still gets its chance.
        if (FAILED(decoderService->GetDecoderRenderTargets(mode.guid, &formatCount, &formats))) continue;
        for (D3DFORMAT wanted : {D3DFMT_YV12, D3DFMT_NV12, D3DFMT_IMC3}) {
            for (UINT f = 0; f < formatCount && !found; ++f)
                if (formats[f] == wanted) {
                    decoderGuid = mode.guid;
                    surfaceFormat = wanted;
                    found = true;
                }
            if (found) break;
        }
        // The service allocates this array anew for each row queried, so it is freed inside the
        // loop, while the GUID list lives until the search ends.
        CoTaskMemFree(formats);
    }
    CoTaskMemFree(guids);
    return found;
}

// Copies the best-scoring configuration into config, which is later given both to
// CreateVideoDecoder and to libavcodec. It needs decoderGuid to be set, and returns false when no
// entry is usable.
bool YDXVA2Decoder::ChooseConfiguration(int codec, const DXVA2_VideoDesc& description) {
    UINT count = 0;
    DXVA2_ConfigPictureDecode* configs = nullptr;
    if (FAILED(decoderService->GetDecoderConfigurations(decoderGuid, &description, nullptr, &count, &configs)))
        return false;
    int best = 0;
    for (UINT i = 0; i < count; ++i) {
        const DXVA2_ConfigPictureDecode& c = configs[i];
        // A raw bitstream value of 1 is accepted for every codec, 2 for H.264 alone; entries with
        // other values are skipped.
        if (c.ConfigBitstreamRaw != 1 && !(c.ConfigBitstreamRaw == 2 && codec == AV_CODEC_ID_H264)) continue;
        // The 16 makes the absence of encryption outweigh the bitstream type. For H.264 the order
        // is 18 (type 2, unencrypted), 17 (type 1, unencrypted), 2, then 1. On a tie the earlier
        // entry stays, since only a higher score replaces it.
        const int score = int(c.ConfigBitstreamRaw) + (c.guidConfigBitstreamEncryption == DXVA_NoEncrypt ? 16 : 0);
        if (score > best) {
            best = score;
            config = c;
        }
    }
    CoTaskMemFree(configs);
    return best > 0;
}

bool YDXVA2Decoder::CreateDecoderSurfaces(int codec) {
    if (!decoderService || !context) return false;
    // The arrays hold 64 entries, so a large thread count must not push the pool beyond that.
    surfaceCount = std::min(GetExtraBufferCount(), 64);
    IDirect3DSurface9* made[64] = {};
    // CreateSurface takes the number of back buffers and makes one surface more than that, hence
    // the minus one: a pool of 20 is requested as 19.
    if (FAILED(decoderService->CreateSurface(UINT(AlignedSurfaceWidth()), UINT(AlignedSurfaceHeight()),
                                             UINT(surfaceCount - 1), surfaceFormat, D3DPOOL_DEFAULT, 0,
                                             DXVA2_VideoDecoderRenderTarget, made, nullptr)))
        return false;
    // From here the surfaces array owns the references, so if a later step fails, the caller's
    // CloseDxva2 releases them.
    for (int i = 0; i < surfaceCount; ++i)
        surfaces[i] = Surface{made[i], false, 0};
    DXVA2_VideoDesc description{};
    // The description carries the coded picture size, while the surfaces above were made with the
    // aligned one: 1920x1080 H.264 is described as 1080 high on surfaces of 1088.
    description.SampleWidth = UINT(context->width);
    description.SampleHeight = UINT(context->height);
    description.Format = surfaceFormat;
    if (!ChooseConfiguration(codec, description)) return false;
    for (int i = 0; i < surfaceCount; ++i)
        surfacePointers[i] = surfaces[i].surface;
    return SUCCEEDED(decoderService->CreateVideoDecoder(decoderGuid, &description, &config, surfacePointers,
                                                         UINT(surfaceCount), &videoDecoder)) &&
           videoDecoder;
}

// Points libavcodec at the decoder, its configuration and the surfaces. The structure refers to
// members of this object rather than to copies, so it has to be filled again whenever the decoder
// or the surfaces are replaced.
void YDXVA2Decoder::FillContext() {
    dxvaContext.decoder = videoDecoder;
    dxvaContext.cfg = &config;
    dxvaContext.surface_count = unsigned(surfaceCount);
    for (int i = 0; i < surfaceCount; ++i)
        surfacePointers[i] = surfaces[i].surface;
    dxvaContext.surface = surfacePointers;
    dxvaContext.workaround = decoderGuid == kIntelClearVideoH264 ? 2 : 0;
    if (context) context->hwaccel_context = &dxvaContext;
}

// Drops the decoder before the surfaces it renders to. Frames still in use hold a reference of
// their own from AllocSurfaceBuffer, so their surfaces outlive this call.
void YDXVA2Decoder::ReleaseSurfaces() {
    if (videoDecoder) videoDecoder->Release();
    videoDecoder = nullptr;
    for (Surface& s : surfaces) {
        if (s.surface) s.surface->Release();
        s = Surface{};
    }
    std::fill(std::begin(surfacePointers), std::end(surfacePointers), nullptr);
    surfaceCount = 0;
}

// Takes the chain down from the users to what they use. Each pointer is nulled after its release,
// so a second call finds nothing left to release.
void YDXVA2Decoder::CloseDxva2() {
    dxvaContext = DxvaContext{};
    // libavcodec must lose its pointer to the structure before the decoder and surfaces named in
    // it are released.
    if (context) context->hwaccel_context = nullptr;
    ReleaseSurfaces();
    // The handle belongs to this manager, so it is closed while the manager is still held.
    if (deviceManager && deviceHandle) deviceManager->CloseDeviceHandle(deviceHandle);
    deviceHandle = nullptr;
    if (decoderService) decoderService->Release();
    decoderService = nullptr;
    if (deviceManager) deviceManager->Release();
    deviceManager = nullptr;
    if (device) device->Release();
    device = nullptr;
    if (direct3d) direct3d->Release();
    direct3d = nullptr;
    // The modules go last, because the code of the objects released above lives in them.
    if (d3d9Module) FreeLibrary(d3d9Module);
    if (dxva2Module) FreeLibrary(dxva2Module);
    d3d9Module = dxva2Module = nullptr;
    hwActive = false;
    mode = 0;
    kind = FrameSourceSoftware;
}

// Chooses DXVA2 only if libavcodec offers it for this stream and the hardware path is up;
// otherwise the default choice stands. The offered list ends with AV_PIX_FMT_NONE.
AVPixelFormat YDXVA2Decoder::GetFormatCallback(AVCodecContext* context, const AVPixelFormat* formats) {
    auto* self = static_cast<YDXVA2Decoder*>(context->opaque);
    if (self && self->hwActive)
        for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f)
            if (*f == AV_PIX_FMT_DXVA2_VLD) return AV_PIX_FMT_DXVA2_VLD;
    return avcodec_default_get_format(context, formats);
}

namespace {

// What a frame's buffer holds on to: one surface reference and, in mode 2, the media sample from
// the allocator. The owner is a plain pointer, so the source must outlive the buffers it gave out.
struct SurfaceRelease {
    YDXVA2Decoder* owner;
    int index;
    IDirect3DSurface9* surface;
    IMediaSample* sample;
};

// Runs when the last reference to a frame's buffer is gone. It makes the slot available again and
// gives back both references; AllocSurfaceBuffer also calls it directly when no buffer could be
// made.
void ReleaseSurfaceBuffer(void* opaque, uint8_t*) {
    auto* r = static_cast<SurfaceRelease*>(opaque);
    if (r->index >= 0 && r->index < 64) r->owner->surfaces[r->index].inUse = false;
    if (r->surface) r->surface->Release();
    if (r->sample) r->sample->Release();
    delete r;
}

} // namespace

// Sends a frame to a Direct3D surface only if the negotiated format is DXVA2 and the profile is
// within the limits below; the rest get ordinary memory from libavcodec.
int YDXVA2Decoder::GetBufferCallback(AVCodecContext* context, AVFrame* frame, int flags) {
    auto* self = static_cast<YDXVA2Decoder*>(context->opaque);
    // The mask removes libavcodec's constrained flag before the comparison: constrained baseline,
    // 578, becomes 66 and is accepted, while High 10, 110, is not.
    const bool highH264 = context->codec_id == AV_CODEC_ID_H264 && (context->profile & ~0x200) > 100;
    // Profile 1 is HEVC Main; Main 10, profile 2, is already above the limit.
    const bool highHevc = context->codec_id == AV_CODEC_ID_HEVC && context->profile > 1;
    if (self && frame->format == AV_PIX_FMT_DXVA2_VLD && !highH264 && !highHevc && self->hwActive)
        return self->AllocSurfaceBuffer(frame);
    return avcodec_default_get_buffer2(context, frame, flags);
}

// Ties a surface to the frame. In mode 2 the allocator's sample decides which one, otherwise the
// pool does. A negative result makes libavcodec treat the buffer request as failed, as happens
// here when the device handle no longer tests as valid.
int YDXVA2Decoder::AllocSurfaceBuffer(AVFrame* frame) {
    if (!deviceManager || FAILED(deviceManager->TestDevice(deviceHandle))) return -1;
    int index = -1;
    IMediaSample* sample = nullptr;
    if (mode == 2) {
        if (!allocator) return -1;
        if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) return -1;
        IYVSample* own = nullptr;
        if (FAILED(sample->QueryInterface(IID_IYVSample, reinterpret_cast<void**>(&own))) || !own) {
            sample->Release();
            return -1;
        }
        index = own->GetSurfaceIndex();
        own->Release();
        // The index comes from the sample and is used on the surfaces array below, so it has to
        // lie within the current pool.
        if (index < 0 || index >= surfaceCount) {
            sample->Release();
            return -1;
        }
    } else {
        // The first free surface, else the least recently handed out.
        for (int i = 0; i < surfaceCount && index < 0; ++i)
            if (!surfaces[i].inUse) index = i;
        if (index < 0) {
            index = 0;
            // With ages 7, 5 and 9 the second surface is taken, as ages come from a counter that
            // grows with each surface handed out.
            for (int i = 1; i < surfaceCount; ++i)
                if (surfaces[i].age < surfaces[index].age) index = i;
        }
        if (surfaceCount <= 0) return -1;
        frame->buf[0] = nullptr;
    }
    Surface& s = surfaces[index];
    s.inUse = true;
    s.age = ageCounter++;
    std::memset(frame->data, 0, sizeof frame->data);
    for (AVBufferRef*& b : frame->buf)
        b = nullptr;
    frame->data[0] = reinterpret_cast<uint8_t*>(s.surface);
    // libavcodec's DXVA2 code looks for the surface in data[3], and so does DeliverPicture.
    frame->data[3] = reinterpret_cast<uint8_t*>(s.surface);
    // Carries the sample along for DeliverPicture; it is null outside mode 2.
    frame->data[4] = reinterpret_cast<uint8_t*>(sample);
    auto* release = new (std::nothrow) SurfaceRelease{this, index, s.surface, sample};
    if (!release) return -1;
    // Taken before the buffer is created, so that ReleaseSurfaceBuffer has a reference to give
    // back on the failure path too.
    if (s.surface) s.surface->AddRef();
    // The buffer has no bytes of its own. It exists so that libavcodec's reference counting calls
    // ReleaseSurfaceBuffer once the frame is no longer used.
    frame->buf[0] = av_buffer_create(nullptr, 0, ReleaseSurfaceBuffer, release, 0);
    if (!frame->buf[0]) {
        ReleaseSurfaceBuffer(release, nullptr);
        return -1;
    }
    return 0;
}

// Locks the surface for reading and splits its interleaved chroma into the planar picture held by
// this source. Once the lock succeeds, it is undone whether or not the conversion works.
bool YDXVA2Decoder::CopyBackSurface(IDirect3DSurface9* surface) {
    if (!surface) return false;
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
    const auto* luma = static_cast<const uint8_t*>(locked.pBits);
    // Chroma starts below the full height of the surface, not that of the picture: for 1080 lines
    // on a 1088-line surface it begins after 1088 rows of pitch bytes.
    const uint8_t* chroma = luma + size_t(locked.Pitch) * desc.Height;
    // Never more than the planes hold nor the surface has.
    const int w = std::min<int>(planeWidth, int(desc.Width)), h = std::min<int>(planeHeight, int(desc.Height));
    const bool ok = Nv12ToPlanar420(luma, locked.Pitch, chroma, locked.Pitch, plane, pitch, w, h);
    surface->UnlockRect();
    return ok;
}

// Returns false only when there is no frame or the base class says so.
bool YDXVA2Decoder::DeliverPicture(VideoPicture* picture) {
    if (!frame) return false;
    if (!hwActive || frame->format != AV_PIX_FMT_DXVA2_VLD) {
        // Software output (another format or size, or no hardware path): from
        // now on the source stays a software decoder.
        if (hwActive && frame->format != AV_PIX_FMT_DXVA2_VLD) {
            mode = 0;
            kind = FrameSourceSoftware;
        }
        return YFrameSourceYVC::DeliverPicture(picture);
    }
    auto* surface = reinterpret_cast<IDirect3DSurface9*>(frame->data[3]);
    if (mode == 2) {
        // In mode 2 the planes carry object pointers, not pixels: the surface twice, then its
        // sample. No reference is added here, so they rely on the frame still holding its buffer.
        picture->planes[0] = reinterpret_cast<uint8_t*>(surface);
        picture->planes[1] = reinterpret_cast<uint8_t*>(surface);
        picture->planes[2] = frame->data[4];
    } else {
        CopyBackSurface(surface); // a failed lock delivers the previous picture again
    }
    StampPicture(picture);
    return true;
}

// Offers an allocator in mode 2 alone; in other modes E_NOTIMPL tells the caller to use another
// one.
HRESULT YDXVA2Decoder::CreateAllocator(IMemAllocator** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (mode != 2) return E_NOTIMPL;
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) YVF_Allocator(this, &hr);
    if (!made) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete made;
        return hr;
    }
    // AllocSurfaceBuffer draws its samples from this allocator and fails in mode 2 until it is
    // set.
    allocator = made;
    return made->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(out));
}

// Moves decoding onto the renderer's Direct3D device, so that the surfaces can be shown without a
// copy. The mode search is repeated because the new device may support other modes, and the
// renderer must also accept decoder render targets as its surface type.
bool YDXVA2Decoder::CompleteConnect(IPin* pin) {
    if (mode != 2) return false;
    IMFGetService* services = nullptr;
    IDirect3DDeviceManager9* manager = nullptr;
    IDirectXVideoMemoryConfiguration* memory = nullptr;
    bool ok = pin && SUCCEEDED(pin->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&services))) &&
              services &&
              SUCCEEDED(services->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DDeviceManager9,
                                             reinterpret_cast<void**>(&manager))) &&
              manager;
    if (ok) {
        // The renderer's device manager replaces the source's own.
        if (deviceManager && deviceHandle) deviceManager->CloseDeviceHandle(deviceHandle);
        deviceHandle = nullptr;
        if (decoderService) decoderService->Release();
        decoderService = nullptr;
        if (deviceManager) deviceManager->Release();
        deviceManager = manager;
        // Ownership has passed to deviceManager; clearing the local keeps the clean-up below from
        // releasing it a second time.
        manager = nullptr;
        IDirectXVideoDecoderService* service = nullptr;
        ok = SUCCEEDED(deviceManager->OpenDeviceHandle(&deviceHandle)) &&
             SUCCEEDED(deviceManager->GetVideoService(deviceHandle, IID_IDirectXVideoDecoderService,
                                                      reinterpret_cast<void**>(&service))) &&
             service;
        if (ok) decoderService = WrapDecoderService(service);
    }
    ok = ok && context && FindDecoderMode(context->codec_id);
    if (ok) {
        ok = SUCCEEDED(services->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirectXVideoMemoryConfiguration,
                                            reinterpret_cast<void**>(&memory))) &&
             memory;
        bool typeFound = false;
        // The renderer lists its surface types by index, and the first failing index marks the end
        // of the list.
        for (DWORD i = 0; ok && !typeFound; ++i) {
            DXVA2_SurfaceType type;
            if (FAILED(memory->GetAvailableSurfaceTypeByIndex(i, &type))) break;
            typeFound = type == DXVA2_SurfaceType_DecoderRenderTarget;
        }
        ok = ok && typeFound && SUCCEEDED(memory->SetSurfaceType(DXVA2_SurfaceType_DecoderRenderTarget));
    }
    if (memory) memory->Release();
    if (manager) manager->Release();
    if (services) services->Release();
    if (!ok) {
        // Decoding goes on in software within this source.
        CloseDxva2();
        if (context) {
            // The hooks are removed as well, so that later frames get ordinary memory.
            context->get_format = avcodec_default_get_format;
            context->get_buffer2 = avcodec_default_get_buffer2;
        }
        return false;
    }
    return true;
}

// Replaces the pool with surfaces made elsewhere and builds a decoder on them. It needs mode 2, a
// decoder service, an open context and 1 to 64 surfaces. The order of the list matters, because
// AllocSurfaceBuffer uses a sample's surface index to look up its entry here.
bool YDXVA2Decoder::SetSurfaces(int count, IDirect3DSurface9** list) {
    if (mode != 2 || !decoderService || !context || count <= 0 || count > 64) return false;
    ReleaseSurfaces();
    for (int i = 0; i < count; ++i) {
        // The pool takes its own reference, matched by the release in ReleaseSurfaces; the caller
        // keeps the ones it has.
        if (list[i]) list[i]->AddRef();
        surfaces[i] = Surface{list[i], false, 0};
        surfacePointers[i] = list[i];
    }
    surfaceCount = count;
    DXVA2_VideoDesc description{};
    description.SampleWidth = UINT(context->width);
    description.SampleHeight = UINT(context->height);
    description.Format = surfaceFormat;
    if (!ChooseConfiguration(context->codec_id, description)) return false;
    if (FAILED(decoderService->CreateVideoDecoder(decoderGuid, &description, &config, surfacePointers, UINT(count),
                                                  &videoDecoder)) ||
        !videoDecoder)
        return false;
    // Needed again because the decoder, the configuration and the surface count have changed since
    // libavcodec's structure was last filled.
    FillContext();
    return true;
}

} // namespace yvf
