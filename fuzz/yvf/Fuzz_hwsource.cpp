// Packets, one after another, into the Quick Sync frame source as the filter
// chooses it, on a Media SDK stand-in: what the source keeps between packets
// (the pending bitstream and its bound, the parameter sets and start codes it
// puts in front), the device's trial and the software decoder that replaces
// it with the packets kept. The first byte picks the
// codec and how the device behaves (it never finds a header, refuses the
// stream, or decodes a picture from every packet); then come packets of a flag
// byte (bit 0: key frame, bit 1: a drain call after it), a 16-bit length and
// the bytes.
#include "filters/yvf/FrameSource/IntelVideoDecoder.h"
#include "filters/yvf/FrameSource/YFrameSource.h"
#include "filters/yvf/VideoFilterSettings.h"

#include "platform/dshow/Guids.h"
#include "platform/dshow/MediaType.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int hwFuzzMode = 0;

bool HwFuzzIntel() {
    return true;
}
mfxStatus HwFuzzInit(mfxIMPL impl, mfxVersion*, mfxSession* session) {
    static int one;
    if (impl == MFX_IMPL_SOFTWARE) return MFX_ERR_UNSUPPORTED;
    *session = reinterpret_cast<mfxSession>(&one);
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzNone(mfxSession) {
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzPriority(mfxSession, mfxPriority) {
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzHeader(mfxSession, mfxBitstream* bitstream, mfxVideoParam* parameters) {
    if (hwFuzzMode == 0) return MFX_ERR_MORE_DATA;
    if (hwFuzzMode == 1) return MFX_ERR_UNSUPPORTED;
    if (!bitstream || bitstream->DataLength < 4) return MFX_ERR_MORE_DATA;
    mfxFrameInfo& info = parameters->mfx.FrameInfo;
    info.Width = info.CropW = 64;
    info.Height = info.CropH = 48;
    info.FrameRateExtN = 25;
    info.FrameRateExtD = 1;
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzQuery(mfxSession, mfxVideoParam*, mfxFrameAllocRequest* request) {
    request->NumFrameSuggested = 2;
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzParameters(mfxSession, mfxVideoParam*) {
    return MFX_ERR_NONE;
}
// Like the library, the device keeps its last picture as a reference with the
// surface's lock count raised, and lowers it again at the next picture, a
// reset or the close.
mfxFrameSurface1* hwFuzzHeld = nullptr;
void HwFuzzLetGo() {
    if (hwFuzzHeld) --hwFuzzHeld->Data.Locked;
    hwFuzzHeld = nullptr;
}
mfxStatus HwFuzzReset(mfxSession, mfxVideoParam*) {
    HwFuzzLetGo();
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzClose(mfxSession) {
    HwFuzzLetGo();
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzDecode(mfxSession, mfxBitstream* bitstream, mfxFrameSurface1* work, mfxFrameSurface1** out,
                       mfxSyncPoint* sync) {
    if (!bitstream || bitstream->DataLength == 0) return MFX_ERR_MORE_DATA;
    HwFuzzLetGo();
    ++work->Data.Locked;
    hwFuzzHeld = work;
    // Every byte offered is read: the pending data must lie in the buffer.
    uint32_t sum = 0;
    for (mfxU32 i = 0; i < bitstream->DataLength; ++i)
        sum += bitstream->Data[bitstream->DataOffset + i];
    work->Data.Y[0] = uint8_t(sum);
    work->Data.TimeStamp = bitstream->TimeStamp;
    bitstream->DataOffset += bitstream->DataLength;
    bitstream->DataLength = 0;
    *out = work;
    static int point;
    *sync = reinterpret_cast<mfxSyncPoint>(&point);
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzSync(mfxSession, mfxSyncPoint, mfxU32) {
    return MFX_ERR_NONE;
}
mfxStatus HwFuzzRegister(mfxSession, mfxU32, const mfxPlugin*) {
    return MFX_ERR_UNSUPPORTED;
}
mfxStatus HwFuzzUnregister(mfxSession, mfxU32) {
    return MFX_ERR_NONE;
}
int hwFuzzDisplay;
bool HwFuzzOpenDisplay(yvf::VaDisplay* display) {
    display->display = &hwFuzzDisplay;
    return true;
}
void HwFuzzCloseDisplay(yvf::VaDisplay* display) {
    *display = yvf::VaDisplay{};
}
mfxStatus HwFuzzHandle(mfxSession, mfxHandleType, mfxHDL) {
    return MFX_ERR_NONE;
}

const yvf::MfxApi kHwFuzzApi = {
    &HwFuzzIntel,      &HwFuzzInit,        &HwFuzzNone,         &HwFuzzPriority,
    &HwFuzzHeader,     &HwFuzzQuery,       &HwFuzzParameters,   &HwFuzzReset,
    &HwFuzzClose,      &HwFuzzDecode,      &HwFuzzSync,         &HwFuzzRegister,
    &HwFuzzUnregister, &HwFuzzOpenDisplay, &HwFuzzCloseDisplay, &HwFuzzHandle,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const char* const fourccs[] = {"H264", "AVC1", "WVC1", "MPG2"};
    const char* fourcc = fourccs[data[0] & 3];
    hwFuzzMode = (data[0] >> 2) % 3;
    hwFuzzHeld = nullptr;
    yvf::SetMfxApi(&kHwFuzzApi);

    CMediaType type(&MEDIATYPE_Video);
    GUID subtype = MEDIASUBTYPE_YV12;
    subtype.Data1 = yvf::MakeFourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return 0;
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = 64;
    vih->bmiHeader.biHeight = 48;
    vih->bmiHeader.biCompression = subtype.Data1;

    yvf::VideoFilterSettings settings;
    for (auto& word : settings.hwDecoderWords)
        word = YVF_HW_QUICKSYNC;
    std::unique_ptr<yvf::YFrameSource> source(yvf::CreateFrameSource(&settings, &type, 64, 48));
    if (source) {
        AVPacket* packet = av_packet_alloc();
        size_t at = 1;
        int64_t pts = -800000;
        for (int packets = 0; packet && size - at >= 3 && packets < 200; ++packets) {
            const uint8_t flags = data[at];
            const size_t length = std::min<size_t>((size_t(data[at + 1]) << 8) | data[at + 2], size - at - 3);
            std::vector<uint8_t> bytes(data + at + 3, data + at + 3 + length);
            at += 3 + length;
            packet->data = bytes.empty() ? nullptr : bytes.data();
            packet->size = int(bytes.size());
            packet->pts = packet->dts = pts;
            packet->flags = flags & 1 ? AV_PKT_FLAG_KEY : 0;
            pts += 400000;
            yvf::VideoPicture picture;
            source->Decode(&settings, packet, &picture, 0);
            if (flags & 2) {
                packet->data = nullptr;
                packet->size = 0;
                for (int drained = 0; drained < 64; ++drained) {
                    yvf::VideoPicture more;
                    if (source->Decode(&settings, packet, &more, 1) < 0) break;
                }
                source->Reset();
            }
        }
        av_packet_free(&packet);
    }
    source.reset();
    yvf::SetMfxApi(nullptr);
    return 0;
}
