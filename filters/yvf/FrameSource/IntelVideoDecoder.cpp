/*
 * Decodes H.264, HEVC, MPEG-2 and VC-1 with the Intel Media SDK and copies each picture out as
 * planar 4:2:0. OpenCodec opens a session; after that PushPacket rewrites a packet into the form
 * the SDK expects and appends it to the shared bitstream, DecodePending runs the decoder on what
 * waits there, and DeliverPicture copies the surface it left in outputSurface. The stream header,
 * the surfaces and the decoder are set up by DecodePending once enough data has come. Errors that
 * end the work set gaveUp, after which PushPacket accepts nothing more. SDK calls go through a
 * table of function pointers that can be exchanged.
 */
#include "filters/yvf/FrameSource/IntelVideoDecoder.h"

#include "filters/yvf/FrameSource/BitstreamRoutines.h"
#include "filters/yvf/PlaneOps.h"
#include "filters/yvf/VideoFilterSettings.h"

#include "platform/core/Module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace yvf {

const wchar_t* const kHevcPluginModule = L"mfxplugin32_hevcd_sw.dll";

namespace {

// The dispatcher marks the plug-in calls deprecated; the HEVC plug-in needs them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
mfxStatus UserRegister(mfxSession session, mfxU32 type, const mfxPlugin* plugin) {
    return MFXVideoUSER_Register(session, type, plugin);
}
mfxStatus UserUnregister(mfxSession session, mfxU32 type) {
    return MFXVideoUSER_Unregister(session, type);
}
#pragma GCC diagnostic pop

// libva, reached by its sonames as the SDK's runtime reaches it (the player
// needs four of its functions and none of its headers).
struct VaLibrary {
    using GetDisplayDrm = void* (*)(int fd);
    using Initialize = int (*)(void* display, int* major, int* minor);
    using Terminate = int (*)(void* display);
    // Either all three pointers are set or none is, so a test of this one tells whether the
    // library can be used.
    GetDisplayDrm getDisplayDrm = nullptr;
    Initialize initialize = nullptr;
    Terminate terminate = nullptr;

    // Loaded once for the process and kept: the SDK's runtime holds the same libraries.
    static const VaLibrary& Get() {
        // The result of the first attempt is kept even when it fails, so a missing library is not
        // looked for again.
        static const VaLibrary library = [] {
            VaLibrary l;
            void* va = dlopen("libva.so.2", RTLD_NOW | RTLD_LOCAL);
            void* drm = va ? dlopen("libva-drm.so.2", RTLD_NOW | RTLD_LOCAL) : nullptr;
            if (!va || !drm) return l;
            l.getDisplayDrm = reinterpret_cast<GetDisplayDrm>(dlsym(drm, "vaGetDisplayDRM"));
            l.initialize = reinterpret_cast<Initialize>(dlsym(va, "vaInitialize"));
            l.terminate = reinterpret_cast<Terminate>(dlsym(va, "vaTerminate"));
            if (!l.getDisplayDrm || !l.initialize || !l.terminate) l = VaLibrary{};
            return l;
        }();
        return library;
    }
};

// Takes the first render node, in rising order of number, whose display initializes. On success
// the caller owns both the descriptor and the display; on failure the output stays at its
// defaults.
bool OpenRealVaDisplay(VaDisplay* out) {
    *out = VaDisplay{};
    const std::vector<std::string> nodes = IntelRenderNodes("/dev/dri", "/sys/class/drm");
    // With no Intel node there is no reason to load libva at all.
    if (nodes.empty()) return false;
    const VaLibrary& va = VaLibrary::Get();
    if (!va.getDisplayDrm) return false;
    for (const std::string& node : nodes) {
        const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        void* display = va.getDisplayDrm(fd);
        int major = 0, minor = 0;
        if (display && va.initialize(display, &major, &minor) == 0) {
            out->fd = fd;
            out->display = display;
            return true;
        }
        // A display that was obtained must be terminated even if it did not initialize, and before
        // its descriptor is closed.
        if (display) va.terminate(display);
        ::close(fd);
    }
    return false;
}

// The display works on the descriptor, so it is terminated first. Resetting the structure makes a
// second call do nothing.
void CloseRealVaDisplay(VaDisplay* display) {
    if (display->display) VaLibrary::Get().terminate(display->display);
    if (display->fd >= 0) ::close(display->fd);
    *display = VaDisplay{};
}

// The entries are matched to the members of MfxApi by position, so their order must follow its
// declaration.
const MfxApi kRealApi = {
    &IsGenuineIntel,
    &MFXInit,
    &MFXClose,
    &MFXSetPriority,
    &MFXVideoDECODE_DecodeHeader,
    &MFXVideoDECODE_QueryIOSurf,
    &MFXVideoDECODE_Init,
    &MFXVideoDECODE_Reset,
    &MFXVideoDECODE_Close,
    &MFXVideoDECODE_DecodeFrameAsync,
    &MFXVideoCORE_SyncOperation,
    &UserRegister,
    &UserUnregister,
    &OpenRealVaDisplay,
    &CloseRealVaDisplay,
    &MFXVideoCORE_SetHandle,
};

// A decoder copies this pointer when it is constructed and keeps it; the plug-in loader reads it
// anew for each register and unregister call.
std::atomic<const MfxApi*> g_api{&kRealApi};

// All bits set: the Media SDK's "no time stamp".
constexpr mfxU64 kUnknownTimeStamp = ~mfxU64(0);

// The line is a fixed number chosen by the caller, which marks the step that failed: 374 stands
// for opening the session, 162 for the surface query. The flush brings the message out at once.
void ReportError(int code, int line) {
    std::printf("\nReturn on error: error code %d,\t%s\t%d\n\n", code, "FrameSource/IntelVideoDecoder", line);
    std::fflush(stdout);
}

constexpr mfxU32 MfxCodec(int codec) {
    return codec == AV_CODEC_ID_HEVC         ? MFX_CODEC_HEVC
           : codec == AV_CODEC_ID_H264       ? MFX_CODEC_AVC
           : codec == AV_CODEC_ID_MPEG2VIDEO ? MFX_CODEC_MPEG2
           : codec == AV_CODEC_ID_VC1        ? MFX_CODEC_VC1
                                             : 0;
}

} // namespace

