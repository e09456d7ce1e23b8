/*
 * Decodes compressed video on an NVIDIA GPU and hands the pictures out as planar 4:2:0 from host
 * memory. OpenCodec builds a parser and a decoder; a packet then goes through PushPacket and
 * DecodePending, whose parser call runs the callbacks before it returns. The decode callback
 * submits pictures to the GPU, the display callback puts surface numbers in a small ring, and a
 * picture leaving that ring is copied by OutputSlot into a ring of host buffers that
 * DeliverPicture empties. Durations, and for some streams timestamps, travel beside the parser in
 * queues. Calls on the decoder run under one context lock, which the callbacks take again.
 */
#include "filters/yvf/FrameSource/CuvidDecoder.h"

#include "filters/yvf/PlaneOps.h"
#include "filters/yvf/VideoFilterSettings.h"

#include "platform/dshow/Guids.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace yvf {

namespace {

std::mutex g_resolverLock;
CudaSymbolResolver g_resolver;

constexpr const char* kCudaLibrary = "libcuda.so.1";
constexpr const char* kCuvidLibrary = "libnvcuvid.so.1";

// Holds the context lock for a driver call.
class ContextLock {
public:
    // Does nothing without a lock or a bound entry point. Locks nest: DecodePending holds one
    // while the parser calls back, and the callbacks take it again on the same thread.
    ContextLock(const CudaDriver& cuda, CUvideoctxlock lock) : cuda(cuda), lock(lock) {
        if (lock && cuda.cuvidCtxLock) cuda.cuvidCtxLock(lock, 0);
    }
    ~ContextLock() {
        if (lock && cuda.cuvidCtxUnlock) cuda.cuvidCtxUnlock(lock, 0);
    }

private:
    // A reference, so the driver table must outlive the guard.
    const CudaDriver& cuda;
    CUvideoctxlock lock;
};

} // namespace

// A decoder copies the resolver while it is being constructed, so a change does not rebind the
// functions of decoders that already exist.
void SetCudaSymbolResolver(CudaSymbolResolver resolver) {
    std::lock_guard<std::mutex> guard(g_resolverLock);
    g_resolver = std::move(resolver);
}

int CoresPerMultiprocessor(int major, int minor) {
    switch (major * 16 + minor) {
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
        return 8;
    case 0x20:
        return 32;
    case 0x21:
        return 48;
    case 0x30:
    case 0x32:
    case 0x35:
    case 0x37:
        return 192;
    case 0x50:
    case 0x52:
        return 128;
    default:
        return -1;
    }
}

// From 0x0A20 upward an id belongs unless it is one of the exceptions; below that it belongs only
// if listed. So 0x0A23 gives true and 0x0A22 false, while 0x06C0 gives true and 0x06C1 false.
bool IsFeatureSetC(unsigned id) {
    if (id >= 0x0A20)
        return id != 0x0A22 && id != 0x0A67 && id != 0x0A68 && id != 0x0A69 && id != 0x0CA0 && id != 0x0CA7 &&
               id != 0x0CAC && id != 0x10C3;
    for (unsigned c : {0x06C0u, 0x06C4u, 0x06CAu, 0x06CDu, 0x08A5u, 0x06D8u, 0x06DCu, 0x06D9u, 0x06DAu, 0x06DDu,
                       0x06D1u, 0x06D2u, 0x06DEu, 0x06DFu})
        if (id == c) return true;
    return false;
}

CuvidDecoder::CuvidDecoder() {
    kind = FrameSourceCuvid;
    // Its failure leaves no context, which makes OpenCodec fail.
    if (!InitCuda()) {
        // With a resolver in place the libraries were not opened here, so there is no handle to
        // close.
        if (cuvidLibrary && !g_resolver) dlclose(cuvidLibrary);
        if (cudaLibrary && !g_resolver) dlclose(cudaLibrary);
        cuvidLibrary = cudaLibrary = nullptr;
        // The bound addresses point into libraries that may just have been unloaded; clearing
        // them, like the handles, leaves the destructor nothing to call or close.
        cuda = CudaDriver{};
    }
}

