// Frame capture to files, the host's buffer and the desktop targets.

#include "TestFiles.h"
#include "TestPictures.h"

#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/YVimgFilterDIB.h"
#include "filters/yvf/YVimgFilters.h"
#include "filters/yvf/YvfSettings.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace yvf;
using yvf::test::TempDir;
using yvf::test::Yv12;

namespace {

// Keeps what the capture code hands over so that tests can inspect it, and leaves the real
// clipboard and wallpaper alone.
class FakeDesktop : public IDesktopTargets {
public:
    bool SetClipboardDib(std::vector<uint8_t> dib) override {
        clipboard = std::move(dib);
        return true;
    }
    bool FullScreenSize(int& cx, int& cy) override {
        // This 5:4 size is what the wallpaper test's row counts are derived from.
        cx = 1280, cy = 1024;
        return true;
    }
    void SetWallpaper(const std::wstring& path, int style) override {
        wallpaper = path;
        wallpaperStyle = style;
    }
    std::vector<uint8_t> clipboard;
    std::wstring wallpaper;
    // Starts at -1 so that a style which was never set differs from the styles the tests use.
    int wallpaperStyle = -1;
};

// A picture whose top half is red-ish and bottom half blue-ish (studio range).
Yv12 TwoTone(int w, int h) {
    Yv12 pic(w, h);
    pic.Fill(0, [h](int, int y) { return y < h / 2 ? 82 : 41; });
    // The chroma planes have half as many rows as luma, so their split is at h / 4. With h = 32,
    // luma changes at row 16 and chroma at row 8, which is the same place in the picture.
    pic.Fill(1, [h](int, int y) { return y < h / 4 ? 90 : 240; });
    pic.Fill(2, [h](int, int y) { return y < h / 4 ? 240 : 110; });
    return pic;
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before tests compare them
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class CaptureTest : public ::testing::Test {
protected:
    // Puts the fake in place before a test makes its stage. The fixture shares ownership, so the
    // results can be read afterwards.
    void SetUp() override { settings.services.desktop = desktop; }
    // Arms a capture the way the tests' host would: the path under its text lock, then count and
    // interval, and the mode last, once the rest is in place.
    void Request(int mode, int count, int64_t intervalMs, const std::wstring& path) {
        {
            std::lock_guard<std::mutex> guard(settings.textLock);
            settings.capturePath = path;
        }
        settings.captureCount = count;
        // Milliseconds become 100 ns units, the unit of the frame times: 1000 ms is 10,000,000.
        settings.captureInterval = intervalMs * 10000;
        settings.captureMode = mode;
    }
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    YvfSettings settings;
    TempDir dir;
};

TEST_F(CaptureTest, BmpRequestTakesCountFramesAtTheInterval) {
    Yv12 pic = TwoTone(64, 32);
    YVimgFilterDIB stage(&settings, 64, 32);
    Request(CaptureBmp, 3, 1000, dir.Wide("shot"));
    Picture p = pic.Pic();
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(stage.Process(p, p, int64_t(i) * 400000)); // 25 frames/s
    // Names carry the frame time in milliseconds, and frames are 40 ms apart. A frame exactly 1000
    // ms after the last capture is not taken, so 1000 is passed over for 1040, and 2040 for 2080.
    // The frames run to 3960 ms, so it is the count that prevents a fourth file.
    EXPECT_EQ(FilesIn(dir.path),
              (std::vector<std::string>{"shot_000000000.bmp", "shot_000001040.bmp", "shot_000002080.bmp"}));
    EXPECT_EQ(settings.captureMode, CaptureNone) << "the used-up request clears the mode";
    // An independent decoder reads the picture back upright.
    auto rgb = yvf::test::DecodeWithFfmpeg(dir.path / "shot_000000000.bmp");
    ASSERT_EQ(rgb.size(), 64u * 32 * 3);
    EXPECT_GT(rgb[0], 200) << "top rows red";
    EXPECT_LT(rgb[2], 60);
    // Row 31 is the last one, and offset 2 is the blue byte of its first pixel.
    EXPECT_GT(rgb[(31 * 64) * 3 + 2], 200) << "bottom rows blue";
    EXPECT_LT(rgb[(31 * 64) * 3 + 0], 60);
}

TEST_F(CaptureTest, FileNamesByRule) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 5 March 2024, 07:08:09.
    t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9;
    EXPECT_EQ(YVimgFilterDIB::CaptureFileName(L"/x/shot", L".bmp", 1, 0, t, 12),
              L"/x/shot_20240305_070809.012.bmp");
    // 123456789012 / 10000 = 12345678 ms, padded with zeros to nine digits.
    EXPECT_EQ(YVimgFilterDIB::CaptureFileName(L"/x/shot", L".jpg", 0, 123456789012LL, t, 0),
              L"/x/shot_012345678.jpg");
    // A path that already ends in the extension, in either case, is used as it is without a stamp.
    // The next check shows that ".jpg" inside a folder name does not count.
    EXPECT_EQ(YVimgFilterDIB::CaptureFileName(L"/x/a.JPG", L".jpg", 1, 0, t, 0), L"/x/a.JPG");
    EXPECT_EQ(YVimgFilterDIB::CaptureFileName(L"/x.jpg/a", L".jpg", 0, 0, t, 0), L"/x.jpg/a_000000000.jpg");
    EXPECT_EQ(YVimgFilterDIB::GifFileName(L"/x/rec", t), L"/x/rec_20240305_070809.gif");

    YVimgFilterDIB stage(&settings, 32, 16);
    // A fixed clock makes the file name predictable.
    stage.clock = [](std::tm& local, int& ms) {
        local = {};
        local.tm_year = 124, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = 7, local.tm_min = 8;
        local.tm_sec = 9, ms = 12;
    };
    settings.captureFileNameRule = 1;
    Request(CaptureBmp, 1, 0, dir.Wide("named"));
    Yv12 pic = TwoTone(32, 16);
    Picture p = pic.Pic();
    // Under rule 1 the name comes from the clock, so the frame time 777 does not appear in it.
    stage.Process(p, p, 777);
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"named_20240305_070809.012.bmp"});
}

