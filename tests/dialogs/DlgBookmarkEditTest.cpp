/*
 * Drives the bookmark editor and the add-bookmark dialog through window messages and their
 * controls, then checks the tree, the callbacks made to the host and the store as read back from
 * disk. The fixture fills a store in a fresh temporary directory and lets the host callbacks write
 * to one list, so that their order can be compared too. The editor is opened without a modal loop,
 * so a test presses buttons directly and destroys the window itself; the add dialog is modal and
 * needs a timed step. The last test saves a picture of the editor.
 */
#include "dialogs/DlgBookmarkEdit.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "dialogs/BookMarkList.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/ui/WinControls.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using dialogs_test::Press;
using dialogs_test::Steps;

// A small JPEG picture as the store keeps thumbnails: upper-case hex.
std::wstring ThumbnailHex() {
    const std::string path = mediatest::MakeMedia(
        "thumb.jpg", {"-f", "lavfi", "-i", "testsrc=size=80x60:rate=1", "-frames:v", "1", "-q:v", "5"});
    // An empty result tells the callers to skip their test.
    if (path.empty()) return std::wstring();
    std::wstring hex;
    // The cast to int matters: a uint8_t would be formatted as a character, not a number. Byte 10
    // gives "0A", so each byte takes two digits.
    for (uint8_t b : mediatest::ReadFile(path)) hex += (boost::wformat(L"%02X") % static_cast<int>(b)).str();
    return hex;
}

class DlgBookmarkEditTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vek-bmedit-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        store = std::make_unique<CBookMarkList>(vek::PathFromNative(dir) + L"/");
        store->AddBookMark(L"/m/first.mkv", L"intro to outro", L"", 83.25);
        store->AddBookMark(L"/m/first.mkv", L"second", L"", 100);
        store->AddBookMark(L"/m/other.avi", L"only", L"", 5);
        // Puts the starting bookmarks on disk, so that Stored() has something to compare with
        // before a dialog applies any change.
        store->Save();
        settings = enginetest::MakeSettings();
        main = std::make_unique<enginetest::MessageWindow>();
        // The host is shared by all tests and these callbacks capture the fixture, so TearDown has
        // to reset it before the members they use are gone.
        BookmarkEditHost& host = TheBookmarkEditHost();
        host.mainWindow = [this] { return main->Handle(); };
        host.currentMediaPath = [this] { return current; };
        host.clearPlaylist = [this] { calls.push_back(L"clear"); };
        host.addUrl = [this](const std::wstring& p) { calls.push_back(L"url " + p); };
        host.setStartPosition = [this](int64_t t) { calls.push_back(L"start " + std::to_wstring(t)); };
        host.playCurrent = [this] { calls.push_back(L"play"); };
        host.seekTo = [this](double s) { calls.push_back(L"seek " + std::to_wstring(s)); };
        host.refreshBookmarks = [this] { calls.push_back(L"refresh"); };
    }
    void TearDown() override {
        // Comes first because the mainWindow callback dereferences main, which the next line
        // destroys.
        ResetBookmarkEditHost();
        main.reset();
        fs::remove_all(dir);
        dialogs_test::DialogHeadless::TearDown();
    }
    // The dialog works on the fixture's own store and settings, so a test can check both after
    // pressing OK or Cancel. The caller owns the dialog and destroys its window before the pointer
    // goes out of scope.
    std::unique_ptr<CDlgBookmarkEdit> Open() {
        auto dialog = std::make_unique<CDlgBookmarkEdit>(*store, *settings);
        EXPECT_TRUE(dialog->Create(CDlgBookmarkEdit::IDD, nullptr));
        return dialog;
    }
    // The tree as "media|child|child" lines.
    std::vector<std::wstring> Tree(CDlgBookmarkEdit& d) {
        std::vector<std::wstring> lines;
        for (HTREEITEM m = d.m_tree.GetRootItem(); m; m = d.m_tree.GetNextSiblingItem(m)) {
            std::wstring line = d.m_tree.GetItemText(m);
            for (HTREEITEM c = d.m_tree.GetChildItem(m); c; c = d.m_tree.GetNextSiblingItem(c))
                line += L"|" + d.m_tree.GetItemText(c);
            lines.push_back(line);
        }
        return lines;
    }
    // The store as written to disk, read back.
    std::vector<std::wstring> Stored() {
        // A second list over the same directory, so changes that are only in the memory of store
        // do not show up here.
        CBookMarkList reread(vek::PathFromNative(dir) + L"/");
        reread.Load();
        std::vector<std::wstring> lines;
        for (const auto& m : reread.GetMedia())
            for (const auto& p : m->GetPages())
                lines.push_back(m->GetPath() + L" " + p->timeText + L" " + p->comment);
        return lines;
    }
    bool ApplyEnabled(CDlgBookmarkEdit& d) { return IsWindowEnabled(GetDlgItem(d.m_hWnd, IDC_BTN_APPLY)); }
    // Counts the close notices sent to the main window; the buttons are checked through these,
    // while the tests destroy the dialog themselves.
    int Closes() { return enginetest::MessageWindow::Count(main->Drain(), WM_BMEDIT_CLOSE); }

    std::string dir;
    std::unique_ptr<CBookMarkList> store;
    std::unique_ptr<CGlobalSetting> settings;
    std::unique_ptr<enginetest::MessageWindow> main;
    std::wstring current;
    // Host callbacks in the order they came, with their argument after a space.
    std::vector<std::wstring> calls;
};

