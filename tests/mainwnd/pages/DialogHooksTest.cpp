// Commands that run a modal dialog: what each hands the dialog and what it
// does with the answer (open or add addresses, the play range after the skip
// settings, powering off after the countdown, closing after a render error).

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "app/ProgramIdentity.h"
#include "dialogs/AboutSheet.h"
#include "dialogs/DlgErrorMedia.h"
#include "dialogs/DlgOpenURL.h"
#include "dialogs/DlgPanScanPreset.h"
#include "dialogs/SmallDialogs.h"
#include "lang/ResourceIds.h"
#include "mainwnd/MainWndResources.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <functional>

namespace pagestest {
namespace {

// Drives a created main window whose modal dialogs do not open: the window's overrides note which
// kind was asked for, fill in what a user would have typed and return a preset answer. What the
// window does with that answer lands in the inherited call list, which the tests compare with the
// expected calls, often row by row. Answers and texts have to be set before a command is sent,
// because SendMessage runs the whole handler before it returns. The settings are global, so a test
// sets the ones it depends on itself.
class DialogHookWnd : public commandstest::HandlerWnd {
public:
    // What every modal dialog answered, by its kind.
    INT_PTR answer = IDOK;
    // Written into the address dialog whatever the answer is, so a cancelled row proves that the
    // window ignores the text and not that there was none.
    std::wstring typedUrl, typedTitle;
    std::vector<std::wstring> offeredUrls;
    std::vector<std::wstring> shown; // the kinds of the dialogs run
    std::wstring errorFileText;      // the message the file-error dialog was given
    bool powerOffWorks = true;

