// The taskbar progress of the Linux docks: the real main window over the real
// engine plays a clip while a private session bus carries its launcher-entry
// signals to a monitor; the bar follows the position, stays while paused,
// goes on stop, and never shows with the preference off.

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/LauncherEntry.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

#ifdef VEK_MAINWND_TEST_ENGINE

namespace taskbar_progress_test {

// Rereads the whole file on each call, so a poller sees whatever a child process has written so
// far. A file that does not exist yet gives an empty list rather than an error.
std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The guard matters because the pid fields start at -1, and kill with -1 would signal every
// process the user may signal, with 0 the test's own process group. The blocking waitpid reaps the
// child so that no zombie remains.
void EndChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// One launcher-entry update as the monitor saw it.
struct Update {
    std::string app;
    // A negative value means the signal carried no progress, since a real fraction starts at 0.
    double progress = -1;
    int visible = -1; // -1: not given
};

// A session bus of the test's own with a monitor of the launcher-entry signals.
class MonitoredBus {
public:
    // Any step that fails returns early and leaves address_ empty, which is how the fixture learns
    // that there is no usable bus and skips. The address is published only after the monitor is
    // listening, so no signal sent by the player can come before the recording starts.
    MonitoredBus() {
        static int serial = 0;
        // The process id keeps parallel test runs apart and the serial keeps several buses within
        // one process apart, so none reads another's output.
        const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++serial);
        busOut_ = mediatest::TempDir() + "/launcher-bus-" + tag + ".txt";
        monitorOut_ = mediatest::TempDir() + "/launcher-monitor-" + tag + ".txt";
        if (!mediatest::HaveProgram("dbus-daemon") || !mediatest::HaveProgram("dbus-monitor")) return;
        daemon_ = mediatest::Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, busOut_);
        // The daemon prints its address once it is up; until then the file is missing or its first
        // line is empty.
        if (!WaitFor([&] { return !LinesOf(busOut_).empty() && !LinesOf(busOut_)[0].empty(); })) return;
        const std::string address = LinesOf(busOut_)[0];
        monitor_ = mediatest::Spawn({"dbus-monitor", "--address", address,
                                     "type='signal',interface='com.canonical.Unity.LauncherEntry'"},
                                    {}, monitorOut_);
        // The monitor says it has become one by losing its name.
        if (WaitFor([&] {
                for (const auto& line : LinesOf(monitorOut_))
                    if (line.find("member=NameLost") != std::string::npos) return true;
                return false;
            }))
            address_ = address;
    }
    ~MonitoredBus() {
        EndChild(monitor_);
        EndChild(daemon_);
    }
    const std::string& Address() const { return address_; }
    // Parses the text output of dbus-monitor anew each time. A header line with member=Update
    // opens a record and the line after it holds the app string; later lines are read as pairs, a
    // quoted key followed by its value. For example, the key line string "progress" followed by
    // variant double 0.35 sets progress to 0.35.
    std::vector<Update> Updates() const {
        std::vector<Update> updates;
        const auto lines = LinesOf(monitorOut_);
        // Takes the text between the first and the last quote of a line; a line with no quotes or
        // just one gives an empty string, which matches no key.
        auto quoted = [](const std::string& line) {
            const size_t a = line.find('"'), b = line.rfind('"');
            return a == std::string::npos || b <= a ? std::string() : line.substr(a + 1, b - a - 1);
        };
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find("member=Update") != std::string::npos) {
                updates.emplace_back();
                if (i + 1 < lines.size()) updates.back().app = quoted(lines[i + 1]);
                continue;
            }
            // Skips what comes before the first update, and a final line whose value has not been
            // written yet.
            if (updates.empty() || i + 1 >= lines.size()) continue;
            const std::string key = quoted(lines[i]);
            const std::string& value = lines[i + 1];
            if (key == "progress" && value.find("double") != std::string::npos)
                updates.back().progress = std::stod(value.substr(value.find("double") + 6));
            if (key == "progress-visible" && value.find("boolean") != std::string::npos)
                updates.back().visible = value.find("true") != std::string::npos ? 1 : 0;
        }
        return updates;
    }

private:
    // Polls by sleeping, without running any message loop, so it suits only conditions that other
    // processes fulfil. It gives up after ten seconds.
    template <class Pred> static bool WaitFor(Pred done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string busOut_, monitorOut_, address_;
    pid_t daemon_ = -1, monitor_ = -1;
};

