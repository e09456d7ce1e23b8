// The file navigator on a scratch folder tree: the listing rules as tables,
// walking with keys, clicks and remote-control commands, what ends the
// dialog, and deletion into the Trash with companion files of any case.

#include "tests/prefs/PrefsTestSupport.h"

#include "prefs/DlgNavigator.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/core/Trash.h"
#include "platform/user/QtBackend.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <fstream>

namespace navigator_dialog_test {

using namespace prefs_test;

// Builds small folder trees on disk, lists them through the navigator's free functions, and drives
// the real dialog with messages built by hand. The fixture owns one dialog at a time: settings go
// into g_setting first, Open then creates and shows the window, and keys travel through the same
// translation steps as in a modal loop. Queued timer messages are dropped, so work that waits for
// a timer happens when a test sends the tick itself. Answers to the delete question have to be
// queued before the key is sent. The painted tests read pixels back under the Qt back end.
void Touch(const std::wstring& path) {
    std::ofstream(vek::PathToNative(path)) << "x";
}

// Joins text and kind, so one comparison covers names, order and kinds: "sub:3" is a folder,
// "..:4" the parent row, and ":-1" the row that stands for a folder that cannot be listed.
std::vector<std::wstring> Texts(const std::vector<navigator::Row>& rows) {
    std::vector<std::wstring> out;
    for (const auto& row : rows) out.push_back(row.text + L":" + std::to_wstring(row.kind));
    return out;
}

std::vector<std::wstring> ListRows(CListBox& list) {
    std::vector<std::wstring> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        std::wstring text;
        list.GetText(i, text);
        out.push_back(text);
    }
    return out;
}

// Gives an empty string when nothing is selected, so a lost selection fails a comparison instead
// of reading row -1.
std::wstring SelectedText(CListBox& list) {
    std::wstring text;
    if (list.GetCurSel() >= 0) list.GetText(list.GetCurSel(), text);
    return text;
}

// Timer messages are removed but not dispatched. The delayed selection of the start file therefore
// cannot happen in the middle of a test.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A tree:  root/ Movies/ (clip.AVI, Clip.SRT, clip.Smi, clip.txt, other.srt,
// .secret.avi, b.mp3, A.mkv, notes.doc, .hidden/, sub/), empty/
class NavigatorTree : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        root = ScratchFolder(L"navigator");
        movies = root + L"Movies/";
        // CreateDirectoryW makes one level per call, so Movies has to exist before the folders and
        // files inside it.
        CreateDirectoryW(movies.c_str(), nullptr);
        CreateDirectoryW((root + L"empty").c_str(), nullptr);
        CreateDirectoryW((movies + L"sub").c_str(), nullptr);
        CreateDirectoryW((movies + L".hidden").c_str(), nullptr);
        for (const wchar_t* name : {L"clip.AVI", L"Clip.SRT", L"clip.Smi", L"clip.txt", L"other.srt", L".secret.avi",
                                    L"b.mp3", L"A.mkv", L"notes.doc"})
            Touch(movies + name);
        // Tests here change these settings, so each one starts from the first theme, the first
        // layout and a label without the full path.
        g_setting.iNavColor = 0;
        g_setting.iNavCoordi = 0;
        g_setting.bNavTopFullPath = 0;
    }
    void TearDown() override {
        // Drops answers that were queued but not used, so they cannot answer a question in a later
        // test.
        ClearMessageDlgScript();
        // Some tests destroy the window themselves, so the handle is checked before it is
        // destroyed here.
        if (dialog && dialog->m_hWnd) dialog->DestroyWindow();
        dialog.reset();
        PrefsFixture::TearDown();
    }
    // The start path and both modes are set before Create, which already does the first listing.
    // The returned reference is to the dialog the fixture owns and ends with the next Open, so a
    // caller that opens several destroys the window first. Creation is checked with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    CDlgNavigator& Open(const std::wstring& start, bool subtitles = false, bool fileRequired = false) {
        dialog = std::make_unique<CDlgNavigator>();
        dialog->m_startPath = start;
        dialog->m_fileList.m_subtitleMode = subtitles ? 1 : 0;
        dialog->m_fileRequired = fileRequired ? 1 : 0;
        EXPECT_TRUE(dialog->Create(CDlgNavigator::IDD, nullptr));
        dialog->ShowWindow(SW_SHOW);
        return *dialog;
    }
    // A message as the modal loop hands it over: the control it is for, then
    // the dialog, then the window itself.
    void Deliver(MSG& msg) {
        CWnd* target = msg.hwnd == dialog->m_fileList.m_hWnd    ? static_cast<CWnd*>(&dialog->m_fileList)
                       : msg.hwnd == dialog->m_driveList.m_hWnd ? static_cast<CWnd*>(&dialog->m_driveList)
                                                                 : nullptr;
        // The first handler that returns true consumes the message. It is dispatched to the window
        // itself when neither the control nor the dialog took it.
        if (target && target->PreTranslateMessage(&msg)) return;
        if (dialog->PreTranslateMessage(&msg)) return;
        DispatchMessageW(&msg);
    }
    // Pumps after delivery, so that whatever the key handler posted has also been handled when
    // this returns.
    void Key(CWnd& target, UINT key) {
        MSG msg{target.m_hWnd, WM_KEYDOWN, key, 0, 0, {0, 0}};
        Deliver(msg);
        Pump();
    }
    std::wstring root, movies;
    std::unique_ptr<CDlgNavigator> dialog;
};

