/*
 * Checks the dialog that opens an address, typed or picked from a list file. The fixture gives a
 * test an empty folder, Write puts list files into it, and Make builds a dialog that looks there.
 * The settings name the current list file, and the dialog both reads and rewrites that name, so it
 * carries over from one dialog to the next within a test. Steps are registered before DoModal,
 * since they act on the window while DoModal blocks. m_strURL goes in as the recent address and
 * comes out, with m_strTitle, as the result.
 */
#include "dialogs/DlgOpenURL.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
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

struct UrlRow {
    std::wstring name, url;
    bool operator==(const UrlRow&) const = default;
};

std::vector<UrlRow> Rows(const CdlgOpenURL& dialog) {
    std::vector<UrlRow> rows;
    const int count = dialog.m_listUrls.GetItemCount();
    for (int i = 0; i < count; ++i) rows.push_back({dialog.m_listUrls.GetItemText(i, 0), dialog.m_listUrls.GetItemText(i, 1)});
    return rows;
}

std::vector<std::wstring> ComboItems(const CdlgOpenURL& dialog) {
    std::vector<std::wstring> items;
    for (int i = 0; i < dialog.m_comboFiles.GetCount(); ++i) {
        std::wstring text;
        dialog.m_comboFiles.GetLBText(i, text);
        items.push_back(text);
    }
    return items;
}

// Entries count from 1 and list rows from 0: a count of 2 with prefix d gives d1 at row 0 and d2
// at row 1. The prefix goes into the XML unescaped, so it must hold no markup characters.
std::string AsxOfEntries(int count, const char* prefix) {
    std::string text = "<asx version=\"3.0\">\n";
    for (int i = 1; i <= count; ++i)
        text += "<entry><title>" + std::string(prefix) + std::to_string(i) + "</title><ref href=\"http://h/" +
                prefix + std::to_string(i) + "\"/></entry>\n";
    return text + "</asx>\n";
}

class DlgOpenURLTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
        settings->sURLFileName = L"default.asx";
        dir = mediatest::TempDir() + "/urls-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        // An earlier run may have left list files here, and they would show up in the combo box.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Binary mode keeps line ends as the test wrote them. The temporary stream closes at the end
    // of the statement, so the file is complete before a dialog reads it.
    void Write(const std::string& name, const std::string& bytes) { std::ofstream(dir + name, std::ios::binary) << bytes; }
    std::unique_ptr<CdlgOpenURL> Make() {
        auto dialog = std::make_unique<CdlgOpenURL>(*settings, nullptr);
        // Must come before DoModal, as the dialog otherwise looks in the folder its constructor
        // chose.
        dialog->m_strUrlFolder = vek::PathFromNative(dir);
        return dialog;
    }
    // Opens the dialog on `file`, collects its rows and cancels.
    std::vector<UrlRow> RowsOf(const std::string& file) {
        settings->sURLFileName = vek::PathFromNative(file);
        auto dialog = Make();
        std::vector<UrlRow> rows;
        Steps steps({[&] {
            rows = Rows(*dialog);
            Press(dialog->m_hWnd, IDCANCEL);
        }});
        EXPECT_EQ(dialog->DoModal(), IDCANCEL);
        return rows;
    }

    std::unique_ptr<CGlobalSetting> settings;
    std::string dir;
};

