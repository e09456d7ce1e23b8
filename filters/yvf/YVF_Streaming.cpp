// The streaming path: every input sample is decoded, checked against the drop
// rules and the frame-rate limit, stamped, processed by the chain, converted
// into the delivery buffer and delivered; the decoder is drained at the end
// of the stream.

#include "filters/yvf/YVF_Filter.h"

#include "subtitle/ISubtitle.h"

#include "platform/core/Time.h"
#include "platform/user/WinUser.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace yvf {

namespace {

bool DecodesWithoutInput(int kind) {
    return kind == FrameSourceSoftware || kind == FrameSourceQuickSync || kind == FrameSourceDxva2Native ||
           kind == FrameSourceDxva2CopyBack || kind == FrameSourceCuvid;
}

// Bytes a delivery buffer needs for a picture of this format and pitch.
size_t BufferBytesFor(int format, int pitch, int height) {
    const size_t rows = size_t(height);
    if (format == PF_YV12 || format == PF_IYUV || format == PF_NV12) return size_t(pitch) * rows * 3 / 2;
    return size_t(pitch) * rows;
}

} // namespace

HRESULT CYVF_Filter::Receive(IMediaSample* sample) {
    AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
    if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
    return ReceiveLoop(sample);
}

HRESULT CYVF_Filter::ReceiveLoop(IMediaSample* sample) {
    IMediaSample* in = sample;
    for (;;) {
        IMediaSample* out = nullptr;
        if (frameSource && frameSource->kind == FrameSourceDxva2Native) {
            outputFormat = PF_NV12; // the source hands over samples of its own
        } else {
            HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            if (!out) return E_UNEXPECTED;
            AM_MEDIA_TYPE* attached = nullptr;
            if (out->GetMediaType(&attached) == S_OK && attached) {
                ReadLock guard(lock);
                hr = ApplyOutputType(attached);
                DeleteMediaType(attached);
                if (FAILED(hr)) {
                    out->Release();
                    return hr;
                }
            }
        }
        HRESULT hr = TransformFrame(in, &out);
        if (!out) return FAILED(hr) ? hr : S_OK;
        out->SetSyncPoint(TRUE);
        out->SetDiscontinuity(FALSE);
        const bool decoded = pictureDecoded;
        if (hr == S_OK) hr = m_pOutput->Deliver(out);
        out->Release();
        // Collect the pictures the decoder still holds. A picture that was decoded
        // but not delivered (frame-rate limit, presentation wait) does not end the
        // collection, or a drain would lose the pictures behind it.
        if (hr == S_OK || (hr == S_FALSE && decoded)) {
            in = nullptr;
            continue;
        }
        return hr == S_FALSE ? S_OK : hr;
    }
}

HRESULT CYVF_Filter::EnsureFrameSource() {
    const int w = inputHeader.biWidth & ~1;
    const int h = (inputHeader.biHeight == INT32_MIN ? 0 : std::abs(inputHeader.biHeight)) & ~1;
    if (frameSource && frameSource->output.width == w && frameSource->output.height == h) return S_OK;
    std::unique_ptr<YFrameSource> made(
        CreateFrameSource(&settings, &inputType, inputHeader.biWidth, std::abs(inputHeader.biHeight)));
    if (!made) return E_UNEXPECTED;
    made->cancelWaits = &cancelWaits;
    frameSource = std::move(made);
    ForgetDecoderHistory();
    return S_OK;
}

namespace {
// At most this many packets are remembered for a seek ahead (a longer run
// between key frames resets the decoder as any seek did).
constexpr size_t kYvfMaxFedPackets = 4096;
} // namespace

void CYVF_Filter::ForgetDecoderHistory() {
    fedPackets.clear();
    decoderEpoch = segmentStart;
    latestTakenOut = kNoTime;
    resume = Resume::None;
    resumeCursor = 0;
}

void CYVF_Filter::ResetDecoder() {
    if (frameSource) frameSource->Reset();
    ForgetDecoderHistory();
}

void CYVF_Filter::NoteFedPacket() {
    if (packetKeyFrame) {
        // From the last key frame but one: the one a seek ahead lands on is
        // among them.
        for (size_t i = fedPackets.size(); i-- > 0;)
            if (fedPackets[i].key) {
                fedPackets.erase(fedPackets.begin(), fedPackets.begin() + ptrdiff_t(i));
                break;
            }
    }
    fedPackets.push_back(FedPacket{packetHasTime ? packet->pts : kNoTime, packetKeyFrame});
    if (fedPackets.size() > kYvfMaxFedPackets) fedPackets.pop_front();
}

