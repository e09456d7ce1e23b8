// The General and Playback pages: what each control stores, when, and what it
// asks of the main window.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "skin/YXSubTooltipWindow.h"

#include <atomic>
#include <chrono>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace pages_gen_playback_test {

using namespace prefs_test;

// Checks when the General and Playback pages store a control's value and what they leave to the
// main window. The tests set g_setting, open a frame, work the controls inside RunFrame and
// compare settings and recorded calls before and after IDOK. ClickCheck acts as a user's click and
// runs the page's handler; CheckDlgButton changes a box silently, so the page can notice it only
// when it next reads its boxes. The priority test goes further and reads the nice values of live
// threads.
class GeneralPage : public PrefsFixture {};

// One click on one of the two on-top boxes. startMode is the stored mode: 1 shows the first box
// ticked, 2 the second, and other values show neither. wantMode is the mode the page must ask for
// after the click.
struct OnTopCase {
    int startMode;
    int clicked; // IDC_CK_ONTOP or IDC_CK_ONTOP_INPLAY
    bool ticked;
    int wantMode;
};

TEST_F(GeneralPage, OnTopBoxesAreOneModeForTheMainWindow) {
    const OnTopCase cases[] = {
        {2, IDC_CK_ONTOP, true, 1},         // ticking "always" clears "while playing"
        {1, IDC_CK_ONTOP, false, 0},        // clearing it again: off
        {0, IDC_CK_ONTOP_INPLAY, true, 2},  {1, IDC_CK_ONTOP_INPLAY, true, 2},
        {2, IDC_CK_ONTOP_INPLAY, false, 0}, {7, IDC_CK_ONTOP, true, 1}, // an unknown stored mode shows both clear
    };
    for (const OnTopCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.startMode << " click " << c.clicked);
        g_setting.nOnTopMode = c.startMode;
        g_setting.bAutoSort = 0;
        // The recorder outlives the loop pass, so calls from the previous case would otherwise be
        // counted in this one.
        mainWnd.calls.clear();
        CSettingDlgMain frame(nullptr);
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 0, 0);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(Checked(page, IDC_CK_ONTOP), c.startMode == 1);
            EXPECT_EQ(Checked(page, IDC_CK_ONTOP_INPLAY), c.startMode == 2);
            // Ticked without a click, so the page has no handler call for it. Finding bAutoSort at
            // 1 after the on-top click proves that the click stored the other boxes as well.
            CheckDlgButton(page, IDC_CK_AUTO_SORT, BST_CHECKED);
            ClickCheck(page, c.clicked, c.ticked);
            EXPECT_EQ(g_setting.bAutoSort, 1) << "every box is stored at an on-top click";
            // The main window stores the mode; the page shows what it stored.
            g_setting.nOnTopMode = c.wantMode;
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
        // Checked after the close, so it also shows that OK does not ask for the mode a second
        // time.
        EXPECT_EQ(mainWnd.With(L"SetOnTopMode"), std::vector<std::wstring>{L"SetOnTopMode " + std::to_wstring(c.wantMode) + L" 0"});
    }
}

