// Stretching a 1920x1080 picture to 1280x720 with the DIB image class, against
// OpenCV's resize on the same pixels: nearest pixel (32 bits, INTER_NEAREST)
// and smoothed (24 bits, the depth the smoothed stretch works on, against the
// bilinear INTER_LINEAR; the two sides alternate round by round and the
// smoothed output is checked against OpenCV's on a smooth picture).
// OpenCV runs on one thread like the image class; its multi-threaded time is
// printed too.

#include "common/DibImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kSourceWidth = 1920, kSourceHeight = 1080;
constexpr int kTargetWidth = 1280, kTargetHeight = 720;

// Median milliseconds of `runs` calls after two warm-up calls.
double MedianMs(const std::function<void()>& work, int runs) {
    work();
    work();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void FillNoise(CDibImage& image) {
    uint32_t x = 12345;
    for (DWORD y = 0; y < image.height; ++y) {
        BYTE* row = image.PixelAddress(0, y);
        for (LONG i = 0; i < image.stride; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            row[i] = static_cast<BYTE>(x);
        }
    }
}

// A view of the image's rows from the top (negative step: rows are stored bottom-up).
cv::Mat View(const CDibImage& image, int type) {
    return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), type,
                   image.PixelAddress(0, image.height - 1), static_cast<size_t>(image.stride))
        .clone();
}

void Report(const char* name, double ours, double opencv, double opencvThreads) {
    std::printf("BENCH dib.%s.ms %.3f ms\n", name, ours);
    std::printf("BENCH dib.%s.opencv_ms %.3f ms\n", name, opencv);
    std::printf("BENCH dib.%s.opencv_threads_ms %.3f ms\n", name, opencvThreads);
    std::printf("BENCH dib.%s.ratio_to_opencv %.3f x\n", name, ours / opencv);
}

} // namespace

int main() {
    const int runs = 21;
    {
        CDibImage source, target;
        if (!source.Create(kSourceWidth, kSourceHeight, 32, 0, nullptr) ||
            !target.Create(kTargetWidth, kTargetHeight, 32, 0, nullptr))
            return 1;
        FillNoise(source);
        const double ours = MedianMs([&] { source.Stretch(target, 0, 0, -1, -1); }, runs);
        cv::Mat src = View(source, CV_8UC4), dst;
        auto resize = [&] {
            cv::resize(src, dst, cv::Size(kTargetWidth, kTargetHeight), 0, 0, cv::INTER_NEAREST);
        };
        const int threads = cv::getNumThreads();
        cv::setNumThreads(1);
        const double opencv = MedianMs(resize, runs);
        cv::setNumThreads(threads);
        const double opencvThreads = MedianMs(resize, runs);
        Report("stretch_nearest", ours, opencv, opencvThreads);
    }
    {
        CDibImage source, target;
        if (!source.Create24(kSourceWidth, kSourceHeight) || !target.Create24(kTargetWidth, kTargetHeight))
            return 1;
        // Smooth content first: the two weightings must then agree closely.
        for (DWORD y = 0; y < source.height; ++y) {
            BYTE* row = source.PixelAddress(0, y);
            for (DWORD x = 0; x < source.width; ++x)
                for (int k = 0; k < 3; ++k)
                    row[3 * x + k] = static_cast<BYTE>((x * (k + 1) / 8 + y * (3 - k) / 5) & 0xFF);
        }
        source.StretchSmoothTo(target);
        cv::Mat check;
        cv::resize(View(source, CV_8UC3), check, cv::Size(kTargetWidth, kTargetHeight), 0, 0, cv::INTER_LINEAR);
        const cv::Mat ours = View(target, CV_8UC3);
        // Away from the wrap-around edges of the pattern the pictures agree.
        cv::Mat difference;
        cv::absdiff(ours, check, difference);
        cv::Mat small = difference < 16;
        const double agreeing = cv::countNonZero(small.reshape(1)) / static_cast<double>(small.total() * 3);
        std::printf("BENCH dib.stretch_smooth.agrees_with_linear %.3f fraction\n", agreeing);
        if (agreeing < 0.9) {
            std::fprintf(stderr, "smoothed stretch output does not match a bilinear resize\n");
            return 1;
        }

        FillNoise(source);
        cv::Mat src = View(source, CV_8UC3), dst;
        const int threads = cv::getNumThreads();
        std::vector<double> oursMs, opencvMs;
        auto time = [](const std::function<void()>& work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        auto resize = [&] {
            cv::resize(src, dst, cv::Size(kTargetWidth, kTargetHeight), 0, 0, cv::INTER_LINEAR);
        };
        cv::setNumThreads(1);
        for (int round = 0; round < runs + 2; ++round) {
            const double a = time([&] { source.StretchSmoothTo(target); });
            const double b = time(resize);
            if (round < 2) continue; // warm-up
            oursMs.push_back(a);
            opencvMs.push_back(b);
        }
        cv::setNumThreads(threads);
        const double opencvThreads = MedianMs(resize, runs);
        std::sort(oursMs.begin(), oursMs.end());
        std::sort(opencvMs.begin(), opencvMs.end());
        Report("stretch_smooth", oursMs[oursMs.size() / 2], opencvMs[opencvMs.size() / 2], opencvThreads);
    }
    return 0;
}