TEST(NavigatorRules, ParentFolders) {
    // A trailing slash makes no difference: both "/a/b/" and "/a/b" give "/a/". The root and a
    // bare name have no parent and give an empty string.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"/a/b/", L"/a/"}, {L"/a/b", L"/a/"}, {L"/a/", L"/"}, {L"/", L""}, {L"", L""}, {L"name", L""}};
    for (const auto& [path, parent] : cases) EXPECT_EQ(navigator::ParentFolder(path), parent) << path;
}

TEST_F(NavigatorTree, StartFolderStepsUpAtMostThreeTimes) {
    // For gone/gone/x.avi the three steps are gone/gone/, gone/ and then Movies, which exists. For
    // a/b/c/d.avi they end at a/, which does not exist and is returned all the same.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {movies, movies},
        {movies + L"clip.AVI", movies},
        {movies + L"gone/gone/x.avi", movies},
        {movies + L"a/b/c/d.avi", movies + L"a/"}, // used unchanged after the third step
    };
    for (const auto& [start, folder] : cases) EXPECT_EQ(navigator::StartFolder(start), folder) << start;
}

TEST_F(NavigatorTree, ListingsByMode) {
    // Bytes that are no UTF-8 name a file that must still be listed and reachable.
    const std::string oddName = vek::PathToNative(movies) + "caf\xe9.mkv";
    std::ofstream(oddName) << "x";
    // The same name in wide form. It has to convert back to the same bytes, or the existence check
    // below would look for another file.
    const std::wstring odd = vek::PathFromNative("caf\xe9.mkv");
    struct ListCase {
        std::wstring folder;
        bool subtitles, hidden;
        std::vector<std::wstring> rows;
    };
    // The parent row comes first, then folders, then files, both sorted without regard to case:
    // A.mkv, b.mp3, clip.AVI. Names with a leading dot need the hidden flag, and subtitle mode
    // replaces the media files with subtitle files. notes.doc appears in neither mode. An empty
    // folder still has its parent row; a missing one has just the blank row.
    const ListCase cases[] = {
        {movies, false, false, {L"..:4", L"sub:3", L"A.mkv:1", L"b.mp3:2", odd + L":1", L"clip.AVI:1"}},
        {movies, false, true,
         {L"..:4", L".hidden:3", L"sub:3", L".secret.avi:1", L"A.mkv:1", L"b.mp3:2", odd + L":1", L"clip.AVI:1"}},
        {movies, true, false, {L"..:4", L"sub:3", L"clip.Smi:2", L"Clip.SRT:2", L"clip.txt:2", L"other.srt:2"}},
        {root + L"empty/", false, false, {L"..:4"}},
        {root + L"missing/", false, false, {L":-1"}},
    };
    for (const auto& c : cases) {
        auto rows = Texts(navigator::ListFolder(c.folder, c.subtitles, c.hidden));
        EXPECT_EQ(rows, c.rows) << c.folder << " subtitles " << c.subtitles << " hidden " << c.hidden;
    }
    EXPECT_TRUE(PathFileExistsW((movies + odd).c_str())) << "the listed name opens the file";
    // The rest of the top folder differs between machines, so the check looks at the first row
    // alone.
    const auto top = navigator::ListFolder(L"/", false, false);
    ASSERT_FALSE(top.empty());
    EXPECT_NE(top.front().kind, navigator::kRowParent) << "the top of the tree has no parent row";
}

