#pragma once
// Video decoding over libavcodec, in software only: packets in, pictures out in
// the decoder's own format. FrameConverter turns them into what renderers take.
// One thread drives a decoder at a time (the filter's streaming thread).

#include "platform/media/MediaTypesInfo.h"
#include "platform/media/Packet.h"

#include <memory>
#include <string>

struct AVFrame;

namespace vek::media {

// A decoded picture; shares the decoder's buffers by reference count, so it
// stays valid after the decoder moves on or is destroyed.
class VideoFrame {
public:
    VideoFrame();
    ~VideoFrame();
    VideoFrame(VideoFrame&&) noexcept;
    VideoFrame& operator=(VideoFrame&&) noexcept;
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    bool Empty() const;
    int Width() const;
    int Height() const;
    int PixelFormat() const;             // FFmpeg pixel format
    std::string PixelFormatName() const; // "yuv420p", ...
    const uint8_t* Plane(int i) const;   // 0..3; null past the format's planes
    int Stride(int i) const;             // bytes per row of plane i

    MediaTime pts = kNoTime; // start, in the packets' time line
    MediaTime duration = 0;  // 0 unknown
    bool keyFrame = false;
    bool interlaced = false;
    bool topFieldFirst = false;
    Rational sampleAspect; // invalid when the stream does not say

    AVFrame* Raw() const { return m_frame.get(); }

private:
    struct Free {
        void operator()(AVFrame* frame) const;
    };
    std::unique_ptr<AVFrame, Free> m_frame;
};

struct VideoDecoderOptions {
    // Decoding threads (frame and slice threading); 0 lets FFmpeg pick one per
    // core, 1 decodes on the calling thread only. More threads delay the first
    // picture by about one frame per thread.
    int threadCount = 0;
};

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // `stream` needs kind Video and a codec (codecId, codecName or fourcc);
    // extradata, width and height as the container has them. NotSupported for
    // a codec with no decoder here.
    MediaResult Open(const StreamInfo& stream, const VideoDecoderOptions& options = {});
    void Close();
    bool IsOpen() const;
    const std::string& CodecName() const;

    // Again when pictures must be taken first; InvalidData for a damaged
    // packet (the decoder goes on with the next); EndOfStream after SendEndOfStream.
    MediaResult SendPacket(const Packet& packet);
    MediaResult SendPacket(const void* data, size_t size, MediaTime pts, MediaTime dts = kNoTime,
                           MediaTime duration = 0, bool keyFrame = false);
    // Ok with a picture, Again when more input is needed, EndOfStream when drained.
    MediaResult ReceiveFrame(VideoFrame& frame);
    // No more input: the held-back pictures come out of ReceiveFrame.
    MediaResult SendEndOfStream();
    // Drops everything held (a seek); ready for new input.
    void Flush();

    std::string LastError() const { return m_lastError; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_lastError;
};

} // namespace vek::media
