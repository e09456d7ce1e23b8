// The Skin page over the shipped default skin and a per-user mirror holding
// real packages, a folder skin and a stray text file: the list, the skin in
// use, its information and colour themes, adding and deleting, the switches.

#include "tests/common/ArchiveFixtures.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "skin/YXWindowMain.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace page_skin_test {

using namespace prefs_test;
namespace fs = std::filesystem;

// A main window that loads skins as the real one records them.
class SkinMainWnd : public FakeMainWnd {
public:
    // One entry for each ChangeSkin call, in order, written as "skin|description file", for
    // example "Folder|SKIN.XML".
    std::vector<std::wstring> changes;
    // Writing both settings makes the new skin the one in use for whatever reads g_setting
    // afterwards. The result is 1 for any name, so loading does not fail in these tests.
    int ChangeSkin(const std::wstring& skinName, const std::wstring& descriptionFile) override {
        changes.push_back(skinName + L"|" + descriptionFile);
        g_setting.sSkinFileName = skinName;
        g_setting.sSkinXmlFileName = descriptionFile;
        return 1;
    }
};

// Builds a small skin document. extra is pasted in as further attributes of SkinInfo, themes as
// elements inside PreDefine. Nothing is escaped, so callers must pass text that is already valid
// XML.
std::string Description(const std::string& name, const std::string& extra = "", const std::string& themes = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<YXSkin><SkinInfo SkinName=\"" + name + "\" " + extra +
           "/><SkinWindow Width=\"200\" Height=\"100\" BkgndColor=\"#000000\"><PreDefine>" + themes +
           "</PreDefine><ControlDefine><StaticControl Align=\"client\"/></ControlDefine></SkinWindow></YXSkin>\n";
}

// A zip with the single member SKIN.XML, which is why the expected changes for packages end in
// "|SKIN.XML".
fixture::Bytes Package(const std::string& name, const std::string& extra = "") {
    return fixture::BuildZip({fixture::ZipMember{"SKIN.XML", fixture::TextBytes(Description(name, extra))}});
}

std::string Native(const std::wstring& path) {
    return vek::text::WideToUtf8(path);
}

