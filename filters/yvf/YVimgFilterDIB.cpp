/*
 * Turns decoded YV12 pictures into 24-bit DIBs while a capture is asked for and hands them to the
 * clipboard, a file, the wallpaper, a host buffer or a GIF encoder. Process looks at each frame,
 * lets through those outside the waiting interval and sends GIF recording to GifStep; other modes
 * go through MakeCaptureDib and then Deliver. The request lives in the shared settings, where
 * captureMode, captureCount and captureWait are also changed from here as it runs down. Texts in
 * the settings are copied under textLock.
 */
#include "filters/yvf/YVimgFilterDIB.h"

#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/YvfSettings.h"

#include <chrono>
#include <atomic>
#include <cstring>
#include <cwctype>

namespace yvf {

namespace {

// Default for the clock member. localtime_r fills the caller's struct, so no static buffer is
// shared between threads.
void LocalNow(std::tm& local, int& milliseconds) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    localtime_r(&t, &local);
    milliseconds =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
}

// Pads to at least the given width and never cuts: 7 at width 2 gives "07". The sign is not
// counted, so -5 at width 3 gives "-005".
std::wstring Pad(long long value, int width) {
    std::wstring digits = std::to_wstring(value < 0 ? -value : value);
    if (digits.size() < size_t(width)) digits.insert(0, size_t(width) - digits.size(), L'0');
    return value < 0 ? L"-" + digits : digits;
}

// The extension is passed with its dot, and case is ignored. A dot before the last slash belongs
// to a folder, so "/a.b/shot" has no extension.
bool SameExtension(const std::wstring& path, const std::wstring& extension) {
    size_t dot = path.rfind(L'.');
    size_t slash = path.rfind(L'/');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return false;
    std::wstring own = path.substr(dot);
    if (own.size() != extension.size()) return false;
    for (size_t i = 0; i < own.size(); ++i)
        if (std::towlower(own[i]) != std::towlower(extension[i])) return false;
    return true;
}

// Tests against the limits before adding, because signed overflow is undefined in C++.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

} // namespace

YVimgFilterDIB::YVimgFilterDIB(YvfSettings* settings, int width, int height)
    : VideoProcessor(width, height, PF_YV12, 15, false), clock(LocalNow), settings(settings) {}

YVimgFilterDIB::~YVimgFilterDIB() = default;

// A path that already has the extension is used as it stands, so successive captures get the same
// name. Rule 1 appends the local time, such as "_20240305_140709.042"; otherwise the frame time in
// milliseconds is used, so 123450000 becomes "_000012345".
std::wstring YVimgFilterDIB::CaptureFileName(const std::wstring& path, const std::wstring& extension,
                                             int rule, int64_t frameTime, const std::tm& t, int ms) {
    if (SameExtension(path, extension)) return path;
    if (rule == 1)
        return path + L"_" + Pad(t.tm_year + 1900, 4) + Pad(t.tm_mon + 1, 2) + Pad(t.tm_mday, 2) + L"_" +
               Pad(t.tm_hour, 2) + Pad(t.tm_min, 2) + Pad(t.tm_sec, 2) + L"." + Pad(ms, 3) + extension;
    return path + L"_" + Pad(frameTime / 10000, 9) + extension;
}

std::wstring YVimgFilterDIB::GifFileName(const std::wstring& path, const std::tm& t) {
    return path + L"_" + Pad(t.tm_year + 1900, 4) + Pad(t.tm_mon + 1, 2) + Pad(t.tm_mday, 2) + L"_" +
           Pad(t.tm_hour, 2) + Pad(t.tm_min, 2) + Pad(t.tm_sec, 2) + L".gif";
}

