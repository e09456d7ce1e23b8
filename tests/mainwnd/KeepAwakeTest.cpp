// Keeping the screen awake while playing: the inhibit request on a private
// session bus with a stand-in service (the screen saver's, else the desktop
// portal's), and the window holding it while it plays with the switch on and
// giving it back on pause, stop and close.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "mainwnd/OsdTexts.h"
#include "platform/user/ScreenSaverInhibitor.h"
#include "tests/common/TestWaitScale.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace keep_awake_test {

using mainwndtest::MainWndFixture;

// Reads the lines a child process has written so far.
std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits (bounded) until the file has a line for which `done` holds.
template <class Pred>
bool WaitForLine(const std::string& path, Pred done) {
    const auto end = std::chrono::steady_clock::now() + vektest::ScaledWait(std::chrono::seconds(10));
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& line : LinesOf(path))
            if (done(line)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void EndChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A session bus of the test's own, with at most one stand-in service.
class PrivateBus {
public:
    PrivateBus() {
        static int serial = 0;
        const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++serial);
        busOut_ = mediatest::TempDir() + "/bus-" + tag + ".txt";
        serviceOut_ = mediatest::TempDir() + "/service-" + tag + ".txt";
        if (!mediatest::HaveProgram("dbus-daemon")) return;
        daemon_ = mediatest::Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, busOut_);
        if (WaitForLine(busOut_, [](const std::string& l) { return !l.empty(); })) address_ = LinesOf(busOut_)[0];
    }
    ~PrivateBus() {
        EndChild(service_);
        EndChild(daemon_);
    }
    const std::string& Address() const { return address_; }
    // Starts the stand-in ("screensaver" or "portal"); true once it owns its name.
    bool StartService(const char* mode) {
        const std::string helper = std::string(std::getenv("VEK_BIN_DIR")) + "/../tests/mainwnd_fake_screensaver";
        service_ = mediatest::Spawn({helper, mode}, {"DBUS_SESSION_BUS_ADDRESS=" + address_, "QT_QPA_PLATFORM=offscreen"},
                                    serviceOut_);
        return WaitForLine(serviceOut_, [](const std::string& l) { return l == "ready"; });
    }
    // What the service was asked, in order, after "ready".
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines = LinesOf(serviceOut_);
        if (!lines.empty() && lines.front() == "ready") lines.erase(lines.begin());
        return lines;
    }

private:
    std::string busOut_, serviceOut_, address_;
    pid_t daemon_ = -1, service_ = -1;
};

class KeepAwake : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        uitest::EnsureApp(); // QtDBus wants an application object
        if (bus.Address().empty()) GTEST_SKIP() << "no dbus-daemon";
    }
    PrivateBus bus;
};

TEST_F(KeepAwake, TheScreenSaverServiceIsAskedOnceAndGivenTheCookieBack) {
    ASSERT_TRUE(bus.StartService("screensaver"));
    vek::user::ScreenSaverInhibitor inhibitor(bus.Address());
    EXPECT_TRUE(inhibitor.Hold());
    EXPECT_TRUE(inhibitor.Hold()); // held already: no second request
    EXPECT_TRUE(inhibitor.IsHeld());
    inhibitor.Release();
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_EQ(bus.Calls(), (std::vector<std::string>{"inhibit vek|Playing media|41", "uninhibit 41"}));
}

TEST_F(KeepAwake, ThePortalServesWhenThereIsNoScreenSaverService) {
    ASSERT_TRUE(bus.StartService("portal"));
    vek::user::ScreenSaverInhibitor inhibitor(bus.Address());
    EXPECT_TRUE(inhibitor.Hold());
    inhibitor.Release();
    const std::vector<std::string> calls = bus.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The idle flag (8), and the request object it answered closed again.
    EXPECT_EQ(calls[0], "portal-inhibit 8 /org/freedesktop/portal/desktop/request/1/t41");
    EXPECT_EQ(calls[1], "close /org/freedesktop/portal/desktop/request/1/t41");
}

TEST_F(KeepAwake, NoServiceNothingHeld) {
    vek::user::ScreenSaverInhibitor inhibitor(bus.Address());
    EXPECT_FALSE(inhibitor.Hold());
    EXPECT_FALSE(inhibitor.IsHeld());
    inhibitor.Release();
    // And no bus at all.
    vek::user::ScreenSaverInhibitor nowhere("unix:path=/nonexistent/vek-bus");
    EXPECT_FALSE(nowhere.Hold());
}

TEST_F(KeepAwake, HeldWhilePlayingWithTheSwitchOnGivenBackOnPauseStopAndClose) {
    ASSERT_TRUE(bus.StartService("screensaver"));
    vek::user::ScreenSaverInhibitor inhibitor(bus.Address());
    auto& w = Create();
    w.inhibitor = &inhibitor;
    w.hasGraph = true;
    auto tick = [&] { w.SendMessage(WM_TIMER, mainwnd::kTimerKeepAwake, 0); };

    g_setting.bDisableScreenSaver = 0;
    w.playbackState = 4;
    tick();
    EXPECT_FALSE(inhibitor.IsHeld()) << "held with the switch off";

    g_setting.bDisableScreenSaver = 1;
    tick();
    EXPECT_TRUE(inhibitor.IsHeld());
    w.playbackState = 3; // paused
    tick();
    EXPECT_FALSE(inhibitor.IsHeld());
    w.playbackState = 4;
    tick();
    ASSERT_TRUE(inhibitor.IsHeld());
    // Stopped: the state notice ends it at once.
    w.playbackState = 2;
    w.SendMessage(WM_VEK_PBSTATE, 2, 0);
    EXPECT_FALSE(inhibitor.IsHeld());
    w.playbackState = 4;
    tick();
    ASSERT_TRUE(inhibitor.IsHeld());
    w.DestroyWindow();
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_EQ(bus.Calls(), (std::vector<std::string>{"inhibit vek|Playing media|41", "uninhibit 41",
                                                     "inhibit vek|Playing media|42", "uninhibit 42",
                                                     "inhibit vek|Playing media|43", "uninhibit 43"}));
}

// A login manager that takes the power-off and never answers (its policy
// agent asking the user, say): the window does not wait for it, nor is a
// refusal told that never came; the window's end drops the request (before,
// the window waited for the answer up to the bus's time-out of 25 s).
TEST_F(KeepAwake, ThePowerOffIsAskedWithoutWaitingForTheAnswer) {
    ASSERT_TRUE(bus.StartService("login1"));
    auto& w = Create();
    w.m_loginBusAddress = bus.Address();
    bool refused = false;
    const auto asked = std::chrono::steady_clock::now();
    w.RequestSystemPowerOff([&](const std::wstring&) { refused = true; });
    EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_TRUE(uitest::PumpUntil([&] { return !bus.Calls().empty(); }, vektest::ScaledWaitMs(10000)));
    EXPECT_EQ(bus.Calls(), std::vector<std::string>{"poweroff 1"});
    Pump();
    EXPECT_FALSE(refused);
    const auto closing = std::chrono::steady_clock::now();
    w.DestroyWindow();
    EXPECT_LE(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1));
    EXPECT_FALSE(refused);
}

} // namespace keep_awake_test