TEST_F(DlgBookmarkEditTest, LabelsPositionsAndComments) {
    // 1 minute and 23.25 seconds are 83.25 seconds. The second bracket belongs to the comment and
    // must not be taken for the end of the time.
    EXPECT_DOUBLE_EQ(CDlgBookmarkEdit::PositionOfLabel(L"[00:01:23.250] intro] x"), 83.25);
    // A label without milliseconds is read as well: one hour is 3600 seconds.
    EXPECT_DOUBLE_EQ(CDlgBookmarkEdit::PositionOfLabel(L"[01:00:00] legacy"), 3600);
    EXPECT_EQ(CDlgBookmarkEdit::CommentOfLabel(L"[00:01:23.250] intro] x"), L"intro] x");
    EXPECT_EQ(CDlgBookmarkEdit::CommentOfLabel(L"[00:00:01.000] "), L"");
}

TEST_F(DlgBookmarkEditTest, CommentEditThenApplyStoresIt) {
    auto d = Open();
    EXPECT_EQ(uitest::TextOf(d->m_hWnd), L"Manage Bookmarks");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d->m_hWnd, IDC_BTN_EXPORT)));
    EXPECT_FALSE(ApplyEnabled(*d));
    EXPECT_EQ(Tree(*d), (std::vector<std::wstring>{L"first.mkv|[00:01:23.250] intro to outro|[00:01:40.000] second",
                                                    L"other.avi|[00:00:05.000] only"}));
    // A media name cannot be edited.
    HTREEITEM media = d->m_tree.GetRootItem();
    d->m_tree.EditLabel(media);
    EXPECT_EQ(d->m_tree.GetEditControl(), nullptr);

    HTREEITEM item = d->m_tree.GetChildItem(media);
    CEdit* edit = d->m_tree.EditLabel(item);
    ASSERT_NE(edit, nullptr);
    // The edit box holds the comment alone; the time in brackets is left out and comes back when
    // the edit ends, so the user cannot change it here.
    EXPECT_EQ(edit->GetWindowText(), L"intro to outro");
    edit->SetWindowText(L"outro");
    d->m_tree.EndEditLabelNow(FALSE);
    EXPECT_EQ(d->m_tree.GetItemText(item), L"[00:01:23.250] outro");
    EXPECT_TRUE(ApplyEnabled(*d));

    // A cancelled edit puts the label back.
    d->m_tree.EditLabel(item)->SetWindowText(L"dropped");
    d->m_tree.EndEditLabelNow(TRUE);
    EXPECT_EQ(d->m_tree.GetItemText(item), L"[00:01:23.250] outro");

    Press(d->m_hWnd, IDC_BTN_APPLY);
    EXPECT_FALSE(ApplyEnabled(*d));
    EXPECT_EQ(Stored(), (std::vector<std::wstring>{L"/m/first.mkv 00:01:23.250 outro",
                                                   L"/m/first.mkv 00:01:40.000 second",
                                                   L"/m/other.avi 00:00:05.000 only"}));
    // Apply asks for one refresh, and the label edits before it ask for none.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"refresh"}));
    Press(d->m_hWnd, IDOK);
    EXPECT_EQ(Closes(), 1);
    d->DestroyWindow();
}