bool CYVF_Filter::ResumeTakesPacket() {
    const int64_t time = packetHasTime ? packet->pts + (segmentStart - decoderEpoch) : kNoTime;
    switch (resume) {
    case Resume::Armed: {
        // The seek's first packet is the key frame the demuxer went back to:
        // one the decoder already had, or the decoder starts afresh from it.
        if (time != kNoTime && packetKeyFrame)
            for (size_t i = fedPackets.size(); i-- > 0;)
                if (fedPackets[i].key && fedPackets[i].time == time) {
                    resume = Resume::Skipping;
                    resumeCursor = i + 1;
                    return false;
                }
        WriteLock guard(lock);
        ResetDecoder();
        return true;
    }
    case Resume::Skipping:
        if (resumeCursor < fedPackets.size()) {
            if (time != kNoTime && fedPackets[resumeCursor].time == time) {
                ++resumeCursor;
                return false;
            }
            // Not the packets the decoder had: it starts afresh at the next
            // key frame rather than decode from a picture it cannot refer to.
            {
                WriteLock guard(lock);
                ResetDecoder();
            }
            resume = Resume::ToKeyFrame;
            return ResumeTakesPacket();
        }
        // Past what the decoder had: it goes on from here.
        resume = Resume::None;
        return true;
    case Resume::ToKeyFrame:
        if (!packetKeyFrame) return false;
        resume = Resume::None;
        return true;
    case Resume::None:
        break;
    }
    return true;
}

void CYVF_Filter::SampleToPacket(IMediaSample* sample) {
    av_packet_unref(packet);
    packet->data = nullptr;
    packet->size = 0;
    packet->pts = kNoTime;
    packet->dts = kNoTime;
    packet->duration = 0;
    packet->flags = 0;
    packetKeyFrame = false;
    if (sample) {
        BYTE* data = nullptr;
        const LONG length = sample->GetActualDataLength();
        if (SUCCEEDED(sample->GetPointer(&data)) && data && length > 0) {
            packet->data = data; // the decoders copy what they keep, with padding
            packet->size = length;
        }
        if (sample->IsSyncPoint() == S_OK) {
            packet->flags |= AV_PKT_FLAG_KEY;
            packetKeyFrame = true;
        }
        REFERENCE_TIME start = 0, stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        if (SUCCEEDED(timed) && timed != VFW_E_SAMPLE_TIME_NOT_SET) {
            packet->pts = start;
            int64_t d = frameDuration;
            if (lastSampleStart != kNoTime) d = std::max<int64_t>(start - lastSampleStart, 166666);
            packet->duration = d < frameDuration ? d : frameDuration;
            lastSampleStart = start;
            lastSampleStop = stop;
        }
    }
    mediaTime = -1;
    LONGLONG mediaStart = 0, mediaStop = 0;
    if (sample && sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) mediaTime = mediaStart;
    if (packet->pts == kNoTime) {
        if (lastSampleStart == kNoTime) {
            packet->duration = frameDuration;
        } else {
            packet->pts = lastSampleStart;
            const int64_t span = lastSampleStop - lastSampleStart;
            packet->duration = span > frameDuration ? span : frameDuration;
        }
    }
    packetHasTime = packet->pts != kNoTime;
}

bool CYVF_Filter::ShouldDropLateFrame(int64_t tolerance) {
    if (!settings.frameSkip || !packetHasTime || settings.captureMode != 0) return false;
    // A packet before the segment start is decoded only to reach it (an exact
    // seek starts at the key frame before its target): it is not late, and no
    // late stretch may begin there - it would hold every picture back until
    // the key frame after the target.
    if (packet->pts < 0) {
        if (packetKeyFrame) dropping = 0;
        return false;
    }
    const int64_t threshold = segmentStart + tolerance + packet->pts;
    if (hostStreamTime > threshold) {
        dropping = 1;
        return true;
    }
    if (dropping && !packetKeyFrame) return true;
    dropping = 0;
    return false;
}