// Binds the driver, picks a device and creates a context with its lock. On false the library
// handles may still be open; the constructor closes them.
bool CuvidDecoder::InitCuda() {
    CudaSymbolResolver resolver;
    {
        // Copied under the lock and used after it is released, so the lock is not held while the
        // driver is loaded and bound.
        std::lock_guard<std::mutex> guard(g_resolverLock);
        resolver = g_resolver;
    }
    if (!resolver) {
        cudaLibrary = dlopen(kCudaLibrary, RTLD_NOW | RTLD_LOCAL);
        cuvidLibrary = cudaLibrary ? dlopen(kCuvidLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!cudaLibrary || !cuvidLibrary) return false;
        resolver = [this](const char* library, const char* symbol) {
            return dlsym(std::strcmp(library, kCudaLibrary) == 0 ? cudaLibrary : cuvidLibrary, symbol);
        };
    }
    // Bound in order; the first missing name stops the binding.
    bool complete = true;
    // The slot's own type supplies the cast, so one lambda serves every signature. After a missing
    // name the remaining slots keep their null defaults.
    auto bind = [&](auto& slot, const char* library, const char* name) {
        if (!complete) return;
        void* address = resolver(library, name);
        if (!address) complete = false;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    };
    bind(cuda.cuInit, kCudaLibrary, "cuInit");
    bind(cuda.cuCtxCreate, kCudaLibrary, "cuCtxCreate_v2");
    bind(cuda.cuCtxDestroy, kCudaLibrary, "cuCtxDestroy_v2");
    bind(cuda.cuCtxPushCurrent, kCudaLibrary, "cuCtxPushCurrent_v2");
    bind(cuda.cuCtxPopCurrent, kCudaLibrary, "cuCtxPopCurrent_v2");
    bind(cuda.cuMemAllocHost, kCudaLibrary, "cuMemAllocHost_v2");
    bind(cuda.cuMemFreeHost, kCudaLibrary, "cuMemFreeHost");
    bind(cuda.cuMemcpyDtoH, kCudaLibrary, "cuMemcpyDtoH_v2");
    bind(cuda.cuMemcpyDtoHAsync, kCudaLibrary, "cuMemcpyDtoHAsync_v2");
    bind(cuda.cuStreamCreate, kCudaLibrary, "cuStreamCreate");
    bind(cuda.cuStreamDestroy, kCudaLibrary, "cuStreamDestroy_v2");
    bind(cuda.cuStreamQuery, kCudaLibrary, "cuStreamQuery");
    bind(cuda.cuDeviceGetCount, kCudaLibrary, "cuDeviceGetCount");
    bind(cuda.cuDriverGetVersion, kCudaLibrary, "cuDriverGetVersion");
    bind(cuda.cuDeviceGetName, kCudaLibrary, "cuDeviceGetName");
    bind(cuda.cuDeviceComputeCapability, kCudaLibrary, "cuDeviceComputeCapability");
    bind(cuda.cuDeviceGetAttribute, kCudaLibrary, "cuDeviceGetAttribute");
    bind(cuda.cuvidCtxLockCreate, kCuvidLibrary, "cuvidCtxLockCreate");
    bind(cuda.cuvidCtxLockDestroy, kCuvidLibrary, "cuvidCtxLockDestroy");
    bind(cuda.cuvidCtxLock, kCuvidLibrary, "cuvidCtxLock");
    bind(cuda.cuvidCtxUnlock, kCuvidLibrary, "cuvidCtxUnlock");
    bind(cuda.cuvidCreateVideoParser, kCuvidLibrary, "cuvidCreateVideoParser");
    bind(cuda.cuvidParseVideoData, kCuvidLibrary, "cuvidParseVideoData");
    bind(cuda.cuvidDestroyVideoParser, kCuvidLibrary, "cuvidDestroyVideoParser");
    bind(cuda.cuvidCreateDecoder, kCuvidLibrary, "cuvidCreateDecoder");
    bind(cuda.cuvidDecodePicture, kCuvidLibrary, "cuvidDecodePicture");
    bind(cuda.cuvidDestroyDecoder, kCuvidLibrary, "cuvidDestroyDecoder");
    bind(cuda.cuvidMapVideoFrame, kCuvidLibrary, "cuvidMapVideoFrame64");
    bind(cuda.cuvidUnmapVideoFrame, kCuvidLibrary, "cuvidUnmapVideoFrame64");
    if (!complete) return false;
    if (cuda.cuInit(0) != CUDA_SUCCESS) return false;

    // The device with the highest throughput among those not running the
    // compute-only driver.
    int count = 0;
    if (cuda.cuDeviceGetCount(&count) != CUDA_SUCCESS || count < 1) return false;
    int driver = 0;
    cuda.cuDriverGetVersion(&driver);
    // Drivers from 3020 on are asked for the TCC attribute, and a failed query leaves 0, which
    // keeps the device in the choice. For older ones the first letter of the device name decides.
    auto computeOnly = [&](int device) {
        if (driver >= 3020) {
            int tcc = 0;
            cuda.cuDeviceGetAttribute(&tcc, CU_DEVICE_ATTRIBUTE_TCC_DRIVER, device);
            return tcc != 0;
        }
        char name[256] = {};
        cuda.cuDeviceGetName(name, 256, device);
        return name[0] == 'T';
    };
    // First pass: finds the highest major capability, which the second pass needs before it can
    // compare devices.
    int bestMajor = 0;
    for (int d = 0; d < count; ++d) {
        int major = 0, minor = 0;
        if (computeOnly(d) || cuda.cuDeviceComputeCapability(&major, &minor, d) != CUDA_SUCCESS) continue;
        if (major >= 1 && major <= 9998) bestMajor = std::max(bestMajor, major);
    }
    int wanted = -1;
    int64_t best = -1;
    for (int d = 0; d < count; ++d) {
        int major = 0, minor = 0;
        if (computeOnly(d) || cuda.cuDeviceComputeCapability(&major, &minor, d) != CUDA_SUCCESS) continue;
        // From major 3 on only devices of the newest generation present compete; below that all of
        // them do, whatever their major.
        if (bestMajor >= 3 && major != bestMajor) continue;
        int processors = 0, clock = 0;
        cuda.cuDeviceGetAttribute(&processors, CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT, d);
        cuda.cuDeviceGetAttribute(&clock, CU_DEVICE_ATTRIBUTE_CLOCK_RATE, d);
        const int cores = major == 9999 && minor == 9999 ? 1 : CoresPerMultiprocessor(major, minor);
        // Widened before multiplying: 192 cores, 15 processors and a clock of 900000 give
        // 2592000000, which no longer fits 32 signed bits.
        const int64_t throughput = int64_t(cores) * processors * clock;
        if (throughput > best) {
            best = throughput;
            wanted = d;
        }
    }
    // No candidate beat the starting value of -1, for instance because every capability was
    // unknown; device 0 is tried then.
    if (wanted < 0) wanted = 0;
    int major = 0, minor = 0;
    cuda.cuDeviceComputeCapability(&major, &minor, wanted);
    if (cuda.cuCtxCreate(&cudaContext, CU_CTX_SCHED_BLOCKING_SYNC, wanted) != CUDA_SUCCESS || !cudaContext) {
        cudaContext = nullptr;
        return false;
    }
    featureSetC = major >= 2;
    // A new context is current on the creating thread. It is popped so that the context lock can
    // make it current on whichever thread calls the driver.
    CUcontext popped = nullptr;
    if (cuda.cuCtxPopCurrent(&popped) != CUDA_SUCCESS ||
        cuda.cuvidCtxLockCreate(&contextLock, cudaContext) != CUDA_SUCCESS) {
        // A context without its lock is of no use to the other methods, so it is destroyed; the
        // null context is what makes OpenCodec refuse.
        cuda.cuCtxDestroy(cudaContext);
        cudaContext = nullptr;
        contextLock = nullptr;
        return false;
    }
    return true;
}

