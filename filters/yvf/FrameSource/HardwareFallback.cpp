#include "filters/yvf/FrameSource/HardwareFallback.h"

#include "filters/yvf/FrameSource/YFrameSourceYVC.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <utility>

namespace yvf {

HardwareFallbackSource::HardwareFallbackSource(std::unique_ptr<Decoder> hardware)
    : hardware_(hardware.get()) {
    current_ = std::move(hardware);
    if (current_) kind = current_->kind;
}

HardwareFallbackSource::~HardwareFallbackSource() = default;

bool HardwareFallbackSource::Open(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                                  int outputHeight) {
    if (!current_ || !type) return false;
    type_ = *type;
    outputWidth_ = outputWidth;
    outputHeight_ = outputHeight;
    PassDown();
    const bool opened = current_->Open(settings, type, outputWidth, outputHeight);
    TakeUp();
    return opened;
}

HardwareFallbackSource::KeptPacket HardwareFallbackSource::Keep(const AVPacket* packet) {
    KeptPacket k;
    k.data.assign(packet->data, packet->data + packet->size);
    k.pts = packet->pts;
    k.dts = packet->dts;
    k.duration = packet->duration;
    k.flags = packet->flags;
    return k;
}

void HardwareFallbackSource::PassDown() {
    current_->dropBefore = dropBefore;
    current_->cancelWaits = cancelWaits;
}

// The filter reads the kind and the sizes of the source it holds.
void HardwareFallbackSource::TakeUp() {
    kind = current_->kind;
    input.format = current_->input.format;
    input.width = current_->input.width;
    input.height = current_->input.height;
    output.format = current_->output.format;
    output.width = current_->output.width;
    output.height = current_->output.height;
}

int32_t HardwareFallbackSource::Decode(VideoFilterSettings* settings, AVPacket* packet, VideoPicture* picture,
                                       int drain) {
    if (!current_) return -1;
    PassDown();
    if (!hardware_) return DecodeInSoftware(settings, packet, picture, drain);

    const bool hasData = packet && packet->data && packet->size > 0;
    if (hasData && !decodedOnce_) {
        kept_.push_back(Keep(packet));
        keptBytes_ += kept_.back().data.size();
        ++fedWithoutPicture_;
    }
    const int32_t decoded = current_->Decode(settings, packet, picture, drain);
    if (decoded >= 0) {
        decodedOnce_ = true;
        kept_.clear();
        keptBytes_ = 0;
        TakeUp();
        return decoded;
    }
    // The end of a stream shorter than the trial ends the trial too.
    const bool trialOver = !decodedOnce_ && (fedWithoutPicture_ >= kTrialPackets ||
                                             keptBytes_ >= kTrialBytes || (drain && !kept_.empty()));
    if (!hardware_->gaveUp && !trialOver) return decoded;

    // Before its first picture the device is given up with everything it was
    // given; later only this packet goes on to the software decoder, which
    // finds its footing at the next key frame.
    std::deque<KeptPacket> again;
    if (!decodedOnce_)
        again = std::move(kept_);
    else if (hasData)
        again.push_back(Keep(packet));
    kept_.clear();
    keptBytes_ = 0;
    if (!FallBack(settings)) return -1;
    replay_ = std::move(again);
    return DecodeInSoftware(settings, nullptr, picture, drain);
}

bool HardwareFallbackSource::FallBack(VideoFilterSettings* settings) {
    auto software = std::make_unique<YFrameSourceYVC>();
    software->dropBefore = dropBefore;
    software->cancelWaits = cancelWaits;
    const bool opened = software->Open(settings, &type_, outputWidth_, outputHeight_);
    hardware_ = nullptr;
    // The device's session and buffers go now, opened or not.
    current_ = std::move(software);
    TakeUp();
    if (!opened) {
        current_.reset();
        return false;
    }
    return true;
}

// The packets still to replay go first, up to the one that gives a picture:
// a call hands out at most one, and the filter calls again without input
// while pictures come, so the replay is done within the packet that began it.
int32_t HardwareFallbackSource::DecodeInSoftware(VideoFilterSettings* settings, AVPacket* packet,
                                                 VideoPicture* picture, int drain) {
    if (replay_.empty()) {
        const int32_t decoded = current_->Decode(settings, packet, picture, drain);
        TakeUp();
        return decoded;
    }
    if (packet && packet->data && packet->size > 0) replay_.push_back(Keep(packet));
    AVPacket* next = av_packet_alloc();
    if (!next) return -1;
    int32_t decoded = -1;
    while (!replay_.empty() && decoded < 0) {
        KeptPacket k = std::move(replay_.front());
        replay_.pop_front();
        next->data = k.data.data();
        next->size = int(k.data.size());
        next->pts = k.pts;
        next->dts = k.dts;
        next->duration = k.duration;
        next->flags = k.flags;
        decoded = current_->Decode(settings, next, picture, 0);
    }
    av_packet_free(&next); // the data was the kept packet's
    if (decoded < 0 && drain) {
        AVPacket* empty = av_packet_alloc();
        if (empty) {
            empty->pts = empty->dts = kNoTime;
            decoded = current_->Decode(settings, empty, picture, drain);
            av_packet_free(&empty);
        }
    }
    TakeUp();
    return decoded;
}

void HardwareFallbackSource::Reset() {
    kept_.clear();
    replay_.clear();
    keptBytes_ = 0;
    if (current_) current_->Reset();
}

bool HardwareFallbackSource::CanResume() const {
    return current_ && replay_.empty() && kept_.empty() && current_->CanResume();
}

void HardwareFallbackSource::GetName(const char** name) {
    if (current_)
        current_->GetName(name);
    else
        YFrameSource::GetName(name);
}

HRESULT HardwareFallbackSource::CreateAllocator(IMemAllocator** allocator) {
    return current_ ? current_->CreateAllocator(allocator) : YFrameSource::CreateAllocator(allocator);
}

bool HardwareFallbackSource::CompleteConnect(IPin* receivePin) {
    return current_ ? current_->CompleteConnect(receivePin) : false;
}

int32_t HardwareFallbackSource::GetExtraBufferCount() {
    return current_ ? current_->GetExtraBufferCount() : YFrameSource::GetExtraBufferCount();
}

int32_t HardwareFallbackSource::Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) {
    return current_ ? current_->Probe(settings, type) : 0;
}

} // namespace yvf
