/*
 * Tests the speaker mixer against a private PulseAudio server with a single null sink, started for
 * each fixture test and stopped afterwards. The mixer finds the server through PULSE_SERVER, while
 * pactl, run as a separate client with an explicit address, reads or changes the same sink from
 * outside. This lets the tests compare the mixer's 0 to 100 scale with raw server values, watch
 * change messages arrive at a window, and count connections made ahead. Where the needed programs
 * are absent the tests skip, and one test without the fixture covers the case of no server.
 */
#include "common/SpeakerMixer.h"

#include "platform/user/UserLayer.h"

#include "UtilityTestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Walks the colon-separated entries and skips empty ones: "/a::/b" tries /a, passes over the gap
// and tries /b. The loop condition lets the last entry through although no colon follows it.
bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start && access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Without wait the result is the child's pid, which the caller must reap. With wait it is 0 for a
// clean exit with status 0 and -1 for anything else, so the two modes cannot be read alike.
pid_t Spawn(std::vector<std::string> args, const std::string& log, bool wait = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output is appended, so a caller that wants only this run's text must delete the file first.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Runs after descriptor 1 has been redirected, so errors land in the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The pointers refer to the strings in args, a by-value copy that stays alive until the spawn
    // call has returned.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    if (wait) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
    }
    return pid;
}

