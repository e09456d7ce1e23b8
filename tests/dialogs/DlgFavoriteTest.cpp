/*
 * Drives the modal favorites dialog through window messages and checks its list box, the settings
 * it edits and the playback requests it makes. The fixture fills the process-wide host hooks with
 * recording lambdas, so opening an entry leaves strings in calls instead of reaching a player.
 * Scripted answers and Steps must be set up before DoModal, which blocks while the steps run
 * inside it. The settings keep an entry as title, || and path, while the list box shows the title
 * alone.
 */
#include "dialogs/DlgFavorite.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/ui/UiLayer.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using dialogs_test::Press;
using dialogs_test::Steps;

// Reads the list box itself rather than the settings, so that a list not refilled after a change
// is noticed. An LB_ERR count is negative, skips the loop and gives an empty vector.
std::vector<std::wstring> ListLines(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_LB_FAVORITE);
    std::vector<std::wstring> lines;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // LB_GETTEXT is told no buffer size, so an entry must stay under 1024 characters, the
        // terminator included.
        wchar_t text[1024] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        lines.emplace_back(text);
    }
    return lines;
}

// LB_SETCURSEL sends the parent no LBN_SELCHANGE, so these tests rely on the dialog asking for the
// selection when a button is pressed. Lines count from 0.
void SelectLine(HWND dialog, int line) {
    SendMessageW(GetDlgItem(dialog, IDC_LB_FAVORITE), LB_SETCURSEL, static_cast<WPARAM>(line), 0);
}

class DlgFavoriteTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
        // The tests compare whole lists, so they must start from an empty one.
        settings->lstFavorites.clear();
        dir = mediatest::TempDir() + "/favourites";
        fs::create_directories(dir + "/Concerts");
        // The ampersand, which marks a shortcut key in many Win32 captions, has to reach the list
        // and the settings unchanged.
        for (const char* name : {"a.mkv", "b & c.mp3"}) std::ofstream(dir + "/" + name) << "x";
        FavoriteHost& host = TheFavoriteHost();
        // Takes the answers front first. An exhausted queue and an empty answer both count as a
        // cancelled chooser, but the folder is recorded in either case.
        host.chooseFiles = [this](HWND, const std::wstring& folder, std::vector<std::wstring>& paths) {
            chooserFolders.push_back(folder);
            if (chooserAnswers.empty()) return false;
            paths = chooserAnswers.front();
            chooserAnswers.erase(chooserAnswers.begin());
            return !paths.empty();
        };
        // Reads the member at each call, so a test can take the main window away while the dialog
        // is open.
        host.hasMainWindow = [this] { return mainWindow; };
        host.clearPlaylist = [this] { calls.push_back(L"clear"); };
        host.addUrl = [this](const std::wstring& url) { calls.push_back(L"url " + url); };
        host.addFiles = [this](const std::list<std::wstring>& paths) {
            for (const auto& p : paths) calls.push_back(L"file " + p);
        };
        host.playCurrent = [this] { calls.push_back(L"play"); };
    }
    // The hooks capture this fixture, so they are reset before it is destroyed; otherwise the
    // process-wide host would keep pointers to a dead object.
    void TearDown() override {
        ResetFavoriteHost();
        dialogs_test::DialogHeadless::TearDown();
    }
    std::wstring W(const std::string& path) const { return vek::PathFromNative(path); }

    std::unique_ptr<CGlobalSetting> settings;
    std::string dir;
    std::vector<std::vector<std::wstring>> chooserAnswers;
    std::vector<std::wstring> chooserFolders;
    std::vector<std::wstring> calls;
    bool mainWindow = true;
};