// Gives each test a freshly built user skin folder and a recording main window. Tests set the skin
// in use through g_setting, act inside WithPage and read skinMain.changes or skinMain.calls. The
// folder is shared on disk, so a test that deletes or adds packages changes what its later passes
// see unless it calls MakeMirror again.
class SkinPage : public PrefsFixture {
protected:
    // The base set-up runs first, so the main window and skin chosen here are the ones that stand.
    // alpha.vps is labelled "Alpha" and sorts to row 0, which several tests expect to find
    // selected.
    void SetUp() override {
        PrefsFixture::SetUp();
        g_pBaseWnd = &skinMain;
        mirror = Native(vek::UserMirrorFolder()) + "SKINS/";
        MakeMirror();
        g_setting.sSkinFileName = L"alpha.vps";
        g_setting.sSkinXmlFileName = L"SKIN.XML";
    }
    // The error_code overload reports a failed removal instead of throwing, so the rest of the
    // clean-up still runs.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(mirror, ignored);
        vek::ui::testing::ClearScript();
        PrefsFixture::TearDown();
    }
    // Empties the folder before filling it, so it can be called again in the middle of a test to
    // bring back deleted packages. Creating "Folder" also creates the folder above it, which the
    // writes that follow need.
    void MakeMirror() {
        std::error_code ignored;
        fs::remove_all(mirror, ignored);
        fs::create_directories(mirror + "Folder");
        fixture::WriteBytes(mirror + "alpha.vps", Package("Alpha"));
        // The description holds a real tab and a backslash followed by the letter n. The page is
        // expected to show the first as a space and the second as a line break, giving "one two",
        // then "three".
        fixture::WriteBytes(mirror + "blue.vps",
                            Package("Blue", "SkinFileName=\"blue.vps\" SkinVersion=\"1.2\" Author=\"Kim\" "
                                            "LastUpdate=\"2026-01-02\" Description=\"one\ttwo\\nthree\r\""));
        fixture::WriteBytes(mirror + "zulu.vps", Package("Zulu"));
        fixture::WriteText(mirror + "Folder/SKIN.XML", Description("Plain"));
        fixture::WriteText(mirror + "notes.txt", "not a skin");
    }
    // Category 0 and page 1 must agree between the request and PageWindow. IDOK closes the frame
    // after the body, so checks made after WithPage see the settings as the closed page left them.
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 0;
        frame.m_nRequestPage = 1;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 0, 1);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    static HWND List(HWND page) { return GetDlgItem(page, IDC_LIST_SKIN); }
    // Column 0 is the label, column 1 the file or folder name; a row has the same index in both.
    // Text beyond 255 characters would be cut by the buffer.
    static std::vector<std::wstring> Rows(HWND page, int column = 0) {
        std::vector<std::wstring> rows;
        const int count = static_cast<int>(SendMessageW(List(page), LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            wchar_t buffer[256] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = 256;
            SendMessageW(List(page), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            rows.push_back(buffer);
        }
        return rows;
    }
    // Starting from -1 searches from the first row; the result is -1 when nothing is selected.
    static int SelectedRow(HWND page) {
        return static_cast<int>(SendMessageW(List(page), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    // Compares the whole label, case included, so "Blue" does not find "Blue Again". Returns -1
    // for a missing label; check that before SelectRow, since a list view takes row -1 to mean all
    // its items.
    static int RowOf(HWND page, const std::wstring& text) {
        const auto rows = Rows(page);
        const auto found = std::find(rows.begin(), rows.end(), text);
        return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
    }
    // What a click on a row does to a single-selection list.
    static void SelectRow(HWND page, int row) {
        LVITEMW item{};
        // The mask says which state bits to change and state gives their new values; without the
        // mask the message would change nothing.
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(List(page), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    static std::wstring Info(HWND page) { return uitest::TextOf(GetDlgItem(page, IDC_EDIT_SKININFO)); }

    // g_pBaseWnd points here during a test. As a member it outlives TearDown.
    SkinMainWnd skinMain;
    // UTF-8 path that ends in a slash, so file names are appended directly.
    std::string mirror;
};

TEST_F(SkinPage, ListsShippedAndUserSkinsAndFindsTheSkinInUseWhateverItsCase) {
    // The files are blue.vps and SKIN.XML; the other case here must still find row 1.
    g_setting.sSkinFileName = L"BLUE.VPS";
    g_setting.sSkinXmlFileName = L"skin.xml";
    WithPage([&](HWND page) {
        // Sorted by name; the folder skin carries its label, the text file is no skin.
        EXPECT_EQ(Rows(page), (std::vector<std::wstring>{L"Alpha", L"Blue", L"Plain[Directory]", L"Vek Default",
                                                         L"Zulu"}));
        // The order follows the labels, not these names: "Folder" stands before "default.vps"
        // because "Plain" sorts before "Vek Default".
        EXPECT_EQ(Rows(page, 1), (std::vector<std::wstring>{L"alpha.vps", L"blue.vps", L"Folder", L"default.vps",
                                                            L"zulu.vps"}));
        EXPECT_EQ(SelectedRow(page), 1);
        EXPECT_EQ(Info(page), L"Name: Blue\r\n\r\nVersion: 1.2\r\n\r\nFile name: blue.vps\r\n\r\nCreator: Kim\r\n\r\n"
                              L"Last modified: 2026-01-02\r\n\r\nDescription: one two\r\nthree\r\n");
        // The row of the skin in use does not load it again.
        SelectRow(page, 1);
        EXPECT_TRUE(skinMain.changes.empty());
    });
}

TEST_F(SkinPage, PickingAnotherSkinLoadsItAndShowsItsInformation) {
    WithPage([&](HWND page) {
        EXPECT_EQ(SelectedRow(page), 0);
        SelectRow(page, RowOf(page, L"Plain[Directory]"));
        // The folder skin is loaded by its bare folder name; "[Directory]" belongs to the label
        // alone.
        EXPECT_EQ(skinMain.changes, std::vector<std::wstring>{L"Folder|SKIN.XML"});
        EXPECT_NE(Info(page).find(L"Name: Plain\r\n"), std::wstring::npos) << Native(Info(page));
        SelectRow(page, RowOf(page, L"Vek Default"));
        ASSERT_EQ(skinMain.changes.size(), 2u);
        EXPECT_EQ(skinMain.changes[1], L"default.vps|SKIN.XML");
        EXPECT_NE(Info(page).find(L"Name: Vek Default\r\n"), std::wstring::npos);
    });
    // Closing with IDOK keeps the skin picked last.
    EXPECT_EQ(g_setting.sSkinFileName, L"default.vps");
}

// The theme list follows the main window's skin window: its names in order,
// its current theme selected, disabled when there is none.
TEST_F(SkinPage, ColorThemeListFollowsTheSkinWindow) {
    const std::string folder = Native(ScratchFolder(L"skin-themes"));
    // Parent of the skin windows made below, declared first so that it is destroyed after them.
    uitest::Host owner;
    struct Case {
        const char* label;
        std::string themes; // empty: a skin without themes; "none": no skin window
        int current;
        std::vector<std::wstring> names;
    };
    const Case cases[] = {
        {"no skin window", "none", 0, {}},
        {"skin without themes", "", 0, {}},
        {"three themes", "<ColorTheme Name=\"Slate\" Value=\"0,0,0\"/><ColorTheme Name=\"Warm\" Value=\"16,0,0\"/>"
                         "<ColorTheme Name=\"Sea\" Value=\"0,0,32\"/>",
         1, {L"Slate", L"Warm", L"Sea"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<YXWindowMain> window;
        if (c.themes != "none") {
            fixture::WriteText(folder + "SKIN.XML", Description("Themed", "", c.themes));
            // Source folder, description and build follow in this order, each step working on what
            // the one before set up. BuildSkin takes the index of the theme to start with: 1 in
            // the last case, so "Warm" must be selected.
            window = std::make_unique<YXWindowMain>();
            ASSERT_TRUE(window->Create(owner.hwnd, RECT{0, 0, 200, 100}, WS_CHILD, 0));
            ASSERT_TRUE(window->SetSkinSource(fixture::Wide(folder)));
            ASSERT_TRUE(window->LoadSkin(L"SKIN.XML"));
            ASSERT_TRUE(window->BuildSkin(c.current));
        }
        // Null in the "no skin window" case, which must give an empty, disabled list just as a
        // skin without themes does.
        skinMain.skinWindow = window.get();
        skinMain.calls.clear();
        WithPage([&](HWND page) {
            std::vector<std::wstring> names;
            const int count = static_cast<int>(SendDlgItemMessageW(page, IDC_CB_COLORTHEME, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) names.push_back(ItemText(page, IDC_CB_COLORTHEME, i));
            EXPECT_EQ(names, c.names);
            EXPECT_EQ(Enabled(page, IDC_CB_COLORTHEME), !c.names.empty());
            // With no names there is no row to select or choose, so the remaining checks are
            // skipped.
            if (c.names.empty()) return;
            EXPECT_EQ(Selection(page, IDC_CB_COLORTHEME), c.current);
            // The row number is passed on as the theme index: row 2, "Sea", gives "SetColorTheme
            // 2".
            ChooseRow(page, IDC_CB_COLORTHEME, 2);
            EXPECT_EQ(skinMain.With(L"SetColorTheme"), std::vector<std::wstring>{L"SetColorTheme 2"});
        });
        // The window is destroyed at the end of this pass, so the pointer has to be cleared before
        // that.
        skinMain.skinWindow = nullptr;
    }
}

// Deleting: only the user's packages go; the row at the deleted index (or
// the new last row) becomes the skin in use when it is another one.
TEST_F(SkinPage, DeletingRemovesOnlyUserPackagesAndSelectsTheRowThatTakesItsPlace) {
    struct Case {
        const wchar_t* row;
        // True for rows that cannot be deleted: a message is expected, with list and skin left as
        // they were.
        bool notice;
        std::vector<std::wstring> changes;
        std::vector<std::wstring> rowsAfter;
    };
    // Before deletion the rows are Alpha 0, Blue 1, Plain 2, Vek Default 3, Zulu 4. Deleting Blue
    // moves Plain to row 1, so Folder is loaded. Deleting Zulu leaves no row 4, so the new last
    // row 3, Vek Default, is taken.
    const Case cases[] = {
        {L"Zulu", false, {L"default.vps|SKIN.XML"}, {L"Alpha", L"Blue", L"Plain[Directory]", L"Vek Default"}},
        {L"Blue", false, {L"Folder|SKIN.XML"}, {L"Alpha", L"Plain[Directory]", L"Vek Default", L"Zulu"}},
        {L"Alpha", false, {L"blue.vps|SKIN.XML"}, {L"Blue", L"Plain[Directory]", L"Vek Default", L"Zulu"}},
        {L"Plain[Directory]", true, {}, {L"Alpha", L"Blue", L"Plain[Directory]", L"Vek Default", L"Zulu"}},
        {L"Vek Default", true, {}, {L"Alpha", L"Blue", L"Plain[Directory]", L"Vek Default", L"Zulu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Native(c.row));
        // Brings back the package that the case before deleted; without it the expected rows would
        // be one short.
        MakeMirror();
        g_setting.sSkinFileName = L"alpha.vps";
        skinMain.changes.clear();
        // Queued for the notice. Cases that delete without one leave it unused, and
        // ClearMessageDlgScript below drops it before the next case.
        QueueMessageDlgAnswer(0);
        WithPage([&](HWND page) {
            // Choosing the row to delete makes it current; what follows is the deletion's doing.
            const int row = RowOf(page, c.row);
            ASSERT_GE(row, 0);
            SelectRow(page, row);
            skinMain.changes.clear();
            Click(page, IDC_BTN_DELSKIN);
            EXPECT_EQ(Rows(page), c.rowsAfter);
            EXPECT_EQ(skinMain.changes, c.changes);
        });
        const auto shown = MessageDlgsShown();
        // A deletion that works shows no message dialog at all, not even a question beforehand.
        ASSERT_EQ(shown.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_EQ(shown[0].text, L"This skin / logo cannot be deleted.");
            EXPECT_EQ(shown[0].caption, L"VEK Player");
            EXPECT_EQ(shown[0].flags, MESSAGEDLG_TIMEOUT | MESSAGEDLG_NOTICE);
        }
        // The folder skin and the shipped package must still be on disk after every case,
        // including the two that try to delete them.
        EXPECT_TRUE(fixture::IsFolder(mirror + "Folder"));
        EXPECT_TRUE(fixture::Exists(Native(vek::ProgramFolder()) + "SKINS/default.vps"));
        ClearMessageDlgScript();
    }
}

TEST_F(SkinPage, AddingCopiesThePackageIntoTheUserFolderAndLoadsItWhenItIsASkin) {
    // The packages to add lie outside the user folder, so finding them there later proves a copy.
    // The blue.vps here shares its file name with one in the mirror but carries another skin name.
    const std::string outside = Native(ScratchFolder(L"skin-add"));
    fixture::WriteBytes(outside + "New.vps", Package("Newcomer"));
    fixture::WriteText(outside + "broken.vps", "this is no package");
    fixture::WriteBytes(outside + "blue.vps", Package("Blue Again"));
    struct Case {
        // File name picked in the dialog; nullopt stands for a cancelled dialog.
        std::optional<std::string> chosen;
        std::vector<std::wstring> changes;
        const wchar_t* selected;
    };
    const Case cases[] = {
        {std::nullopt, {}, L"Alpha"},
        {std::string("New.vps"), {L"New.vps|SKIN.XML"}, L"Newcomer"},
        // Copied, but not a skin: nothing is loaded and it is not listed.
        {std::string("broken.vps"), {}, L"Alpha"},
        // Replaces the user's package of that name; the list shows the new one.
        {std::string("blue.vps"), {L"blue.vps|SKIN.XML"}, L"Blue Again"},
    };
    // The mirror is not rebuilt between cases, so added files pile up and the order matters:
    // blue.vps is replaced last, because the earlier cases expect "Blue" in row 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("cancel"));
        // Back to alpha, since New.vps became the skin in use in its case; the broken package must
        // then leave Alpha selected.
        g_setting.sSkinFileName = L"alpha.vps";
        skinMain.changes.clear();
        vek::ui::testing::ClearScript();
        // Queued before the page opens, because the click on the add button brings up the dialog.
        if (c.chosen) vek::ui::testing::QueueFileDialogAnswer({true, {fixture::Wide(outside + *c.chosen)}, 0});
        else vek::ui::testing::QueueFileDialogAnswer({false, {}, 0});
        WithPage([&](HWND page) {
            Click(page, IDC_BTN_ADDSKIN);
            EXPECT_EQ(skinMain.changes, c.changes);
            ASSERT_GE(SelectedRow(page), 0);
            // Compared by label, as the row numbers shift when the list grows.
            EXPECT_EQ(Rows(page)[static_cast<size_t>(SelectedRow(page))], c.selected);
            // "Blue" is gone once its package is replaced; until then it stays in row 1, since
            // "Newcomer" sorts after it.
            EXPECT_EQ(RowOf(page, L"Blue"), c.chosen && *c.chosen == "blue.vps" ? -1 : 1);
        });
        const auto dialogs = vek::ui::testing::FileDialogsShown();
        ASSERT_EQ(dialogs.size(), 1u);
        ASSERT_FALSE(dialogs[0].filters.empty());
        EXPECT_EQ(dialogs[0].filters[0].second, L"*.vps");
        EXPECT_NE(dialogs[0].flags & OFN_FILEMUSTEXIST, 0u);
        // Compared byte for byte, which holds for broken.vps as well: the copy is made whether or
        // not the file is a skin.
        if (c.chosen) { EXPECT_EQ(fixture::ReadBytes(mirror + *c.chosen), fixture::ReadBytes(outside + *c.chosen)); }
    }
    // The copies went through a temporary file that is gone again.
    size_t files = 0;
    // Folder is no regular file and its contents are not visited. Four files at the start plus New
    // and broken make 6; replacing blue adds none, so a temporary file left behind would make it
    // 7.
    for (const auto& entry : fs::directory_iterator(mirror)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 6u); // alpha, blue, zulu, notes.txt, New, broken
}

TEST_F(SkinPage, SwitchesAreStoredAtOnceAndHideSkinReachesTheWindowOnlyInPlayingModes) {
    struct Case {
        int screenMode;
        // Whether the borderless switch must also reach the main window: in screen modes 1 and 2,
        // but not in 0 and 3.
        bool passed;
    };
    for (const Case c : {Case{0, false}, Case{3, false}, Case{1, true}, Case{2, true}}) {
        SCOPED_TRACE(c.screenMode);
        g_setting.bSkinRandom = 0;
        // The pass before left this at 1, and the first check in the body expects the box to be
        // clear.
        g_setting.bBorderlessMode = 0;
        skinMain.answers[L"GetScreenMode"] = c.screenMode;
        skinMain.calls.clear();
        WithPage([&](HWND page) {
            EXPECT_FALSE(Checked(page, IDC_CK_BORDERLESS));
            ClickCheck(page, IDC_CK_RANDOMSKIN, true);
            // Checked while the page is still open, so the value was stored by the click and not
            // by closing.
            EXPECT_EQ(g_setting.bSkinRandom, 1);
            ClickCheck(page, IDC_CK_BORDERLESS, true);
            EXPECT_EQ(g_setting.bBorderlessMode, 1);
            // Exactly one call or none; the random skin switch clicked before it must not send
            // this message.
            EXPECT_EQ(skinMain.With(L"SetHideSkinWhilePlaying"),
                      c.passed ? std::vector<std::wstring>{L"SetHideSkinWhilePlaying 1"} : std::vector<std::wstring>{});
            ClickCheck(page, IDC_CK_RANDOMSKIN, false);
            EXPECT_EQ(g_setting.bSkinRandom, 0);
        });
    }
}

// "Get More Skins..." goes to the skin site that setting.ini names; with
// none (as shipped) the button is disabled rather than doing nothing.
TEST_F(SkinPage, GetMoreSkinsNeedsAConfiguredAddress) {
    // The test deletes and rewrites setting.ini below this folder, so the variable must point to a
    // place where that file may be lost. When it is not set, the test ends here, before it touches
    // a file.
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const fs::path ini = fs::path(data) / "vek" / "setting.ini";
    std::error_code ignored;
    fs::remove(ini, ignored);
    // Three states in turn: no ini file at all, a value that is no web address, and a usable one.
    // The first two must both leave the button disabled.
    for (const char* address : {"", "no address", "https://skins.example/"}) {
        SCOPED_TRACE(address);
        if (*address) {
            fs::create_directories(ini.parent_path());
            // The stream is a temporary, closed at the end of this statement, so the text is on
            // disk before the address is read. Opening it also replaces the text of the pass
            // before.
            std::ofstream(ini) << "[URLENG]\nSKIN_HOMEPAGE=" << address << "\n";
        }
        const bool web = std::string(address).rfind("https://", 0) == 0;
        // Asked anew in each pass while the file changes, so an address remembered from an earlier
        // call would fail here.
        EXPECT_EQ(CPageSetSkin::SkinPageAddress().empty(), !web);
        WithPage([&](HWND page) { EXPECT_EQ(Enabled(page, IDC_BTN_OPENSKINPAGE), web); });
    }
    fs::remove(ini, ignored);
}

TEST_F(SkinPage, LanguageChangeRefillsAndKeepsTheSkinInUse) {
    WithPage([&](HWND page) {
        // Refilling the list has to select row 0 again without treating that as a pick, so no
        // ChangeSkin call may follow.
        SendMessageW(page, WM_LANGUAGECHANGED, 0, 0);
        EXPECT_EQ(Rows(page).size(), 5u);
        EXPECT_EQ(SelectedRow(page), 0);
        EXPECT_NE(Info(page).find(L"Name: Alpha\r\n"), std::wstring::npos);
        EXPECT_TRUE(skinMain.changes.empty());
    });
}

// Under the Qt back end with a skin window of three themes; with
// VEK_SCREENSHOT_DIR set, a picture of the page for a person to look at.
class SkinPageShown : public PrefsQtFixture {};

TEST_F(SkinPageShown, ThemesAndSkinInformationAreShown) {
    const std::string folder = Native(ScratchFolder(L"skin-shown"));
    fixture::WriteText(folder + "SKIN.XML",
                       Description("Themed", "SkinVersion=\"2.0\" Author=\"Vek\"",
                                   "<ColorTheme Name=\"Slate\" Value=\"0,0,0\"/><ColorTheme Name=\"Warm\" "
                                   "Value=\"16,0,0\"/>"));
    uitest::Host owner;
    // Declared after owner and therefore destroyed before it, as a child window should be.
    YXWindowMain window;
    ASSERT_TRUE(window.Create(owner.hwnd, RECT{0, 0, 200, 100}, WS_CHILD, 0));
    ASSERT_TRUE(window.SetSkinSource(fixture::Wide(folder)));
    ASSERT_TRUE(window.LoadSkin(L"SKIN.XML"));
    ASSERT_TRUE(window.BuildSkin(1));
    mainWnd.skinWindow = &window;
    // This fixture builds no user folder, so the shipped skin is used. The information comes from
    // this setting, "Vek Default", while the themes come from the window, whose skin is "Themed".
    g_setting.sSkinFileName = L"default.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 0;
    frame.m_nRequestPage = 1;
    RunFrame(frame, {[&] {
        HWND page = PageWindow(frame, 0, 1);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Selection(page, IDC_CB_COLORTHEME), 1);
        EXPECT_TRUE(Enabled(page, IDC_CB_COLORTHEME));
        EXPECT_NE(uitest::TextOf(GetDlgItem(page, IDC_EDIT_SKININFO)).find(L"Name: Vek Default"), std::wstring::npos);
        // Taken before IDOK, while the page is still on screen.
        if (const char* shots = std::getenv("VEK_SCREENSHOT_DIR"))
            EXPECT_TRUE(uitest::SaveScreenshot(frame.m_hWnd, std::string(shots) + "/prefs_skin_themes.png"));
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
    // The window is a local of this test, so the main window must drop its pointer before it goes.
    mainWnd.skinWindow = nullptr;
}

} // namespace page_skin_test