const MfxApi& RealMfxApi() {
    return kRealApi;
}

// Null puts the real SDK functions back.
void SetMfxApi(const MfxApi* api) {
    g_api = api ? api : &kRealApi;
}

// Lists the render nodes under the devices directory whose vendor file under the classes directory
// names Intel, sorted by number. The order is numeric, so renderD128 comes before renderD1000,
// which a sort by text would turn round.
std::vector<std::string> IntelRenderNodes(const std::string& devices, const std::string& classes) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    // The error code overload does not throw: a directory that cannot be opened gives an empty
    // list, and an error on the way ends the search with the nodes found so far.
    for (std::filesystem::directory_iterator it(devices, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Searching backwards from position 0 only tests the prefix. A length of 7 means that no
        // number follows it.
        if (name.rfind("renderD", 0) != 0 || name.size() == 7) continue;
        char* rest = nullptr;
        const long number = std::strtol(name.c_str() + 7, &rest, 10);
        // Something after the digits, as in "renderD128x", rules the name out.
        if (!rest || *rest) continue;
        std::ifstream vendorFile(classes + "/" + name + "/device/vendor");
        std::string vendor;
        // 0x8086 is Intel's PCI vendor number. A node whose vendor file cannot be read is passed
        // over.
        if (!(vendorFile >> vendor) || vendor != "0x8086") continue;
        found.emplace_back(number, it->path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [number, path] : found)
        nodes.push_back(std::move(path));
    return nodes;
}

// Opens the display, then the session, then hands the first to the second. A failure undoes the
// earlier steps in reverse, so the caller gets both or neither. SDK warnings are positive and
// count as success, which is why callers compare with "less than MFX_ERR_NONE".
mfxStatus OpenHardwareSession(const MfxApi& api, mfxVersion* version, mfxSession* session,
                              VaDisplay* display) {
    *session = nullptr;
    if (!api.openVaDisplay(display)) return MFX_ERR_DEVICE_FAILED;
    const mfxStatus status = api.init(MFX_IMPL_HARDWARE_ANY, version, session);
    if (status < MFX_ERR_NONE) {
        *session = nullptr;
        api.closeVaDisplay(display);
        return status;
    }
    // On Linux the hardware session needs the VA display before it can decode.
    const mfxStatus handed = api.setHandle(*session, MFX_HANDLE_VA_DISPLAY, display->display);
    if (handed < MFX_ERR_NONE) {
        api.close(*session);
        *session = nullptr;
        api.closeVaDisplay(display);
        return handed;
    }
    return status;
}

// ---- allocator and plug-in loader ---------------------------------------------------

mfxStatus SysMemFrameAllocator::Alloc(const mfxFrameAllocRequest& request, mfxFrameAllocResponse& out) {
    // Ids handed out by an earlier call become invalid here.
    Free();
    // Both sides are rounded up to a multiple of 32: 1920x1080 becomes 1920x1088.
    const int width = (request.Info.Width + 31) & ~31, height = (request.Info.Height + 31) & ~31;
    if (width <= 0 || height <= 0 || request.NumFrameSuggested == 0) return MFX_ERR_UNSUPPORTED;
    for (int i = 0; i < request.NumFrameSuggested; ++i) {
        auto frame = std::make_unique<Frame>();
        frame->pitch = width;
        frame->height = height;
        // NV12 takes one byte of luma per pixel and half as much chroma: 1920 x 1088 x 3 / 2 =
        // 3133440 bytes.
        frame->bytes.assign(size_t(width) * size_t(height) * 3 / 2, 0);
        // The id is the frame's own address. It stays valid while the vector of frames grows,
        // because each frame is allocated separately.
        ids.push_back(frame.get());
        frames.push_back(std::move(frame));
    }
    // This points into the storage of ids, so it is taken after the last push_back and holds until
    // the next Alloc or Free.
    out.mids = ids.data();
    out.NumFrameActual = static_cast<mfxU16>(ids.size());
    return MFX_ERR_NONE;
}

// Fills in the plane pointers of an NV12 frame. The chroma plane follows pitch x height bytes of
// luma, at offset 2088960 for 1920x1088, and U and V alternate in it, so V starts one byte after
// U.
mfxStatus SysMemFrameAllocator::Lock(mfxMemId id, mfxFrameData& data) {
    auto* frame = static_cast<Frame*>(id);
    if (!frame) return MFX_ERR_INVALID_HANDLE;
    data.Y = frame->bytes.data();
    data.UV = data.Y + size_t(frame->pitch) * size_t(frame->height);
    data.U = data.UV;
    data.V = data.UV + 1;
    data.Pitch = static_cast<mfxU16>(frame->pitch);
    return MFX_ERR_NONE;
}

void SysMemFrameAllocator::Free() {
    frames.clear();
    ids.clear();
}

// Loads the module, lets it fill in the plug-in structure and registers that with the session.
// Returns null when a step fails.
std::unique_ptr<PluginLoader> PluginLoader::Load(mfxSession session, const wchar_t* moduleName) {
    std::string narrow;
    // Cutting each character to a byte suits plain ASCII names; the result is used only in
    // messages.
    for (const wchar_t* p = moduleName; *p; ++p)
        narrow.push_back(static_cast<char>(*p));
    HMODULE module = LoadLibraryW(moduleName);
    if (!module) {
        std::printf("Failed to load shared module: %s\n", narrow.c_str());
        return nullptr;
    }
    using Create = mfxStatus (*)(mfxPlugin*);
    auto create = reinterpret_cast<Create>(GetProcAddress(module, "mfxCreateDecoderPlugin"));
    if (!create) {
        std::printf("Failed to get function addres: mfxCreateDecoderPlugin\n");
        FreeLibrary(module);
        return nullptr;
    }
    // From here on the loader owns the module, so the early returns below unload it through the
    // destructor.
    std::unique_ptr<PluginLoader> loader(new PluginLoader());
    loader->session = session;
    loader->module = module;
    if (create(&loader->plugin) != MFX_ERR_NONE) {
        std::printf("Failed to Create plugin: %s\n", narrow.c_str());
        return nullptr;
    }
    // The SDK is given the address of a member. The loader lives on the heap, so the address holds
    // when the unique_ptr is moved to the caller.
    const mfxStatus status = g_api.load()->userRegister(session, MFX_PLUGINTYPE_VIDEO_DECODE, &loader->plugin);
    if (status != MFX_ERR_NONE) {
        std::printf("Failed to register plugin: %s, MFXVideoUSER::Register(type=%d), mfxsts=%d\n", narrow.c_str(),
                    MFX_PLUGINTYPE_VIDEO_DECODE, status);
        loader->session = nullptr; // nothing to unregister
        return nullptr;
    }
    std::printf("Plugin(type=%d): loaded from: %s\n", MFX_PLUGINTYPE_VIDEO_DECODE, narrow.c_str());
    return loader;
}

// The plug-in's code lies in the module, so it is unregistered before the module is unloaded.
PluginLoader::~PluginLoader() {
    if (session) g_api.load()->userUnregister(session, MFX_PLUGINTYPE_VIDEO_DECODE);
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

// ---- the decoder --------------------------------------------------------------------

CIntelVideoDecoder::CIntelVideoDecoder() : api(g_api.load()) {
    kind = FrameSourceQuickSync;
}

CIntelVideoDecoder::~CIntelVideoDecoder() {
    ReleaseSession();
    // A null filter is accepted, so codecs that never made one need no test.
    av_bsf_free(&bitstreamFilter);
}

// Takes everything down in the reverse of its use: the plug-in while its session is open, the
// decoder, the session, the display, and last the surfaces and their memory. Each step checks or
// clears its state, so a second call is harmless.
void CIntelVideoDecoder::ReleaseSession() {
    pluginLoader.reset();
    if (session) {
        // The decoder is closed only if decodeInit succeeded.
        if (decoderReady) api->decodeClose(session);
        api->close(session);
    }
    session = nullptr;
    // The session worked on the display: it goes after the session.
    if (vaDisplay.display || vaDisplay.fd >= 0) api->closeVaDisplay(&vaDisplay);
    // The surfaces hold pointers into the allocator's frames, and the library may hold surfaces
    // until its decoder is closed, so neither may go earlier.
    surfaces.clear();
    if (allocator) allocator->Free();
    allocator.reset();
    headerDone = decoderReady = false;
}

void CIntelVideoDecoder::GetName(const char** name) {
    if (name) *name = softwareSession ? "Intel S/W" : "Intel";
}

int32_t CIntelVideoDecoder::CodecIdFromFourcc(uint32_t fourcc) {
    // Folding to upper case first lets "avc1" and "AVC1" match alike.
    const uint32_t u = UpperFourcc(fourcc);
    if (u == MakeFourcc('H', '2', '6', '4') || u == MakeFourcc('A', 'V', 'C', '1')) return AV_CODEC_ID_H264;
    if (u == MakeFourcc('H', '2', '6', '5') || u == MakeFourcc('H', 'E', 'V', 'C')) return AV_CODEC_ID_HEVC;
    if (u == MakeFourcc('W', 'V', 'C', '1')) return AV_CODEC_ID_VC1;
    if (u == MakeFourcc('M', 'P', 'G', '2')) return AV_CODEC_ID_MPEG2VIDEO;
    return 0;
}

// Besides the base class's check, opens a hardware session and closes it again to see that the
// device answers. HEVC skips this trial, since OpenCodec tries a software session for it first.
int32_t CIntelVideoDecoder::Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) {
    const int32_t codec = Decoder::Probe(settings, type);
    if (!codec || codec == AV_CODEC_ID_HEVC) return codec;
    mfxVersion version{{1, 1}};
    mfxSession probe = nullptr;
    VaDisplay display;
    if (OpenHardwareSession(*api, &version, &probe, &display) < MFX_ERR_NONE) return 0;
    api->close(probe);
    api->closeVaDisplay(&display);
    return codec;
}

// Refuses profiles that do not fit the 8-bit 4:2:0 surfaces used here, and for HEVC also notes how
// the extradata is framed.
bool CIntelVideoDecoder::CanDecodeProfile() {
    if (!context) return false;
    // High (100) passes; High 10 (110), High 4:2:2 (122) and High 4:4:4 (244) do not.
    if (context->codec_id == AV_CODEC_ID_H264 && context->profile > 109) return false;
    // In libavcodec, MPEG-2 profile 0 is the 4:2:2 profile.
    if (context->codec_id == AV_CODEC_ID_MPEG2VIDEO && context->profile == 0) return false;
    if (context->codec_id == AV_CODEC_ID_HEVC && context->extradata_size > 2) {
        // Extradata that begins with 00 00 01 or 00 00 00 01 is in start code form, and the
        // packets are then taken to be so too. Otherwise PushPacket converts their length
        // prefixes.
        const uint8_t* e = context->extradata;
        annexBExtradata = (e[0] == 0 && e[1] == 0 && e[2] == 1) ||
                          (context->extradata_size > 3 && e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 1);
    }
    return true;
}

// Opens the session and prepares the bitstream, the allocator and the converters. The decoder
// itself is not initialized yet: its parameters come from the stream header, which DecodePending
// reads.
bool CIntelVideoDecoder::OpenCodec(VideoFilterSettings*, const AM_MEDIA_TYPE*, int, int) {
    if (!api->isIntelProcessor()) return false;
    const int codec = context->codec_id;
    softwareSession = false;
    mfxVersion version{{1, 1}};
    if (codec == AV_CODEC_ID_HEVC) {
        // HEVC prefers the software implementation and turns to the device only when that cannot
        // be opened. The software session needs no VA display, so vaDisplay stays empty.
        if (api->init(MFX_IMPL_SOFTWARE, &version, &session) == MFX_ERR_NONE) {
            softwareSession = true;
            api->setPriority(session, MFX_PRIORITY_HIGH);
        } else {
            session = nullptr;
            const mfxStatus status = OpenHardwareSession(*api, &version, &session, &vaDisplay);
            if (status < MFX_ERR_NONE) {
                ReportError(status, 374);
                return false;
            }
            if (status == MFX_ERR_NONE) api->setPriority(session, MFX_PRIORITY_HIGH);
        }
    } else {
        const mfxStatus status = OpenHardwareSession(*api, &version, &session, &vaDisplay);
        if (status < MFX_ERR_NONE) {
            ReportError(status, 374);
            return false;
        }
    }
    videoParam = mfxVideoParam{};
    videoParam.mfx.CodecId = MfxCodec(codec);
    const int profile = context->profile;
    if (profile == FF_PROFILE_UNKNOWN || codec == AV_CODEC_ID_HEVC)
        videoParam.mfx.CodecProfile = 0;
    else if (codec == AV_CODEC_ID_H264)
        videoParam.mfx.CodecProfile = static_cast<mfxU16>(profile);
    else if (codec == AV_CODEC_ID_MPEG2VIDEO)
        videoParam.mfx.CodecProfile = static_cast<mfxU16>(profile << 8);
    else if (codec == AV_CODEC_ID_VC1)
        videoParam.mfx.CodecProfile = 13;

    // Starts with 1 MiB; EnsureBitstreamRoom enlarges it when a packet does not fit.
    bitstreamBuffer.assign(0x100000, 0);
    bitstream = mfxBitstream{};
    bitstream.Data = bitstreamBuffer.data();
    bitstream.MaxLength = static_cast<mfxU32>(bitstreamBuffer.size());
    allocator = std::make_unique<SysMemFrameAllocator>();

    // H.264 extradata that starts with 00 00 00 01 is already in Annex B form and needs no filter.
    if (codec == AV_CODEC_ID_H264 &&
        !(context->extradata_size >= 4 && context->extradata[0] == 0 && context->extradata[1] == 0 &&
          context->extradata[2] == 0 && context->extradata[3] == 1)) {
        const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
        if (filter && av_bsf_alloc(filter, &bitstreamFilter) == 0) {
            avcodec_parameters_from_context(bitstreamFilter->par_in, context);
            // DirectShow times count in units of 100 ns, ten million to the second.
            bitstreamFilter->time_base_in = AVRational{1, 10000000};
            // Freeing also nulls the pointer, so PushPacket then sends the packets on unfiltered.
            if (av_bsf_init(bitstreamFilter) < 0) av_bsf_free(&bitstreamFilter);
        }
    }
    if (codec == AV_CODEC_ID_HEVC) {
        // The session opened above is not closed on failure here; ReleaseSession does that.
        pluginLoader = PluginLoader::Load(session, kHevcPluginModule);
        if (!pluginLoader) return false;
    }
    return true;
}

// Makes room for the needed bytes behind those that wait, doubling the buffer. With 600000 bytes
// waiting in 1048576, a packet of 900000 finds only 448576 free, so the size becomes 2097152 if
// the bound allows it. Returns false when the bound would be passed.
bool CIntelVideoDecoder::EnsureBitstreamRoom(size_t needed) {
    // The bitstream grows to fit, up to the bound on what may wait undecoded.
    if (bitstream.MaxLength - bitstream.DataLength >= needed) return true;
    // Written as a subtraction so that a huge request cannot overflow a sum.
    if (needed > kMaxPendingBytes - bitstream.DataLength) return false;
    // Doubling would never leave 0.
    size_t size = std::max<size_t>(bitstream.MaxLength, 1);
    while (size - bitstream.DataLength < needed)
        size *= 2;
    // Cutting to the bound still leaves enough room, as the check above has shown.
    size = std::min(size, kMaxPendingBytes);
    // Resizing keeps the waiting bytes but may move them, so Data is set again. The caller has
    // already shifted the bytes to offset 0.
    bitstreamBuffer.resize(size);
    bitstream.Data = bitstreamBuffer.data();
    bitstream.MaxLength = static_cast<mfxU32>(size);
    return true;
}

// Adds bytes behind those not yet decoded and stamps the bitstream with their time in 90 kHz
// ticks. The presentation time is used if there is one, otherwise the decoding time. There is one
// stamp for the whole bitstream, so the latest call decides it.
void CIntelVideoDecoder::AppendToBitstream(const uint8_t* data, int size, int64_t pts, int64_t dts) {
    if (!data || size <= 0 || gaveUp) return;
    const int64_t t = pts != kNoTime ? pts : dts;
    bitstream.TimeStamp = kUnknownTimeStamp;
    if (t != kNoTime) {
        // The SDK's stamps are unsigned: a time before 0 (B-pictures ahead of
        // the first key frame) travels as its two's complement, and the one
        // tick that would read as "unknown" is taken one tick earlier.
        const int64_t ticks = static_cast<int64_t>(double(t) / 10000000.0 * 90000.0);
        bitstream.TimeStamp = static_cast<mfxU64>(ticks == -1 ? ticks - 1 : ticks);
    }
    // The decoder moves DataOffset forward as it consumes. The rest is brought to the front, since
    // both the room check and the copy below count from offset 0; the ranges can overlap, hence
    // memmove.
    if (bitstream.DataOffset) {
        std::memmove(bitstream.Data, bitstream.Data + bitstream.DataOffset, bitstream.DataLength);
        bitstream.DataOffset = 0;
    }
    if (!EnsureBitstreamRoom(size_t(size))) {
        // The device takes no more: what waits is dropped, and the source goes
        // on in software.
        gaveUp = true;
        bitstream.DataLength = 0;
        return;
    }
    std::memcpy(bitstream.Data + bitstream.DataLength, data, size_t(size));
    bitstream.DataLength += static_cast<mfxU32>(size);
}

// Queues a packet and tells whether DecodePending has something to do. Without a packet that is so
// while bytes still wait, or when draining.
bool CIntelVideoDecoder::PushPacket(AVPacket* packet, int drain) {
    if (!session || gaveUp) return false;
    const int codec = context->codec_id;
    if (packet && packet->data && packet->size > 0) {
        // The steps below rewrite the data, so they work on a copy and leave the caller's packet
        // alone.
        std::vector<uint8_t> data(packet->data, packet->data + packet->size);
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if ((codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) && bitstreamFilter) {
            AVPacket* in = av_packet_alloc();
            AVPacket* out = av_packet_alloc();
            // Sending a packet to the filter hands over its reference, so it gets one of its own.
            // If the filter yields nothing, the unfiltered bytes are used.
            if (in && out && av_new_packet(in, packet->size) == 0) {
                std::memcpy(in->data, packet->data, size_t(packet->size));
                in->flags = packet->flags;
                if (av_bsf_send_packet(bitstreamFilter, in) == 0 && av_bsf_receive_packet(bitstreamFilter, out) == 0)
                    data.assign(out->data, out->data + out->size);
            }
            av_packet_free(&in);
            av_packet_free(&out);
        }
        if (codec == AV_CODEC_ID_HEVC && !annexBExtradata) {
            // Works in place and leaves the size as it is.
            LengthPrefixToStartCodes(data.data(), int(data.size()));
            // NAL type 32 is the HEVC video parameter set. If the packet starts with one and the
            // extradata does not, the packet replaces the extradata, to be put before a later key
            // frame that lacks headers.
            if (context->extradata && NalTypeHevc(context->extradata, context->extradata_size) != 32 &&
                NalTypeHevc(data.data(), int(data.size())) == 32) {
                av_freep(&context->extradata);
                // libavcodec expects zeroed padding after extradata.
                context->extradata = static_cast<uint8_t*>(av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                context->extradata_size = 0;
                if (context->extradata) {
                    std::memcpy(context->extradata, data.data(), data.size());
                    context->extradata_size = int(data.size());
                }
            }
        }
        // Until the header has been read, a key packet must come with parameter sets, or
        // decodeHeader has nothing to parse. Reset clears headerDone, so this applies again after
        // a seek.
        if ((codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) && !headerDone && key) {
            // The sets may have come in an earlier packet that still waits, so the waiting bytes
            // are searched together with the new ones.
            std::vector<uint8_t> joined(bitstream.Data + bitstream.DataOffset,
                                        bitstream.Data + bitstream.DataOffset + bitstream.DataLength);
            joined.insert(joined.end(), data.begin(), data.end());
            if (!ContainsH264Sps(joined) && context->extradata)
                AppendToBitstream(context->extradata, context->extradata_size, packet->pts, packet->dts);
        }
        // VC-1 key frames get the sequence data from the extradata each time, and a frame start
        // code (00 00 01 0D) if the packet does not begin with one of the start codes listed.
        if (codec == AV_CODEC_ID_VC1 && key) {
            if (context->extradata)
                AppendToBitstream(context->extradata, context->extradata_size, packet->pts, packet->dts);
            const bool startCode = data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 &&
                                   (data[3] == 0x0A || (data[3] >= 0x0C && data[3] <= 0x0F) ||
                                    (data[3] >= 0x1B && data[3] <= 0x1F));
            if (!startCode) {
                static const uint8_t frameStart[4] = {0, 0, 1, 0x0D};
                AppendToBitstream(frameStart, 4, packet->pts, packet->dts);
            }
        }
        AppendToBitstream(data.data(), int(data.size()), packet->pts, packet->dts);
        if (gaveUp) return false;
    } else if (bitstream.DataLength) {
        // No new data, but bytes remain from before: the stamp moves one tick on, so that it
        // differs from the one already used.
        bitstream.TimeStamp += 1;
    } else {
        pendingDrain = drain != 0;
        return drain != 0;
    }
    pendingDrain = drain != 0;
    return bitstream.DataLength > 0 || drain;
}

// The library raises Locked while it still needs a surface, for reference or output; zero means
// free. Returns -1 if none is.
int CIntelVideoDecoder::FreeSurfaceIndex() const {
    for (size_t i = 0; i < surfaces.size(); ++i)
        if (!surfaces[i].Data.Locked) return int(i);
    return -1;
}

// Asks the SDK how many surfaces the parsed stream needs, allocates them and ties each to its
// memory. Needs videoParam as decodeHeader filled it in.
bool CIntelVideoDecoder::AllocateSurfaces() {
    mfxFrameAllocRequest request{};
    mfxStatus status = api->queryIOSurf(session, &videoParam, &request);
    if (status < MFX_ERR_NONE && status != MFX_WRN_PARTIAL_ACCELERATION) {
        ReportError(status, 162);
        return false;
    }
    // At least one, since Alloc refuses a request for none.
    const mfxU16 count = std::max<mfxU16>(request.NumFrameSuggested, 1);
    request.Info = videoParam.mfx.FrameInfo;
    request.Type = 0x242;
    request.NumFrameMin = request.NumFrameSuggested = count;
    if (allocator->Alloc(request, response) != MFX_ERR_NONE) {
        ReportError(0, 176);
        return false;
    }
    // The library keeps pointers to these elements while it decodes, so the vector must not be
    // resized until it has let go of them.
    surfaces.assign(response.NumFrameActual, mfxFrameSurface1{});
    for (size_t i = 0; i < surfaces.size(); ++i) {
        surfaces[i].Info = videoParam.mfx.FrameInfo;
        surfaces[i].Data.MemId = response.mids[i];
        // The plane pointers are set once here and stay valid until the allocator frees its
        // frames.
        status = allocator->Lock(response.mids[i], surfaces[i].Data);
        if (status != MFX_ERR_NONE) {
            ReportError(status, 188);
            return false;
        }
    }
    return true;
}

// Feeds the decoder until it gives a picture, wants more data or fails, then waits for the picture
// to be finished. A null input drains the pictures the decoder still holds back.
mfxStatus CIntelVideoDecoder::DecodeLoop(mfxBitstream* input) {
    if (input && input->DataLength == 0) return MFX_ERR_MORE_DATA;
    mfxStatus status = MFX_ERR_NONE;
    int index = -1;
    mfxSyncPoint sync = nullptr;
    for (;;) {
        // A new surface is picked on the first pass and whenever the last one was taken. After a
        // busy device or a parameter change the same one is offered again.
        if (status == MFX_ERR_NONE || status == MFX_ERR_MORE_SURFACE || index < 0) {
            index = FreeSurfaceIndex();
            // Looks every 10 ms for a surface to come free, for at most 250 seconds or until
            // cancelled. The status then returned is one that DecodePending does not treat as a
            // failure.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250000);
            while (index < 0) {
                if (std::chrono::steady_clock::now() > deadline || (cancelWaits && *cancelWaits))
                    return MFX_ERR_MORE_SURFACE;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                index = FreeSurfaceIndex();
            }
        }
        status = api->decodeFrameAsync(session, input, &surfaces[size_t(index)], &outputSurface, &sync);
        if (status == MFX_WRN_DEVICE_BUSY) {
            // Busy is a positive warning, so a cancelled wait ends without a picture and without
            // giving the device up.
            if (cancelWaits && *cancelWaits) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (status == MFX_WRN_VIDEO_PARAM_CHANGED) continue;
        if (status == MFX_ERR_MORE_SURFACE) {
            // The decoder has kept this surface and needs another to go on.
            index = -1;
            continue;
        }
        break;
    }
    // A sync point means a picture is on its way; its pixels may be read only after this wait of
    // at most 60 seconds.
    if (status >= MFX_ERR_NONE && sync) return api->syncOperation(session, sync, 60000);
    return status;
}

// Takes the decoder as far as the waiting data allows: header and surfaces, then initialization,
// then decoding. The flags let a later call go on where this one stopped. Returns true only if
// outputSurface holds a picture.
bool CIntelVideoDecoder::DecodePending() {
    if (!session) return false;
    mfxBitstream* input = bitstream.DataLength ? &bitstream : nullptr;
    if (!headerDone) {
        if (!input) return false;
        std::vector<mfxU8> sps(1000), pps(1000);
        mfxExtCodingOptionSPSPPS spspps{};
        spspps.Header.BufferId = MFX_EXTBUFF_CODING_OPTION_SPSPPS;
        spspps.Header.BufferSz = sizeof spspps;
        spspps.SPSBuffer = sps.data();
        spspps.SPSBufSize = 1000;
        spspps.PPSBuffer = pps.data();
        spspps.PPSBufSize = 1000;
        mfxExtBuffer* buffers[1] = {&spspps.Header};
        videoParam.ExtParam = buffers;
        videoParam.NumExtParam = 1;
        const mfxStatus status = api->decodeHeader(session, input, &videoParam);
        // The buffers are locals of this block, so videoParam must not point to them when
        // decodeInit reads it.
        videoParam.ExtParam = nullptr;
        videoParam.NumExtParam = 0;
        // The header is not complete yet; the next packet brings another try.
        if (status == MFX_ERR_MORE_DATA) return false;
        if (status < MFX_ERR_NONE) {
            gaveUp = true;
            return false;
        }
        // The call has replaced the two sizes with the real lengths. The sets become the extradata
        // if there was none, so PushPacket can supply them when the header must be read again
        // after a reset.
        if (!context->extradata && spspps.SPSBufSize + spspps.PPSBufSize > 0 && spspps.SPSBufSize <= 1000 &&
            spspps.PPSBufSize <= 1000) {
            const size_t size = size_t(spspps.SPSBufSize) + spspps.PPSBufSize;
            context->extradata = static_cast<uint8_t*>(av_mallocz(size + 32));
            if (context->extradata) {
                std::memcpy(context->extradata, sps.data(), spspps.SPSBufSize);
                std::memcpy(context->extradata + spspps.SPSBufSize, pps.data(), spspps.PPSBufSize);
                context->extradata_size = int(size);
            }
        }
        // Asks for the detailed picture flags, among them the repeated field that DeliverPicture
        // tests.
        videoParam.mfx.ExtendedPicStruct = 1;
        // Must be set before the surfaces are made, because the query reads it; it matches the
        // plain memory the allocator gives.
        videoParam.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
        if (!AllocateSurfaces()) {
            gaveUp = true;
            return false;
        }
        headerDone = true;
    }
    // This flag outlives Reset, so after a seek the header is read again but the decoder is not
    // initialized twice.
    if (!decoderReady) {
        const mfxStatus status = api->decodeInit(session, &videoParam);
        if (status < MFX_ERR_NONE) {
            gaveUp = true;
            return false;
        }
        decoderReady = true;
    }
    // Cleared so that a call without a new picture cannot hand out the previous one.
    outputSurface = nullptr;
    const mfxStatus status = DecodeLoop(input);
    // More data and more surface (a wait given up) are no fault of the stream.
    if (status < MFX_ERR_NONE && status != MFX_ERR_MORE_DATA && status != MFX_ERR_MORE_SURFACE) gaveUp = true;
    return status == MFX_ERR_NONE && outputSurface;
}

// Copies the decoded NV12 picture into the planar output and works out its time. Call it after
// DecodePending has returned true.
bool CIntelVideoDecoder::DeliverPicture(VideoPicture* picture) {
    if (!outputSurface) return false;
    const mfxFrameData& data = outputSurface->Data;
    // The crop size is the visible part, with the full surface as the fallback when it is 0: a
    // stream coded with 1088 lines and a crop of 1080 gives 1080. The output planes set the upper
    // limit.
    const int w = std::min<int>(planeWidth, outputSurface->Info.CropW ? outputSurface->Info.CropW : outputSurface->Info.Width);
    const int h = std::min<int>(planeHeight, outputSurface->Info.CropH ? outputSurface->Info.CropH : outputSurface->Info.Height);
    Nv12ToPlanar420(data.Y, data.Pitch, data.UV, data.Pitch, plane, pitch, w, h);
    // Turns ticks back into 100 ns units, 90000 into 10000000. The signed cast restores times
    // before 0.
    int64_t start = kNoTime;
    if (data.TimeStamp != kUnknownTimeStamp && int64_t(data.TimeStamp) != kNoTime)
        start = static_cast<int64_t>(double(int64_t(data.TimeStamp)) / 90000.0 * 10000000.0);
    if (start != kNoTime) {
        const mfxU32 num = videoParam.mfx.FrameInfo.FrameRateExtN, den = videoParam.mfx.FrameInfo.FrameRateExtD;
        // A time from 1 s before to 1 ms after the last one is not believed; the last time plus
        // one frame is used instead. At 25 fps, with 400000 last and 400111 now, the picture gets
        // 800000. Larger jumps are kept as they are.
        if (lastStart != kNoTime && start >= lastStart - 10000000 && start <= lastStart + 10000 && num && den) {
            int64_t d = static_cast<int64_t>(10000000.0 / (double(num) / double(den)));
            // A repeated field makes three fields out of two, so the frame lasts half as long
            // again: 400000 becomes 600000.
            if (outputSurface->Info.PicStruct & MFX_PICSTRUCT_FIELD_REPEATED) d = d + d / 2;
            start = lastStart + d;
        }
        picture->start = start;
        // Only marks the stop as later than the start; it is not the picture's duration.
        picture->stop = start + 1;
        lastStart = start;
    } else {
        picture->start = picture->stop = kNoTime;
    }
    if (outputSurface->Info.PicStruct & (MFX_PICSTRUCT_FIELD_TFF | MFX_PICSTRUCT_FIELD_BFF)) interlaced = 1;
    return true;
}

// Drops waiting data and decoder state for a seek, while the session stays open. Forgetting
// lastStart keeps the first new picture from being timed after the old position.
void CIntelVideoDecoder::Reset() {
    lastStart = kNoTime;
    bitstream.TimeStamp = 0;
    bitstream.DataOffset = 0;
    bitstream.DataLength = 0;
    // The library's reset lowers the lock count of every surface it still
    // holds, so the surfaces must outlive it. The header is decoded again and
    // new surfaces are made at the next packet; the old ones go now.
    if (session && decoderReady) api->decodeReset(session, &videoParam);
    headerDone = false;
    // Swapping with an empty vector gives the storage back, which clear would keep. The frame
    // memory stays with the allocator until its next Alloc.
    std::vector<mfxFrameSurface1>().swap(surfaces);
}

} // namespace yvf
