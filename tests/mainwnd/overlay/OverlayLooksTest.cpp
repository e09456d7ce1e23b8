// The layered windows the main window keeps over its video (made with the
// window, the message, the media time, the drop hint and its area test, the
// settings of the layered-window dialog, the full-window notice page), the
// video host's window region, the playlist list under the wheel and the keys,
// the play/pause look, the second subtitle's menu and background movie mode.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/UiLayer.h"
#include "skin/YXConButton.h"
#include "skin/YXConEdit.h"
#include "skin/YXConListBox.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredFullWnd.h"
#include "skin/layered/DlgLayeredSetting.h"
#include "skin/layered/DlgLayeredWnd.h"
#include "subtitle/ISubtitle.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

namespace overlaytest {
namespace {

// A subtitle object with a fixed list of languages and kind.
class LanguageSubtitle : public ISubtitle {
public:
    // Id and name of each language, in menu order: the second-subtitle menu test expects the entry
    // at index 1 to land on ID_SUB_EX_LANG_01.
    std::vector<std::pair<int, std::wstring>> languages;
    int kind = SubtitleKindText;
    bool SetSyncOffset(int64_t) override { return true; }
    int64_t GetSyncOffset() override { return 0; }
    // Works in two steps: a call with null entries reports the number of languages, and a second
    // call fills the array. On that second call *count is the room the caller has, so the smaller
    // of it and the list size limits the copy, and *count itself is left as it came.
    bool GetLanguages(int* count, SubtitleLanguageEntry* entries) override {
        if (!entries) {
            *count = static_cast<int>(languages.size());
            return true;
        }
        for (int i = 0; i < *count && i < static_cast<int>(languages.size()); ++i) {
            entries[i].id = languages[i].first;
            const std::wstring& n = languages[i].second;
            // Writes all 128 characters and pads with zeros past the end of the name, so nothing
            // stale stays in the caller's buffer. A name has to stay under 128 characters to keep
            // a terminator.
            for (size_t c = 0; c < 128; ++c) entries[i].name[c] = c < n.size() ? n[c] : L'\0';
        }
        return true;
    }
    bool GetTracks(int*, SubtitleTrackEntry*) override { return false; }
    bool SelectLanguage(int) override { return true; }
    // Hands back the caller's own struct unwritten, so whatever the caller put into it is what it
    // reads afterwards.
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override { return out; }
    int GetKind() override { return kind; }
    bool GetText(int64_t, wchar_t**, int64_t*, int64_t*) override { return false; }
    int Render(int64_t, BITMAPINFOHEADER*, void**, int64_t*, int64_t*, float) override { return RenderNothing; }
    bool SetFrameSize(int, int) override { return true; }
    int styles = 0; // how many styles it was given
    bool SetStyle(const SubtitleRenderStyle*) override {
        ++styles;
        return true;
    }
    bool SetCentered(const int*) override { return true; }
    int64_t GetAdjacentCueTime(int, int64_t, int) override { return INT64_MAX; }
    // Frees nothing: the tests keep these objects as local variables, and a real delete here would
    // release memory that was never allocated on the heap.
    ISubtitle* DeletingDestructor(unsigned) override { return this; }
};

// Replaces the screen mode change with a line in the call record, such as "SetScreenMode 1 0 1"
// for mode 1 with arguments 0 and 1. The base version is not called, so a test that needs
// g_setting.nScreenMode to have a value sets it itself.
class LooksWnd : public commandstest::HandlerWnd {
public:
    void SetScreenMode(int mode, int arg1, int arg2) override {
        Record(L"SetScreenMode " + std::to_wstring(mode) + L" " + std::to_wstring(arg1) + L" " +
               std::to_wstring(arg2));
    }
};

// Gives the tests a real main window and takes their own objects out of it again before the base
// fixture tears down. Tests may put pointers to local subtitles and to controls from Own() into
// the window, and TearDown() is what keeps those from being used after they are gone.
class OverlayLooksTest : public commandstest::CommandsFixture {
protected:
    // Creates the window, lets the messages queued by its creation run, and then empties both
    // records, so that a test sees only what it caused itself. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    LooksWnd& Create() {
        wnd = std::make_unique<LooksWnd>();
        auto& w = static_cast<LooksWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        Pump();
        w.calls.clear();
        w.osd.clear();
        return w;
    }
    // By now the test body has returned and its local subtitle objects no longer exist, so both
    // pointers are cleared first. The test's controls leave the map by id for a similar reason:
    // the fixture owns them, not the window. All this has to come before the base TearDown().
    void TearDown() override {
        if (wnd) {
            wnd->m_pSubtitle = nullptr;
            wnd->secondSubtitle = nullptr;
            for (UINT id : ownControls) wnd->m_skinControls.erase(id);
        }
        CommandsFixture::TearDown();
    }
    // A control of the test's own under a skin id (removed again before the window goes).
    template <class T> T* Own(UINT id, std::unique_ptr<T> control) {
        // The raw pointer stays good while the vector grows, because only the unique_ptr moves and
        // not the control. An entry already in the map under this id is replaced and is not put
        // back at the end.
        T* raw = control.get();
        wnd->m_skinControls[id] = raw;
        owned.push_back(std::move(control));
        ownControls.push_back(id);
        return raw;
    }
    // Members of this class are destroyed before those of the base fixture, so the controls can go
    // earlier than things the base holds. That is why TearDown() takes them out of the window's
    // map first.
    std::vector<std::unique_ptr<YXConBase>> owned;
    std::vector<UINT> ownControls;
};

LONG ExStyle(HWND h) {
    return ::GetWindowLongW(h, GWL_EXSTYLE);
}

// The process id in the folder name keeps test runs going on at the same time apart. The stream is
// a temporary that closes at the end of its statement, so the file is complete on disk when the
// path is returned.
std::wstring TempFile(const std::wstring& name, const std::string& content) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("vek-overlay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    const std::filesystem::path file = path / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.wstring();
}

TEST_F(OverlayLooksTest, LayeredWindowsComeWithTheWindowAndAgainWithTheirMargins) {
    LooksWnd& w = Create();
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    ASSERT_NE(w.m_pLayeredFullWnd, nullptr);
    // Nothing to draw yet: neither is on the screen.
    EXPECT_FALSE(::IsWindowVisible(w.m_pLayeredWnd->m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(w.m_pLayeredFullWnd->m_hWnd));
    EXPECT_FALSE(w.IsLayeredNoticeVisible());

    // Made again (a skin change): the frame around the video becomes the margins.
    w.m_skinGeometry.leftGap = 2;
    w.m_skinGeometry.topGap = 3;
    w.m_skinGeometry.rightGap = 4;
    w.m_skinGeometry.bottomGap = 5;
    w.m_nFrameLeft = 10;
    w.m_nFrameTop = 20;
    w.m_nFrameRight = 30;
    w.m_nFrameBottom = 40;
    // The side control is given a width of 7, which has to turn up in the right margin in addition
    // to the gap and the frame.
    auto* side = Own<YXConStatic>(523, std::make_unique<YXConStatic>(nullptr));
    side->rect = RECT{0, 0, 7, 100};
    w.CreateLayeredPanels();
    // The members are read again from here on, since the call above makes the layers anew and an
    // earlier copy of the pointers might no longer match.
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    for (auto [left, top, right, bottom] :
         {std::tuple{w.m_pLayeredWnd->m_nVideoMarginLeft, w.m_pLayeredWnd->m_nVideoMarginTop,
                     w.m_pLayeredWnd->m_nVideoMarginRight, w.m_pLayeredWnd->m_nVideoMarginBottom},
          std::tuple{w.m_pLayeredFullWnd->m_nVideoMarginLeft, w.m_pLayeredFullWnd->m_nVideoMarginTop,
                     w.m_pLayeredFullWnd->m_nVideoMarginRight, w.m_pLayeredFullWnd->m_nVideoMarginBottom}}) {
        // Each margin is the skin gap plus the frame on that side: left 2 + 10 = 12, top 3 + 20 =
        // 23, bottom 5 + 40 = 45. The right one also takes in the side control, 4 + 30 + 7 = 41.
        // Both layers must agree.
        EXPECT_EQ(left, 12);
        EXPECT_EQ(top, 23);
        EXPECT_EQ(right, 4 + 30 + 7);
        EXPECT_EQ(bottom, 45);
    }
    // The layer lies on the video area.
    RECT video{}, layer{};
    // The comparison with the window rectangle below holds only because this rectangle is in
    // screen coordinates too.
    w.GetVideoRect(&video);
    ::GetWindowRect(w.m_pLayeredWnd->m_hWnd, &layer);
    EXPECT_EQ(layer.left, video.left);
    EXPECT_EQ(layer.top, video.top);
    EXPECT_EQ(layer.right, video.right);
    EXPECT_EQ(layer.bottom, video.bottom);
}

TEST_F(OverlayLooksTest, MessagesAndMediaTimeReachTheLayer) {
    LooksWnd& w = Create();
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    // The layer shows while it has a message to draw in the layered message mode.
    struct Case {
        int drawType;
        const wchar_t* text;
        const wchar_t* stored;
        bool shown;
    };
    // The order of the cases matters. Type 1 stores the text in brackets but leaves the layer
    // hidden, type 2 shows it, and the empty text then has to hide a layer that is visible at that
    // moment. An empty text is stored as it is, without brackets.
    for (const Case c : {Case{1, L"Volume 50%", L"[ Volume 50% ]", false}, Case{2, L"Volume 50%", L"[ Volume 50% ]", true},
                         Case{2, L"", L"", false}}) {
        g_setting.msgDrawType = c.drawType;
        w.SetLayeredMessageText(c.text);
        EXPECT_EQ(w.m_pLayeredWnd->MessageText(), c.stored);
        EXPECT_EQ(::IsWindowVisible(w.m_pLayeredWnd->m_hWnd) != FALSE, c.shown) << c.drawType << " " << c.text;
    }
    // Leaves the layered message mode before the media time is set; the time has to arrive at the
    // layer unchanged in this mode as well.
    g_setting.msgDrawType = 1;
    w.SetLayeredMediaTime(125000000);
    EXPECT_EQ(w.m_pLayeredWnd->m_llSubtitleTime, 125000000);
}

TEST_F(OverlayLooksTest, LayeredSettingsMessageAppliesClockLogoAndEditMode) {
    LooksWnd& w = Create();
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    HWND layer = w.m_pLayeredWnd->m_hWnd;
    struct Case {
        int clock, logo, edit;
    };
    // The cases switch each of the three settings both on and off. The layer is visible if at
    // least one of them is set, so the last case, with all three at 0, has to hide what the case
    // before it showed.
    for (const Case c : {Case{1, 0, 1}, Case{0, 1, 0}, Case{1, 1, 1}, Case{0, 0, 0}}) {
        g_setting.bLayerShowClock = c.clock;
        g_setting.bLayerShowLogo = c.logo;
        g_setting.bLayerEditMode = c.edit;
        // Posted by the settings dialog.
        ::SendMessageW(w.m_hWnd, WM_NOTIFY_LAYEREDWND_SETTING, 0, 0);
        EXPECT_EQ(w.m_pLayeredWnd->m_bShowClock, c.clock);
        EXPECT_EQ(::IsWindowVisible(layer) != FALSE, c.clock || c.logo || c.edit);
        EXPECT_EQ(w.m_pLayeredWnd->m_bShowLogo, c.logo);
        // In edit mode the layer takes the mouse; otherwise clicks go through.
        EXPECT_EQ((ExStyle(layer) & WS_EX_TRANSPARENT) != 0, c.edit == 0) << c.edit;
    }
    g_setting.bLayerEditMode = 0;
}

// Runs the dialogs the commands open for real, and while the settings dialog
// is up ticks its clock box, types a clock format and presses OK.
class SettingsDialogWnd : public LooksWnd {
public:
    // The base call blocks until the dialog closes, so the test cannot act on the dialog after it.
    // A timer without a window is started first, and the dialog's own message loop calls Script()
    // about every 20 ms. The system chooses the timer's id, which is why the returned value is
    // kept for KillTimer.
    INT_PTR RunModalDialog(CDialog& dialog) override {
        running = &dialog;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &SettingsDialogWnd::Script);
        const INT_PTR answer = CBaseWnd::RunModalDialog(dialog);
        ::KillTimer(nullptr, timer);
        running = nullptr;
        ++dialogsRun;
        return answer;
    }
    // Early ticks return until the dialog has a window and is visible. The dialog is closed with a
    // posted IDCANCEL, which its loop handles after this function has returned, so the clock box
    // and the format are already changed by then.
    static void CALLBACK Script(HWND, UINT, UINT_PTR, DWORD) {
        if (!running || !running->m_hWnd || !::IsWindowVisible(running->m_hWnd)) return;
        HWND d = running->m_hWnd;
        // Cleared before the messages are sent, so that another tick arriving before the dialog
        // has closed does nothing. A second click would take the tick out of the clock box again.
        running = nullptr;
        ::SendMessageW(::GetDlgItem(d, CDlgLayeredSetting::IDC_SHOW_CLOCK), BM_CLICK, 0, 0);
        ::SetWindowTextW(::GetDlgItem(d, CDlgLayeredSetting::IDC_FORMAT), L"%h:%m");
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    }
    // Static because a timer callback gets no object pointer. One dialog at a time can be scripted
    // this way.
    static inline CDialog* running = nullptr;
    int dialogsRun = 0;
};

TEST_F(OverlayLooksTest, LayeredSettingsCommandRunsTheDialogAndItsChangesReachTheLayer) {
    // Create() would make a plain LooksWnd, so the window is built here by hand. It goes into the
    // same fixture member, so TearDown() treats it like the others.
    wnd = std::make_unique<SettingsDialogWnd>();
    auto& w = static_cast<SettingsDialogWnd&>(*wnd);
    ASSERT_TRUE(w.CreateMainWindow());
    Pump();
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    // Starts from a clock that is off, so the single click of the script turns it on, and from a
    // format that differs from the one the script types.
    g_setting.bLayerShowClock = 0;
    g_setting.sLayerClockFormat = L"%D(%W)\\n%h:%m:%s";
    ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_SET_LAYEREDWND, 0);
    EXPECT_EQ(w.dialogsRun, 1);
    // Cancel keeps what was changed; the posted notices put the clock on the layer.
    EXPECT_EQ(g_setting.bLayerShowClock, 1);
    EXPECT_EQ(g_setting.sLayerClockFormat, L"%h:%m");
    // The settings above can be checked as soon as the command returns, but the layer follows only
    // when the notices waiting in the queue have been handled.
    Pump();
    EXPECT_EQ(w.m_pLayeredWnd->m_bShowClock, 1);
    EXPECT_TRUE(::IsWindowVisible(w.m_pLayeredWnd->m_hWnd));
    // g_setting is global, so the values the dialog changed are put back for the code that runs
    // after this test.
    g_setting.bLayerShowClock = 0;
    g_setting.sLayerClockFormat = L"%D(%W)\\n%h:%m:%s";
}

TEST_F(OverlayLooksTest, FullScreenReturnSetsTheModeAgainAndRefreshesTheSkinWindowAsAWhole) {
    LooksWnd& w = Create();
    ASSERT_NE(w.SkinControl(mainwnd::kSkinVideoHost), nullptr);
    HWND skin = w.m_pSkinWnd->m_hWnd;
    MSG stale;
    // Takes out refresh requests left over from creating the window; otherwise one of them could
    // pass for the request the timer is meant to cause.
    while (::PeekMessageW(&stale, skin, WM_YXSKINCONTROL_REFRESHCONTROL, WM_YXSKINCONTROL_REFRESHCONTROL,
                          PM_REMOVE)) {
    }
    // Full screen is set only around the timer message. SetScreenMode is just recorded here, so
    // nothing else would put the mode back to 0.
    g_setting.nScreenMode = 1;
    w.SendMessage(WM_TIMER, mainwnd::kTimerFullScreenReturn, 0);
    g_setting.nScreenMode = 0;
    // Comparing the whole list also shows that no other recorded call was made: one entry, for
    // mode 1 with the arguments 1 and 0.
    EXPECT_EQ(w.calls, std::vector<std::wstring>{L"SetScreenMode 1 1 0"});
    // The video host's skin window gets one refresh of the whole window.
    MSG refresh;
    ASSERT_TRUE(::PeekMessageW(&refresh, skin, WM_YXSKINCONTROL_REFRESHCONTROL,
                               WM_YXSKINCONTROL_REFRESHCONTROL, PM_REMOVE));
    // The wParam of this message carries the control to refresh, as the logo screen test further
    // down uses it. Zero names no control and stands for the whole window.
    EXPECT_EQ(refresh.wParam, 0u);
}

