/*
 * Exercises the About sheet and its text helpers: link targets, text folders, code pages, page
 * contents, tab clicks and the update button. The fixture swaps the host callbacks for ones that
 * append to `calls`, so a test can compare what the sheet asked for, in order. DoModal blocks, so
 * every sheet test hands its actions to Steps beforehand; they run inside the modal loop, and one
 * of them has to end the sheet or DoModal would not return. Checks of the outcome follow after
 * DoModal. ClickEveryTab serves both tab tests, once through the window layer and once through Qt.
 */
#include "dialogs/AboutSheet.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "common/PathFunctions.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "tests/common/TestWaitScale.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using dialogs_test::Press;
using dialogs_test::Steps;

TEST(AboutTexts, LinkTargetsFollowTheText) {
    const struct {
        const wchar_t* text;
        const wchar_t* target;
    } cases[] = {
        {L"support@example.com", L"mailto:support@example.com"},
        {L"WWW.example.com", L"http://WWW.example.com"},
        {L"HTTPS://example.com/help", L"HTTPS://example.com/help"},
        {L"@handle", L""},
        {L"VEK Player Support Center", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(AboutLinkTarget(c.text), c.target) << c.text;
}

// An index as far out as 42 still yields a folder, the English one. Code page 1 is compared with
// GetACP() because it follows the system, while 0 and 5 have fixed values.
TEST(AboutTexts, FolderFollowsTheInstalledLanguageAndCodePageTheUiLanguage) {
    EXPECT_EQ(AboutTextFolder(0), Yul::GetProgramFolder() + L"Text.KOR/");
    EXPECT_EQ(AboutTextFolder(42), Yul::GetProgramFolder() + L"Text.ENG/");
    EXPECT_EQ(AboutTextCodePage(0), 949u);
    EXPECT_EQ(AboutTextCodePage(1), GetACP());
    EXPECT_EQ(AboutTextCodePage(5), 1251u);
}

class AboutSheetTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
        // Thai is installed (folder "Text.THA"), the UI speaks Korean (code page 949).
        settings->nBuiltLanguage = 7;
        // The two languages differ on purpose: the folder follows nBuiltLanguage and the code page
        // nSettingLanguage, so mixing them up shows as a wrong path or wrongly decoded text.
        settings->nSettingLanguage = 0;
        folder = vek::PathToNative(Yul::GetProgramFolder()) + "Text.THA";
        ASSERT_FALSE(fs::exists(folder)) << "the test owns this folder";
        fs::create_directories(folder);
        // "Copyright.txt" in UTF-16 with its mark, "History.txt" in code page 949.
        std::ofstream(folder + "/Copyright.txt", std::ios::binary)
            << std::string("\xFF\xFE" "C\0\xA9\0 \0" "2\0\x30\0", 12);
        std::ofstream(folder + "/History.txt", std::ios::binary) << std::string("v1 \xC7\xD1\xB1\xDB", 7);
        AboutHost& host = TheAboutHost();
        host.openUrl = [this](const std::wstring& url) { calls.push_back(L"open " + url); };
        // An accepted update calls `installing` before this stub returns, so the sheet's closing
        // code runs inside the button press.
        host.checkForUpdate = [this](HWND, std::function<void()> installing) {
            calls.push_back(L"update");
            if (updateAnswer) installing();
        };
        host.closeMainWindow = [this] { calls.push_back(L"close main"); };
        host.runProgram = [this](const std::wstring& path) { calls.push_back(L"run " + path); };
    }
    // The host is global and its lambdas hold `this`, so it is reset here, before the fixture is
    // destroyed. The base class goes last, the reverse of SetUp.
    void TearDown() override {
        fs::remove_all(folder);
        ResetAboutHost();
        dialogs_test::DialogHeadless::TearDown();
    }
    std::unique_ptr<CGlobalSetting> settings;
    std::string folder;
    // One entry per host call, in order: "open " or "run " with the argument, "update", "close
    // main".
    std::vector<std::wstring> calls;
    // Read when the update button is pressed, so a test sets it before DoModal.
    bool updateAnswer = false;
};

