#pragma once
// Software decoding with libavcodec, for every codec it can decode. Pictures of
// another format or an odd size are scaled to planar 4:2:0 of the media
// type's even size with libswscale.

#include "filters/yvf/FrameSource/YFrameSource.h"
#include "platform/media/PictureBuffers.h"

#include <mutex>
#include <thread>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace yvf {

class YFrameSourceYVC : public Decoder {
public:
    YFrameSourceYVC();
    ~YFrameSourceYVC() override;

    void Reset() override;
    // The frame exists once the codec opened (the context may still be opening).
    bool CanResume() const override { return frame && !flushSent && pendingBytes.empty(); }
    void GetName(const char** name) override;
    bool OpenCodec(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                   int outputHeight) override;
    bool PushPacket(AVPacket* packet, int drain) override;
    bool DecodePending() override;
    bool DeliverPicture(VideoPicture* picture) override;
    int32_t CodecIdFromFourcc(uint32_t fourcc) override;
    bool CanDecodeProfile() override { return true; }

    // The opened context, once its open on another thread (if any) is over.
    AVCodecContext* OpenedContext();

    // Makes (or keeps) the scaler for the decoded picture's format and size;
    // whether one exists.
    bool EnsureScaler();

    bool needsScaler = false;
    SwsContext* scaler = nullptr;
    int scaledPixFmt = 0; // AV_PIX_FMT_YUV420P
    int64_t pendingPts = kNoTime;
    int64_t pendingDts = kNoTime;
    int64_t pendingDuration = 0;
    int32_t pendingFlags = 0;
    std::vector<uint8_t> pendingBytes;
    int scaledWidth = 0, scaledHeight = 0;
    AVFrame* frame = nullptr;
    // Where the software decoder's pictures come from; outlives the context.
    vek::media::DecoderPictureBuffers pictureBuffers;

protected:
    // Hands the pending bytes to the decoder (or the end of the stream while
    // draining) and takes one picture out.
    bool SendAndReceive(bool drain);
    // The picture's times, the repair and the interlace flag.
    void StampPicture(VideoPicture* picture);

    // Whether the packet just pending holds a picture that is only decoded to
    // be dropped and that no other picture refers to.
    bool PendingIsSkippable() const;

    bool drainRequested = false; // the last PushPacket asked for a drain
    // A start time had to be repaired: the stream's times are not trusted to
    // tell which pictures come before a seek target.
    bool timesRepaired = false;
    bool flushSent = false;      // the end of the stream went to the decoder

    // Whether a decoder of several threads may open on a thread of its own; a
    // source that sets hooks of its own on the context opens it in place.
    bool openInBackground = true;
    void FinishOpen() override;

private:
    // The threaded open under way, its result, and the context of one
    // thread opened on the same stream, taken if the threaded open fails.
    std::mutex openerLock;
    std::thread opener;
    int openerResult = 0;
    AVCodecContext* singleThreaded = nullptr;
};

} // namespace yvf
