// Playback state and error messages of the graph objects: the notice of each
// state, the window's on-top mode while playing, the action after the end of
// the media, and the texts of the error boxes.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/text/TextConv.h"

#include <fstream>
#include <functional>

namespace playback_test {

using namespace mainwndtest;

// Sends playback messages to a main window that logs its calls as text, then compares the log, the
// notice text and the message queue with what each message should cause. SendMessage returns only
// after the handler has run, so results can be read on the next line. The log grows until it is
// cleared, so every loop over cases clears it before sending. The last test differs: it makes a
// real error box and pumps messages until the box has closed.
class PlaybackMessages : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        Create();
        Pump();
        // Creating the window and pumping its first messages may log calls too; tests that count
        // calls must start from an empty log.
        wnd->calls.clear();
    }
    // Takes every WM_CLOSE out of the window's queue and tells whether there was one. The close is
    // never dispatched, so the window survives for the next case, and a second call returns false
    // unless another close was posted in between.
    bool ClosePosted() {
        MSG msg;
        bool found = false;
        while (PeekMessageW(&msg, wnd->m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE)) found = true;
        return found;
    }
};

TEST_F(PlaybackMessages, EachStateShowsItsNotice) {
    struct Case {
        int state, percent;
        // State 5 appears in both forms: with 0 percent it shows nothing, with 30 it shows the
        // buffering notice.
        const wchar_t* text; // null: nothing shown
        bool pagesTold;
    };
    const Case cases[] = {
        {0, 0, L"File Closed", true}, {1, 50, L"Loading: 50%", false}, {2, 0, L"Stop", true},
        {3, 0, L"Pause", true},       {4, 0, L"Playing", true},        {5, 0, nullptr, false},
        {5, 30, L"Buffering: 30%", false}, {9, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // A marker text goes in first, so a state that shows nothing is told apart from one that
        // shows an empty notice or repeats the previous case's text.
        wnd->ShowOsdText(0, L"-");
        wnd->calls.clear();
        wnd->SendMessage(WM_VEK_PBSTATE, c.state, c.percent);
        EXPECT_EQ(wnd->videoText, c.text ? c.text : L"-");
        EXPECT_EQ(wnd->Has(L"NotifyPagesPlayState"), c.pagesTold);
    }
}

TEST_F(PlaybackMessages, OnTopWhilePlayingFollowsTheState) {
    // In mode 2 the window is on top only while playing. The cases run in sequence: the closed
    // state follows the stopped one and must still ask for SetTopMost 0, although the window has
    // already left the top.
    g_setting.nOnTopMode = 2;
    const struct {
        int state;
        const wchar_t* call;
    } cases[] = {{4, L"SetTopMost 1"}, {3, L"SetTopMost 0"}, {4, L"SetTopMost 1"}, {2, L"SetTopMost 0"}, {0, L"SetTopMost 0"}};
    for (const auto& c : cases) {
        wnd->calls.clear();
        wnd->SendMessage(WM_VEK_PBSTATE, c.state, 0);
        EXPECT_TRUE(wnd->Has(c.call)) << c.state;
    }
    // In mode 1 the playing state must leave the on-top setting alone, so not even a repeated
    // SetTopMost may be logged.
    g_setting.nOnTopMode = 1;
    wnd->calls.clear();
    wnd->SendMessage(WM_VEK_PBSTATE, 4, 0);
    EXPECT_EQ(wnd->Count(L"SetTopMost"), 0u);
}

TEST_F(PlaybackMessages, EndOfMediaRunsTheActionAfterPlayback) {
    struct Case {
        const char* name;
        int shutdownMode;
        bool repeat;
        int nextItem;
        int graphKind;
        // Calls that must be in the log; their order and further calls are not checked.
        std::vector<std::wstring> calls;
        bool closePosted;
        // The mode is used up once it has acted and returns to 0. Mode 2 stays 2 while the
        // playlist still has an entry to play.
        int modeAfter;
    };
    const Case cases[] = {
        {"next entry", 0, false, 1, 1, {L"PlayNextPlaylistItem"}, false, 0},
        {"list ended", 0, false, 0, 1, {L"PlayNextPlaylistItem", L"OnStop"}, false, 0},
        {"A-B repeat loops", 0, true, 1, 1, {L"SeekTo 60.000 0", L"GraphPlay 1"}, false, 0},
        {"flash closes", 0, false, 1, 2, {L"RequestCloseMedia"}, false, 0},
        {"shutdown after the file", 1, false, 1, 1, {L"RunShutdownCountdown"}, false, 0},
        {"exit after the file", 3, false, 1, 1, {}, true, 0},
        {"shutdown after the list, more entries", 2, false, 1, 1, {L"PlayNextPlaylistItem"}, false, 2},
        {"shutdown after the list, ended", 2, false, 0, 1, {L"RunShutdownCountdown"}, false, 0},
        {"exit after the list, ended", 4, false, 0, 1, {L"PlayNextPlaylistItem"}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wnd->calls.clear();
        // Drops a close left in the queue by the case before, which would otherwise be counted for
        // this one.
        ClosePosted();
        g_setting.nShutdownMode = c.shutdownMode;
        wnd->repeatRange = c.repeat;
        // Positions are in units of 100 ns, so 60 * 10000000 is 60 s, which the log shows as
        // "SeekTo 60.000 0".
        wnd->repeatStart = 60 * 10000000LL;
        wnd->repeatEnd = 70 * 10000000LL;
        // The result the window gets when it asks for the next playlist entry: with 0 the list has
        // ended, and in the plain case OnStop must follow.
        wnd->nextItemResult = c.nextItem;
        wnd->graphKind = c.graphKind;
        wnd->SendMessage(WM_VEK_PBEOF, 0, 0);
        for (const auto& call : c.calls) EXPECT_TRUE(wnd->Has(call)) << vek::text::WideToUtf8(call);
        // Only "exit after the file" lists no calls; there the next entry must not be started
        // before the window closes.
        if (c.calls.empty()) { EXPECT_EQ(wnd->Count(L"PlayNextPlaylistItem"), 0u); }
        EXPECT_EQ(ClosePosted(), c.closePosted);
        EXPECT_EQ(g_setting.nShutdownMode, c.modeAfter);
    }
}

TEST_F(PlaybackMessages, EndTriggerIsSentOnceWithTheFurthestPosition) {
    auto* request = new COpenMediaSrc;
    request->m_strEndTrigger = L"http://t/end?a=1";
    request->m_nTriggerType = 4;
    // The furthest position is in whole seconds, unlike the 100 ns units of wnd->position.
    // Playback ends at 95 s here, below the 100 s already reached, so the address must carry
    // pos=100.
    request->m_nMaxPosition = 100;
    wnd->m_pOpenMediaSrc = request;
    wnd->position = 95 * 10000000LL;
    wnd->nextItemResult = 1;
    wnd->SendMessage(WM_VEK_PBEOF, 0, 0);
    EXPECT_TRUE(wnd->Has(L"DispatchTrigger http://t/end?a=1&pos=100 4"));
    // 130 s lies beyond the old maximum, so a new trigger would have a new value to report; the
    // count must stay at 1 all the same.
    wnd->position = 130 * 10000000LL;
    wnd->SendMessage(WM_VEK_PBEOF, 0, 0);
    EXPECT_EQ(wnd->Count(L"DispatchTrigger"), 1u);
    // The request is read again after two ends of media, so handling WM_VEK_PBEOF must not free
    // it.
    EXPECT_EQ(request->m_bEndTriggerSent, 1);
}

TEST_F(PlaybackMessages, ErrorTextsByCode) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        // For WM_VEK_PBERROR the box prints this value as the error code, while wParam gives the
        // kind of error. The other messages with a code in their box print wParam.
        LPARAM lParam;
        std::wstring call; // empty: no box
        bool closes;
    };
    // The path has 7 + 250 + 4 = 261 characters. The box must shorten it to the first 30 and the
    // last 30 with "..." between: "/films/" and 23 x, then 26 x and ".mkv".
    const std::wstring missing = L"/films/" + std::wstring(250, L'x') + L".mkv";
    wnd->mediaPath = missing;
    const Case cases[] = {
        {"open failed", WM_VEK_PBERROR, 0x1000, static_cast<LPARAM>(0x80004005),
         L"ErrorBox Media file opening failed. \n\n Error Code : 0x80004005", false},
        {"unknown playback error kind", WM_VEK_PBERROR, 0x1234, 1, L"", false},
        {"network connect", WM_YNF_ERROR, 0x1001, 0, L"ErrorBox Streaming server cannot be connected. \n\n Error Code : 0x00001001", true},
        {"network 0x1103 leaves playback", WM_YNF_ERROR, 0x1103, 0, L"", false},
        {"network other", WM_YNF_ERROR, 0x7777, 0, L"ErrorBox An error occurred during operation. \n\n Error Code : 0x00007777", true},
        {"proxy login", WM_YNF_ERROR_SOCKET, 0xF106, 0,
         L"ErrorBox User authentication is required for proxy server use. \n Please check if proxy setting is properly made in "
         L"'Configuration->Online tab'. n\n Error Code : 0x0000f106",
         true},
        {"server version", WM_YNF_ERROR_RESPONSE, 0x101, 0,
         L"ErrorBox The version of service protocol is different. \n\n Error Code : 0x00000101", true},
        {"render failure of a missing file", WM_VEK_ERRORMSG, 0x51, 0,
         L"ModelessErrorBox The file does not exist. \n\n/films/" + std::wstring(23, L'x') + L"..." + std::wstring(26, L'x') + L".mkv",
         false},
        {"open failure", WM_VEK_ERRORMSG, 0x11, 0, L"ModelessErrorBox Media opening failed. \n\n Error Code : 0x00000011", false},
        {"kind 0", WM_VEK_ERRORMSG, 0, 0, L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wnd->calls.clear();
        wnd->SendMessage(c.message, c.wParam, c.lParam);
        if (c.call.empty()) {
            EXPECT_EQ(wnd->Count(L"ErrorBox") + wnd->Count(L"ModelessErrorBox"), 0u);
        } else {
            ASSERT_FALSE(wnd->calls.empty());
            // The box must be the first call logged, so in the cases that close the media it comes
            // before RequestCloseMedia.
            EXPECT_EQ(wnd->calls.front(), c.call);
        }
        EXPECT_EQ(wnd->Has(L"RequestCloseMedia"), c.closes);
    }
    // A network address that fails to render names the server, whatever its scheme.
    for (const wchar_t* address : {L"http://stream.example/live", L"https://stream.example/live"}) {
        SCOPED_TRACE(vek::text::WideToUtf8(address));
        wnd->mediaPath = address;
        wnd->calls.clear();
        wnd->SendMessage(WM_VEK_ERRORMSG, 0x51, 0);
        ASSERT_FALSE(wnd->calls.empty());
        EXPECT_NE(wnd->calls.front().find(L"Cannot connect to the streaming server."), std::wstring::npos);
        // The code shown for an address is 0x71, not the 0x51 that was sent.
        EXPECT_NE(wnd->calls.front().find(L"0x00000071"), std::wstring::npos);
        EXPECT_EQ(wnd->calls.front().find(L"does not exist"), std::wstring::npos);
    }
}

TEST_F(PlaybackMessages, LanguageTextWithHostileConversionsFallsBackToEnglish) {
    ScratchFolder scratch;
    // The opening text should take one number, the percentage. Formatted with %s and %n instead,
    // that number would be used as a pointer. The second entry is harmless and shows that the rest
    // of the file still counts.
    const std::wstring file = scratch.File(L"hostile.ini", "[GENERAL]\r\nCODEPAGE=1252\r\n[STRINGTABLE]\r\n"
                                                        "lang_Opening=%s%n loading\r\nlang_Stop=Halted\r\n");
    // Static, because the language object is a singleton that is given the map's address and lives
    // on after this test.
    static ControlIdMap map;
    FillBuiltInControlIdMap(map);
    ASSERT_EQ(CUILanguage::GetInstance().Load(file, L"", &map), 1);
    wnd->SendMessage(WM_VEK_PBSTATE, 1, 42);
    EXPECT_EQ(wnd->videoText, L"Loading: 42%");
    wnd->SendMessage(WM_VEK_PBSTATE, 2, 0);
    EXPECT_EQ(wnd->videoText, L"Halted");
    // Puts the English tables back, since later tests in the same process share the singleton and
    // expect English notices.
    CUILanguage::GetInstance().UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &map);
}

