// Bookmarks as a person sees them through the Qt back end with the default
// skin: three bookmarks of a playing video as marks on the seek bar. The
// picture goes to $VEK_SCREENSHOT_DIR (else the media test folder).

#include "tests/mainwnd/part3/OpenPathTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include "dialogs/BookMarkList.h"
#include "lang/ResourceIds.h"
#include "skin/YXConSlider.h"

#include <QImage>

#include <cstdlib>

namespace bookmarks_qt_test {

// An unset or empty VEK_SCREENSHOT_DIR falls back to the temp folder. The folder is created here
// because the caller writes straight to the returned path.
std::string BookmarkShotFile(const std::string& name) {
    const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
    const std::string dir = folder && *folder ? std::string(folder) : mediatest::TempDir();
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// Serves bookmark requests from its own list, built over the folder the fixture passes in, and
// answers skin messages with IDOK at once so that none waits for a person.
class BookmarkQtWnd : public openpathtest::OpenWnd {
public:
    explicit BookmarkQtWnd(const std::wstring& folder) : store(folder) {}
    CBookMarkList store;
    CBookMarkList& BookmarkStore() override { return store; }
    int ShowSkinMessage(const std::wstring&, UINT) override { return IDOK; }
};

class BookmarksQt : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        mainwndtest::UseEnglishTexts();
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        g_setting.bShowTrayIcon = 0;
        path = mainwndtest::MakeBarsAndTone("part3-bookmarks.mp4", 30, "640x480");
        // The skip leaves SetUp before wnd exists, and TearDown still runs, hence its null check.
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        wnd = std::make_unique<BookmarkQtWnd>(folder.Path() + L"/");
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 80, 60, 800, 560, SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->ShowWindow(SW_SHOW);
        uitest::PumpFor(100);
    }
    // Undoes SetUp in reverse: the media closes while its window still exists, the window goes
    // before its object, the filter modules are freed once that object is gone, and the Qt fixture
    // ends last.
    void TearDown() override {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
        FreeFilterModules();
        uitest::QtFixture::TearDown();
    }
    std::string path;
    mainwndtest::ScratchFolder folder;
    std::unique_ptr<BookmarkQtWnd> wnd;
};

TEST_F(BookmarksQt, MarksShowOnTheSeekBar) {
    wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000));
    g_setting.bAddBookmarkThumbnail = 0;
    g_setting.bAutoBookmarkName = 1;
    // SendMessage returns only after the command is handled, so each bookmark is added before the
    // next seek moves the position.
    for (double at : {5.0, 12.0, 24.0}) {
        ASSERT_TRUE(wnd->SeekTo(at, 0));
        wnd->SendMessage(WM_COMMAND, ID_BM_ADD, 0);
    }
    auto* bar = wnd->SkinControlAs<YXConSlider>(200);
    ASSERT_NE(bar, nullptr);
    // The marks are whole numbers in ascending order: the seek to 12.0 gives 12.
    EXPECT_EQ(bar->tags, (std::vector<int>{5, 12, 24}));
    // Pumping messages lets pending repaints run before the picture is taken.
    uitest::PumpFor(500);
    const std::string shot = BookmarkShotFile("bookmarks-seekbar.png");
    ASSERT_TRUE(uitest::SaveScreenshot(wnd->m_hWnd, shot));
    // Loading the file back proves only that it is a readable image; the marks themselves are
    // checked through tags above.
    EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());
}

} // namespace bookmarks_qt_test
