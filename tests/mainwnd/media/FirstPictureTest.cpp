// The first open of a video from the idle screen: the graph starts with the
// video window at the size it keeps, so that the renderer's first picture is
// presented once, at that size, and not into a window still sized for the
// idle screen and laid out again when the graph's state messages come.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "mainwnd/SkinControlIds.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace first_picture_test {

using openpathtest::OpenPathFixture;

class FirstPicture : public OpenPathFixture {};

SIZE ClientSize(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST_F(FirstPicture, TheGraphRunsWithTheVideoWindowAtItsFinalSize) {
    ASSERT_NE(wnd->SkinControl(mainwnd::kSkinVideoHost), nullptr) << "the program's default skin did not load";
    uitest::PumpFor(50);
    ASSERT_EQ(wnd->m_bLogoScreen, 1) << "a new window shows its idle screen";
    const std::string path = mainwndtest::MakeBarsAndTone("media-first-picture.mp4", 4);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";

    // On the window's thread the open completes within the call: the graph is
    // running and no message has been handled yet.
    ASSERT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L""), 1);
    ASSERT_EQ(wnd->State(), MLS_OPEN);
    CVideoWnd* video = wnd->GetVideoWnd();
    const SIZE atRun = ClientSize(video->m_hWnd);
    const RECT pictureAtRun = video->GetVideoRect();

    // The state messages of the graph and the skin's refreshes change nothing.
    ASSERT_TRUE(WaitPlaying());
    uitest::PumpFor(300);
    const SIZE settled = ClientSize(video->m_hWnd);
    const RECT picture = video->GetVideoRect();
    EXPECT_EQ(wnd->m_bLogoScreen, 0);
    EXPECT_GT(atRun.cx, 0);
    EXPECT_GT(atRun.cy, 0);
    EXPECT_EQ(atRun.cx, settled.cx);
    EXPECT_EQ(atRun.cy, settled.cy);
    EXPECT_TRUE(::EqualRect(&pictureAtRun, &picture))
        << pictureAtRun.left << "," << pictureAtRun.top << "-" << pictureAtRun.right << "," << pictureAtRun.bottom
        << " then " << picture.left << "," << picture.top << "-" << picture.right << "," << picture.bottom;
}

} // namespace first_picture_test
