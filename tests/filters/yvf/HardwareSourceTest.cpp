// The hardware frame sources on a machine without the hardware: every
// hardware choice ends in software decoding; injected failures of the driver
// libraries and sessions go on to the next candidate; the DXVA2 steps and the
// native allocator run on the Direct3D layer's surfaces behind a decoder
// service that lists decoder modes.

#include "YvfTestSupport.h"

#include "tests/platform/media/MediaTestSupport.h"

#include "filters/yvf/FrameSource/CuvidDecoder.h"
#include "filters/yvf/FrameSource/HardwareFallback.h"
#include "filters/yvf/FrameSource/IntelVideoDecoder.h"
#include "filters/yvf/FrameSource/YDXVA2Decoder.h"
#include "filters/yvf/VideoFilterSettings.h"
#include "filters/yvf/YVF_Allocator.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/Guids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace hardwaretest {

using namespace yvf;

// Builds the connection type for any four-character code, not just H264: a video subtype and a
// VIDEOINFOHEADER with the size. The string must have at least four characters, as they are read
// without a length check.
CMediaType H264Type(int width = 320, int height = 240, const char* fourcc = "H264") {
    CMediaType type(&MEDIATYPE_Video);
    GUID subtype = MEDIASUBTYPE_YV12;
    // Subtypes made from a character code differ only in the first GUID field, so the rest of the
    // YV12 GUID can be reused as it is.
    subtype.Data1 = MakeFourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    // The format buffer belongs to the media type and goes with it. It is cleared next, so fields
    // not set here read as 0.
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    // The code is repeated here so that the subtype and the bitmap header agree about the codec.
    vih->bmiHeader.biCompression = subtype.Data1;
    return type;
}

// Gives an empty string both for no source and for a source that sets no name, so a failed
// creation shows up as a plain mismatch.
std::string SourceName(YFrameSource* source) {
    const char* name = nullptr;
    if (source) source->GetName(&name);
    return name ? name : "";
}

TEST(HardwareChoice, EveryHardwareBitWithoutHardwareGivesSoftware) {
    // word is the index of the codec's entry in the settings, and bits are the hardware choices
    // put there.
    struct Case {
        const char* fourcc;
        int word;
        int32_t bits;
    };
    const Case cases[] = {
        {"H264", YVF_HW_H264, YVF_HW_CUVID},          {"H264", YVF_HW_H264, YVF_HW_DXVA2_NATIVE},
        {"H264", YVF_HW_H264, YVF_HW_DXVA2_COPYBACK}, {"H264", YVF_HW_H264, YVF_HW_QUICKSYNC},
        {"H265", YVF_HW_HEVC, YVF_HW_INTEL_HEVC_SW},  {"H265", YVF_HW_HEVC, YVF_HW_INTEL_HEVC_HW},
        {"H265", YVF_HW_HEVC, YVF_HW_DXVA2_NATIVE},   {"MPG2", YVF_HW_MPEG2, 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.bits));
        VideoFilterSettings s;
        // Only the word of this codec is changed, and it must match the character code, or the
        // choice would not concern the stream at all.
        s.hwDecoderWords[size_t(c.word)] = c.bits;
        CMediaType type = H264Type(320, 240, c.fourcc);
        // Selecting only probes, and it may accept a candidate that cannot be opened later. The
        // fallback to software comes when CreateFrameSource tries to open it.
        EXPECT_EQ(SelectFrameSource(&s, &type, nullptr) != 0, true);
        std::unique_ptr<YFrameSource> source(CreateFrameSource(&s, &type, 320, 240));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->kind, FrameSourceSoftware);
        EXPECT_EQ(SourceName(source.get()), "YVC");
    }
}

TEST(HardwareChoice, GraphWithAllHardwareWordsSetDecodesInSoftware) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // 0.4 seconds at 25 frames a second make ten pictures.
    const std::string path = mediatest::MakeMedia(
        "hw.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.4", "-c:v", "libx264"});
    ASSERT_FALSE(path.empty());
    yvftest::DecodeOptions options;
    options.configure = [](IYvf* yvf) {
        // The six low bits are set in all eight words, so the hardware candidates are enabled
        // whichever codec the stream has.
        const int32_t words[8] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
        yvf->setHwDecoderCodecs(words);
    };
    const yvftest::DecodeResult result = yvftest::DecodeFile(path, options);
    EXPECT_STREQ(result.info.sourceName, "YVC");
    const auto reference = yvftest::ReferenceFrames(path, 320, 240);
    // Asserted rather than expected, because the loop below indexes both lists by the reference
    // count.
    ASSERT_EQ(result.samples.size(), reference.size());
    // YV12 stores V before U and I420 the other way round, so the sample is converted before the
    // bytes are compared.
    for (size_t i = 0; i < reference.size(); ++i)
        EXPECT_TRUE(yvftest::Yv12SampleToI420(result.samples[i].data, 320, 240, 320) == reference[i]) << i;
}

// ---- CUVID with an injected driver -------------------------------------------------