// Teardown runs from the inside out: decoder and parser, host buffers, lock, context, and last the
// libraries that hold the code of all those calls.
CuvidDecoder::~CuvidDecoder() {
    DestroyDecoderAndParser();
    FreeHostBuffers();
    if (contextLock) cuda.cuvidCtxLockDestroy(contextLock);
    if (cudaContext) cuda.cuCtxDestroy(cudaContext);
    if (!g_resolver) {
        if (cuvidLibrary) dlclose(cuvidLibrary);
        if (cudaLibrary) dlclose(cudaLibrary);
    }
}

void CuvidDecoder::GetName(const char** name) {
    if (name) *name = "NVIDIA";
}

// Letter case does not matter, since the code is raised to upper case first. 0 means this decoder
// has no codec for it.
int32_t CuvidDecoder::CodecIdFromFourcc(uint32_t fourcc) {
    const uint32_t u = UpperFourcc(fourcc);
    if (u == MakeFourcc('H', '2', '6', '4') || u == MakeFourcc('A', 'V', 'C', '1')) return AV_CODEC_ID_H264;
    if (u == MakeFourcc('M', 'P', 'G', '1')) return AV_CODEC_ID_MPEG1VIDEO;
    if (u == MakeFourcc('M', 'P', 'G', '2')) return AV_CODEC_ID_MPEG2VIDEO;
    if (u == MakeFourcc('X', 'V', 'I', 'D') || u == MakeFourcc('D', 'I', 'V', 'X') || u == MakeFourcc('M', 'P', '4', 'V'))
        return AV_CODEC_ID_MPEG4;
    if (u == MakeFourcc('W', 'V', 'C', '1')) return AV_CODEC_ID_VC1;
    return 0;
}

