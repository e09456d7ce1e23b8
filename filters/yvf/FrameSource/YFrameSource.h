#pragma once
// Frame sources: the decoders of the video decoder filter. For every accepted
// input type the filter holds one source that turns input samples into planar
// pictures. Decoder is the libavcodec-based middle class of the decoding
// sources (software, Quick Sync, CUVID, DXVA2); the uncompressed source derives
// from the root directly.

#include "filters/yvf/Picture.h"

#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/Interfaces.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVPacket;

namespace yvf {

struct VideoFilterSettings;

enum FrameSourceKind : int {
    FrameSourceNone = 0,
    FrameSourceUncompressed = 1,
    FrameSourceSoftware = 2,
    FrameSourceQuickSync = 3,
    FrameSourceDxva2Native = 5,
    FrameSourceDxva2CopyBack = 6,
    FrameSourceCuvid = 7,
};

// A time that is none.
constexpr int64_t kNoTime = INT64_MIN;

class YFrameSource {
public:
    YFrameSource();
    virtual ~YFrameSource();
    YFrameSource(const YFrameSource&) = delete;
    YFrameSource& operator=(const YFrameSource&) = delete;

    // Prepares the source for the input type and output size; false when this
    // source cannot serve the type.
    virtual bool Open(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                      int outputHeight) = 0;
    // One packet in (empty while draining); >= 0 when a picture was described in
    // picture, negative otherwise.
    virtual int32_t Decode(VideoFilterSettings* settings, AVPacket* packet, VideoPicture* picture, int drain) = 0;
    virtual void Reset() {}
    // Whether the decoder may be fed on across a seek without a Reset: it holds
    // no input it has not taken and has not been drained. False by default.
    virtual bool CanResume() const { return false; }
    virtual void GetName(const char** name);
    // S_FALSE: the output pin makes its standard allocator.
    virtual HRESULT CreateAllocator(IMemAllocator** allocator);
    virtual bool CompleteConnect(IPin* receivePin);
    virtual int32_t GetExtraBufferCount();
    // The codec (or uncompressed format) the source would use for the type; 0 when none.
    virtual int32_t Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) = 0;

    int kind = FrameSourceNone;
    // Pictures starting before this time (stream time of the segment) are not
    // shown: the filter sets it before each Decode while it skips up to a seek
    // target. A source may then leave such a picture's planes unwritten (only
    // its times are described) and need not decode pictures nothing refers to.
    // kNoTime: every picture is wanted.
    int64_t dropBefore = kNoTime;
    // Set by the filter while a flush or a stop is under way: a source that waits
    // for the decoder gives up.
    const std::atomic<bool>* cancelWaits = nullptr;
    VideoPicture input;  // the decoded picture's size; planes not owned
    VideoPicture output; // owned planes, YV12 at the requested size (even)
};

class Decoder : public YFrameSource {
public:
    Decoder();
    ~Decoder() override;

    bool Open(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
              int outputHeight) override;
    int32_t Decode(VideoFilterSettings* settings, AVPacket* packet, VideoPicture* picture, int drain) override;
    int32_t Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) override;

    virtual bool OpenCodec(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                           int outputHeight) = 0;
    virtual bool PushPacket(AVPacket* packet, int drain) = 0;
    virtual bool DecodePending() = 0;
    virtual bool DeliverPicture(VideoPicture* picture) = 0;
    virtual int32_t CodecIdFromFourcc(uint32_t fourcc) = 0;
    virtual bool CanDecodeProfile() = 0;

    AVCodecContext* context = nullptr;
    // Internal planar 4:2:0 planes in Y, Cb, Cr order (laid out like AVPicture).
    uint8_t* plane[8] = {};
    int pitch[8] = {};
    int32_t interlaced = 0;
    int64_t lastStart = kNoTime;
    // The size of the internal planes: every delivered picture has it.
    int planeWidth = 0, planeHeight = 0;
    // Set by a hardware decoder that cannot go on with the stream it was given
    // (the device refused it, or its pending input reached its bound): the
    // source that holds it decodes in software from then on.
    bool gaveUp = false;

protected:
    // Frees the context and the internal planes (after an open still under way).
    void CloseContext();
    // Waits for an open of the context that goes on on another thread; the
    // context may be used after it.
    virtual void FinishOpen() {}
    // Writes pictures of width x height into the internal planes (or the caller's).
    bool AllocateInternalPlanes(int width, int height);
    // The time-stamp repair: a start that does not advance (from a second back to
    // 1 ms ahead of the last start) becomes last + step.
    static int64_t RepairStart(int64_t start, int64_t last, int64_t step);

private:
    uint8_t* ownPlane[3] = {};
    int ownPitch[3] = {};
};

// The FOURCC of an input type: the subtype's first word when it is printable,
// "MPG2"/"MPG1" for the MPEG subtypes, else the header's biCompression.
uint32_t FourccOfMediaType(const AM_MEDIA_TYPE* type);
// Upper-cases each byte.
uint32_t UpperFourcc(uint32_t fourcc);
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}
// Codec-group table A (mask bit, -1 when absent) and codec-number table B
// (0 when absent), keyed by the upper-case FOURCC.
int CodecMaskBit(uint32_t upperFourcc);
int CodecNumber(uint32_t upperFourcc);
// The BITMAPINFOHEADER of a video type's format block, null when the block
// cannot hold one.
const BITMAPINFOHEADER* BitmapHeaderOfType(const AM_MEDIA_TYPE* type);

// The dry run of the filter's input check: the kind that would serve the type,
// 0 when none; detail gets the Quick Sync codec for kind 3, else 1 or 0.
int32_t SelectFrameSource(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int32_t* detail);
// Builds and opens the first source that serves the type; null when none does.
YFrameSource* CreateFrameSource(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                                int outputHeight);

} // namespace yvf