// The error box is one its user can dismiss: it shows OK, and OK closes it.
// (A notice without a button stayed over the window until the next error.)
TEST_F(PlaybackMessages, TheErrorBoxClosesWithItsOkButton) {
    // The qualified name runs CBaseWnd's own code and so makes a real box, where an override in
    // the test window would only log the call.
    wnd->CBaseWnd::ShowModelessErrorBox(L"Cannot play this media file.");
    const HWND box = wnd->m_hErrorBox;
    ASSERT_NE(box, nullptr);
    // Dispatches messages for all windows of this thread, the box and its button included, until
    // the condition holds. It gives up with false after 10 s, so a box that never closes fails the
    // test instead of hanging it.
    auto pumpUntil = [](const std::function<bool()>& done) {
        const ULONGLONG end = GetTickCount64() + 10000;
        while (!done()) {
            if (GetTickCount64() > end) return false;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(5);
        }
        return true;
    };
    const HWND ok = GetDlgItem(box, MESSAGEDLG_ID_BUTTON1);
    EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(ok) != FALSE; }));
    EXPECT_TRUE(IsWindowEnabled(ok));
    SendMessageW(ok, BM_CLICK, 0, 0);
    // The click is handled within SendMessageW, but the box may go only through later messages,
    // hence the pumping.
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(box); }));
    // The box is destroyed and Windows may reuse its handle, so the window must not keep the old
    // value.
    wnd->m_hErrorBox = nullptr;
}

} // namespace playback_test