namespace fakecuda {
// These globals steer the fake driver. They outlive a test, so Inject sets each of them anew
// before a decoder is made.
int initResult = 0;
int deviceCount = 1;
int createDecoderResult = 0;
// Every function name asked for, in order, including the one that is then reported missing.
std::vector<std::string> asked;

CUresult CUDAAPI Init(unsigned) { return CUresult(initResult); }
CUresult CUDAAPI CtxCreate(CUcontext* ctx, unsigned, CUdevice) {
    // Its address is a handle that is not null and stays the same for every call. The fake
    // functions never look behind it; the lock and the parser below do likewise.
    static int context;
    *ctx = reinterpret_cast<CUcontext>(&context);
    return CUDA_SUCCESS;
}
CUresult CUDAAPI CtxDestroy(CUcontext) { return CUDA_SUCCESS; }
CUresult CUDAAPI CtxPop(CUcontext* ctx) {
    *ctx = nullptr;
    return CUDA_SUCCESS;
}
CUresult CUDAAPI DeviceGetCount(int* count) {
    *count = deviceCount;
    return CUDA_SUCCESS;
}
CUresult CUDAAPI DriverVersion(int* version) {
    *version = 11000;
    return CUDA_SUCCESS;
}
CUresult CUDAAPI Capability(int* major, int* minor, CUdevice) {
    *major = 5, *minor = 2;
    return CUDA_SUCCESS;
}
// Answers 0 for whatever attribute is asked, with success, so no device property is reported as
// present.
CUresult CUDAAPI Attribute(int* value, CUdevice_attribute, CUdevice) {
    *value = 0;
    return CUDA_SUCCESS;
}
CUresult CUDAAPI LockCreate(CUvideoctxlock* lock, CUcontext) {
    static int l;
    *lock = reinterpret_cast<CUvideoctxlock>(&l);
    return CUDA_SUCCESS;
}
CUresult CUDAAPI ParserCreate(CUvideoparser* parser, CUVIDPARSERPARAMS*) {
    static int p;
    *parser = reinterpret_cast<CUvideoparser>(&p);
    return CUDA_SUCCESS;
}
// The handle is null whatever the result code, so a caller must go by the code and has nothing to
// destroy after a failure.
CUresult CUDAAPI CreateDecoder(CUvideodecoder* decoder, CUVIDDECODECREATEINFO*) {
    *decoder = nullptr;
    return CUresult(createDecoderResult);
}
CUresult CUDAAPI Generic() { return CUDA_SUCCESS; }

// Looks up one driver function. The name to be missing gives null, as a failed symbol lookup does;
// the library argument plays no part, so a missing library is imitated by withholding the first
// name asked for.
void* Resolve(const char*, const char* name, const std::string& missing) {
    // Noted before the missing check, so that the failing name is the last entry when the binding
    // stops there.
    asked.push_back(name);
    if (missing == name) return nullptr;
    const std::map<std::string, void*> known = {
        {"cuInit", reinterpret_cast<void*>(&Init)},
        {"cuCtxCreate_v2", reinterpret_cast<void*>(&CtxCreate)},
        {"cuCtxDestroy_v2", reinterpret_cast<void*>(&CtxDestroy)},
        {"cuCtxPopCurrent_v2", reinterpret_cast<void*>(&CtxPop)},
        {"cuDeviceGetCount", reinterpret_cast<void*>(&DeviceGetCount)},
        {"cuDriverGetVersion", reinterpret_cast<void*>(&DriverVersion)},
        {"cuDeviceComputeCapability", reinterpret_cast<void*>(&Capability)},
        {"cuDeviceGetAttribute", reinterpret_cast<void*>(&Attribute)},
        {"cuvidCtxLockCreate", reinterpret_cast<void*>(&LockCreate)},
        {"cuvidCreateVideoParser", reinterpret_cast<void*>(&ParserCreate)},
        {"cuvidCreateDecoder", reinterpret_cast<void*>(&CreateDecoder)},
    };
    auto it = known.find(name);
    // Functions these tests never reach answer success without doing anything.
    return it != known.end() ? it->second : reinterpret_cast<void*>(&Generic);
}
} // namespace fakecuda

// Puts a fake driver under CuvidDecoder. Inject must come before the decoder is constructed, since
// the constructor already asks for the functions.
struct CuvidInjection : ::testing::Test {
    // The resolver is global and would otherwise stay in force for the tests that follow.
    void TearDown() override { SetCudaSymbolResolver(nullptr); }
    void Inject(const std::string& missing, int init, int devices, int createDecoder) {
        fakecuda::initResult = init;
        fakecuda::deviceCount = devices;
        fakecuda::createDecoderResult = createDecoder;
        // Cleared so that the list holds only the names asked for after this injection.
        fakecuda::asked.clear();
        // The missing name is captured by value, because the resolver is called long after Inject
        // has returned.
        SetCudaSymbolResolver(
            [missing](const char* library, const char* name) { return fakecuda::Resolve(library, name, missing); });
    }
};

