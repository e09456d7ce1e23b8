#include "platform/media/AudioOutput.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

using namespace vek::media;
using namespace std::chrono_literals;

namespace {

constexpr MediaTime kMs = kUnitsPerSecond / 1000;

const AudioFormat kStereo{SampleType::S16, 2, 44100, 0};

// Interleaved 16-bit stereo: a 440 Hz tone at `amplitude` in both channels.
std::vector<uint8_t> Tone(double seconds, double amplitude = 0.5) {
    const size_t frames = static_cast<size_t>(seconds * 44100);
    std::vector<uint8_t> data(frames * 4);
    for (size_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<int16_t>(std::lround(32767 * amplitude * std::sin(2 * M_PI * 440 * i / 44100.0)));
        std::memcpy(&data[i * 4], &v, 2);
        std::memcpy(&data[i * 4 + 2], &v, 2);
    }
    return data;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// The clock, pause, flush, drain and wake-up rules every output keeps.
void ExerciseClock(AudioOutput& out) {
    ASSERT_EQ(out.Open(AudioFormat{SampleType::S16, 0, 44100, 0}), MediaResult::InvalidArgument);
    ASSERT_EQ(out.Open(kStereo), MediaResult::Ok);
    EXPECT_TRUE(out.IsOpen());
    EXPECT_TRUE(out.IsPaused());
    EXPECT_EQ(out.Format().channels, 2);

    // Pre-roll while paused: taken, not played.
    const std::vector<uint8_t> tone = Tone(0.5);
    const size_t preroll = 4410 * 4;
    EXPECT_EQ(out.Write(tone.data(), preroll, false), preroll);
    EXPECT_EQ(out.Write(tone.data(), 3, false), 0u) << "only whole sample frames";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(out.PlayedTime(), 0);

    const auto started = std::chrono::steady_clock::now();
    out.Resume();
    EXPECT_FALSE(out.IsPaused());
    EXPECT_EQ(out.Write(tone.data() + preroll, tone.size() - preroll, true), tone.size() - preroll);
    MediaTime last = 0;
    bool monotonic = true;
    EXPECT_TRUE(WaitFor([&] {
        const MediaTime t = out.PlayedTime();
        monotonic = monotonic && t >= last;
        last = t;
        return t >= 250 * kMs;
    }));
    EXPECT_TRUE(monotonic);

    // Paused: the clock stands.
    out.Pause();
    const MediaTime paused = out.PlayedTime();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(out.PlayedTime() - paused, 30 * kMs);
    EXPECT_LT(paused, 500 * kMs);
    EXPECT_GT(out.QueuedBytes(), 0u);

    // Drained: all of it played, and the clock goes no further without data.
    out.Resume();
    EXPECT_EQ(out.Drain(), MediaResult::Ok);
    // Played, not dumped: half a second of sound takes about that long (less the 300 ms paused).
    EXPECT_GE(std::chrono::steady_clock::now() - started, 650ms);
    const MediaTime drained = out.PlayedTime();
    EXPECT_NEAR(drained, 500 * kMs, 60 * kMs);
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(out.PlayedTime(), drained, 10 * kMs);
    EXPECT_LE(out.QueuedBytes(), 4410u * 4 / 10);

    // Flushed data is never played nor counted.
    out.Pause();
    const std::vector<uint8_t> dropped = Tone(0.15);
    EXPECT_GT(out.Write(dropped.data(), dropped.size(), false), dropped.size() / 2); // what fits now
    EXPECT_GT(out.QueuedBytes(), 0u);
    out.Flush();
    EXPECT_LE(out.QueuedBytes(), 4410u * 4 / 10);
    const MediaTime afterFlush = out.PlayedTime();
    EXPECT_NEAR(afterFlush, drained, 10 * kMs);
    out.Resume();
    const std::vector<uint8_t> more = Tone(0.3);
    EXPECT_EQ(out.Write(more.data(), more.size(), true), more.size());
    EXPECT_EQ(out.Drain(), MediaResult::Ok);
    EXPECT_NEAR(out.PlayedTime(), afterFlush + 300 * kMs, 60 * kMs);

    // A blocking write into a full, paused buffer returns when woken.
    out.Pause();
    const std::vector<uint8_t> lots = Tone(2.0);
    std::thread waker([&] {
        std::this_thread::sleep_for(300ms);
        out.Interrupt();
    });
    const size_t taken = out.Write(lots.data(), lots.size(), true);
    waker.join();
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, lots.size());
    EXPECT_EQ(taken % 4, 0u);

    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.Write(tone.data(), tone.size(), false), 0u);
}

} // namespace