TEST_F(OverlayLooksTest, DropHintByKindAndSubtitleState) {
    LooksWnd& w = Create();
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    LanguageSubtitle subtitle;
    struct Case {
        const wchar_t* file;
        bool graph;
        int currentItem;
        bool mainSubtitle;
        int embedded;
        int columns;              // after the hint
        std::vector<std::wstring> texts;
    };
    const std::wstring exOpen = L"Open with the second subtitle \r\n (Keep the main subtitle).";
    const std::wstring replace = L"Change the subtitle of the current image to the one of \r\n.";
    const std::wstring mainOpen = L"This subtitle is displayed on the current image.";
    // A media file leaves one column and no text, an unknown extension no columns at all. A
    // subtitle file brings texts only with a graph and a current item other than 0: one text when
    // there is no main subtitle, two when there is one. An embedded subtitle counts as a main one,
    // as the .smi case shows.
    const Case cases[] = {
        {L"/media/film.mkv", true, 1, false, 0, 1, {}},
        {L"/media/notes.xyz", true, 1, true, 0, 0, {}},
        {L"/media/film.srt", false, 1, true, 0, 1, {}},
        {L"/media/film.srt", true, 0, true, 0, 1, {}},
        {L"/media/film.srt", true, 1, false, 0, 1, {mainOpen}},
        {L"/media/film.srt", true, 1, true, 0, 1, {exOpen, replace}},
        {L"/media/film.smi", true, 1, false, 1, 1, {exOpen, replace}},
    };
    for (const Case& c : cases) {
        w.hasGraph = c.graph;
        w.currentItem = c.currentItem;
        w.m_pSubtitle = c.mainSubtitle ? &subtitle : nullptr;
        w.m_bEmbeddedSubtitle = c.embedded;
        // Puts an old 5 by 5 grid in place before each case, so the values checked below must come
        // from ShowDropHint and cannot be left from the case before.
        w.m_pLayeredWnd->SetDropGrid(5, 5, 0, 0, {L"stale"});
        // Over the middle of the layer, so that a drawn grid stays set.
        RECT layer{};
        ::GetWindowRect(w.m_pLayeredWnd->m_hWnd, &layer);
        POINT p{(layer.left + layer.right) / 2, (layer.top + layer.bottom) / 2};
        ::ScreenToClient(w.m_hWnd, &p);
        w.ShowDropHint({c.file}, p.x, p.y);
        EXPECT_EQ(w.m_pLayeredWnd->DropColumns(), c.columns) << c.file;
        EXPECT_EQ(::IsWindowVisible(w.m_pLayeredWnd->m_hWnd) != FALSE, !c.texts.empty()) << c.file;
        // With no columns there is no grid, so rows and texts are not compared for that case.
        if (c.columns) {
            EXPECT_EQ(w.m_pLayeredWnd->DropRows(), static_cast<int>(c.texts.size())) << c.file;
            EXPECT_EQ(w.m_pLayeredWnd->DropTexts(), c.texts) << c.file;
        }
        w.HideDropHint();
        EXPECT_EQ(w.m_pLayeredWnd->DropColumns(), 0);
        EXPECT_TRUE(w.m_pLayeredWnd->DropTexts().empty());
        EXPECT_FALSE(::IsWindowVisible(w.m_pLayeredWnd->m_hWnd));
    }
    // The window must not keep a pointer to the local subtitle once this function ends.
    w.m_pSubtitle = nullptr;
}