TEST_F(DlgFavoriteTest, AddsFilesAndFoldersOnceEach) {
    const std::wstring a = W(dir + "/a.mkv"), bc = W(dir + "/b & c.mp3"), concerts = W(dir + "/Concerts");
    // The second answer repeats a.mkv, which must not produce a second entry.
    chooserAnswers = {{a, bc}, {a}};
    // One menu choice is used up per press of Add, so the order here is the order of the four
    // presses; the folder answers serve the last two.
    vek::ui::testing::QueueMenuChoice(ID_FAVORITEDLG_ADDFILE);
    vek::ui::testing::QueueMenuChoice(ID_FAVORITEDLG_ADDFILE);
    vek::ui::testing::QueueMenuChoice(ID_FAVORITEDLG_ADDFOLDER);
    vek::ui::testing::QueueMenuChoice(ID_FAVORITEDLG_ADDFOLDER);
    vek::ui::testing::QueueFolderAnswer(concerts);
    // The root has no last path component to use as a title, so its entry is expected to show the
    // path itself.
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/"));
    CDlgFavorite dialog(*settings);
    Steps steps({
        [&] {
            EXPECT_EQ(uitest::TextOf(dialog.m_hWnd), L"Manage Favorites");
            // The menu's command arrives as a posted message.
            for (int i = 0; i < 4; ++i) Press(dialog.m_hWnd, IDC_BTN_ADD);
        },
        [&] {
            // Two files, a repeated one and two folders leave 2 + 0 + 1 + 1 = 4 lines.
            EXPECT_EQ(ListLines(dialog.m_hWnd),
                      (std::vector<std::wstring>{L"[F] a.mkv", L"[F] b & c.mp3", L"[D] Concerts", L"[D] /"}));
            Press(dialog.m_hWnd, IDOK);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
    const std::list<std::wstring> expected = {L"[F] a.mkv||" + a, L"[F] b & c.mp3||" + bc,
                                              L"[D] Concerts||" + concerts, L"[D] /||/"};
    EXPECT_EQ(settings->lstFavorites, expected);
    // The last folder picked wins: Concerts is replaced by the root.
    EXPECT_EQ(settings->sLastUsedFolder, L"/");
    const auto menus = vek::ui::testing::MenusShown();
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_EQ(menus[0].items, (std::vector<std::wstring>{L"Add File|1034|", L"Add Directory|1035|"}));
    const auto folders = vek::ui::testing::FoldersShown();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].title, L"Open Directory...");
}

TEST_F(DlgFavoriteTest, EditDeleteAndClear) {
    settings->lstFavorites = {L"[F] one||/m/one.mkv", L"[F] two||/m/two.mkv", L"[F] three||/m/three.mkv"};
    CDlgFavorite dialog(*settings);
    // Both answers are for Clear, first No and then Yes. Delete asks nothing, which the count of
    // two boxes at the end confirms.
    QueueMessageDlgAnswer(IDNO);
    QueueMessageDlgAnswer(IDYES);
    Steps steps({
        [&] {
            SelectLine(dialog.m_hWnd, 1);
            Press(dialog.m_hWnd, IDC_BTN_EDIT); // the editor runs in the next step
        },
        [&] {
            HWND edit = FindWindowW(nullptr, L"Edit Favorite");
            // ASSERT_NE leaves only this lambda, not the whole test.
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(uitest::TextOf(GetDlgItem(edit, IDC_ED_TITLE)), L"[F] two");
            EXPECT_EQ(uitest::TextOf(GetDlgItem(edit, IDC_ED_PATH)), L"/m/two.mkv");
            SetWindowTextW(GetDlgItem(edit, IDC_ED_TITLE), L"Second");
            SetWindowTextW(GetDlgItem(edit, IDC_ED_PATH), L"/m/2.mkv");
            Press(edit, IDOK);
        },
        [&] {
            // The typed title replaces the old one whole, so the [F] mark goes too, and the entry
            // keeps its place.
            EXPECT_EQ(ListLines(dialog.m_hWnd), (std::vector<std::wstring>{L"[F] one", L"Second", L"[F] three"}));
            Press(dialog.m_hWnd, IDC_BTN_DELETE); // nothing selected after the refill
            SelectLine(dialog.m_hWnd, 0);
            Press(dialog.m_hWnd, IDC_BTN_DELETE);
            EXPECT_EQ(ListLines(dialog.m_hWnd), (std::vector<std::wstring>{L"Second", L"[F] three"}));
            Press(dialog.m_hWnd, IDC_BTN_CLEAR); // answered No
            EXPECT_EQ(ListLines(dialog.m_hWnd).size(), 2u);
            // Edits and deletions are already in the settings while the dialog is still open.
            EXPECT_EQ(settings->lstFavorites,
                      (std::list<std::wstring>{L"Second||/m/2.mkv", L"[F] three||/m/three.mkv"}));
            Press(dialog.m_hWnd, IDC_BTN_CLEAR); // answered Yes
            EXPECT_TRUE(ListLines(dialog.m_hWnd).empty());
            Press(dialog.m_hWnd, IDCANCEL);
        },
    });
    // Leaving with IDCANCEL does not undo anything: the list stays cleared.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(steps.AllRan());
    EXPECT_TRUE(settings->lstFavorites.empty());
    const auto boxes = MessageDlgsShown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"Do you really want to delete all your saved favorites?");
    EXPECT_EQ(boxes[0].caption, GetProductDisplayName());
    EXPECT_EQ(boxes[0].buttonSet, 4);
}