TEST_F(CuvidInjection, FailuresGoOnToSoftware) {
    // context says whether construction should get as far as a CUDA context. Only a failure in
    // creating the decoder comes late enough for that.
    struct Case {
        const char* name;
        std::string missing;
        int init, devices, createDecoder;
        bool context;
    };
    // The cases follow the start-up order: binding the functions, cuInit, counting devices,
    // creating the decoder. Each lets the earlier steps succeed, so only the named step can be the
    // cause.
    const Case cases[] = {
        {"missing library", "cuInit", 0, 1, 0, false},
        {"missing symbol", "cuvidMapVideoFrame64", 0, 1, 0, false},
        {"cuInit fails", "", 100, 1, 0, false},
        {"no device", "", 0, 0, 0, false},
        {"decoder creation fails", "", 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inject(c.missing, c.init, c.devices, c.createDecoder);
        {
            // The inner block destroys this decoder before CreateFrameSource makes its own, so the
            // two do not overlap.
            CuvidDecoder cuvid;
            EXPECT_EQ(cuvid.HasContext(), c.context);
            VideoFilterSettings s;
            CMediaType type = H264Type();
            EXPECT_EQ(cuvid.Probe(&s, &type), AV_CODEC_ID_H264); // the probe still names the codec
            EXPECT_FALSE(cuvid.Open(&s, &type, 320, 240));
        }
        VideoFilterSettings s;
        s.hwDecoderWords[YVF_HW_H264] = YVF_HW_CUVID;
        CMediaType type = H264Type();
        std::unique_ptr<YFrameSource> source(CreateFrameSource(&s, &type, 320, 240));
        ASSERT_TRUE(source);
        // Even a working context does not keep the source: what counts is whether the decoder
        // could be opened.
        EXPECT_EQ(SourceName(source.get()), "YVC");
    }
    // The first missing name ends the binding.
    Inject("cuMemAllocHost_v2", 0, 1, 0);
    { CuvidDecoder cuvid; }
    // The list is checked for entries first, since front and back of an empty vector are
    // undefined.
    ASSERT_FALSE(fakecuda::asked.empty());
    EXPECT_EQ(fakecuda::asked.back(), "cuMemAllocHost_v2");
    EXPECT_EQ(fakecuda::asked.front(), "cuInit");
}

TEST(CuvidTables, CoresAndFeatureSetC) {
    // The table goes by major and minor version together: 1.3 gives 8 cores and 2.1 gives 48. A
    // major version of 7 is not in it and gives -1, which callers must not use as a count.
    EXPECT_EQ(CoresPerMultiprocessor(1, 3), 8);
    EXPECT_EQ(CoresPerMultiprocessor(2, 1), 48);
    EXPECT_EQ(CoresPerMultiprocessor(3, 7), 192);
    EXPECT_EQ(CoresPerMultiprocessor(5, 2), 128);
    EXPECT_EQ(CoresPerMultiprocessor(7, 0), -1);
    // The high byte of the device id does not decide by itself: 0x0A20 belongs to the set while
    // 0x0A22 does not, and 0x06C0 does while 0x0600 does not.
    EXPECT_TRUE(IsFeatureSetC(0x0A20));
    EXPECT_FALSE(IsFeatureSetC(0x0A22));
    EXPECT_TRUE(IsFeatureSetC(0x06C0));
    EXPECT_FALSE(IsFeatureSetC(0x0600));
}

// ---- Quick Sync with an injected Media SDK ------------------------------------------

namespace fakemfx {
bool intel = true;
// What Init answers for a hardware and for a software session. Nothing resets these two between
// tests, so a test sets the ones it depends on.
mfxStatus hardware = MFX_ERR_UNSUPPORTED;
mfxStatus software = MFX_ERR_UNSUPPORTED;
// Sessions opened less sessions closed. A value other than 0 at the end of a case means that a
// session leaked or was closed twice.
int sessions = 0;
bool haveDisplay = true;
int displaysOpen = 0;
// Only its address matters: it serves as the display handle, and a test compares it with what was
// handed to the session.
int displayObject = 0;
mfxHandleType handedType = mfxHandleType(0);
mfxHDL handed = nullptr;
// The order of session and display calls, which the display test compares entry by entry.
std::vector<std::string> events;
bool Intel() { return intel; }
// Chooses its answer by the kind of session asked for, so a test can let the software session open
// while the hardware one fails. The attempt is logged either way.
mfxStatus Init(mfxIMPL impl, mfxVersion*, mfxSession* session) {
    events.push_back(impl == MFX_IMPL_SOFTWARE ? "software session" : "hardware session");
    const mfxStatus status = impl == MFX_IMPL_SOFTWARE ? software : hardware;
    // Media SDK errors are negative and warnings positive, so a session opened with a warning
    // counts as open too. After an error the session pointer is left as it was.
    if (status >= MFX_ERR_NONE) {
        static int s;
        *session = reinterpret_cast<mfxSession>(&s);
        ++sessions;
    }
    return status;
}
mfxStatus Close(mfxSession) {
    events.push_back("close session");
    --sessions;
    return MFX_ERR_NONE;
}
bool OpenDisplay(VaDisplay* display) {
    // Logged before the check for a display, so a failed attempt also leaves an entry. The test
    // without a render node counts on that.
    events.push_back("open display");
    if (!haveDisplay) return false;
    display->display = &displayObject;
    ++displaysOpen;
    return true;
}
// Puts the structure back to its initial state, so that no stale handle is left in it.
void CloseDisplay(VaDisplay* display) {
    events.push_back("close display");
    --displaysOpen;
    *display = VaDisplay{};
}
mfxStatus SetHandle(mfxSession, mfxHandleType type, mfxHDL handle) {
    events.push_back("hand over display");
    handedType = type;
    handed = handle;
    return MFX_ERR_NONE;
}

// Devices: one that takes every packet and never finds a stream header in
// them (a session without its display), one that refuses the stream, and
// one that decodes a 64 x 48 picture from every packet, stamped with its time.
size_t headersAsked = 0;
// Asks for more data without consuming the input, so the caller's bitstream grows with every
// packet. The counter shows how many packets reached the device.
mfxStatus HeaderNeverFound(mfxSession, mfxBitstream*, mfxVideoParam*) {
    ++headersAsked;
    return MFX_ERR_MORE_DATA;
}
// A definite error in place of a request for more data, so the source can give up at the first
// packet.
mfxStatus HeaderRefused(mfxSession, mfxBitstream*, mfxVideoParam*) {
    ++headersAsked;
    return MFX_ERR_UNSUPPORTED;
}
// Describes the same small stream whatever the input: 64 x 48, both multiples of 16 as the SDK
// demands of surface sizes, at 25 / 1 frames a second.
mfxStatus HeaderFound(mfxSession, mfxBitstream*, mfxVideoParam* parameters) {
    mfxFrameInfo& info = parameters->mfx.FrameInfo;
    info.Width = info.CropW = 64;
    info.Height = info.CropH = 48;
    info.FrameRateExtN = 25;
    info.FrameRateExtD = 1;
    return MFX_ERR_NONE;
}
mfxStatus QueryIOSurf(mfxSession, mfxVideoParam*, mfxFrameAllocRequest* request) {
    // Two are enough for this device: one stays locked as the reference while the next picture
    // goes into the other.
    request->NumFrameSuggested = 2;
    return MFX_ERR_NONE;
}
mfxStatus DecodeInit(mfxSession, mfxVideoParam*) {
    return MFX_ERR_NONE;
}
// As the library does, the device keeps the last picture it decoded as a
// reference, with its lock count raised, until the next picture, a reset or
// the decoder's close lets it go. When `surfacesOf` is set, a surface let go
// must still be one of that decoder's.
std::vector<mfxFrameSurface1*> held;
// Points at the decoder's own list instead of a copy, so a list that was rebuilt or emptied is
// seen as it stands at the moment of release.
const std::vector<mfxFrameSurface1>* surfacesOf = nullptr;
int strayReleases = 0;
// Ends the reference on each held surface. An address outside the decoder's current list is only
// counted and not touched, since the memory behind it may be gone.
void LetGoOfHeld() {
    for (mfxFrameSurface1* surface : held) {
        if (surfacesOf &&
            (surface < surfacesOf->data() || surface >= surfacesOf->data() + surfacesOf->size())) {
            ++strayReleases;
            continue;
        }
        --surface->Data.Locked;
    }
    // Emptied in every case, so no surface is released twice.
    held.clear();
}
mfxStatus DecodeReset(mfxSession, mfxVideoParam*) {
    LetGoOfHeld();
    return MFX_ERR_NONE;
}
// Decodes one picture per call from whatever the bitstream holds. With no input it asks for more
// data, which also ends a drain, because no pictures are kept back.
mfxStatus DecodeFrame(mfxSession, mfxBitstream* bitstream, mfxFrameSurface1* work, mfxFrameSurface1** out,
                      mfxSyncPoint* sync) {
    if (!bitstream || bitstream->DataLength == 0) return MFX_ERR_MORE_DATA;
    // The old reference goes before the new one is taken, so at most one surface is held at a
    // time.
    LetGoOfHeld();
    // The raised lock count tells the decoder that this surface is in use and must not be given
    // out as a work surface.
    ++work->Data.Locked;
    held.push_back(work);
    // The whole packet counts as used: 16 bytes move the offset by 16 and leave a length of 0.
    // Otherwise the caller would offer the same data again.
    bitstream->DataOffset += bitstream->DataLength;
    bitstream->DataLength = 0;
    // The time travels with the picture, which lets a test check that it comes back unchanged.
    work->Data.TimeStamp = bitstream->TimeStamp;
    // Fills the 64 x 48 luma samples with 0x50, going from row to row by the pitch, which may be
    // wider than the picture. The chroma is left alone, so tests look only at the luma.
    for (int y = 0; y < 48; ++y)
        std::memset(work->Data.Y + size_t(y) * work->Data.Pitch, 0x50, 64);
    *out = work;
    static int point;
    *sync = reinterpret_cast<mfxSyncPoint>(&point);
    return MFX_ERR_NONE;
}
mfxStatus SyncOperation(mfxSession, mfxSyncPoint, mfxU32) {
    return MFX_ERR_NONE;
}
mfxStatus SetPriority(mfxSession, mfxPriority) {
    return MFX_ERR_NONE;
}
// Closing lowers the lock count of the held surface, so the decoder's surfaces must still exist at
// this point.
mfxStatus DecodeClose(mfxSession) {
    LetGoOfHeld();
    return MFX_ERR_NONE;
}
mfxStatus Unregister(mfxSession, mfxU32) {
    return MFX_ERR_NONE;
}
} // namespace fakemfx

// Replaces the Media SDK by the fake above through a table of function pointers. SetUp covers
// sessions and displays; a test that decodes also calls Device, which adds the decoding functions.
struct QuickSyncInjection : ::testing::Test {
    void SetUp() override {
        // Starts from the real table, so entries that are not replaced keep their normal
        // behaviour.
        api = RealMfxApi();
        api.isIntelProcessor = &fakemfx::Intel;
        api.init = &fakemfx::Init;
        api.close = &fakemfx::Close;
        api.setPriority = &fakemfx::SetPriority;
        api.decodeClose = &fakemfx::DecodeClose;
        api.userUnregister = &fakemfx::Unregister;
        api.openVaDisplay = &fakemfx::OpenDisplay;
        api.closeVaDisplay = &fakemfx::CloseDisplay;
        api.setHandle = &fakemfx::SetHandle;
        fakemfx::intel = true;
        fakemfx::haveDisplay = true;
        fakemfx::events.clear();
        fakemfx::held.clear();
        fakemfx::surfacesOf = nullptr;
        fakemfx::strayReleases = 0;
        // The table is installed by address and is a member of the fixture, so TearDown must
        // remove it before the fixture goes.
        SetMfxApi(&api);
    }
    void TearDown() override {
        SetMfxApi(nullptr);
        EXPECT_EQ(fakemfx::displaysOpen, 0); // every display opened was closed again
    }
    // A hardware session on a device of the given header behaviour.
    void Device(mfxStatus (*decodeHeader)(mfxSession, mfxBitstream*, mfxVideoParam*)) {
        // The header behaviour is the only thing that varies between devices. The session itself
        // must open, or the source would turn to software before the device saw a packet.
        fakemfx::hardware = MFX_ERR_NONE;
        api.decodeHeader = decodeHeader;
        api.queryIOSurf = &fakemfx::QueryIOSurf;
        api.decodeInit = &fakemfx::DecodeInit;
        api.decodeReset = &fakemfx::DecodeReset;
        api.decodeFrameAsync = &fakemfx::DecodeFrame;
        api.syncOperation = &fakemfx::SyncOperation;
        SetMfxApi(&api);
    }
    // One packet of `size` bytes into the source; >= 0 when a picture came out.
    static int32_t Feed(YFrameSource& source, VideoFilterSettings& settings, size_t size, int64_t pts,
                        VideoPicture* picture) {
        // The packet only borrows these bytes: av_packet_free releases the packet but not the
        // data, and the vector goes at the end of the call. A source that needs the input later
        // has to copy it.
        std::vector<uint8_t> bytes(size, 0x11);
        AVPacket* packet = av_packet_alloc();
        packet->data = bytes.data();
        packet->size = int(bytes.size());
        // Decode and presentation time are equal, as for a stream without reordered pictures.
        packet->pts = packet->dts = pts;
        const int32_t result = source.Decode(&settings, packet, picture, 0);
        av_packet_free(&packet);
        return result;
    }
    MfxApi api;
};

TEST_F(QuickSyncInjection, ProcessorSessionAndPluginFailuresGoOnToSoftware) {
    struct Case {
        const char* name;
        const char* fourcc;
        bool intel;
        mfxStatus hardware, software;
        int32_t bits;
    };
    // In the first case both kinds of session would open, so only the processor check can turn the
    // device down. The others pass that check and fail later.
    const Case cases[] = {
        {"not an Intel processor", "H264", false, MFX_ERR_NONE, MFX_ERR_NONE, YVF_HW_QUICKSYNC},
        {"no hardware session", "H264", true, MFX_ERR_UNSUPPORTED, MFX_ERR_NONE, YVF_HW_QUICKSYNC},
        // HEVC: the software session opens, but the plug-in module does not exist here.
        {"no HEVC plug-in", "H265", true, MFX_ERR_UNSUPPORTED, MFX_ERR_NONE, YVF_HW_INTEL_HEVC_SW},
        {"no session at all", "H265", true, MFX_ERR_UNSUPPORTED, MFX_ERR_UNSUPPORTED, YVF_HW_INTEL_HEVC_HW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakemfx::intel = c.intel;
        fakemfx::hardware = c.hardware;
        fakemfx::software = c.software;
        VideoFilterSettings s;
        // Both words get the bits, so the same lines serve the H264 and the H265 cases; the
        // stream's codec decides which word is looked at.
        s.hwDecoderWords[YVF_HW_H264] = c.bits;
        s.hwDecoderWords[YVF_HW_HEVC] = c.bits;
        CMediaType type = H264Type(320, 240, c.fourcc);
        std::unique_ptr<YFrameSource> source(CreateFrameSource(&s, &type, 320, 240));
        ASSERT_TRUE(source);
        EXPECT_EQ(SourceName(source.get()), "YVC");
        EXPECT_EQ(fakemfx::sessions, 0); // every session opened was closed again
    }
    // The probe keeps non-HEVC codecs only when a hardware session opens.
    VideoFilterSettings s;
    s.hwDecoderWords[YVF_HW_H264] = YVF_HW_QUICKSYNC;
    CMediaType h264 = H264Type();
    // With no hardware session the Quick Sync probe refuses, and selection settles on the CUVID
    // candidate instead. Once the session opens, the same settings give Quick Sync, with the codec
    // id as detail.
    fakemfx::hardware = MFX_ERR_UNSUPPORTED;
    int32_t detail = 0;
    // (The CUVID probe names the codec without a driver: only acceptance counts.)
    EXPECT_EQ(SelectFrameSource(&s, &h264, &detail), FrameSourceCuvid);
    EXPECT_EQ(detail, 1);
    fakemfx::hardware = MFX_ERR_NONE;
    EXPECT_EQ(SelectFrameSource(&s, &h264, &detail), FrameSourceQuickSync);
    EXPECT_EQ(detail, AV_CODEC_ID_H264);
    // Probing opens a session just to find out whether it can, and must close it again although no
    // source was created.
    EXPECT_EQ(fakemfx::sessions, 0);
}

// ---- DXVA2 on the Direct3D layer ----------------------------------------------------

// A decoder service that lists the given decoder modes in front of the layer's
// (which lists none); surfaces come from the layer.
class ListingService final : public IDirectXVideoDecoderService {
public:
    // Takes over the caller's reference to the layer's service, which the destructor gives back.
    ListingService(IDirectXVideoDecoderService* real, std::vector<GUID> guids, bool decoderFails)
        : real(real), guids(std::move(guids)), decoderFails(decoderFails) {}
    ~ListingService() { real->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDirectXVideoDecoderService ||
            riid == IID_IDirectXVideoAccelerationService) {
            *ppv = this;
            // The pointer handed out carries its own reference, which the receiver releases.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is copied first, because the member can no longer be read once the object has
        // deleted itself.
        const ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    // Passed on to the layer, so the surfaces can really be locked, written and read, which the
    // copy-back test needs.
    STDMETHODIMP CreateSurface(UINT w, UINT h, UINT back, D3DFORMAT f, D3DPOOL pool, DWORD usage, DWORD type,
                               IDirect3DSurface9** out, HANDLE* shared) override {
        return real->CreateSurface(w, h, back, f, pool, usage, type, out, shared);
    }
    // The array is allocated with CoTaskMemAlloc because the caller of this interface frees it
    // with CoTaskMemFree; the formats and configurations below follow the same rule.
    STDMETHODIMP GetDecoderDeviceGuids(UINT* count, GUID** out) override {
        *count = UINT(guids.size());
        *out = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * guids.size()));
        std::memcpy(*out, guids.data(), sizeof(GUID) * guids.size());
        return S_OK;
    }
    STDMETHODIMP GetDecoderRenderTargets(REFGUID, UINT* count, D3DFORMAT** formats) override {
        *count = 1;
        *formats = static_cast<D3DFORMAT*>(CoTaskMemAlloc(sizeof(D3DFORMAT)));
        (*formats)[0] = D3DFMT_NV12;
        return S_OK;
    }
    // Offers two configurations for every mode, with the better one second, so a decoder that
    // simply took the first would be noticed.
    STDMETHODIMP GetDecoderConfigurations(REFGUID, const DXVA2_VideoDesc*, void*, UINT* count,
                                          DXVA2_ConfigPictureDecode** configs) override {
        *count = 2;
        *configs = static_cast<DXVA2_ConfigPictureDecode*>(CoTaskMemAlloc(2 * sizeof(DXVA2_ConfigPictureDecode)));
        // All fields not named below are 0, the encryption GUID of the first configuration
        // included.
        std::memset(*configs, 0, 2 * sizeof(DXVA2_ConfigPictureDecode));
        (*configs)[0].ConfigBitstreamRaw = 1;
        (*configs)[1].ConfigBitstreamRaw = 2;
        (*configs)[1].guidConfigBitstreamEncryption = DXVA_NoEncrypt;
        return S_OK;
    }
    STDMETHODIMP CreateVideoDecoder(REFGUID, const DXVA2_VideoDesc*, const DXVA2_ConfigPictureDecode* config,
                                    IDirect3DSurface9**, UINT count, IDirectXVideoDecoder** out) override {
        // The choice and the surface count are noted before the failure is decided, so they can be
        // read in either case.
        chosenRaw = config->ConfigBitstreamRaw;
        surfaces = count;
        *out = nullptr;
        // By now the out pointer is null, so a failed creation leaves nothing to release.
        if (decoderFails) return E_FAIL;
        *out = reinterpret_cast<IDirectXVideoDecoder*>(new FakeDecoder());
        return S_OK;
    }
    UINT chosenRaw = 0, surfaces = 0;

private:
    // Only reference counting is ever asked of the decoder here.
    struct FakeDecoder final : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override {
            const ULONG left = --refs;
            if (!left) delete this;
            return left;
        }
        // Starts at 1 for the reference that CreateVideoDecoder hands to its caller.
        std::atomic<ULONG> refs{1};
    };
    IDirectXVideoDecoderService* real;
    std::vector<GUID> guids;
    bool decoderFails;
    // The first reference belongs to whoever receives the service from WrapDecoderService.
    std::atomic<ULONG> refs{1};
};