TEST_F(CaptureTest, JpegWithItsExtensionRewritesOneFileWithExifTags) {
    YVimgFilterDIB stage(&settings, 64, 32);
    {
        std::lock_guard<std::mutex> guard(settings.textLock);
        settings.tagTexts[0] = "VekCam";
        settings.tagTexts[1] = "Model 7";
    }
    // JPEG quality ends at 100, so this tries a value beyond the scale; the decoded pixel at the
    // end shows that a usable picture still comes out.
    settings.jpegQuality = 255;
    Request(CaptureJpeg, 2, 0, dir.Wide("still.JPG"));
    Yv12 pic = TwoTone(64, 32);
    Picture p = pic.Pic();
    stage.Process(p, p, 10000000);
    stage.Process(p, p, 20000000);
    // Both captures resolve to the same name because the path brings its own extension, so the
    // second replaces the first.
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"still.JPG"});
    auto tags = yvf::test::ReadExifAscii(yvf::test::ReadAll(dir.path / "still.JPG"));
    // EXIF text values include their terminating zero, so it is part of the expected string. Tags
    // 271, 272 and 305 are Make, Model and Software, and the last repeats the second text.
    EXPECT_EQ(tags[271], std::string("VekCam") + '\0');
    EXPECT_EQ(tags[272], std::string("Model 7") + '\0');
    EXPECT_EQ(tags[305], std::string("Model 7") + '\0');
    // The date has the form "YYYY:MM:DD HH:MM:SS", 19 characters and a zero. Only its length and
    // separators are checked, as its value depends on the time of the run.
    ASSERT_EQ(tags[36867].size(), 20u);
    EXPECT_EQ(tags[36867][4], ':');
    EXPECT_EQ(tags[36867][10], ' ');
    auto rgb = yvf::test::DecodeWithFfmpeg(dir.path / "still.JPG");
    ASSERT_EQ(rgb.size(), 64u * 32 * 3);
    EXPECT_GT(rgb[(2 * 64 + 2) * 3], 200);
}

