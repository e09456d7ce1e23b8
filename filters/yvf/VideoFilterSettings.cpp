/*
 * Works out the picture geometry of the filter and looks after two resources of the settings
 * record, the codec list and the overlay drawing surface. ComputeCropRect and ComputeResizedSize
 * each take a size through their pointers and replace it with the resulting one; the crop step
 * also records which source rectangle lands where on the new canvas. Intermediate sizes are 64-bit
 * and are saturated to int on the way out. The codec list is reached under its own lock, while the
 * surface is created on first request and dropped whenever its size is set.
 */
#include "filters/yvf/VideoFilterSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace yvf {

namespace {

// The integer part of v + 0.5, saturated to the int range (sizes are checked
// against the image limits by the filter afterwards).
int64_t RoundHalfUp(double v) {
    // Only NaN differs from itself; it has to be caught here because converting it to an integer
    // is undefined.
    if (!(v == v)) return 0;
    const double r = std::floor(v + 0.5);
    if (r >= double(INT32_MAX)) return INT32_MAX;
    if (r <= double(INT32_MIN)) return INT32_MIN;
    return static_cast<int64_t>(r);
}

int ClampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A ratio that the geometry can divide by.
bool UsableRatio(double x) {
    // The reciprocal is tested too, since a tiny positive ratio can be finite while 1 / x
    // overflows to infinity.
    return std::isfinite(x) && x > 0.0 && std::isfinite(1.0 / x);
}

} // namespace

VideoFilterSettings::VideoFilterSettings() {
    // The record's own defaults where they differ from the chain's part.
    jpegQuality = 56;
    gifSizeLimit = 15;
    captureFileNameRule = 1;
    NoiseValueUV = 127;
    DeinterlaceActive = 2;
    sideBySide = 1;
}

VideoFilterSettings::~VideoFilterSettings() {
    ReleaseOverlaySurface();
}

std::vector<int> VideoFilterSettings::CodecList() {
    std::lock_guard<std::mutex> guard(codecListLock);
    return codecList;
}

void VideoFilterSettings::SetCodecList(std::vector<int> list) {
    std::lock_guard<std::mutex> guard(codecListLock);
    codecList = std::move(list);
}

void VideoFilterSettings::EditCodecList(bool remove, const std::vector<int>& values) {
    std::lock_guard<std::mutex> guard(codecListLock);
    for (int value : values) {
        // The value -1 replaces the whole list, with a single 0 when removing or a single -1 when
        // adding, and the values after it are ignored.
        if (value == -1) {
            codecList.clear();
            codecList.push_back(remove ? 0 : -1);
            break;
        }
        if (remove)
            codecList.erase(std::remove(codecList.begin(), codecList.end(), value), codecList.end());
        else
            codecList.push_back(value);
    }
    codecList.erase(std::unique(codecList.begin(), codecList.end()), codecList.end());
}

// Clearing the handles makes a repeated call harmless. The requested overlay size is kept, so
// OverlaySurface can build the surface again.
void VideoFilterSettings::ReleaseOverlaySurface() {
    if (drawBitmap) DeleteObject(drawBitmap);
    if (drawDC) DeleteDC(drawDC);
    drawBitmap = nullptr;
    drawDC = nullptr;
    drawBitmapInfo = BITMAP{};
}

void VideoFilterSettings::SetOverlaySurfaceSize(int width, int height) {
    ReleaseOverlaySurface();
    overlayWidth = width;
    overlayHeight = height;
}

HBITMAP VideoFilterSettings::OverlaySurface() {
    // A negative height is accepted, as only its magnitude is used for the bitmap; a width must be
    // positive.
    if (!drawBitmap && overlayWidth > 0 && overlayHeight != 0) CreateOverlaySurface(overlayWidth, overlayHeight);
    return drawBitmap;
}