TEST_F(DlgBookmarkEditTest, DeletingTheLastBookmarkRemovesItsMediaAndCancelKeepsTheStore) {
    const auto before = Stored();
    auto d = Open();
    HTREEITEM other = d->m_tree.GetNextSiblingItem(d->m_tree.GetRootItem());
    // The second media has a single bookmark, so deleting it leaves the media node without
    // children and the node must go too.
    d->m_tree.SelectItem(d->m_tree.GetChildItem(other));
    Press(d->m_hWnd, IDC_BTN_BM_DELETE);
    EXPECT_EQ(Tree(*d), (std::vector<std::wstring>{L"first.mkv|[00:01:23.250] intro to outro|[00:01:40.000] second"}));
    EXPECT_TRUE(ApplyEnabled(*d));
    const int mark = settings->bShowBM2Slider;
    // CheckDlgButton changes the box without sending a click, so the Press after it is needed for
    // the dialog to notice. Together they act like a user's click, which Cancel must then undo or
    // ignore.
    CheckDlgButton(d->m_hWnd, IDC_CK_BM_MARK, mark ? BST_UNCHECKED : BST_CHECKED);
    Press(d->m_hWnd, IDC_CK_BM_MARK);
    Press(d->m_hWnd, IDCANCEL);
    EXPECT_EQ(Closes(), 1);
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(settings->bShowBM2Slider, mark);
    // Not even a refresh is asked for, since nothing was applied.
    EXPECT_TRUE(calls.empty());
    d->DestroyWindow();
}

TEST_F(DlgBookmarkEditTest, DeleteAllThenOkEmptiesTheWholeStore) {
    auto d = Open();
    // The answer is queued before the press because the question is asked while the press is still
    // being handled. After No both media stay in the tree.
    QueueMessageDlgAnswer(IDNO);
    Press(d->m_hWnd, IDC_BTN_BM_DELETEALL);
    EXPECT_EQ(Tree(*d).size(), 2u);
    QueueMessageDlgAnswer(IDYES);
    Press(d->m_hWnd, IDC_BTN_BM_DELETEALL);
    EXPECT_TRUE(Tree(*d).empty());
    // Entry 0 is the question that was answered with No.
    EXPECT_EQ(MessageDlgsShown().at(0).text, L"Erase all bookmarks for this file?");
    const int autoName = settings->bAutoBookmarkName;
    CheckDlgButton(d->m_hWnd, IDC_CK_BM_AUTONAME, autoName ? BST_UNCHECKED : BST_CHECKED); // the user's click
    Press(d->m_hWnd, IDC_CK_BM_AUTONAME);
    Press(d->m_hWnd, IDOK);
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(store->GetMedia().empty());
    // OK stores the flipped check box, in contrast to Cancel in the test above.
    EXPECT_EQ(settings->bAutoBookmarkName, autoName ? 0 : 1);
    d->DestroyWindow();
}

