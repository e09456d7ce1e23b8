/*
 * Answers the CUDA and CUVID entry points from ordinary memory. Install clears the shared state
 * and registers Resolve, through which the functions below are looked up by name. ParseVideoData
 * reads a packet as text and calls the callbacks given to CreateVideoParser; when such a callback
 * calls DecodePicture, the surface index is tied to a content number, from which MapVideoFrame
 * later paints the picture. The globals at the top carry this state from call to call, so a
 * surface has to be decoded before it can be mapped.
 */
#include "CuvidStandIn.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace cuvidstandin {

namespace driver {

struct Parser {
    CUVIDPARSERPARAMS params{};
    std::vector<CUVIDPARSERDISPINFO> held; // shown at the end of the stream
};

struct Decoder {
    int width = 0, height = 0;
};

Record g_record;
// Keyed by index alone, not by decoder, so a picture decoded earlier can still be mapped through a
// newer decoder, at that decoder's size.
std::map<int, int> g_surfaceValue;                // surface index -> content
// Carries the number from a P word in ParseVideoData to DecodePicture. The next P word overwrites
// it, so the callback has to decode before it returns.
int g_pendingValue = 0;                           // the content of the picture being decoded
std::map<uint64_t, std::vector<uint8_t>> g_maps;  // mapped surfaces by address
std::map<void*, size_t> g_host;                   // host allocations
std::vector<std::unique_ptr<Parser>> g_parsers;   // alive until the stand-in is removed
std::vector<std::unique_ptr<Decoder>> g_decoders; // the same

int g_context, g_lock;

// Adding 63 and clearing the low six bits rounds up: 100 gives 163 and then 128, while 320 stays
// 320.
size_t Pitch(int width) {
    return size_t((width + 63) & ~63);
}

CUresult CUDAAPI Init(unsigned) {
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxCreate(CUcontext* context, unsigned, CUdevice) {
    *context = reinterpret_cast<CUcontext>(&g_context);
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxDestroy(CUcontext) {
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxPush(CUcontext) {
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxPop(CUcontext* context) {
    if (context) *context = reinterpret_cast<CUcontext>(&g_context);
    return CUDA_SUCCESS;
}
CUresult CUDAAPI MemAllocHost(void** pointer, size_t bytes) {
    *pointer = std::malloc(bytes);
    if (!*pointer) return CUDA_ERROR_UNKNOWN;
    g_host[*pointer] = bytes;
    g_record.hostBytes += int64_t(bytes);
    return CUDA_SUCCESS;
}
CUresult CUDAAPI MemFreeHost(void* pointer) {
    auto it = g_host.find(pointer);
    if (it == g_host.end()) return CUDA_ERROR_UNKNOWN;
    g_record.hostBytes -= int64_t(it->second);
    g_host.erase(it);
    std::free(pointer);
    return CUDA_SUCCESS;
}
CUresult CUDAAPI MemcpyDtoH(void* to, CUdeviceptr from, size_t bytes) {
    // Copies from a mapped surface only, and never past its end.
    auto it = g_maps.find(uint64_t(from));
    // The lookup needs the exact address MapVideoFrame returned. A pointer to the chroma rows
    // inside a surface is refused, so a copy has to begin at the luma.
    if (it == g_maps.end() || bytes > it->second.size()) return CUDA_ERROR_UNKNOWN;
    std::memcpy(to, it->second.data(), bytes);
    return CUDA_SUCCESS;
}
// Fails, as does StreamCreate below, which leaves a caller only the synchronous MemcpyDtoH for
// getting pixels out.
CUresult CUDAAPI MemcpyDtoHAsync(void*, CUdeviceptr, size_t, CUstream) {
    return CUDA_ERROR_UNKNOWN;
}
CUresult CUDAAPI StreamCreate(CUstream*, unsigned) {
    return CUDA_ERROR_UNKNOWN;
}
CUresult CUDAAPI StreamDestroy(CUstream) {
    return CUDA_SUCCESS;
}
CUresult CUDAAPI StreamQuery(CUstream) {
    return CUDA_SUCCESS;
}
CUresult CUDAAPI DeviceGetCount(int* count) {
    *count = 1;
    return CUDA_SUCCESS;
}
CUresult CUDAAPI DriverGetVersion(int* version) {
    *version = 11000;
    return CUDA_SUCCESS;
}
CUresult CUDAAPI DeviceGetName(char* name, int length, CUdevice) {
    std::strncpy(name, "Stand-in", size_t(length));
    return CUDA_SUCCESS;
}
CUresult CUDAAPI DeviceComputeCapability(int* major, int* minor, CUdevice) {
    *major = 5, *minor = 2;
    return CUDA_SUCCESS;
}
CUresult CUDAAPI DeviceGetAttribute(int* value, CUdevice_attribute attribute, CUdevice) {
    *value = attribute == CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT ? 4
             : attribute == CU_DEVICE_ATTRIBUTE_CLOCK_RATE         ? 1000000
                                                                   : 0;
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxLockCreate(CUvideoctxlock* lock, CUcontext) {
    *lock = reinterpret_cast<CUvideoctxlock>(&g_lock);
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxLockDestroy(CUvideoctxlock) {
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxLock(CUvideoctxlock, unsigned) {
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxUnlock(CUvideoctxlock, unsigned) {
    return CUDA_SUCCESS;
}

// The parameters are copied, so the caller's structure need not outlive the call. The handle is
// the address of the heap object; g_parsers moves only the owning pointers when it grows, so
// earlier handles stay valid.
CUresult CUDAAPI CreateVideoParser(CUvideoparser* handle, CUVIDPARSERPARAMS* params) {
    auto parser = std::make_unique<Parser>();
    parser->params = *params;
    *handle = reinterpret_cast<CUvideoparser>(parser.get());
    g_parsers.push_back(std::move(parser));
    ++g_record.parsersCreated;
    return CUDA_SUCCESS;
}

// Only counts: the object stays in g_parsers, so its handle does not dangle until Install or
// Remove clears the list.
CUresult CUDAAPI DestroyVideoParser(CUvideoparser) {
    ++g_record.parsersDestroyed;
    return CUDA_SUCCESS;
}

void Show(Parser& parser, const CUVIDPARSERDISPINFO& info) {
    CUVIDPARSERDISPINFO copy = info;
    parser.params.pfnDisplayPicture(parser.params.pUserData, &copy);
}

// Callbacks run inside this call, in the order of the words, and their return values are ignored.
// A word that starts with an unknown letter is skipped.
CUresult CUDAAPI ParseVideoData(CUvideoparser handle, CUVIDSOURCEDATAPACKET* packet) {
    auto& parser = *reinterpret_cast<Parser*>(handle);
    const CUVIDPARSERPARAMS& p = parser.params;
    if (packet->flags & CUVID_PKT_ENDOFSTREAM) {
        std::vector<CUVIDPARSERDISPINFO> held;
        // The list is emptied before a callback runs, so a second flush shows nothing twice and a
        // nested call cannot disturb the loop.
        held.swap(parser.held);
        for (const auto& info : held)
            Show(parser, info);
        return CUDA_SUCCESS;
    }
    const long long packetTime = (packet->flags & CUVID_PKT_TIMESTAMP) ? packet->timestamp : 0;
    std::istringstream script(
        std::string(reinterpret_cast<const char*>(packet->payload), size_t(packet->payload_size)));
    std::string word;
    while (script >> word) {
        const char kind = word[0];
        const char* rest = word.c_str() + 1;
        char* end = nullptr;
        if (kind == 'S') {
            // S640x480/636x476 gives a coded size of 640 x 480 and a display area from (0, 0) to
            // (636, 476). Each end + 1 steps over a separator; without the slash part the whole
            // coded size is displayed.
            CUVIDEOFORMAT format{};
            format.codec = p.CodecType;
            format.coded_width = unsigned(std::strtoul(rest, &end, 10));
            format.coded_height = unsigned(std::strtoul(end + 1, &end, 10));
            format.display_area.right = int(format.coded_width);
            format.display_area.bottom = int(format.coded_height);
            if (*end == '/') {
                format.display_area.right = int(std::strtol(end + 1, &end, 10));
                format.display_area.bottom = int(std::strtol(end + 1, &end, 10));
            }
            format.chroma_format = cudaVideoChromaFormat_420;
            format.progressive_sequence = 1;
            p.pfnSequenceCallback(p.pUserData, &format);
        } else if (kind == 'P') {
            CUVIDPICPARAMS picture{};
            picture.CurrPicIdx = int(std::strtol(rest, &end, 10));
            // P3i=7 decodes an intra picture into surface 3 with content 7; plain P3 takes its
            // index, 3, as the content.
            if (*end == 'i') {
                picture.intra_pic_flag = 1;
                ++end;
            }
            // Must be set before the callback below, since DecodePicture reads it from inside that
            // callback.
            g_pendingValue = *end == '=' ? int(std::strtol(end + 1, &end, 10)) : picture.CurrPicIdx;
            p.pfnDecodePicture(p.pUserData, &picture);
        } else if (kind == 'D' || kind == 'H') {
            CUVIDPARSERDISPINFO info{};
            info.picture_index = int(std::strtol(rest, &end, 10));
            info.progressive_frame = 1;
            // D5@400 carries 400, plain D5 the packet's time. An H word is settled here too, so it
            // keeps its own packet's time, not the flush's.
            info.timestamp = *end == '@' ? std::strtoll(end + 1, &end, 10) : packetTime;
            if (kind == 'D')
                Show(parser, info);
            else
                parser.held.push_back(info);
        }
    }
    return CUDA_SUCCESS;
}

CUresult CUDAAPI CreateDecoder(CUvideodecoder* handle, CUVIDDECODECREATEINFO* info) {
    auto decoder = std::make_unique<Decoder>();
    decoder->width = int(info->ulTargetWidth);
    decoder->height = int(info->ulTargetHeight);
    g_record.decoders.push_back({decoder->width, decoder->height, info->CodecType});
    *handle = reinterpret_cast<CUvideodecoder>(decoder.get());
    g_decoders.push_back(std::move(decoder));
    return CUDA_SUCCESS;
}

CUresult CUDAAPI DestroyDecoder(CUvideodecoder) {
    return CUDA_SUCCESS;
}

CUresult CUDAAPI DecodePicture(CUvideodecoder, CUVIDPICPARAMS* picture) {
    g_surfaceValue[picture->CurrPicIdx] = g_pendingValue;
    g_record.decoded.push_back({picture->CurrPicIdx, g_pendingValue});
    return CUDA_SUCCESS;
}

CUresult CUDAAPI MapVideoFrame(CUvideodecoder handle, int index, unsigned long long* address, unsigned* pitch,
                               CUVIDPROCPARAMS*) {
    const auto& decoder = *reinterpret_cast<Decoder*>(handle);
    auto value = g_surfaceValue.find(index);
    if (value == g_surfaceValue.end()) return CUDA_ERROR_UNKNOWN;
    const size_t step = Pitch(decoder.width);
    // NV12 has full-height luma and half-height chroma at the same pitch. For 100 x 8 the pitch is
    // 128, so the buffer has 1536 bytes, chroma starts at 1024, and columns 100 to 127 stay zero.
    std::vector<uint8_t> surface(step * size_t(decoder.height) * 3 / 2, 0);
    for (int y = 0; y < decoder.height; ++y)
        for (int x = 0; x < decoder.width; ++x)
            surface[size_t(y) * step + size_t(x)] = Luma(value->second, x, y);
    uint8_t* chroma = surface.data() + step * size_t(decoder.height);
    for (int y = 0; y < decoder.height / 2; ++y) {
        for (int x = 0; x < decoder.width / 2; ++x) {
            chroma[size_t(y) * step + size_t(2 * x)] = Cb(value->second, x, y);
            chroma[size_t(y) * step + size_t(2 * x + 1)] = Cr(value->second, x, y);
        }
    }
    *address = reinterpret_cast<uintptr_t>(surface.data());
    *pitch = unsigned(step);
    // Moving the vector hands over its buffer, so the address taken above still points to these
    // bytes; a copy would not keep that. Mapping one surface twice gives two buffers, each to be
    // unmapped.
    g_maps[*address] = std::move(surface);
    ++g_record.mapped;
    return CUDA_SUCCESS;
}

CUresult CUDAAPI UnmapVideoFrame(CUvideodecoder, unsigned long long address) {
    // An address that is not mapped erases nothing, so a second release fails and is not counted.
    if (!g_maps.erase(address)) return CUDA_ERROR_UNKNOWN;
    ++g_record.unmapped;
    return CUDA_SUCCESS;
}

// The library name is ignored, and the entry name must match exactly, version suffix included; an
// unlisted name gives null. The cast to void* hides a wrong signature from the compiler, so a new
// entry must match its export by hand.
void* Resolve(const char*, const char* name) {
    static const std::map<std::string, void*> kEntries = {
        {"cuInit", reinterpret_cast<void*>(&Init)},
        {"cuCtxCreate_v2", reinterpret_cast<void*>(&CtxCreate)},
        {"cuCtxDestroy_v2", reinterpret_cast<void*>(&CtxDestroy)},
        {"cuCtxPushCurrent_v2", reinterpret_cast<void*>(&CtxPush)},
        {"cuCtxPopCurrent_v2", reinterpret_cast<void*>(&CtxPop)},
        {"cuMemAllocHost_v2", reinterpret_cast<void*>(&MemAllocHost)},
        {"cuMemFreeHost", reinterpret_cast<void*>(&MemFreeHost)},
        {"cuMemcpyDtoH_v2", reinterpret_cast<void*>(&MemcpyDtoH)},
        {"cuMemcpyDtoHAsync_v2", reinterpret_cast<void*>(&MemcpyDtoHAsync)},
        {"cuStreamCreate", reinterpret_cast<void*>(&StreamCreate)},
        {"cuStreamDestroy_v2", reinterpret_cast<void*>(&StreamDestroy)},
        {"cuStreamQuery", reinterpret_cast<void*>(&StreamQuery)},
        {"cuDeviceGetCount", reinterpret_cast<void*>(&DeviceGetCount)},
        {"cuDriverGetVersion", reinterpret_cast<void*>(&DriverGetVersion)},
        {"cuDeviceGetName", reinterpret_cast<void*>(&DeviceGetName)},
        {"cuDeviceComputeCapability", reinterpret_cast<void*>(&DeviceComputeCapability)},
        {"cuDeviceGetAttribute", reinterpret_cast<void*>(&DeviceGetAttribute)},
        {"cuvidCtxLockCreate", reinterpret_cast<void*>(&CtxLockCreate)},
        {"cuvidCtxLockDestroy", reinterpret_cast<void*>(&CtxLockDestroy)},
        {"cuvidCtxLock", reinterpret_cast<void*>(&CtxLock)},
        {"cuvidCtxUnlock", reinterpret_cast<void*>(&CtxUnlock)},
        {"cuvidCreateVideoParser", reinterpret_cast<void*>(&CreateVideoParser)},
        {"cuvidParseVideoData", reinterpret_cast<void*>(&ParseVideoData)},
        {"cuvidDestroyVideoParser", reinterpret_cast<void*>(&DestroyVideoParser)},
        {"cuvidCreateDecoder", reinterpret_cast<void*>(&CreateDecoder)},
        {"cuvidDecodePicture", reinterpret_cast<void*>(&DecodePicture)},
        {"cuvidDestroyDecoder", reinterpret_cast<void*>(&DestroyDecoder)},
        {"cuvidMapVideoFrame64", reinterpret_cast<void*>(&MapVideoFrame)},
        {"cuvidUnmapVideoFrame64", reinterpret_cast<void*>(&UnmapVideoFrame)},
    };
    auto it = kEntries.find(name);
    return it == kEntries.end() ? nullptr : it->second;
}

} // namespace driver

void Install() {
    driver::g_record = Record{};
    driver::g_surfaceValue.clear();
    driver::g_maps.clear();
    driver::g_parsers.clear();
    driver::g_decoders.clear();
    yvf::SetCudaSymbolResolver(&driver::Resolve);
}

// The resolver is withdrawn before the objects go. Parser and decoder handles and mapped addresses
// are dead afterwards, so their users have to finish first; g_record is kept and can still be
// read.
void Remove() {
    yvf::SetCudaSymbolResolver(nullptr);
    driver::g_parsers.clear();
    driver::g_decoders.clear();
    driver::g_maps.clear();
}

const Record& Recorded() {
    return driver::g_record;
}

// The sum wraps at 256: value 250 at (4, 3) gives 250 + 4 + 6 = 260, stored as 4.
uint8_t Luma(int value, int x, int y) {
    return uint8_t((value + x + 2 * y) & 255);
}
// Varies along x only, and Cr along y only: value 100 at x = 5 gives 305, stored as 49.
uint8_t Cb(int value, int x, int) {
    return uint8_t((3 * value + x) & 255);
}
uint8_t Cr(int value, int, int y) {
    return uint8_t((5 * value + y) & 255);
}

} // namespace cuvidstandin
