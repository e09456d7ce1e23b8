// The subtitle database's pages and notices and the live commands on the
// main window: one queued command per timer step, play options compared
// exactly, the server's shutdown text shown as text, addresses other than
// http(s) never opened, the notice page's choices.

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "online/LiveKezClient.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace subtitle_db_test {

// Drives a main window's live command queue, its tray notice handler and its subtitle menu
// commands, then checks what came out. DbWnd turns page navigation and the preferences dialog into
// recorded lines, which the tests look up with Has and Count. The fixture builds one window per
// test and lends it a LiveKezClient whose state the test sets by hand. TraceViewer poses as the
// debug viewer, so trace lines arrive as WM_COPYDATA and can be compared in order. Notice choices
// write to the global g_setting, so a test sets its starting values first.
class DbWnd : public mainwndtest::TestMainWnd {
public:
    void NavigateMiniWeb(const std::wstring& url) override { Record(L"NavigateMiniWeb " + url); }
    void ShowPreferences(int tab, int page) override {
        Record(L"ShowPreferences " + std::to_wstring(tab) + L" " + std::to_wstring(page));
    }
};

// A debug viewer window ("RECV_CLASS", "RECV") that keeps every trace line.
class TraceViewer {
public:
    TraceViewer() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &TraceViewer::Proc;
        wc.lpszClassName = L"RECV_CLASS";
        RegisterClassW(&wc);
        hwnd_ =
            CreateWindowExW(0, L"RECV_CLASS", L"RECV", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        current_ = this;
    }
    ~TraceViewer() {
        // Cleared before the window goes, so a message that arrives during DestroyWindow falls
        // through to DefWindowProcW instead of touching a viewer being destroyed.
        current_ = nullptr;
        if (hwnd_) DestroyWindow(hwnd_);
    }
    std::vector<std::string> lines;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_COPYDATA && current_) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // The length comes from cbData, not from a terminator; the loop below then strips
            // trailing NULs, so "ERR\0" sent with cbData 4 is kept as "ERR" and equals a plain
            // literal. The text is copied because lpData is valid only while the message is
            // handled.
            std::string line(static_cast<const char*>(data->lpData), data->cbData);
            while (!line.empty() && line.back() == '\0')
                line.pop_back();
            current_->lines.push_back(line);
            return TRUE;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // The window procedure is static and finds its object through this pointer, so one viewer can
    // collect at a time.
    static inline TraceViewer* current_ = nullptr;
    HWND hwnd_ = nullptr;
};

class SubtitleDb : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        mainwndtest::MainWndFixture::SetUp();
        db = std::make_unique<DbWnd>();
        ASSERT_TRUE(db->CreateMainWindow());
        // The window borrows the fixture's member; it does not own it.
        db->m_liveKezClient = &client;
    }
    void TearDown() override {
        if (db) {
            // Taken back before the window is destroyed, so its closing cannot reach the fixture's
            // client. TearDown also runs after a failed ASSERT in SetUp, hence the checks for db
            // and m_hWnd.
            db->m_liveKezClient = nullptr;
            if (db->m_hWnd) db->DestroyWindow();
        }
        db.reset();
        mainwndtest::MainWndFixture::TearDown();
    }
    // Type 3 makes the mini web command and any other type the plain web one. A null address or
    // option leaves the command's own initial value in place.
    static std::unique_ptr<CLiveKezBase> Web(int type, const wchar_t* url, const wchar_t* option) {
        std::unique_ptr<CLiveKezOpenMiniWeb> web;
        if (type == 3)
            web = std::make_unique<CLiveKezOpenMiniWeb>();
        else
            web = std::make_unique<CLiveKezOpenWeb>();
        if (url) web->m_url = url;
        if (option) web->m_playOption = option;
        return web;
    }

    LiveKezClient client;
    std::unique_ptr<DbWnd> db;
};

TEST_F(SubtitleDb, OneLiveCommandPerStep) {
    client.m_nState = LiveKezIdle;
    db->m_liveCommands.Push(Web(3, L"https://live.example/page", L"STOP"));
    db->m_liveCommands.Push(Web(4, L"file:///etc/passwd", L"stop"));
    auto shutdown = std::make_unique<CLiveKezShutDown>();
    shutdown->m_alert = L"Closing %s %n now";
    db->m_liveCommands.Push(std::move(shutdown));

    EXPECT_EQ(db->StepLiveCommand(), 1);
    EXPECT_TRUE(db->Has(L"NavigateMiniWeb https://live.example/page"));
    EXPECT_EQ(db->Count(L"OnStop"), 0u) << "\"STOP\" is not \"stop\"";

    EXPECT_EQ(db->StepLiveCommand(), 1);
    EXPECT_EQ(db->Count(L"OnStop"), 1u) << "the play option still counts";
    EXPECT_EQ(db->Count(L"NavigateMiniWeb"), 1u);

    EXPECT_EQ(db->StepLiveCommand(), 1);
    EXPECT_EQ(db->Count(L"OnStop"), 2u);
    // The %s and %n must come out literally; used as a format, they would ask for arguments that
    // do not exist.
    EXPECT_TRUE(db->Has(L"ErrorBox Closing %s %n now")) << "the server's text is no format";

    // The result tells that the client was available, not that a command ran: an empty queue still
    // gives 1, while the unavailable client below gives 0.
    EXPECT_EQ(db->StepLiveCommand(), 1) << "nothing queued";

    // An unavailable client takes nothing off the queue.
    db->m_liveCommands.Push(std::make_unique<CLiveKezShutDown>());
    client.m_nState = LiveKezUnavailable;
    EXPECT_EQ(db->StepLiveCommand(), 0);
    EXPECT_NE(db->m_liveCommands.Pop(), nullptr);
}

