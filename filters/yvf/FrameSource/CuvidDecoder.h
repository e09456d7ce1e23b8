#pragma once
// NVIDIA CUVID decoding of MPEG-1, MPEG-2, MPEG-4 part 2, VC-1 and H.264. The
// driver libraries ("libcuda.so.1", "libnvcuvid.so.1") are bound by name at
// construction; without them, a device or a context the source cannot open
// and the filter goes on with the next candidate. Linux drivers export the
// 64-bit entry points and no Direct3D interop, so the CUDA device is used
// without pairing it with a display adapter.

#include "filters/yvf/FrameSource/BitstreamRoutines.h"
#include "filters/yvf/FrameSource/YFrameSource.h"

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace yvf {

// The driver functions, in binding order.
struct CudaDriver {
    tcuInit* cuInit = nullptr;
    tcuCtxCreate_v2* cuCtxCreate = nullptr;
    tcuCtxDestroy_v2* cuCtxDestroy = nullptr;
    tcuCtxPushCurrent_v2* cuCtxPushCurrent = nullptr;
    tcuCtxPopCurrent_v2* cuCtxPopCurrent = nullptr;
    CUresult(CUDAAPI* cuMemAllocHost)(void** pointer, size_t bytes) = nullptr;
    CUresult(CUDAAPI* cuMemFreeHost)(void* pointer) = nullptr;
    tcuMemcpyDtoH_v2* cuMemcpyDtoH = nullptr;
    tcuMemcpyDtoHAsync_v2* cuMemcpyDtoHAsync = nullptr;
    tcuStreamCreate* cuStreamCreate = nullptr;
    tcuStreamDestroy_v2* cuStreamDestroy = nullptr;
    tcuStreamQuery* cuStreamQuery = nullptr;
    tcuDeviceGetCount* cuDeviceGetCount = nullptr;
    CUresult(CUDAAPI* cuDriverGetVersion)(int* version) = nullptr;
    tcuDeviceGetName* cuDeviceGetName = nullptr;
    tcuDeviceComputeCapability* cuDeviceComputeCapability = nullptr;
    tcuDeviceGetAttribute* cuDeviceGetAttribute = nullptr;
    tcuvidCtxLockCreate* cuvidCtxLockCreate = nullptr;
    tcuvidCtxLockDestroy* cuvidCtxLockDestroy = nullptr;
    tcuvidCtxLock* cuvidCtxLock = nullptr;
    tcuvidCtxUnlock* cuvidCtxUnlock = nullptr;
    tcuvidCreateVideoParser* cuvidCreateVideoParser = nullptr;
    tcuvidParseVideoData* cuvidParseVideoData = nullptr;
    tcuvidDestroyVideoParser* cuvidDestroyVideoParser = nullptr;
    tcuvidCreateDecoder* cuvidCreateDecoder = nullptr;
    tcuvidDecodePicture* cuvidDecodePicture = nullptr;
    tcuvidDestroyDecoder* cuvidDestroyDecoder = nullptr;
    tcuvidMapVideoFrame64* cuvidMapVideoFrame = nullptr;
    tcuvidUnmapVideoFrame64* cuvidUnmapVideoFrame = nullptr;
};

// Where the driver's functions come from: the two libraries by name, unless a
// test puts a resolver of its own in place (library file name, symbol) -> address.
using CudaSymbolResolver = std::function<void*(const char* library, const char* symbol)>;
void SetCudaSymbolResolver(CudaSymbolResolver resolver); // empty: the real libraries

// Cores per multiprocessor of a compute capability; -1 for an unknown one.
int CoresPerMultiprocessor(int major, int minor);
bool IsFeatureSetC(unsigned deviceId);

class CuvidDecoder : public Decoder {
public:
    CuvidDecoder();
    ~CuvidDecoder() override;

    void Reset() override;
    void GetName(const char** name) override;
    int32_t Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) override;
    bool OpenCodec(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                   int outputHeight) override;
    bool PushPacket(AVPacket* packet, int drain) override;
    bool DecodePending() override;
    bool DeliverPicture(VideoPicture* picture) override;
    int32_t CodecIdFromFourcc(uint32_t fourcc) override;
    bool CanDecodeProfile() override;

    bool HasContext() const { return cudaContext != nullptr; }

    // Parser callbacks.
    static int CUDAAPI SequenceCallback(void* self, CUVIDEOFORMAT* format);
    static int CUDAAPI DecodeCallback(void* self, CUVIDPICPARAMS* picture);
    static int CUDAAPI DisplayCallback(void* self, CUVIDPARSERDISPINFO* display);

    static constexpr int kDisplaySlots = 4;
    static constexpr int kHostBuffers = 20;

private:
    bool InitCuda();
    bool BuildParserFormat(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type);
    HRESULT CreateCuvidDecoder(cudaVideoCodec codec, int width, int height);
    bool OutputSlot(int slot);
    void FeedSequenceHeader();
    void FreeHostBuffers();
    void DestroyDecoderAndParser();

    void* cudaLibrary = nullptr;
    void* cuvidLibrary = nullptr;
    CudaDriver cuda;
    CUcontext cudaContext = nullptr;
    CUvideoctxlock contextLock = nullptr;
    bool featureSetC = false;
    CUvideoparser parser = nullptr;
    CUVIDEOFORMATEX parserFormat{};
    CUvideodecoder decoder = nullptr;
    CUVIDDECODECREATEINFO decoderInfo{};
    CUVIDEOFORMAT reportedFormat{};
    std::unique_ptr<AnnexBConverter> annexBConverter;
    struct DisplaySlot {
        int pictureIndex = -1;
        int progressive = 0, topFieldFirst = 0, repeatFirstField = 0;
        int64_t timestamp = kNoTime;
        int64_t duration = kNoTime;
    };
    DisplaySlot display[kDisplaySlots];
    int ringPosition = 0;
    std::deque<int64_t> timestampQueue, durationQueue;
    bool useTimestampQueue = false, skipToIntra = false, flushing = false, recreateDecoder = false,
         unsupportedChroma = false;
    // A copied picture keeps the geometry it was copied with: the sequence may
    // change size while older pictures still wait in the ring.
    struct HostBuffer {
        uint8_t* data = nullptr;
        size_t size = 0;
        int pitch = 0;
        int width = 0, height = 0;               // the surface's: chroma follows height rows
        int displayWidth = 0, displayHeight = 0; // the part shown
        int64_t start = kNoTime, stop = kNoTime;
        bool ready = false;
    };
    HostBuffer hostBuffers[kHostBuffers];
    int readIndex = 0, writeIndex = 0;
    bool hostAllocated = false;
    const uint8_t* pendingData = nullptr;
    int pendingSize = 0;
    int64_t pendingPts = kNoTime, pendingDuration = 0;
};

} // namespace yvf