TEST_F(CaptureTest, SavedFilesReadBackInEveryFormat) {
    // A 24-bit bottom-up DIB with a gradient, saved as BMP, JPEG and PNG.
    const int w = 33, h = 10;
    // Rows are padded to 4 bytes: 33 * 3 = 99 becomes 100. The odd width is what brings the
    // padding into play.
    size_t row = DibRowBytes(w, 24);
    std::vector<uint8_t> dib(40 + row * h);
    BITMAPINFOHEADER hdr{40, w, h, 1, 24, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &hdr, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Picture row 0 goes to stored row 9 and row 9 to stored row 0.
            uint8_t* px = dib.data() + 40 + size_t(h - 1 - y) * row + 3 * x; // bottom-up
            // Bytes are in blue, green, red order. The largest values are 7 * 32 = 224 and 20 * 9
            // = 180, so neither gradient wraps.
            px[0] = uint8_t(7 * x), px[1] = uint8_t(20 * y), px[2] = 128;
        }
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    struct Case {
        int format;
        const char* name;
        int tolerance;
    } cases[] = {{ImageFileBmp, "a.bmp", 0},
                 {ImageFilePng, "a.png", 0},
                 {ImageFileJpeg, "a.jpg", 16}}; // JPEG halves chroma
    for (const Case& c : cases) {
        ASSERT_TRUE(SaveDibToFile(c.format, 95, {"", ""}, header, dir.Wide(c.name))) << c.name;
        auto rgb = yvf::test::DecodeWithFfmpeg(dir.path / c.name);
        ASSERT_EQ(rgb.size(), size_t(w) * h * 3) << c.name;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The decoder returns unpadded rows from the top in red, green, blue order, so the
                // constant 128 is now first and the x gradient last.
                const uint8_t* px = rgb.data() + (size_t(y) * w + x) * 3;
                ASSERT_NEAR(px[0], 128, c.tolerance) << c.name << " " << x << "," << y;
                ASSERT_NEAR(px[1], 20 * y, c.tolerance) << c.name;
                ASSERT_NEAR(px[2], 7 * x, c.tolerance) << c.name;
            }
    }
    // Empty texts still make the three text tags, each only its terminating zero.
    auto tags = yvf::test::ReadExifAscii(yvf::test::ReadAll(dir.path / "a.jpg"));
    EXPECT_EQ(tags[271], std::string(1, '\0'));
    EXPECT_EQ(tags[305], std::string(1, '\0'));
    EXPECT_EQ(tags[36867].size(), 20u);
    // Saving into a folder that does not exist reports failure through the return value.
    EXPECT_FALSE(SaveDibToFile(ImageFileBmp, 100, {}, header, L"/nonexistent-dir/x.bmp"));
}

TEST_F(CaptureTest, CallerBufferGetsTimeAndABottomUpDib) {
    YVimgFilterDIB stage(&settings, 64, 32);
    // Time word, bitmap header and pixels: 4 + 40 + 192 * 32 = 6188 bytes. The 16 extra bytes
    // filled with 0xAB reveal a write past the end.
    size_t need = 4 + 40 + size_t(64 * 3) * 32;
    std::vector<uint8_t> buffer(need + 16, 0xAB);
    std::fill_n(buffer.begin(), 4, 0); // the host's mark: waiting for a frame
    settings.captureBuffer = buffer.data();
    settings.captureBufferSize = need - 1; // one byte short: nothing is written
    Request(CaptureBuffer, 1, 0, L"");
    Yv12 pic = TwoTone(64, 32);
    Picture p = pic.Pic();
    stage.Process(p, p, 0);
    EXPECT_EQ(buffer[0], 0);
    // Byte 4 is where the bitmap header would begin; the filler still there shows that no part of
    // a picture was written.
    EXPECT_EQ(buffer[4], 0xAB);
    EXPECT_EQ(settings.captureCount, 0) << "the capture is counted";

    settings.captureBufferSize = need;
    Request(CaptureBuffer, 1, 0, L"");
    YVimgFilterDIB again(&settings, 64, 32);
    again.Process(p, p, 0);
    int32_t time;
    std::memcpy(&time, buffer.data(), 4);
    // Zero in the first word means the host is still waiting, so a frame at time 0 needs another
    // value to be seen as landed.
    EXPECT_EQ(time, 1) << "frame time 0 is written as 1";
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, buffer.data() + 4, 40);
    EXPECT_EQ(hdr.biHeight, 32) << "bottom-up";
    EXPECT_EQ(hdr.biBitCount, 24);
    EXPECT_EQ(hdr.biSizeImage, 64u * 3 * 32);
    // Pixels begin at 4 + 40 = 44, in blue, green, red order.
    const uint8_t* first = buffer.data() + 44; // the bottom row: blue
    EXPECT_GT(first[0], 200);
    EXPECT_EQ(buffer[need], 0xAB) << "nothing written past the DIB";
}

