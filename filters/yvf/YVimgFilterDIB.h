#pragma once
// Frame capture: the finished picture as a 24-bit DIB to the clipboard, BMP or
// JPEG files, the wallpaper, the host's buffer or an animated GIF.

#include "filters/yvf/ColorConverter.h"
#include "filters/yvf/GifEncoder.h"
#include "filters/yvf/VideoProcessor.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace yvf {

struct YvfSettings;

class YVimgFilterDIB : public VideoProcessor {
public:
    YVimgFilterDIB(YvfSettings* settings, int width, int height);
    ~YVimgFilterDIB() override;

    // Reads in only; returns true whether or not it captured.
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;
    bool WouldWrite(int64_t) override { return false; }

    // A packed 24-bit DIB of the picture (header then rows), top-down unless
    // bottomUp; height is the DIB height (the picture is centred in it).
    bool MakeCaptureDib(const Picture& in, int dibHeight, bool bottomUp, std::vector<uint8_t>& dib);
    // File name of a capture: the path itself when it already has the
    // extension, else with the local time (rule 1) or the frame time appended.
    static std::wstring CaptureFileName(const std::wstring& path, const std::wstring& extension, int rule,
                                        int64_t frameTime, const std::tm& local, int milliseconds);
    static std::wstring GifFileName(const std::wstring& path, const std::tm& local);

    CGIFEncoder* Gif() { return gif.get(); }
    int64_t LastCapture() const { return lastCapture; }

    // The local time of a capture; replaceable for tests.
    std::function<void(std::tm& local, int& milliseconds)> clock;

private:
    void Deliver(int mode, std::vector<uint8_t>& dib, int64_t frameTime);
    void GifStep(const Picture& in);

    YvfSettings* settings;
    int64_t lastCapture = INT64_MIN;
    std::unique_ptr<CGIFEncoder> gif;
    std::unique_ptr<ConverterFromYV12> topDown, bottomUpConverter;
};

} // namespace yvf