// The DXVA2 decoder with its service exchanged: the base class calls WrapDecoderService with the
// layer's service, and works from then on with the one that lists modes.
class ListingDecoder : public YDXVA2Decoder {
public:
    ListingDecoder(int mode, std::vector<GUID> guids, bool decoderFails = false)
        : YDXVA2Decoder(mode), guids(std::move(guids)), decoderFails(decoderFails) {}
    // Not owned: it is good only while the decoder keeps the service. It stays null until the base
    // class has asked for a wrapper.
    ListingService* service = nullptr;

protected:
    IDirectXVideoDecoderService* WrapDecoderService(IDirectXVideoDecoderService* real) override {
        service = new ListingService(real, guids, decoderFails);
        return service;
    }

private:
    std::vector<GUID> guids;
    bool decoderFails;
};

// Tied to the order of the mode table: a row put in before the fourth, or after the last, makes
// these constants name another mode.
const GUID kH264NoFilmGrain = kDxvaModeTable[3].guid;
const GUID kIntelClearVideo = kDxvaModeTable[kDxvaModeCount - 1].guid;

struct Dxva2OnLayer : ::testing::Test {
    // Opens the source on the H264 type, a step these tests take before they call InitDxva2
    // themselves. A failed ASSERT leaves only this helper, and the calling test goes on.
    template <class D> void OpenSoftware(D& decoder) {
        CMediaType type = H264Type();
        ASSERT_TRUE(decoder.Open(&settings, &type, 320, 240));
        // No accelerator in libavcodec: the source went on as a software decoder.
        EXPECT_EQ(decoder.kind, FrameSourceSoftware);
        EXPECT_EQ(SourceName(&decoder), "YVC");
    }
    VideoFilterSettings settings;
};