TEST_F(NavigatorTree, CompanionsAreFoundWhateverTheirCase) {
    // Companions share the name before the extension, compared without case, so Clip.SRT belongs
    // to clip.AVI and other.srt does not. The file itself is not in the result.
    EXPECT_EQ(navigator::CompanionFiles(movies + L"clip.AVI"),
              (std::vector<std::wstring>{movies + L"clip.Smi", movies + L"Clip.SRT", movies + L"clip.txt"}));
    EXPECT_TRUE(navigator::CompanionFiles(movies + L"b.mp3").empty());
}

TEST_F(NavigatorTree, SettingsAreClampedAndStoredBack) {
    // Themes run from 0 to 2 and layouts from 0 to 4. A value of 7 becomes 2 and 4, -1 becomes 0,
    // and the corrected values are written back to g_setting.
    const std::tuple<int, int, int, int> cases[] = {{7, 7, 2, 4}, {-1, -1, 0, 0}, {1, 3, 1, 3}};
    for (const auto& [color, coordi, wantColor, wantCoordi] : cases) {
        g_setting.iNavColor = color;
        g_setting.iNavCoordi = coordi;
        auto& d = Open(movies);
        EXPECT_EQ(g_setting.iNavColor, wantColor);
        EXPECT_EQ(g_setting.iNavCoordi, wantCoordi);
        CRect window;
        d.GetWindowRect(&window);
        // The pixel sizes are those of layout 0; for the other layouts just the stored settings
        // are checked.
        if (wantCoordi == 0) { EXPECT_EQ(window.Size(), CSize(640, 480)); }
        CRect label;
        d.m_folderLabel.GetWindowRect(&label);
        // GetWindowRect gives screen coordinates, which depend on where the dialog opened. The
        // expected rectangle is relative to its client area.
        d.ScreenToClient(&label);
        if (wantCoordi == 0) { EXPECT_EQ(label, CRect(10, 10, 630, 52)); }
        d.DestroyWindow();
    }
}

TEST_F(NavigatorTree, StartOnAFileSelectsItAfterTheTimer) {
    auto& d = Open(movies + L"clip.AVI");
    EXPECT_EQ(d.GetCurrentFolder(), movies);
    EXPECT_EQ(SelectedText(d.m_fileList), L"..");
    // Right after creation the parent row is selected. The start file is selected by this tick,
    // which stands in for the real timer.
    d.SendMessage(WM_TIMER, 0, 0);
    EXPECT_EQ(SelectedText(d.m_fileList), L"clip.AVI");
    EXPECT_EQ(d.m_folderLabel.Text(), L"Movies");
}