HRESULT CYVF_Filter::TransformFrame(IMediaSample* in, IMediaSample** out) {
    pictureDecoded = false;
    if (!in && (!frameSource || !DecodesWithoutInput(frameSource->kind))) return S_FALSE;
    HRESULT hr = EnsureFrameSource();
    if (FAILED(hr)) return hr;
    if (chain.Configure(&settings, SIZE{chainSourceWidth, chainSourceHeight}, SIZE{outputWidth, outputHeight},
                        pixelScale))
        subtitleClock = kNoTime;
    SampleToPacket(in);
    // After a seek ahead the packets the decoder already has are passed over.
    if (resume != Resume::None && packet->data && !ResumeTakesPacket()) return S_FALSE;

    IMediaSample* own = *out;
    BYTE* buffer = nullptr;
    LONG bufferSize = 0;
    if (own) {
        own->AddRef();
        own->GetPointer(&buffer);
        bufferSize = own->GetSize();
    }
    auto notDelivered = [&] {
        if (own) own->Release();
        return S_FALSE;
    };
    const int kind = frameSource->kind;

    // Decode straight into the delivery buffer when nothing has to be processed.
    // The buffer must hold the whole picture and the decoder's picture must fit it.
    const bool fits = buffer && outputStride >= outputWidth && outputWidth >= chainSourceWidth &&
                      outputHeight >= chainSourceHeight && bufferSize > 0 &&
                      size_t(bufferSize) >= BufferBytesFor(PF_YV12, outputStride, outputHeight);
    const bool direct =
        kind == FrameSourceDxva2Native ||
        (fits && !settings.ChainSingleThread && !chain.HasActiveStages(settings.frameTime) && outputFormat == PF_YV12 &&
         (kind == FrameSourceSoftware || kind == FrameSourceQuickSync || kind == FrameSourceDxva2CopyBack ||
          kind == FrameSourceCuvid));
    VideoPicture picture;
    if (direct && buffer) {
        DescribeVideoPicture(picture, buffer, outputWidth, outputHeight, outputStride, outputFormat);
    } else {
        InitPicture(picture);
    }

    if (resync) {
        if (resyncCount < 300) {
            ++resyncCount;
        } else {
            resync = 0;
            resyncCount = 0;
            if (ShouldDropLateFrame(10000000)) return notDelivered();
        }
    } else if (ShouldDropLateFrame(10000000)) {
        return notDelivered();
    }

    // Pictures before the segment start (the decoding up to an exact seek's
    // target) and those the frame-rate limit passes over are dropped below: the
    // source need not copy them. Without a packet time the picture's time is
    // made up afterwards, so nothing can be told beforehand.
    // The decoder counts from the segment start at its last reset (it may have
    // gone on across seeks ahead): its times are moved onto that clock and back.
    const int64_t clockOffset = segmentStart - decoderEpoch;
    frameSource->dropBefore =
        packetHasTime ? (nextFrameTime != kNoTime ? std::max<int64_t>(0, nextFrameTime) : 0) + clockOffset
                      : kNoTime;
    if (packetHasTime) packet->pts += clockOffset;
    if (packet->data) NoteFedPacket();
    const int32_t decoded = frameSource->Decode(&settings, packet, &picture, draining);
    if (packetHasTime) packet->pts -= clockOffset;
    if (decoded < 0) return notDelivered();
    pictureDecoded = true;
    if (picture.start != kNoTime) {
        if (latestTakenOut == kNoTime || picture.start > latestTakenOut) latestTakenOut = picture.start;
        picture.start -= clockOffset;
    } else {
        latestTakenOut = INT64_MAX; // a picture of no known time: no seek counts as ahead of it
    }
    if (picture.stop != kNoTime) picture.stop -= clockOffset;

    if (settings.captureMode > 0 && settings.captureWait &&
        segmentStart + picture.start < hostPresentationTime + previousSegmentStart)
        return notDelivered();

    if ((settings.SourceInterlaced != 0) != chain.DeinterlaceEnabled()) chain.UpdateDeinterlace(&settings);

    if (kind == FrameSourceDxva2Native && !*out) {
        auto* sample = reinterpret_cast<IMediaSample*>(picture.planes[2]);
        if (!sample) return notDelivered();
        sample->AddRef(); // the caller's
        sample->AddRef(); // this call's
        *out = sample;
        own = sample;
    }
    if (!own) return S_FALSE;

    if (!packetHasTime) {
        picture.start = previousFrameEnd;
        picture.stop = previousFrameEnd + packet->duration;
    }
    previousFrameEnd = picture.stop;

    if (picture.start < 0 || (nextFrameTime != kNoTime && picture.start < nextFrameTime)) return notDelivered();
    if (nextFrameTime == kNoTime) nextFrameTime = picture.start;
    nextFrameTime += frameInterval;

    if (settings.notifyWnd) NotifyFrameRate(mediaTime, segmentStart + picture.start, picture.stop - picture.start);
    UpdateOverlays(picture.start);
    if (!direct) {
        // A picture that cannot be converted into the buffer is not delivered.
        if (!buffer || !CopyToOutput(picture, buffer, bufferSize)) return notDelivered();
    } else if (kind != FrameSourceDxva2Native && buffer && chain.HasActiveStages(settings.frameTime)) {
        // Decoding went straight into the buffer on the last frame's overlays;
        // this frame's (a cue that begins on it) are drawn on it now, through
        // a copy the chain makes of the decoded planes (Cr before Cb in the
        // buffer, Cb before Cr in the chain).
        VideoPicture decoded = picture;
        std::swap(decoded.planes[1], decoded.planes[2]);
        std::swap(decoded.steps[1], decoded.steps[2]);
        if (!CopyToOutput(decoded, buffer, bufferSize)) return notDelivered();
    }
    REFERENCE_TIME start = picture.start, stop = picture.stop;
    own->SetTime(&start, &stop);
    if (buffer && outputFormat) {
        const size_t bytes = BufferBytesFor(outputFormat, PackedRowBytes(outputFormat, outputStride), outputHeight);
        own->SetActualDataLength(static_cast<LONG>(std::min<size_t>(bytes, size_t(std::max<LONG>(bufferSize, 0)))));
    }
    own->Release();
    return S_OK;
}