TEST_F(OverlayLooksTest, AreaTestSplitsTheLayerIntoUpperAndLowerHalves) {
    LooksWnd& w = Create();
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    ::SetWindowPos(w.m_hWnd, nullptr, 100, 100, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    // Brings the layer to the window's new place and size before its rectangle is read; the test
    // points are worked out from that rectangle.
    w.PositionLayeredPanels();
    RECT layer{};
    ::GetWindowRect(w.m_pLayeredWnd->m_hWnd, &layer);
    // The points lie at a quarter and three quarters of the height. A layer of a few pixels would
    // put them too close to the middle to tell the halves apart.
    ASSERT_GT(layer.bottom - layer.top, 20);
    // Points in the main window's client coordinates.
    POINT upper{(layer.left + layer.right) / 2, layer.top + (layer.bottom - layer.top) / 4};
    POINT lower{upper.x, layer.top + 3 * (layer.bottom - layer.top) / 4};
    ::ScreenToClient(w.m_hWnd, &upper);
    ::ScreenToClient(w.m_hWnd, &lower);
    // For a layer 400 high the points are 100 and 300 below its top and give 1 and 2. With 0 as
    // the first argument the answer is 0, even for a point that lies in the upper half.
    EXPECT_EQ(w.LayeredAreaTest(1, upper.x, upper.y), 1);
    EXPECT_EQ(w.LayeredAreaTest(1, lower.x, lower.y), 2);
    EXPECT_EQ(w.LayeredAreaTest(0, upper.x, upper.y), 0);
}

TEST_F(OverlayLooksTest, NoticePageShowsHidesAndTakesANewHideDelay) {
    LooksWnd& w = Create();
    ASSERT_NE(w.m_pLayeredFullWnd, nullptr);
    // The page itself says AutoHide 0 while the first call passes 5000, so the 5000 found later
    // shows that a delay given by the caller wins over the one in the page.
    const std::wstring page = TempFile(L"OnPlayPause.xml", "<NotifyImages AutoHide=\"0\"></NotifyImages>");
    std::wstring shouted = page;
    // The upper-case path need not exist on disk: it is only compared with the page on show and
    // never opened.
    for (auto& c : shouted) c = static_cast<wchar_t>(std::towupper(c));

    EXPECT_FALSE(w.IsLayeredPageOnShow(page));
    w.ShowLayeredPage(page, 5000, 1, 1);
    EXPECT_TRUE(w.IsLayeredNoticeVisible());
    EXPECT_TRUE(w.IsLayeredPageOnShow(page));
    EXPECT_TRUE(w.IsLayeredPageOnShow(shouted)); // without regard to case
    EXPECT_FALSE(w.IsLayeredPageOnShow(page + L".other"));
    EXPECT_EQ(w.m_pLayeredFullWnd->m_nAutoHide, 5000);
    EXPECT_EQ(w.m_pLayeredFullWnd->m_bPlayMode, 1);
    // The page takes clicks.
    EXPECT_EQ(ExStyle(w.m_pLayeredFullWnd->m_hWnd) & WS_EX_TRANSPARENT, 0);
    // It covers the client area.
    RECT notice{}, client{};
    ::GetWindowRect(w.m_pLayeredFullWnd->m_hWnd, &notice);
    ::GetClientRect(w.m_hWnd, &client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height to
    // compare with.
    EXPECT_EQ(notice.right - notice.left, client.right);
    EXPECT_EQ(notice.bottom - notice.top, client.bottom);

    w.RestartLayeredHideDelay(3000);
    EXPECT_EQ(w.m_pLayeredFullWnd->m_nAutoHide, 3000);
    w.ShowLayeredFullWindow(false);
    EXPECT_FALSE(w.IsLayeredNoticeVisible());
    // Hiding the window is enough for the page to count as not on show, even though the same path
    // was the last one shown.
    EXPECT_FALSE(w.IsLayeredPageOnShow(page));

    // A page whose file is missing is shown empty and lets clicks through to the player.
    w.ShowLayeredPage(page + L".missing", 5000, 1, 1);
    EXPECT_TRUE(w.IsLayeredNoticeVisible());
    EXPECT_NE(ExStyle(w.m_pLayeredFullWnd->m_hWnd) & WS_EX_TRANSPARENT, 0);
    w.ShowLayeredFullWindow(false);

    // No hide delay and no repeat timer: the delay stays as the page had it.
    w.ShowLayeredPage(page, 0, 0, 0);
    EXPECT_TRUE(w.IsLayeredNoticeVisible());
    EXPECT_EQ(w.m_pLayeredFullWnd->m_bPlayMode, 0);
    w.ShowLayeredFullWindow(false);
}

TEST_F(OverlayLooksTest, VideoHostRegionComesWithPanelsAndGoesWithThem) {
    LooksWnd& w = Create();
    auto* host = dynamic_cast<YXConWindow*>(w.SkinControl(500));
    if (!host || !host->nativeWindow) GTEST_SKIP() << "the skin has no video host window";
    ASSERT_NE(w.m_pSkinWnd, nullptr);
    g_setting.nScreenMode = 0;
    // Set before the panels are shown, because the clipping checked below is for a borderless
    // window.
    w.m_bBorderless = 1;
    // A panel over the picture in a borderless window clips the video host.
    w.CBaseWnd::ShowOverlayPanels(1, 0, 0, 0, 1, 0);
    EXPECT_EQ(host->regionMode, 1);
    ::SetWindowRgn(host->nativeWindow, CreateRectRgn(0, 0, 10, 10), FALSE);
    // The host was given a real 10 by 10 region just before, so this call has something to remove
    // from the native window as well as a mode to reset.
    w.RemoveVideoHostRegion(false);
    EXPECT_EQ(host->regionMode, 0);
    // GetWindowRgn copies into a region that already exists, so an empty one is made for it, and
    // it answers ERROR when the window has no region. This one is deleted by the test; the region
    // passed to SetWindowRgn belongs to the system from then on.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(::GetWindowRgn(host->nativeWindow, probe), ERROR);
    DeleteObject(probe);
    // Minimised out of full screen: the skin's outline comes back as well.
    host->regionMode = 1;
    // Set to 0 beforehand so that the 1 below can only come from the call with true.
    w.m_pSkinWnd->regionFromControls = 0;
    w.RemoveVideoHostRegion(true);
    EXPECT_EQ(host->regionMode, 0);
    EXPECT_EQ(w.m_pSkinWnd->regionFromControls, 1);
    w.m_bBorderless = 0;
    // The qualified name runs CBaseWnd's own version and passes by an override in a derived class.
    // Both the panels and the borderless state are undone here, before the restore cases.
    w.CBaseWnd::ShowOverlayPanels(0, 0, 0, 0, 1, 1);
    // Restored in full screen after a minimise: the host is clipped again; in
    // the window mode a restore leaves it alone.
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        g_setting.nScreenMode = mode;
        host->regionMode = 0;
        w.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
        // The mode doubles as the expected value: 1 in full screen means the host is clipped, 0 in
        // the window mode means it stays as it was set just before.
        EXPECT_EQ(host->regionMode, mode);
    }
    g_setting.nScreenMode = 0;
}

TEST_F(OverlayLooksTest, LogoScreenRefreshesOnlyTheControlsItShowsOrHides) {
    LooksWnd& w = Create();
    ASSERT_NE(w.SkinControl(mainwnd::kSkinVideoHost), nullptr);
    ASSERT_NE(w.SkinStatic(510), nullptr);
    // The video host is certain to be there after the check above; the statics are added only
    // where the skin has them.
    std::vector<YXConBase*> controls{w.SkinControl(mainwnd::kSkinVideoHost)};
    for (UINT id : {510u, 511u, 512u, 513u, 518u, 519u})
        if (YXConBase* c = w.SkinStatic(id)) controls.push_back(c);
    // The refresh requests waiting for each control.
    auto refreshes = [&] {
        std::map<YXConBase*, int> counts;
        std::set<HWND> hosts;
        for (YXConBase* c : controls)
            if (c->host) hosts.insert(c->host);
        for (HWND host : hosts) {
            MSG m;
            while (::PeekMessageW(&m, host, WM_YXSKINCONTROL_REFRESHCONTROL, WM_YXSKINCONTROL_REFRESHCONTROL,
                                  PM_REMOVE))
                ++counts[reinterpret_cast<YXConBase*>(m.wParam)];
        }
        return counts;
    };
    // Without a logo picture the idle screen shows its statics over a hidden
    // video host; hiding it swaps the two.
    w.VideoShowLogoFile(L"");
    w.m_iMediaLoadState = MLS_OPEN;
    w.CBaseWnd::ShowLogoScreen(TRUE);
    // Drops the requests caused by showing the logo screen, so that the next count covers the
    // hiding alone.
    refreshes();
    std::vector<int> shown;
    for (YXConBase* c : controls) shown.push_back(c->visible);
    w.CBaseWnd::ShowLogoScreen(FALSE);
    std::map<YXConBase*, int> counts = refreshes();
    int changed = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        // A control whose visibility went from 1 to 0 or from 0 to 1 must have one request, and
        // one that stayed the same must have none. The map gives 0 for a control it has not seen.
        const bool changes = controls[i]->visible != shown[i];
        changed += changes ? 1 : 0;
        EXPECT_EQ(counts[controls[i]], changes ? 1 : 0) << "control " << controls[i]->id;
    }
    // Without this, a skin state in which nothing changed would pass the loop above with zeros
    // everywhere.
    EXPECT_GT(changed, 0);
    // Hidden again (each state message of an open does it): nothing to refresh.
    w.CBaseWnd::ShowLogoScreen(FALSE);
    counts = refreshes();
    for (YXConBase* c : controls) EXPECT_EQ(counts[c], 0) << "control " << c->id;
    w.m_iMediaLoadState = MLS_CLOSED;
}

