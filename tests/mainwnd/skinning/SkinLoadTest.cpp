// Skin loading from skins made in the test (the per-user mirror's "SKINS"
// folder, which is looked at before the program folder's): the version
// check, descriptions without a main-window element, hostile numbers, a
// damaged package, and the fall-back to the default skin at start-up.

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/PathFunctions.h"
#include "common/MessageDlg.h"
#include "common/MonitorFunctions.h"
#include "mainwnd/OsdTexts.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"

#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace skin_load_test {

using skintest::SmallSkinXml;
using skintest::UserSkin;

// Each test finishes its own set-up: SetUp leaves a window object that has no window yet, and the
// test calls Create() once its settings are in place. Skins are written as UserSkin objects, which
// take their folder away again when they go out of scope.
class SkinLoad : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        skintest::ResetSettingsForSkinTests();
        // BoxWnd sends skin messages through the program's message box, which is what lets Load()
        // read them back. Create() is left to the tests because the start-up tests must change
        // g_setting before the window exists.
        wnd = std::make_unique<skintest::BoxWnd>();
    }
    // Loads the skin folder with message boxes answered; the texts shown.
    std::vector<std::wstring> Load(const std::wstring& folder, bool& loaded) {
        // Clearing before the load keeps messages from Create() or an earlier load out of the
        // returned texts.
        ClearMessageDlgScript();
        // The tests here expect one message at most, so four answers leave an unexpected second
        // box answered too, and it then appears in the returned texts.
        for (int i = 0; i < 4; ++i) QueueMessageDlgAnswer(IDOK);
        loaded = wnd->OpenSkin(folder, L"SKIN.XML");
        std::vector<std::wstring> texts;
        for (const auto& shown : MessageDlgsShown()) texts.push_back(shown.text);
        ClearMessageDlgScript();
        return texts;
    }
    // Works from the window's present rectangle, so Create() must have run.
    RECT WorkArea() {
        RECT r{}, work{};
        wnd->GetWindowRect(&r);
        Yul::GetMonitorWorkArea(r, &work, nullptr);
        return work;
    }
};

// All cases load into one window in turn. A rejected skin may leave the state of the case before
// it, so the window's fields are compared only after a successful load. The limit for the minor
// version lies between 2000, which loads, and 2001, which does not.
TEST_F(SkinLoad, VersionChecksAndTheMainWindowElement) {
    Create();
    const std::wstring outdated = mainwnd::StringTable(L"lang_InvalidSkinVerion");
    const std::wstring badStyle = mainwnd::StringTable(L"lang_InvalidMainWndStyle");
    // `root` goes into the YXSkin element and `mainWindow` into the MainWindow element. An empty
    // `mainWindow` still writes the element without attributes, while null leaves it out.
    struct Case {
        const char* name;
        std::string root;
        const char* mainWindow;
        bool loads;
        std::wstring message; // empty: none shown
        int popupStyle;       // after a successful load
    } cases[] = {
        {"valid", R"(Version="1.0" MinorVersion="0")", R"(Style="popup")", true, L"", 1},
        {"no version at all", "", R"(Style="popup")", true, L"", 1},
        {"version 1.00 is not 1.0", R"(Version="1.00")", "", false, outdated, 0},
        {"version 1", R"(Version="1")", "", false, outdated, 0},
        {"minor version 2001", R"(Version="1.0" MinorVersion="2001")", "", false, outdated, 0},
        {"minor version 2000", R"(Version="1.0" MinorVersion="2000")", "", true, L"", 1},
        {"unknown style goes on as popup", R"(Version="1.0")", R"(Style="floating")", true, badStyle, 1},
        {"no main-window element", R"(Version="1.0")", nullptr, true, L"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass, so the folder is gone before the next case writes its own under the
        // same name.
        UserSkin skin(L"case.vps", SmallSkinXml(c.root, c.mainWindow));
        bool loaded = false;
        const auto texts = Load(L"case.vps", loaded);
        EXPECT_EQ(loaded, c.loads);
        if (c.message.empty()) {
            EXPECT_TRUE(texts.empty()) << (texts.empty() ? "" : vek::text::WideToUtf8(texts[0]));
        } else {
            // Has to stop the test on a mismatch, as the next line reads the first text.
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.message);
        }
        if (c.loads) {
            EXPECT_EQ(wnd->m_bPopupStyle, c.popupStyle);
            EXPECT_EQ(wnd->m_bSkinShown, 1);
            // The frame sizes come from the skin's frame controls.
            EXPECT_EQ(wnd->m_nFrameTop, 24);
            // 24, 40, 6 and 8 are the heights and widths written in SmallSkinXml, so a change
            // there needs the same change here.
            EXPECT_EQ(wnd->m_nFrameBottom, 40);
            EXPECT_EQ(wnd->m_nFrameLeft, 6);
            EXPECT_EQ(wnd->m_nFrameRight, 8);
        }
    }
}