bool CYVF_Filter::CopyToOutput(VideoPicture& picture, BYTE* buffer, LONG bufferSize) {
    if (!converter || !outputFormat) return false;
    // The sample must hold stride x height of the output format.
    const int pitch = PackedRowBytes(outputFormat, outputStride);
    if (bufferSize <= 0 || size_t(bufferSize) < BufferBytesFor(outputFormat, pitch, outputHeight)) return false;
    uint8_t* outPlanes[3] = {};
    int outSteps[3] = {};
    chain.ProcessFrame(&settings, picture.planes, picture.steps, outPlanes, outSteps);
    if (!outPlanes[0]) return false;
    if (outPlanes[0] == buffer) return true; // the planes lie in the buffer already, untouched
    VideoPicture target;
    DescribeVideoPicture(target, buffer, outputWidth, outputHeight, outputStride, outputFormat);
    // The chain lists Y, Cb, Cr; a YV12 picture lists Y, Cr, Cb.
    VideoPicture source;
    source.format = PF_YV12;
    source.width = outputWidth;
    source.height = outputHeight;
    source.planes[0] = outPlanes[0], source.steps[0] = outSteps[0];
    source.planes[1] = outPlanes[2], source.steps[1] = outSteps[2];
    source.planes[2] = outPlanes[1], source.steps[2] = outSteps[1];
    return converter->Process(source, target, 0);
}

void CYVF_Filter::UpdateOverlays(int64_t start) {
    // A segment's first picture (start 0) has its time as every other does.
    if (start >= 0) {
        settings.frameTime = segmentStart + start;
        std::shared_lock<std::shared_mutex> guard(subtitleLock);
        if (subtitle && settings.SubActive) {
            if (subtitleClock == kNoTime) {
                const int mx = static_cast<int>(std::floor(double(outputWidth) * settings.SubMarginX / 100.0 + 0.5));
                const int my = static_cast<int>(std::floor(double(outputHeight) * settings.SubMarginY / 100.0 + 0.5));
                subtitle->SetFrameSize(outputWidth - 2 * mx, outputHeight - 2 * my);
            }
            RenderSubtitle(settings.frameTime);
        } else if (subPicProvider && settings.SubActive) {
            RenderSubPicEntry(settings.frameTime);
        }
    }
    std::wstring message, watermark;
    bool hasMessage = false, hasWatermark = false;
    {
        std::lock_guard<std::mutex> guard(textLock);
        if (messageText && settings.MsgActive) message = messageText.get(), hasMessage = true;
        if (waterMarkText && settings.WaterMarkActive) watermark = waterMarkText.get(), hasWatermark = true;
    }
    chain.SetMessageImage(hasMessage ? message.c_str() : nullptr);
    chain.SetWaterMarkImage(hasWatermark ? watermark.c_str() : nullptr);
}