TEST(AudioOutput, HundredthsOfDecibels) {
    struct Case {
        int32_t db;
        double linear;
    };
    for (const Case c : {Case{0, 1.0}, Case{-600, 0.50119}, Case{-2000, 0.1}, Case{-6000, 0.001},
                         Case{-10000, 0.0}, Case{-12000, 0.0}, Case{500, 1.0}}) {
        SCOPED_TRACE(c.db);
        EXPECT_NEAR(LinearFromHundredthsDb(c.db), c.linear, 1e-5);
        if (c.db >= -10000 && c.db <= 0) {
            EXPECT_EQ(HundredthsDbFromLinear(LinearFromHundredthsDb(c.db)), c.db);
        }
    }
    EXPECT_EQ(HundredthsDbFromLinear(0.0), -10000);
    EXPECT_EQ(HundredthsDbFromLinear(1e-9), -10000);
    EXPECT_EQ(HundredthsDbFromLinear(2.0), 0);
    double left, right;
    BalanceFactors(0, left, right);
    EXPECT_EQ(left, 1.0);
    EXPECT_EQ(right, 1.0);
    BalanceFactors(2000, left, right); // to the right: the left side 20 dB down
    EXPECT_NEAR(left, 0.1, 1e-9);
    EXPECT_EQ(right, 1.0);
    BalanceFactors(-10000, left, right);
    EXPECT_EQ(left, 1.0);
    EXPECT_EQ(right, 0.0);
}

TEST(AudioOutput, NullOutputWhenNoServerAnswers) {
    AudioOutputOptions options;
    options.server = "unix:" + mediatest::TempDir() + "/no-such-server";
    options.connectTimeoutMs = 500;
    EXPECT_TRUE(AudioOutput::ListSinks(options).empty());
    EXPECT_FALSE(AudioOutput::Connect(options));
    auto out = AudioOutput::Create(options);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->IsNull());
    EXPECT_FALSE(out->ServerLost());
    EXPECT_EQ(out->CurrentSink(), "");
    out->SetVolumeHundredthsDb(-2000);
    EXPECT_EQ(out->VolumeHundredthsDb(), -2000);
    out->SetBalance(20000);
    EXPECT_EQ(out->Balance(), 10000);
    ExerciseClock(*out);

    AudioOutputOptions forced;
    forced.forceNull = true;
    EXPECT_TRUE(AudioOutput::Create(forced)->IsNull());
    EXPECT_FALSE(AudioOutput::Connect(forced));
}

// A server that takes the connection and never answers: each wait for it
// ends at the time-out, with no sound.
TEST(AudioOutput, SilentServerTimesOut) {
    const std::string path = mediatest::TempDir() + "/silent-server";
    unlink(path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    AudioOutputOptions options;
    options.server = "unix:" + path;
    options.connectTimeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(AudioOutput::ListSinks(options).empty());
    EXPECT_TRUE(AudioOutput::Create(options)->IsNull());
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, 600ms);
    EXPECT_LT(spent, 5s);
    close(listener);
}

namespace {

// A PulseAudio server of the test's own, with two null sinks, on a private socket.
class PulseServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediatest::HaveProgram("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
        static int serial = 0;
        m_dir = mediatest::TempDir() + "/pulse" + std::to_string(++serial);
        for (const std::string sub : {"", "/run", "/home", "/home/config"})
            mkdir((m_dir + sub).c_str(), 0700);
        m_env = {"XDG_RUNTIME_DIR=" + m_dir + "/run", "PULSE_RUNTIME_PATH=" + m_dir + "/run/pulse",
                 "HOME=" + m_dir + "/home", "XDG_CONFIG_HOME=" + m_dir + "/home/config",
                 "PULSE_STATE_PATH=" + m_dir + "/state"};
        server = "unix:" + m_dir + "/native";
        options.server = server;
        options.connectTimeoutMs = 1000;
        StartServer();
    }
    void TearDown() override { StopServer(); }

