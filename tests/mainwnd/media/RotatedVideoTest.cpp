// Files whose display matrix turns the picture, opened through the window's
// open path and played: the picture the renderer presents is the one ffmpeg
// gives for the same file with its own automatic rotation, edges included.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace rotated_video_test {

using openpathtest::OpenPathFixture;

// A picture in 32-bit blue-green-red rows, top row first.
struct Bgra {
    int width = 0, height = 0;
    RECT place{}; // where it lies in the window
    std::vector<uint8_t> pixels;
    const uint8_t* At(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// Thirty seconds (the picture is read while it plays) of a still picture that
// every turn and mirror changes: a white band down the left quarter, a yellow
// band across the top third, a blue block at the bottom right, on a dark
// ground; its edges are far from mid-grey.
std::string MakeStill(const std::string& name, int width, int height, const std::string& rotate) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string plain =
        mediatest::MakeMedia("rot-plain-" + size + "-30s.mp4",
                             {"-f", "lavfi", "-i",
                              "color=c=black:size=" + size +
                                  ":rate=25:duration=30,format=rgb24,"
                                  "geq=r='if(lt(X,W/4)+lt(Y,H/3),230,25)':g='if(lt(X,W/4)+lt(Y,H/3),220,25)':"
                                  "b='if(lt(X,W/4)+gt(X,2*W/3)*gt(Y,H/2),230,25)'",
                              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"});
    if (plain.empty()) return "";
    // The rotate tag becomes a display matrix when the stream is copied.
    const std::string path =
        mediatest::MakeMedia(name, {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=" + rotate});
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    return path;
}

// ffmpeg's first frame of the file, turned as ffmpeg itself turns it.
Bgra FfmpegFrame(const std::string& path) {
    Bgra frame;
    const mediatest::RunResult probe = mediatest::Run(
        {"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "image2pipe", "-c:v", "ppm", "-"});
    if (probe.exitCode != 0) return frame;
    // A binary PPM: "P6\n<w> <h>\n255\n" and rows of red-green-blue.
    std::istringstream in(probe.out);
    std::string magic;
    int max = 0;
    in >> magic >> frame.width >> frame.height >> max;
    in.get();
    if (magic != "P6" || frame.width <= 0 || frame.height <= 0 || max != 255) return {};
    const size_t offset = static_cast<size_t>(in.tellg());
    const size_t count = static_cast<size_t>(frame.width) * frame.height;
    if (probe.out.size() < offset + count * 3) return {};
    frame.pixels.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const auto* rgb = reinterpret_cast<const uint8_t*>(probe.out.data() + offset + i * 3);
        frame.pixels[i * 4 + 0] = rgb[2];
        frame.pixels[i * 4 + 1] = rgb[1];
        frame.pixels[i * 4 + 2] = rgb[0];
        frame.pixels[i * 4 + 3] = 255;
    }
    return frame;
}

// The picture as the video window shows it: the part of the window's surface
// that is not the black around the picture (the still has no black).
Bgra PresentedPicture(HWND video) {
    Bgra picture;
    auto surface = vek::user::GetWindowSurface(video);
    if (!surface) return picture;
    auto lock = vek::user::LockSurfaces();
    const int w = surface->width, h = surface->height;
    if (w <= 0 || h <= 0 || surface->pixels.size() < static_cast<size_t>(w) * h) return picture;
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = surface->pixels[static_cast<size_t>(y) * w + x];
            if (((p >> 16) & 255) > 12 || ((p >> 8) & 255) > 12 || (p & 255) > 12) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    if (right < left || bottom < top) return picture;
    picture.width = right - left + 1;
    picture.height = bottom - top + 1;
    picture.place = RECT{left, top, right + 1, bottom + 1};
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 4);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(picture.pixels.data() + static_cast<size_t>(y) * picture.width * 4,
                    surface->pixels.data() + static_cast<size_t>(top + y) * w + left,
                    static_cast<size_t>(picture.width) * 4);
    return picture;
}

// The picture scaled to another size, each pixel taken from its nearest.
Bgra Scaled(const Bgra& from, int width, int height) {
    Bgra to;
    to.width = width;
    to.height = height;
    to.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = std::min(from.width - 1, (2 * x + 1) * from.width / (2 * width));
            const int sy = std::min(from.height - 1, (2 * y + 1) * from.height / (2 * height));
            std::memcpy(to.pixels.data() + (static_cast<size_t>(y) * width + x) * 4, from.At(sx, sy), 4);
        }
    return to;
}

// Mean difference of the colour channels over a run of pixels.
double MeanDifference(const Bgra& a, const Bgra& b, int x0, int y0, int x1, int y1) {
    double sum = 0;
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
            count += 3;
        }
    return count ? sum / count : 0;
}

class RotatedVideo : public OpenPathFixture {};

TEST_F(RotatedVideo, PresentedPictureIsFfmpegsTurnedFrame) {
    const struct {
        const char* rotate;
        int width, height;
    } cases[] = {
        {"90", 320, 240},
        {"180", 320, 240},
        {"270", 320, 240},
        {"-90", 320, 240},
        // Sizes whose turned width is no multiple of four.
        {"90", 322, 182},
        {"270", 250, 142},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("rot") + c.rotate + "-" + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + ".mp4";
        SCOPED_TRACE(name);
        const std::string path = MakeStill(name, c.width, c.height, c.rotate);
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        const Bgra expected = FfmpegFrame(path);
        ASSERT_GT(expected.width, 0) << "ffmpeg cannot decode its own file";

        OpenAndWait(path);
        ASSERT_TRUE(WaitPlaying());
        // The window shows the picture scaled to fit it: the expected frame is
        // scaled to the size shown.
        Bgra shown;
        const double aspect = double(expected.width) / expected.height;
        EXPECT_TRUE(mainwndtest::PumpUntilTrue(
            [&] {
                shown = PresentedPicture(wnd->GetVideoWnd()->m_hWnd);
                return shown.width > 0 &&
                       std::abs(double(shown.width) / shown.height - aspect) < 0.04 * aspect;
            },
            30000))
            << "the picture shown is " << shown.width << " x " << shown.height << ", ffmpeg's "
            << expected.width << " x " << expected.height;
        const RECT video = wnd->GetVideoWnd()->GetVideoRect();
        wnd->RequestCloseMedia(TRUE);
        ASSERT_GT(shown.width, 0) << "no picture was shown";
        // The picture fills the rectangle the window chose for it, and nothing
        // is drawn beside it (a stripe along an edge).
        EXPECT_TRUE(EqualRect(&shown.place, &video))
            << "shown at " << shown.place.left << "," << shown.place.top << "-" << shown.place.right << ","
            << shown.place.bottom << ", the video's place " << video.left << "," << video.top << "-"
            << video.right << "," << video.bottom;
        const Bgra reference = Scaled(expected, shown.width, shown.height);

        EXPECT_LT(MeanDifference(shown, reference, 0, 0, shown.width, shown.height), 12)
            << "the picture is turned otherwise than ffmpeg turns it";
        // Every edge line on its own: a stripe along one edge is lost in the whole.
        const int w = shown.width, h = shown.height;
        const struct {
            const char* edge;
            int x0, y0, x1, y1;
        } edges[] = {
            {"left column", 0, 0, 1, h},      {"second column", 1, 0, 2, h},
            {"right column", w - 1, 0, w, h}, {"second-last column", w - 2, 0, w - 1, h},
            {"top row", 0, 0, w, 1},          {"second row", 0, 1, w, 2},
            {"bottom row", 0, h - 1, w, h},   {"second-last row", 0, h - 2, w, h - 1},
        };
        for (const auto& e : edges)
            EXPECT_LT(MeanDifference(shown, reference, e.x0, e.y0, e.x1, e.y1), 30) << e.edge;
    }
}

} // namespace rotated_video_test
