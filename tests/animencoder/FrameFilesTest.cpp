/*
 * Checks how captured bitmaps are recognised by name, listed from a folder and loaded into an
 * AVFrame. The bitmaps come from giftest::WriteBitmap, which controls depth, row order and
 * padding, and loaded pixels are compared through PixelOfFrame. The loading tests tell three
 * results apart: Loaded, NotReady for content that cannot be used, and Gone for a path with no
 * file to read.
 */
#include "animencoder/FrameFiles.h"
#include "tests/animencoder/GifTestSupport.h"

#include "platform/core/Files.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

using namespace animencoder;
using giftest::Rgb;

namespace {

// The functions under test take wide paths, while the test helpers work with native narrow ones.
std::wstring Wide(const std::string& path) {
    return vek::PathFromNative(path);
}

// Reads one pixel of a packed frame whose bytes lie in the order blue, green, red, and turns them
// round for Rgb. x and y must lie inside the frame. Any other pixel format counts as a test
// failure instead of being misread.
Rgb PixelOfFrame(const AVFrame& frame, int x, int y) {
    const uint8_t* p = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
    switch (frame.format) {
    case AV_PIX_FMT_BGR24:
        p += x * 3;
        return Rgb{p[2], p[1], p[0]};
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0:
        p += x * 4;
        return Rgb{p[2], p[1], p[0]};
    default:
        ADD_FAILURE() << "unexpected pixel format "
                      << av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
        return Rgb{};
    }
}

// Owns a frame without a buffer for LoadFramePicture to fill, and frees it even when an ASSERT
// leaves the test early.
struct FramePtr {
    AVFrame* frame = av_frame_alloc();
    ~FramePtr() { av_frame_free(&frame); }
};

} // namespace

