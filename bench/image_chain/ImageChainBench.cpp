// Time per 1920 x 1080 YV12 frame through the image filter chain and the output
// conversion, as a ratio to a memcpy of the frame measured in the same run.
//
//   default: no effects, same size, conversion to RGB32
//   full:    deinterlace + sharpen + Lanczos resize to 1280 x 720 + one subtitle
//            layer, then conversion to RGB32
//
// Figures without a suffix use one core; ".mt" figures use all cores.

#include "bench/BenchQuick.h"
#include "filters/yvf/ColorConverter.h"
#include "filters/yvf/YVimgFilters.h"
#include "filters/yvf/YvfSettings.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace yvf;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Source {
    std::vector<uint8_t> buffer; // one contiguous YV12 frame: Y, V, U
    uint8_t* planes[3];          // Y, U, V as the filter hands them over
    int steps[3] = {kWidth, kWidth / 2, kWidth / 2};
    Source() : buffer(size_t(kWidth) * kHeight * 3 / 2) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                buffer[size_t(y) * kWidth + x] = uint8_t((x * 3 + y * 5 + (x * y) % 17) & 255);
        size_t luma = size_t(kWidth) * kHeight;
        for (size_t i = 0; i < luma / 2; ++i)
            buffer[luma + i] = uint8_t(96 + (i % 61));
        planes[0] = buffer.data();
        planes[2] = buffer.data() + luma;            // V
        planes[1] = buffer.data() + luma + luma / 4; // U
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double MemcpyMs(size_t bytes) {
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        auto t0 = Clock::now();
        std::memcpy(dst.data(), src.data(), bytes);
        auto t1 = Clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        src[size_t(i)] = dst[size_t(i) + 1]; // keep the copy
    }
    return Median(times);
}

std::vector<uint8_t> SubtitlePicture(int w, int h) {
    std::vector<uint8_t> dib(40 + size_t(w) * h * 4);
    BITMAPINFOHEADER hdr{40, w, -h, 1, 32, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &hdr, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.data() + 40 + (size_t(y) * w + x) * 4;
            bool glyph = ((x / 12) % 3 != 0) && y > h / 5 && y < h * 4 / 5;
            bool edge = ((x / 12) % 3 == 0) && y > h / 6 && y < h * 5 / 6;
            p[0] = p[1] = p[2] = glyph ? 255 : 0;
            p[3] = glyph ? 255 : (edge ? 200 : 0);
        }
    return dib;
}

struct Setup {
    YvfSettings settings;
    YVimgFilters chain;
    std::unique_ptr<ConverterFromYV12> output;
    std::vector<uint8_t> outBuffer;
    SIZE in{kWidth, kHeight}, out;
    std::vector<uint8_t> subtitle;
};

void Prepare(Setup& s, bool full) {
    s.settings.PostProcSizeCx = 0;
    if (full) {
        s.settings.DeinterlaceActive = 1;
        s.settings.SharpenActive = 1;
        s.settings.MethodLuma = 3; // Lanczos
        s.out = {1280, 720};
    } else {
        s.out = {kWidth, kHeight};
    }
    s.chain.Configure(&s.settings, s.in, s.out, 1.0f);
    s.output = std::make_unique<ConverterFromYV12>(PF_RGB32, s.out.cx, -s.out.cy);
    s.outBuffer.assign(size_t(s.out.cx) * s.out.cy * 4, 0);
    if (full) {
        s.subtitle = SubtitlePicture(900, 96);
        s.chain.SetSubtitleImage(reinterpret_cast<BITMAPINFOHEADER*>(s.subtitle.data()),
                                 s.subtitle.data() + 40);
    }
}

void Frame(Setup& s, Source& src) {
    s.chain.Configure(&s.settings, s.in, s.out, 1.0f);
    uint8_t* planes[3];
    int steps[3];
    s.chain.ProcessFrame(&s.settings, src.planes, src.steps, planes, steps);
    Picture result;
    result.format = PF_YV12;
    result.planes[0] = planes[0], result.planes[1] = planes[2], result.planes[2] = planes[1];
    result.steps[0] = steps[0], result.steps[1] = steps[2], result.steps[2] = steps[1];
    Picture dst = DescribeBuffer(PF_RGB32, s.outBuffer.data(), s.out.cx, s.out.cy, s.out.cx * 4);
    s.output->Process(result, dst, 0);
}

double ChainMs(bool full, Source& src) {
    Setup s;
    Prepare(s, full);
    if (full) {
        // Let the worker prepare the subtitle layer before timing.
        for (int i = 0; i < 400; ++i) {
            Frame(s, src);
            auto ids = s.chain.ActiveIds();
            if (std::find(ids.begin(), ids.end(), StageSubtitles) != ids.end()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    for (int i = 0, warm = bench::QuickOr(1, 5); i < warm; ++i)
        Frame(s, src);
    std::vector<double> times;
    for (int i = 0, frames = bench::QuickOr(2, 40); i < frames; ++i) {
        auto t0 = Clock::now();
        Frame(s, src);
        auto t1 = Clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return Median(times);
}

void Print(const char* name, double value, const char* unit) {
    std::printf("BENCH %s %.3f %s\n", name, value, unit);
}

} // namespace

int main() {
    Source src;
    // The baseline: a memcpy of the 1920 x 1080 YV12 frame. A memcpy of the
    // RGB32 frame that the default chain delivers is printed for comparison.
    double copyMs = MemcpyMs(src.buffer.size());
    double outputCopyMs = MemcpyMs(size_t(kWidth) * kHeight * 4);
    Print("image_chain.memcpy_frame", copyMs, "ms");
    Print("image_chain.memcpy_rgb32_frame", outputCopyMs, "ms");
    double defaultMs, fullMs, defaultMt, fullMt;
    {
        tbb::global_control oneCore(tbb::global_control::max_allowed_parallelism, 1);
        defaultMs = ChainMs(false, src);
        fullMs = ChainMs(true, src);
    }
    defaultMt = ChainMs(false, src);
    fullMt = ChainMs(true, src);
    Print("image_chain.default.frame", defaultMs, "ms");
    Print("image_chain.full.frame", fullMs, "ms");
    Print("image_chain.default.frame.mt", defaultMt, "ms");
    Print("image_chain.full.frame.mt", fullMt, "ms");
    Print("image_chain.default.ratio_to_memcpy", defaultMs / copyMs, "x");
    Print("image_chain.full.ratio_to_memcpy", fullMs / copyMs, "x");
    Print("image_chain.default.ratio_to_memcpy.mt", defaultMt / copyMs, "x");
    Print("image_chain.full.ratio_to_memcpy.mt", fullMt / copyMs, "x");
    Print("image_chain.default.ratio_to_rgb32_memcpy", defaultMs / outputCopyMs, "x");
    return 0;
}
