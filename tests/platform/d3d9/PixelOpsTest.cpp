// The bilinear scale of 32-bit pixels: OpenCV's through the module opened at
// the first scale, and our own filter that stands in when the module is missing.

#include "platform/d3d9/PixelOps.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

namespace ops = vek::d3d9::detail;

// Rows of 32-bit pixels with room after each row, as surfaces have.
struct Pixels {
    int width = 0;
    int height = 0;
    size_t pitch = 0;
    std::vector<uint8_t> bytes;

    Pixels(int w, int h, uint8_t fill = 0)
        : width(w), height(h), pitch(static_cast<size_t>(w) * 4 + 12),
          bytes(pitch * static_cast<size_t>(h), fill) {}
    uint8_t* Row(int y) { return bytes.data() + static_cast<size_t>(y) * pitch; }
    cv::Mat View() { return cv::Mat(height, width, CV_8UC4, bytes.data(), pitch); }
};

Pixels Noise(int w, int h, unsigned seed) {
    Pixels p(w, h);
    std::mt19937 random(seed);
    for (uint8_t& b : p.bytes) b = static_cast<uint8_t>(random());
    return p;
}

Pixels Reference(Pixels& src, int dw, int dh) {
    Pixels out(dw, dh, 0xAB);
    cv::Mat to = out.View();
    cv::resize(src.View(), to, to.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

struct ScaleCase {
    int sw, sh, dw, dh;
};
// Up, down (also by exactly two), one axis only, and from a single pixel.
constexpr ScaleCase kCases[] = {
    {37, 23, 64, 50}, {64, 48, 21, 11}, {64, 48, 32, 24}, {50, 7, 50, 21}, {9, 30, 40, 30}, {1, 1, 5, 3},
};

std::string Name(const ScaleCase& c) {
    return std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
           std::to_string(c.dh);
}

TEST(BilinearScale, ModuleAndStretchGiveOpenCvsPixels) {
    const vek::d3d9::BilinearScale32 scale = ops::BilinearModule();
    ASSERT_NE(scale, nullptr) << "the module is not beside the device's library";
    const ops::FormatInfo* argb = ops::FindFormat(D3DFMT_A8R8G8B8);
    ASSERT_NE(argb, nullptr);
    unsigned seed = 1;
    for (const ScaleCase& c : kCases) {
        Pixels src = Noise(c.sw, c.sh, seed++);
        const Pixels expected = Reference(src, c.dw, c.dh);

        Pixels direct(c.dw, c.dh, 0xAB);
        ASSERT_EQ(scale(src.bytes.data(), c.sw, c.sh, src.pitch, direct.bytes.data(), c.dw, c.dh, direct.pitch), 1);
        EXPECT_EQ(direct.bytes, expected.bytes) << Name(c);

        // The device's own entry, with alpha kept (both formats have it).
        Pixels stretched(c.dw, c.dh, 0xAB);
        const ops::SurfaceView from{argb, src.bytes.data(), static_cast<INT>(src.pitch), static_cast<UINT>(c.sw),
                               static_cast<UINT>(c.sh), src.bytes.size()};
        const ops::SurfaceView to{argb, stretched.bytes.data(), static_cast<INT>(stretched.pitch),
                             static_cast<UINT>(c.dw), static_cast<UINT>(c.dh), stretched.bytes.size()};
        ops::ScalerCache cache;
        ASSERT_TRUE(ops::Stretch(from, RECT{0, 0, c.sw, c.sh}, to, RECT{0, 0, c.dw, c.dh}, true, cache)) << Name(c);
        EXPECT_EQ(stretched.bytes, expected.bytes) << Name(c);
    }
}

TEST(BilinearScale, MissingModuleIsNotOpened) {
    EXPECT_EQ(ops::OpenBilinearModule("/nonexistent/" + std::string(vek::d3d9::kBilinearModule)), nullptr);
    // A library without the scale.
    EXPECT_EQ(ops::OpenBilinearModule("libz.so.1"), nullptr);
}

// What scales when the module is missing: within two steps of the module's
// values in every channel, and nothing written past the rows.
TEST(BilinearScale, OwnFilterFollowsTheModule) {
    unsigned seed = 100;
    for (const ScaleCase& c : kCases) {
        Pixels src = Noise(c.sw, c.sh, seed++);
        const Pixels expected = Reference(src, c.dw, c.dh);
        Pixels own(c.dw, c.dh, 0xAB);
        ops::BilinearOwn32(src.bytes.data(), c.sw, c.sh, src.pitch, own.bytes.data(), c.dw, c.dh, own.pitch);
        int worst = 0;
        for (int y = 0; y < c.dh; ++y)
            for (size_t i = 0; i < own.pitch; ++i) {
                const int got = own.Row(y)[i];
                const int want = expected.bytes[static_cast<size_t>(y) * expected.pitch + i];
                if (i >= static_cast<size_t>(c.dw) * 4)
                    EXPECT_EQ(got, 0xAB) << Name(c) << " wrote past row " << y;
                else
                    worst = std::max(worst, std::abs(got - want));
            }
        EXPECT_LE(worst, 2) << Name(c);
    }
}

} // namespace
