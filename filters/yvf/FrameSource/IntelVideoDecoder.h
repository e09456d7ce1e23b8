#pragma once
// Intel Quick Sync decoding of H.264, HEVC, MPEG-2 and VC-1 through the Media
// SDK dispatcher (libmfx): a hardware session, or for HEVC first a software
// session with the HEVC decoder plug-in. Packets go in as an Annex B
// bitstream; NV12 surfaces in system memory come out.
//
// Without an Intel processor, a Media SDK runtime or the plug-in module the
// source cannot open and the filter decodes in software.

#include "filters/yvf/FrameSource/YFrameSource.h"

#include <mfx/mfxplugin.h>
#include <mfx/mfxvideo.h>

#include <memory>
#include <string>
#include <vector>

struct AVBSFContext;

namespace yvf {

// The VA display a hardware session works on under Linux, and the render
// node it was opened on.
struct VaDisplay {
    int fd = -1;
    void* display = nullptr;
};

// The Media SDK calls the source makes; tests put their own in place.
struct MfxApi {
    bool (*isIntelProcessor)();
    mfxStatus (*init)(mfxIMPL impl, mfxVersion* version, mfxSession* session);
    mfxStatus (*close)(mfxSession session);
    mfxStatus (*setPriority)(mfxSession session, mfxPriority priority);
    mfxStatus (*decodeHeader)(mfxSession session, mfxBitstream* bitstream, mfxVideoParam* parameters);
    mfxStatus (*queryIOSurf)(mfxSession session, mfxVideoParam* parameters, mfxFrameAllocRequest* request);
    mfxStatus (*decodeInit)(mfxSession session, mfxVideoParam* parameters);
    mfxStatus (*decodeReset)(mfxSession session, mfxVideoParam* parameters);
    mfxStatus (*decodeClose)(mfxSession session);
    mfxStatus (*decodeFrameAsync)(mfxSession session, mfxBitstream* bitstream, mfxFrameSurface1* work,
                                  mfxFrameSurface1** out, mfxSyncPoint* sync);
    mfxStatus (*syncOperation)(mfxSession session, mfxSyncPoint sync, mfxU32 waitMs);
    mfxStatus (*userRegister)(mfxSession session, mfxU32 type, const mfxPlugin* plugin);
    mfxStatus (*userUnregister)(mfxSession session, mfxU32 type);
    // Linux sessions on the hardware decode only once they have a VA display:
    // one on an Intel render node, or false at once when there is none.
    bool (*openVaDisplay)(VaDisplay* display);
    void (*closeVaDisplay)(VaDisplay* display);
    mfxStatus (*setHandle)(mfxSession session, mfxHandleType type, mfxHDL handle);
};
const MfxApi& RealMfxApi();
void SetMfxApi(const MfxApi* api); // null: the real one

// The render nodes ("renderD128" ...) under `devices` whose device under
// `classes` (the DRM class folder of sysfs) is an Intel one, in order.
std::vector<std::string> IntelRenderNodes(const std::string& devices, const std::string& classes);

// Opens a hardware session on a VA display of its own: the display first, so
// that a machine without an Intel render node fails before the SDK is asked.
// On success the caller holds both and releases the session before the display.
mfxStatus OpenHardwareSession(const MfxApi& api, mfxVersion* version, mfxSession* session,
                              VaDisplay* display);

// The system-memory frame allocator: NV12 frames of the request's size.
class SysMemFrameAllocator {
public:
    mfxStatus Alloc(const mfxFrameAllocRequest& request, mfxFrameAllocResponse& response);
    mfxStatus Lock(mfxMemId id, mfxFrameData& data);
    void Free();
    ~SysMemFrameAllocator() { Free(); }

private:
    struct Frame {
        std::vector<uint8_t> bytes;
        int pitch = 0;
        int height = 0;
    };
    std::vector<std::unique_ptr<Frame>> frames;
    std::vector<mfxMemId> ids;
};

// Loads the HEVC decoder plug-in module and registers it with the session.
class PluginLoader {
public:
    // Null (with a diagnostic line on the standard output) when any step fails.
    static std::unique_ptr<PluginLoader> Load(mfxSession session, const wchar_t* moduleName);
    ~PluginLoader();

private:
    PluginLoader() = default;
    mfxSession session = nullptr;
    void* module = nullptr;
    mfxPlugin plugin{};
};

extern const wchar_t* const kHevcPluginModule;

class CIntelVideoDecoder : public Decoder {
public:
    CIntelVideoDecoder();
    ~CIntelVideoDecoder() override;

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

    bool softwareSession = false;
    mfxBitstream bitstream{};
    // The work surfaces handed to the library (it may hold any of them).
    const std::vector<mfxFrameSurface1>& Surfaces() const { return surfaces; }

    // The most input the decoder holds without having decoded it: a device that
    // takes packets and never decodes them gives up there.
    static constexpr size_t kMaxPendingBytes = size_t(64) << 20;

private:
    void AppendToBitstream(const uint8_t* data, int size, int64_t pts, int64_t dts);
    bool EnsureBitstreamRoom(size_t needed);
    bool AllocateSurfaces();
    mfxStatus DecodeLoop(mfxBitstream* input);
    int FreeSurfaceIndex() const;
    void ReleaseSession();

    const MfxApi* api;
    AVBSFContext* bitstreamFilter = nullptr;
    std::vector<uint8_t> bitstreamBuffer;
    mfxSession session = nullptr;
    VaDisplay vaDisplay;
    mfxVideoParam videoParam{};
    std::unique_ptr<SysMemFrameAllocator> allocator;
    mfxFrameAllocResponse response{};
    std::vector<mfxFrameSurface1> surfaces;
    mfxFrameSurface1* outputSurface = nullptr;
    std::unique_ptr<PluginLoader> pluginLoader;
    bool headerDone = false, decoderReady = false, annexBExtradata = false;
    bool pendingDrain = false;
};

} // namespace yvf