TEST_F(Dxva2OnLayer, TheLayersServiceListsNoModeSoTheSourceStaysSoftware) {
    YDXVA2Decoder decoder(1);
    OpenSoftware(decoder);
    // With no mode listed the attempt must clean up after itself: the mode goes back to 0, and no
    // device is kept.
    EXPECT_FALSE(decoder.InitDxva2(AV_CODEC_ID_H264));
    EXPECT_EQ(decoder.mode, 0);
    EXPECT_FALSE(decoder.hwActive);
    EXPECT_EQ(decoder.device, nullptr);
}

TEST_F(Dxva2OnLayer, ModesConfigurationsAndSurfaces) {
    // A mode that is not in the table, listed first, so the decoder has to skip it and go on to
    // the second.
    const GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    ListingDecoder decoder(1, {unknown, kH264NoFilmGrain});
    OpenSoftware(decoder);
    ASSERT_TRUE(decoder.InitDxva2(AV_CODEC_ID_H264));
    EXPECT_EQ(decoder.decoderGuid, kH264NoFilmGrain);
    EXPECT_EQ(decoder.surfaceFormat, D3DFMT_NV12);
    EXPECT_EQ(decoder.service->chosenRaw, 2u); // bitstream-raw 2 with no encryption scores highest
    EXPECT_EQ(decoder.dxvaContext.workaround, 0u);
    // libavcodec reads the surface array through this context, so its count has to agree with the
    // decoder's own.
    EXPECT_EQ(int(decoder.dxvaContext.surface_count), decoder.surfaceCount);
    EXPECT_GE(decoder.surfaceCount, 20);

    // All surfaces handed out: the least recently handed-out one comes back.
    decoder.hwActive = true;
    // The callback is static and receives only the codec context; opaque is how it finds the
    // decoder whose surfaces it hands out.
    decoder.context->opaque = &decoder;
    std::vector<AVFrame*> frames;
    // Runs once more than there are surfaces. With 20 of them, the 21st request finds none free
    // and gets surface 0, the one given out longest ago.
    for (int i = 0; i <= decoder.surfaceCount; ++i) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_DXVA2_VLD;
        ASSERT_EQ(YDXVA2Decoder::GetBufferCallback(decoder.context, frame, 0), 0);
        frames.push_back(frame);
    }
    // For DXVA2 frames libavcodec expects the surface pointer in data[3].
    EXPECT_EQ(frames.back()->data[3], reinterpret_cast<uint8_t*>(decoder.surfaces[0].surface));
    av_frame_free(&frames.front()); // releasing a frame frees its surface
    // Frees frames 1 up to the last but one. The last frame shares surface 0 with the first and is
    // kept until the copy has been checked.
    for (int i = 1; i < decoder.surfaceCount; ++i)
        av_frame_free(&frames[size_t(i)]);
    EXPECT_FALSE(decoder.surfaces[1].inUse);

    // Copy-back reads the surface as NV12 into the planes.
    IDirect3DSurface9* surface = decoder.surfaces[1].surface;
    D3DLOCKED_RECT locked{};
    D3DSURFACE_DESC desc{};
    // The chroma starts after desc.Height rows, and the surface may be taller than the 240 lines
    // of the picture, so the height is asked of the surface.
    ASSERT_EQ(surface->GetDesc(&desc), S_OK);
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    // Luma covers the full pitch of each row, padding included.
    std::memset(bits, 0x51, size_t(locked.Pitch) * desc.Height);
    for (UINT y = 0; y < desc.Height / 2; ++y)
        for (UINT x = 0; x < desc.Width / 2; ++x) {
            // NV12 keeps U and V in pairs after the luma: for x = 3 they are bytes 6 and 7 of the
            // row. Different values for the two reveal a swap.
            bits[size_t(locked.Pitch) * (desc.Height + y) + 2 * x] = 0x62;
            bits[size_t(locked.Pitch) * (desc.Height + y) + 2 * x + 1] = 0x73;
        }
    // The test gives up its lock before the decoder reads the same surface.
    surface->UnlockRect();
    ASSERT_TRUE(decoder.CopyBackSurface(surface));
    // One sample per plane: the luma, then the first and the second byte of the chroma pair, now
    // apart.
    EXPECT_EQ(decoder.plane[0][0], 0x51);
    EXPECT_EQ(decoder.plane[1][0], 0x62);
    EXPECT_EQ(decoder.plane[2][0], 0x73);
    av_frame_free(&frames.back());
    // Puts back the flag that was raised by hand above, so the decoder is destroyed in the
    // software state in which it was opened.
    decoder.hwActive = false;
}