TEST_F(DlgOpenURLTest, ListFilesOfEachKindGiveTheirRows) {
    Write("news.asx", "<asx><entry><title>News</title><ref href=\"mms://radio.example/news\"/></entry></asx>");
    // Two of these six entries become rows. ENTRY is not taken although Entry is, while TITLE and
    // REF work in capitals; of two refs the first counts. An empty title, a missing ref or a place
    // inside a group drops the entry, but a ref without href gives a row with an empty address.
    Write("cases.asx",
          "<asx>\n<ENTRY><title>Shouting</title><ref href=\"http://a/1\"/></ENTRY>\n"
          "<Entry><TITLE>Upper</TITLE><REF href=\"http://a/2\"/><ref href=\"http://a/3\"/></Entry>\n"
          "<entry><title></title><ref href=\"http://a/4\"/></entry>\n"
          "<entry><title>No ref</title></entry>\n"
          "<entry><title>No href</title><ref/></entry>\n"
          "<group><entry><title>Deep</title><ref href=\"http://a/5\"/></entry></group>\n</asx>");
    // Keys become names and values become addresses, across both sections; a key without a value
    // is dropped.
    Write("stations.ini", "[Radio]\nJazz=http://jazz.example/live\nEmpty=\n[More]\nRock=mms://rock.example/\n");
    // The indented line and the local path are dropped, while trailing blanks and a carriage
    // return are cut. The name is what follows the last slash or bar, so x|y gives y.
    Write("plain.txt", "http://host/path/song.mp3   \n  http://host/indented.mp3\n/home/me/local.mp3\n"
                       "MMS://HOST/a/b\r\nwww.example.com/x|y\n");
    Write("noentries.asx", "<asx version=\"3.0\"><title>Nothing here</title></asx>");
    const struct {
        const char* file;
        std::vector<UrlRow> rows;
    } cases[] = {
        {"news.asx", {{L"News", L"mms://radio.example/news"}}},
        {"cases.asx", {{L"Upper", L"http://a/2"}, {L"No href", L""}}},
        {"stations.ini", {{L"Jazz", L"http://jazz.example/live"}, {L"Rock", L"mms://rock.example/"}}},
        {"plain.txt",
         {{L"song.mp3", L"http://host/path/song.mp3"}, {L"b", L"MMS://HOST/a/b"}, {L"y", L"www.example.com/x|y"}}},
        {"noentries.asx", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RowsOf(c.file), c.rows) << c.file;
        // The name stays as set even for the file without entries, so having no rows does not
        // trigger the fallback to default.asx.
        EXPECT_EQ(settings->sURLFileName, vek::PathFromNative(c.file)) << c.file;
    }
    EXPECT_TRUE(MessageDlgsShown().empty()) << "files with entries, or XML without any, show no message";
}

TEST_F(DlgOpenURLTest, ComboListsTheListFilesAndSelectsTheCurrentOne) {
    Write("b.txt", "http://b/1\n");
    Write("a.asx", AsxOfEntries(1, "a"));
    Write("c.INI", "[s]\nk=http://c/1\n");
    Write("d.m3u", "http://d/1\n");
    settings->sURLFileName = L"b.txt";
    auto dialog = Make();
    Steps steps({[&] {
        // b.txt was written first, so the list is ordered by name and not by creation. The
        // extension is matched without regard to case (c.INI), and d.m3u does not count as a list
        // file.
        EXPECT_EQ(ComboItems(*dialog), (std::vector<std::wstring>{L"a.asx", L"b.txt", L"c.INI"}));
        EXPECT_EQ(dialog->m_comboFiles.GetCurSel(), 1);
        Press(dialog->m_hWnd, IDCANCEL);
    }});
    EXPECT_EQ(dialog->DoModal(), IDCANCEL);
}

TEST_F(DlgOpenURLTest, MissingFileFallsBackToDefaultWithOneMessage) {
    Write("default.asx", AsxOfEntries(2, "d"));
    settings->sURLFileName = L"gone.txt";
    QueueMessageDlgAnswer(IDOK);
    // RowsOf puts gone.txt into the settings; the rows come from default.asx, and the dialog
    // stores that name in its place.
    EXPECT_EQ(RowsOf("gone.txt"), (std::vector<UrlRow>{{L"d1", L"http://h/d1"}, {L"d2", L"http://h/d2"}}));
    EXPECT_EQ(settings->sURLFileName, L"default.asx");
    auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"Cannot open URL.");
    EXPECT_EQ(shown[0].caption, GetProductDisplayName());

    // Without any list file the dialog still opens for typing.
    fs::remove(dir + "default.asx");
    // The settings already name default.asx, which is now gone as well, so the fallback has
    // nothing to load; still just one message is expected.
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDOK);
    auto dialog = Make();
    dialog->m_strURL = L"http://typed/";
    Steps steps({[&] {
        EXPECT_EQ(dialog->m_listUrls.GetItemCount(), 0);
        EXPECT_EQ(dialog->m_comboFiles.GetCount(), 0);
        Press(dialog->m_hWnd, IDOK);
    }});
    EXPECT_EQ(dialog->DoModal(), IDOK);
    EXPECT_EQ(dialog->m_strURL, L"http://typed/");
    EXPECT_EQ(MessageDlgsShown().size(), 1u);
}

// The program folder ships the default list, so a new user's first Open URL
// lists nothing and says nothing.
TEST_F(DlgOpenURLTest, TheProgramFolderShipsTheDefaultList) {
    // Built without Make, so that m_strUrlFolder keeps the program's own folder.
    auto dialog = std::make_unique<CdlgOpenURL>(*settings, nullptr);
    ASSERT_TRUE(fs::is_regular_file(vek::PathToNative(dialog->m_strUrlFolder + L"default.asx")));
    Steps steps({[&] {
        EXPECT_EQ(dialog->m_listUrls.GetItemCount(), 0);
        EXPECT_EQ(ComboItems(*dialog), (std::vector<std::wstring>{L"default.asx"}));
        Press(dialog->m_hWnd, IDCANCEL);
    }});
    EXPECT_EQ(dialog->DoModal(), IDCANCEL);
    EXPECT_TRUE(MessageDlgsShown().empty());
}