// The host clears the first word, asks for a frame and asks again while none
// has landed; once a frame is in, the host reads it. A request still pending
// then must leave that frame alone until the host clears the word again.
TEST_F(CaptureTest, CallerBufferIsNotOverwrittenOnceAFrameIsIn) {
    YVimgFilterDIB stage(&settings, 64, 32);
    const size_t need = 4 + 40 + size_t(64 * 3) * 32;
    std::vector<uint8_t> buffer(need, 0);
    settings.captureBuffer = buffer.data();
    settings.captureBufferSize = need;
    Yv12 first = TwoTone(64, 32);
    Yv12 second(64, 32);
    // Luma 235 with neutral chroma is studio-range white, which no part of the first picture
    // contains.
    second.FillAll(235, 128, 128);
    Picture p1 = first.Pic(), p2 = second.Pic();

    Request(CaptureBuffer, 1, 0, L"");
    stage.Process(p1, p1, 50000000); // 5 s
    // The whole buffer is kept, so the later comparison covers the time word and header as well as
    // the pixels.
    const std::vector<uint8_t> landed = buffer;
    int32_t time;
    std::memcpy(&time, landed.data(), 4);
    // 50,000,000 units of 100 ns are 5000 ms.
    ASSERT_EQ(time, 5000);
    // The host's second request, made before it saw the frame, is still there.
    Request(CaptureBuffer, 1, 0, L"");
    stage.Process(p2, p2, 60000000);
    EXPECT_EQ(buffer, landed) << "the frame the host reads stays as it landed";
    EXPECT_EQ(settings.captureCount, 0) << "the stale request is used up";

    // Cleared by the host: the buffer takes the next frame.
    std::fill_n(buffer.begin(), 4, 0);
    Request(CaptureBuffer, 1, 0, L"");
    stage.Process(p2, p2, 60000000);
    std::memcpy(&time, buffer.data(), 4);
    EXPECT_EQ(time, 6000);
    EXPECT_GT(buffer[44], 200) << "white now";
    // Byte 46 is the red of the bottom-left pixel. The first picture is blue there with little
    // red, so only the second one can pass this check.
    EXPECT_GT(buffer[46], 200);
}

TEST_F(CaptureTest, StretchedWallpaperKeepsTheScreensProportions) {
    settings.wallpaperStyle = 2;
    YVimgFilterDIB stage(&settings, 640, 360);
    Request(CaptureWallpaper, 1, 0, dir.Wide("paper"));
    Yv12 pic = TwoTone(640, 360);
    Picture p = pic.Pic();
    stage.Process(p, p, 0);
    ASSERT_EQ(desktop->wallpaper, dir.Wide("paper.bmp"));
    EXPECT_EQ(desktop->wallpaperStyle, 2);
    auto rgb = yvf::test::DecodeWithFfmpeg(dir.path / "paper.bmp");
    // The file keeps the picture's width and takes the screen's proportions: 640 * 1024 / 1280 =
    // 512 rows.
    ASSERT_EQ(rgb.size(), 640u * 512 * 3);
    auto at = [&](int x, int y, int c) { return rgb[(size_t(y) * 640 + x) * 3 + c]; };
    // The 512 - 360 = 152 spare rows are split evenly, 76 above and 76 below, so the picture
    // covers rows 76 to 435.
    EXPECT_EQ(at(10, 75, 0), 0) << "rows above the picture are black";
    EXPECT_GT(at(10, 76, 0), 200) << "the picture starts at row 76";
    EXPECT_GT(at(10, 435, 2), 200) << "and ends at row 435";
    EXPECT_EQ(at(10, 436, 2), 0);
}

TEST_F(CaptureTest, ClipboardTakesATopDownDib) {
    YVimgFilterDIB stage(&settings, 642, 4);
    Request(CaptureClipboard, 1, 0, L"");
    Yv12 pic = TwoTone(642, 4);
    Picture p = pic.Pic();
    stage.Process(p, p, 0);
    // Width 642 gives 1926 bytes per row, padded to 1928. An already aligned width would not show
    // whether the padding is counted.
    ASSERT_EQ(desktop->clipboard.size(), 40u + 1928 * 4);
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, desktop->clipboard.data(), 40);
    // A negative height marks the rows as stored from the top, unlike the caller's buffer, which
    // gets a positive height.
    EXPECT_EQ(hdr.biHeight, -4);
    EXPECT_EQ(hdr.biSizeImage, 1928u * 4);
    EXPECT_EQ(settings.captureCount, 0);
}

TEST_F(CaptureTest, ChainCapturesTheFinishedPictureBeforeTheMessage) {
    settings.ChainSingleThread = 1;
    settings.PostProcSizeCx = 0;
    Request(CaptureClipboard, 1, 0, L"");
    YVimgFilters chain;
    // Input is 64x32 and output 32x16, so the size of the captured picture tells which side of the
    // resizer it was taken from.
    chain.Configure(&settings, {64, 32}, {32, 16}, 1.0f);
    auto ids = chain.ActiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), StageCapture), 1);
    Yv12 pic = TwoTone(64, 32);
    uint8_t* planes[3] = {pic.data[0].data(), pic.data[1].data(), pic.data[2].data()};
    uint8_t* out[3];
    int outSteps[3];
    chain.ProcessFrame(&settings, planes, pic.steps, out, outSteps);
    // 32 * 3 = 96 bytes per row needs no padding, so 16 rows and the header make 1576 bytes. The
    // picture before resizing would have made 40 + 192 * 32 = 6184.
    ASSERT_EQ(desktop->clipboard.size(), 40u + 96 * 16) << "the output size after the resizer";
}
