// Picture files decoded by the drawing layer's GDI+ for the overlay items:
// each format the overlays take, made at test time by the ffmpeg tool.

#include "TestFiles.h"

#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/PictureFileDecoder.h"
#include "filters/yvf/YvfSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace yvf;
using yvf::test::TempDir;

namespace {

// Makes small pictures with the ffmpeg command line tool, decodes them and checks single pixels
// whose colours are known in advance. MakePicture writes the file, a decoder fills a PixelBlock,
// Pixel picks one sample from it and ExpectNear compares the four channels within a tolerance. The
// last test goes one step further and feeds a file through the default decoder of the settings
// into ImageMaker's planes. Tests that need ffmpeg ask this probe first and skip without it; the
// refusal test writes its own bad files and needs no tool. The answer is kept in a static, so the
// tool is started for it only once per process.
bool HaveFfmpeg() {
    static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return have;
}

// A 24 x 16 picture: blue with a red top-left quarter, or all half-transparent red.
bool MakePicture(const std::filesystem::path& file, bool alpha = false) {
    std::string filter =
        alpha ? "color=c=0xFF0000@0.5:s=24x16,format=rgba"
              : "color=c=0x0000FF:s=24x16,format=rgb24,drawbox=x=0:y=0:w=12:h=8:color=red:t=fill";
    // The colour source never ends by itself, so -frames:v 1 is what makes the command finish, and
    // -y keeps ffmpeg from asking before it overwrites a file. The single quotes stop the shell
    // from splitting the filter text or the path.
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i '" + filter + "' -frames:v 1 '" + file.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Blue, green, red, alpha of a block pixel.
std::array<int, 4> Pixel(const PixelBlock& b, int x, int y) {
    // Rows follow each other without padding, four bytes to a pixel: (20, 13) in a block 24 wide
    // starts at byte (13 * 24 + 20) * 4 = 1328.
    const uint8_t* p = b.pixels.data() + (size_t(y) * b.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void ExpectNear(std::array<int, 4> got, std::array<int, 4> want, int tolerance, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

} // namespace

TEST(PictureFiles, EachFormatDecodesTopDownInBlueGreenRedOrder) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
    TempDir dir;
    struct Case {
        const char* name;
        // GIF goes through a palette and JPEG is lossy, so these two may differ from the exact
        // colour; the others must match to the bit.
        int tolerance;
    } cases[] = {{"p.bmp", 0}, {"p.png", 0}, {"p.gif", 4}, {"p.ico", 0}, {"p.jpg", 40}};
    GdiPictureFileDecoder decoder;
    for (const Case& c : cases) {
        ASSERT_TRUE(MakePicture(dir.path / c.name)) << c.name;
        PixelBlock block;
        ASSERT_TRUE(decoder.Decode(dir.Wide(c.name), block)) << c.name;
        ASSERT_EQ(block.width, 24) << c.name;
        ASSERT_EQ(block.height, 16) << c.name;
        ASSERT_EQ(block.pixels.size(), 24u * 16 * 4);
        // The points mirror each other: row 2 is row 13 upside down and column 3 is column 20
        // reversed. A bottom-up or mirrored decode would therefore show blue here, and swapped red
        // and blue bytes would fail as well.
        ExpectNear(Pixel(block, 3, 2), {0, 0, 255, 255}, c.tolerance, std::string(c.name) + " top left");
        ExpectNear(Pixel(block, 20, 13), {255, 0, 0, 255}, c.tolerance,
                   std::string(c.name) + " bottom right");
        ExpectNear(Pixel(block, 20, 2), {255, 0, 0, 255}, c.tolerance, std::string(c.name) + " top right");
    }
}

TEST(PictureFiles, AlphaOfPngIsKept) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
    TempDir dir;
    ASSERT_TRUE(MakePicture(dir.path / "a.png", true));
    PixelBlock block;
    ASSERT_TRUE(GdiPictureFileDecoder().Decode(dir.Wide("a.png"), block));
    // Premultiplied colour would give a red of about 127 instead of 255.
    ExpectNear(Pixel(block, 3, 2), {0, 0, 255, 127}, 0, "colours not premultiplied, alpha kept");
}

TEST(PictureFiles, UnreadableFilesAreRefused) {
    TempDir dir;
    {
        std::ofstream text(dir.path / "notes.png");
        text << "this is no picture at all";
    }
    { std::ofstream empty(dir.path / "empty.jpg"); }
    GdiPictureFileDecoder decoder;
    PixelBlock block;
    // A width no file here has, so that any write to the block by a failed decode shows up below.
    block.width = 7;
    for (const char* name : {"missing.png", "notes.png", "empty.jpg", ""}) {
        EXPECT_FALSE(decoder.Decode(name[0] ? dir.Wide(name) : std::wstring(), block)) << name;
    }
    EXPECT_EQ(block.width, 7) << "a failed decode leaves the block alone";
    // Starting from -1 proves that the zeros are written by GetImageFileSize and are not left
    // over.
    int w = -1, h = -1;
    GetImageFileSize(&decoder, dir.Wide("notes.png"), w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// The chain's default decoder: picture sizes and planes from a real file.
TEST(PictureFiles, DefaultDecoderFeedsTheImageMaker) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
    TempDir dir;
    ASSERT_TRUE(MakePicture(dir.path / "p.png"));
    YvfSettings settings;
    IPictureFileDecoder* decoder = settings.services.pictureDecoder.get();
    ASSERT_NE(decoder, nullptr);
    int w = 0, h = 0;
    GetImageFileSize(decoder, dir.Wide("p.png"), w, h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    ImageMaker maker(640, 480);
    // The destination is 24 x 16 like the source rectangle, so nothing is scaled and plane samples
    // can be indexed as y * 24 + x.
    RECT dest = {10, 10, 34, 26};
    PlaneVector planes, weights;
    ASSERT_TRUE(maker.MakePlanesFromFile(decoder, dir.Wide("p.png"), RECT{0, 0, 24, 16}, dest, 1.0f, planes,
                                         weights));
    ASSERT_EQ(planes.size(), 3u);
    EXPECT_EQ(weights[0][0], 0) << "opaque picture";
    // Red (BT.601 studio range Y 81) at the top left, blue (Y 41) at the bottom right.
    EXPECT_NEAR(planes[0][2 * 24 + 3], 81 * 255 / 256, 3);
    // 41 * 255 / 256 is 40 in integers; the tolerance of 3 absorbs rounding in the colour
    // conversion.
    EXPECT_NEAR(planes[0][13 * 24 + 20], 41 * 255 / 256, 3);
}