TEST_F(DlgOpenURLTest, OkGivesTheTitleOfAListedEntryOrOfThePath) {
    Write("default.asx", AsxOfEntries(3, "e"));
    // The title comes from the list when the address matches exactly. The second text differs in
    // case, so it gets what follows its last slash, E2 and not e2. A slash in the query counts too
    // (1/2 gives 2), and a text without a slash gives no title.
    const struct {
        const wchar_t* typed;
        const wchar_t* title;
    } cases[] = {
        {L"http://h/e2", L"e2"},
        {L"HTTP://H/E2", L"E2"},
        {L"http://server/dir/clip.mp4?x=1/2", L"2"},
        {L"http://server/dir/clip.mp4?x=1", L"clip.mp4?x=1"},
        {L"not a url", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        auto dialog = Make();
        Steps steps({[&] {
            SetDlgItemTextW(dialog->m_hWnd, IDC_EDIT_URL, c.typed);
            Press(dialog->m_hWnd, IDOK);
        }});
        EXPECT_EQ(dialog->DoModal(), IDOK);
        EXPECT_EQ(dialog->m_strURL, c.typed);
        EXPECT_EQ(dialog->m_strTitle, c.title) << dialog->m_strURL;
    }
}

TEST_F(DlgOpenURLTest, RecentAddressSelectsItsEntryAndDoubleClickOpensIt) {
    Write("default.asx", AsxOfEntries(20, "n"));
    Write("short.asx", AsxOfEntries(10, "n"));
    auto dialog = Make();
    dialog->m_strURL = L"http://h/n9";
    Steps steps({
        [&] {
            // n9 is the ninth entry and so row 8, in both files.
            EXPECT_EQ(dialog->m_listUrls.GetNextItem(-1, LVNI_SELECTED), 8);
            EXPECT_EQ(GetFocus(), dialog->m_listUrls.m_hWnd);
            // Another list file keeps the typed address and finds it there.
            const int shortItem = dialog->m_comboFiles.FindStringExact(-1, L"short.asx");
            dialog->m_comboFiles.SetCurSel(shortItem);
            // SetCurSel does not notify the parent, so the message that a user's choice would send
            // is built here.
            SendMessageW(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_COMBO_FILELIST, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(dialog->m_comboFiles.m_hWnd));
        },
        [&] {
            EXPECT_EQ(settings->sURLFileName, L"short.asx");
            EXPECT_EQ(dialog->m_listUrls.GetItemCount(), 10);
            EXPECT_EQ(dialog->m_listUrls.GetNextItem(-1, LVNI_SELECTED), 8);
            // Picking a row puts its address into the box.
            dialog->m_listUrls.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        },
        [&] {
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog->m_hWnd, IDC_EDIT_URL)), L"http://h/n3");
            NMITEMACTIVATE activate{};
            activate.hdr.hwndFrom = dialog->m_listUrls.m_hWnd;
            activate.hdr.idFrom = IDC_LIST_URL;
            activate.hdr.code = NM_DBLCLK;
            activate.iItem = 2;
            // Stands in for the list control reporting a double click on row 2. The dialog then
            // ends with IDOK by itself, as no step presses OK.
            SendMessageW(dialog->m_hWnd, WM_NOTIFY, IDC_LIST_URL, reinterpret_cast<LPARAM>(&activate));
        },
    });
    EXPECT_EQ(dialog->DoModal(), IDOK);
    EXPECT_EQ(dialog->m_strURL, L"http://h/n3");
    EXPECT_EQ(dialog->m_strTitle, L"n3");
}

class DlgOpenURLScreenshot : public dialogs_test::DialogQt {};

TEST_F(DlgOpenURLScreenshot, ForReview) {
    auto settings = enginetest::MakeSettings();
    const std::string dir = mediatest::TempDir() + "/urls-review/";
    fs::create_directories(dir);
    // The prefix ends in a blank, so the recent address set below, ending in Station 4, equals
    // that of the fourth entry.
    std::ofstream(dir + "default.asx") << AsxOfEntries(12, "Station ");
    std::ofstream(dir + "radio.txt") << "http://radio.example/live\n";
    settings->sURLFileName = L"default.asx";
    CdlgOpenURL dialog(*settings, nullptr);
    dialog.m_strUrlFolder = vek::PathFromNative(dir);
    dialog.m_strURL = L"http://h/Station 4";
    Steps steps({[&] {
        EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-open-url.png")));
        Press(dialog.m_hWnd, IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

} // namespace
