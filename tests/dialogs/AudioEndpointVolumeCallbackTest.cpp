/*
 * Checks that a volume change reaches a window as a pair of WM_MASTERVOLUME messages: wParam 0
 * with the mute state, then wParam 1 with the volume in percent. The first test calls OnNotify
 * directly. The server tests start a private pulseaudio with a null sink, change it with pactl and
 * read the pairs from a MessageWindow; they skip where the programs are missing or the server
 * cannot be spawned.
 */
#include "dialogs/AudioEndpointVolumeCallback.h"

#include "app/RegisteredMessages.h"
#include "platform/com/Guids.h"
#include "platform/core/Time.h"
#include "platform/core/WinError.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using Posted = std::vector<std::pair<WPARAM, LPARAM>>;

// Drops whatever else the window received and keeps the order of the rest.
Posted VolumeMessages(const std::vector<MSG>& messages) {
    Posted out;
    for (const MSG& m : messages)
        if (m.message == WM_MASTERVOLUME) out.emplace_back(m.wParam, m.lParam);
    return out;
}

// Takes the volume messages posted to the window until `count` came (or a
// generous time-out for a slow machine passed).
Posted WaitForVolumeMessages(enginetest::MessageWindow& window, size_t count) {
    Posted all;
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps. On time-out the messages so
    // far are returned, so the caller's comparison shows what is missing; a batch with extra
    // messages is returned whole and fails it too.
    while (all.size() < count && GetTickCount() - start < 20000) {
        const Posted some = VolumeMessages(window.Drain());
        all.insert(all.end(), some.begin(), some.end());
        if (all.size() < count) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return all;
}

// The object is reference counted and starts with one reference, so the smart pointer gives that
// one up instead of deleting.
struct Releaser {
    void operator()(CAudioEndpointVolumeCallback* p) const { p->Release(); }
};
using CallbackPtr = std::unique_ptr<CAudioEndpointVolumeCallback, Releaser>;

TEST(AudioEndpointVolumeCallbackTest, NotificationsBecomeTwoMessages) {
    enginetest::MessageWindow window;
    CallbackPtr callback(new CAudioEndpointVolumeCallback);
    callback->m_hWnd = window.Handle();
    // Marks changes made through this object; `own` below carries the same id and must produce no
    // message.
    CoCreateGuid(&callback->m_guidEventContext);
    EXPECT_EQ(callback->OnNotify(nullptr), E_INVALIDARG);

    const struct {
        float volume;
        BOOL muted;
        // Rounded to the nearest percent, not cut off: 0.626 gives 63 and 0.996 gives 100.
        LPARAM percent;
    } cases[] = {{0.626f, FALSE, 63}, {0.996f, TRUE, 100}, {0.0f, FALSE, 0}, {1.0f, FALSE, 100}};
    for (const auto& c : cases) {
        AUDIO_VOLUME_NOTIFICATION_DATA data{};
        data.bMuted = c.muted;
        data.fMasterVolume = c.volume;
        data.nChannels = 1;
        ASSERT_EQ(callback->OnNotify(&data), S_OK);
        EXPECT_EQ(VolumeMessages(window.Drain()), (Posted{{0, c.muted}, {1, c.percent}})) << c.volume;
    }
    AUDIO_VOLUME_NOTIFICATION_DATA own{};
    own.guidEventContext = callback->m_guidEventContext;
    own.fMasterVolume = 0.5f;
    EXPECT_EQ(callback->OnNotify(&own), S_OK);
    EXPECT_TRUE(VolumeMessages(window.Drain()).empty()) << "our own change is not reported";

    IUnknown* unknown = nullptr;
    ASSERT_EQ(callback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // QueryInterface added a reference, so releasing it leaves the one held by `callback`.
    EXPECT_EQ(unknown->Release(), 1u);
    // Starts as a non-null value to prove that a refused interface also clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(callback->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(AudioEndpointVolumeCallbackTest, NoServerNoRegistration) {
    CallbackPtr callback(new CAudioEndpointVolumeCallback);
    // No socket exists at this path, so Register has to report failure.
    callback->m_server = "unix:" + mediatest::TempDir() + "/no-pulse-here";
    EXPECT_FALSE(callback->Register());
}

// A PulseAudio server of the test's own with a null sink.
struct VolumeServer {
    // Each directory is made after its parent, starting with `dir` itself. The environment keeps
    // the server's runtime, state and configuration files inside it, away from the user's own
    // sound server.
    explicit VolumeServer(const std::string& name) {
        dir = mediatest::TempDir() + "/" + name;
        for (const std::string sub : {"", "/run", "/home", "/home/config"}) mkdir((dir + sub).c_str(), 0700);
        env = {"XDG_RUNTIME_DIR=" + dir + "/run", "PULSE_RUNTIME_PATH=" + dir + "/run/pulse",
               "HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/home/config", "PULSE_STATE_PATH=" + dir + "/state"};
        server = "unix:" + dir + "/native";
        // With -n no default script is loaded, so the server has just the two modules named here,
        // and the negative idle time keeps it from exiting while no client is connected.
        pid = mediatest::Spawn(
            {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disallow-exit",
             "--log-target=stderr", "--load=module-null-sink sink_name=vekvolume",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native"},
            env, dir + "/server.log");
        // The process exists before its socket answers, so `pactl info` is repeated until it
        // succeeds or 15 seconds pass.
        const DWORD start = GetTickCount();
        while (pid > 0 && Pactl({"info"}).exitCode != 0 && GetTickCount() - start < 15000)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, 0);
    }
    ~VolumeServer() {
        // Without this check kill would get -1, which addresses every process the user may signal.
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    mediatest::RunResult Pactl(std::vector<std::string> args) const {
        args.insert(args.begin(), {"pactl", "--server=" + server});
        return mediatest::Run(args, env);
    }
    int pactl(std::vector<std::string> args) const { return Pactl(std::move(args)).exitCode; }

    std::string dir, server;
    std::vector<std::string> env;
    pid_t pid = -1;
};

bool HaveServerPrograms() {
    return mediatest::HaveProgram("pulseaudio") && mediatest::HaveProgram("pactl");
}

TEST(AudioEndpointVolumeCallbackTest, FollowsTheDefaultSink) {
    if (!HaveServerPrograms()) GTEST_SKIP() << "pulseaudio is not installed";
    const VolumeServer pulse("volume-pulse");
    if (pulse.pid <= 0) GTEST_SKIP() << "pulseaudio did not start";

    enginetest::MessageWindow window;
    CallbackPtr callback(new CAudioEndpointVolumeCallback);
    callback->m_hWnd = window.Handle();
    callback->m_server = pulse.server;
    ASSERT_TRUE(callback->Register());
    EXPECT_TRUE(VolumeMessages(window.Drain()).empty()) << "registering reports nothing";

    // 62.6% is reported as 63, and the mute state comes along although it did not change.
    ASSERT_EQ(pulse.pactl({"set-sink-volume", "vekvolume", "62.6%"}), 0);
    EXPECT_EQ(WaitForVolumeMessages(window, 2), (Posted{{0, 0}, {1, 63}}));
    ASSERT_EQ(pulse.pactl({"set-sink-mute", "vekvolume", "1"}), 0);
    EXPECT_EQ(WaitForVolumeMessages(window, 2), (Posted{{0, 1}, {1, 63}}));
    // Amplified beyond 100 %: the player's range ends at 100, and a change
    // above it is no change there.
    ASSERT_EQ(pulse.pactl({"set-sink-volume", "vekvolume", "150%"}), 0);
    EXPECT_EQ(WaitForVolumeMessages(window, 2), (Posted{{0, 1}, {1, 100}}));
    ASSERT_EQ(pulse.pactl({"set-sink-volume", "vekvolume", "160%"}), 0);
    // A round trip to the server, so the 160% change has been handled before the next one. Had it
    // been reported, {0, 1}, {1, 100} would come first and the comparison below would fail.
    ASSERT_EQ(pulse.pactl({"info"}), 0);
    ASSERT_EQ(pulse.pactl({"set-sink-volume", "vekvolume", "62.6%"}), 0);
    EXPECT_EQ(WaitForVolumeMessages(window, 2), (Posted{{0, 1}, {1, 63}})) << "nothing came for 160 %";

    callback->Unregister();
    ASSERT_EQ(pulse.pactl({"set-sink-volume", "vekvolume", "30%"}), 0);
    ASSERT_EQ(pulse.pactl({"info"}), 0); // the server handled the change
    EXPECT_TRUE(VolumeMessages(window.Drain()).empty()) << "nothing after unregistering";
}

// A watch connected ahead (the usual server, here through PULSE_SERVER) is
// the one the next registration takes: once the server lists it, the address
// may point nowhere and the registration still follows the sink.
TEST(AudioEndpointVolumeCallbackTest, RegistrationTakesTheWatchConnectedAhead) {
    if (!HaveServerPrograms()) GTEST_SKIP() << "pulseaudio is not installed";
    const VolumeServer pulse("volume-ahead");
    if (pulse.pid <= 0) GTEST_SKIP() << "pulseaudio did not start";
    const char* old = std::getenv("PULSE_SERVER");
    // Copied because setenv may invalidate what getenv returned; afterwards `old` only tells
    // whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", pulse.server.c_str(), 1);
    // Takes no address, so PULSE_SERVER has to point at the test's server beforehand.
    CAudioEndpointVolumeCallback::ConnectAhead();
    const auto listed = [&] { return pulse.Pactl({"list", "clients"}).out.find("\"vek volume\"") != std::string::npos; };
    const DWORD start = GetTickCount();
    while (!listed() && GetTickCount() - start < 15000) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, 0);
    // Changed before Register, so registering can succeed only over the connection that already
    // exists.
    setenv("PULSE_SERVER", ("unix:" + pulse.dir + "/nowhere").c_str(), 1);
    ASSERT_TRUE(listed());

    enginetest::MessageWindow window;
    CallbackPtr callback(new CAudioEndpointVolumeCallback);
    callback->m_hWnd = window.Handle();
    EXPECT_TRUE(callback->Register());
    ASSERT_EQ(pulse.pactl({"set-sink-volume", "vekvolume", "41%"}), 0);
    EXPECT_EQ(WaitForVolumeMessages(window, 2), (Posted{{0, 0}, {1, 41}}));
    // Nothing is left ahead: the next registration asks the address, which has no server.
    CallbackPtr second(new CAudioEndpointVolumeCallback);
    EXPECT_FALSE(second->Register());
    callback->Unregister();
    // A variable that was unset is removed again rather than left empty.
    if (old) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

} // namespace
