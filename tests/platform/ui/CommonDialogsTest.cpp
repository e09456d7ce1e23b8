// File, folder and colour dialogs answering scripted results, through the
// Windows structures and the class library's wrappers.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/ui/Afx.h"
#include "platform/ui/WinCommonDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

using namespace uitest;
using vek::ui::testing::FileDialogAnswer;

namespace {

// Checks the file, folder, colour and message box calls by queueing an answer, making the call,
// and then comparing both what the call wrote back and what the test hooks recorded about the
// dialog that was asked for. Most tests share one fixture that prepares an OPENFILENAMEW and a
// text buffer, so results of one call stay in that state and become input of the next. Answers
// must be queued before the call that uses them, because in scripted-only mode a call with no
// answer fails. The last test leaves that mode, opens a real Qt dialog and measures it from a
// timer while the call is still blocking.
const wchar_t kFilter[] = L"Subtitles\0*.smi;*.srt\0All files\0*.*\0";

// Gives each test an owner window and a filled-in OPENFILENAMEW. The structure holds raw pointers
// into the fixture (buffer) and to static text, so it is valid only as long as the fixture object
// lives.
class CommonDialogs : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        host = std::make_unique<Host>();
        // The buffer is input as well as output: its text on entry is the name the dialog starts
        // with. Clearing it means a test begins without a proposed name.
        std::wmemset(buffer, L'\0', 512);
        ofn = OPENFILENAMEW{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = host->hwnd;
        ofn.lpstrFilter = kFilter;
        // Filter indexes count from 1, so 2 preselects "All files". The first test answers with 1
        // to prove that the field is overwritten.
        ofn.nFilterIndex = 2;
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = 512;
        ofn.lpstrTitle = L"Open subtitle";
        ofn.lpstrInitialDir = L"/media/films";
    }
    void TearDown() override {
        // The owner window goes before the base class tears down what SetUp of the base built
        // first, the reverse of the order of construction.
        host.reset();
        HeadlessFixture::TearDown();
    }
    std::unique_ptr<Host> host;
    wchar_t buffer[512];
    OPENFILENAMEW ofn;
};

TEST_F(CommonDialogs, OpenGivesThePathItsPartsAndTheFilter) {
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/media/films/movie.ko.smi"}, 1});
    wchar_t title[64] = L"";
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 64;
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_STREQ(buffer, L"/media/films/movie.ko.smi");
    // Both offsets count characters from the start of the path: "/media/films/" is 13 long, so the
    // name starts at 13, and "movie.ko." adds 9, so the extension starts at 22. Only the last dot
    // counts, otherwise "ko.smi" would be the extension.
    EXPECT_EQ(ofn.nFileOffset, 13);
    EXPECT_EQ(ofn.nFileExtension, 22);
    EXPECT_STREQ(title, L"movie.ko.smi");
    EXPECT_EQ(ofn.nFilterIndex, 1u);
    auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].save);
    EXPECT_EQ(shown[0].owner, host->hwnd);
    EXPECT_EQ(shown[0].title, L"Open subtitle");
    EXPECT_EQ(shown[0].initialDir, L"/media/films");
    EXPECT_EQ(shown[0].filterIndex, 2u);
    using Filters = std::vector<std::pair<std::wstring, std::wstring>>;
    // The filter text is read as pairs of label and pattern, each string ended by a NUL, and an
    // empty label ends the list. The literal's own terminator supplies that last NUL. A pattern
    // list such as "*.smi;*.srt" stays one string.
    EXPECT_EQ(shown[0].filters, (Filters{{L"Subtitles", L"*.smi;*.srt"}, {L"All files", L"*.*"}}));
    // a name without an extension points its extension offset at the end
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/media/README"}, 0});
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    // "/media/README" has 13 characters, so the offset 13 is the index of the terminating NUL.
    EXPECT_EQ(ofn.nFileExtension, 13);
    EXPECT_EQ(ofn.nFilterIndex, 1u) << "an answer without a filter keeps the caller's";
}

TEST_F(CommonDialogs, MultipleSelectionListsTheFolderThenTheNames) {
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/m/a.avi", L"/m/b.mkv"}, 0});
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    // The folder, then each name, is ended by a NUL, and one more NUL closes the list. That last
    // one is the literal's implicit terminator, so the comparison covers 16 characters: 15 written
    // out and 1 implied. A string comparison would stop after "/m".
    const wchar_t expected[] = L"/m\0a.avi\0b.mkv\0";
    EXPECT_EQ(std::wmemcmp(buffer, expected, sizeof expected / sizeof(wchar_t)), 0);
    // The first name follows "/m" and its NUL, so the offset is 3. With a single path the offset
    // would point just past a slash instead.
    EXPECT_EQ(ofn.nFileOffset, 3);
    // one file of a multiple selection is written as a single path
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/m/a.avi"}, 0});
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_STREQ(buffer, L"/m/a.avi");
    // Index 8 ends the path and index 9 must end the list. The previous answer left the 'b' of
    // "b.mkv" at index 9, so a missing second NUL would make a reader of the list see a stale
    // extra name.
    EXPECT_EQ(buffer[9], L'\0');
    // and without the flag only the first of several counts
    ofn.Flags = 0;
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/m/a.avi", L"/m/b.mkv"}, 0});
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_STREQ(buffer, L"/m/a.avi");
}

// Each block provokes one failure and reads CommDlgExtendedError straight after it, because the
// next dialog call replaces the code. Fields changed for one block (nMaxFile, lStructSize) are put
// back before the next, or the later failures would have the wrong cause.
TEST_F(CommonDialogs, FailuresReportTheirReason) {
    // a buffer too small: its first character holds the size needed
    ofn.nMaxFile = 5;
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/long/path/name.avi"}, 0});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    // The path has 19 characters, so with its NUL the size needed is 20. It is stored as a number
    // in the first wchar_t, which means the buffer holds no usable text after this failure.
    EXPECT_EQ(static_cast<size_t>(buffer[0]), std::wcslen(L"/long/path/name.avi") + 1);
    ofn.nMaxFile = 512;
    // a cancel is no error
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{false, {}, 0});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    // A cancel and a failure both return FALSE; only the zero error code tells them apart.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // nothing scripted in scripted-only mode: the dialog cannot be made
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_DIALOGFAILURE));
    // A size that matches no known layout is refused before any answer is needed, which is why
    // nothing is queued here.
    ofn.lStructSize = 12;
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    ofn.lStructSize = sizeof ofn;
    // a file that must exist and does not
    ofn.Flags = OFN_FILEMUSTEXIST;
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/nonexistent/dir/x.smi"}, 0});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_INVALIDFILENAME));
}

// The default extension is given without its dot and is added only when the file name has none. An
// extension that is already there stays, even if it differs from the default. The case
// "/tmp/dir.d/out" shows that a dot in a folder name does not count as an extension.
TEST_F(CommonDialogs, SaveAddsTheDefaultExtensionToABareName) {
    ofn.lpstrDefExt = L"srt";
    struct Case {
        const wchar_t* answer;
        const wchar_t* result;
    };
    const Case cases[] = {
        {L"/tmp/out", L"/tmp/out.srt"},
        {L"/tmp/out.smi", L"/tmp/out.smi"},
        {L"/tmp/dir.d/out", L"/tmp/dir.d/out.srt"},
    };
    for (const Case& c : cases) {
        vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {c.answer}, 0});
        ASSERT_TRUE(GetSaveFileNameW(&ofn));
        EXPECT_STREQ(buffer, c.result);
    }
    EXPECT_TRUE(vek::ui::testing::FileDialogsShown().back().save);
}

TEST_F(CommonDialogs, ClassLibraryFileDialog) {
    // This wrapper takes its filter with '|' between the strings and "||" at the end, instead of
    // NULs. The recorded filters below show that it is split into the same pairs of label and
    // pattern.
    CFileDialog open(TRUE, nullptr, L"start.smi", OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT,
                     L"Subtitles (*.smi)|*.smi|All files|*.*||", CWnd::FromHandle(host->hwnd));
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/m/a.smi", L"/m/b.smi", L"/m/c.smi"}, 0});
    ASSERT_EQ(open.DoModal(), IDOK);
    std::vector<std::wstring> got;
    // The position is nonzero while paths remain, and GetNextPathName moves it on, so the loop
    // ends after the last file. Each path comes back complete, although the multiple selection is
    // stored as a folder and bare names.
    for (auto pos = open.GetStartPosition(); pos;) got.push_back(open.GetNextPathName(pos));
    EXPECT_EQ(got, (std::vector<std::wstring>{L"/m/a.smi", L"/m/b.smi", L"/m/c.smi"}));
    EXPECT_EQ(open.GetFolderPath(), L"/m");
    auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].initialName, L"start.smi");
    EXPECT_EQ(shown[0].owner, host->hwnd);
    ASSERT_EQ(shown[0].filters.size(), 2u);
    EXPECT_EQ(shown[0].filters[0].first, L"Subtitles (*.smi)");
    EXPECT_EQ(shown[0].filters[1].second, L"*.*");

    CFileDialog save(FALSE, L"m3u", nullptr, OFN_OVERWRITEPROMPT, L"Playlist|*.m3u||");
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{true, {L"/home/u/list"}, 0});
    ASSERT_EQ(save.DoModal(), IDOK);
    // The default extension "m3u" is part of every later getter: the name includes it, the
    // extension comes without a dot, and the title is the name without it.
    EXPECT_EQ(save.GetPathName(), L"/home/u/list.m3u");
    EXPECT_EQ(save.GetFileName(), L"list.m3u");
    EXPECT_EQ(save.GetFileExt(), L"m3u");
    EXPECT_EQ(save.GetFileTitle(), L"list");
    EXPECT_EQ(save.GetFolderPath(), L"/home/u");
    auto pos = save.GetStartPosition();
    EXPECT_EQ(save.GetNextPathName(pos), L"/home/u/list.m3u");
    // A single selection is walked in the same way as several: one step returns the only path and
    // leaves the position at 0.
    EXPECT_EQ(pos, 0);
    vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{false, {}, 0});
    EXPECT_EQ(save.DoModal(), IDCANCEL);
}

// The folder browser's callback: selects a start folder and sets a status text.
int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    // The data argument is the lParam of BROWSEINFOW passed through unchanged, so the caller must
    // have put a pointer to its vector there and keep the vector alive during the call.
    auto* seen = reinterpret_cast<std::vector<std::wstring>*>(data);
    if (msg == BFFM_INITIALIZED) {
        seen->push_back(L"init");
        // TRUE in wParam says that lParam is a path string; with FALSE it would be read as an item
        // list.
        SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(L"/media/music"));
        SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(L"Pick one"));
    } else if (msg == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH];
        // An item without a file system path makes the conversion fail, and then nothing is
        // recorded, since the path array would hold no result.
        if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path)) seen->push_back(path);
    }
    return 0;
}

// Follows one browse call through its callback, its returned item list and its recorded request,
// then covers the ways to get a null result. The returned list is turned into a path before it is
// freed, and it belongs to the caller.
TEST_F(CommonDialogs, FolderBrowserTellsItsCallbackAndReturnsAnItemList) {
    std::vector<std::wstring> seen;
    wchar_t name[MAX_PATH] = L"";
    BROWSEINFOW bi{};
    bi.hwndOwner = host->hwnd;
    bi.pszDisplayName = name;
    bi.lpszTitle = L"Choose the capture folder";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(&seen);
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/home/u/Captures"));
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    ASSERT_NE(pidl, nullptr);
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    EXPECT_STREQ(path, L"/home/u/Captures");
    EXPECT_STREQ(name, L"Captures");
    CoTaskMemFree(pidl);
    // Only the final answer is reported as a selection change here. The start folder that the
    // callback sets itself, "/media/music", is not echoed back, and appears only in the recorded
    // request.
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"init", L"/home/u/Captures"}));
    auto shown = vek::ui::testing::FoldersShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, L"Choose the capture folder");
    EXPECT_EQ(shown[0].selectedByCallback, L"/media/music");
    EXPECT_EQ(shown[0].statusText, L"Pick one");

    vek::ui::testing::QueueFolderAnswer(std::nullopt);
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr) << "cancelled";
    // The queue held one cancel, which the call above used up. Both cases return null, so callers
    // cannot tell them apart by the result.
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr) << "nothing scripted";
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
    PIDLIST_ABSOLUTE made = ILCreateFromPathW(L"/x/y");
    ASSERT_TRUE(SHGetPathFromIDListW(made, path));
    EXPECT_STREQ(path, L"/x/y");
    ILFree(made);
}