TEST_F(NavigatorTree, WalkingDownAndUpWithKeys) {
    auto& d = Open(movies);
    ASSERT_EQ(SelectedText(d.m_fileList), L"..");
    Key(d.m_fileList, VK_RETURN); // ".." goes up and selects the folder just left
    EXPECT_EQ(d.GetCurrentFolder(), root);
    EXPECT_EQ(SelectedText(d.m_fileList), L"Movies");
    Key(d.m_fileList, VK_SPACE); // into "Movies"
    EXPECT_EQ(d.GetCurrentFolder(), movies);
    d.m_fileList.SelectNext(); // "sub"
    Key(d.m_fileList, VK_RETURN);
    EXPECT_EQ(d.GetCurrentFolder(), movies + L"sub/");
    EXPECT_EQ(ListRows(d.m_fileList), std::vector<std::wstring>{L".."});
    // Backspace does the same as Enter on the parent row: it goes up and selects the folder just
    // left.
    Key(d.m_fileList, VK_BACK);
    EXPECT_EQ(d.GetCurrentFolder(), movies);
    EXPECT_EQ(SelectedText(d.m_fileList), L"sub");
    // The drive column remembers the last folder below each root.
    EXPECT_EQ(d.m_driveList.Folders()[static_cast<size_t>(d.m_driveList.GetCurSel())], movies);
    g_setting.bNavTopFullPath = 1;
    // Going to the same folder again refreshes the label, which now shows the full path instead of
    // the last name.
    d.NavigateTo(movies);
    EXPECT_EQ(d.m_folderLabel.Text(), movies);
}

TEST_F(NavigatorTree, RemoteVolumeKeysMoveAndChoose) {
    auto& d = Open(movies);
    d.m_fileList.SetFocus();
    const auto appCommand = [&](int command) {
        // WM_APPCOMMAND carries its command in the high word of lParam, hence the shift by 16. The
        // low word, the key state, stays 0.
        MSG msg{d.m_fileList.m_hWnd, WM_APPCOMMAND, 0, static_cast<LPARAM>(command) << 16, 0, {0, 0}};
        EXPECT_TRUE(d.PreTranslateMessage(&msg));
        // The posted key pair reaches the list through the loop's translation.
        MSG posted;
        while (PeekMessageW(&posted, nullptr, 0, 0, PM_REMOVE))
            if (posted.message != WM_TIMER) Deliver(posted);
    };
    appCommand(APPCOMMAND_VOLUME_DOWN);
    appCommand(APPCOMMAND_VOLUME_DOWN);
    // Two steps down from the parent row: first "sub", then "A.mkv".
    EXPECT_EQ(SelectedText(d.m_fileList), L"A.mkv");
    appCommand(APPCOMMAND_VOLUME_UP);
    EXPECT_EQ(SelectedText(d.m_fileList), L"sub");
    MSG other{d.m_fileList.m_hWnd, WM_APPCOMMAND, 0, static_cast<LPARAM>(APPCOMMAND_MEDIA_NEXTTRACK) << 16, 0, {0, 0}};
    EXPECT_FALSE(d.PreTranslateMessage(&other)) << "other commands pass on";
    appCommand(APPCOMMAND_VOLUME_MUTE); // Enter on "sub"
    EXPECT_EQ(d.GetCurrentFolder(), movies + L"sub/");
}

TEST_F(NavigatorTree, WhatEndsTheDialog) {
    struct EndCase {
        bool subtitles, fileRequired;
        std::wstring row;
        bool ends;
        std::wstring chosen;
    };
    // With no file required, Play accepts a folder as well as a file. The parent row does not end
    // the dialog, and neither does a folder when a file is required. The chosen path is compared
    // just for the rows that end it.
    const EndCase cases[] = {
        {false, false, L"sub", true, L"sub"},        {false, false, L"clip.AVI", true, L"clip.AVI"},
        {false, false, L"..", false, L""},           {true, true, L"sub", false, L"sub"},
        {true, true, L"other.srt", true, L"other.srt"},
    };
    for (const auto& c : cases) {
        auto& d = Open(movies, c.subtitles, c.fileRequired);
        d.m_fileList.SelectByName(c.row);
        d.SendMessage(WM_COMMAND, IDC_BTN_PLAY, 0);
        // The dialog runs without a modal loop, so its end shows as a hidden window. That window
        // still exists and has to be destroyed before the next case opens another.
        EXPECT_EQ(d.IsWindowVisible() == FALSE, c.ends) << c.row;
        if (c.ends) { EXPECT_EQ(d.m_chosenPath, movies + c.chosen) << c.row; }
        d.DestroyWindow();
    }
    auto& d = Open(movies);
    d.m_fileList.SelectByName(L"clip");
    // Closing, unlike Play, leaves the chosen path empty, which is how it can be told apart from a
    // choice.
    d.SendMessage(WM_COMMAND, IDC_BTN_CLOSE, 0);
    EXPECT_TRUE(d.m_chosenPath.empty());
}

