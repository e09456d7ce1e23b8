// The Logo page over a per-user logo folder holding pictures (one with an
// upper-case extension), a text file and sub-folders: the list, the layout
// modes the main window gets, the enabling rules, adding, deleting, the
// background colour and what Apply stores.

#include "tests/common/FixtureTools.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"

#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace page_logo_test {

using namespace prefs_test;
namespace fs = std::filesystem;

// Opens the Logo page, category 0 and page 2, over a folder of made-up pictures and follows every
// action to three places: the list, g_setting and the calls recorded by the fake main window.
// WithPage() empties that record once the page is up, so a test sees just the calls its own steps
// cause, and sends IDOK at the end to make the page apply. Tests that loop over cases set
// g_setting anew in each pass, as it outlives the frame. The last test runs under the Qt fixture
// and prepares its folder itself.
class LogoPage : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        // Ends in '/', because file names are appended to it directly.
        folder = vek::text::WideToUtf8(vek::UserMirrorFolder()) + "LOGOS/";
        MakeFolder();
        // This text stands for the built-in logo and is no file name, so each test starts without
        // a picture of its own.
        g_setting.sLogoFileName = L"(Default Skin Logo)";
    }
    // The error_code form keeps a failed removal from throwing here. ClearScript() drops dialog
    // answers that a test queued but did not use, so they cannot reach the next one.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        vek::ui::testing::ClearScript();
        PrefsFixture::TearDown();
    }
    // Starts from nothing, so that a test can call it again and get back files that an earlier
    // case deleted or added to.
    void MakeFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        // A folder with a picture's name: it must not turn up in the list.
        fs::create_directories(folder + "old.jpg");
        // Left open for others to read on purpose, so that the test of adding a picture can see it
        // narrowed to 0700.
        fs::permissions(folder, fs::perms(0755), ignored);
        fs::create_directories(folder + "shots");
        // The names mix upper and lower case to test both the filter and the order. The picture
        // inside shots must be neither listed nor deleted.
        for (const char* name : {"Sunset.JPG", "beach.jpeg", "tiles.bmp", "shots/inner.jpg"})
            fixture::WriteText(folder + name, "picture bytes");
        fixture::WriteText(folder + "readme.txt", "not a picture");
    }
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 0;
        frame.m_nRequestPage = 2;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 0, 2);
            ASSERT_NE(page, nullptr);
            // Calls made while the page was opening are dropped here, so the counts in the tests
            // begin at zero.
            mainWnd.calls.clear();
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    static HWND List(HWND page) { return GetDlgItem(page, IDC_LST_LOGO); }
    // Reads the first column from top to bottom. The row order is part of what the tests compare.
    static std::vector<std::wstring> Rows(HWND page) {
        std::vector<std::wstring> rows;
        const int count = static_cast<int>(SendMessageW(List(page), LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            wchar_t buffer[256] = {};
            LVITEMW item{};
            item.pszText = buffer;
            item.cchTextMax = 256;
            SendMessageW(List(page), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            rows.push_back(buffer);
        }
        return rows;
    }
    static int SelectedRow(HWND page) {
        // The search begins after the given row, so -1 includes row 0. With nothing selected the
        // result is -1 as well.
        return static_cast<int>(SendMessageW(List(page), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    // Selects through the list control itself, which tells the page about the change as it would
    // for a user. Selecting a row that is already selected changes no state.
    static void SelectRow(HWND page, int row) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(List(page), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    // In UTF-8 and with '/' at its end.
    std::string folder;
};

// The built-in logo comes first, then the pictures sorted without regard to case; by plain
// character codes \"Sunset.JPG\" would come before \"beach.jpeg\". The text file and both
// sub-folders are absent.
const std::vector<std::wstring> kAllRows = {L"(Default Skin Logo)", L"beach.jpeg", L"Sunset.JPG", L"tiles.bmp"};

TEST_F(LogoPage, ListsThePicturesOfAnyCaseAndFindsTheLogoInUse) {
    // Written in another case than the file on disk, yet it has to select \"Sunset.JPG\", row 2.
    g_setting.sLogoFileName = L"SUNSET.jpg";
    g_setting.iLogoType = 3;
    g_setting.bLogoRandom = 1;
    g_setting.bLogoAutoBkColor = 0;
    g_setting.bLogoImageIP = 0;
    g_setting.bLogoInReady2 = 1;
    g_setting.bLogoDefaultWRS = 0;
    WithPage([&](HWND page) {
        EXPECT_EQ(Rows(page), kAllRows);
        EXPECT_EQ(SelectedRow(page), 2);
        EXPECT_TRUE(Checked(page, IDC_RD_STRETCH));
        EXPECT_FALSE(Checked(page, IDC_RD_CENTER));
        EXPECT_TRUE(Checked(page, IDC_CK_RANDOMLOGO));
        EXPECT_FALSE(Checked(page, IDC_CK_AUTOBKGNDCOLOR));
        EXPECT_FALSE(Checked(page, IDC_CK_INTERPOLATION));
        EXPECT_TRUE(Checked(page, IDC_CK_LOGOINREADY));
        EXPECT_FALSE(Checked(page, IDC_CK_LOGODEFAULTWRS));
        // The row in use changes nothing.
        SelectRow(page, 2);
        EXPECT_TRUE(mainWnd.calls.empty());
        // Another row is shown at once.
        SelectRow(page, 1);
        EXPECT_EQ(g_setting.sLogoFileName, L"beach.jpeg");
        // Mode 6 is the stretched layout, type 3, without smoothing.
        EXPECT_EQ(mainWnd.calls, (std::vector<std::wstring>{L"SetLogoImage 6 0", L"UpdateVideoRegion 0"}));
    });
}

TEST_F(LogoPage, EnablingFollowsTheLogoAndTheAutomaticColour) {
    struct Case {
        const wchar_t* logo;
        int autoColor;
        // Whether the layout controls, and whether the colour swatch with its label, are expected
        // to be enabled.
        bool layout, swatch;
    };
    // The layout needs a picture of the user's, and the swatch needs the automatic colour off as
    // well. The second row shows that the built-in logo is recognised in any case of letters.
    const Case cases[] = {
        {L"(Default Skin Logo)", 0, false, false},
        {L"(DEFAULT skin logo)", 1, false, false},
        {L"tiles.bmp", 1, true, false},
        {L"tiles.bmp", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vek::text::WideToUtf8(c.logo) + " auto " + std::to_string(c.autoColor));
        g_setting.sLogoFileName = c.logo;
        g_setting.bLogoAutoBkColor = c.autoColor;
        WithPage([&](HWND page) {
            for (int id : {IDC_RD_CENTER, IDC_RD_TILE, IDC_RD_STRETCH, IDC_RD_FIXEDSTRETCH, IDC_CK_INTERPOLATION,
                           IDC_CK_AUTOBKGNDCOLOR})
                EXPECT_EQ(Enabled(page, id), c.layout) << id;
            EXPECT_EQ(Enabled(page, IDC_ST_COLOR_BKGND), c.swatch);
            EXPECT_EQ(Enabled(page, IDC_STATIC_BKGNDCOLOR), c.swatch);
            // Goes on just for the case with a picture and the automatic colour on. The return
            // leaves the body alone, so WithPage() still closes the frame.
            if (!c.layout || c.autoColor == 0) return;
            // Unchecking the automatic colour enables the swatch and is stored at once.
            ClickCheck(page, IDC_CK_AUTOBKGNDCOLOR, false);
            EXPECT_EQ(g_setting.bLogoAutoBkColor, 0);
            EXPECT_TRUE(Enabled(page, IDC_ST_COLOR_BKGND));
            EXPECT_TRUE(Enabled(page, IDC_STATIC_BKGNDCOLOR));
        });
    }
}

TEST_F(LogoPage, EachLayoutPassesItsDrawingMode) {
    struct Case {
        int radio;
        int smoothing;
        int type, mode;
    };
    // The mode is twice the type, plus one for smoothing on the two stretched layouts: type 3
    // gives 6 or 7 and type 4 gives 8 or 9. Tiling stays at 4 with smoothing on or off.
    const Case cases[] = {
        {IDC_RD_CENTER, 1, 1, 2},  {IDC_RD_TILE, 0, 2, 4},        {IDC_RD_TILE, 1, 2, 4},
        {IDC_RD_STRETCH, 0, 3, 6}, {IDC_RD_STRETCH, 1, 3, 7},     {IDC_RD_FIXEDSTRETCH, 0, 4, 8},
        {IDC_RD_FIXEDSTRETCH, 1, 4, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.radio) + " smoothing " + std::to_string(c.smoothing));
        g_setting.sLogoFileName = L"tiles.bmp";
        // None of the four radios stands for 0, so the type found after the click must come from
        // the click.
        g_setting.iLogoType = 0;
        g_setting.bLogoImageIP = c.smoothing;
        // The colour is passed on as a decimal number: 0x123456 is 1193046.
        g_setting.dwLogoBkColor = 0x123456;
        WithPage([&](HWND page) {
            // This just moves the mark. The click that follows is what makes the page store the
            // type and call the main window.
            CheckRadioButton(page, IDC_RD_CENTER, IDC_RD_FIXEDSTRETCH, c.radio);
            Click(page, c.radio);
            EXPECT_EQ(g_setting.iLogoType, c.type);
            EXPECT_EQ(mainWnd.With(L"SetLogoImage"),
                      std::vector<std::wstring>{L"SetLogoImage " + std::to_wstring(c.mode) + L" 1193046"});
        });
    }
    // Smoothing switched on a stretched logo is applied and shown at once.
    g_setting.iLogoType = 4;
    g_setting.bLogoImageIP = 0;
    WithPage([&](HWND page) {
        ClickCheck(page, IDC_CK_INTERPOLATION, true);
        EXPECT_EQ(g_setting.bLogoImageIP, 1);
        EXPECT_EQ(mainWnd.With(L"SetLogoImage"), std::vector<std::wstring>{L"SetLogoImage 9 1193046"});
    });
    // Types outside 1 to 4 give mode 0, whatever the smoothing.
    EXPECT_EQ(CPageSetLogo::DrawingMode(0, 1), 0);
    EXPECT_EQ(CPageSetLogo::DrawingMode(5, 1), 0);
    EXPECT_EQ(CPageSetLogo::DrawingMode(-1, 0), 0);
}

TEST_F(LogoPage, DeletingRemovesTheUserFileAndSelectsTheRowThatTakesItsPlace) {
    struct Case {
        const wchar_t* row;
        bool goneElsewhere; // deleted by someone else while the page is open
        // Whether a message is expected in place of a deletion.
        bool notice;
        std::vector<std::wstring> rowsAfter;
        // The logo that must be in use afterwards.
        const wchar_t* current;
    };
    // Deleting row 1 moves \"Sunset.JPG\" up into its place, and that row is selected. The last
    // row has no successor, so the selection goes to the new last row. The built-in logo cannot be
    // deleted, and a file that is already gone brings the notice and leaves its row in the list.
    const Case cases[] = {
        {L"tiles.bmp", false, false, {L"(Default Skin Logo)", L"beach.jpeg", L"Sunset.JPG"}, L"Sunset.JPG"},
        {L"beach.jpeg", false, false, {L"(Default Skin Logo)", L"Sunset.JPG", L"tiles.bmp"}, L"Sunset.JPG"},
        {L"(Default Skin Logo)", false, true, kAllRows, L"(Default Skin Logo)"},
        {L"beach.jpeg", true, true, kAllRows, L"beach.jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vek::text::WideToUtf8(c.row));
        // Brings back the files that the case before deleted.
        MakeFolder();
        ClearMessageDlgScript();
        // Queued for every case but used up just where a notice appears; the calls to
        // ClearMessageDlgScript() drop the rest.
        QueueMessageDlgAnswer(0);
        g_setting.sLogoFileName = L"(Default Skin Logo)";
        WithPage([&](HWND page) {
            const auto rows = Rows(page);
            const int row = static_cast<int>(std::find(rows.begin(), rows.end(), c.row) - rows.begin());
            SelectRow(page, row);
            // Removed after the page has filled its list and before the button is clicked, so the
            // row is there without its file.
            if (c.goneElsewhere) fs::remove(folder + vek::text::WideToUtf8(c.row));
            Click(page, IDC_BTN_DELLOGO);
            EXPECT_EQ(Rows(page), c.rowsAfter);
            EXPECT_EQ(g_setting.sLogoFileName, c.current);
        });
        EXPECT_EQ(MessageDlgsShown().size(), c.notice ? 1u : 0u);
        if (!c.notice) { EXPECT_FALSE(fixture::Exists(folder + vek::text::WideToUtf8(c.row))); }
        EXPECT_TRUE(fixture::Exists(folder + "shots/inner.jpg"));
    }
    ClearMessageDlgScript();
}

TEST_F(LogoPage, AddingCopiesThePictureAndShowsIt) {
    const std::string outside = vek::text::WideToUtf8(ScratchFolder(L"logo-add"));
    fixture::WriteText(outside + "Night Sky.JPEG", "new picture");
    fixture::WriteText(outside + "tiles.bmp", "replacement");
    struct Case {
        // The file to pick in the dialog, or no value for a cancel.
        std::optional<std::string> chosen;
        const wchar_t* current;
        // The folder is not made anew between the cases, so the rows add up: 4 after the cancel, 5
        // with the new picture, and still 5 when \"tiles.bmp\" replaces the file of the same name.
        size_t rows;
    };
    const Case cases[] = {
        {std::nullopt, L"(Default Skin Logo)", 4},
        {std::string("Night Sky.JPEG"), L"Night Sky.JPEG", 5},
        {std::string("tiles.bmp"), L"tiles.bmp", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("cancel"));
        g_setting.sLogoFileName = L"(Default Skin Logo)";
        g_setting.iLogoType = 2;
        // Also empties the record of dialogs shown, which is why exactly one is expected after
        // each case.
        vek::ui::testing::ClearScript();
        if (c.chosen) vek::ui::testing::QueueFileDialogAnswer({true, {fixture::Wide(outside + *c.chosen)}, 0});
        else vek::ui::testing::QueueFileDialogAnswer({false, {}, 0});
        WithPage([&](HWND page) {
            Click(page, IDC_BTN_ADDLOGO);
            EXPECT_EQ(g_setting.sLogoFileName, c.current);
            EXPECT_EQ(Rows(page).size(), c.rows);
            // Without this check a result of -1 would turn into a huge index in the next line.
            ASSERT_GE(SelectedRow(page), 0);
            EXPECT_EQ(Rows(page)[static_cast<size_t>(SelectedRow(page))], c.current);
            EXPECT_EQ(mainWnd.With(L"SetLogoImage").size(), c.chosen ? 1u : 0u);
            // A custom logo opens the layout choices.
            EXPECT_EQ(Enabled(page, IDC_RD_TILE), c.chosen.has_value());
        });
        const auto dialogs = vek::ui::testing::FileDialogsShown();
        ASSERT_EQ(dialogs.size(), 1u);
        ASSERT_FALSE(dialogs[0].filters.empty());
        EXPECT_EQ(dialogs[0].filters[0].second, L"*.bmp;*.jpg;*.jpeg");
        if (c.chosen) {
            // For \"tiles.bmp\" this proves the overwrite, as the two files began with different
            // contents.
            EXPECT_EQ(fixture::ReadBytes(folder + *c.chosen), fixture::ReadBytes(outside + *c.chosen));
            // The user's pictures are the user's alone, in a folder that is too
            // (the one this test made open is narrowed).
            struct stat st {};
            ASSERT_EQ(::stat((folder + *c.chosen).c_str(), &st), 0);
            // The mask drops the file type from st_mode and keeps the permission bits.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
    }
}

TEST_F(LogoPage, BackgroundColourIsAppliedOnlyWhenItChanges) {
    struct Case {
        // No value stands for a cancelled colour dialog.
        std::optional<COLORREF> answer;
        COLORREF stored;
        size_t applied;
    };
    // A cancel and the choice of the colour already set both leave the main window alone. A
    // COLORREF has red in its low byte, so the last case goes from green to red.
    const Case cases[] = {{std::nullopt, 0x00FF00, 0}, {COLORREF(0x00FF00), 0x00FF00, 0}, {COLORREF(0x0000FF), 0x0000FF, 1}};
    for (const Case& c : cases) {
        g_setting.sLogoFileName = L"tiles.bmp";
        g_setting.bLogoAutoBkColor = 0;
        g_setting.dwLogoBkColor = 0x00FF00;
        vek::ui::testing::ClearScript();
        vek::ui::testing::QueueColorAnswer(c.answer);
        WithPage([&](HWND page) {
            // A static control reports a click as STN_CLICKED in the high word with its id in the
            // low word, so the message is built here by hand.
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_ST_COLOR_BKGND, STN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_ST_COLOR_BKGND)));
            EXPECT_EQ(static_cast<COLORREF>(g_setting.dwLogoBkColor), c.stored);
            EXPECT_EQ(mainWnd.With(L"SetLogoImage").size(), c.applied);
        });
        ASSERT_EQ(vek::ui::testing::ColorsShown().size(), 1u);
        // The dialog has to open on the stored colour.
        EXPECT_EQ(vek::ui::testing::ColorsShown()[0].initial, COLORREF(0x00FF00));
        EXPECT_EQ(static_cast<COLORREF>(g_setting.dwLogoBkColor), c.stored) << "kept by the apply on close";
    }
}

TEST_F(LogoPage, SwitchesAreStoredWhenThePageGoesAndLayoutAndLogoOnlyByTheirOwnActions) {
    g_setting.sLogoFileName = L"tiles.bmp";
    g_setting.iLogoType = 1;
    g_setting.bLogoRandom = 0;
    g_setting.bLogoDefaultWRS = 0;
    WithPage([&](HWND page) {
        ClickCheck(page, IDC_CK_RANDOMLOGO, true);
        ClickCheck(page, IDC_CK_LOGODEFAULTWRS, true);
        EXPECT_EQ(g_setting.bLogoRandom, 0) << "stored by the apply";
        // A radio changed without its click is not stored by the apply.
        CheckRadioButton(page, IDC_RD_CENTER, IDC_RD_FIXEDSTRETCH, IDC_RD_TILE);
    });
    EXPECT_EQ(g_setting.bLogoRandom, 1);
    EXPECT_EQ(g_setting.bLogoDefaultWRS, 1);
    // Still 1 although the radio for tiling, type 2, was marked when the page closed.
    EXPECT_EQ(g_setting.iLogoType, 1);
    EXPECT_EQ(g_setting.sLogoFileName, L"tiles.bmp");
    g_setting.Save();
    // Reads the saved values back, so the switches are checked as stored and not as left in
    // memory.
    g_setting.Reset(true);
    EXPECT_EQ(g_setting.bLogoRandom, 1);
    EXPECT_EQ(g_setting.bLogoDefaultWRS, 1);
}

// Under the Qt back end with a custom logo: the swatch shows the colour; with
// VEK_SCREENSHOT_DIR set, a picture of the page for a person to look at.
class LogoPageShown : public PrefsQtFixture {};

TEST_F(LogoPageShown, CustomLogoShowsItsColourSwatch) {
    // This fixture does not derive from LogoPage, so the folder is made here and removed at the
    // end of the test.
    const std::string folder = vek::text::WideToUtf8(vek::UserMirrorFolder()) + "LOGOS/";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    for (const char* name : {"Sunset.JPG", "beach.jpeg", "tiles.bmp"}) fixture::WriteText(folder + name, "picture");
    g_setting.sLogoFileName = L"tiles.bmp";
    g_setting.iLogoType = 4;
    // With the automatic colour on, the swatch would be disabled and the check on it below would
    // fail.
    g_setting.bLogoAutoBkColor = 0;
    g_setting.dwLogoBkColor = static_cast<int>(RGB(200, 40, 40));
    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 0;
    frame.m_nRequestPage = 2;
    RunFrame(frame, {[&] {
        HWND page = PageWindow(frame, 0, 2);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(Checked(page, IDC_RD_FIXEDSTRETCH));
        HWND swatch = GetDlgItem(page, IDC_ST_COLOR_BKGND);
        ASSERT_TRUE(IsWindowEnabled(swatch));
        RECT area{};
        GetClientRect(swatch, &area);
        // Forces the paint to happen now; otherwise the pixel could be read before the colour has
        // been drawn.
        RedrawWindow(swatch, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(swatch);
        // The client area starts at 0,0, so half of right and bottom is its middle, away from any
        // border.
        EXPECT_EQ(GetPixel(dc, area.right / 2, area.bottom / 2), RGB(200, 40, 40));
        ReleaseDC(swatch, dc);
        if (const char* shots = std::getenv("VEK_SCREENSHOT_DIR"))
            EXPECT_TRUE(uitest::SaveScreenshot(frame.m_hWnd, std::string(shots) + "/prefs_logo_custom.png"));
        // Sent last, because the swatch and the screenshot need the frame to be still open.
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
    fs::remove_all(folder, ignored);
}

} // namespace page_logo_test