TEST_F(DlgFavoriteTest, OpenAndAddToPlaylist) {
    const std::wstring concerts = W(dir + "/Concerts"), a = W(dir + "/a.mkv");
    settings->lstFavorites = {L"[D] Concerts||" + concerts, L"[F] a.mkv||" + a, L"[F] gone||/no/such/file.avi"};
    // The first answer is a cancelled chooser, the second picks two files.
    chooserAnswers = {{}, {concerts + L"/x.mkv", concerts + L"/y.mkv"}};
    CDlgFavorite dialog(*settings);
    Steps steps({
        [&] {
            Press(dialog.m_hWnd, IDC_BTN_OPEN); // nothing selected
            SelectLine(dialog.m_hWnd, 0);
            Press(dialog.m_hWnd, IDC_BTN_OPEN); // the user chooses nothing
            EXPECT_TRUE(calls.empty());
            Press(dialog.m_hWnd, IDC_BTN_OPEN);
            // The playlist is cleared only after files were chosen, so the cancelled chooser above
            // cost the user nothing.
            EXPECT_EQ(calls, (std::vector<std::wstring>{L"clear", L"file " + concerts + L"/x.mkv",
                                                        L"file " + concerts + L"/y.mkv", L"play"}));
            // Two calls, not three: the press without a selection never reached the chooser.
            EXPECT_EQ(chooserFolders, (std::vector<std::wstring>{concerts, concerts}));
            calls.clear();
            SelectLine(dialog.m_hWnd, 1);
            Press(dialog.m_hWnd, IDC_BTN_OPEN);
            SelectLine(dialog.m_hWnd, 2);
            Press(dialog.m_hWnd, IDC_BTN_ADDTOLIST);
            // Open replaces the playlist and plays, while adding to the list sends just the url.
            // The missing file is passed on without a check that it exists.
            EXPECT_EQ(calls, (std::vector<std::wstring>{L"clear", L"url " + a, L"play", L"url /no/such/file.avi"}));
            calls.clear();
            mainWindow = false;
            Press(dialog.m_hWnd, IDC_BTN_OPEN);
            EXPECT_TRUE(calls.empty()) << "no main window, nothing to play in";
            Press(dialog.m_hWnd, IDOK);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
}

class DlgFavoriteScreenshot : public dialogs_test::DialogQt {};

TEST_F(DlgFavoriteScreenshot, ForReview) {
    auto settings = enginetest::MakeSettings();
    // Covers a folder, a file, a Hangul title and a title without a mark. Nothing is opened, so
    // the paths need not exist.
    settings->lstFavorites = {L"[D] Concerts||/home/u/Videos/Concerts", L"[F] Holiday 2025.mkv||/home/u/h.mkv",
                              L"[F] 음악 모음.mp3||/home/u/m.mp3", L"Radio||http://radio.example/stream"};
    CDlgFavorite dialog(*settings);
    Steps steps({[&] {
        SelectLine(dialog.m_hWnd, 1);
        EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-favorites.png")));
        Press(dialog.m_hWnd, IDOK);
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

} // namespace