// A PulseAudio server of the test's own with one null sink, reached through PULSE_SERVER.
class SpeakerMixerTest : public ::testing::Test {
protected:
    // A skip or failed assert here keeps the test body from running, but TearDown still runs; pid_
    // and saved_ therefore tell it what has to be undone.
    void SetUp() override {
        if (!HaveProgram("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_TRUE(scratch.Ok());
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless) ||
                    vek::user::ActiveBackend() == vek::user::Backend::Headless);
        for (const char* sub : {"/run", "/home"})
            mkdir(scratch.Native(sub).c_str(), 0700);
        // The three variables are recorded before any is changed, so TearDown can restore them
        // whichever later step gives up.
        Save("PULSE_SERVER");
        Save("PULSE_RUNTIME_PATH");
        Save("PULSE_STATE_PATH");
        setenv("PULSE_RUNTIME_PATH", scratch.Native("run").c_str(), 1);
        setenv("PULSE_STATE_PATH", scratch.Native("home").c_str(), 1);
        server_ = "unix:" + scratch.Native("native");
        log_ = scratch.Native("server.log");
        pid_ =
            Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                   "--disallow-exit", "--log-target=stderr",
                   "--load=module-null-sink sink_name=vekmix sink_properties=device.description=VekMixer",
                   "--load=module-native-protocol-unix auth-anonymous=1 socket=" + scratch.Native("native")},
                  log_);
        if (pid_ <= 0) GTEST_SKIP() << "pulseaudio did not start";
        setenv("PULSE_SERVER", server_.c_str(), 1);
        CSpeakerMixer probe;
        // A started process is not yet a listening server, so opening is retried every 50 ms for
        // up to 15 seconds.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!probe.Open() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        if (!probe.Handle()) GTEST_SKIP() << "pulseaudio did not answer";
    }
    void TearDown() override {
        if (pid_ > 0) {
            // The server is stopped and reaped before the environment is restored, so no process
            // outlives its test.
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        for (auto& [name, value] : saved_) {
            // The flag separates a variable that was unset from one that was set to empty text.
            if (value.first) {
                setenv(name.c_str(), value.second.c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    void Save(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        saved_.push_back({name, {v != nullptr, v ? v : ""}});
    }
    // The sink's raw volume as pactl reports it ("front-left: 65501 / ..."), -1 without pactl.
    long RawVolume() {
        if (!HaveProgram("pactl")) return -1;
        const std::string out = scratch.Native("pactl.out");
        ::unlink(out.c_str());
        // The old output was deleted just before because Spawn appends; otherwise the parser would
        // find the first reading again.
        if (Spawn({"pactl", "--server=" + server_, "get-sink-volume", "vekmix"}, out, true) != 0) return -1;
        const auto bytes = utiltest::ReadBytes(out);
        const std::string text(bytes.begin(), bytes.end());
        // Looks for the first colon and space followed by a digit. In "Volume: front-left: 24235"
        // the first match is followed by a letter and is passed over, so the result is 24235.
        for (size_t colon = text.find(": "); colon != std::string::npos; colon = text.find(": ", colon + 1))
            if (colon + 2 < text.size() && std::isdigit(static_cast<unsigned char>(text[colon + 2])))
                return std::strtol(text.c_str() + colon + 2, nullptr, 10);
        return -1;
    }

    utiltest::Scratch scratch;
    std::string server_, log_;
    pid_t pid_ = -1;
    // Variable name, whether it was set, and its former text.
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

TEST_F(SpeakerMixerTest, VolumeOnTheMixerScale) {
    CSpeakerMixer mixer;
    ASSERT_EQ(mixer.OpenSpeakers(), 1);
    EXPECT_EQ(std::wstring(mixer.Caps().szPname), L"VekMixer");
    // the open flag belongs to the owner: nothing happens while it is clear
    EXPECT_EQ(mixer.GetVolume(), -1);
    EXPECT_EQ(mixer.SetVolume(50), 0);
    mixer.m_bOpen = TRUE;

    // One step is 655 on the mixer's 65535 scale: 37 gives 24235, and 100 gives 65500, which
    // becomes 65501 on the server's scale after rounding. Input outside the range is clamped, so
    // 150 reads back as 100 and -5 as 0.
    struct Case {
        int set, get;
        long raw; // 65500 of 65535 on the server's 65536 scale
    } cases[] = {{37, 37, 24235}, {150, 100, 65501}, {-5, 0, 0}, {100, 100, 65501}, {1, 1, 655}};
    for (const auto& c : cases) {
        EXPECT_EQ(mixer.SetVolume(c.set), 1);
        EXPECT_EQ(mixer.GetVolume(), c.get) << c.set;
        const long raw = RawVolume();
        // Without pactl the raw value is -1 and only the mixer's own reading is checked.
        if (raw >= 0) {
            EXPECT_EQ(raw, c.raw) << c.set;
        }
    }
    EXPECT_TRUE(mixer.Close());
    // Closing brings back the -1 seen before the flag was set.
    EXPECT_EQ(mixer.GetVolume(), -1);
    EXPECT_EQ(mixer.Handle(), nullptr);
}

TEST_F(SpeakerMixerTest, ChangesMadeElsewhereArePosted) {
    if (!HaveProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"SpeakerMixerTestWindow";
    RegisterClassW(&wc);
    // A message-only window is enough to receive the posts and never appears on screen.
    HWND window =
        CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    CSpeakerMixer mixer(window);
    ASSERT_EQ(mixer.Open(), 1);
    mixer.m_bOpen = TRUE;
    // The change comes from another client, so a message can only result from the mixer listening
    // to the server.
    ASSERT_EQ(Spawn({"pactl", "--server=" + server_, "set-sink-volume", "vekmix", "42%"}, log_, true), 0);
    MSG msg{};
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        // Peeking does not block, so the deadline still applies when no message arrives.
        while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE))
            if (msg.message == MM_MIXM_CONTROL_CHANGE) {
                seen = true;
                EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(mixer.Handle()));
                EXPECT_EQ(static_cast<DWORD>(msg.lParam), mixer.ControlId());
            }
        if (!seen) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(seen);
    // The integer steps are 27525 on the server's scale, 27524 on the mixer's, then 42 after
    // dividing by 655. The largest product, 27525 * 65535, still fits a 32-bit int.
    EXPECT_EQ(mixer.GetVolume(), 42 * 65536 / 100 * 65535 / 65536 / 655);
    // The mixer is closed before the window it posts to is destroyed.
    mixer.Close();
    DestroyWindow(window);
}

// Connections made ahead are what the next opens take: once the server lists
// both, the address may point nowhere and the opens still answer 1 with
// working mixers; the open after them asks the address and finds no server.
TEST_F(SpeakerMixerTest, OpensTakeTheConnectionsMadeAhead) {
    if (!HaveProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    // Counts the mixer's client name in pactl's listing. A failed listing gives -1, which the
    // waiting loop treats as not ready and the later checks as an error. The explicit address
    // keeps it working after PULSE_SERVER is redirected.
    const auto mixerClients = [&] {
        const std::string out = scratch.Native("clients.out");
        ::unlink(out.c_str());
        if (Spawn({"pactl", "--server=" + server_, "list", "clients"}, out, true) != 0) return -1;
        const auto bytes = utiltest::ReadBytes(out);
        const std::string text(bytes.begin(), bytes.end());
        int count = 0;
        for (size_t at = text.find("\"vek mixer\""); at != std::string::npos; at = text.find("\"vek mixer\"", at + 1))
            ++count;
        return count;
    };
    CSpeakerMixer::ConnectAhead(2);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (mixerClients() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    setenv("PULSE_SERVER", ("unix:" + scratch.Native("nowhere")).c_str(), 1);
    ASSERT_EQ(mixerClients(), 2);

    CSpeakerMixer wave, speakers, late;
    EXPECT_EQ(wave.Open(), 1);
    EXPECT_EQ(speakers.OpenSpeakers(), 1);
    EXPECT_EQ(std::wstring(speakers.Caps().szPname), L"VekMixer");
    wave.m_bOpen = TRUE;
    EXPECT_EQ(wave.SetVolume(37), 1);
    EXPECT_EQ(wave.GetVolume(), 37);
    EXPECT_EQ(late.Open(), 0);
    // Still two: the opens used up the waiting connections and added none of their own.
    EXPECT_EQ(mixerClients(), 2);
}

TEST(SpeakerMixer, NoServerNoMixer) {
    utiltest::Scratch scratch;
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", ("unix:" + scratch.Native("none")).c_str(), 1);
    CSpeakerMixer mixer;
    EXPECT_EQ(mixer.Open(), 0);
    EXPECT_EQ(mixer.OpenSpeakers(), 0);
    EXPECT_EQ(mixer.Handle(), nullptr);
    mixer.m_bOpen = TRUE; // an owner that ignores the answer reaches no mixer
    // With the flag set but no mixer behind it the answer is 0, not the -1 given while the flag is
    // clear.
    EXPECT_EQ(mixer.GetVolume(), 0);
    // Starts at a non-zero value so that the check below proves Close wrote its result.
    MMRESULT result = 1;
    EXPECT_TRUE(mixer.Close(&result));
    EXPECT_EQ(result, 0u);
    if (old) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

} // namespace