    // Tells the dialogs apart by their run-time type and returns the preset answer without showing
    // anything. A type that is not listed is noted as "?", which makes a comparison with the
    // expected kinds fail.
    INT_PTR RunModalDialog(CDialog& dialog) override {
        if (auto* url = dynamic_cast<CdlgOpenURL*>(&dialog)) {
            shown.push_back(L"OpenURL");
            // The offered address is saved before the next line overwrites the same field with the
            // typed one.
            offeredUrls.push_back(url->m_strURL);
            url->m_strURL = typedUrl;
            url->m_strTitle = typedTitle;
        } else if (dynamic_cast<CDlgSectionSkip*>(&dialog)) {
            shown.push_back(L"SectionSkip");
        } else if (dynamic_cast<CDlgPanScanPreset*>(&dialog)) {
            shown.push_back(L"PanScanPreset");
        } else if (dynamic_cast<CDlgShutdown*>(&dialog)) {
            shown.push_back(L"Shutdown");
        } else if (auto* file = dynamic_cast<CDlgErrorMediaFile*>(&dialog)) {
            shown.push_back(L"ErrorMediaFile");
            errorFileText = file->GetMessage();
        } else if (dynamic_cast<CDlgErrorMediaType*>(&dialog)) {
            shown.push_back(L"ErrorMediaType");
        } else {
            shown.push_back(L"?");
        }
        return answer;
    }
    std::wstring sheetCaption;
    std::function<void()> onSheet; // runs while the sheet would be open
    // Only the About sheet leaves a trace in the list of kinds; another sheet would just get the
    // preset answer.
    INT_PTR RunModalSheet(CPropertySheet& sheet) override {
        if (auto* about = dynamic_cast<CAboutSheet*>(&sheet)) {
            shown.push_back(L"About");
            sheetCaption = about->m_strCaption;
            if (onSheet) onSheet();
        }
        return answer;
    }
    // The call is recorded before the refusal is reported, so "PowerOff" stands ahead of the error
    // box in the list. The callback runs at once, inside this call, and only on a refusal.
    void RequestSystemPowerOff(std::function<void(const std::wstring& reason)> refused) override {
        Record(L"PowerOff");
        if (!powerOffWorks) refused(L"Access denied");
    }
    void OpenYouTubeLink(const std::wstring& url, const std::wstring& title) override {
        Record(L"OpenYouTubeLink " + url + L"|" + title);
    }
    bool IsYouTubeUrl(const std::wstring& url) override { return url.find(L"youtube.com") != std::wstring::npos; }
    // The countdown itself, not the recording stand-in of the shared fixture.
    void RunShutdownCountdown() override { CBaseWnd::RunShutdownCountdown(); }
};

class DialogHooksTest : public commandstest::CommandsFixture {
protected:
    // Replaces the window of the previous row, which makes a reference from an earlier call
    // invalid. The old window is destroyed first, and the calls recorded during creation are
    // cleared so that only those caused by the test remain.
    DialogHookWnd& Make() {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd = std::make_unique<DialogHookWnd>();
        EXPECT_TRUE(wnd->CreateMainWindow());
        wnd->calls.clear();
        return static_cast<DialogHookWnd&>(*wnd);
    }
};

TEST_F(DialogHooksTest, OpenUrlOpensOneAddressOrFillsTheListWithSeveral) {
    // The prefix has 9 characters, so the address has 3009; the row below expects the first 2084
    // of them, which is the prefix and 2075 letters.
    const std::wstring longUrl = L"http://h/" + std::wstring(3000, L'a');
    struct Row {
        const char* name;
        int state; // playback state: 1 while an open runs
        std::wstring recent, typed, title;
        INT_PTR answer;
        std::vector<std::wstring> calls;
    };
    const Row rows[] = {
        {"one address", 0, L"http://old/x.mp4", L"http://h/a.mp4", L"a.mp4", IDOK,
         {L"OpenYouTubeLink http://h/a.mp4|a.mp4"}},
        {"cancelled", 0, L"", L"http://h/a.mp4", L"a.mp4", IDCANCEL, {}},
        {"empty text", 0, L"", L"", L"", IDOK, {}},
        {"while an open runs", 1, L"", L"http://h/a.mp4", L"", IDOK, {}},
        {"over-long address is cut", 0, L"", longUrl, L"t", IDOK,
         {L"OpenYouTubeLink " + longUrl.substr(0, 2084) + L"|t"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DialogHookWnd& w = Make();
        w.playbackState = r.state;
        // Set for every row, also to an empty text, as the setting would otherwise carry over from
        // the row before.
        g_setting.sRecentURL = r.recent;
        w.typedUrl = r.typed;
        w.typedTitle = r.title;
        w.answer = r.answer;
        w.SendMessage(WM_COMMAND, ID_OPEN_URL, 0);
        EXPECT_EQ(w.calls, r.calls);
        // While an open runs the command ends before any dialog. In the other states the dialog
        // runs exactly once and is offered the recent address, even if it is then cancelled or
        // left empty.
        if (r.state == 1) {
            EXPECT_TRUE(w.shown.empty());
        } else {
            ASSERT_EQ(w.offeredUrls.size(), 1u);
            EXPECT_EQ(w.offeredUrls[0], r.recent);
        }
    }
}

TEST_F(DialogHooksTest, OpenUrlWithSeveralLinesReplacesTheListAndCutsTheRecentAddress) {
    DialogHookWnd& w = Make();
    g_setting.sRecentURL = std::wstring(5000, L'r');
    // Splits into an address ending in a carriage return, a line of blanks, a second address and
    // an empty rest. Only the two addresses become entries, and the carriage return is not part of
    // the first.
    w.typedUrl = L"http://h/a.mp4\r\n  \nhttp://h/b.mp4\n";
    w.SendMessage(WM_COMMAND, ID_OPEN_URL, 0);
    // The remembered address is cut before the dialog sees it.
    ASSERT_EQ(w.offeredUrls.size(), 1u);
    EXPECT_EQ(w.offeredUrls[0].size(), 2084u);
    // The order matters: the old list is cleared before the first entry is added, and playback
    // starts only after the last one.
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"ClearPlaylist", L"AddUrlToPlaylist http://h/a.mp4 | ",
                                                   L"AddUrlToPlaylist http://h/b.mp4 | ", L"PlayFirstPlaylistItem"}));
}

// The title from the dialog names the entry, except for a video page link, where the address
// serves as the name too and the last field is 1 instead of 2.
TEST_F(DialogHooksTest, AddUrlAddsToTheListAndPlaysOnlyWhenItWasEmpty) {
    struct Row {
        const char* name;
        std::vector<std::wstring> before;
        std::wstring typed, title;
        INT_PTR answer;
        std::vector<std::wstring> calls;
    };
    const Row rows[] = {
        {"empty list", {}, L"http://h/a.mp4", L"Saved name", IDOK,
         {L"AddToPlaylist Saved name|http://h/a.mp4|||||2", L"PlayFirstPlaylistItem"}},
        {"list with entries", {L"/m/x.mkv"}, L"http://h/a.mp4", L"a.mp4", IDOK,
         {L"AddToPlaylist a.mp4|http://h/a.mp4|||||2"}},
        {"video page link", {L"/m/x.mkv"}, L"https://www.youtube.com/watch?v=abc", L"watch", IDOK,
         {L"AddToPlaylist https://www.youtube.com/watch?v=abc|https://www.youtube.com/watch?v=abc|||||1"}},
        {"cancelled", {}, L"http://h/a.mp4", L"", IDCANCEL, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DialogHookWnd& w = Make();
        // This alone decides between the first two expectations on starting playback: with no
        // entries before, the added one is played; with one present, playback is left alone.
        w.playlist = r.before;
        g_setting.sRecentURL = L"http://recent/";
        w.typedUrl = r.typed;
        w.typedTitle = r.title;
        w.answer = r.answer;
        w.SendMessage(WM_COMMAND, ID_PL_ADDURL, 0);
        EXPECT_EQ(w.offeredUrls, std::vector<std::wstring>{L"http://recent/"});
        EXPECT_EQ(w.calls, r.calls);
    }
}

TEST_F(DialogHooksTest, CommandsRunTheirDialogs) {
    struct Row {
        UINT command;
        const wchar_t* dialog;
    };
    const Row rows[] = {
        {ID_ABOUT, L"About"}, {ID_SECTIONSKIPSET, L"SectionSkip"}, {ID_PSPRESET_EDIT, L"PanScanPreset"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(vek::text::WideToUtf8(r.dialog));
        DialogHookWnd& w = Make();
        // Cancelling keeps the rows to the one question of which dialog a command runs, without
        // the effects of an accepted one.
        w.answer = IDCANCEL;
        w.SendMessage(WM_COMMAND, r.command, 0);
        EXPECT_EQ(w.shown, std::vector<std::wstring>{r.dialog});
    }
}

// The About box names the product and its version as a person reads it
// (the resource's "2, 2, 72, 5234" as "2.2.72.5234"); the main window keeps
// its own title meanwhile.
TEST_F(DialogHooksTest, AboutShowsTheVersionAndLeavesTheWindowTitle) {
    DialogHookWnd& w = Make();
    w.SetWindowText(L"clip.mp4 - VEK Player");
    std::wstring titleWhileOpen;
    // Runs inside the SendMessage below, at the moment the sheet would be on screen. The captured
    // locals are still alive then, because the call does not return before the sheet is done.
    w.onSheet = [&] {
        wchar_t title[128] = {};
        ::GetWindowTextW(w.m_hWnd, title, 128);
        titleWhileOpen = title;
    };
    w.SendMessage(WM_COMMAND, ID_ABOUT, 0);
    // Compares the sheet with the window's own caption function; the literal further down then
    // pins the text, so both going wrong together would still be noticed.
    EXPECT_EQ(w.sheetCaption, w.AboutCaption());
    EXPECT_EQ(std::wstring(mainwnd::kVersionText), L"2, 2, 72, 5234") << "the resource text stays";
    EXPECT_EQ(w.sheetCaption, std::wstring(GetProductDisplayName()) + L" 2.2.72.5234");
    // Looking only afterwards would miss a title that was changed for the sheet and put back when
    // it closed.
    EXPECT_EQ(titleWhileOpen, L"clip.mp4 - VEK Player");
    wchar_t title[128] = {};
    ::GetWindowTextW(w.m_hWnd, title, 128);
    EXPECT_STREQ(title, L"clip.mp4 - VEK Player");
}

TEST_F(DialogHooksTest, SkipSettingsRecomputeThePlayRangeWhateverTheAnswer) {
    for (INT_PTR answer : {IDOK, IDCANCEL}) {
        DialogHookWnd& w = Make();
        // Skip switched off, no play section: a range left over goes.
        g_setting.bSectionSkip = 0;
        w.m_bPlaySection = 0;
        // A leftover range of 10 to 20 makes the -1 values below proof of a recomputation;
        // untouched members would still hold these numbers.
        w.m_nPlayRangeStart = 10;
        w.m_nPlayRangeEnd = 20;
        w.answer = answer;
        w.SendMessage(WM_COMMAND, ID_SECTIONSKIPSET, 0);
        EXPECT_EQ(w.m_nPlayRangeStart, -1);
        EXPECT_EQ(w.m_nPlayRangeEnd, -1);
    }
}

// Only the result for a countdown that ran out leads to the power-off request. If the system
// refuses, its reason is shown in a modeless error box.
TEST_F(DialogHooksTest, ShutdownCountdownPowersOffOnlyWhenItRunsOut) {
    struct Row {
        const char* name;
        INT_PTR answer;
        bool powerOffWorks;
        std::vector<std::wstring> calls;
    };
    const Row rows[] = {
        {"ran out", CDlgShutdown::kResultShutdown, true, {L"PowerOff"}},
        {"cancelled", IDCANCEL, true, {}},
        {"refused by the system", CDlgShutdown::kResultShutdown, false,
         {L"PowerOff", L"ModelessErrorBox Access denied"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DialogHookWnd& w = Make();
        w.answer = r.answer;
        w.powerOffWorks = r.powerOffWorks;
        // Called directly, without a command; the override above passes it on to the real
        // countdown, which comes back to the fake dialog.
        w.RunShutdownCountdown();
        EXPECT_EQ(w.shown, std::vector<std::wstring>{L"Shutdown"});
        EXPECT_EQ(w.calls, r.calls);
    }
}

TEST_F(DialogHooksTest, RenderErrorDialogsFromTheGraphAndForAFile) {
    // A type dialog answering 10 closes the media; any other answer keeps it.
    for (INT_PTR answer : {INT_PTR{CDlgErrorMedia::kResultCodecPageOpened}, INT_PTR{IDCANCEL}}) {
        DialogHookWnd& w = Make();
        w.answer = answer;
        std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>> none;
        // The dialog travels as a pointer in the message's last parameter, and the test does not
        // touch it again after sending.
        auto* dialog = new CDlgErrorMediaType(none, nullptr);
        w.SendMessage(WM_VEK_ERRORMSG, 0x101, reinterpret_cast<LPARAM>(dialog));
        EXPECT_EQ(w.shown, std::vector<std::wstring>{L"ErrorMediaType"});
        // Searches for the one call and does not compare the whole list, so other recorded calls
        // do not matter here.
        const bool closed = std::find(w.calls.begin(), w.calls.end(), L"RequestCloseMedia") != w.calls.end();
        EXPECT_EQ(closed, answer == CDlgErrorMedia::kResultCodecPageOpened);
    }
    // Render failure 81 on an existing file: the file dialog with the text.
    DialogHookWnd& w = Make();
    w.mediaPath = vek::text::Utf8ToWide(::testing::TempDir()) + L"dialog-hooks-broken.avi";
    {
        // The file must exist and be closed before the message is sent, since this case is about a
        // file that is there but cannot be rendered.
        FILE* f = fopen(vek::text::WideToUtf8(w.mediaPath).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Begins like an AVI header, with four dots where the size belongs, and holds no media.
        fputs("RIFF....AVI junk", f);
        fclose(f);
    }
    // 0x51 is 81 in decimal. The zero as last parameter means that no dialog comes along, so the
    // window builds the file dialog itself, and its text gives the code as eight hexadecimal
    // digits.
    w.SendMessage(WM_VEK_ERRORMSG, 0x51, 0);
    EXPECT_EQ(w.shown, std::vector<std::wstring>{L"ErrorMediaFile"});
    EXPECT_NE(w.errorFileText.find(L"0x00000051"), std::wstring::npos);
    remove(vek::text::WideToUtf8(w.mediaPath).c_str());
}

} // namespace
} // namespace pagestest
