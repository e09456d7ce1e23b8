#pragma once
// Picture buffers for FFmpeg's software video decoders. FFmpeg's own pool
// zero-fills every new picture (a 1080p picture is 3 MB) before the decoder
// writes all of it; the first pictures of a file are all new ones, and with
// frame threads several are made before the first one comes out. Planes of a
// page and more are mapped straight from the system here, which hands them
// out already zeroed, so nothing is filled twice; smaller planes come from
// FFmpeg's zeroed allocator as before.

#include <memory>

struct AVCodec;
struct AVCodecContext;

namespace vek::media {

class DecoderPictureBuffers {
public:
    DecoderPictureBuffers();
    ~DecoderPictureBuffers();
    DecoderPictureBuffers(const DecoderPictureBuffers&) = delete;
    DecoderPictureBuffers& operator=(const DecoderPictureBuffers&) = delete;

    // Makes `context` take its pictures from here (before avcodec_open2 with
    // `codec`; a decoder that cannot take outside buffers keeps FFmpeg's). This
    // object must outlive the context's decoding; pictures already handed out
    // stay valid after both are gone.
    void Attach(AVCodecContext* context, const AVCodec* codec);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vek::media
