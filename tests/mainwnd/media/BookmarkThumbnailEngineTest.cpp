// A bookmark's picture taken from a real playing and a paused video.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "common/DibImage.h"
#include "mainwnd/Bookmarks.h"

namespace bookmark_thumbnail_test {

using openpathtest::OpenPathFixture;

class BookmarkThumbnail : public OpenPathFixture {};

TEST_F(BookmarkThumbnail, PlayingAndPausedVideoGiveAPicture) {
    // The picture as the window takes it: asked for, then taken by its timer.
    auto take = [&] {
        wnd->m_bookmarkThumbnail.clear();
        wnd->BeginBookmarkThumbnail(wnd->Graph());
        EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return !wnd->m_bookmarkPictureAwaited; }, 10000));
        return wnd->m_bookmarkThumbnail;
    };
    EXPECT_EQ(take(), L"") << "nothing open";
    const std::string path = mainwndtest::MakeBarsAndTone("media-thumb.mp4", 4);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(path);
    ASSERT_TRUE(WaitPlaying());
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        if (paused) wnd->Graph()->Play(false);
        const std::wstring text = take();
        ASSERT_FALSE(text.empty());
        std::vector<BYTE> bytes = mainwnd::bookmarks::HexToBytes(text);
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        CDibImage picture;
        ASSERT_TRUE(picture.LoadJpeg(bytes.data(), static_cast<DWORD>(bytes.size())));
        EXPECT_EQ(picture.width, 80u);
        EXPECT_EQ(picture.height, 60u);
        // Colour bars: the picture is not one flat colour.
        EXPECT_NE(picture.GetPixel(5, 30), picture.GetPixel(75, 30));
    }
}

} // namespace bookmark_thumbnail_test