// ToggleSubtitles and ToggleMessages carry no value, so a call for an unchanged box would flip the
// switch the wrong way. The page has to compare each box with the stored setting on closing and
// call just for a difference.
TEST_F(GeneralPage, DisplaySwitchesGoToTheMainWindowOnlyWhenChanged) {
    struct Case {
        int subtitles, messages, tray; // what the boxes are set to before closing (-1: untouched)
        std::vector<std::wstring> calls;
    };
    const Case cases[] = {
        {-1, -1, -1, {}},
        {0, -1, -1, {L"ToggleSubtitles"}},
        {0, 0, -1, {L"ToggleMessages", L"ToggleSubtitles"}},
        {-1, -1, 1, {L"ShowTrayIcon 1"}},
    };
    for (const Case& c : cases) {
        g_setting.bActiveSub = 1;
        g_setting.bActiveMsg = 1;
        g_setting.bShowTrayIcon = 0;
        g_setting.bEnableTooltipHelp = 1;
        mainWnd.calls.clear();
        CSettingDlgMain frame(nullptr);
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 0, 0);
            ASSERT_NE(page, nullptr);
            // Set without a click, which leaves the comparison at closing as the page's one chance
            // to see the change.
            if (c.subtitles >= 0) CheckDlgButton(page, IDC_CK_SUBTITLE, c.subtitles);
            if (c.messages >= 0) CheckDlgButton(page, IDC_CK_MESSAGE, c.messages);
            if (c.tray >= 0) CheckDlgButton(page, IDC_CK_SHOWTRAYICON, c.tray);
            CheckDlgButton(page, IDC_CK_ENABLE_TOOLTIP_HELP, BST_UNCHECKED);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
        // Keeps the calls under test and ignores others the page may make. Order counts: with both
        // boxes cleared, messages come before subtitles.
        std::vector<std::wstring> calls;
        for (const auto& call : mainWnd.calls)
            if (call.rfind(L"Toggle", 0) == 0 || call.rfind(L"ShowTrayIcon", 0) == 0) calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(g_setting.bShowTrayIcon, c.tray == 1 ? 1 : 0);
        EXPECT_EQ(g_setting.bEnableTooltipHelp, 0);
        EXPECT_EQ(g_nYXTooltipEnabled, 0) << "the skin's tooltips follow at once";
    }
    // A global of the skin that this test leaves at 0, so it is put back for the tests that
    // follow.
    g_nYXTooltipEnabled = 1;
}

// Pairs each box with a pointer to its setting, so one loop covers them and a new box needs just a
// table row. Each pass flips whatever value is stored, checks that the click alone does not change
// the setting, and expects the flipped value after the close.
TEST_F(GeneralPage, EachBoxStoresItsSettingWhenThePageGoes) {
    struct Box {
        int id;
        int CGlobalSetting::*value;
    };
    const Box boxes[] = {
        {IDC_CK_AUTOBRTAG, &CGlobalSetting::bSmiAutoBR},
        {IDC_CK_AUTO_SORT, &CGlobalSetting::bAutoSort},
        {IDC_CK_OPEN_SIMILAR_FILE, &CGlobalSetting::bOpenSimilarFile},
        {IDC_CK_HIDE_RECENTFOLDER, &CGlobalSetting::bHideRecentFolder},
        {IDC_CK_RECENTPLAYPOS, &CGlobalSetting::bUseRecentFilePosition},
        {IDC_CK_RECENTPLAYLIST, &CGlobalSetting::bRecentPlayList},
        {IDC_CK_RECENTAUDIOTRACK, &CGlobalSetting::bEnableSaveAudioIndex},
        {IDC_CK_OPEN_NEIGHBOR_FILE, &CGlobalSetting::bOpenNeighborFile},
        {IDC_CK_ENABLE_MULTIPLE_INSTANCE, &CGlobalSetting::bEnableMultipleInstance},
        {IDC_CK_ENABLE_MINIMIZE_PAUSE, &CGlobalSetting::bEnableMinimizePause},
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(testing::Message() << "box " << box.id);
        const int before = g_setting.*box.value;
        CSettingDlgMain frame(nullptr);
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 0, 0);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(Checked(page, box.id), before != 0);
            ClickCheck(page, box.id, before == 0);
            EXPECT_EQ(g_setting.*box.value, before) << "stored only when the page goes";
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
        EXPECT_EQ(g_setting.*box.value, before == 0 ? 1 : 0);
    }
}