HBITMAP VideoFilterSettings::CreateOverlaySurface(int width, int height) {
    ReleaseOverlaySurface();
    drawDC = CreateCompatibleDC(nullptr);
    if (!drawDC) return nullptr;
    SetBkMode(drawDC, TRANSPARENT);
    SetTextColor(drawDC, RGB(255, 255, 255));
    SetMapMode(drawDC, MM_TEXT);

    // A version-4 header: the three masks follow the first 40 bytes.
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
        BYTE rest[108 - 52];
    } info{};
    info.header.biSize = 108;
    info.header.biWidth = width;
    // The sign is dropped, so the header always describes a bottom-up bitmap.
    info.header.biHeight = height < 0 ? -height : height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xFF0000;
    info.masks[1] = 0xFF00;
    info.masks[2] = 0xFF;
    void* bits = nullptr;
    drawBitmap = CreateDIBSection(drawDC, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                  nullptr, 0);
    if (!drawBitmap) return nullptr;
    SelectObject(drawDC, drawBitmap);
    GetObjectW(drawBitmap, sizeof drawBitmapInfo, &drawBitmapInfo);
    if (bits) {
        auto* pixels = static_cast<uint32_t*>(bits);
        // Counts whole rows by their byte width, at four bytes a pixel.
        const size_t count = size_t(drawBitmapInfo.bmWidthBytes / 4) * size_t(drawBitmapInfo.bmHeight);
        // Black with the top byte at 255; none of the three colour masks covers that byte.
        std::fill(pixels, pixels + count, 0xFF000000u);
    }
    return drawBitmap;
}

// Describes the result as a W x H canvas on which the source rectangle (sx, sy, sw, sh) is placed
// unscaled at (dx, dy). Without apply the stored geometry stays as it was, but cropNeeded and the
// two sizes are still updated.
void VideoFilterSettings::ComputeCropRect(int* width, int* height, bool apply) {
    const int64_t w = *width, h = *height;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t W0 = w, H0 = h;
    int method = cropMethod;
    double x = cropRatio;

    const int rx = displayRatioX, ry = displayRatioY;
    // A display ratio overrides the chosen method with padding. Example: 1920x1080 shown as 16:9
    // and resized to 720x480 gives x = 1.778 * 0.5625 * 1.5 = 1.5, so the canvas becomes 1920x1280
    // and the picture fills 720x405 of the final frame, which is 16:9.
    if (rx > 0 && ry > 0) {
        method = 1;
        const int nw = resizeNewWidth, nh = resizeNewHeight;
        // Padding to this ratio makes the picture show with the display ratio once
        // it is resized to the new size; without usable sizes nothing is padded.
        if (h > 0 && nh > 0 && nw > 0)
            x = (double(w) / double(h)) * (double(ry) / double(rx)) * (double(nw) / double(nh));
        else
            method = 0;
    } else if (cropSubMethod == 3 && cropLeft <= 0 && cropTop <= 0 && cropRight <= 0 && cropBottom <= 0) {
        // Margins that are all zero or negative are cut off first, and the ratio methods then work
        // on the remaining W0 x H0.
        left = cropLeft, top = cropTop, right = cropRight, bottom = cropBottom;
        W0 = std::max<int64_t>(0, w + left + right);
        H0 = std::max<int64_t>(0, h + top + bottom);
    }
    // A ratio the steps cannot divide by, or a picture of no height, crops nothing.
    if ((method == 1 || method == 2 || method == 4) && (!UsableRatio(x) || W0 <= 0 || H0 <= 0)) method = 0;

    // A percentage that shares out the spare space: 0 puts it all right and below, 50 centres, 100
    // puts it all left and above.
    const int64_t p = cropImgPos;
    int64_t cl = std::max<int64_t>(0, -left), ct = std::max<int64_t>(0, -top);
    int64_t W = W0, H = H0, sx = cl, sy = ct, sw = W0, sh = H0, dx = 0, dy = 0;
    const double inv = UsableRatio(x) ? 1.0 / x : 0.0;
    const double aspect = H0 > 0 ? double(W0) / double(H0) : 0.0;
    switch (method) {
    // Pads to the ratio without losing picture. Example: 1920x1080 to 4:3 gives H = 1440, and
    // position 50 sets dy = 180.
    case 1:
        if (x > aspect) {
            W = std::max(W0, RoundHalfUp(double(H0) * x));
        } else {
            H = std::max(H0, RoundHalfUp(double(W0) * inv));
        }
        dx = (W - W0) * p / 100;
        dy = (H - H0) * p / 100;
        break;
    // Cuts to the ratio without adding a border. Example: 1920x1080 to 4:3 gives W = 1440, and
    // position 50 sets sx = 240.
    case 2:
        if (x < aspect) {
            W = std::min(W0, RoundHalfUp(double(H0) * x));
        } else {
            H = std::min(H0, RoundHalfUp(double(W0) * inv));
        }
        sx = cl + (W0 - W) * p / 100;
        sy = ct + (H0 - H) * p / 100;
        sw = W, sh = H;
        break;
    case 3: {
        // The margins are the four crop values whatever the sub-method: positive
        // values add a border, negative ones cut.
        const int64_t l = cropLeft, r = cropRight, t = cropTop, b = cropBottom;
        // Example: W0 = 100 with left 10 and right -20 gives W = 90, made of a 10 pixel border
        // (dx) and 80 source columns (sw) starting at sx = 0.
        W = std::max<int64_t>(0, W0 + l + r);
        H = std::max<int64_t>(0, H0 + t + b);
        sx = std::max<int64_t>(0, -l);
        sy = std::max<int64_t>(0, -t);
        sw = std::max<int64_t>(0, W0 + std::min<int64_t>(l, 0) + std::min<int64_t>(r, 0));
        sh = std::max<int64_t>(0, H0 + std::min<int64_t>(t, 0) + std::min<int64_t>(b, 0));
        dx = std::max<int64_t>(0, l);
        dy = std::max<int64_t>(0, t);
        break;
    }
    // Meets the ratio halfway, padding one axis and cutting the other, always centred. Example:
    // 1920x1080 to 4:3 takes H = (1080 + 1440) / 2 = 1260 and W = 1680, so 120 columns go on each
    // side and dy is 90.
    case 4:
        if (x > aspect) {
            W = std::max(W0, (W0 + RoundHalfUp(double(H0) * x)) / 2);
            H = std::min(H0, RoundHalfUp(double(W) * inv));
        } else {
            H = std::max(H0, (H0 + RoundHalfUp(double(W0) * inv)) / 2);
            W = std::min(W0, RoundHalfUp(double(H) * x));
        }
        if (W0 < W) {
            sx = cl, sy = ct + (H0 - H) / 2, sw = W0, sh = H;
            dx = (W - W0) / 2, dy = 0;
        } else {
            sx = cl + (W0 - W) / 2, sy = ct, sw = W, sh = H0;
            dx = 0, dy = (H - H0) / 2;
        }
        break;
    default:
        break;
    }

    if (apply) {
        cropGeometry[0] = ClampInt(sx);
        cropGeometry[1] = ClampInt(sy);
        cropGeometry[2] = ClampInt(dx);
        cropGeometry[3] = ClampInt(dy);
        cropGeometry[4] = ClampInt(sw);
        cropGeometry[5] = ClampInt(sh);
    }
    // Compared with the size passed in, not with W0 x H0, so a cut made before the method counts
    // as well.
    cropNeeded = (sx || sy || dx || dy || W != w || H != h) ? 1 : 0;
    *width = ClampInt(W);
    *height = ClampInt(H);
}