TEST_F(SkinLoad, WithoutAMainWindowElementThePreviousLimitsStay) {
    Create();
    {
        // Limits inside the smallest work area a test screen has (the load bounds them by it).
        UserSkin first(L"first.vps", SmallSkinXml(R"(Version="1.0")", R"(MinSize="300,250" MaxSize="700,500" )"
                                                                      R"(InnerSkinGap="1,2,3,4" TopGap="5" Logo="l.png")"));
        bool loaded = false;
        EXPECT_TRUE(Load(L"first.vps", loaded).empty());
        // The first skin's folder is deleted at the end of this block. Whatever the checks below
        // find was therefore kept by the window and not read again from disk.
        ASSERT_TRUE(loaded);
    }
    UserSkin second(L"second.vps", SmallSkinXml(R"(Version="1.0")", nullptr));
    bool loaded = false;
    Load(L"second.vps", loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(wnd->m_skinGeometry.minSize.cx, 300);
    EXPECT_EQ(wnd->m_skinGeometry.minSize.cy, 250);
    EXPECT_EQ(wnd->m_skinGeometry.maxSize.cx, 700);
    EXPECT_EQ(wnd->m_skinGeometry.maxSize.cy, 500);
    // The first skin gave "1,2,3,4", and the third number is the right gap.
    EXPECT_EQ(wnd->m_skinGeometry.innerGap.right, 3);
    EXPECT_EQ(wnd->m_skinGeometry.innerGapEmpty, 0);
    EXPECT_EQ(wnd->m_skinGeometry.topGap, 5);
    EXPECT_EQ(wnd->m_skinLogo.logo, L"l.png");
}

TEST_F(SkinLoad, HostileNumbersAreBoundedByTheWorkArea) {
    Create();
    // Taken before the load, because loading a skin can resize the window.
    const RECT work = WorkArea();
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    // The minimum lies far above the maximum, the third gap is negative where the others are huge,
    // and the last two gaps are the largest and smallest 32-bit integers.
    UserSkin skin(L"hostile.vps",
                  SmallSkinXml(R"(Version="1.0")", R"(MinSize="2000000,2000000" MaxSize="1,1" MainWindowAlpha="3" )"
                                                   R"(InnerSkinGap="99999,99999,-99999,99999" TopGap="2147483647" )"
                                                   R"(BottomGap="-2147483648")"));
    bool loaded = false;
    Load(L"hostile.vps", loaded);
    ASSERT_TRUE(loaded);
    RECT r{};
    wnd->GetWindowRect(&r);
    EXPECT_LE(r.right - r.left, workWidth);
    EXPECT_LE(r.bottom - r.top, workHeight);
    EXPECT_LE(wnd->m_skinGeometry.minSize.cx, workWidth);
    EXPECT_LE(wnd->m_skinGeometry.minSize.cy, workHeight);
    // The maximum is never below the minimum.
    EXPECT_GE(wnd->m_skinGeometry.maxSize.cx, wnd->m_skinGeometry.minSize.cx);
    EXPECT_GE(wnd->m_skinGeometry.maxSize.cy, wnd->m_skinGeometry.minSize.cy);
    // Opacity within 20-100 percent.
    EXPECT_EQ(wnd->m_nWindowAlpha, 20);
    const RECT& gap = wnd->m_skinGeometry.innerGap;
    for (LONG g : {gap.left, gap.top, gap.right, gap.bottom}) {
        EXPECT_GE(g, 0);
        // A gap may take at most a quarter of the shorter side: on a work area of 1920 by 1080
        // that is 1080 / 4 = 270, so 99999 must come down to 270 or less and -99999 must come up
        // to at least 0.
        EXPECT_LE(g, std::min(workWidth, workHeight) / 4);
    }
    // Each of these two gaps is checked only on the side where its number overshoots: the top gap
    // from above, the bottom gap from below.
    EXPECT_LE(wnd->m_skinGeometry.topGap, workHeight);
    EXPECT_GE(wnd->m_skinGeometry.bottomGap, -workHeight);
}

// A size with a zero, negative or unreadable part is dropped as a whole: "0,300" leaves the height
// at 240 too, although 300 alone would have raised it.
TEST_F(SkinLoad, MinimumSizeGrowsTheWindowAndAZeroWidthDoesNothing) {
    Create();
    struct Case {
        const char* minSize;
        SIZE expected;
    } cases[] = {{"400,300", {400, 300}}, {"0,300", {320, 240}}, {"400,-1", {320, 240}}, {"junk", {320, 240}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minSize);
        // The pointer from c_str() belongs to a temporary that lives to the end of this statement,
        // long enough for SmallSkinXml to copy the text.
        UserSkin skin(L"min.vps", SmallSkinXml(R"(Version="1.0")", (std::string("MinSize=\"") + c.minSize + "\"").c_str()));
        // Puts the window back to 320 by 240 for each case, since the first case leaves it at 400
        // by 300.
        wnd->SetWindowPos(nullptr, 10, 10, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE);
        bool loaded = false;
        Load(L"min.vps", loaded);
        ASSERT_TRUE(loaded);
        RECT r{};
        wnd->GetWindowRect(&r);
        EXPECT_EQ(r.right - r.left, c.expected.cx);
        EXPECT_EQ(r.bottom - r.top, c.expected.cy);
    }
}

TEST_F(SkinLoad, ADamagedPackageFailsWithTheFrameworksErrorAndTheDefaultNeverSpeaks) {
    Create();
    const std::wstring folder = skintest::UserSkinsFolder();
    mainwndtest::ScratchFolder scratch;
    const std::wstring damaged = folder + L"/damaged.vps";
    {
        // A plain file where the other tests make a folder. It opens with the signature of a zip
        // entry and goes on with text, so only reading further shows that it is no archive. The
        // temporary stream closes at the end of the statement, before the load.
        std::ofstream(vek::text::WideToUtf8(damaged), std::ios::binary) << std::string("PK\x03\x04 not a zip at all");
    }
    // Starts as true so that the false expected below can only come from the load.
    bool loaded = true;
    auto texts = Load(L"damaged.vps", loaded);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 matches only at the start of the text, so what follows the sentence
    // may vary.
    EXPECT_EQ(texts[0].rfind(L"Cannot open skin file.", 0), 0u) << vek::text::WideToUtf8(texts[0]);
    // A missing skin folder: the same message.
    texts = Load(L"missing.vps", loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(texts.size(), 1u);
    std::filesystem::remove(vek::text::WideToUtf8(damaged));
    // The default skin never shows the message, even when its description
    // file cannot be found.
    ClearMessageDlgScript();
    // Should a box appear after all, it is answered and recorded, and the check below fails on it.
    QueueMessageDlgAnswer(IDOK);
    EXPECT_FALSE(wnd->OpenSkin(L"default.vps", L"NO_SUCH.XML"));
    EXPECT_TRUE(MessageDlgsShown().empty());
    ClearMessageDlgScript();
    // And the default skin loads again afterwards.
    EXPECT_TRUE(wnd->OpenSkin(L"default.vps", L"SKIN.XML"));
}

TEST_F(SkinLoad, StartUpFallsBackToTheSkinSettingIniNames) {
    const std::wstring folder = skintest::UserSkinsFolder();
    g_setting.sSkinFileName = L"gone.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    // Queued ahead because the missing skin is met inside Create(), where the test cannot step in.
    for (int i = 0; i < 4; ++i) QueueMessageDlgAnswer(IDOK);
    Create();
    ASSERT_NE(wnd->m_pSkinWnd, nullptr);
    EXPECT_EQ(wnd->m_bSkinShown, 1);
    // The setting itself is rewritten, not just the skin on screen.
    EXPECT_EQ(g_setting.sSkinFileName, L"default.vps");
    EXPECT_EQ(g_setting.sSkinXmlFileName, L"SKIN.XML");
    EXPECT_EQ(wnd->m_nFrameTop, 1) << "the default skin's frame";
}

// A skin named "touch" starts the player in full screen: the skin opened,
// which a one-time skin replaces for this start without being stored.
TEST_F(SkinLoad, TheTouchSkinOpenedStartsInFullScreen) {
    // Both skins have the same description, so only the folder name can make the screen mode
    // differ.
    UserSkin touch(L"touch", SmallSkinXml(R"(Version="1.0")", R"(Style="popup")"));
    UserSkin plain(L"plain", SmallSkinXml(R"(Version="1.0")", R"(Style="popup")"));
    struct Case {
        const wchar_t* stored;
        const wchar_t* oneTime;
        int screenMode;
    };
    for (const Case& c : {Case{L"plain", L"touch", 1}, Case{L"touch", L"plain", 0}, Case{L"touch", L"", 1}}) {
        SCOPED_TRACE(vek::text::WideToUtf8(std::wstring(c.stored) + L" / " + c.oneTime));
        // The settings are global and the pass before has changed them, so each pass starts from
        // the defaults.
        skintest::ResetSettingsForSkinTests();
        g_setting.sSkinFileName = c.stored;
        g_setting.sSkinXmlFileName = L"SKIN.XML";
        g_setting.sSetOemSkin = c.oneTime;
        // The skin is chosen during Create(), so every pass needs a fresh window object.
        wnd = std::make_unique<skintest::BoxWnd>();
        Create();
        ASSERT_NE(wnd->m_pSkinWnd, nullptr);
        EXPECT_EQ(g_setting.nScreenMode, c.screenMode);
        EXPECT_EQ(g_setting.sSkinFileName, c.stored);
        EXPECT_TRUE(g_setting.sSetOemSkin.empty());
        // The next pass replaces the object, so its window has to be destroyed first.
        if (wnd->m_hWnd) wnd->DestroyWindow();
    }
}

// The window that notes the addresses it would open in the user's browser.
class HomePageWnd : public skintest::BoxWnd {
public:
    std::vector<std::wstring> opened;
    // Records the address and returns 1 without starting a browser.
    int OpenUrlExternally(const std::wstring& url) override {
        opened.push_back(url);
        return 1;
    }
};

TEST_F(SkinLoad, TheScriptsHomePageNativeOpensTheMainWindowsHomePage) {
    // The user's copy of "setting.ini" names the home page of the UI language.
    const std::wstring ini = vek::ProgramFileForWriting(Yul::GetProgramFolder() + L"setting.ini");
    const std::string iniPath = vek::text::WideToUtf8(ini);
    // The test writes this file and deletes it at the end, so it must not run over one that is
    // already there.
    ASSERT_FALSE(std::filesystem::exists(iniPath));
    {
        std::ofstream out(iniPath);
        out << "[URL" << vek::text::WideToUtf8(LanguageCodeOf(g_setting.nSettingLanguage))
            << "]\nURL_APPHOMEPAGE=https://home.example/vek\n";
    }
    // `wnd` owns the object. The plain pointer is kept to reach `opened`, which the base type does
    // not have.
    auto* home = new HomePageWnd();
    wnd.reset(home);
    Create();
    UserSkin skin(L"home.vps", SmallSkinXml(R"(Version="1.0")", R"(Style="popup")"));
    bool loaded = false;
    Load(L"home.vps", loaded);
    ASSERT_TRUE(loaded);
    // The native's text chooses nothing: the page is the home-page command's.
    EXPECT_TRUE(wnd->m_pSkinWnd->CallScript(L"OpenHomepage(\"help\");"));
    std::filesystem::remove(iniPath);
    // Comparing the whole list also proves that the page was opened exactly once.
    EXPECT_EQ(home->opened, std::vector<std::wstring>{L"https://home.example/vek"});
}

} // namespace skin_load_test
