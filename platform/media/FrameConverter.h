#pragma once
// Turns decoded pictures into the layouts renderers take, into the caller's
// buffer (a media sample), with libswscale. Keeps its scaler between calls.

#include "platform/media/MediaTypesInfo.h"
#include "platform/media/VideoDecoder.h"

#include <cstddef>
#include <memory>

namespace vek::media {

class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Writes `frame` at its own size as `format` into `dst` (`dstSize` bytes).
    // `stride` is the bytes per row of the first plane (0: DefaultStride);
    // YV12/I420 chroma rows take stride/2, NV12's interleaved chroma the full
    // stride. RGB formats are BGR(A) byte order as in a DIB; `bottomUp` stores
    // the last row first. InvalidArgument for a buffer or stride too small.
    MediaResult Convert(const VideoFrame& frame, PictureFormat format, void* dst, size_t dstSize,
                        int stride = 0, bool bottomUp = false);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vek::media