// Builds header and pixels in one block. dibHeight may exceed the picture's height but not be
// smaller. The contents of dib count only when the result is true.
bool YVimgFilterDIB::MakeCaptureDib(const Picture& in, int dibHeight, bool bottomUp,
                                    std::vector<uint8_t>& dib) {
    int w = in.width > 0 ? in.width : picture.width, h = in.height > 0 ? in.height : picture.height;
    if (w <= 0 || h <= 0 || dibHeight < h || !in.planes[0] || !in.planes[1] || !in.planes[2]) return false;
    size_t rowBytes = size_t(PackedRowBytes(PF_RGB24, w));
    size_t imageBytes = rowBytes * size_t(dibHeight);
    try {
        dib.assign(sizeof(BITMAPINFOHEADER) + imageBytes, 0);
        // One converter for each row order is kept for later frames and replaced when its size
        // differs from the picture's.
        auto& converter = bottomUp ? bottomUpConverter : topDown;
        if (!converter || converter->other.width != w || converter->other.height != h)
            converter = std::make_unique<ConverterFromYV12>(PF_RGB24, w, bottomUp ? h : -h);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = w;
        // A negative height marks the rows of a DIB as top-down.
        header.biHeight = bottomUp ? dibHeight : -dibHeight;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(imageBytes);
        std::memcpy(dib.data(), &header, sizeof header);
        // The picture sits in the middle rows of a taller DIB (the rest stays black).
        int topRow = (dibHeight - h) / 2;
        uint8_t* pixels = dib.data() + sizeof header;
        // Bottom-up memory starts with the lowest row, so the rows below the picture are skipped.
        // With 480 rows in 485, topRow is 2 and the bottom-up offset is 485 - 2 - 480 = 3.
        uint8_t* area = pixels + rowBytes * size_t(bottomUp ? dibHeight - topRow - h : topRow);
        Picture dst = DescribeBuffer(PF_RGB24, area, w, h, int(rowBytes));
        Picture src = in; // listed Y, Cr, Cb for the converter
        // Swapped in the copy, so the caller's plane order stays. Each step must move with its
        // plane.
        std::swap(src.planes[1], src.planes[2]);
        std::swap(src.steps[1], src.steps[2]);
        return converter->Process(src, dst, 0);
    } catch (...) {
        dib.clear();
        return false;
    }
}

// Needs a dib filled by MakeCaptureDib, since header points into its storage. The clipboard case
// moves dib away, after which header must not be read.
void YVimgFilterDIB::Deliver(int mode, std::vector<uint8_t>& dib, int64_t frameTime) {
    auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    std::wstring path;
    std::string tags[2];
    {
        // Held only for the copies, so file writing and desktop calls run without the lock.
        std::lock_guard<std::mutex> guard(settings->textLock);
        path = settings->capturePath;
        tags[0] = settings->tagTexts[0];
        tags[1] = settings->tagTexts[1];
    }
    std::tm local{};
    int ms = 0;
    if (mode == CaptureBmp || mode == CaptureJpeg) clock(local, ms);
    switch (mode) {
    case CaptureClipboard:
        if (settings->services.desktop) settings->services.desktop->SetClipboardDib(std::move(dib));
        break;
    case CaptureBmp:
        SaveDibToFile(ImageFileBmp, 100, {}, header,
                      CaptureFileName(path, L".bmp", settings->captureFileNameRule, frameTime, local, ms));
        break;
    case CaptureJpeg:
        // Scales 0..255 to percent with integer division: 128 gives 50, 255 gives 100.
        SaveDibToFile(ImageFileJpeg, settings->jpegQuality * 100 / 255, {tags[0], tags[1]}, header,
                      CaptureFileName(path, L".jpg", settings->captureFileNameRule, frameTime, local, ms));
        break;
    case CaptureWallpaper: {
        std::wstring file = path + L".bmp";
        // The file is written first because the desktop is given only its name.
        SaveDibToFile(ImageFileBmp, 100, {}, header, file);
        if (settings->services.desktop)
            settings->services.desktop->SetWallpaper(file, settings->wallpaperStyle);
        break;
    }
    case CaptureBuffer: {
        uint8_t* buffer = settings->captureBuffer;
        size_t need = 4 + dib.size();
        // The host's buffer must hold the time, the header and the pixels.
        if (!buffer || settings->captureBufferSize.load() < need) break;
        int64_t ms64 = frameTime / 10000;
        // Zero is kept for "waiting", so times under 2 ms, negative ones included, are stored as
        // 1; a frame time of 400000 gives 40.
        int32_t t = ms64 < 2 ? 1 : static_cast<int32_t>(ms64);
        // The first word says who holds the buffer: 0 while it waits for a
        // frame (ours to fill), the frame time once a frame is in (the
        // host's to read, until it clears the word again). A host that asks
        // again before the first frame has landed leaves a second request
        // behind; that one must not write over the frame the host now reads.
        std::atomic_ref<int32_t> first(*reinterpret_cast<int32_t*>(buffer));
        if (first.load(std::memory_order_acquire) != 0) break;
        // The picture goes in first, the time last, so that the host never
        // takes (and frees) a half-written frame.
        std::memcpy(buffer + 4, dib.data(), dib.size());
        // Release order makes the copied bytes visible to a reader that loads this word with
        // acquire.
        first.store(t, std::memory_order_release);
        break;
    }
    default:
        break;
    }
}