void VideoFilterSettings::ComputeResizedSize(int* width, int* height) {
    int64_t w = *width, h = *height;
    if (resizeActive) {
        // Condition 0 resizes only a picture that fits both limits, condition 1 one that reaches
        // either limit, and other values resize unconditionally.
        const int ifW = resizeIfWidth, ifH = resizeIfHeight;
        bool resize = true;
        if (resizeIfMethod == 0)
            resize = w <= ifW && h <= ifH;
        else if (resizeIfMethod == 1)
            resize = w >= ifW || h >= ifH;
        if (resize) {
            const int method = resizeNewMethod;
            if (method == 0) {
                const int64_t rate = resizeNewRate;
                w = RoundHalfUp(double(rate * w) / 100.0);
                h = RoundHalfUp(double(rate * h) / 100.0);
            } else if (method == 1) {
                const int64_t nw = resizeNewWidth, nh = resizeNewHeight;
                if (!resizeKeepRate) {
                    w = nw, h = nh;
                } else if (w > 0 && h > 0) {
                    // Fits the picture inside the new size with its proportions kept. Example:
                    // 1920x1080 into 1280x1024 gives min(1280, 1820) by min(1024, 720), so
                    // 1280x720.
                    const double r = double(w) / double(h);
                    const int64_t keptW = std::min(nw, RoundHalfUp(double(nh) * r));
                    const int64_t keptH = std::min(nh, RoundHalfUp(double(nw) / r));
                    w = keptW, h = keptH;
                }
            }
        }
    }
    // Swapped last, so the limits and the new size above refer to the picture before it is turned.
    if (RotateSrc != RotateDst) std::swap(w, h);
    *width = ClampInt(w);
    *height = ClampInt(h);
}

} // namespace yvf