    void StartServer() {
        m_pid = mediatest::Spawn(
            {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
             "--disallow-exit", "--log-target=stderr",
             "--load=module-null-sink sink_name=vektest sink_properties=device.description=VekTest",
             "--load=module-null-sink sink_name=vekother sink_properties=device.description=VekOther",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_dir + "/native"},
            m_env, m_dir + "/server.log");
        if (m_pid <= 0) GTEST_SKIP() << "pulseaudio did not start";
        if (!WaitFor([&] { return !AudioOutput::ListSinks(options).empty(); }, 15s)) {
            StopServer();
            GTEST_SKIP() << "pulseaudio did not answer";
        }
    }

    void StopServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    // The clients of this process on the server (those of one application
    // name only, when given), as the server lists them.
    int OwnClients(const std::string& application = {}) {
        const std::string list = Pactl({"list", "clients"}).out;
        if (!application.empty()) {
            const std::string named = "application.name = \"" + application + "\"";
            int count = 0;
            for (size_t at = list.find(named); at != std::string::npos; at = list.find(named, at + 1))
                ++count;
            return count;
        }
        const std::string mine = "application.process.id = \"" + std::to_string(getpid()) + "\"";
        int count = 0;
        for (size_t at = list.find(mine); at != std::string::npos; at = list.find(mine, at + 1))
            ++count;
        return count;
    }

    mediatest::RunResult Pactl(std::vector<std::string> args) {
        args.insert(args.begin(), {"pactl", "--server=" + server});
        return mediatest::Run(args, m_env);
    }

    // Peak level per channel of what the sink played while `play` ran, read from its monitor.
    std::pair<double, double> RecordPeaks(const std::string& sink, const std::function<void()>& play) {
        if (!mediatest::HaveProgram("parec")) return {-1, -1};
        const std::string raw = m_dir + "/capture.raw";
        const pid_t rec =
            mediatest::Spawn({"parec", "--server=" + server, "--device=" + sink + ".monitor", "--raw",
                              "--format=s16le", "--channels=2", "--rate=44100", "--latency-msec=20"},
                             m_env, raw, m_dir + "/parec.log");
        if (rec <= 0) return {-1, -1};
        std::this_thread::sleep_for(500ms);
        play();
        std::this_thread::sleep_for(300ms);
        kill(rec, SIGTERM);
        int status = 0;
        waitpid(rec, &status, 0);
        const std::vector<uint8_t> data = mediatest::ReadFile(raw);
        double peak[2] = {0, 0};
        for (size_t i = 0; i + 4 <= data.size(); i += 4)
            for (int c = 0; c < 2; ++c) {
                int16_t v;
                std::memcpy(&v, &data[i + 2 * c], 2);
                peak[c] = std::max(peak[c], std::abs(v) / 32768.0);
            }
        return {peak[0], peak[1]};
    }

    std::string server;
    AudioOutputOptions options;
    std::string m_dir;
    std::vector<std::string> m_env;
    pid_t m_pid = -1;
};

} // namespace

TEST_F(PulseServer, ListsSinks) {
    const std::vector<SinkInfo> sinks = AudioOutput::ListSinks(options);
    ASSERT_EQ(sinks.size(), 2u);
    EXPECT_EQ(sinks[0].name, "vektest");
    EXPECT_EQ(sinks[0].description, "VekTest");
    EXPECT_TRUE(sinks[0].isDefault);
    EXPECT_EQ(sinks[1].name, "vekother");
    EXPECT_EQ(sinks[1].description, "VekOther");
    EXPECT_FALSE(sinks[1].isDefault);
}

TEST_F(PulseServer, ClockFollowsPlayedAudio) {
    auto out = AudioOutput::Create(options);
    ASSERT_FALSE(out->IsNull());
    ExerciseClock(*out);
}

// What the sink plays is the data written, at the volume and balance set.
TEST_F(PulseServer, AudioReachesTheSinkAtItsVolume) {
    auto out = AudioOutput::Create(options);
    ASSERT_FALSE(out->IsNull());
    ASSERT_EQ(out->Open(kStereo, "vekother"), MediaResult::Ok);
    EXPECT_EQ(out->CurrentSink(), "vekother");
    const std::vector<uint8_t> tone = Tone(0.6);
    auto play = [&] {
        out->Resume();
        out->Write(tone.data(), tone.size(), true);
        out->Drain();
        out->Pause();
    };
    const auto [left, right] = RecordPeaks("vekother", play);
    if (left < 0) GTEST_SKIP() << "parec is not available";
    EXPECT_NEAR(left, 0.5, 0.03);
    EXPECT_NEAR(right, 0.5, 0.03);

    out->SetVolumeHundredthsDb(-600); // half the amplitude
    out->SetBalance(10000);           // the left side silent
    EXPECT_EQ(out->VolumeHundredthsDb(), -600);
    EXPECT_NEAR(out->Volume(), 0.501, 0.001);
    EXPECT_EQ(out->Balance(), 10000);
    const auto [left2, right2] = RecordPeaks("vekother", play);
    EXPECT_LT(left2, 0.01);
    EXPECT_NEAR(right2, 0.25, 0.03);
    const std::string inputs = Pactl({"list", "sink-inputs"}).out;
    EXPECT_NE(inputs.find("-6.00 dB"), std::string::npos) << inputs;
}

TEST_F(PulseServer, UnknownSinkRefused) {
    auto out = AudioOutput::Create(options);
    ASSERT_FALSE(out->IsNull());
    EXPECT_EQ(out->Open(kStereo, "no-such-sink"), MediaResult::DeviceError);
    EXPECT_FALSE(out->IsOpen());
    EXPECT_EQ(out->Open(kStereo, "vektest"), MediaResult::Ok);
}

// The stream is moved to another sink, then that sink goes away: playing goes on.
TEST_F(PulseServer, SinkChangesAreFollowed) {
    auto out = AudioOutput::Create(options);
    ASSERT_EQ(out->Open(kStereo, "vekother"), MediaResult::Ok);
    out->Resume();
    const std::vector<uint8_t> tone = Tone(0.2);
    out->Write(tone.data(), tone.size(), true);
    const std::string inputs = Pactl({"list", "short", "sink-inputs"}).out;
    const std::string index = inputs.substr(0, inputs.find('\t'));
    ASSERT_FALSE(index.empty()) << inputs;
    ASSERT_EQ(Pactl({"move-sink-input", index, "vektest"}).exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return out->CurrentSink() == "vektest"; }, 5s));

    // Unloading the sink it plays on: the server moves the stream or ends it; either way it plays on.
    std::string modules = Pactl({"list", "short", "modules"}).out;
    const size_t at = modules.find("sink_name=vektest");
    ASSERT_NE(at, std::string::npos);
    const size_t lineStart = modules.rfind('\n', at) == std::string::npos ? 0 : modules.rfind('\n', at) + 1;
    const std::string module = modules.substr(lineStart, modules.find('\t', lineStart) - lineStart);
    const MediaTime before = out->PlayedTime();
    ASSERT_EQ(Pactl({"unload-module", module}).exitCode, 0);
    const std::vector<uint8_t> more = Tone(0.4);
    EXPECT_EQ(out->Write(more.data(), more.size(), true), more.size());
    EXPECT_TRUE(WaitFor([&] { return out->PlayedTime() > before + 100 * kMs; }, 5s));
    EXPECT_TRUE(out->CurrentSink() == "vekother" || out->ServerLost()) << out->CurrentSink();
}

// The server dies mid-stream: the output goes on by the system clock from where its clock was.
TEST_F(PulseServer, ServerLossFallsBackToNullOutput) {
    auto out = AudioOutput::Create(options);
    ASSERT_EQ(out->Open(kStereo), MediaResult::Ok);
    out->SetVolumeHundredthsDb(-1000);
    out->Resume();
    const std::vector<uint8_t> tone = Tone(0.4);
    EXPECT_EQ(out->Write(tone.data(), tone.size(), true), tone.size());
    EXPECT_TRUE(WaitFor([&] { return out->PlayedTime() >= 100 * kMs; }));
    StopServer();
    EXPECT_TRUE(WaitFor([&] { return out->ServerLost(); }, 5s));
    const MediaTime atLoss = out->PlayedTime();
    const std::vector<uint8_t> more = Tone(0.5);
    EXPECT_EQ(out->Write(more.data(), more.size(), true), more.size());
    EXPECT_GE(out->PlayedTime(), atLoss);
    EXPECT_EQ(out->Drain(), MediaResult::Ok);
    EXPECT_NEAR(out->PlayedTime(), atLoss + 500 * kMs, 60 * kMs);
    EXPECT_EQ(out->VolumeHundredthsDb(), -1000);
    out->Pause();
    out->Flush();
    out->Close();
    // A new stream on the dead server plays on the null output as well.
    EXPECT_EQ(out->Open(kStereo), MediaResult::Ok);
    EXPECT_TRUE(out->ServerLost());
    out->Resume();
    // Non-blocking: what fits in the 250 ms buffer.
    EXPECT_EQ(out->Write(more.data(), more.size(), false), 11025u * 4);
}