TEST_F(NavigatorTree, DeleteTrashesTheFileAndItsCompanions) {
    auto& d = Open(movies);
    d.m_fileList.SelectByName(L"clip.AVI");
    const int index = d.m_fileList.GetCurSel();
    // The question is answered while the key is being handled, so the answer must already be
    // waiting.
    QueueMessageDlgAnswer(IDNO);
    Key(d.m_fileList, VK_DELETE);
    EXPECT_TRUE(PathFileExistsW((movies + L"clip.AVI").c_str())) << "No keeps the file";
    QueueMessageDlgAnswer(IDYES);
    Key(d.m_fileList, VK_DELETE);
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, L"Are you sure you want to delete this file?");
    // The files leave the folder and appear under the Trash's files folder with their names and
    // case unchanged. The companions go too, although this mode does not list them.
    for (const wchar_t* name : {L"clip.AVI", L"Clip.SRT", L"clip.Smi", L"clip.txt"}) {
        EXPECT_FALSE(PathFileExistsW((movies + name).c_str())) << name;
        EXPECT_TRUE(PathFileExistsW((vek::HomeTrashFolder() + L"/files/" + name).c_str())) << name;
    }
    EXPECT_TRUE(PathFileExistsW((movies + L"other.srt").c_str()));
    // The selection stays on the same row number, limited to the new last row. Here clip.AVI was
    // row 4, four rows remain, and so row 3 is selected.
    EXPECT_EQ(d.m_fileList.GetCurSel(), std::min(index, d.m_fileList.GetCount() - 1));
    const auto left = ListRows(d.m_fileList);
    EXPECT_EQ(std::count(left.begin(), left.end(), L"clip.AVI"), 0);
    // A folder goes whole; ".." is never offered.
    d.m_fileList.SelectByName(L"sub");
    QueueMessageDlgAnswer(IDYES);
    Key(d.m_fileList, VK_DELETE);
    EXPECT_FALSE(PathFileExistsW((movies + L"sub").c_str()));
    // Row 0 is the parent row. No answer is queued for it, and the count stays at 3 because no
    // question is asked.
    d.m_fileList.SetCurSel(0);
    Key(d.m_fileList, VK_DELETE);
    EXPECT_EQ(MessageDlgsShown().size(), 3u);
}

// Under the Qt back end: each theme's background, panels and sunken frames as
// painted; with VEK_SCREENSHOT_DIR set, a picture of each for a person to see.
class NavigatorPainted : public PrefsQtFixture {};

// RDW_ERASE is needed because the background may be drawn while erasing, and RDW_ALLCHILDREN
// repaints the child windows as well, so the pixel is read from a finished picture.
COLORREF DialogPixel(HWND window, int x, int y) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(window);
    const COLORREF color = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return color;
}