TEST_F(SubtitleDb, NoticePageChoices) {
    g_setting.bNotifyWhenJamakExist2 = 1;
    g_setting.bNotifyWhenNewJamak2 = 1;
    struct Case {
        const wchar_t* text;
        int exist;
        int fresh;
    };
    // The settings are not put back between cases, so the order counts: from 1/1 the first choice
    // gives 0/1, the second clears the other flag to 0/0, and the third leaves both as they are.
    for (const Case c : {Case{L"HTML_NOTIFY_LUMO_NO_SEARCH", 0, 1}, Case{L"HTML_NOTIFY_LUMO_NO_REGIST", 0, 0},
                         Case{L"html_notify_lumo_close", 0, 0}}) {
        db->OnTrayPageNotify(c.text);
        EXPECT_EQ(g_setting.bNotifyWhenJamakExist2, c.exist) << c.text;
        EXPECT_EQ(g_setting.bNotifyWhenNewJamak2, c.fresh) << c.text;
    }

    // A choice closes the notice window: WM_CLOSE goes to it and it is forgotten.
    CWnd notice;
    ASSERT_TRUE(notice.CreateEx(0, L"STATIC", L"notice", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr));
    db->m_hTrayMessageWnd = notice.m_hWnd;
    db->OnTrayPageNotify(L"HTML_NOTIFY_REGIST");
    EXPECT_EQ(db->m_hTrayMessageWnd, nullptr);
    MSG msg{};
    // WM_CLOSE is posted, not sent, so it is looked for in the queue. Taking it out here means it
    // is never dispatched, which is why the test destroys the notice itself further down.
    EXPECT_TRUE(::PeekMessageW(&msg, notice.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_TRUE(::PeekMessageW(&msg, db->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(msg.wParam), ID_REGIST_SUBTITLE);
    db->OnTrayPageNotify(L"HTML_NOTIFY_LUMO_SETTING");
    EXPECT_TRUE(::PeekMessageW(&msg, db->m_hWnd, WM_POST_DOSETTING, WM_POST_DOSETTING, PM_REMOVE));
    // 2 in the high word and 3 in the low word, the same two numbers that ID_REGIST_LUMO passes to
    // ShowPreferences in DatabaseCommands.
    EXPECT_EQ(msg.wParam, 0x20003u);
    notice.DestroyWindow();

    // A link that is no address opens nothing and is traced as an error; a
    // web address is handed to the desktop's opener (here one that notes what
    // it gets, first on PATH).
    mainwndtest::ScratchFolder scratch;
    const std::string folder = vek::text::WideToUtf8(scratch.Path());
    const std::string log = folder + "/opened";
    {
        std::ofstream opener(folder + "/xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << log << "\"\n";
    }
    ::chmod((folder + "/xdg-open").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    // Copied into a string, since the pointer from getenv may no longer hold the old value after
    // setenv.
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
    TraceViewer viewer;
    db->OnTrayPageNotify(L"LINK_BROWSER_not a url");
    db->OnTrayPageNotify(L"POPUP_BROWSER_javascript:alert(1)");
    // A refused link leaves two lines, the address and then the error; the accepted one below
    // leaves its address alone.
    EXPECT_EQ(viewer.lines,
              (std::vector<std::string>{"LINK_BROWSER_ URL : not a url", "Zove Web ID ERR",
                                        "POPUP_BROWSER_ URL : javascript:alert(1)", "Popup ERR"}));
    viewer.lines.clear();
    db->OnTrayPageNotify(L"LINK_BROWSER_https://subtitles.example/page");
    EXPECT_EQ(viewer.lines, std::vector<std::string>{"LINK_BROWSER_ URL : https://subtitles.example/page"});
    std::string opened;
    // The opener is a separate process, so its log is polled for up to 500 x 10 ms, about 5 s. The
    // newline is written last and marks a complete line.
    for (int i = 0; i < 500 && opened.find('\n') == std::string::npos; ++i) {
        std::ifstream in(log);
        opened.assign(std::istreambuf_iterator<char>(in), {});
        if (opened.find('\n') == std::string::npos) ::usleep(10000);
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(opened, "https://subtitles.example/page\n") << "only the web address reaches the opener";
}

TEST_F(SubtitleDb, DatabaseCommands) {
    db->mediaPath.clear();
    // SendMessage returns after the command is handled, so the record can be checked at once.
    db->SendMessage(WM_COMMAND, ID_FIND_SUBTITLE, 0);
    EXPECT_TRUE(db->Has(L"ErrorBox " + mainwnd::StringTable(L"IDS_CANTFIND_SUBFILE_WHEN_NOFILEOPEN")));
    db->SendMessage(WM_COMMAND, ID_REGIST_LUMO, 0);
    EXPECT_TRUE(db->Has(L"ShowPreferences 2 3"));
    db->SendMessage(WM_COMMAND, ID_SANDOLL_FONT, 0);
    EXPECT_TRUE(db->Has(L"ShowPreferences 2 0"));
}

} // namespace subtitle_db_test