// An output ended just as its sound runs out (the end of a file stops the
// graph then) is not called back afterwards: the server's last underflow
// notice can still be on its way when the output goes.
TEST_F(PulseServer, OutputEndedAsItRunsDryIsNotCalledBack) {
    const std::vector<uint8_t> tone = Tone(0.05);
    for (int round = 0; round < 24; ++round) {
        auto out = AudioOutput::Create(options);
        ASSERT_EQ(out->Open(kStereo), MediaResult::Ok);
        out->SetVolumeHundredthsDb(-4000);
        out->Resume();
        ASSERT_EQ(out->Write(tone.data(), tone.size(), true), tone.size());
        // Around the moment the 50 ms have played and the stream runs dry.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 2 * round));
        out.reset();
    }
    // The notices still under way are dispatched while the link lives on.
    std::this_thread::sleep_for(200ms);
    auto last = AudioOutput::Create(options);
    EXPECT_EQ(last->Open(kStereo), MediaResult::Ok);
}

// Sink listings and every output of the process share one client of the server.
TEST_F(PulseServer, OneClientForTheProcess) {
    ASSERT_FALSE(AudioOutput::ListSinks(options).empty());
    auto first = AudioOutput::Create(options);
    auto second = AudioOutput::Create(options);
    ASSERT_EQ(first->Open(kStereo), MediaResult::Ok);
    ASSERT_EQ(second->Open(kStereo, "vekother"), MediaResult::Ok);
    EXPECT_EQ(OwnClients(), 1);
    EXPECT_EQ(first->CurrentSink(), "vektest");
    EXPECT_EQ(second->CurrentSink(), "vekother");
    // Closing one stream leaves the other playing on the link.
    first.reset();
    second->Resume();
    const std::vector<uint8_t> tone = Tone(0.2);
    EXPECT_EQ(second->Write(tone.data(), tone.size(), true), tone.size());
    EXPECT_TRUE(WaitFor([&] { return second->PlayedTime() >= 50 * kMs; }));
    EXPECT_FALSE(second->ServerLost());
}

// A link made ahead is the one the outputs then take: the client is there
// before any output, and an output adds none.
TEST_F(PulseServer, ConnectMakesTheLinkOutputsTake) {
    AudioOutputOptions ahead = options;
    ahead.applicationName = "vekahead";
    EXPECT_EQ(OwnClients("vekahead"), 0);
    ASSERT_TRUE(AudioOutput::Connect(ahead));
    EXPECT_EQ(OwnClients("vekahead"), 1);
    auto out = AudioOutput::Create(ahead);
    ASSERT_FALSE(out->IsNull());
    ASSERT_EQ(out->Open(kStereo), MediaResult::Ok);
    EXPECT_EQ(OwnClients("vekahead"), 1);
}

// Once the server went away, the next output connects anew to the one that
// took its place; an output of the old link carries on without sound.
TEST_F(PulseServer, NewServerAfterLossIsUsed) {
    auto old = AudioOutput::Create(options);
    ASSERT_EQ(old->Open(kStereo), MediaResult::Ok);
    StopServer();
    EXPECT_TRUE(WaitFor([&] { return old->ServerLost(); }, 5s));
    StartServer();
    if (IsSkipped()) return;
    auto out = AudioOutput::Create(options);
    ASSERT_FALSE(out->IsNull());
    ASSERT_EQ(out->Open(kStereo), MediaResult::Ok);
    EXPECT_FALSE(out->ServerLost());
    EXPECT_EQ(out->CurrentSink(), "vektest");
    EXPECT_TRUE(old->ServerLost());
    EXPECT_EQ(OwnClients(), 1);
}
