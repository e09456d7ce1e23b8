// A double click in the bookmark editor on a bookmark of a media that is not
// open: the main window opens that media and plays it from the bookmark.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "dialogs/BookMarkList.h"
#include "dialogs/DlgBookmarkEdit.h"
#include "lang/ResourceIds.h"
#include "mainwnd/Bookmarks.h"
#include "platform/ui/WinControls.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace bookmark_jump_test {

using openpathtest::OpenPathFixture;

class BookmarkJump : public OpenPathFixture {
protected:
    void TearDown() override {
        mainwnd::TheBookmarkStore().RemoveAll();
        OpenPathFixture::TearDown();
    }
    // Double-clicks the first bookmark under the media item labelled `name`.
    static bool DoubleClickBookmarkOf(CDlgBookmarkEdit& editor, const std::wstring& name) {
        for (HTREEITEM media = editor.m_tree.GetRootItem(); media;
             media = editor.m_tree.GetNextSiblingItem(media)) {
            if (editor.m_tree.GetItemText(media) != name) continue;
            HTREEITEM bookmark = editor.m_tree.GetChildItem(media);
            if (!bookmark) return false;
            editor.m_tree.SelectItem(bookmark);
            NMHDR click{editor.m_tree.m_hWnd, IDC_TREE_BMLIST, static_cast<UINT>(NM_DBLCLK)};
            SendMessageW(editor.m_hWnd, WM_NOTIFY, IDC_TREE_BMLIST, reinterpret_cast<LPARAM>(&click));
            return true;
        }
        return false;
    }
    // With `playing` open, double-clicks in the editor a bookmark at 5 s of
    // `bookmarked`, listed under `label`.
    void JumpFromEditor(const std::string& playing, const std::wstring& bookmarked, const std::wstring& label) {
        CBookMarkList& store = mainwnd::TheBookmarkStore();
        store.RemoveAll();
        store.AddBookMark(bookmarked, L"middle", L"", 5.0);
        OpenAndWait(playing);
        ASSERT_TRUE(WaitPlaying());
        wnd->SendMessage(WM_COMMAND, ID_BM_EDIT, 0);
        ASSERT_NE(wnd->m_pBmEditDlg, nullptr);
        ASSERT_TRUE(DoubleClickBookmarkOf(*wnd->m_pBmEditDlg, label));
    }
};

TEST_F(BookmarkJump, BookmarkOfAnotherMediaPlaysFromItsPosition) {
    const std::string first = mainwndtest::MakeBarsAndTone("bm-jump-first.mp4", 8);
    const std::string second = mainwndtest::MakeBarsAndTone("bm-jump-second.mp4", 8);
    if (first.empty() || second.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring secondPath = vek::text::Utf8ToWide(second);
    JumpFromEditor(first, secondPath, L"bm-jump-second.mp4");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return wnd->State() == MLS_OPEN && wnd->GetCurrentMediaPath() == secondPath; }, 60000))
        << "the bookmarked media was not opened; state " << wnd->State();
    // The open is complete: the picture is at the bookmark, not at the start
    // of the media.
    const double position = wnd->GetPositionSeconds();
    EXPECT_GE(position, 4.5);
    EXPECT_LT(position, 8.0);
    EXPECT_TRUE(WaitPlaying());
    EXPECT_EQ(g_setting.llCmdLineStartTime, -1) << "the start position is spent on this open";
    wnd->DestroyBookmarkEditDialog();
}

// A jump whose open is refused (a FIFO is no media file) spends its start
// position all the same: the next open, of another file, starts at the top.
TEST_F(BookmarkJump, RefusedJumpLeavesNoStartPositionBehind) {
    const std::string first = mainwndtest::MakeBarsAndTone("bm-jump-first.mp4", 8);
    const std::string other = mainwndtest::MakeBarsAndTone("bm-jump-second.mp4", 8);
    if (first.empty() || other.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::string fifo = std::filesystem::path(first).parent_path() / "bm-jump-fifo.mp4";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    JumpFromEditor(first, vek::text::Utf8ToWide(fifo), L"bm-jump-fifo.mp4");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return !wnd->errorBoxes.empty(); }, 30000))
        << "the FIFO was not refused";
    EXPECT_NE(wnd->State(), MLS_OPEN);
    wnd->DestroyBookmarkEditDialog();

    OpenAndWait(other);
    EXPECT_LT(wnd->GetPositionSeconds(), 2.0) << "the refused jump's position was applied to another file";
    EXPECT_EQ(g_setting.llCmdLineStartTime, -1);
    ::unlink(fifo.c_str());
}

} // namespace bookmark_jump_test
