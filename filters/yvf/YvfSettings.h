#pragma once
// The video decoder filter's settings record: the part that the image filter
// chain, its stages and the GIF recorder read and update.
//
// Scalars that threads share are atomic words: the control interface writes them
// on the host's thread (under the filter's settings lock) while the streaming
// thread and the workers read them. Texts and font records are guarded by
// textLock, a leaf lock that is never held while another lock is taken.

#include "filters/yvf/IYvf.h"
#include "filters/yvf/OverlayRecords.h"
#include "common/FontStyle.h"

#include "platform/core/WinTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace yvf {

class ITextImageMaker;
class IPictureFileDecoder;

// Posts a window message; the window layer's PostMessage plugs in here.
class IMessagePoster {
public:
    virtual ~IMessagePoster() = default;
    virtual bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Capture targets of the desktop: the clipboard and the wallpaper.
class IDesktopTargets {
public:
    virtual ~IDesktopTargets() = default;
    // Takes a packed 24-bit DIB as CF_DIB; false when the clipboard cannot be had.
    virtual bool SetClipboardDib(std::vector<uint8_t> dib) = 0;
    // The client area of a full-screen window (SM_CXFULLSCREEN, SM_CYFULLSCREEN).
    virtual bool FullScreenSize(int& cx, int& cy) = 0;
    // Style 0 centre, 1 tile, else stretch; an empty path removes the wallpaper.
    virtual void SetWallpaper(const std::wstring& path, int style) = 0;
};

// Facilities of other layers that the chain calls out to; set once by the filter
// before frames flow.
struct YvfHostServices {
    std::shared_ptr<ITextImageMaker> textImageMaker;
    std::shared_ptr<IPictureFileDecoder> pictureDecoder;
    std::shared_ptr<IDesktopTargets> desktop;
    std::shared_ptr<IMessagePoster> poster;
};

enum CaptureMode : int {
    CaptureNone = 0,
    CaptureClipboard = 1,
    CaptureBmp = 2,
    CaptureJpeg = 3,
    CaptureWallpaper = 4,
    CaptureBuffer = 5,
    CaptureGif = 6,
};

template <class T> using Shared = std::atomic<T>;

struct YvfSettings {
    YvfSettings();

    float pixelAspect = 1.0f;
    Shared<int64_t> frameTime{0}; // 100-ns units
    Shared<int> ChainSingleThread{0};

    // Capture request.
    Shared<int> captureMode{CaptureNone};
    Shared<int> captureCount{0}; // -1 while a GIF is recorded
    Shared<int64_t> captureInterval{0};
    Shared<int> jpegQuality{255};
    Shared<int> wallpaperStyle{0};
    Shared<int> gifOwnSize{0};
    Shared<int> gifWidth{320};
    Shared<int> gifHeight{240};
    Shared<int64_t> gifSizeLimit{INT64_MAX}; // bytes
    Shared<uint8_t*> captureBuffer{nullptr};
    Shared<size_t> captureBufferSize{0}; // bytes the host supplied at captureBuffer
    Shared<int> captureFileNameRule{0};  // 1: local time
    Shared<int> captureWait{0};
    Shared<HWND> notifyWnd{nullptr};

    // Crop: source x, y, destination x, y, width, height.
    Shared<int> cropGeometry[6] = {0, 0, 0, 0, 0, 0};
    Shared<int> cropNeeded{0};
    Shared<uint32_t> CropSpcColor{0}; // 0x00BBGGRR colour of the bars (black)

    Shared<int> FlipSrc{0}, FlipDst{0}, MirrorSrc{0}, MirrorDst{0}, RotateSrc{0}, RotateDst{0};

    Shared<int> PostProcSizeCx{320}, PostProcSizeCy{240};
    Shared<int> PostProcQuant{10};
    Shared<int> Bright{50}, Contrast{50}, Saturation{50}, Hue{50};
    Shared<int> SoftenActive{0}, SharpenActive{0};
    Shared<int> NoiseActive{0}, NoiseValueY{127}, NoiseValueUV{0};
    Shared<int> DeinterlaceActive{0}, SourceInterlaced{0};
    Shared<int> OffetActive{0};
    Shared<int> OffsetY_X{0}, OffsetY_Y{0}, OffsetU_X{0}, OffsetU_Y{0}, OffsetV_X{0}, OffsetV_Y{0};
    Shared<int> MethodLuma{2};

    // Text layers.
    Shared<int> SubActive{1}, SubPosX{50}, SubPosY{90}, SubMarginX{2}, SubMarginY{2};
    Shared<int> SubLeftAlign{0}, SubSpaceChar{0}, SubSpaceLine{0};
    Shared<int> MsgActive{1}, MsgPosX{0}, MsgPosY{4}, MsgMarginX{1}, MsgMarginY{1}, MsgSpaceChar{0},
        MsgSpaceLine{0};
    Shared<int> WaterMarkActive{1}, WaterMarkPosX{0}, WaterMarkPosY{4}, WaterMarkMarginX{1},
        WaterMarkMarginY{1};
    Shared<int> WaterMarkSpaceChar{0}, WaterMarkSpaceLine{0};
    Shared<int> redraw[3] = {1, 1, 1}; // by text layer kind: subtitles, message, watermark
    Shared<int> mode3D{0}, sideBySide{0};

    // Texts, guarded by textLock.
    std::mutex textLock;
    std::wstring capturePath;
    std::string tagTexts[2];
    SFontStyle subFontStyle, MsgFontStyle, WaterMarkFontStyle;

    COverlayImageMgr imageOverlays;
    COverlayTextMgr textOverlays;
    COverlayGroupMgr groupOverlays;

    YvfHostServices services;

    // GIF size limit from the host's megabytes, computed in 64 bits.
    static int64_t GifLimitFromMegabytes(int megabytes) { return int64_t(megabytes) << 20; }
};

} // namespace yvf