TEST_F(Dxva2OnLayer, IntelClearVideoModeSetsTheWorkaroundAndDecoderFailureGivesUp) {
    ListingDecoder clear(1, {kIntelClearVideo});
    OpenSoftware(clear);
    ASSERT_TRUE(clear.InitDxva2(AV_CODEC_ID_H264));
    // The workaround value depends on the mode chosen: 2 for this one, while the mode in the test
    // before leaves it at 0.
    EXPECT_EQ(clear.dxvaContext.workaround, 2u);

    ListingDecoder failing(1, {kH264NoFilmGrain}, true);
    OpenSoftware(failing);
    // Mode and surfaces are fine here; only CreateVideoDecoder fails. The result is the same as
    // with no mode at all, and the source remains a software one.
    EXPECT_FALSE(failing.InitDxva2(AV_CODEC_ID_H264));
    EXPECT_EQ(failing.mode, 0);
    EXPECT_EQ(failing.kind, FrameSourceSoftware);
}

TEST_F(Dxva2OnLayer, NativeAllocatorMakesOneSurfacePerSample) {
    ListingDecoder decoder(2, {kH264NoFilmGrain});
    OpenSoftware(decoder);
    ASSERT_TRUE(decoder.InitDxva2(AV_CODEC_ID_H264));
    decoder.mode = 2; // the device manager of the native path, as after a connection
    decoder.kind = FrameSourceDxva2Native;
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(decoder.CreateAllocator(&allocator), S_OK);
    ASSERT_TRUE(allocator);
    // The second round shows that the allocator can be set up and committed again after a
    // decommit, with a full set of surfaces.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Eight buffers with a nominal size of one byte: the picture is in the surface, not in the
        // sample's memory.
        ALLOCATOR_PROPERTIES wanted{8, 1, 1, 0}, actual{};
        ASSERT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        EXPECT_EQ(decoder.surfaceCount, 8);
        std::vector<IMediaSample*> samples;
        std::vector<int> indexes;
        // All eight samples are held at the same time, so none can be handed out twice and each
        // index must differ.
        for (int i = 0; i < 8; ++i) {
            IMediaSample* sample = nullptr;
            ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
            IYVSample* own = nullptr;
            ASSERT_EQ(sample->QueryInterface(IID_IYVSample, reinterpret_cast<void**>(&own)), S_OK);
            indexes.push_back(own->GetSurfaceIndex());
            own->Release();
            // Starts as a value other than null. The samples live in video memory, so asking for a
            // plain pointer is refused.
            BYTE* pointer = reinterpret_cast<BYTE*>(1);
            EXPECT_EQ(sample->GetPointer(&pointer), E_NOTIMPL);
            IMFGetService* services = nullptr;
            ASSERT_EQ(sample->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&services)), S_OK);
            IDirect3DSurface9* surface = nullptr;
            // A renderer reaches the picture in this way: the sample gives its surface through the
            // buffer service. The surface comes with a reference, released after the checks.
            EXPECT_EQ(services->GetService(MR_BUFFER_SERVICE, IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface)),
                      S_OK);
            ASSERT_TRUE(surface);
            D3DSURFACE_DESC desc{};
            surface->GetDesc(&desc);
            EXPECT_EQ(desc.Format, D3DFMT_NV12);
            EXPECT_EQ(desc.Width, 320u);
            EXPECT_EQ(desc.Height, 240u);
            surface->Release();
            // Only the buffer service is offered; asking the same sample for the acceleration
            // service is an error.
            EXPECT_EQ(services->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DSurface9,
                                           reinterpret_cast<void**>(&surface)),
                      MF_E_UNSUPPORTED_SERVICE);
            services->Release();
            samples.push_back(sample);
        }
        // Sorted because the order in which surfaces are handed out does not matter, only that
        // each of 0 to 7 occurs once.
        std::sort(indexes.begin(), indexes.end());
        EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        // The decoder was built over the allocator's surfaces.
        EXPECT_EQ(decoder.service->surfaces, 8u);
        // All samples go back before the decommit, so that it can let the surfaces go and the next
        // round starts from nothing.
        for (IMediaSample* sample : samples)
            sample->Release();
        ASSERT_EQ(allocator->Decommit(), S_OK);
    }
    allocator->Release();
}