TEST_F(OverlayLooksTest, VideoRegionShowsThePlaceholderOfTheMediaState) {
    LooksWnd& w = Create();
    if (!w.SkinControl(500)) GTEST_SKIP() << "the skin has no video host";
    // The test's own statics take the places of 511 and 512, so the result does not depend on
    // whether the skin has these controls.
    auto* audio = Own<YXConStatic>(511, std::make_unique<YXConStatic>(nullptr));
    auto* opening = Own<YXConStatic>(512, std::make_unique<YXConStatic>(nullptr));
    g_setting.nScreenMode = 0;
    w.m_bLogoScreen = 0;
    struct Case {
        int audioOnly, loadState;
        int audioShown, openingShown, hostShown;
    };
    // One of the three is visible at a time: 511 for open media with sound only, 512 while the
    // media is opening, and the video host for open media with a picture.
    for (const Case c : {Case{1, MLS_OPEN, 1, 0, 0}, Case{0, MLS_OPENING, 0, 1, 0}, Case{0, MLS_OPEN, 0, 0, 1}}) {
        audio->visible = 0;
        opening->visible = 0;
        w.m_bAudioOnly = c.audioOnly;
        w.m_iMediaLoadState = c.loadState;
        w.UpdateVideoRegion(0);
        EXPECT_EQ(audio->visible, c.audioShown) << c.audioOnly << c.loadState;
        EXPECT_EQ(opening->visible, c.openingShown) << c.audioOnly << c.loadState;
        EXPECT_EQ(w.SkinControl(500)->visible, c.hostShown) << c.audioOnly << c.loadState;
    }
    // Only when the size changed: the same size does nothing.
    RECT video{};
    w.GetVideoRect(&video);
    w.m_lastVideoRect = video;
    // Sound only would bring up the 511 static if the update ran. It is still hidden from the last
    // case, so finding it hidden afterwards shows that the matching rectangle stopped the update.
    w.m_bAudioOnly = 1;
    w.UpdateVideoRegion(1);
    EXPECT_EQ(audio->visible, 0);
    w.m_bAudioOnly = 0;
    w.m_iMediaLoadState = MLS_CLOSED;
}

