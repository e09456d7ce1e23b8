#include "vekx/ImageCache.h"

#include "VekxTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

using vekx_test::TempDir;
namespace fs = std::filesystem;

bool PictureFfmpeg(const std::string& out, const std::string& source, const std::vector<std::string>& more) {
    if (!vekx_test::HaveProgram("ffmpeg")) return false;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                     "-f",     "lavfi",    "-i",        source};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), {"-frames:v", "1", out});
    return vekx_test::RunProgram(argv) == 0;
}

std::string PictureLe32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// An 8-bit RLE BMP of w x h with a grey ramp palette and the given RLE bytes.
std::string RleBmp(int w, int h, const std::string& rle) {
    std::string palette;
    for (int i = 0; i < 256; ++i)
        palette += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), '\0'};
    const uint32_t offset = 14 + 40 + 1024;
    std::string b =
        "BM" + PictureLe32(offset + static_cast<uint32_t>(rle.size())) + PictureLe32(0) + PictureLe32(offset);
    b += PictureLe32(40) + PictureLe32(static_cast<uint32_t>(w)) + PictureLe32(static_cast<uint32_t>(h));
    b += std::string("\x01\x00\x08\x00", 4) + PictureLe32(1) + PictureLe32(static_cast<uint32_t>(rle.size()));
    b += PictureLe32(0) + PictureLe32(0) + PictureLe32(256) + PictureLe32(0);
    return b + palette + rle;
}

COLORREF Grey(int v) {
    return RGB(v, v, v);
}

bool Near(COLORREF a, COLORREF b, int tolerance = 2) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

} // namespace

TEST(PictureFiles, PngKindsFromFfmpeg) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* source;
        const char* pixFmt;
        COLORREF expected;
    };
    const Case cases[] = {
        {"half.png", "color=c=white@0.5:s=4x3,format=rgba", "rgba", Grey(128)},
        {"grey.png", "color=c=0x808080:s=5x3", "gray", Grey(128)},
        {"grey16.png", "color=c=0x808080:s=5x3", "gray16be", Grey(128)},
        {"deep.png", "color=c=0xFF8000:s=3x2", "rgb48be", RGB(255, 128, 0)},
        {"pal.png", "color=c=0x0000FF:s=3x2", "pal8", RGB(0, 0, 255)},
        {"rgb.png", "color=c=0x10C040:s=7x5", "rgb24", RGB(0x10, 0xC0, 0x40)},
    };
    for (const Case& c : cases) {
        if (!PictureFfmpeg(dir.Path(c.name), c.source, {"-pix_fmt", c.pixFmt})) GTEST_SKIP() << "no ffmpeg";
        CDibImage image;
        ASSERT_TRUE(image.LoadPngFromFile(dir.Path(c.name).c_str())) << c.name;
        EXPECT_EQ(image.bitCount, 24) << c.name;
        EXPECT_TRUE(Near(image.GetPixel(1, 1), c.expected, 4))
            << c.name << std::hex << " " << image.GetPixel(1, 1);
    }
    // A damaged PNG is refused; so is one past the size limits, before decoding.
    const std::string png = vekx_test::ReadAll(dir.path() / "rgb.png");
    dir.Write("cut.png", png.substr(0, png.size() / 2));
    std::string corrupt = png;
    corrupt[png.find("IDAT") + 6] ^= 0x55;
    dir.Write("corrupt.png", corrupt);
    ASSERT_TRUE(PictureFfmpeg(dir.Path("wide.png"), "color=c=black:s=8200x2", {"-pix_fmt", "gray"}));
    for (const char* name : {"cut.png", "corrupt.png", "wide.png", "missing.png"}) {
        CDibImage image;
        EXPECT_FALSE(image.LoadPngFromFile(dir.Path(name).c_str())) << name;
        EXPECT_EQ(image.bits, nullptr) << name;
    }
}