// A dialog whose caller names no folder opens in the user's home, never in
// the process's working folder (the player keeps that at its program folder).
TEST_F(CommonDialogs, DialogsWithoutAFolderStartInTheUsersHome) {
    // Replaces HOME for the length of the test and puts it back in the destructor, which also runs
    // when an ASSERT leaves the test early. The old value is copied into a string because setenv
    // can invalidate the pointer getenv returned. An unset HOME is kept apart from an empty one
    // and is unset again.
    struct HomeForTest {
        std::optional<std::string> saved;
        HomeForTest() {
            if (const char* home = std::getenv("HOME")) saved = home;
            setenv("HOME", "/home/walker", 1);
        }
        ~HomeForTest() {
            if (saved)
                setenv("HOME", saved->c_str(), 1);
            else
                unsetenv("HOME");
        }
    } home;
    struct Case {
        const wchar_t* initialDir;
        const wchar_t* initialName;
        const wchar_t* start;
    };
    // The order of precedence is: the folder in the proposed name, then the initial folder, then
    // the home. "/srv/clips/a.mkv" therefore beats "/media/films", while the bare "movie.mkv" does
    // not. An empty initial folder counts as none, and "/a.mkv" gives "/" and not an empty string.
    const Case cases[] = {
        {nullptr, L"", L"/home/walker"},
        {L"", L"", L"/home/walker"},
        {nullptr, L"movie.mkv", L"/home/walker"},
        {L"/media/films", L"", L"/media/films"},
        {L"/media/films", L"movie.mkv", L"/media/films"},
        {nullptr, L"/srv/clips/a.mkv", L"/srv/clips"},
        {L"/media/films", L"/srv/clips/a.mkv", L"/srv/clips"},
        {nullptr, L"/a.mkv", L"/"},
    };
    for (const Case& c : cases) {
        std::wmemset(buffer, L'\0', 512);
        std::wcscpy(buffer, c.initialName);
        ofn.lpstrInitialDir = c.initialDir;
        // A cancel is enough, since the start folder is recorded when the dialog is asked for and
        // no result is needed.
        vek::ui::testing::QueueFileDialogAnswer(FileDialogAnswer{false, {}, 0});
        EXPECT_FALSE(GetOpenFileNameW(&ofn));
        ASSERT_FALSE(vek::ui::testing::FileDialogsShown().empty());
        EXPECT_EQ(vek::ui::testing::FileDialogsShown().back().startFolder, c.start)
            << (c.initialDir ? std::wstring(c.initialDir) : L"(none)") << " " << c.initialName;
    }

    // The folder browser: its root when it has one, else the home.
    BROWSEINFOW bi{};
    bi.hwndOwner = host->hwnd;
    bi.lpszTitle = L"Open folder";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    vek::ui::testing::QueueFolderAnswer(std::nullopt);
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    PIDLIST_ABSOLUTE root = ILCreateFromPathW(L"/media");
    bi.pidlRoot = root;
    vek::ui::testing::QueueFolderAnswer(std::nullopt);
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    ILFree(root);
    const auto folders = vek::ui::testing::FoldersShown();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].startFolder, L"/home/walker");
    EXPECT_EQ(folders[1].startFolder, L"/media");
}

// rgbResult carries the colour in both directions: with CC_RGBINIT it is the starting colour, and
// after OK it is the chosen one. A cancel must leave it alone, so the second call still shows the
// result of the first.
TEST_F(CommonDialogs, ColourChooser) {
    COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = host->hwnd;
    cc.rgbResult = RGB(10, 20, 30);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    vek::ui::testing::QueueColorAnswer(RGB(200, 100, 50));
    ASSERT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(200, 100, 50));
    auto shown = vek::ui::testing::ColorsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].initial, RGB(10, 20, 30));
    EXPECT_EQ(shown[0].flags, static_cast<DWORD>(CC_RGBINIT | CC_FULLOPEN));
    vek::ui::testing::QueueColorAnswer(std::nullopt);
    EXPECT_FALSE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(200, 100, 50)) << "a cancel leaves the colour";

    CColorDialog dlg(RGB(1, 2, 3), CC_FULLOPEN, CWnd::FromHandle(host->hwnd));
    vek::ui::testing::QueueColorAnswer(RGB(9, 8, 7));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetColor(), RGB(9, 8, 7));
    EXPECT_EQ(vek::ui::testing::ColorsShown().back().initial, RGB(1, 2, 3));
    EXPECT_EQ(vek::ui::testing::ColorsShown().back().owner, host->hwnd);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "nothing scripted";
}