// Narrows the base class's answer to the codecs that OpenCodec can map to a CUVID codec; any other
// result becomes 0.
int32_t CuvidDecoder::Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) {
    const int32_t codec = Decoder::Probe(settings, type);
    switch (codec) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_VC1:
        return codec;
    default:
        return 0;
    }
}

// H.264 profiles up to 109 pass, such as High (100); High 10 (110) and above are refused. Other
// codecs, or a missing context, are not restricted here.
bool CuvidDecoder::CanDecodeProfile() {
    return !(context && context->codec_id == AV_CODEC_ID_H264 && context->profile > 109);
}

// Also empties the ring: pictures copied but not yet delivered are dropped. The memory came from
// cuMemAllocHost and must go back through cuMemFreeHost.
void CuvidDecoder::FreeHostBuffers() {
    for (HostBuffer& b : hostBuffers) {
        if (b.data && cuda.cuMemFreeHost) cuda.cuMemFreeHost(b.data);
        b = HostBuffer{};
    }
    hostAllocated = false;
    readIndex = writeIndex = 0;
}

void CuvidDecoder::DestroyDecoderAndParser() {
    if (decoder) {
        ContextLock guard(cuda, contextLock);
        cuda.cuvidDestroyDecoder(decoder);
    }
    decoder = nullptr;
    if (parser) cuda.cuvidDestroyVideoParser(parser);
    parser = nullptr;
    // DecodePending takes the presence of a converter as the sign that packets are
    // length-prefixed, so one left from an earlier stream would corrupt the next.
    annexBConverter.reset();
}

// Fills the record the parser is created with and that FeedSequenceHeader later sends as data. For
// AVC1 it also sets up the converter for the packets. Returns false only for an MPEG-2 chroma
// format that cannot be decoded here.
bool CuvidDecoder::BuildParserFormat(VideoFilterSettings*, const AM_MEDIA_TYPE* type) {
    parserFormat = CUVIDEOFORMATEX{};
    const size_t room = sizeof parserFormat.raw_seqhdr_data;
    if (type->formattype == FORMAT_MPEG2Video && UpperFourcc(FourccOfMediaType(type)) == MakeFourcc('A', 'V', 'C', '1')) {
        annexBConverter = std::make_unique<AnnexBConverter>();
        // The parameter sets in this kind of format block carry 2-byte lengths, whatever the
        // packets use. The converter starts with 2 for the header and is switched to the packets'
        // size below.
        annexBConverter->nalLengthSize = 2;
        std::vector<uint8_t> header;
        ExtradataOfFormat(type->pbFormat, type->formattype, type->cbFormat, &header);
        uint8_t* converted = nullptr;
        int size = 0;
        if (!header.empty() &&
            annexBConverter->ToAnnexB(&converted, &size, header.data(), int(header.size())) == S_OK) {
            // The converted header must fit the parser's record.
            const size_t n = std::min<size_t>(size_t(size), room);
            std::memcpy(parserFormat.raw_seqhdr_data, converted, n);
            parserFormat.format.seqhdr_data_length = static_cast<unsigned>(n);
        }
        // Runs on success and on failure alike; a failed conversion leaves the pointer null, which
        // av_freep accepts.
        av_freep(&converted);
        // The length size is taken only from a block long enough to hold the
        // flags; a shorter one gets the common four bytes.
        DWORD flags = 4;
        if (type->pbFormat && type->cbFormat >= offsetof(MPEG2VIDEOINFO, dwFlags) + sizeof flags)
            std::memcpy(&flags, type->pbFormat + offsetof(MPEG2VIDEOINFO, dwFlags), sizeof flags);
        // Kept within the 1 to 4 bytes the converter handles: a value of 0 becomes 1, and 8
        // becomes 4.
        annexBConverter->nalLengthSize = std::clamp<int>(int(flags), 1, 4);
    } else {
        std::vector<uint8_t> extra;
        ExtradataOfFormat(type->pbFormat, type->formattype, type->cbFormat, &extra);
        // A header larger than the record is left out whole, not cut, and the parser then has to
        // find the sequence data in the stream itself.
        if (!extra.empty() && extra.size() <= room) {
            std::memcpy(parserFormat.raw_seqhdr_data, extra.data(), extra.size());
            parserFormat.format.seqhdr_data_length = static_cast<unsigned>(extra.size());
        }
    }
    const unsigned length = parserFormat.format.seqhdr_data_length;
    if (length) {
        if (context->codec_id == AV_CODEC_ID_MPEG2VIDEO) {
            Mpeg2SequenceInfo info;
            ParseMpeg2SequenceExtensions(info, parserFormat.raw_seqhdr_data, int(length));
            if (info.found) {
                // 2 is 4:2:2 and 3 is 4:4:4, while the decoder is created for 4:2:0 only.
                if (info.chromaFormat >= 2) return false;
                interlaced = info.interlaced;
            }
        } else if (context->codec_id == AV_CODEC_ID_VC1) {
            interlaced = ParseVc1SequenceHeader(parserFormat.raw_seqhdr_data, int(length));
        }
    }
    return true;
}