TEST_F(DlgBookmarkEditTest, BookmarksFromTheMainWindowAndClearingOneMedia) {
    auto d = Open();
    BMPage page;
    page.position = 50;
    page.timeText = L"00:00:50.000";
    page.comment = L"new";
    // This media is already in the tree, so the page joins its children in time order: 50 goes
    // before 83.25. The next call names an unknown path and adds a media node at the end.
    d->InsertBookMark(L"/m/first.mkv", page);
    d->InsertBookMark(L"/m/third.mp4", page);
    // The bookmark inserted last is also the selected one.
    EXPECT_EQ(d->m_tree.GetItemText(d->m_tree.GetSelectedItem()), L"[00:00:50.000] new");
    EXPECT_EQ(Tree(*d),
              (std::vector<std::wstring>{
                  L"first.mkv|[00:00:50.000] new|[00:01:23.250] intro to outro|[00:01:40.000] second",
                  L"other.avi|[00:00:05.000] only", L"third.mp4|[00:00:50.000] new"}));
    // The main window cleared one media's bookmarks: the others stay, and
    // Apply keeps them.
    d->ClearTree(L"/m/first.mkv");
    Press(d->m_hWnd, IDC_BTN_APPLY);
    EXPECT_EQ(Stored(), (std::vector<std::wstring>{L"/m/other.avi 00:00:05.000 only",
                                                   L"/m/third.mp4 00:00:50.000 new"}));
    Press(d->m_hWnd, IDCANCEL);
    d->DestroyWindow();
}

TEST_F(DlgBookmarkEditTest, JumpsOpenOtherMediaAndSeekInTheCurrentOne) {
    // Decides between the two kinds of jump: a bookmark of this media only seeks, while one of
    // another media has to open that media first.
    current = L"/m/first.mkv";
    auto d = Open();
    // A double click built by hand and sent as the tree would send it. It carries no item, so the
    // selection made before each send picks the target.
    NMHDR click{d->m_tree.m_hWnd, IDC_TREE_BMLIST, static_cast<UINT>(NM_DBLCLK)};
    HTREEITEM first = d->m_tree.GetRootItem();
    d->m_tree.SelectItem(first);
    SendMessageW(d->m_hWnd, WM_NOTIFY, IDC_TREE_BMLIST, reinterpret_cast<LPARAM>(&click));
    d->m_tree.SelectItem(d->m_tree.GetChildItem(first));
    SendMessageW(d->m_hWnd, WM_NOTIFY, IDC_TREE_BMLIST, reinterpret_cast<LPARAM>(&click));
    d->m_tree.SelectItem(d->m_tree.GetChildItem(d->m_tree.GetNextSiblingItem(first)));
    SendMessageW(d->m_hWnd, WM_NOTIFY, IDC_TREE_BMLIST, reinterpret_cast<LPARAM>(&click));
    // The media node seeks to 0 and its first bookmark to 83.25, which to_wstring prints with six
    // decimals. The other media is loaded with its start position set before play; 5 seconds
    // become 50000000, in units of 100 nanoseconds.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"seek 0.000000", L"seek 83.250000", L"clear", L"url /m/other.avi",
                                                L"start 50000000", L"play"}));
    Press(d->m_hWnd, IDCANCEL);
    d->DestroyWindow();
}

TEST_F(DlgBookmarkEditTest, ThumbnailOrPlaceholderIsShown) {
    const std::wstring hex = ThumbnailHex();
    if (hex.empty()) GTEST_SKIP() << "ffmpeg cannot make the picture";
    // Both are added before Open() so that the tree has them. With times 5, 9 and 10 they are the
    // second and third child of other.avi.
    store->AddBookMark(L"/m/other.avi", L"with picture", hex, 9);
    store->AddBookMark(L"/m/other.avi", L"broken picture", L"FFD8FF00", 10);
    auto d = Open();
    // With no bookmark picture selected yet, the placeholder is shown.
    EXPECT_EQ(d->ShownPicture(), d->Placeholder());
    ASSERT_NE(d->Placeholder(), nullptr);
    HTREEITEM other = d->m_tree.GetNextSiblingItem(d->m_tree.GetRootItem());
    HTREEITEM withPicture = d->m_tree.GetNextSiblingItem(d->m_tree.GetChildItem(other));
    d->m_tree.SelectItem(withPicture);
    ASSERT_NE(d->ShownPicture(), nullptr);
    EXPECT_NE(d->ShownPicture(), d->Placeholder());
    // The size asked for in ThumbnailHex, which shows that the hex text was really decoded.
    EXPECT_EQ(d->ShownPicture()->width, 80u);
    EXPECT_EQ(d->ShownPicture()->height, 60u);
    // A thumbnail that cannot be decoded gives null, not the placeholder, which is kept for a
    // bookmark without any thumbnail.
    d->m_tree.SelectItem(d->m_tree.GetNextSiblingItem(withPicture));
    EXPECT_EQ(d->ShownPicture(), nullptr) << "a broken picture shows nothing";
    d->m_tree.SelectItem(d->m_tree.GetChildItem(other));
    EXPECT_EQ(d->ShownPicture(), d->Placeholder());
    Press(d->m_hWnd, IDCANCEL);
    d->DestroyWindow();
}

