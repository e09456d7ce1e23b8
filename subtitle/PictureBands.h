#pragma once
// Where a subtitle picture holds anything. The module hands out pictures the
// size of the frame (a styled track's, a bitmap track's) of which a line or
// two carry text; whoever blends such a picture over each video frame blends
// only these bands, found once per picture. A clear pixel is all four bytes
// zero: premultiplied, it leaves what lies under it as it is.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vek::subtitle {

// Rows [top, bottom) in memory order and the columns [left, right) that hold
// every pixel of them that is not clear.
struct PictureBand {
    int left = 0, top = 0, right = 0, bottom = 0;
};

namespace detail {

// The first and one past the last pixel of a 32-bit row that is not clear;
// false for a clear row.
inline bool RowExtent(const uint8_t* row, int width, int& first, int& end) {
    // Eight bytes (two pixels) at a time, which the compiler widens further.
    const int pairs = width / 2;
    int i = 0;
    uint64_t word = 0;
    for (; i < pairs; ++i) {
        std::memcpy(&word, row + static_cast<size_t>(i) * 8, 8);
        if (word) break;
    }
    if (i == pairs) {
        uint32_t last = 0;
        if (width % 2) std::memcpy(&last, row + static_cast<size_t>(width - 1) * 4, 4);
        if (!last) return false;
        first = width - 1;
        end = width;
        return true;
    }
    first = (word & 0xFFFFFFFFu) ? 2 * i : 2 * i + 1;
    end = first + 1;
    for (int x = width - 1; x >= end; --x) {
        uint32_t pixel;
        std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, 4);
        if (pixel) {
            end = x + 1;
            break;
        }
    }
    return true;
}

} // namespace detail

// The bands of a picture of 32-bit pixels, top row of memory first. Runs of
// rows apart by fewer than `joinGap` clear rows make one band, so that a line
// of text with gaps between its glyph rows stays one band.
inline std::vector<PictureBand> FindPictureBands(const uint8_t* bits, int width, int height, ptrdiff_t stride,
                                                 int joinGap = 8) {
    std::vector<PictureBand> bands;
    if (!bits || width <= 0 || height <= 0) return bands;
    int clearRun = 0;
    for (int y = 0; y < height; ++y) {
        int first = 0, end = 0;
        if (!detail::RowExtent(bits + static_cast<ptrdiff_t>(y) * stride, width, first, end)) {
            ++clearRun;
            continue;
        }
        if (!bands.empty() && clearRun < joinGap) {
            PictureBand& band = bands.back();
            band.bottom = y + 1;
            band.left = first < band.left ? first : band.left;
            band.right = end > band.right ? end : band.right;
        } else {
            bands.push_back(PictureBand{first, y, end, y + 1});
        }
        clearRun = 0;
    }
    return bands;
}

} // namespace vek::subtitle