TEST_F(Dxva2OnLayer, NativeConnectionWithoutTheRenderersManagerGoesOnInSoftware) {
    ListingDecoder decoder(2, {kH264NoFilmGrain});
    OpenSoftware(decoder);
    ASSERT_TRUE(decoder.InitDxva2(AV_CODEC_ID_H264));
    decoder.mode = 2;
    decoder.kind = FrameSourceDxva2Native;
    // A receiving pin with no IMFGetService (the test sink's).
    vek::dshow::testing::RecordingSink* sink = nullptr;
    // filter keeps the sink alive; sink is a plain pointer to the same object and must not be used
    // after filter is gone.
    vek::ComPtr<IBaseFilter> filter = vek::dshow::testing::RecordingSink::Create(nullptr, false, &sink);
    // The native path needs the renderer's device manager, which is asked for through the pin.
    // Without it the decoder drops to mode 0 rather than refusing the stream.
    EXPECT_FALSE(decoder.CompleteConnect(sink->InputPin()));
    EXPECT_EQ(decoder.mode, 0);
    EXPECT_EQ(decoder.kind, FrameSourceSoftware);
    EXPECT_EQ(SourceName(&decoder), "YVC");
}

TEST_F(QuickSyncInjection, TheHardwareSessionWorksOnTheVaDisplay) {
    fakemfx::hardware = MFX_ERR_NONE;
    VideoFilterSettings s;
    CMediaType type = H264Type();
    {
        // The block ends the decoder's life before the events are compared, since closing the
        // session and the display is part of the expected list.
        CIntelVideoDecoder decoder;
        ASSERT_TRUE(decoder.Open(&s, &type, 320, 240));
        EXPECT_EQ(fakemfx::handedType, MFX_HANDLE_VA_DISPLAY);
        EXPECT_EQ(fakemfx::handed, &fakemfx::displayObject);
    }
    // The display before the session, the session closed before its display:
    // once for the probe that opening begins with, once for the decoder.
    const std::vector<std::string> session = {"open display", "hardware session", "hand over display",
                                              "close session", "close display"};
    std::vector<std::string> twice = session;
    // The same five entries twice over, so the probe must have closed its session and display
    // completely before the decoder opened its own.
    twice.insert(twice.end(), session.begin(), session.end());
    EXPECT_EQ(fakemfx::events, twice);
    // Without a render node nothing asks the SDK: open and probe fail at once,
    // and the source decodes in software.
    fakemfx::haveDisplay = false;
    fakemfx::events.clear();
    {
        CIntelVideoDecoder decoder;
        // 0 means that no codec is accepted, so selection would pass on to the next candidate.
        EXPECT_EQ(decoder.Probe(&s, &type), 0);
        EXPECT_FALSE(decoder.Open(&s, &type, 320, 240));
    }
    // One attempt from Probe and one from Open. No session entry follows either, so the SDK was
    // not asked.
    EXPECT_EQ(fakemfx::events, (std::vector<std::string>{"open display", "open display"}));
    s.hwDecoderWords[YVF_HW_H264] = YVF_HW_QUICKSYNC;
    std::unique_ptr<YFrameSource> source(CreateFrameSource(&s, &type, 320, 240));
    ASSERT_TRUE(source);
    EXPECT_EQ(SourceName(source.get()), "YVC");
    // This machine's own display: none without an Intel render node.
    if (IntelRenderNodes("/dev/dri", "/sys/class/drm").empty()) {
        VaDisplay display;
        EXPECT_FALSE(RealMfxApi().openVaDisplay(&display));
        // A failed attempt leaves no file descriptor behind.
        EXPECT_EQ(display.fd, -1);
    }
}

TEST(QuickSyncDisplay, OnlyIntelRenderNodesInOrder) {
    // The process id keeps runs at the same time apart, and removing the directory first clears
    // what an earlier run with the same id may have left.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vek-dri-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    // Imitates one device: an empty file in dev, and its vendor id where sysfs keeps it, in
    // class/name/device/vendor. Without a vendor only the file in dev is made.
    const auto node = [&](const std::string& name, const char* vendor) {
        std::filesystem::create_directories(root / "dev");
        std::ofstream(root / "dev" / name) << "";
        if (!vendor) return;
        std::filesystem::create_directories(root / "class" / name / "device");
        std::ofstream(root / "class" / name / "device" / "vendor") << vendor << "\n";
    };
    // 0x8086 is Intel's PCI vendor id. The nodes are created out of order, and each of the others
    // fails on one count: another vendor, a card node, no vendor file, or a name that does not end
    // in a number.
    node("renderD130", "0x8086");
    node("renderD128", "0x1002");
    node("card0", "0x8086");
    node("renderD129", "0x8086");
    node("renderD131", nullptr);
    node("renderD1x", "0x8086");
    const std::string dev = (root / "dev").string();
    EXPECT_EQ(IntelRenderNodes(dev, (root / "class").string()),
              (std::vector<std::string>{dev + "/renderD129", dev + "/renderD130"}));
    // A directory that does not exist gives an empty list instead of an exception, as on a machine
    // without /dev/dri.
    EXPECT_TRUE(IntelRenderNodes((root / "none").string(), (root / "class").string()).empty());
    std::filesystem::remove_all(root);
}