TEST_F(OverlayLooksTest, WheelScrollsOnlyAListLongerThanItsRows) {
    LooksWnd& w = Create();
    auto* list = dynamic_cast<YXCustomListBox*>(w.SkinControl(400));
    if (!list || !list->host) GTEST_SKIP() << "the skin has no playlist list";
    YXWindowMain* playlistWindow = w.SkinChildWindow(1001);
    if (playlistWindow && playlistWindow->m_hWnd) {
        playlistWindow->visible = 1;
        ::ShowWindow(playlistWindow->m_hWnd, SW_SHOWNOACTIVATE);
    }
    list->visible = 1;
    // Gives the list room for exactly ten rows between its corners and header. With rows of 20,
    // corners of 2 and no header, that is 10 * 20 + 2 * 2 = 204.
    list->SetRect(0, 0, 200, 10 * list->itemHeight + 2 * list->cornerHeight + list->headerHeight, 0);
    list->lastHeight = list->Height();
    RECT r{};
    list->GetScreenRect(&r);
    const POINT inside{r.left + 5, r.top + 5};
    const POINT outside{r.right + 50, r.bottom + 50};
    struct Case {
        int items;
        POINT at;
        bool scrolls;
    };
    // Five entries leave room and ten just fill it, so neither scrolls; thirty do, but only with
    // the pointer over the list. The case of ten guards the limit itself.
    for (const Case c : {Case{5, inside, false}, Case{10, inside, false}, Case{30, inside, true},
                         Case{30, outside, false}}) {
        list->DeleteAll();
        for (int i = 0; i < c.items; ++i) list->AddItem(L"entry " + std::to_wstring(i));
        list->topRow = 0;
        // -120 is one notch of the wheel towards the user. The list starts at row 0 each time, so
        // a top row above 0 means that it really moved.
        EXPECT_EQ(w.WheelScrollsPlaylist(CPoint(c.at), -120), c.scrolls) << c.items;
        EXPECT_EQ(list->topRow > 0, c.scrolls) << c.items;
    }
    list->DeleteAll();
}

TEST_F(OverlayLooksTest, PlaylistKeysSeeTheListsFocusAndSelection) {
    LooksWnd& w = Create();
    auto* list = dynamic_cast<YXConListBox*>(w.SkinControl(400));
    if (!list) GTEST_SKIP() << "the skin has no playlist list";
    list->DeleteAll();
    list->InsertItem(0, L"a", 0);
    list->InsertItem(1, L"b", 0);
    // Starts from no selection at all, whatever inserting the entries may have selected.
    list->ClearSelection(false);
    EXPECT_FALSE(w.PlaylistHasSelection());
    list->SetItemSelected(1, true, false);
    EXPECT_TRUE(w.PlaylistHasSelection());
    list->DeleteAll();
    EXPECT_FALSE(w.PlaylistHasSelection());
    // The answer is checked only when the owner reports that another control has the focus; if the
    // list has it, there is nothing to say here.
    if (list->owner && list->owner->GetFocusedControl() != list) { EXPECT_FALSE(w.IsPlaylistListFocused()); }
}