// captureCount steers the recording: -1 starts it and adds frames, any other value asks a running
// one to stop.
void YVimgFilterDIB::GifStep(const Picture& in) {
    if (!gif) gif = std::make_unique<CGIFEncoder>(settings);
    int count = settings->captureCount;
    if (!gif->IsActive()) {
        if (count == -1) {
            std::wstring path;
            {
                std::lock_guard<std::mutex> guard(settings->textLock);
                path = settings->capturePath;
            }
            std::tm local{};
            int ms = 0;
            clock(local, ms);
            if (!gif->Start(GifFileName(path, local))) {
                // No file, no recording: the request ends as a failed one does.
                settings->captureMode = CaptureNone;
                settings->captureWait = 0;
                if (settings->services.poster) {
                    settings->services.poster->Post(settings->notifyWnd, WM_YVF_GIFSTATUS,
                                                    GIF_STATUS_WRITE_FAILED, 0);
                    settings->services.poster->Post(settings->notifyWnd, WM_YVF_GIFSTATUS, GIF_STATUS_DONE,
                                                    0);
                }
                return;
            }
        }
        // The size can be set only until the header is written. Width and height fall back
        // separately, so 0 x 200 becomes 320 x 200.
        if (!gif->HeaderWritten()) {
            int w = settings->gifOwnSize ? settings->gifWidth.load() : in.width;
            int h = settings->gifOwnSize ? settings->gifHeight.load() : in.height;
            gif->SetGifSize(w < 1 ? 320 : w, h < 1 ? 240 : h);
        }
    }
    if (count == -1) {
        std::vector<uint8_t> dib;
        // A frame that fails to convert is left out and the recording goes on.
        if (MakeCaptureDib(in, in.height, false, dib))
            gif->AddFrame(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
    } else if (gif->IsActive() && gif->HeaderWritten()) {
        gif->RequestStop();
    }
}

// Returns true on every path, so a failed capture is not reported to the caller.
bool YVimgFilterDIB::Process(Picture& in, Picture&, int64_t frameTime) {
    Picture pic = in;
    if (pic.width <= 0 || pic.height <= 0) pic.width = picture.width, pic.height = picture.height;
    // With a last capture at 1000000 and an interval of 400000, a frame at 1400000 is passed over
    // and one at 1400001 is taken. Earlier times are let through, so a seek back does not block
    // captures.
    if (frameTime > lastCapture && frameTime <= SaturatingAdd(lastCapture, settings->captureInterval))
        return true;
    int mode = settings->captureMode;
    // Must come before the count test, which would take the recording mark -1 for a finished
    // request.
    if (mode == CaptureGif) {
        GifStep(pic);
        return true;
    }
    if (settings->captureCount <= 0) {
        settings->captureMode = CaptureNone;
        settings->captureWait = 0;
        return true;
    }
    // Counted before the conversion, so a failed one uses up a capture too.
    --settings->captureCount;
    lastCapture = frameTime;
    int w = pic.width, h = pic.height, dibHeight = h;
    if (mode == CaptureWallpaper && settings->wallpaperStyle > 1 && settings->services.desktop) {
        int cx = 0, cy = 0;
        // Bars bring the picture to the screen's shape, with the height rounded up to even: 720 x
        // 400 on 1920 x 1080 gives 405, then 406. The maximum keeps a taller picture from being
        // cut.
        if (settings->services.desktop->FullScreenSize(cx, cy) && cx > 0 && cy > 0)
            dibHeight = std::max(h, int((int64_t(w) * cy / cx + 1) & ~int64_t(1)));
    }
    std::vector<uint8_t> dib;
    // Only the host buffer gets bottom-up rows.
    if (!MakeCaptureDib(pic, dibHeight, mode == CaptureBuffer, dib)) return true;
    Deliver(mode, dib, frameTime);
    return true;
}

} // namespace yvf