TEST_F(NavigatorPainted, ThemesPaintTheirColours) {
    const std::wstring folder = ScratchFolder(L"navigator-painted");
    CreateDirectoryW((folder + L"Holiday").c_str(), nullptr);
    for (const wchar_t* name : {L"beach.mkv", L"Concert.mp3", L"sunset.avi"}) Touch(folder + name);
    struct ThemeCase {
        int theme;
        COLORREF background, panelLight, panelFill, sunkenDark;
    };
    // Each row gives the colours met on the way inwards from the dialog's corner: background, the
    // light edge of the raised panel, its fill, and the dark edge of the sunken frame.
    const ThemeCase cases[] = {{0, RGB(61, 61, 61), RGB(184, 184, 184), RGB(125, 125, 125), RGB(17, 17, 17)},
                               {1, RGB(8, 8, 136), RGB(51, 102, 255), RGB(34, 34, 204), RGB(0, 0, 34)},
                               {2, RGB(29, 81, 87), RGB(143, 199, 205), RGB(69, 146, 153), RGB(27, 20, 14)}};
    // This is null when the variable is not set, and then no pictures are saved.
    const char* shots = std::getenv("VEK_SCREENSHOT_DIR");
    for (const auto& c : cases) {
        g_setting.iNavColor = c.theme;
        // The sample points below fit layout 0, so the layout is fixed along with the theme,
        // before the dialog is created.
        g_setting.iNavCoordi = 0;
        CDlgNavigator dialog;
        dialog.m_startPath = folder;
        ASSERT_TRUE(dialog.Create(CDlgNavigator::IDD, nullptr));
        dialog.ShowWindow(SW_SHOW);
        HWND d = dialog.m_hWnd;
        EXPECT_EQ(DialogPixel(d, 3, 3), c.background) << c.theme;
        // Points 10, 14 and 17 lie on one line at y = 200 and cross the panel's edge, its fill and
        // the frame round the drive list.
        EXPECT_EQ(DialogPixel(d, 10, 200), c.panelLight) << "raised drive panel, theme " << c.theme;
        EXPECT_EQ(DialogPixel(d, 14, 200), c.panelFill) << c.theme;
        EXPECT_EQ(DialogPixel(d, 17, 200), c.sunkenDark) << "sunken frame round the drive list, theme " << c.theme;
        if (shots)
            EXPECT_TRUE(uitest::SaveScreenshot(d, std::string(shots) + "/navigator-theme-" +
                                                      std::to_string(c.theme) + ".png"));
        dialog.DestroyWindow();
    }
}

// Below the last row a list shows what it erases its window with (the
// theme's list colour here), not the view's own white.
TEST_F(NavigatorPainted, ListAreaBelowTheRowsShowsTheListsBackground) {
    const std::wstring folder = ScratchFolder(L"navigator-short");
    // One file and the parent row make a list of two rows, which leaves most of its area empty.
    Touch(folder + L"only.mkv");
    for (int theme : {0, 2}) {
        g_setting.iNavColor = theme;
        g_setting.iNavCoordi = 0;
        CDlgNavigator dialog;
        dialog.m_startPath = folder;
        ASSERT_TRUE(dialog.Create(CDlgNavigator::IDD, nullptr));
        dialog.ShowWindow(SW_SHOW);
        // What the list erases with, asked of the list itself.
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        // The bitmap is made from the screen DC: a new memory DC holds a monochrome bitmap, and
        // one made to match it would lose the colour.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Sending the erase message with a memory DC makes the list paint its background there, so
        // the expected colour comes from the list and not from a copied table.
        SendMessageW(dialog.m_fileList.m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
        const COLORREF erase = GetPixel(memory, 1, 1);
        // The old bitmap goes back in first, because a bitmap that is still selected into a DC
        // must not be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        // If the erase colour were white, the comparison below would also pass with the view's own
        // white, so it would prove nothing.
        ASSERT_NE(erase, RGB(255, 255, 255)) << theme;
        // The list as shown: its window's widget with the view in it.
        QWidget* widget = vek::user::WidgetForWindow(dialog.m_fileList.m_hWnd);
        ASSERT_NE(widget, nullptr);
        RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        uitest::PumpFor(20);
        const QImage shown = widget->grab().toImage();
        // The sample is taken 12 pixels above the bottom edge, so the picture has to be tall
        // enough for that point to exist.
        ASSERT_GT(shown.height(), 40);
        const QRgb below = shown.pixel(shown.width() / 2, shown.height() - 12);
        // QRgb and COLORREF store red and blue in opposite order, so the colour is rebuilt from
        // its channels before comparing.
        EXPECT_EQ(RGB(qRed(below), qGreen(below), qBlue(below)), erase) << "theme " << theme;
        dialog.DestroyWindow();
    }
}

} // namespace navigator_dialog_test