TEST_F(OverlayLooksTest, PlayPauseLookNeedsTheImageItShows) {
    LooksWnd& w = Create();
    auto* button = dynamic_cast<YXConButton*>(w.SkinControl(ID_PLAYPAUSE));
    if (!button) GTEST_SKIP() << "the skin has no play/pause button";
    // Index 1 is the picture for the playing look and index 0 the one for the other. A skin may
    // lack either, so each is checked only when it is there.
    YXSubBitmap* savedPause = button->images[1];
    if (savedPause) {
        w.SetPlayPauseLook(true);
        EXPECT_EQ(button->imageIndex, 1);
        EXPECT_EQ(button->checked, 1);
    }
    w.SetPlayPauseLook(false);
    if (button->images[0]) {
        EXPECT_EQ(button->imageIndex, 0);
        EXPECT_EQ(button->checked, 0);
    }
    // Without a pause image the button is left as it is.
    button->images[1] = nullptr;
    // The look was switched to false just before, so the button must still be unchecked after this
    // call if the missing picture stops the change.
    w.SetPlayPauseLook(true);
    EXPECT_EQ(button->checked, 0);
    // The button belongs to the window's skin, so its picture goes back before the window is torn
    // down.
    button->images[1] = savedPause;
}

TEST_F(OverlayLooksTest, ActiveImageFollowsTheApplicationsActivation) {
    LooksWnd& w = Create();
    auto* mark = dynamic_cast<YXConStatic*>(w.SkinControl(501));
    if (!mark || !mark->images[0] || !mark->images[1]) GTEST_SKIP() << "the skin has no active/inactive images";
    ::SendMessageW(w.m_hWnd, WM_ACTIVATEAPP, FALSE, 0);
    // Index 1 holds the inactive picture and index 0 the active one. Deactivating comes first, so
    // that the return to 0 below is a visible change.
    EXPECT_EQ(mark->imageIndex, 1);
    ::SendMessageW(w.m_hWnd, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_EQ(mark->imageIndex, 0);
    // Without an inactive image the picture stays.
    YXSubBitmap* inactive = std::exchange(mark->images[1], nullptr);
    w.SetActiveImage(false);
    // Still 0 from the activation above: with no picture at index 1 the call must not switch to
    // it.
    EXPECT_EQ(mark->imageIndex, 0);
    mark->images[1] = inactive;
}

TEST_F(OverlayLooksTest, SecondSubtitleMenuByLayerSubtitleAndKind) {
    LooksWnd& w = Create();
    LanguageSubtitle second;
    second.languages = {{10, L"English"}, {20, L"Korean"}};
    struct Case {
        bool haveSubtitle;
        int kind;
        int chosen;
        bool allItem;       // ID_SUB_EX_LANG_ALL left in the menu
        UINT radio;         // the item checked among the language items, 0 none
        int languageItems;  // ID_SUB_EX_LANG_00.. left
    };
    // The chosen value is a language id, not an index: 20 is the second entry, so
    // ID_SUB_EX_LANG_01 is checked. The unknown id 99 falls back to the "all" item for a text
    // subtitle. For kind 2 that item is removed, and the fallback is the first language.
    const Case cases[] = {
        {false, SubtitleKindText, 0, false, 0, 0},
        {true, SubtitleKindText, 0, true, ID_SUB_EX_LANG_ALL, 2},
        {true, SubtitleKindText, 20, true, ID_SUB_EX_LANG_01, 2},
        {true, SubtitleKindText, 99, true, ID_SUB_EX_LANG_ALL, 2},
        {true, 2, 99, false, ID_SUB_EX_LANG_00, 2},
        {true, 2, 10, false, ID_SUB_EX_LANG_00, 2},
    };
    for (const Case& c : cases) {
        // The pop-up as the menu resource lays it out.
        auto menu = std::make_unique<CMenu>();
        ASSERT_TRUE(menu->CreatePopupMenu());
        menu->AppendMenu(MF_STRING, ID_OPEN_SUB_EX, L"open");
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, ID_SUB_EX_SHOW, L"show");
        menu->AppendMenu(MF_STRING, ID_SUB_EX_LANG_ALL, L"all");
        menu->AppendMenu(MF_SEPARATOR);
        // Puts in all ten language items; with two languages in the subtitle the other eight have
        // to be gone after the menu is built.
        for (UINT id = ID_SUB_EX_LANG_00; id <= ID_SUB_EX_LANG_09; ++id) menu->AppendMenu(MF_STRING, id, L"lang");
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, ID_SUB_EX_LANG_KEEP, L"keep");
        second.kind = c.kind;
        g_setting.nSubExLanguage = c.chosen;
        w.secondSubtitle = c.haveSubtitle ? &second : nullptr;
        w.BuildSecondSubtitleMenu(menu.get());
        EXPECT_EQ(menu->GetMenuState(ID_OPEN_SUB_EX, MF_BYCOMMAND) != 0xFFFFFFFF, true);
        EXPECT_EQ(menu->GetMenuState(ID_SUB_EX_LANG_ALL, MF_BYCOMMAND) != 0xFFFFFFFF, c.allItem) << c.chosen;
        int items = 0;
        UINT radio = 0;
        for (UINT id = ID_SUB_EX_LANG_ALL; id <= ID_SUB_EX_LANG_09; ++id) {
            const UINT state = menu->GetMenuState(id, MF_BYCOMMAND);
            // GetMenuState answers 0xFFFFFFFF for an item that is not in the menu. This has to be
            // sorted out before the flag test below, because that value has the MF_CHECKED bit set
            // too.
            if (state == 0xFFFFFFFF) continue;
            if (id != ID_SUB_EX_LANG_ALL) ++items;
            if (state & MF_CHECKED) radio = id;
        }
        EXPECT_EQ(items, c.languageItems) << c.chosen;
        EXPECT_EQ(radio, c.radio) << c.chosen << " kind " << c.kind;
        // The count includes separators, so 1 means that they went as well and the open item alone
        // is left.
        if (!c.haveSubtitle) { EXPECT_EQ(menu->GetMenuItemCount(), 1); }
    }
    w.secondSubtitle = nullptr;
    g_setting.nSubExLanguage = 0;
}