class TaskbarProgress : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::EnsureApp(); // QtDBus wants an application object
        // A skip here still runs TearDown, so the clean-up has to cope with a window that was
        // never opened.
        if (bus.Address().empty()) GTEST_SKIP() << "no dbus-daemon or dbus-monitor";
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        vek::ui::testing::SetScriptedOnly(true);
        vek::ui::testing::ClearScript();
        // Reset comes first because the assignments below override single values on top of it.
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        mainwnd::SetLauncherEntryBus(bus.Address());
    }
    void TearDown() override {
        // The window goes first, while the bus setting and the filter modules it may use are still
        // in place.
        CloseWindow();
        mainwnd::SetLauncherEntryBus("");
        vek::ui::testing::ClearScript();
        FreeFilterModules();
    }
    void OpenWindow() {
        wnd = std::make_unique<mainwndtest::PlayerMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->ShowWindow(SW_SHOW);
    }
    // May be called with no window, or with one whose creation failed; media is closed before the
    // window that plays it is destroyed.
    void CloseWindow() {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
    }
    template <class Pred> bool Pump(Pred done, DWORD limitMs) {
        return mainwndtest::PumpUntilTrue(done, limitMs);
    }
    void Play(const std::string& path) {
        std::list<std::wstring> files{vek::text::Utf8ToWide(path)};
        wnd->ClearPlaylist();
        wnd->AddFileToPlaylist(files);
        ASSERT_TRUE(wnd->PlayPlaylistItemAt(0));
        // The graph may not exist yet while the file is opening, hence the null check before
        // asking for its state.
        ASSERT_TRUE(Pump([&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPlaying; }, 60000))
            << "the media did not play";
    }
    // The last update the monitor has seen, once `done` holds for it.
    template <class Pred> bool LastUpdateIs(Pred done, DWORD limitMs = 10000) {
        // The output is read again at every poll, and no updates at all counts as not yet rather
        // than as a failure.
        return Pump(
            [&] {
                const auto updates = bus.Updates();
                return !updates.empty() && done(updates.back());
            },
            limitMs);
    }
    // Declared before the window so that it is destroyed after it: members go in reverse order.
    MonitoredBus bus;
    std::unique_ptr<mainwndtest::PlayerMainWnd> wnd;
};

TEST_F(TaskbarProgress, TheBarFollowsPlaybackStaysWhilePausedAndGoesOnStop) {
    const std::string path = mainwndtest::MakeBarsAndTone("taskbar-progress.mp4", 6);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.bShowTaskbarProgress = 1;
    OpenWindow();
    Play(path);
    // Two seconds of six in: the bar shows a third.
    ASSERT_TRUE(LastUpdateIs([](const Update& u) { return u.visible == 1 && u.progress >= 2.0 / 6 - 1e-6; }, 20000))
        << "no progress shown while playing";
    for (const Update& u : bus.Updates())
        EXPECT_EQ(u.app, mainwnd::LauncherEntryAppUri()) << "every update names the player's desktop entry";
    // Paused: the bar stays where it is.
    wnd->SendMessage(WM_COMMAND, ID_PLAYPAUSE, 0);
    ASSERT_TRUE(Pump([&] { return wnd->Graph()->GetPlaybackState() == PlaybackPaused; }, 10000));
    // The predicate is never true, so this runs the message loop for the full 1200 ms and lets the
    // window's timers fire.
    mainwndtest::PumpUntilTrue([] { return false; }, 1200); // two main ticks
    const auto paused = bus.Updates();
    ASSERT_FALSE(paused.empty());
    EXPECT_EQ(paused.back().visible, 1) << "the bar is kept while paused";
    EXPECT_GT(paused.back().progress, 0.0);
    // Stopped: the bar goes, and the ticks do not bring it back.
    wnd->SendMessage(WM_COMMAND, ID_STOP, 0);
    ASSERT_TRUE(LastUpdateIs([](const Update& u) { return u.visible == 0; })) << "the bar stays after stop";
    mainwndtest::PumpUntilTrue([] { return false; }, 1200);
    // Read afresh after the wait, so an update sent by a later tick that showed the bar again
    // would be the last one and fail here.
    EXPECT_EQ(bus.Updates().back().visible, 0);
}

TEST_F(TaskbarProgress, WithThePreferenceOffNoBarIsShown) {
    const std::string path = mainwndtest::MakeBarsAndTone("taskbar-progress.mp4", 6);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.bShowTaskbarProgress = 0;
    OpenWindow();
    Play(path);
    // Playback has to advance first, otherwise a lack of updates would prove nothing about the
    // preference.
    ASSERT_TRUE(Pump([&] { return wnd->Graph()->GetCurrentPosition() >= 15000000; }, 20000));
    mainwndtest::PumpUntilTrue([] { return false; }, 1200);
    // No updates at all passes too, but any update that was sent must say hidden outright: one
    // without the visible key holds -1 and fails.
    for (const Update& u : bus.Updates()) EXPECT_EQ(u.visible, 0);
}

} // namespace taskbar_progress_test

#endif
