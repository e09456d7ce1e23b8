// The vekxhost program with the Qt back end: a page-like script plays a file,
// pauses and saves what the container window shows. Under Xvfb
// (QT_QPA_PLATFORM=xcb) the picture is the real window; the file stays in
// $VEK_SCREENSHOT_DIR for looking at.

#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace vekxhostprogramtest {

std::string Folder() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::filesystem::path(std::string(path, n > 0 ? static_cast<size_t>(n) : 0)).parent_path().string();
}

TEST(VekxHostProgram, PlaysPausesAndShowsThePicture) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-c:v",
                                     "libx264", "-pix_fmt", "yuv420p"};
    const std::string media = mediatest::MakeMedia("vekxhost-shot.mp4", args);
    if (media.empty()) GTEST_SKIP() << "ffmpeg";
    std::filesystem::last_write_time(media, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const char* shots = std::getenv("VEK_SCREENSHOT_DIR");
    const std::string shot =
        (std::filesystem::path(shots ? shots : mediatest::TempDir()) / "vekxhost-paused.png").string();
    std::filesystem::remove(shot);
    // This run's own folder: other runs of the suite on the machine use the same names.
    const std::string script = mediatest::TempDir() + "/vekxhost-script.txt";
    std::ofstream(script) << "set Url \"" << media << "\"\n"
                          << "call play\nwait VekxState 10000\nwait VekxState 10000\nwait VekxState 10000\n"
                          << "pump 700\ncall pause\nwait VekxState 5000\npump 300\n"
                          << "shot " << shot << "\ncall GetMediaFormat\nget CurrentPositionString\n";
    const mediatest::RunResult run = mediatest::Run({Folder() + "/vekxhost", Folder() + "/vekx.so", script});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("event VekxState 4"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("event VekxState 3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("call GetMediaFormat = \"mp4\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("unload S_OK"), std::string::npos) << run.out;
    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull()) << shot << "\n" << run.out;
    // The test pattern's colour bars, not a blank window.
    std::set<QRgb> colours;
    for (int x = 0; x < picture.width(); x += 8)
        colours.insert(picture.pixel(x, picture.height() / 3) & 0xF0F0F0);
    EXPECT_GE(colours.size(), 6u) << shot;
}

} // namespace vekxhostprogramtest
