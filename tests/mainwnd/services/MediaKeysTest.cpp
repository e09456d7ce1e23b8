// The media-remote service on a private session bus: remote requests reach
// the window as its media-key commands, the playback status follows the
// player, and the preference switch takes the service off the bus.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"

#include "lang/ResourceIds.h"
#include "mainwnd/MediaKeysService.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace services_test {
namespace {

TEST(MediaKeyCommands, RequestsGiveTheMediaKeysCommands) {
    struct Row {
        const char* member;
        long long offset;
        UINT command;
    };
    const Row rows[] = {
        {"PlayPause", 0, ID_PLAYPAUSE}, {"Play", 0, ID_PLAY},      {"Pause", 0, ID_PAUSE},
        {"Stop", 0, ID_STOP},           {"Next", 0, ID_FF},        {"Previous", 0, ID_REW},
        {"Seek", 5000000, ID_FF},       {"Seek", -5000000, ID_REW}, {"Seek", 0, 0},
        {"OpenUri", 0, 0},              {"playpause", 0, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(mainwnd::MediaKeyCommand(r.member, r.offset), r.command) << r.member;
    EXPECT_STREQ(mainwnd::MediaKeyPlaybackStatus(1), "Playing");
    EXPECT_STREQ(mainwnd::MediaKeyPlaybackStatus(2), "Paused");
    EXPECT_STREQ(mainwnd::MediaKeyPlaybackStatus(3), "Stopped");
    EXPECT_STREQ(mainwnd::MediaKeyPlaybackStatus(0), "Stopped");
}

// A session bus of the test's own.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        if (!mediatest::HaveProgram("dbus-daemon") || !mediatest::HaveProgram("dbus-send")) return;
        const std::string out = mediatest::TempDir() + "/media-keys-bus-" + std::to_string(getpid()) + ".txt";
        daemon_ = mediatest::Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, out);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (address_.empty() && std::chrono::steady_clock::now() < end) {
            std::ifstream in(out);
            std::getline(in, address_);
            if (address_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PrivateSessionBus() {
        if (daemon_ <= 0) return;
        kill(daemon_, SIGTERM);
        int status = 0;
        waitpid(daemon_, &status, 0);
    }
    const std::string& Address() const { return address_; }
    // dbus-send to the player's object on this bus.
    mediatest::RunResult Send(const std::string& service, const std::vector<std::string>& call) const {
        // Through the shell only to see the tool's complaint beside its answer.
        std::string line = "dbus-send --bus='" + address_ + "' --print-reply --reply-timeout=5000 --dest=" + service +
                           " /org/mpris/MediaPlayer2";
        for (const std::string& part : call) line += " '" + part + "'";
        return mediatest::Run({"sh", "-c", line + " 2>&1"});
    }

private:
    std::string address_;
    pid_t daemon_ = -1;
};

class MediaKeysTest : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        uitest::EnsureApp(); // the bus layer wants an application object
        if (bus.Address().empty()) GTEST_SKIP() << "no dbus-daemon";
    }
    PrivateSessionBus bus;
};

TEST_F(MediaKeysTest, RemoteRequestsReachTheWindowWhileTheSwitchIsOn) {
    mainwndtest::TestMainWnd& w = Create();
    w.EnableBluetoothKeys(FALSE, FALSE); // the one the window made on the user's bus, if any
    w.m_strMediaKeysBus = bus.Address();
    EXPECT_EQ(w.EnableBluetoothKeys(TRUE, TRUE), 1);
    ASSERT_TRUE(w.m_mediaKeys);
    const std::string service = w.m_mediaKeys->ServiceName();
    EXPECT_EQ(service, "org.mpris.MediaPlayer2.vek");

    const auto play = bus.Send(service, {"org.mpris.MediaPlayer2.Player.PlayPause"});
    EXPECT_EQ(play.exitCode, 0) << play.out;
    const auto stop = bus.Send(service, {"org.mpris.MediaPlayer2.Player.Stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.out;
    // Only the commands: a window without its skin has a close waiting too.
    w.calls.clear();
    MSG msg;
    while (PeekMessageW(&msg, w.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) DispatchMessageW(&msg);
    std::vector<std::wstring> commands;
    for (const std::wstring& call : w.calls)
        if (call == L"OnPlayPause" || call == L"OnStop") commands.push_back(call);
    EXPECT_EQ(commands, (std::vector<std::wstring>{L"OnPlayPause", L"OnStop"}));

    // The playback status follows the player's state.
    w.m_nPagePlayState = 2;
    w.SendMessage(WM_TIMER, 1, 0);
    const auto status = bus.Send(service, {"org.freedesktop.DBus.Properties.Get",
                                           "string:org.mpris.MediaPlayer2.Player", "string:PlaybackStatus"});
    EXPECT_EQ(status.exitCode, 0) << status.out;
    EXPECT_NE(status.out.find("\"Paused\""), std::string::npos) << status.out;
    // Unknown requests are refused, not taken as a command.
    EXPECT_NE(bus.Send(service, {"org.mpris.MediaPlayer2.Player.Explode"}).exitCode, 0);

    // Off, stored: the service leaves the bus.
    EXPECT_EQ(w.EnableBluetoothKeys(FALSE, TRUE), 0);
    EXPECT_FALSE(w.m_mediaKeys);
    EXPECT_EQ(g_setting.bSupportBluetooth, 0);
    EXPECT_NE(bus.Send(service, {"org.mpris.MediaPlayer2.Player.PlayPause"}).exitCode, 0);
    // On without storing: made, the preference left as it is.
    EXPECT_EQ(w.EnableBluetoothKeys(TRUE, FALSE), 0);
    EXPECT_TRUE(w.m_mediaKeys);
}

TEST_F(MediaKeysTest, NoBusNoService) {
    mainwndtest::TestMainWnd& w = Create();
    w.EnableBluetoothKeys(FALSE, FALSE);
    w.m_strMediaKeysBus = "unix:path=/nonexistent/vek-bus";
    EXPECT_EQ(w.EnableBluetoothKeys(TRUE, TRUE), 1);
    EXPECT_FALSE(w.m_mediaKeys);
}

} // namespace
} // namespace services_test