// GetWindowRect answers in screen coordinates. Mapping the rectangle as two points makes it
// relative to the parent, so widths and gaps do not depend on where the sheet stands.
RECT ClientRectOf(HWND parent, int id) {
    RECT r{};
    HWND w = GetDlgItem(parent, id);
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(AboutSheetTest, PagesShowTheirFilesAndButtonsSitInARow) {
    CAboutSheet sheet(L"VEK Player 2, 2, 72, 5234", *settings, nullptr);
    Steps steps({
        [&] {
            const RECT home = ClientRectOf(sheet.m_hWnd, IDOK);
            const RECT close = ClientRectOf(sheet.m_hWnd, IDCANCEL);
            const RECT update = ClientRectOf(sheet.m_hWnd, IDHELP);
            // The standard ids carry other meanings here: IDOK opens the homepage and leaves the
            // sheet open, IDCANCEL closes it and IDHELP asks for an update.
            EXPECT_EQ(uitest::TextOf(GetDlgItem(sheet.m_hWnd, IDOK)), L"Homepage");
            EXPECT_EQ(uitest::TextOf(GetDlgItem(sheet.m_hWnd, IDCANCEL)), L"Close");
            EXPECT_EQ(uitest::TextOf(GetDlgItem(sheet.m_hWnd, IDHELP)), L"Update");
            EXPECT_EQ(home.right - home.left, 146);
            EXPECT_EQ(close.left - home.right, 7);
            EXPECT_EQ(update.left - close.right, 7);
            EXPECT_LT(home.right, close.left);
            EXPECT_EQ(home.top, update.top);
            sheet.SetActivePage(1);
        },
        [&] {
            // Decoded by its UTF-16 mark, although the UI code page is 949. The check sits in the
            // step after SetActivePage, as for the pages below.
            EXPECT_EQ(uitest::TextOf(GetDlgItem(sheet.m_pageCopyright.m_hWnd, IDC_EDIT_COPYRIGHT)), L"C\u00A9 20");
            sheet.SetActivePage(2);
        },
        [&] {
            EXPECT_EQ(uitest::TextOf(GetDlgItem(sheet.m_pageHistory.m_hWnd, IDC_EDIT_HISTORY)), L"v1 \uD55C\uAE00");
            sheet.SetActivePage(3);
        },
        [&] {
            // SetUp writes no shortcut file, which makes this the missing-file case.
            EXPECT_EQ(uitest::TextOf(GetDlgItem(sheet.m_pageShortcut.m_hWnd, IDC_EDIT_SHORTCUT)), L"")
                << "a missing file leaves the page empty";
            Press(sheet.m_hWnd, IDOK);
            Press(sheet.m_hWnd, IDHELP);
            EXPECT_TRUE(IsWindow(sheet.m_hWnd)) << "Homepage and a declined update keep the sheet open";
            Press(sheet.m_hWnd, IDCANCEL);
        },
    });
    // The result is IDOK even though the button that ended the sheet has the id IDCANCEL.
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
    // updateAnswer is still false, so no "close main" follows the update request.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"open ", L"update"}));
}

// The buffer has one character more than the text, for the terminator GetWindowTextW writes, and
// is then cut to the number copied. An empty window gives size 1, then 0.
std::wstring WholeText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The English text files ship in the program folder: the history and
// shortcut pages of an English installation are not empty.
TEST_F(AboutSheetTest, ProgramFolderShipsTheEnglishCopyrightHistoryAndShortcuts) {
    // Replaces the Thai setup of the fixture, so the pages read the shipped English folder and not
    // the temporary one.
    settings->nBuiltLanguage = 1;
    settings->nSettingLanguage = 1;
    CAboutSheet sheet(L"VEK Player 2, 2, 72, 5234", *settings, nullptr);
    // Copied out by the steps because the edit controls exist only while the sheet does; the
    // checks run after DoModal.
    std::wstring copyright, history, shortcuts;
    Steps steps({
        [&] { sheet.SetActivePage(1); },
        [&] {
            copyright = WholeText(GetDlgItem(sheet.m_pageCopyright.m_hWnd, IDC_EDIT_COPYRIGHT));
            sheet.SetActivePage(2);
        },
        [&] {
            history = WholeText(GetDlgItem(sheet.m_pageHistory.m_hWnd, IDC_EDIT_HISTORY));
            sheet.SetActivePage(3);
        },
        [&] {
            shortcuts = WholeText(GetDlgItem(sheet.m_pageShortcut.m_hWnd, IDC_EDIT_SHORTCUT));
            Press(sheet.m_hWnd, IDCANCEL);
        },
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
    // The version is spelled out here and in the caption above, so a new version needs both
    // changed along with an entry in the shipped history.
    EXPECT_NE(history.find(L"2, 2, 72, 5234"), std::wstring::npos) << "the history names this version";
    for (const wchar_t* library : {L"FFmpeg", L"Qt 6", L"libass", L"libdvdnav"})
        EXPECT_NE(copyright.find(library), std::wstring::npos) << vek::text::WideToUtf8(library);
    // Key and description are separated by a tab character in the shipped file, and the search
    // depends on it.
    for (const wchar_t* line : {L"Ctrl+U\tOpen URL", L"Space\tPlay/Pause", L"F1\tAbout", L"Ctrl+G\tAdvanced screen capture"})
        EXPECT_NE(shortcuts.find(line), std::wstring::npos) << vek::text::WideToUtf8(line);
}

TEST_F(AboutSheetTest, AcceptedUpdateClosesTheSheetAndThePlayer) {
    updateAnswer = true;
    CAboutSheet sheet(L"About", *settings, nullptr);
    // No step presses Close: the sheet has to end itself through the `installing` callback, or
    // DoModal would not return.
    Steps steps({[&] { Press(sheet.m_hWnd, IDHELP); }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"update", L"close main"}));
}

// The sheet's own update command, as the player builds it: it asks the
// launcher for a forced check that compares minor and build versions. The
// sheet answers while the launcher runs; its answer comes when the launcher
// ends: a declined update leaves the player open, an accepted one (an
// installer started) ends the sheet and closes the player.
TEST_F(AboutSheetTest, UpdateAsksTheLauncherForAForcedFullCheck) {
    // A copy, since the seams are global and are changed through a reference below. It is put back
    // before the test ends.
    const vek::app::AppSeams saved = vek::app::Seams();
    const std::string launcherFolder = folder + "/launcher";
    fs::create_directories(launcherFolder);
    // The script creates `record` when it starts and waits for `go`, so the test can tell
    // "launcher running" from "launcher finished".
    const std::string record = launcherFolder + "/element";
    const std::string go = launcherFolder + "/go";
    // A stand-in launcher: notes its XML argument, holds until told, and
    // reports an update, which the notice declines, then accepts.
    std::ofstream(launcherFolder + "/yrlauncher")
        << "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\nwhile [ ! -e '" + go +
               "' ]; do sleep 0.02; done\nexit 40\n";
    // A file written by ofstream has no execute permission, and the launcher could not be started
    // without it.
    fs::permissions(launcherFolder + "/yrlauncher", fs::perms::owner_all);
    vek::app::AppSeams& seams = vek::app::Seams();
    seams.launcherFolder = [launcherFolder] { return vek::PathFromNative(launcherFolder) + L"/"; };
    int notices = 0;
    // Captured by reference by the notice below, so assigning IDYES later changes the second
    // sheet's answer without installing the seam again.
    int noticeAnswer = IDNO;
    seams.showUpdateNotice = [&](HWND, const std::wstring&, bool) {
        ++notices;
        return noticeAnswer;
    };
    // Removes the fixture's checkForUpdate stub so that the sheet's real command runs.
    // closeMainWindow is cleared with it and has to be set again.
    ResetAboutHost();
    TheAboutHost().closeMainWindow = [this] { calls.push_back(L"close main"); };
    {
        CAboutSheet sheet(L"About", *settings, nullptr);
        std::chrono::milliseconds pressed{};
        Steps steps({[&] {
            const auto start = std::chrono::steady_clock::now();
            // `go` does not exist yet, so a press that waited for the launcher would hang here.
            // The elapsed time is checked after the sheet has closed.
            Press(sheet.m_hWnd, IDHELP);
            pressed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            EXPECT_TRUE(uitest::PumpUntil([&] { return fs::exists(record); }, vektest::ScaledWaitMs(10000)));
            EXPECT_EQ(notices, 0) << "the launcher has not answered";
            std::ofstream(go).put('\n');
            // Messages have to be pumped while waiting, since the launcher's answer reaches the
            // sheet through this thread.
            EXPECT_TRUE(uitest::PumpUntil([&] { return notices == 1; }, vektest::ScaledWaitMs(10000)));
            EXPECT_TRUE(IsWindow(sheet.m_hWnd)) << "a declined update keeps the sheet open";
            Press(sheet.m_hWnd, IDCANCEL);
        }});
        sheet.DoModal();
        EXPECT_TRUE(steps.AllRan());
        EXPECT_LE(pressed, vektest::ScaledWait(std::chrono::seconds(1)));
    }
    // The shell creates the file before printf fills it. It is read only now, after the notice has
    // shown that the launcher ended, so the text is complete.
    std::ifstream in(record);
    const std::string element((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* attribute :
         {"Command='checkversion'", "ForceCheck='1'", "CheckMinorVersion='1'", "CheckBuildVersion='1'"})
        EXPECT_NE(element.find(attribute), std::string::npos) << attribute << " in " << element;
    EXPECT_TRUE(calls.empty()) << "a declined update leaves the player open";

    // Accepted: the installer (the launcher copied into the data folder) starts.
    // It may outlive the test, so this one does not hold.
    std::ofstream(launcherFolder + "/yrlauncher", std::ios::trunc) << "#!/bin/sh\nexit 40\n";
    noticeAnswer = IDYES;
    CAboutSheet sheet(L"About", *settings, nullptr);
    Steps steps({[&] { Press(sheet.m_hWnd, IDHELP); }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // The notice seam refers to locals of this test, so the saved seams return before those go out
    // of scope.
    vek::app::Seams() = saved;
    EXPECT_TRUE(steps.AllRan());
    // One notice for each sheet, the declined and the accepted one.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(calls, std::vector<std::wstring>{L"close main"});
}

// A click on a tab shows that tab's page, and only it: through the window
// layer alone and through Qt, where the user clicks.
struct TabClicks {
    // Clicks tab `index` of the sheet's tab control.
    static void Click(HWND sheet, int index, bool throughQt) {
        // The ASSERT macros return only from Click itself; the step that called it carries on.
        HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
        ASSERT_NE(tab, nullptr);
        RECT item{};
        ASSERT_TRUE(
            SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
        // The middle of the tab in the tab control's own coordinates: edges 10 and 60 give 35.
        POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        if (throughQt) {
            // On an X server the tab bar's picture has a window of its own and
            // takes the click first; the tab control is what the user clicks.
            QWidget* widget = vek::user::WidgetForWindow(tab);
            ASSERT_NE(widget, nullptr);
            QWidget* picture = nullptr;
            // findChildren descends through all levels, hence the parent check. The picture is the
            // direct child that has no window in the window layer.
            for (QWidget* child : widget->findChildren<QWidget*>())
                if (!vek::user::WindowForWidget(child) && child->parentWidget() == widget) picture = child;
            ASSERT_NE(picture, nullptr);
            // Asking for winId() makes Qt create a native window, without which windowHandle()
            // would be null.
            picture->winId();
            ASSERT_NE(picture->windowHandle(), nullptr);
            QTest::mouseClick(picture->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              picture->mapFrom(widget, QPoint(at.x, at.y)));
            return;
        }
        // The window layer takes screen positions, unlike the Qt branch above.
        ClientToScreen(tab, &at);
        vek::user::SendMouseMove(at);
        vek::user::SendMouseButton(at, 1, true);
        vek::user::SendMouseButton(at, 1, false);
    }
    static void ExpectShown(CAboutSheet& sheet, int index) {
        // Has to stay in tab order, because `index` selects both the tab and the page.
        CPropertyPage* pages[4] = {&sheet.m_pageVek, &sheet.m_pageCopyright, &sheet.m_pageHistory,
                                   &sheet.m_pageShortcut};
        EXPECT_EQ(sheet.GetActiveIndex(), index);
        HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet.m_hWnd, PSM_GETTABCONTROL, 0, 0));
        EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), index) << "the highlighted tab";
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            HWND page = pages[i]->m_hWnd;
            if (i != index) {
                // A page without a window passes too, as a page need not exist before its tab is
                // first opened.
                EXPECT_TRUE(!page || !IsWindowVisible(page)) << "another page still shows";
                continue;
            }
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(IsWindowVisible(page));
            // What lies under the middle of the page area is this page.
            RECT r{};
            GetWindowRect(page, &r);
            POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            // Catches a page that counts as visible but lies under another. A child counts as
            // well, since the edit control may cover the middle.
            HWND under = WindowFromPoint(middle);
            EXPECT_TRUE(under == page || IsChild(page, under)) << "the page is not what shows";
            // Runs only where the page has a Qt widget.
            if (QWidget* w = vek::user::WidgetForWindow(page)) {
                EXPECT_TRUE(w->isVisible());
                QWidget* top = w->window();
                QWidget* shown = top->childAt(top->mapFromGlobal(QPoint(middle.x, middle.y)));
                EXPECT_TRUE(shown && (shown == w || w->isAncestorOf(shown))) << "Qt shows another page";
            }
        }
    }
};

void ClickEveryTab(bool throughQt, const std::unique_ptr<CGlobalSetting>& settings) {
    CAboutSheet sheet(L"VEK Player 2, 2, 72, 5234", *settings, nullptr);
    std::vector<std::function<void()>> steps;
    // Goes forwards and backwards and opens tab 3 twice, so showing a page again is covered as
    // well as showing it first. `index` is captured by value because the steps run after the loop.
    for (int index : {2, 1, 3, 0, 3}) {
        steps.push_back([&sheet, index, throughQt] { TabClicks::Click(sheet.m_hWnd, index, throughQt); });
        steps.push_back([&sheet, index] {
            SCOPED_TRACE("tab " + std::to_string(index));
            TabClicks::ExpectShown(sheet, index);
        });
    }
    steps.push_back([&sheet] { Press(sheet.m_hWnd, IDCANCEL); });
    Steps run(steps);
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(run.AllRan());
}

TEST_F(AboutSheetTest, AClickOnATabShowsItsPage) {
    ClickEveryTab(false, settings);
}

// Does not derive from AboutSheetTest, so there is no text folder or stubbed host here, and the
// test makes its own settings.
class AboutSheetQt : public dialogs_test::DialogQt {};

TEST_F(AboutSheetQt, AClickOnATabShowsItsPage) {
    auto settings = enginetest::MakeSettings();
    ClickEveryTab(true, settings);
}

class AboutSheetScreenshot : public dialogs_test::DialogQt {};

// Checks only that the pictures could be saved; their content is left to whoever looks at them.
TEST_F(AboutSheetScreenshot, ForReview) {
    auto settings = enginetest::MakeSettings();
    CAboutSheet sheet(L"VEK Player 2, 2, 72, 5234", *settings, nullptr);
    Steps steps({
        [&] {
            EXPECT_TRUE(uitest::SaveScreenshot(sheet.m_hWnd, dialogs_test::ReviewPath("dialogs-about.png")));
        },
        [&] { sheet.SetActivePage(2); },
        [&] {
            EXPECT_TRUE(uitest::SaveScreenshot(sheet.m_pageHistory.m_hWnd, dialogs_test::ReviewPath("dialogs-about-history.png")));
        },
        [&] { sheet.SetActivePage(3); },
        [&] {
            EXPECT_TRUE(uitest::SaveScreenshot(sheet.m_pageShortcut.m_hWnd, dialogs_test::ReviewPath("dialogs-about-shortcuts.png")));
            Press(sheet.m_hWnd, IDCANCEL);
        },
    });
    sheet.DoModal();
}

} // namespace