TEST_F(QuickSyncInjection, InputOfADeviceThatNeverDecodesIsBounded) {
    Device(&fakemfx::HeaderNeverFound);
    VideoFilterSettings s;
    CMediaType type = H264Type();
    CIntelVideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(&s, &type, 320, 240));
    VideoPicture picture;
    int fed = 0;
    // The limit of 100 packets ends the loop if the decoder never gives up, and the check after it
    // then fails.
    while (!decoder.gaveUp && fed < 100) {
        // Each packet is 1 MiB, so the count of packets fed is also the input in MiB. No picture
        // can come out, hence the negative result.
        EXPECT_LT(Feed(decoder, s, size_t(1) << 20, kNoTime, &picture), 0);
        ++fed;
    }
    EXPECT_TRUE(decoder.gaveUp);
    EXPECT_LE(size_t(decoder.bitstream.MaxLength), CIntelVideoDecoder::kMaxPendingBytes);
    // The packet that crosses the limit is counted too, so a cap of n MiB allows at most n + 1
    // packets.
    EXPECT_LE(size_t(fed) << 20, CIntelVideoDecoder::kMaxPendingBytes + (size_t(1) << 20));
}

TEST_F(QuickSyncInjection, PacketTimesBeforeZeroComeBackOnTheirPictures) {
    Device(&fakemfx::HeaderFound);
    VideoFilterSettings s;
    CMediaType type = H264Type(64, 48);
    CIntelVideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(&s, &type, 64, 48));
    // The SDK's time stamp is an unsigned 64-bit number, so times below zero have to survive the
    // way into it and back. The row crosses zero to cover both signs.
    for (int64_t pts : {int64_t(-800000), int64_t(-400000), int64_t(0), int64_t(400000)}) {
        SCOPED_TRACE(pts);
        VideoPicture picture;
        ASSERT_GE(Feed(decoder, s, 16, pts, &picture), 0);
        EXPECT_EQ(picture.start, pts);
        EXPECT_EQ(picture.planes[0][0], 0x50);
    }
}

// A seek resets the decoder: the device lets go of the surface it keeps as a
// reference then, so the decoder's surfaces outlive the reset, and decoding
// goes on with new ones afterwards.
TEST_F(QuickSyncInjection, AResetLetsTheDeviceReleaseItsSurfacesBeforeTheyGo) {
    Device(&fakemfx::HeaderFound);
    VideoFilterSettings s;
    CMediaType type = H264Type(64, 48);
    CIntelVideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(&s, &type, 64, 48));
    // From here on the fake device checks each surface it lets go against the list the decoder has
    // at that moment.
    fakemfx::surfacesOf = &decoder.Surfaces();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int64_t pts : {int64_t(0), int64_t(400000)}) {
            VideoPicture picture;
            // Each round carries on from the last: round 1 has the times 800000 and 1200000.
            ASSERT_GE(Feed(decoder, s, 16, pts + round * 800000, &picture), 0);
            EXPECT_EQ(picture.planes[0][0], 0x50);
        }
        // One surface is still held, so the reset really has something to let go; without that the
        // check after it would prove nothing.
        ASSERT_EQ(fakemfx::held.size(), 1u);
        decoder.Reset();
        EXPECT_TRUE(fakemfx::held.empty());
        // A stray release means that the surfaces were dropped before the device was reset, the
        // wrong way round.
        EXPECT_EQ(fakemfx::strayReleases, 0) << "the device let go of a surface the decoder had dropped";
    }
    decoder.Reset();
    // The pointer leads into the decoder, and closing the decoder makes the device look at it, so
    // it is cleared while the decoder still exists.
    fakemfx::surfacesOf = nullptr;
}

// The trial of a hardware source: a device that never decodes, or refuses the
// stream, is replaced by software decoding with every picture from the start;
// a working one keeps the stream.
TEST_F(QuickSyncInjection, ADeviceThatCannotDecodeFallsBackToSoftwareWithEveryPicture) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // Longer than the trial, so that the fallback comes in the middle of the stream.
    const std::string path =
        mediatest::MakeMedia("qsv.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                                         "-c:v", "libx264", "-bf", "2"});
    ASSERT_FALSE(path.empty());
    const auto reference = yvftest::ReferenceFrames(path, 320, 240);
    // Were the stream shorter than the trial, the fallback would come at its end and the middle
    // would go untested.
    ASSERT_GT(reference.size(), HardwareFallbackSource::kTrialPackets);
    struct Case {
        const char* name;
        mfxStatus (*header)(mfxSession, mfxBitstream*, mfxVideoParam*);
        size_t packetsTried; // by the device before software takes over
    };
    for (const Case& c : {Case{"never decodes", &fakemfx::HeaderNeverFound, HardwareFallbackSource::kTrialPackets},
                          Case{"refuses the stream", &fakemfx::HeaderRefused, 1}}) {
        SCOPED_TRACE(c.name);
        Device(c.header);
        fakemfx::headersAsked = 0;
        yvftest::DecodeOptions options;
        // The fake SDK is a table in this process's memory, so the decoding has to happen here for
        // it to be used.
        options.inProcess = true;
        options.configure = [](IYvf* yvf) {
            int32_t words[8] = {};
            words[YVF_HW_H264] = YVF_HW_QUICKSYNC;
            yvf->setHwDecoderCodecs(words);
        };
        const yvftest::DecodeResult result = yvftest::DecodeFile(path, options);
        EXPECT_TRUE(result.completed);
        // Equal counts show that packets spent on the failed trial were decoded again in software,
        // with nothing lost or doubled.
        ASSERT_EQ(result.samples.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i)
            EXPECT_TRUE(yvftest::Yv12SampleToI420(result.samples[i].data, 320, 240, 320) == reference[i])
                << i;
        // The device sees one header request per packet, so the counter gives the length of the
        // trial: the full one when it keeps asking for data, a single packet when it refuses.
        EXPECT_EQ(fakemfx::headersAsked, c.packetsTried);
        // The session of the rejected device is closed, not kept beside the software decoder.
        EXPECT_EQ(fakemfx::sessions, 0);
    }

    // A working device keeps its stream past the trial.
    Device(&fakemfx::HeaderFound);
    VideoFilterSettings s;
    s.hwDecoderWords[YVF_HW_H264] = YVF_HW_QUICKSYNC;
    CMediaType type = H264Type(64, 48);
    std::unique_ptr<YFrameSource> source(CreateFrameSource(&s, &type, 64, 48));
    ASSERT_TRUE(source);
    // Twice the length of the trial, so the second half runs after the choice is settled. Every
    // packet must give a picture in both halves.
    for (size_t i = 0; i < 2 * HardwareFallbackSource::kTrialPackets; ++i) {
        VideoPicture picture;
        ASSERT_GE(Feed(*source, s, 16, int64_t(i) * 400000, &picture), 0);
    }
    // The kind and the name both come from the hardware source, so the source seen from outside is
    // the device and not the fallback.
    EXPECT_EQ(source->kind, FrameSourceQuickSync);
    EXPECT_EQ(SourceName(source.get()), "Intel");
}

} // namespace hardwaretest
