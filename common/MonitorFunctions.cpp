/*
 * Places rectangles on monitors, fills areas with a colour and resamples bitmaps. Work areas come
 * from the monitor nearest to a rectangle or point, and SystemWorkArea answers when no monitor
 * information can be had. ScaleBitmap24 copies a bitmap into padded 24-bit rows, hands them to
 * Shrink or Enlarge and writes the outcome into a new screen-compatible bitmap. Both resamplers
 * step through their cells by the weights of ScaleWeights, so its convention for the second weight
 * must stay in step with their tests. Nothing is remembered between calls.
 */
#include "common/MonitorFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Yul {

namespace {

// The absolute value lets the -1 that marks an exact boundary count as a reason to step to the
// next cell. Blending tests for a plain positive weight instead, so -1 is never multiplied into a
// pixel.
bool Counts(float weight) {
    return std::fabs(weight) > 0.0001f;
}

void SystemWorkArea(RECT* workArea) {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = {0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
    }
    if (workArea) *workArea = work;
}

// DIB rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and give (15 + 3) & ~3 =
// 16.
size_t RowBytes(int width) {
    return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
}

uint8_t ToByte(float value) {
    // Written as a negated comparison so that NaN also becomes 0, since converting it to an
    // integer would be undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(value);
}

// Spreads each source pixel over at most two target columns and two target rows. `current` gathers
// the target row being filled and `next` what already belongs to the row below it. Expects W <= w
// and H <= h, and a `dst` already sized for the target.
void Shrink(const std::vector<uint8_t>& src, int w, int h, std::vector<uint8_t>& dst, int W, int H) {
    const auto hw = ScaleWeights(w, W, true);
    const auto vw = ScaleWeights(h, H, true);
    const size_t srcRow = RowBytes(w), dstRow = RowBytes(W);
    std::vector<float> current(static_cast<size_t>(W) * 3, 0.0f), next(static_cast<size_t>(W) * 3, 0.0f);
    int dy = 0;
    for (int sy = 0; sy < h && dy < H; ++sy) {
        const auto [v0, v1] = vw[static_cast<size_t>(sy)];
        const bool vNext = v1 > 0.0001f;
        const uint8_t* in = src.data() + static_cast<size_t>(sy) * srcRow;
        int dx = 0;
        for (int sx = 0; sx < w; ++sx) {
            const auto [h0, h1] = hw[static_cast<size_t>(sx)];
            const bool hNext = h1 > 0.0001f && dx + 1 < W;
            for (int c = 0; c < 3; ++c) {
                const float value = in[static_cast<size_t>(sx) * 3 + static_cast<size_t>(c)];
                const size_t at = static_cast<size_t>(dx) * 3 + static_cast<size_t>(c);
                current[at] += value * h0 * v0;
                if (hNext) current[at + 3] += value * h1 * v0;
                if (vNext) {
                    next[at] += value * h0 * v1;
                    if (hNext) next[at + 3] += value * h1 * v1;
                }
            }
            // A spill or an exact boundary finishes this target column. The bound keeps the last
            // source pixel, which ends on a boundary, from pushing dx past the row.
            if (Counts(h1) && dx + 1 < W) ++dx;
        }
        if (Counts(v1)) {
            uint8_t* out = dst.data() + static_cast<size_t>(dy) * dstRow;
            for (size_t i = 0; i < current.size(); ++i)
                out[i] = ToByte(current[i]);
            // Clearing before the swap matters: the spilled sums become the new current row, and
            // the cleared buffer becomes an empty `next`.
            std::fill(current.begin(), current.end(), 0.0f);
            std::swap(current, next);
            ++dy;
        }
    }
}

// Works the other way round from Shrink: it walks the target pixels and mixes each from up to 2 x
// 2 source pixels. The weights are therefore asked for with the target size as the cell count.
void Enlarge(const std::vector<uint8_t>& src, int w, int h, std::vector<uint8_t>& dst, int W, int H) {
    const auto hw = ScaleWeights(W, w, false);
    const auto vw = ScaleWeights(H, h, false);
    const size_t srcRow = RowBytes(w), dstRow = RowBytes(W);
    int sy = 0;
    for (int dy = 0; dy < H; ++dy) {
        const auto [v0, v1] = vw[static_cast<size_t>(dy)];
        const bool vNext = v1 > 0.0001f && sy + 1 < h;
        const uint8_t* row0 = src.data() + static_cast<size_t>(sy) * srcRow;
        // The second row is addressed only if it exists, so the last source row is never read
        // past.
        const uint8_t* row1 = vNext ? row0 + srcRow : row0;
        uint8_t* out = dst.data() + static_cast<size_t>(dy) * dstRow;
        int sx = 0;
        for (int dx = 0; dx < W; ++dx) {
            const auto [h0, h1] = hw[static_cast<size_t>(dx)];
            const bool hNext = h1 > 0.0001f && sx + 1 < w;
            for (int c = 0; c < 3; ++c) {
                const size_t at = static_cast<size_t>(sx) * 3 + static_cast<size_t>(c);
                float value = row0[at] * h0 * v0;
                if (hNext) value += row0[at + 3] * h1 * v0;
                if (vNext) {
                    value += row1[at] * h0 * v1;
                    if (hNext) value += row1[at + 3] * h1 * v1;
                }
                out[static_cast<size_t>(dx) * 3 + static_cast<size_t>(c)] = ToByte(value);
            }
            if (Counts(h1) && sx + 1 < w) ++sx;
        }
        if (Counts(v1) && sy + 1 < h) ++sy;
    }
}

} // namespace