TEST(PictureFiles, BmpAndJpegFiles) {
    TempDir dir;
    if (!PictureFfmpeg(dir.Path("a.bmp"), "color=c=0x2040C0:s=6x4", {"-pix_fmt", "bgr24"}))
        GTEST_SKIP() << "no ffmpeg";
    ASSERT_TRUE(PictureFfmpeg(dir.Path("fields.bmp"), "color=c=0xF80000:s=6x4", {"-pix_fmt", "rgb565le"}));
    ASSERT_TRUE(PictureFfmpeg(dir.Path("a.jpg"), "color=c=0x808080:s=16x16", {"-pix_fmt", "yuvj444p"}));
    ASSERT_TRUE(PictureFfmpeg(dir.Path("big.jpg"), "color=c=gray:s=8200x8", {"-pix_fmt", "yuvj420p"}));
    ASSERT_TRUE(PictureFfmpeg(dir.Path("tall.bmp"), "color=c=gray:s=2x8200", {"-pix_fmt", "bgr24"}));
    CDibImage image;
    ASSERT_TRUE(image.LoadBmpFromFile(dir.Path("a.bmp").c_str()));
    EXPECT_TRUE(Near(image.GetPixel(0, 0), RGB(0x20, 0x40, 0xC0), 4));
    ASSERT_TRUE(image.LoadBmpFromFile(dir.Path("fields.bmp").c_str()));
    EXPECT_EQ(image.bitCount, 24);
    EXPECT_TRUE(Near(image.GetPixel(5, 3), RGB(255, 0, 0), 8)); // BI_BITFIELDS 5-6-5
    ASSERT_TRUE(image.LoadJpegFromFile(dir.Path("a.jpg").c_str()));
    EXPECT_TRUE(Near(image.GetPixel(8, 8), Grey(128), 3));
    EXPECT_FALSE(image.LoadJpegFromFile(dir.Path("big.jpg").c_str()));
    EXPECT_FALSE(image.LoadBmpFromFile(dir.Path("tall.bmp").c_str()));
    EXPECT_FALSE(image.LoadBmpFromFile(dir.Path("a.jpg").c_str())); // not "BM"
    EXPECT_FALSE(image.LoadJpegFromFile(dir.Path("a.bmp").c_str()));

    // A truncated BMP still loads, with the missing pixels left zero.
    const std::string bmp = vekx_test::ReadAll(dir.path() / "a.bmp");
    dir.Write("cut.bmp", bmp.substr(0, bmp.size() - 20));
    ASSERT_TRUE(image.LoadBmpFromFile(dir.Path("cut.bmp").c_str()));
    EXPECT_EQ(image.width, 6u);
    // A truncated JPEG keeps the rows decoded before the cut: a picture whose
    // scan is cut in its middle loads, with its top rows right.
    ASSERT_TRUE(PictureFfmpeg(dir.Path("long.jpg"), "color=c=0x808080:s=64x512", {"-pix_fmt", "yuvj444p"}));
    const std::string jpg = vekx_test::ReadAll(dir.path() / "long.jpg");
    const size_t scan = jpg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    ASSERT_GT(jpg.size(), scan + 64);
    dir.Write("cut.jpg", jpg.substr(0, scan + (jpg.size() - scan) / 2));
    CDibImage cut;
    ASSERT_TRUE(cut.LoadJpegFromFile(dir.Path("cut.jpg").c_str()));
    EXPECT_EQ(cut.width, 64u);
    EXPECT_EQ(cut.height, 512u);
    EXPECT_TRUE(Near(cut.GetPixel(3, 0), Grey(128), 3));
    EXPECT_TRUE(Near(cut.GetPixel(60, 8), Grey(128), 3));
    // Only the header: no row decodes, nothing loads.
    dir.Write("head.jpg", jpg.substr(0, scan));
    EXPECT_FALSE(image.LoadJpegFromFile(dir.Path("head.jpg").c_str()));

    // A progress callback that answers non-zero after the first row stops the decoding.
    static int rowsSeen;
    rowsSeen = 0;
    CDibImage stopped;
    stopped.progressCallback = [](int done, int, LONG) -> int {
        rowsSeen = done;
        return 1;
    };
    ASSERT_TRUE(stopped.LoadJpegFromFile(dir.Path("a.jpg").c_str()));
    EXPECT_EQ(rowsSeen, 1);
    EXPECT_TRUE(Near(stopped.GetPixel(3, 0), Grey(128), 3));
    EXPECT_EQ(stopped.GetPixel(3, 15), RGB(0, 0, 0));

    // Skin pictures by path: the PNG decoder takes what the JPEG decoder refused.
    ASSERT_TRUE(PictureFfmpeg(dir.Path("skin.png"), "color=c=0x00FF00:s=3x3", {"-pix_fmt", "rgb24"}));
    CDibImage skin;
    ASSERT_TRUE(vek::vekx::LoadSkinPictureFile(skin, dir.Path("skin.png").c_str()));
    EXPECT_TRUE(Near(skin.GetPixel(1, 1), RGB(0, 255, 0), 4));
    ASSERT_TRUE(vek::vekx::LoadSkinPictureFile(skin, dir.Path("a.bmp").c_str()));
    EXPECT_TRUE(Near(skin.GetPixel(0, 0), RGB(0x20, 0x40, 0xC0), 4));
}