TEST_F(GeneralPage, SeekPreviewIsStoredAtOnceAndWorksWithoutAMainWindow) {
    g_setting.bSeekbarThumbnailImg = 0;
    CSettingDlgMain frame(nullptr);
    RunFrame(frame, {[&] {
        HWND page = PageWindow(frame, 0, 0);
        ClickCheck(page, IDC_CK_SEEKBAR_THUMBNAIL, true);
        EXPECT_EQ(g_setting.bSeekbarThumbnailImg, 1);
        EXPECT_EQ(mainWnd.With(L"SetSeekPreview"), std::vector<std::wstring>{L"SetSeekPreview 1"});
        // With no main window the page still stores what it can.
        g_pBaseWnd = nullptr;
        ClickCheck(page, IDC_CK_SEEKBAR_THUMBNAIL, false);
        ClickCheck(page, IDC_CK_ONTOP, true);
        CheckDlgButton(page, IDC_CK_SUBTITLE, BST_UNCHECKED);
        EXPECT_EQ(g_setting.bSeekbarThumbnailImg, 0);
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
    EXPECT_EQ(mainWnd.With(L"SetSeekPreview").size(), 1u);
    EXPECT_EQ(g_setting.bActiveSub, 1) << "the main window stores the switch; without it nothing changes";
}

// Covers both kinds of storing on the Playback page: controls such as the priority list act at the
// moment of choice, while others, such as the window size, wait for the OK that WithPage sends.
class PlaybackPage : public PrefsFixture {
protected:
    // Runs the Playback page; `body` gets its window.
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 1;
        frame.m_nRequestPage = 0;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 1, 0);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
};

TEST_F(PlaybackPage, ListsShowTheStoredRowsAndPriorityActsAtOnce) {
    g_setting.dwMainPriority = 2;
    g_setting.nOpenWindowSize2 = 3;
    WithPage([&](HWND page) {
        EXPECT_EQ(Selection(page, IDC_CB_PRIORITY), 2);
        EXPECT_EQ(Selection(page, IDC_CB_WINDOWSIZE), 3);
        EXPECT_EQ(ItemText(page, IDC_CB_WINDOWSIZE, 3), L"Maximize");
        EXPECT_EQ(ItemText(page, IDC_CB_PRIORITY, 4), L"[Realtime] Don't use if you're having playback issues");
        ChooseRow(page, IDC_CB_PRIORITY, 4);
        EXPECT_EQ(g_setting.dwMainPriority, 4) << "before the frame closes";
        ChooseRow(page, IDC_CB_WINDOWSIZE, 6);
        // Row 6 is already selected in the list here; the setting changes from 3 to 6 only when
        // the frame is closed.
        EXPECT_EQ(g_setting.nOpenWindowSize2, 3) << "the window size waits for apply";
    });
    EXPECT_EQ(g_setting.nOpenWindowSize2, 6);
}

// The calling thread without the right to raise priorities, as an ordinary
// user runs: no CAP_SYS_NICE in effect and no nice allowance.
class WithoutNiceRight {
public:
    // Takes away both ways Linux lets a thread lower its nice value. Just the soft limit and the
    // effective capability are dropped; the hard limit and the permitted set stay, and these are
    // what allow the destructor to restore the old state. Version 3 of the interface splits the
    // capabilities over two 32-bit words, hence the arrays of two. The capability change applies
    // to the calling thread, but the limit is shared by the process.
    WithoutNiceRight() {
        getrlimit(RLIMIT_NICE, &limit_);
        rlimit none = limit_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_NICE, &none);
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        syscall(SYS_capget, &header_, caps_);
        __user_cap_data_struct dropped[2] = {caps_[0], caps_[1]};
        dropped[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
        syscall(SYS_capset, &header_, dropped);
    }
    // Puts back the saved sets and limit, so it must run on the thread that built the object:
    // capabilities belong to a thread.
    ~WithoutNiceRight() {
        syscall(SYS_capset, &header_, caps_);
        setrlimit(RLIMIT_NICE, &limit_);
    }

private:
    rlimit limit_{};
    __user_cap_header_struct header_{};
    __user_cap_data_struct caps_[2]{};
};

// On Linux PRIO_PROCESS accepts a thread id and reports that one thread's nice value. A return of
// -1 can mean either an error or a real nice value of -1; the tests compare with 0 and 19, where
// the two cannot be confused.
int NiceOf(pid_t tid) {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

// Priority row 1 is nice 0 and row 0 is nice 19. The process must have the right to raise its
// priority outside the WithoutNiceRight block, because the last step goes from 19 back to 0.
TEST_F(PlaybackPage, PriorityReachesEveryThreadAndARefusalKeepsThePageTrue) {
    g_setting.ApplyProcessPriority(1);
    ASSERT_EQ(NiceOf(gettid()), 0);
    // The worker publishes its own thread id, and the test waits until it is non-zero before using
    // it. Atomics are needed because both threads touch these values while running.
    std::atomic<pid_t> workerId{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        workerId = gettid();
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    while (!workerId) std::this_thread::yield();
    // Two answers are queued although one message is expected. A second message would then be
    // answered as well and show up in the count below.
    QueueMessageDlgAnswer(IDOK);
    QueueMessageDlgAnswer(IDOK);
    {
        // Lives in its own block so that the right is back before ApplyProcessPriority(1) is
        // called at the end.
        WithoutNiceRight ordinaryUser;
        WithPage([&](HWND page) {
            EXPECT_EQ(Selection(page, IDC_CB_PRIORITY), 1);
            // Lowering is allowed, and reaches every thread, the ones started later too.
            ChooseRow(page, IDC_CB_PRIORITY, 0);
            EXPECT_EQ(g_setting.dwMainPriority, 0);
            EXPECT_EQ(NiceOf(gettid()), 19);
            EXPECT_EQ(NiceOf(workerId), 19);
            pid_t laterId = 0;
            // A new thread takes its nice value from the thread that starts it, so it begins at 19
            // without the page doing anything for it.
            std::thread later([&] { laterId = gettid(); EXPECT_EQ(NiceOf(laterId), 19); });
            later.join();
            EXPECT_TRUE(MessageDlgsShown().empty());
            // Going back up, or higher, is refused: the page stays on what is in effect.
            for (int row : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "row " << row);
                ChooseRow(page, IDC_CB_PRIORITY, row);
                EXPECT_EQ(Selection(page, IDC_CB_PRIORITY), 0);
                EXPECT_EQ(g_setting.dwMainPriority, 0);
                EXPECT_EQ(NiceOf(workerId), 19);
            }
        });
    }
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u) << "told once";
    EXPECT_NE(shown[0].text.find(L"did not allow this priority"), std::wstring::npos);
    // With the right back, the process returns to normal.
    EXPECT_TRUE(g_setting.ApplyProcessPriority(1));
    EXPECT_EQ(NiceOf(workerId), 0);
    // The worker loops until this is set, so it has to come before the join.
    stop = true;
    worker.join();
}

// Clearing the keyboard or window size switch stores 0 at once and disables the controls that
// depend on it: the volume box for the first, the size list and its option box for the second.
TEST_F(PlaybackPage, ClickHandlersFlipTheirSettingsAndEnableTheirDependents) {
    g_setting.bSupportMMKeyboard = 1;
    g_setting.bChangeWindowSize2 = 1;
    g_setting.bEnableThreadForOpening = 0;
    g_setting.bSupportBluetooth = 1;
    WithPage([&](HWND page) {
        EXPECT_TRUE(Enabled(page, IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD_VOLUME));
        ClickCheck(page, IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD, false);
        EXPECT_EQ(g_setting.bSupportMMKeyboard, 0);
        EXPECT_FALSE(Enabled(page, IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD_VOLUME));
        ClickCheck(page, IDC_CK_CHANGEWINDOWSIZE, false);
        EXPECT_EQ(g_setting.bChangeWindowSize2, 0);
        EXPECT_FALSE(Enabled(page, IDC_CB_WINDOWSIZE));
        EXPECT_FALSE(Enabled(page, IDC_CK_CHANGEWINDOWSIZE_OPT));
        ClickCheck(page, IDC_CK_THREADFOROPEN, true);
        EXPECT_EQ(g_setting.bEnableThreadForOpening, 1);
        // The main window makes or removes its key window and stores the switch.
        ClickCheck(page, IDC_CK_SUPPORT_BLUETOOTH, false);
        EXPECT_EQ(mainWnd.With(L"EnableBluetoothKeys"), std::vector<std::wstring>{L"EnableBluetoothKeys 0 1"});
        EXPECT_TRUE(CPageSetPlayback::SystemHasTaskbarProgress());
        EXPECT_TRUE(Enabled(page, IDC_CK_TASKBARPROGRESS));
        // Changed without clicks, so no handler runs; the values expected after the close can only
        // come from the page storing its boxes on OK.
        CheckDlgButton(page, IDC_CK_REPEAT, BST_CHECKED);
        CheckDlgButton(page, IDC_CK_TASKBARPROGRESS, BST_UNCHECKED);
    });
    // Apply stores every box as it shows.
    EXPECT_EQ(g_setting.bSupportMMKeyboard, 0);
    EXPECT_EQ(g_setting.bChangeWindowSize2, 0);
    EXPECT_EQ(g_setting.bSupportBluetooth, 0);
    EXPECT_EQ(g_setting.bRepeat, 1);
    EXPECT_EQ(g_setting.bShowTaskbarProgress, 0);
}

} // namespace pages_gen_playback_test
