#pragma once
// Audio decoding over libavcodec into interleaved PCM (16-bit integer or
// 32-bit float), converted with libswresample to a channel count and rate of
// the caller's choice. The output format is fixed from the first decoded
// frame on, so a stream that changes its layout midway still delivers one
// format. One thread drives a decoder at a time.

#include "platform/media/MediaTypesInfo.h"
#include "platform/media/Packet.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vek::media {

struct AudioFrame {
    AudioFormat format;
    std::vector<uint8_t> data; // interleaved samples
    int64_t frames = 0;        // samples per channel
    MediaTime pts = kNoTime;   // time of the first sample
    MediaTime duration = 0;
};

struct AudioDecoderOptions {
    SampleType sampleType = SampleType::S16;
    int channels = 0;         // 0: the stream's own count
    uint64_t channelMask = 0; // speaker bits for `channels`; 0: the usual layout for the count
    int sampleRate = 0;       // 0: the stream's own rate
};

class AudioDecoder {
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // `stream` needs kind Audio and a codec; extradata, channels, sample rate,
    // block align and bits per sample as the container has them.
    MediaResult Open(const StreamInfo& stream, const AudioDecoderOptions& options = {});
    void Close();
    bool IsOpen() const;
    const std::string& CodecName() const;
    // The format frames come in: known after Open when the options or the
    // stream give count and rate; fixed by the first frame otherwise.
    AudioFormat OutputFormat() const;

    MediaResult SendPacket(const Packet& packet);
    MediaResult SendPacket(const void* data, size_t size, MediaTime pts, MediaTime duration = 0);
    // Ok with samples, Again when more input is needed, EndOfStream when drained.
    MediaResult ReceiveFrame(AudioFrame& frame);
    MediaResult SendEndOfStream();
    void Flush();

    std::string LastError() const { return m_lastError; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_lastError;
};

} // namespace vek::media