void CYVF_Filter::RenderSubtitle(int64_t time) {
    const int64_t clock = subtitleClock;
    // A picture holds until its stop: the frame at the stop itself is past the cue.
    if (clock != kNoTime && time < clock) return;
    if (!settings.SubActive) {
        chain.SetSubtitleImage(nullptr, nullptr);
        return;
    }
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    int64_t cueStart = 0, cueStop = 0;
    const int result = subtitle->Render(time, &header, &bits, &cueStart, &cueStop, pixelScale);
    if (result == RenderNewPicture) {
        if (cueStop == clock) return;
        subtitleClock = cueStop;
        chain.SetSubtitleImage(&header, bits);
        chain.PrepareSubtitleNow();
    } else if (result == RenderNothing || result == RenderFinished) {
        chain.SetSubtitleImage(nullptr, nullptr);
    } else if (result == RenderUnchanged && clock == kNoTime) {
        // The track's last picture is still right, but since a new segment or
        // layout the chain's copy is gone, or was laid for a time the segment
        // has left behind (a seek back would hide it until then): it is laid
        // again for this frame.
        subtitleClock = time;
        chain.RelaySubtitleNow();
    }
}

int32_t CYVF_Filter::FrameNumberFromTime(int64_t t, int64_t d) {
    if (inputFrameRate > 0.0) return static_cast<int32_t>(std::floor(double(t) * inputFrameRate / 10000000.0 + 0.5));
    if (d > 0) {
        const int32_t d32 = static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
        minFrameDuration = std::min(minFrameDuration, d32);
        maxFrameDuration = std::max(maxFrameDuration, d32);
        const int64_t mean = (int64_t(minFrameDuration) + int64_t(maxFrameDuration)) / 2;
        return mean > 0 ? static_cast<int32_t>(t / mean) : 0;
    }
    return 0;
}

void CYVF_Filter::NotifyFrameRate(int64_t media, int64_t streamTime, int64_t duration) {
    ++frameCounter;
    const int32_t number =
        media >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(media)) : FrameNumberFromTime(streamTime, duration);
    int32_t rate = 0;
    {
        std::lock_guard<std::mutex> guard(infoLock);
        if (frameCounter % 10 == 0) {
            const int32_t clock = static_cast<int32_t>(GetTickCount());
            if (clock != lastRateClock) {
                videoInfo.measuredFrameRate = 10000000 / (clock - lastRateClock);
                lastRateClock = clock;
            }
        }
        videoInfo.frameNumber = number;
        rate = videoInfo.measuredFrameRate;
    }
    PostMessageW(settings.notifyWnd, WM_YVF_FRAMERATE, static_cast<WPARAM>(rate), static_cast<LPARAM>(number));
}

HRESULT CYVF_Filter::EndOfStream() {
    draining = 1;
    ReceiveLoop(nullptr);
    draining = 0;
    return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CYVF_Filter::BeginFlush() {
    cancelWaits = true;
    return CTransformFilter::BeginFlush();
}

STDMETHODIMP CYVF_Filter::Stop() {
    cancelWaits = true; // a decoder waiting for a surface lets the streaming thread go
    return CTransformFilter::Stop();
}

STDMETHODIMP CYVF_Filter::Pause() {
    cancelWaits = false;
    return CTransformFilter::Pause();
}

HRESULT CYVF_Filter::EndFlush() {
    cancelWaits = false;
    resync = 1;
    resyncCount = 0;
    return CTransformFilter::EndFlush();
}

HRESULT CYVF_Filter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    {
        WriteLock guard(lock);
        previousSegmentStart = segmentStart;
        segmentStart = start;
        nextFrameTime = kNoTime;
        lastSampleStart = kNoTime;
        lastSampleStop = kNoTime;
        subtitleClock = kNoTime;
        settings.frameTime = -1;
        previousFrameEnd = 0;
        // A seek ahead of every picture the decoder has given out, at the
        // normal rate, need not reset it (a reset drops the pictures it is
        // working on and all its tables): the demuxer starts again at the key
        // frame before the target, the packets the decoder already has are
        // passed over (ResumeTakesPacket), and it goes on where it was, as
        // playing on would, while the pictures before the target are dropped.
        bool timed = true;
        for (const FedPacket& fed : fedPackets)
            timed = timed && fed.time != kNoTime;
        const bool ahead = frameSource && frameSource->CanResume() && !fedPackets.empty() && timed &&
                           rate == 1.0 && segmentRate == 1.0 &&
                           (latestTakenOut == kNoTime || start - decoderEpoch > latestTakenOut);
        segmentRate = rate;
        if (ahead)
            resume = Resume::Armed;
        else
            ResetDecoder();
    }
    return CTransformFilter::NewSegment(start, stop, rate);
}

} // namespace yvf
