#pragma once
// Uncompressed RGB and YUV input, converted sample by sample into the source's
// YV12 picture.

#include "filters/yvf/FrameSource/YFrameSource.h"

#include <memory>

namespace yvf {

class ConverterToYV12;

class YFrameSourceUncompressed : public YFrameSource {
public:
    YFrameSourceUncompressed();
    ~YFrameSourceUncompressed() override;

    bool Open(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
              int outputHeight) override;
    int32_t Decode(VideoFilterSettings* settings, AVPacket* packet, VideoPicture* picture, int drain) override;
    void GetName(const char** name) override;
    // 1 YV12, 2 YUY2, 3 UYVY and HDYC, 4 I420, 5 YVYU, 10 RGB555, 11 RGB565,
    // 100 RGB24, 1000 RGB32; 0 for other subtypes.
    int32_t Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) override;

    // The picture format of a probe result, 0 for none.
    static int FormatOfProbe(int32_t probe);

    std::unique_ptr<ConverterToYV12> converter;
    int formatCode = 0;

private:
    int sourceHeight = 0; // signed: RGB rows run bottom-up when positive
};

} // namespace yvf
