#pragma once
// The video decoder filter's settings record: every value the host sets through
// IYvf. It extends the part that the image chain reads (YvfSettings) with the
// crop and resize geometry, the decoder choices, the capture tags and the text
// drawing surface.
//
// Scalars are atomic words, so that the streaming thread, which reads them
// without the filter's settings lock, never sees a value half written. Writers
// hold the filter's lock for writing. The codec list has its own small lock.

#include "filters/yvf/YvfSettings.h"

#include "platform/core/WinTypes.h"
#include "platform/gdi/WinGdi.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace yvf {

struct VideoFilterSettings : YvfSettings {
    VideoFilterSettings();
    ~VideoFilterSettings();
    VideoFilterSettings(const VideoFilterSettings&) = delete;
    VideoFilterSettings& operator=(const VideoFilterSettings&) = delete;

    // The frame's stream time for the subtitle and overlay layers is the chain's
    // frameTime (-1 after each new segment).

    // Text drawing surface: a memory device context with a 32-bit DIB section
    // of the size the start of streaming gives (SetOverlaySurfaceSize), made
    // when it is first asked for (OverlaySurface): a 1080p stream's surface
    // is 8 MB that nothing in the player draws on.
    HDC drawDC = nullptr;
    HBITMAP drawBitmap = nullptr;
    BITMAP drawBitmapInfo{};
    int overlayWidth = 0, overlayHeight = 0;

    Shared<double> fpsLimit{0.0};

    // Capture tags: the first two texts are the EXIF Make and Model/Software.
    Shared<int> tagged{0};
    std::string tagExtra[2]; // kept, never written (textLock)
    std::wstring tagWideText; // (textLock)

    // Crop.
    Shared<int> cropMethod{0};
    Shared<int> cropSubMethod{0};
    Shared<double> cropRatio{4.0 / 3.0};
    Shared<int> cropImgPos{50};
    Shared<int> cropLeft{0}, cropRight{0}, cropTop{0}, cropBottom{0};

    Shared<int> msgAuxFlag{0};
    Shared<int> softenValue{127};
    Shared<int> sharpenValue{127};

    // Resize.
    Shared<int> resizeActive{0};
    Shared<int> resizeIfMethod{0};
    Shared<int> resizeIfWidth{384}, resizeIfHeight{288};
    Shared<int> resizeNewMethod{1};
    Shared<int> resizeNewRate{200};
    Shared<int> resizeNewWidth{640}, resizeNewHeight{480};
    Shared<int> displayRatioX{0}, displayRatioY{0};
    Shared<int> cropResetOnAspect{0};
    Shared<int> resizeKeepRate{0};

    Shared<int> pictureAspectX{0}, pictureAspectY{0};
    Shared<int> frameBufferNum{1};
    Shared<int> frameSkip{0};
    Shared<int> supportedCodecs{-1};
    std::array<Shared<int32_t>, 8> hwDecoderWords{};
    Shared<int> outputMode{0};
    Shared<int> dmoWrapper{0};
    Shared<int> enableMT{1};
    Shared<int> subtitle3DLayout{1}; // the chain's sideBySide follows it
    Shared<int> timeValue{0};
    Shared<int64_t> timeA{0}, timeB{0};

    // The excluded-codec list (default: the single value 0).
    std::vector<int> CodecList();
    void SetCodecList(std::vector<int> list);
    // The list edit of IYvf::setSupportedCodecsVector.
    void EditCodecList(bool remove, const std::vector<int>& values);

    // Replaces the text drawing surface by one of this size: 32-bit, bottom-up,
    // filled with opaque black. The new bitmap, null when it cannot be made.
    HBITMAP CreateOverlaySurface(int width, int height);
    void ReleaseOverlaySurface();
    // Releases the surface and keeps the size the next one is made at (none
    // for a size of 0).
    void SetOverlaySurfaceSize(int width, int height);
    // The surface of the kept size, made now when there is none; null without
    // a size or when it cannot be made.
    HBITMAP OverlaySurface();

    // The crop step: (w, h) becomes the size of the output frame after it; with
    // apply the source rectangle and destination position are stored for the
    // crop stage. cropNeeded is recomputed on every call.
    void ComputeCropRect(int* width, int* height, bool apply);
    // The resize and rotation steps.
    void ComputeResizedSize(int* width, int* height);

private:
    std::mutex codecListLock;
    std::vector<int> codecList{0};
};

} // namespace yvf
