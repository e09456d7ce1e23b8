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
    while (all.size() < count && GetTickCount() - start < 20000) {
        const Posted some = VolumeMessages(window.Drain());
        all.insert(all.end(), some.begin(), some.end());
        if (all.size() < count) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return all;
}

struct Releaser {
    void operator()(CAudioEndpointVolumeCallback* p) const { p->Release(); }
};
using CallbackPtr = std::unique_ptr<CAudioEndpointVolumeCallback, Releaser>;

TEST(AudioEndpointVolumeCallbackTest, NotificationsBecomeTwoMessages) {
    enginetest::MessageWindow window;
    CallbackPtr callback(new CAudioEndpointVolumeCallback);
    callback->m_hWnd = window.Handle();
    CoCreateGuid(&callback->m_guidEventContext);
    EXPECT_EQ(callback->OnNotify(nullptr), E_INVALIDARG);

    const struct {
        float volume;
        BOOL muted;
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
    EXPECT_EQ(unknown->Release(), 1u);
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(callback->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(AudioEndpointVolumeCallbackTest, NoServerNoRegistration) {
    CallbackPtr callback(new CAudioEndpointVolumeCallback);
    callback->m_server = "unix:" + mediatest::TempDir() + "/no-pulse-here";
    EXPECT_FALSE(callback->Register());
}

// A PulseAudio server of the test's own with a null sink.
TEST(AudioEndpointVolumeCallbackTest, FollowsTheDefaultSink) {
    if (!mediatest::HaveProgram("pulseaudio") || !mediatest::HaveProgram("pactl"))
        GTEST_SKIP() << "pulseaudio is not installed";
    const std::string dir = mediatest::TempDir() + "/volume-pulse";
    for (const std::string sub : {"", "/run", "/home", "/home/config"}) mkdir((dir + sub).c_str(), 0700);
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir + "/run", "PULSE_RUNTIME_PATH=" + dir + "/run/pulse",
                                          "HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/home/config",
                                          "PULSE_STATE_PATH=" + dir + "/state"};
    const std::string server = "unix:" + dir + "/native";
    const pid_t pid = mediatest::Spawn(
        {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disallow-exit",
         "--log-target=stderr", "--load=module-null-sink sink_name=vekvolume",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native"},
        env, dir + "/server.log");
    if (pid <= 0) GTEST_SKIP() << "pulseaudio did not start";
    const auto pactl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"pactl", "--server=" + server});
        return mediatest::Run(args, env).exitCode;
    };
    const DWORD start = GetTickCount();
    while (pactl({"info"}) != 0 && GetTickCount() - start < 15000) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, 0);

    enginetest::MessageWindow window;
    CallbackPtr callback(new CAudioEndpointVolumeCallback);
    callback->m_hWnd = window.Handle();
    callback->m_server = server;
    ASSERT_TRUE(callback->Register());
    EXPECT_TRUE(VolumeMessages(window.Drain()).empty()) << "registering reports nothing";

    ASSERT_EQ(pactl({"set-sink-volume", "vekvolume", "62.6%"}), 0);
    EXPECT_EQ(WaitForVolumeMessages(window, 2), (Posted{{0, 0}, {1, 63}}));
    ASSERT_EQ(pactl({"set-sink-mute", "vekvolume", "1"}), 0);
    EXPECT_EQ(WaitForVolumeMessages(window, 2), (Posted{{0, 1}, {1, 63}}));

    callback->Unregister();
    ASSERT_EQ(pactl({"set-sink-volume", "vekvolume", "30%"}), 0);
    ASSERT_EQ(pactl({"info"}), 0); // the server handled the change
    EXPECT_TRUE(VolumeMessages(window.Drain()).empty()) << "nothing after unregistering";

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace
