#pragma once
// A hardware decoder on trial. Until it hands out its first picture, the
// packets it is given are kept; when it gives up, or takes more packets (or
// bytes) than any working device holds back before a picture, the software
// decoder replaces it and is given the kept packets again, so that the
// pictures from the start of the stream are not lost. A device that opens and
// never decodes (a Quick Sync session without its display) costs a moment at
// the start instead of the whole video.

#include "filters/yvf/FrameSource/YFrameSource.h"

#include "platform/dshow/MediaType.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace yvf {

class HardwareFallbackSource : public YFrameSource {
public:
    // More than a working device holds back: H.264 reorders at most 16
    // pictures, and the CUVID parser shows its fifth picture at the latest.
    static constexpr size_t kTrialPackets = 32;
    static constexpr size_t kTrialBytes = size_t(64) << 20;

    explicit HardwareFallbackSource(std::unique_ptr<Decoder> hardware);
    ~HardwareFallbackSource() override;

    bool Open(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
              int outputHeight) override;
    int32_t Decode(VideoFilterSettings* settings, AVPacket* packet, VideoPicture* picture,
                   int drain) override;
    void Reset() override;
    bool CanResume() const override;
    void GetName(const char** name) override;
    HRESULT CreateAllocator(IMemAllocator** allocator) override;
    bool CompleteConnect(IPin* receivePin) override;
    int32_t GetExtraBufferCount() override;
    int32_t Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) override;

private:
    struct KeptPacket {
        std::vector<uint8_t> data;
        int64_t pts = 0, dts = 0, duration = 0;
        int flags = 0;
    };
    static KeptPacket Keep(const AVPacket* packet);
    bool FallBack(VideoFilterSettings* settings);
    int32_t DecodeInSoftware(VideoFilterSettings* settings, AVPacket* packet, VideoPicture* picture,
                             int drain);
    void PassDown();
    void TakeUp();

    Decoder* hardware_ = nullptr; // current_ while it is the hardware decoder
    std::unique_ptr<YFrameSource> current_;
    CMediaType type_;
    int outputWidth_ = 0, outputHeight_ = 0;
    bool decodedOnce_ = false;
    size_t fedWithoutPicture_ = 0;
    // Packets of the trial (since the last reset), and those the software
    // decoder is still to be given.
    std::deque<KeptPacket> kept_, replay_;
    size_t keptBytes_ = 0;
};

} // namespace yvf