// Two endings are accepted before .bmp in either case: an underscore with at least 9 position
// characters, or an underscore with a date and time shaped as 8 digits, underscore, 6 digits, dot,
// 3 digits. The refused names each break one part of this, such as 8 digits instead of 9 or a
// hyphen between date and time.
TEST(CaptureFrameName, AcceptsOnlyTheCapturesBitmapNames) {
    struct Case {
        const wchar_t* name;
        bool frame;
    } cases[] = {
        {L"movie.mkv_000012345.bmp", true},
        {L"movie.mkv_000012345.BMP", true},
        {L"_000000000.bmp", true},       // title too long: the folder alone is the base
        {L"a b_c_1234567890.bmp", true}, // positions past 9 digits
        {L"clip_-00000040.bmp", true},   // a negative position keeps 9 characters
        {L"movie_20240131_235959.123.bmp", true},
        {L"movie.mkv_00012345.bmp", false}, // fewer than 9 digits
        {L"movie.mkv_000012345.jpg", false},
        {L"movie.mkv_000012345.bmp.part", false},
        {L"movie.mkv_0000a2345.bmp", false},
        {L"movie_2024013_235959.123.bmp", false},
        {L"movie_20240131-235959.123.bmp", false},
        {L"000012345.bmp", false}, // no underscore
        {L"notes.txt", false},
        {L".bmp", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCaptureFrameName(c.name), c.frame) << vek::PathToNative(c.name);
}

TEST(FrameFolder, ListsOnlyFrameFilesInNameOrderAndSkipsFolders) {
    giftest::TempFolder folder;
    const Rgb grey{128, 128, 128};
    auto flat = [&](int, int) { return grey; };
    // Written out of order, so a sorted result cannot come from the order of creation. The last
    // two names are not frame names, although their content is a bitmap.
    for (const char* name : {"t_000000300.bmp", "t_000000100.bmp", "t_000000200.bmp", "notes.txt", "t_1.bmp"})
        giftest::WriteBitmap(folder / name, 4, 4, 24, false, flat);
    // The name would pass as a frame, so only a check of the entry's type keeps it out.
    std::filesystem::create_directory(folder / "sub_000000050.bmp");

    // An entry already in the queue must stay in front: the listing appends and does not clear.
    std::deque<std::wstring> queue{L"earlier"};
    ListFrameFiles(Wide(folder.Path()), queue);
    const std::wstring base = Wide(folder.Path()) + L"/";
    EXPECT_EQ(queue, (std::deque<std::wstring>{L"earlier", base + L"t_000000100.bmp",
                                               base + L"t_000000200.bmp", base + L"t_000000300.bmp"}));

    // A folder that does not exist adds nothing and raises no error.
    std::deque<std::wstring> none;
    ListFrameFiles(Wide(folder / "missing"), none);
    EXPECT_TRUE(none.empty());
}

TEST(FrameFolder, JoinsWithOneSeparator) {
    EXPECT_EQ(JoinFramePath(L"/tmp/f", L"a.bmp"), L"/tmp/f/a.bmp");
    EXPECT_EQ(JoinFramePath(L"/tmp/f/", L"a.bmp"), L"/tmp/f/a.bmp");
}

// Row strides that are not width x bytes per pixel, both row orders and both
// depths the capture can produce: a reader that ignores any of them shows it
// in one of the four corners.
TEST(FramePicture, ReadsBitmapsWithTheirRealLayout) {
    // Rows are padded to 4 bytes: at 24 bits, width 3 needs 9 bytes and takes 12, width 50 needs
    // 150 and takes 152, while width 4 fills its 12 exactly. 32-bit rows need no padding.
    struct Case {
        int width, height, bitCount;
        bool topDown;
    } cases[] = {
        {3, 2, 24, false}, {5, 3, 24, false}, {50, 30, 24, false}, {50, 30, 24, true},
        {4, 4, 24, false}, {7, 5, 32, false}, {7, 5, 32, true},
    };
    giftest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.bitCount) + (c.topDown ? " top-down" : " bottom-up"));
        // Red grows with x and green with y, and blue is 200 only at the top left, so the corners
        // are (0,0,200), (255,0,10), (0,255,10) and (255,255,10). A flipped or skewed picture
        // therefore cannot match. Width and height must be at least 2, or the division is by zero.
        auto colour = [&](int x, int y) {
            return Rgb{x * 255 / (c.width - 1), y * 255 / (c.height - 1), (x == 0 && y == 0) ? 200 : 10};
        };
        const std::string path = folder / "f_000000001.bmp";
        giftest::WriteBitmap(path, c.width, c.height, c.bitCount, c.topDown, colour);
        FramePtr picture;
        ASSERT_EQ(LoadFramePicture(Wide(path), picture.frame), FrameLoad::Loaded);
        EXPECT_EQ(picture.frame->width, c.width);
        EXPECT_EQ(picture.frame->height, c.height);
        for (auto [x, y] :
             {std::pair{0, 0}, {c.width - 1, 0}, {0, c.height - 1}, {c.width - 1, c.height - 1}}) {
            const Rgb got = PixelOfFrame(*picture.frame, x, y);
            const Rgb want = colour(x, y);
            // Tolerance 0: loading copies pixels without scaling or reducing colours, so they must
            // match exactly.
            EXPECT_TRUE(giftest::Near(got, want, 0)) << x << "," << y << " " << giftest::ToString(got);
        }
    }
}

TEST(FramePicture, IncompleteDamagedAndMissingFilesAreTold) {
    giftest::TempFolder folder;
    const std::string path = folder / "f_000000001.bmp";
    giftest::WriteBitmap(path, 50, 30, 24, false, [](int, int) { return Rgb{1, 2, 3}; });
    const auto full = std::filesystem::file_size(path);
    FramePtr picture;

    // A capture still being written: even cut at a length that would hold the
    // rows without their padding.
    for (auto size : {uintmax_t{0}, uintmax_t{10}, uintmax_t{54}, uintmax_t{54 + 150 * 30}, full - 1}) {
        std::filesystem::resize_file(path, size);
        EXPECT_EQ(LoadFramePicture(Wide(path), picture.frame), FrameLoad::NotReady) << size;
        // The same frame serves each load, so anything a call attached to it is released first.
        av_frame_unref(picture.frame);
    }
    {
        // The inner block closes the stream, which puts the text on disk before the load below.
        std::ofstream junk(path, std::ios::binary | std::ios::trunc);
        junk << "this is not a bitmap at all, but long enough to look at";
    }
    EXPECT_EQ(LoadFramePicture(Wide(path), picture.frame), FrameLoad::NotReady);
    EXPECT_EQ(LoadFramePicture(Wide(folder / "none_000000001.bmp"), picture.frame), FrameLoad::Gone);
    // A folder at the path exists but is no file to wait for, so it counts as Gone, not NotReady.
    std::filesystem::create_directory(folder / "dir_000000001.bmp");
    EXPECT_EQ(LoadFramePicture(Wide(folder / "dir_000000001.bmp"), picture.frame), FrameLoad::Gone);
}