// Walks n cells with an integer carry, so no rounding error builds up along the line. Shrinking 3
// cells to 2 gives (2/3, 0), (1/3, 1/3), (2/3, -1), where each target cell collects a total of 1.
// Enlarging 2 to 3 is called with n = 3 and m = 2 and gives (1, 0), (1/2, 1/2), (1, -1). Expects m
// <= n; an n of zero or less gives an empty list.
std::vector<std::pair<float, float>> ScaleWeights(int n, int m, bool shrink) {
    std::vector<std::pair<float, float>> weights;
    if (n <= 0) return weights;
    weights.reserve(static_cast<size_t>(n));
    const float X = static_cast<float>(shrink ? n : m);
    int carry = 0;
    for (int i = 0; i < n; ++i) {
        const int c = carry + m;
        if (c > n) {
            weights.emplace_back(static_cast<float>(n - carry) / X, static_cast<float>(c - n) / X);
            carry = c - n;
        } else {
            const float w0 = shrink ? static_cast<float>(m) / static_cast<float>(n) : 1.0f;
            if (c == n) {
                weights.emplace_back(w0, -1.0f);
                carry = 0;
            } else {
                weights.emplace_back(w0, 0.0f);
                carry = c;
            }
        }
    }
    return weights;
}

void GetMonitorWorkArea(const RECT& rect, RECT* workArea, RECT* monitorRect) {
    MONITORINFO info{};
    // GetMonitorInfoW rejects the structure unless its size is filled in first.
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    if (monitor && GetMonitorInfoW(monitor, &info)) {
        if (workArea) *workArea = info.rcWork;
        if (monitorRect) *monitorRect = info.rcMonitor;
        return;
    }
    SystemWorkArea(workArea);
    if (monitorRect)
        *monitorRect = {0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
}

void GetWorkAreaAtPoint(POINT point, RECT* workArea) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    if (monitor && GetMonitorInfoW(monitor, &info)) {
        if (workArea) *workArea = info.rcWork;
        return;
    }
    SystemWorkArea(workArea);
}

void FitRectToWorkArea(const RECT* rect, RECT* fitted, const RECT* workArea) {
    if (!rect || !fitted) return;
    RECT work{};
    if (workArea) {
        work = *workArea;
    } else {
        GetMonitorWorkArea(*rect, &work, nullptr);
    }
    // Working on a copy lets `rect` and `fitted` be the same rectangle.
    RECT r = *rect;
    // Per axis: wider than the work area takes the work area's extent, else it is moved inside.
    const auto fit = [](LONG& low, LONG& high, LONG workLow, LONG workHigh) {
        if (high - low > workHigh - workLow) {
            low = workLow;
            high = workHigh;
        } else if (high > workHigh) {
            // The length is kept: 1800 to 2100 in a work area ending at 1920 moves by 180, to 1620
            // to 1920. The side is no longer than the work area here, so this move cannot push the
            // low edge out.
            const LONG by = high - workHigh;
            low -= by;
            high -= by;
        } else if (low < workLow) {
            const LONG by = workLow - low;
            low += by;
            high += by;
        }
    };
    fit(r.left, r.right, work.left, work.right);
    fit(r.top, r.bottom, work.top, work.bottom);
    *fitted = r;
}

void FillRectColor(HDC dc, int x, int y, int width, int height, COLORREF color) {
    const COLORREF previous = SetBkColor(dc, color);
    const RECT r{x, y, x + width, y + height};
    // With ETO_OPAQUE and no text, the call only paints the rectangle in the background colour, so
    // no brush has to be made and freed.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    SetBkColor(dc, previous);
}

HBITMAP ScaleBitmap24(HBITMAP bitmap, int width, int height) {
    // Only the low 16 bits of each size count: 65536 becomes 0 and is refused below.
    const int W = static_cast<uint16_t>(width);
    const int H = static_cast<uint16_t>(height);
    BITMAP bm{};
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return nullptr;
    const int w = bm.bmWidth, h = std::abs(bm.bmHeight);
    if ((W < w && H > h) || (W > w && H < h)) return nullptr;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return nullptr;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A positive height asks for bottom-up rows. The target is written with a positive height too,
    // so the picture is not flipped.
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> src(RowBytes(w) * static_cast<size_t>(h));
    HDC screen = GetDC(nullptr);
    HBITMAP result = nullptr;
    if (GetDIBits(screen, bitmap, 0, static_cast<UINT>(h), src.data(), &info, DIB_RGB_COLORS) > 0) {
        std::vector<uint8_t> dst(RowBytes(W) * static_cast<size_t>(H), 0);
        // The mixed case was refused above, so one larger side means that the other is larger or
        // equal. Equal sizes go to Shrink, where every weight is (1, -1) and the pixels are
        // copied.
        if (W > w || H > h) {
            Enlarge(src, w, h, dst, W, H);
        } else {
            Shrink(src, w, h, dst, W, H);
        }
        result = CreateCompatibleBitmap(screen, W, H);
        if (result) {
            info.bmiHeader.biWidth = W;
            info.bmiHeader.biHeight = H;
            // Zero is allowed for BI_RGB and leaves the size to follow from the new width and
            // height.
            info.bmiHeader.biSizeImage = 0;
            if (!SetDIBits(screen, result, 0, static_cast<UINT>(H), dst.data(), &info, DIB_RGB_COLORS)) {
                DeleteObject(result);
                result = nullptr;
            }
        }
    }
    ReleaseDC(nullptr, screen);
    return result;
}

} // namespace Yul
