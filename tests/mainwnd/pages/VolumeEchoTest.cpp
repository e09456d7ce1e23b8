// The player's own steps of the system volume on a sound server of the
// test's own: both system volumes are its one sink, so each step comes back
// as the sink's change notices, which must not show a second message over
// the step's own. A change made by someone else still shows.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWnd.h"
#include "platform/core/Time.h"
#include "platform/text/TextConv.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace volume_echo_test {
namespace {

class EchoWnd : public CBaseWnd {
public:
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    void ShowOsdText(int, const std::wstring& text) override { osd.push_back(text); }
    std::vector<std::wstring> osd;
    bool Following() const { return m_pEndpointVolume != nullptr; }
};

// A PulseAudio server with a null sink, reached through PULSE_SERVER.
struct SoundServer {
    SoundServer() {
        dir = mediatest::TempDir() + "/echo-pulse";
        for (const std::string sub : {"", "/run", "/home", "/home/config"})
            mkdir((dir + sub).c_str(), 0700);
        env = {"XDG_RUNTIME_DIR=" + dir + "/run", "PULSE_RUNTIME_PATH=" + dir + "/run/pulse",
               "HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/home/config",
               "PULSE_STATE_PATH=" + dir + "/state"};
        server = "unix:" + dir + "/native";
        pid = mediatest::Spawn(
            {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
             "--disallow-exit", "--log-target=stderr", "--load=module-null-sink sink_name=vekecho",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native"},
            env, dir + "/server.log");
        const DWORD start = GetTickCount();
        while (pid > 0 && Pactl({"info"}) != 0 && GetTickCount() - start < 15000)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, 0);
        ready = pid > 0 && Pactl({"info"}) == 0;
    }
    ~SoundServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    int Pactl(std::vector<std::string> args) const {
        args.insert(args.begin(), {"pactl", "--server=" + server});
        return mediatest::Run(args, env).exitCode;
    }
    std::string dir, server;
    std::vector<std::string> env;
    pid_t pid = -1;
    bool ready = false;
};

class VolumeEcho : public mainwndtest::MainWndFixture {
protected:
    void TearDown() override {
        if (echo && echo->m_hWnd) echo->DestroyWindow();
        echo.reset();
        if (hadServer)
            setenv("PULSE_SERVER", oldServer.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        mainwndtest::MainWndFixture::TearDown();
    }
    // Serves the window's messages for a while, long enough for the sound
    // server's notices of a change to arrive.
    void Settle() { uitest::PumpFor(1500); }

    std::unique_ptr<EchoWnd> echo;
    std::string oldServer;
    bool hadServer = false;
};

TEST_F(VolumeEcho, OwnStepsShowOneMessageAndOutsideChangesStillShow) {
    if (!mediatest::HaveProgram("pulseaudio") || !mediatest::HaveProgram("pactl"))
        GTEST_SKIP() << "pulseaudio is not installed";
    const SoundServer pulse;
    if (!pulse.ready) GTEST_SKIP() << "pulseaudio did not start";
    ASSERT_EQ(pulse.Pactl({"set-sink-volume", "vekecho", "50%"}), 0);
    if (const char* old = std::getenv("PULSE_SERVER")) {
        hadServer = true;
        oldServer = old;
    }
    setenv("PULSE_SERVER", pulse.server.c_str(), 1);

    echo = std::make_unique<EchoWnd>();
    ASSERT_TRUE(echo->CreateMainWindow());
    ASSERT_TRUE(echo->Following()) << "the window follows the sound server's volume";
    // The sink reports more than volume changes (here it is suspended and
    // woken, as when a stream stops and starts on it): no message, also for
    // the first notice after the start.
    ASSERT_EQ(pulse.Pactl({"suspend-sink", "vekecho", "1"}), 0);
    ASSERT_EQ(pulse.Pactl({"suspend-sink", "vekecho", "0"}), 0);
    Settle();
    EXPECT_TRUE(echo->osd.empty()) << (echo->osd.empty() ? std::string()
                                                         : vek::text::WideToUtf8(echo->osd[0]));
    echo->osd.clear();

    struct Step {
        UINT command;
        std::wstring shown;
    };
    const Step steps[] = {
        {ID_WAVVOLUP, L"System Mixer Vol : 55"},
        {ID_MASTERVOLUP, L"Master volume: 60 %"},
        {ID_WAVVOLDN, L"System Mixer Vol : 55"},
        {ID_MASTERVOLDN, L"Master volume: 50 %"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        echo->SendMessage(WM_COMMAND, s.command, 0);
        Settle();
        EXPECT_EQ(echo->osd, std::vector<std::wstring>{s.shown}) << "the step's notices came back as news";
        echo->osd.clear();
    }

    // Someone else's change is shown.
    ASSERT_EQ(pulse.Pactl({"set-sink-volume", "vekecho", "30%"}), 0);
    ASSERT_TRUE(uitest::PumpUntil([&] {
        return std::find(echo->osd.begin(), echo->osd.end(), L"Master volume: 30 %") != echo->osd.end();
    })) << "an outside change was not shown";
}

} // namespace
} // namespace volume_echo_test
