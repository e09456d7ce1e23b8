/*
 * Turns raw RGB and YUV samples into a YV12 picture without a codec. Open maps the subtype through
 * Probe and FormatOfProbe to a format code, checks both sizes, allocates the output picture and
 * builds the converter. Decode then describes the packet's bytes as a picture of that format,
 * converts them into the one output picture and hands out its plane pointers, so the next Decode
 * overwrites what the last one delivered. Without a converter, Decode returns -1.
 */
#include "filters/yvf/FrameSource/YFrameSourceUncompressed.h"

#include "filters/yvf/ColorConverter.h"
#include "filters/yvf/VideoFilterSettings.h"

#include "platform/dshow/Guids.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/imgutils.h>
}

#include <cstdlib>
#include <new>
#include <utility>

namespace yvf {

YFrameSourceUncompressed::YFrameSourceUncompressed() {
    kind = FrameSourceUncompressed;
}

// Defaulted here and not in the header, because unique_ptr can only delete ConverterToYV12 where
// that type is complete.
YFrameSourceUncompressed::~YFrameSourceUncompressed() = default;

void YFrameSourceUncompressed::GetName(const char** name) {
    if (name) *name = "RAW";
}

int32_t YFrameSourceUncompressed::Probe(VideoFilterSettings*, const AM_MEDIA_TYPE* type) {
    if (!type) return 0;
    // Built once from the YUY2 GUID, since FOURCC subtypes differ only in Data1. HDYC orders its
    // bytes as UYVY does, so both give 3.
    static const GUID hdyc = [] {
        GUID g = MEDIASUBTYPE_YUY2;
        g.Data1 = 0x43594448; // "HDYC"
        return g;
    }();
    const GUID& s = type->subtype;
    if (s == MEDIASUBTYPE_YUY2) return 2;
    if (s == MEDIASUBTYPE_YVYU) return 5;
    if (s == hdyc) return 3;
    if (s == MEDIASUBTYPE_UYVY) return 3;
    if (s == MEDIASUBTYPE_YV12) return 1;
    if (s == MEDIASUBTYPE_I420) return 4;
    if (s == MEDIASUBTYPE_RGB32) return 1000;
    if (s == MEDIASUBTYPE_RGB24) return 100;
    if (s == MEDIASUBTYPE_RGB565) return 11;
    if (s == MEDIASUBTYPE_RGB555) return 10;
    return 0;
}

int YFrameSourceUncompressed::FormatOfProbe(int32_t probe) {
    switch (probe) {
    case 1:
        return PF_YV12;
    case 2:
        return PF_YUY2;
    case 3:
        return PF_UYVY;
    case 4:
        return PF_IYUV;
    case 5:
        return PF_YVYU;
    case 10:
        return PF_RGB555;
    case 11:
        return PF_RGB565;
    case 100:
        return PF_RGB24;
    case 1000:
        return PF_RGB32;
    default:
        return 0;
    }
}

bool YFrameSourceUncompressed::Open(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                                    int outputHeight) {
    formatCode = FormatOfProbe(Probe(settings, type));
    if (!formatCode) return false;
    const BITMAPINFOHEADER* header = BitmapHeaderOfType(type);
    // abs(INT32_MIN) would overflow, so that height is refused first. A height of -480 passes and
    // becomes 480 below.
    if (!header || header->biHeight == INT32_MIN) return false;
    const int width = header->biWidth, height = std::abs(header->biHeight);
    // Cast to unsigned, a negative width turns into a huge one, which this check refuses along
    // with zero.
    if (av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0) return false;
    if (av_image_check_size(unsigned(outputWidth), unsigned(outputHeight), 0, nullptr) < 0) return false;
    input.width = width;
    input.height = height;
    sourceHeight = header->biHeight;
    FreePicture(output);
    output.format = PF_YV12;
    // 4:2:0 keeps one chroma sample for 2x2 pixels, so both sides are rounded down to even: 853
    // becomes 852.
    output.width = outputWidth & ~1;
    output.height = outputHeight & ~1;
    AllocatePicture(output);
    if (!output.planes[0]) return false;
    try {
        // RGB rows run bottom-up when the header's height is positive.
        converter = std::make_unique<ConverterToYV12>(formatCode, width, sourceHeight);
    } catch (...) {
        converter.reset();
        return false;
    }
    return true;
}

int32_t YFrameSourceUncompressed::Decode(VideoFilterSettings*, AVPacket* packet, VideoPicture* picture, int) {
    if (!packet || !packet->data || !picture || !converter) return -1;
    VideoPicture source;
    DescribeVideoPicture(source, packet->data, input.width, input.height, input.width, formatCode);
    // A sample shorter than one picture is refused, not read past its end.
    size_t need = size_t(source.steps[0]) * size_t(input.height);
    // Planar input adds two chroma planes of half the height: with steps of 640 and 320 and 480
    // rows, 307200 + 2 * 320 * 240 = 460800 bytes.
    if (formatCode == PF_YV12 || formatCode == PF_IYUV) need += 2 * size_t(source.steps[1]) * size_t(input.height / 2);
    if (packet->size < 0 || size_t(packet->size) < need) return -1;

    VideoPicture converted = output; // the converter may list the chroma planes the other way round
    if (!converter->Process(source, converted, 0)) return -1;
    for (int p = 0; p < 3; ++p)
        picture->planes[p] = converted.planes[p], picture->steps[p] = converted.steps[p];
    if (formatCode == PF_YV12) {
        // Copied plane by plane: Y, Cr, Cb. The picture lists Y, Cb, Cr.
        std::swap(picture->planes[1], picture->planes[2]);
        std::swap(picture->steps[1], picture->steps[2]);
    }
    picture->format = PF_YV12;
    picture->width = output.width;
    picture->height = output.height;
    picture->start = packet->pts;
    // kNoTime is a marker, not a time, so no duration may be added to it.
    picture->stop = packet->pts == kNoTime ? kNoTime : packet->pts + packet->duration;
    return packet->size;
}

} // namespace yvf