// An icon is added only when the caller names none: MB_YESNO gains the question mark, while
// MB_ICONSTOP is kept as given. The owner is not passed in, so the active window set at the start
// has to turn up as owner.
TEST_F(CommonDialogs, ClassLibraryMessageBoxAddsTheUsualIcon) {
    SetActiveWindow(host->hwnd);
    vek::ui::testing::QueueMessageBoxAnswer(IDYES);
    EXPECT_EQ(AfxMessageBox(L"Save changes?", MB_YESNO), IDYES);
    vek::ui::RegisterStringResource(500, L"Disk full");
    vek::ui::testing::QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(AfxMessageBox(500, MB_OK | MB_ICONSTOP), IDOK);
    // An unknown string number returns 0 without showing a box or needing an answer, so only two
    // boxes are recorded below.
    EXPECT_EQ(AfxMessageBox(501), 0) << "no such string";
    vek::ui::ClearResources();
    auto shown = vek::ui::testing::MessageBoxesShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, L"Save changes?");
    EXPECT_EQ(shown[0].owner, host->hwnd);
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(shown[1].text, L"Disk full");
    EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_OK | MB_ICONSTOP));
}

} // namespace

namespace {

// The file dialog a person opens stands centred on the window that opens it,
// at a size that shows its list with the size, type and date columns whole,
// inside the screen (it opened small at the screen's top edge).
TEST(FileDialogOnScreen, OpensCentredOnItsOwnerWithItsColumnsWhole) {
    EnsureApp();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    // With scripted-only mode off and the script emptied, the call further down finds no prepared
    // answer and opens the real dialog.
    vek::ui::testing::SetScriptedOnly(false);
    vek::ui::testing::ClearScript();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // a folder with a file, so that the columns have something to show
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "file-dialog-columns";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "a clip with a name.mkv") << "x"; }
    const QPoint ownerCentre = area.center();
    Host host(WS_POPUP | WS_VISIBLE,
              {ownerCentre.x() - 200, ownerCentre.y() - 150, ownerCentre.x() + 200, ownerCentre.y() + 150});
    wchar_t buffer[512] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = host.hwnd;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 512;
    const std::wstring start = folder.wstring();
    ofn.lpstrInitialDir = start.c_str();
    QRect shown;
    bool columnsWhole = false;
    // Runs inside the modal loop of the blocking call and tries again every 20 ms until the dialog
    // exists and its list has rows, because the folder is read in the background. It then measures
    // and closes the dialog. The lambda refers to itself and to locals by reference, which holds
    // because the call does not return until the dialog is closed.
    std::function<void()> look = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* tree = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!tree || !tree->model() || tree->model()->rowCount(tree->rootIndex()) == 0) {
            QTimer::singleShot(20, look);
            return;
        }
        // Lets pending layout work finish, so that the sizes read next are the final ones.
        QCoreApplication::processEvents();
        shown = dialog->frameGeometry();
        columnsWhole = true;
        QHeaderView* header = tree->header();
        // Column 0, the file name, is left out; the test asks only that the columns after it are
        // whole.
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            // each cell of the column, and its title, fits its width
            int need = header->sectionSizeHint(column);
            for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row)
                need = std::max(
                    need,
                    tree->sizeHintForIndex(tree->model()->index(row, column, tree->rootIndex())).width());
            columnsWhole = columnsWhole && header->sectionSize(column) >= need;
        }
        // Closing the dialog from here ends the blocking call, which then returns FALSE as for a
        // cancel.
        dialog->reject();
    };
    QTimer::singleShot(0, look);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    // A null rectangle would mean that the dialog was never measured, and the comparisons below
    // would say nothing.
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(area.contains(shown)) << "on the screen";
    // The lower limit shrinks with the screen: 800 on a width of 1920, but 720 on a width of 800,
    // where 90 percent is the smaller value.
    EXPECT_GE(shown.width(), std::min(800, area.width() * 9 / 10));
    EXPECT_GE(shown.height(), std::min(500, area.height() * 9 / 10));
    // centred on the owner (the screen leaves room here), the frame included
    EXPECT_NEAR(shown.center().x(), ownerCentre.x(), 3);
    EXPECT_NEAR(shown.center().y(), ownerCentre.y(), 3);
    EXPECT_TRUE(columnsWhole) << "a column of the file list is cut";
    vek::ui::testing::SetScriptedOnly(true);
    vek::user::SelectBackend(vek::user::Backend::Headless);
    std::filesystem::remove_all(folder);
}

} // namespace