TEST_F(DlgBookmarkEditTest, AddBookmarkDescriptionIsLimited) {
    CDlgAddBookmark add;
    add.m_strTime = L"00:01:02.500";
    add.m_strComment = L"Bookmark 3";
    // The step runs inside DoModal, when the controls exist. It refers to add, so steps is
    // declared after it and is destroyed first.
    Steps steps({[&] {
        EXPECT_EQ(uitest::TextOf(add.m_hWnd), L"Add Bookmark");
        EXPECT_EQ(uitest::TextOf(GetDlgItem(add.m_hWnd, IDC_ED_TIME)), L"00:01:02.500");
        EXPECT_EQ(uitest::TextOf(GetDlgItem(add.m_hWnd, IDC_ED_COMMENT)), L"Bookmark 3");
        EXPECT_EQ(SendMessageW(GetDlgItem(add.m_hWnd, IDC_ED_COMMENT), EM_GETLIMITTEXT, 0, 0), 64);
        SetWindowTextW(GetDlgItem(add.m_hWnd, IDC_ED_COMMENT), L"Chorus");
        // Ends the modal loop; without it DoModal would not return.
        Press(add.m_hWnd, IDOK);
    }});
    EXPECT_EQ(add.DoModal(), IDOK);
    EXPECT_EQ(add.m_strComment, L"Chorus");
}

// Based on the Qt fixture rather than the one above, so the test makes its own directory, store
// and settings and sets no host callbacks.
class DlgBookmarkEditScreenshot : public dialogs_test::DialogQt {};

TEST_F(DlgBookmarkEditScreenshot, EditorWithThumbnailForReview) {
    const std::wstring hex = ThumbnailHex();
    if (hex.empty()) GTEST_SKIP() << "ffmpeg cannot make the picture";
    char pattern[] = "/tmp/vek-bmedit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    CBookMarkList store(vek::PathFromNative(pattern) + L"/");
    // The store is not saved, as the editor shows the bookmarks held in memory.
    store.AddBookMark(L"/home/u/Videos/Concert 2025.mkv", L"Opening song", hex, 83.25);
    store.AddBookMark(L"/home/u/Videos/Concert 2025.mkv", L"Encore", L"", 5400.5);
    store.AddBookMark(L"/home/u/Videos/여행.mp4", L"바다", L"", 12);
    auto settings = enginetest::MakeSettings();
    CDlgBookmarkEdit d(store, *settings);
    ASSERT_TRUE(d.Create(CDlgBookmarkEdit::IDD, nullptr));
    d.ShowWindow(SW_SHOW);
    // Selects the bookmark with the thumbnail, so that the saved picture shows it instead of the
    // placeholder.
    d.m_tree.SelectItem(d.m_tree.GetChildItem(d.m_tree.GetRootItem()));
    EXPECT_NE(d.ShownPicture(), d.Placeholder());
    EXPECT_TRUE(uitest::SaveScreenshot(d.m_hWnd, dialogs_test::ReviewPath("dialogs-bookmarks.png")));
    d.DestroyWindow();
    fs::remove_all(pattern);
}

} // namespace