TEST(PictureFiles, RunLengthBmp) {
    TempDir dir;
    // Row 0 (bottom): a run of 10 of value 200 on a width of 4 (clipped), then
    // end of line; row 1: literal 3 values, a move, end of picture.
    const std::string rle = std::string("\x0A\xC8\x00\x00", 4) + std::string("\x00\x03\x10\x20\x30\x00", 6) +
                            std::string("\x00\x01", 2);
    dir.Write("rle.bmp", RleBmp(4, 2, rle));
    CDibImage image;
    ASSERT_TRUE(image.LoadBmpFromFile(dir.Path("rle.bmp").c_str()));
    ASSERT_EQ(image.bitCount, 8);
    EXPECT_EQ(image.GetPixel(3, 1), Grey(200)); // bottom row, last column
    EXPECT_EQ(image.GetPixel(0, 0), Grey(0x10));
    EXPECT_EQ(image.GetPixel(2, 0), Grey(0x30));
    EXPECT_EQ(image.GetPixel(3, 0), Grey(0));
    // A run that runs far past the data and a literal that claims more bytes than exist.
    dir.Write("hostile.bmp", RleBmp(4, 2, std::string("\x00\xFF\x01", 3)));
    EXPECT_TRUE(image.LoadBmpFromFile(dir.Path("hostile.bmp").c_str()));
}

TEST(PictureCache, TouchDeleteAndReload) {
    TempDir dir;
    if (!PictureFfmpeg(dir.Path("a.bmp"), "color=c=red:s=4x4", {"-pix_fmt", "bgr24"}))
        GTEST_SKIP() << "no ffmpeg";
    ASSERT_TRUE(PictureFfmpeg(dir.Path("b.bmp"), "color=c=blue:s=4x4", {"-pix_fmt", "bgr24"}));
    vek::vekx::CImageCache cache;
    const std::string a = dir.Path("a.bmp");
    EXPECT_EQ(cache.Get("", 0), nullptr);
    EXPECT_EQ(cache.Get(nullptr, 0), nullptr);
    EXPECT_EQ(cache.Get(dir.Path("missing.bmp").c_str(), 0), nullptr);
    EXPECT_EQ(cache.Count(), 0u);
    CDibImage* first = cache.Get(a.c_str(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Near(first->GetPixel(0, 0), RGB(255, 0, 0), 4));
    // Unchanged: the same picture, not read again (its pixels changed in memory stay).
    first->SetPixel(0, 0, RGB(1, 2, 3));
    EXPECT_EQ(cache.Get(a.c_str(), 0), first);
    EXPECT_EQ(first->GetPixel(0, 0), RGB(1, 2, 3));
    // Touched with new content: reloaded into the same picture.
    fs::copy_file(dir.path() / "b.bmp", dir.path() / "a.bmp", fs::copy_options::overwrite_existing);
    fs::last_write_time(dir.path() / "a.bmp", fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(cache.Get(a.c_str(), 0), first);
    EXPECT_TRUE(Near(first->GetPixel(0, 0), RGB(0, 0, 255), 4));
    // Replaced by something that does not load: the old picture stays.
    dir.Write("a.bmp", "not a picture");
    fs::last_write_time(dir.path() / "a.bmp", fs::file_time_type::clock::now() + std::chrono::hours(2));
    EXPECT_EQ(cache.Get(a.c_str(), 0), first);
    EXPECT_TRUE(Near(first->GetPixel(1, 1), RGB(0, 0, 255), 4));
    // Deleted: still cached.
    fs::remove(dir.path() / "a.bmp");
    EXPECT_EQ(cache.Get(a.c_str(), 0), first);
    // A depth conversion happens in place.
    CDibImage* deep = cache.Get(a.c_str(), 32);
    ASSERT_EQ(deep, first);
    EXPECT_EQ(deep->bitCount, 32);
    EXPECT_EQ(cache.Count(), 1u);
    // Another spelling of a path is another entry.
    fs::copy_file(dir.path() / "b.bmp", dir.path() / "B.bmp");
    EXPECT_NE(cache.Get(dir.Path("B.bmp").c_str(), 0), nullptr);
    EXPECT_EQ(cache.Count(), 2u);
}