// Replaces the current decoder, if any. The old one goes first, so after a failure there is none,
// and DecodeCallback and OutputSlot check for that.
HRESULT CuvidDecoder::CreateCuvidDecoder(cudaVideoCodec codec, int width, int height) {
    ContextLock guard(cuda, contextLock);
    if (decoder) cuda.cuvidDestroyDecoder(decoder);
    decoder = nullptr;
    decoderInfo = CUVIDDECODECREATEINFO{};
    decoderInfo.ulWidth = unsigned(width);
    decoderInfo.ulHeight = unsigned(height);
    // Matches the surface count given to the parser in OpenCodec: the parser picks surface numbers
    // below that count, and each must exist here.
    decoderInfo.ulNumDecodeSurfaces = 20;
    decoderInfo.CodecType = codec;
    decoderInfo.ChromaFormat = cudaVideoChromaFormat_420;
    decoderInfo.ulCreationFlags = cudaVideoCreate_PreferCUVID;
    decoderInfo.display_area.right = short(width);
    decoderInfo.display_area.bottom = short(height);
    decoderInfo.OutputFormat = cudaVideoSurfaceFormat_NV12;
    // Both fields stay woven in one frame, so no deinterlacing happens here. With the target size
    // equal to the coded size there is no scaling either.
    decoderInfo.DeinterlaceMode = cudaVideoDeinterlaceMode_Weave;
    decoderInfo.ulTargetWidth = unsigned(width);
    decoderInfo.ulTargetHeight = unsigned(height);
    // One surface can be mapped at a time, which is enough because OutputSlot unmaps before it
    // returns.
    decoderInfo.ulNumOutputSurfaces = 1;
    decoderInfo.vidLock = contextLock;
    if (cuda.cuvidCreateDecoder(&decoder, &decoderInfo) != CUDA_SUCCESS) {
        decoder = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

// Sends the stored header as if it were stream data, so the parser knows the sequence before the
// first packet. It does nothing when the format block held no usable header.
void CuvidDecoder::FeedSequenceHeader() {
    if (!parser || !parserFormat.format.seqhdr_data_length) return;
    CUVIDSOURCEDATAPACKET packet{};
    packet.payload = parserFormat.raw_seqhdr_data;
    packet.payload_size = parserFormat.format.seqhdr_data_length;
    ContextLock guard(cuda, contextLock);
    cuda.cuvidParseVideoData(parser, &packet);
}

bool CuvidDecoder::OpenCodec(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int, int) {
    if (!cudaContext) return false;
    // The source can be opened again for another type, so everything left from an earlier opening
    // goes first.
    DestroyDecoderAndParser();
    FreeHostBuffers();
    for (DisplaySlot& slot : display)
        slot = DisplaySlot{};
    ringPosition = 0;
    cudaVideoCodec codec;
    switch (context->codec_id) {
    case AV_CODEC_ID_MPEG1VIDEO:
        codec = cudaVideoCodec_MPEG1;
        break;
    case AV_CODEC_ID_MPEG2VIDEO:
        codec = cudaVideoCodec_MPEG2;
        break;
    case AV_CODEC_ID_MPEG4:
        codec = cudaVideoCodec_MPEG4;
        break;
    case AV_CODEC_ID_VC1:
        codec = cudaVideoCodec_VC1;
        break;
    case AV_CODEC_ID_H264:
        codec = cudaVideoCodec_H264;
        break;
    default:
        return false;
    }
    if (codec == cudaVideoCodec_MPEG4) {
        if (!featureSetC) return false;
        // For these streams timestamps are matched to pictures through a queue instead of the
        // parser, and decoding waits for the first intra picture.
        useTimestampQueue = skipToIntra = type->formattype != FORMAT_MPEG2Video;
    } else {
        useTimestampQueue = skipToIntra = false;
    }
    unsupportedChroma = false;
    if (!BuildParserFormat(settings, type)) return false;
    CUVIDPARSERPARAMS params{};
    params.CodecType = codec;
    params.ulMaxNumDecodeSurfaces = 20;
    // 0 selects the parser's default clock of 10000000 ticks a second, the same unit OutputSlot
    // computes in.
    params.ulClockRate = 0;
    // At 100 the parser hands over even badly damaged pictures instead of withholding them.
    params.ulErrorThreshold = useTimestampQueue ? 100 : 0;
    params.ulMaxDisplayDelay = 4;
    params.pUserData = this;
    params.pfnSequenceCallback = SequenceCallback;
    params.pfnDecodePicture = DecodeCallback;
    params.pfnDisplayPicture = DisplayCallback;
    params.pExtVideoInfo = &parserFormat;
    if (cuda.cuvidCreateVideoParser(&parser, &params) != CUDA_SUCCESS) {
        parser = nullptr;
        return false;
    }
    if (FAILED(CreateCuvidDecoder(codec, input.width, input.height))) return false;
    FreeHostBuffers();
    // Makes the first sequence callback rebuild the decoder even when its size and format match.
    // It must be set before the header is fed, since that call can already trigger the callback.
    recreateDecoder = true;
    FeedSequenceHeader();
    return true;
}

// Runs when the parser meets a sequence header. The decoder is rebuilt if codec, coded size or
// chroma format differ from those it was created with, or if OpenCodec asked for it.
int CUDAAPI CuvidDecoder::SequenceCallback(void* user, CUVIDEOFORMAT* format) {
    auto* self = static_cast<CuvidDecoder*>(user);
    if (format->codec != self->decoderInfo.CodecType || format->coded_width != self->decoderInfo.ulWidth ||
        format->coded_height != self->decoderInfo.ulHeight || format->chroma_format != self->decoderInfo.ChromaFormat ||
        self->recreateDecoder) {
        self->recreateDecoder = false;
        // A sequence the device cannot make a decoder for is decoded in software.
        if (FAILED(
                self->CreateCuvidDecoder(format->codec, int(format->coded_width), int(format->coded_height))))
            self->gaveUp = true;
    }
    self->reportedFormat = *format;
    self->interlaced = format->progressive_sequence ? 0 : 1;
    if (format->chroma_format != cudaVideoChromaFormat_420) self->unsupportedChroma = self->gaveUp = true;
    return 1;
}

// Submits one picture to the GPU. Returning 0 tells the parser that it was not decoded.
int CUDAAPI CuvidDecoder::DecodeCallback(void* user, CUVIDPICPARAMS* picture) {
    auto* self = static_cast<CuvidDecoder*>(user);
    if (self->flushing) return 0;
    if (self->skipToIntra) {
        if (!picture->intra_pic_flag) {
            // A skipped picture takes its queued time and duration with it; otherwise the first
            // decoded picture would be given those of an earlier one.
            if (!self->timestampQueue.empty()) self->timestampQueue.pop_front();
            if (!self->durationQueue.empty()) self->durationQueue.pop_front();
            return 0;
        }
        self->skipToIntra = false;
    }
    // A target surface still waiting for display is shown first.
    for (int i = 0; i < kDisplaySlots; ++i) {
        const int slot = (self->ringPosition + i) % kDisplaySlots;
        if (self->display[slot].pictureIndex == picture->CurrPicIdx) {
            // Every waiting picture goes out, not just the one in the way, so display order holds.
            // The walk starts at the oldest slot: with ringPosition 2 it visits 2, 3, 0, 1.
            for (int j = 0; j < kDisplaySlots; ++j) {
                const int s = (self->ringPosition + j) % kDisplaySlots;
                if (self->display[s].pictureIndex >= 0) {
                    self->OutputSlot(s);
                    self->display[s].pictureIndex = -1;
                }
            }
            break;
        }
    }
    if (!self->decoder) return 0;
    ContextLock guard(self->cuda, self->contextLock);
    try {
        self->cuda.cuvidDecodePicture(self->decoder, picture);
    } catch (...) {
    }
    return 1;
}

// Puts a picture into the display ring. The slot it takes holds the oldest entry, which is copied
// out first, so a picture normally waits until four later ones have arrived.
int CUDAAPI CuvidDecoder::DisplayCallback(void* user, CUVIDPARSERDISPINFO* info) {
    auto* self = static_cast<CuvidDecoder*>(user);
    if (self->flushing) return 0;
    int64_t timestamp = info->timestamp;
    if (self->useTimestampQueue) {
        timestamp = kNoTime;
        if (!self->timestampQueue.empty()) {
            timestamp = self->timestampQueue.front();
            self->timestampQueue.pop_front();
        }
    }
    // A real but negative time marks a picture that is not to be shown; it is dropped without
    // taking a slot.
    if (timestamp != kNoTime && timestamp < 0) return 1;
    DisplaySlot& slot = self->display[self->ringPosition];
    if (slot.pictureIndex >= 0) {
        self->OutputSlot(self->ringPosition);
        slot.pictureIndex = -1;
    }
    slot.pictureIndex = info->picture_index;
    slot.progressive = info->progressive_frame;
    slot.topFieldFirst = info->top_field_first;
    slot.repeatFirstField = info->repeat_first_field;
    slot.timestamp = timestamp;
    slot.duration = kNoTime;
    if (!self->durationQueue.empty()) {
        slot.duration = self->durationQueue.front();
        self->durationQueue.pop_front();
    }
    self->ringPosition = (self->ringPosition + 1) % kDisplaySlots;
    return 1;
}

// Maps a decoded surface, copies it to the next host buffer and settles its times. On false
// nothing enters the host ring; the callbacks clear the slot either way.
bool CuvidDecoder::OutputSlot(int index) {
    DisplaySlot& slot = display[index];
    // One buffer stays unused so that equal indexes can mean empty: of 20 buffers, 19 can hold
    // waiting pictures.
    if ((writeIndex + 1) % kHostBuffers == readIndex) return false; // the picture is lost
    if (!decoder) return false;
    CUVIDPROCPARAMS proc{};
    proc.progressive_frame = 1;
    proc.top_field_first = slot.topFieldFirst;
    proc.second_field = 0;
    unsigned long long device = 0;
    unsigned pitch = 0;
    ContextLock guard(cuda, contextLock);
    if (cuda.cuvidMapVideoFrame(decoder, slot.pictureIndex, &device, &pitch, &proc) != CUDA_SUCCESS) return false;
    const int height = int(decoderInfo.ulTargetHeight);
    // NV12 is a full luma plane followed by interleaved chroma with half the rows: a pitch of 2048
    // and a height of 1088 make 3342336 bytes.
    const size_t bytes = size_t(pitch) * size_t(height) * 3 / 2;
    HostBuffer& buffer = hostBuffers[writeIndex];
    // Host buffers follow the sequence size: a larger picture gets a larger buffer.
    if (!buffer.data || buffer.size < bytes) {
        if (buffer.data) cuda.cuMemFreeHost(buffer.data);
        // Cleared before the new allocation, so that a failure leaves an empty buffer and not a
        // freed pointer.
        buffer.data = nullptr;
        buffer.size = 0;
        void* made = nullptr;
        if (cuda.cuMemAllocHost(&made, bytes) == CUDA_SUCCESS && made) {
            buffer.data = static_cast<uint8_t*>(made);
            buffer.size = bytes;
        }
    }
    hostAllocated = true;
    bool copied = false;
    if (buffer.data) copied = cuda.cuMemcpyDtoH(buffer.data, CUdeviceptr(device), bytes) == CUDA_SUCCESS;
    // Unmapped before the result is checked, so a failed copy does not keep the only output
    // surface mapped.
    cuda.cuvidUnmapVideoFrame(decoder, device);
    if (!copied) return false;
    buffer.pitch = int(pitch);
    buffer.width = int(decoderInfo.ulTargetWidth);
    buffer.height = height;
    int shownWidth = reportedFormat.display_area.right, shownHeight = reportedFormat.display_area.bottom;
    // Until a sequence has reported its display area the whole surface counts as shown. With 1088
    // coded and 1080 shown rows, displayHeight is 1080 while height stays 1088, because the chroma
    // plane starts after the coded rows.
    if (shownWidth <= 0 || shownHeight <= 0) shownWidth = buffer.width, shownHeight = height;
    buffer.displayWidth = std::min(shownWidth, buffer.width);
    buffer.displayHeight = std::min(shownHeight, height);
    int64_t start = slot.timestamp, duration = slot.duration;
    // A start from one second before to one millisecond after the previous one is taken as not
    // advancing, and a new start is derived from the previous. Larger jumps back are kept as real.
    if (start != kNoTime && lastStart != kNoTime && start >= lastStart - 10000000 && start <= lastStart + 10000) {
        int64_t tick = 0;
        if (context && context->time_base.num > 0 && context->time_base.den > 0)
            tick = int64_t(double(context->time_base.num) / context->time_base.den * 10000000.0);
        int64_t d = duration != kNoTime ? duration : tick;
        if (tick > 0 && duration != kNoTime) d = std::min(duration, tick);
        // With a time base of 1/50, tick is 200000; a duration of 400000 is cut to that and, at
        // two ticks per frame, doubled back to 400000. The new start is lastStart plus 400000.
        duration = d * std::max(1, context ? context->ticks_per_frame : 1);
        start = lastStart + duration;
    }
    buffer.start = start;
    buffer.stop = start != kNoTime && duration != kNoTime ? start + duration : kNoTime;
    // The adjusted start is remembered, so a run of repeated timestamps keeps moving forward.
    lastStart = start;
    buffer.ready = true;
    writeIndex = (writeIndex + 1) % kHostBuffers;
    return true;
}

// Keeps only pointers into the packet, so its data must stay valid until DecodePending has run.
// False means there is nothing to decode, as for a null or empty packet.
bool CuvidDecoder::PushPacket(AVPacket* packet, int) {
    pendingData = packet ? packet->data : nullptr;
    pendingSize = packet ? packet->size : 0;
    pendingPts = packet ? packet->pts : kNoTime;
    pendingDuration = packet ? packet->duration : 0;
    return pendingData && pendingSize > 0;
}

bool CuvidDecoder::DecodePending() {
    if (!parser) return false;
    CUVIDSOURCEDATAPACKET packet{};
    uint8_t* converted = nullptr;
    int convertedSize = 0;
    if (annexBConverter) {
        if (annexBConverter->ToAnnexB(&converted, &convertedSize, pendingData, pendingSize) == S_OK) {
            packet.payload = converted;
            packet.payload_size = static_cast<unsigned long>(convertedSize);
        }
    } else {
        packet.payload = pendingData;
        packet.payload_size = static_cast<unsigned long>(pendingSize);
    }
    if (pendingPts != kNoTime) {
        packet.flags |= CUVID_PKT_TIMESTAMP;
        packet.timestamp = pendingPts;
    }
    // Queued before the parser is called, because the callbacks take entries off the front during
    // that call.
    if (useTimestampQueue) timestampQueue.push_back(pendingPts);
    durationQueue.push_back(pendingDuration);
    {
        ContextLock guard(cuda, contextLock);
        try {
            cuda.cuvidParseVideoData(parser, &packet);
        } catch (...) {
        }
    }
    // The parser has finished with the payload once the call returns, so the converted copy can go
    // now.
    av_freep(&converted);
    return !unsupportedChroma;
}

// Takes the oldest copied picture and writes it to the output planes. False means that none is
// waiting.
bool CuvidDecoder::DeliverPicture(VideoPicture* picture) {
    if (readIndex == writeIndex) return false;
    HostBuffer& buffer = hostBuffers[readIndex];
    readIndex = (readIndex + 1) % kHostBuffers;
    buffer.ready = false;
    // The chroma plane follows the rows the buffer was copied with, not those
    // of the sequence now in force.
    const uint8_t* chroma = buffer.data + size_t(buffer.pitch) * size_t(buffer.height);
    // The display area, clipped to the planes the picture goes into.
    const int w = std::min(buffer.displayWidth, planeWidth);
    const int h = std::min(buffer.displayHeight, planeHeight);
    if (Nv12ToPlanar420(buffer.data, buffer.pitch, chroma, buffer.pitch, plane, pitch, w, h)) {
        picture->start = buffer.start;
        picture->stop = buffer.stop;
    }
    return true;
}

// Drops everything in flight, as after a seek, but keeps parser, decoder and host memory for
// reuse.
void CuvidDecoder::Reset() {
    if (parser) {
        // The end-of-stream packet makes the parser push out the pictures it still holds; with
        // this flag set the decode and display callbacks discard them.
        flushing = true;
        CUVIDSOURCEDATAPACKET packet{};
        packet.flags = CUVID_PKT_ENDOFSTREAM;
        ContextLock guard(cuda, contextLock);
        try {
            cuda.cuvidParseVideoData(parser, &packet);
        } catch (...) {
        }
    }
    for (DisplaySlot& slot : display)
        slot.pictureIndex = -1;
    // Decoding restarts at an arbitrary point, so streams that use the timestamp queue wait for an
    // intra picture again.
    skipToIntra = useTimestampQueue;
    flushing = false;
    FeedSequenceHeader();
    timestampQueue.clear();
    durationQueue.clear();
    readIndex = writeIndex = 0;
    // Without this, the first picture after a short jump back would be moved to follow the last
    // one before it.
    lastStart = kNoTime;
}

} // namespace yvf