TEST_F(OverlayLooksTest, BackgroundMovieModeAndItsWayOut) {
    LooksWnd& w = Create();
    w.ClearBackgroundMovieMode(); // off already: nothing
    EXPECT_TRUE(w.calls.empty());
    ::SendMessageW(w.m_hWnd, WM_COMMAND, CID_BACKGROUNDMOVIEMODE_TOGGLE, 0);
    EXPECT_NE(ExStyle(w.m_hWnd) & WS_EX_TRANSPARENT, 0);
    EXPECT_EQ(g_setting.nWindowAlpha, 20);
    // Both calls are only recorded, so the strings show what was asked for: on top, and screen
    // mode 1 with the arguments 0 and 1.
    EXPECT_TRUE(w.Has(L"SetOnTopMode 1"));
    EXPECT_TRUE(w.Has(L"SetScreenMode 1 0 1"));
    ASSERT_FALSE(w.osd.empty());
    EXPECT_EQ(w.osd.back(), L"Background Movie Mode : ON");
    // Emptied so that the entries checked below can only come from switching the mode off.
    w.calls.clear();
    // Leaving full screen (or a skin change) switches it off the same way.
    w.ClearBackgroundMovieMode();
    EXPECT_EQ(ExStyle(w.m_hWnd) & WS_EX_TRANSPARENT, 0);
    EXPECT_EQ(g_setting.nWindowAlpha, 100);
    EXPECT_TRUE(w.Has(L"SetOnTopMode 0"));
    EXPECT_TRUE(w.Has(L"SetScreenMode 0 0 1"));
    EXPECT_EQ(w.osd.back(), L"Background Movie Mode : OFF");
    w.calls.clear();
    // The mode is off by now, so a repeated call has to return without setting anything, as the
    // first call in this test did.
    w.ClearBackgroundMovieMode();
    EXPECT_TRUE(w.calls.empty());
}

TEST_F(OverlayLooksTest, SecondSubtitleDroppedIntoTheUpperHalfOnly) {
    LooksWnd& w = Create();
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    // A graph whose subtitle came from its own streams counts as a main subtitle.
    w.hasGraph = true;
    w.m_bEmbeddedSubtitle = 1;
    EXPECT_TRUE(w.GraphHasOwnSubtitle());
    // The embedded flag is still 1 here; without a graph it must not count.
    w.hasGraph = false;
    EXPECT_FALSE(w.GraphHasOwnSubtitle());
    w.m_bEmbeddedSubtitle = 0;
    // Loading nothing into the layer clears its second subtitle.
    w.LoadSecondSubtitle(L"");
    EXPECT_EQ(w.m_pLayeredWnd->Subtitle(), nullptr);
}

// The second subtitle from the menu: the dialog names the second subtitle it
// replaces (else the media), and the new one is styled like a dropped one.
TEST_F(OverlayLooksTest, SecondSubtitleFromTheMenuNamesWhatItReplacesAndIsStyled) {
    LooksWnd& w = Create();
    ASSERT_NE(w.m_pLayeredWnd, nullptr);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vek-second-sub-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name) {
        // A minimal subtitle file with one cue, from second 1 to second 2, so that the loader has
        // something real to read.
        std::ofstream(folder / name) << "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
        return (folder / name).wstring();
    };
    const std::wstring first = write("first.srt"), second = write("second.srt");
    LanguageSubtitle main;
    // This object is local to the test, and TearDown() clears the pointer before the window goes.
    w.m_pSubtitle = &main;
    w.mediaPath = L"/media/movie.mkv";

    // The answer has to be queued before the command is sent, because the dialog is opened and
    // answered inside SendMessage.
    vek::ui::testing::QueueFileDialogAnswer({true, {first}});
    w.SendMessage(WM_COMMAND, ID_OPEN_SUB_EX, 0);
    auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, L"Open Subtitles (Current: movie.mkv)");
    ASSERT_NE(w.m_pLayeredWnd->Subtitle(), nullptr) << "the subtitle module did not load the file";
    EXPECT_EQ(w.m_pLayeredWnd->GetSubtitlePath(), first);
    // The main subtitle counts the styles it is given, and the style applied after the load
    // reaches it too. At least one is asked for, since the exact number does not matter.
    EXPECT_GE(main.styles, 1) << "the subtitle style was not applied";
    ASSERT_FALSE(w.osd.empty());
    EXPECT_EQ(w.osd.back(), L"Open subtitles: first.srt");

    vek::ui::testing::QueueFileDialogAnswer({true, {second}});
    w.SendMessage(WM_COMMAND, ID_OPEN_SUB_EX, 0);
    shown = vek::ui::testing::FileDialogsShown();
    // The title now names first.srt, the second subtitle in place, where the first dialog had only
    // the media name to show. In both cases it is the file name without its folder.
    EXPECT_EQ(shown.back().title, L"Open Subtitles (Current: first.srt)");
    EXPECT_EQ(w.m_pLayeredWnd->GetSubtitlePath(), second);
    // Takes the subtitle off the layer before the folder with its file is deleted.
    w.LoadSecondSubtitle(L"");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace overlaytest
