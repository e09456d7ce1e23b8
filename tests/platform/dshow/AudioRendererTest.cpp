// The audio renderers: playing through the clock-driven null output when no
// sound server answers, and through a PulseAudio server of the test's own
// (null sinks) where the sound actually reaches the sink, the graph's clock
// follows it, volume and balance apply, and the per-sink devices are listed
// and play to their sink.

#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include "platform/dshow/DeviceMoniker.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/VideoRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace dshowtest;
using namespace std::chrono_literals;

// Plays short sounds through the stock audio renderer and judges the result from outside: by
// elapsed time, by the graph's clock and by the peak level recorded from a sink. The PULSE_SERVER
// variable decides where the renderer connects, so a test sets it before it builds a graph, and
// teardown removes it because it belongs to the whole process. AudioRenderer tests point it at a
// socket that does not exist; PulseServer tests start a server, wait until it answers and stop it
// again. PlayingGraph builds the graph, and RecordPeak runs a playback while recording. Reference
// times count 10000000 units to the second.
constexpr REFERENCE_TIME kSecond = 10000000;

std::wstring Wide(const std::string& s) {
    return vek::text::Utf8ToWide(s);
}

// Polls every 20 ms and asks once more after the deadline, so a limit of zero still makes one
// check and a change during the last sleep is not missed. Once the predicate has returned true it
// is not called again; the server start below relies on that.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

// Gives the first match in the graph's order, or null when there is none.
ComPtr<IBaseFilter> FindByClass(IGraphBuilder* graph, const CLSID& clsid) {
    for (const auto& filter : GraphFilters(graph))
        if (ClassOf(filter.Get()) == clsid) return filter;
    return {};
}

// A file rendered with the stock renderers, played on the graph's own clock.
struct PlayingGraph {
    // Checks nothing itself: the result of rendering is kept in render, and renderer stays null if
    // the graph holds no such filter. Tests assert both before they play.
    explicit PlayingGraph(const std::string& path) {
        graph = NewGraph();
        render = graph->RenderFile(Wide(path).c_str(), nullptr);
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
        renderer = FindByClass(graph.Get(), CLSID_DSoundRender);
    }
    // Stops playback before the members are released, also when a failed ASSERT leaves the test
    // early.
    ~PlayingGraph() {
        if (control) control->Stop();
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> renderer;
    HRESULT render = E_FAIL;
};

class AudioRenderer : public ::testing::Test {
protected:
    // Tests are skipped, not failed, on a machine without ffmpeg.
    void SetUp() override {
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        vek::dshow::SetVideoRendererMemoryMode(true);
    }
    // Also after a failed assertion: later tests find their sound server again.
    void TearDown() override { unsetenv("PULSE_SERVER"); }
};

// No server: the renderer plays to the null output in real time.
TEST_F(AudioRenderer, WithoutASoundServerPlaysInRealTime) {
    // No socket exists at this path, so connecting fails. It is set before the graph is built
    // because the renderer already links to a server when its input is connected.
    setenv("PULSE_SERVER", "unix:/nonexistent/vek-no-server", 1);
    PlayingGraph play(mediatest::Sample("wav"));
    ASSERT_EQ(play.render, S_OK);
    ASSERT_TRUE(play.renderer);
    // The renderer is the graph's clock.
    play.control->Pause();
    OAFilterState state;
    // Pausing may finish later; this waits up to 5 s for it.
    EXPECT_EQ(play.control->GetState(5000, &state), S_OK);
    ComPtr<IMediaFilter> graphFilter;
    play.graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(graphFilter.ReleaseAndGetAddressOf()));
    ComPtr<IReferenceClock> clock, own;
    // Asked only after Pause, since a graph without a clock picks one when it leaves the stopped
    // state. Both pointers are of the same interface, so comparing them compares the objects.
    graphFilter->GetSyncSource(clock.ReleaseAndGetAddressOf());
    play.renderer->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(own.ReleaseAndGetAddressOf()));
    ASSERT_TRUE(clock && own);
    EXPECT_EQ(clock.Get(), own.Get());

    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(SUCCEEDED(play.control->Run()));
    EXPECT_TRUE(WaitForGraphEvent(play.graph.Get(), EC_COMPLETE, 10000));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // An output that swallowed the audio without pacing would finish far below this. The upper
    // bound leaves room for a busy machine.
    EXPECT_GT(elapsed, 1.8);
    EXPECT_LT(elapsed, 4.0);
    unsetenv("PULSE_SERVER");
}

TEST_F(AudioRenderer, VolumeAndBalanceInHundredthsOfADecibel) {
    setenv("PULSE_SERVER", "unix:/nonexistent/vek-no-server", 1);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(renderer.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(renderer->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(audio.ReleaseAndGetAddressOf())), S_OK);
    // Starts at 1 so that the expected 0 must have been written by the call.
    LONG value = 1;
    EXPECT_EQ(audio->get_Volume(&value), S_OK);
    EXPECT_EQ(value, 0);
    struct Case {
        LONG volume, balance;
        HRESULT expected;
    };
    // The cases build on each other on one renderer. The first two are accepted and leave volume
    // -10000 and balance 10000; the last three each go one step outside a range and must leave
    // those two values as they are.
    for (const Case& c : {Case{-600, -2500, S_OK}, Case{-10000, 10000, S_OK}, Case{1, 0, E_INVALIDARG},
                          Case{-10001, 0, E_INVALIDARG}, Case{0, 10001, E_INVALIDARG}}) {
        LONG before = 0, beforeBalance = 0;
        audio->get_Volume(&before);
        audio->get_Balance(&beforeBalance);
        // An accepted case sets both values. A refused one makes just the call that should fail:
        // {1, 0} has a volume, so it tries put_Volume(1); {0, 10001} has none, so it tries
        // put_Balance(10001).
        const HRESULT hr = c.expected == S_OK ? (audio->put_Volume(c.volume) == S_OK ? audio->put_Balance(c.balance) : E_FAIL)
                                              : (c.volume != 0 ? audio->put_Volume(c.volume) : audio->put_Balance(c.balance));
        EXPECT_EQ(hr, c.expected);
        audio->get_Volume(&value);
        EXPECT_EQ(value, c.expected == S_OK ? c.volume : before);
        audio->get_Balance(&value);
        EXPECT_EQ(value, c.expected == S_OK ? c.balance : beforeBalance);
    }
    EXPECT_EQ(audio->get_Volume(nullptr), E_POINTER);
    unsetenv("PULSE_SERVER");
}

// 16-bit stereo PCM in 100 ms frames: five at 48 kHz, then ten at 44.1 kHz
// announced by a type change on the sixth sample.
class PcmSource : public CSource {
public:
    // The query adds the first reference to the new object, and the returned pointer owns it.
    static ComPtr<IBaseFilter> Create() {
        HRESULT hr = S_OK;
        auto* source = new PcmSource(&hr);
        ComPtr<IBaseFilter> filter;
        source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
        return filter;
    }

private:
    // The source's only pin. The base class runs the thread: it asks for the type while
    // connecting, settles the buffers, then calls FillBuffer and delivers each sample until it
    // gets S_FALSE.
    class Stream : public CSourceStream {
    public:
        Stream(HRESULT* phr, CSource* source) : CSourceStream(NAME("PCM"), phr, source, L"Out") {}

    protected:
        HRESULT GetMediaType(CMediaType* type) override { return Type(48000, type); }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
            request->cBuffers = std::max<LONG>(request->cBuffers, 4);
            // 100 ms at 48 kHz is 48000 * 4 / 10 = 19200 bytes. At 44.1 kHz it is 17640, so the
            // same buffers serve after the change. A larger size already asked for is kept.
            request->cbBuffer = std::max<LONG>(request->cbBuffer, 48000 * 4 / 10);
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(request, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            // After fifteen frames, 1.5 s in all, S_FALSE ends the stream and the base class sends
            // the end-of-stream notice.
            if (m_frame >= 15) return S_FALSE;
            const int rate = m_frame < 5 ? 48000 : 44100;
            const LONG bytes = rate * 4 / 10;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            if (sample->GetSize() < bytes) return E_FAIL;
            std::memset(data, 0, static_cast<size_t>(bytes));
            sample->SetActualDataLength(bytes);
            // Frame 5 runs from 5000000 to 6000000. The times carry on without a gap across the
            // change of rate.
            REFERENCE_TIME start = m_frame * kSecond / 10, stop = start + kSecond / 10;
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            // The new type travels on the first sample that already holds data in it, so the
            // renderer learns of the change exactly where it applies.
            if (m_frame == 5) {
                CMediaType changed;
                Type(44100, &changed);
                sample->SetMediaType(&changed);
            }
            ++m_frame;
            return S_OK;
        }

    private:
        static HRESULT Type(int rate, CMediaType* type) {
            WAVEFORMATEX wfx{};
            wfx.wFormatTag = WAVE_FORMAT_PCM;
            wfx.nChannels = 2;
            wfx.nSamplesPerSec = static_cast<DWORD>(rate);
            wfx.wBitsPerSample = 16;
            // Two channels of two bytes each. The byte rate follows from it: 192000 at 48 kHz and
            // 176400 at 44.1 kHz.
            wfx.nBlockAlign = 4;
            wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * 4;
            type->InitMediaType();
            // TRUE puts the wave format into the type's format block, where the renderer finds the
            // rate.
            return CreateAudioMediaType(&wfx, type, TRUE);
        }
        // Never set back, so one source plays its frames once.
        int m_frame = 0;
    };

    // The pin is not stored here: its base constructor adds it to the source, which deletes it in
    // its own destructor.
    explicit PcmSource(HRESULT* phr) : CSource(NAME("PCM source"), nullptr, GUID_NULL, phr) { new Stream(phr, this); }
};

// A mid-stream format change reopens the output in the new format and the
// audio after it plays too: the end comes after all 1.5 s.
TEST_F(AudioRenderer, AFormatChangeMidStreamPlaysOn) {
    setenv("PULSE_SERVER", "unix:/nonexistent/vek-no-server", 1);
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source = PcmSource::Create(), renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(renderer.ReleaseAndGetAddressOf())),
              S_OK);
    graph->AddFilter(source.Get(), L"PCM");
    graph->AddFilter(renderer.Get(), L"Renderer");
    ASSERT_EQ(graph->ConnectDirect(FindPin(source.Get(), PINDIR_OUTPUT).Get(), FindPin(renderer.Get(), PINDIR_INPUT).Get(),
                                   nullptr),
              S_OK);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(WaitForGraphEvent(graph.Get(), EC_COMPLETE, 10000));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The five frames before the change last only 0.5 s, so an earlier end would mean the later
    // audio was dropped.
    EXPECT_GT(elapsed, 1.35);
    // With a timeout of zero this only looks for an error already queued.
    EXPECT_FALSE(WaitForGraphEvent(graph.Get(), EC_ERRORABORT, 0));
    AM_MEDIA_TYPE now{};
    // The pin's connection type has to follow the change, not stay at the 48 kHz agreed on at
    // first.
    ASSERT_EQ(FindPin(renderer.Get(), PINDIR_INPUT)->ConnectionMediaType(&now), S_OK);
    ASSERT_TRUE(vek::dshow::WaveFormatOf(now));
    EXPECT_EQ(vek::dshow::WaveFormatOf(now)->nSamplesPerSec, 44100u);
    // Comes after the last use of the wave format, which lies inside the block freed here.
    FreeMediaType(now);
    control->Stop();
    unsetenv("PULSE_SERVER");
}

// A PulseAudio server of the test's own with two null sinks on a private socket.
class PulseServer : public AudioRenderer {
protected:
    // Brings up the server, or skips the test when it cannot be had. It returns only after pactl
    // has had an answer, so tests can connect at once.
    void SetUp() override {
        AudioRenderer::SetUp();
        // A skip inside the base SetUp returns from that function only, so it has to be checked
        // for here.
        if (IsSkipped()) return;
        if (!mediatest::HaveProgram("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
        static int serial = 0;
        // The counter gives each test its own directory, socket and logs.
        m_dir = mediatest::TempDir() + "/dshow-pulse" + std::to_string(++serial);
        // mkdir makes one level at a time, so parents come first; the empty entry is the directory
        // itself.
        for (const std::string sub : {"", "/run", "/home", "/home/config"}) mkdir((m_dir + sub).c_str(), 0700);
        // Every child process gets these paths, which keeps the user's own PulseAudio
        // configuration and state out of the test.
        m_env = {"XDG_RUNTIME_DIR=" + m_dir + "/run", "PULSE_RUNTIME_PATH=" + m_dir + "/run/pulse",
                 "HOME=" + m_dir + "/home", "XDG_CONFIG_HOME=" + m_dir + "/home/config",
                 "PULSE_STATE_PATH=" + m_dir + "/state"};
        m_server = "unix:" + m_dir + "/native";
        // With -n the default script is not read, so only the modules listed here are loaded. The
        // sink's name is what parec and the DevicePath use; its description is what appears in the
        // friendly name of the device.
        m_pid = mediatest::Spawn(
            {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disallow-exit",
             "--log-target=stderr",
             "--load=module-null-sink sink_name=vektest sink_properties=device.description=VekTest",
             "--load=module-null-sink sink_name=vekother sink_properties=device.description=VekOther",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_dir + "/native"},
            m_env, m_dir + "/server.log");
        if (m_pid <= 0) GTEST_SKIP() << "pulseaudio did not start";
        // From here on a renderer in this process finds the test's server.
        setenv("PULSE_SERVER", m_server.c_str(), 1);
        // A server that exits at once (no permission, no modules) ends the wait early.
        bool exited = false;
        if (!WaitFor(
                [&] {
                    int status = 0;
                    // Collects a server that has already ended. Clearing m_pid keeps StopServer
                    // from signalling a process number that may since belong to another. The
                    // predicate then returns true to end the wait, and the flag tells this case
                    // from a server that answered.
                    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                        m_pid = -1;
                        exited = true;
                    }
                    return exited || Pactl({"info"}).exitCode == 0;
                },
                15s) ||
            exited) {
            StopServer();
            GTEST_SKIP() << "pulseaudio did not answer";
        }
    }
    // Needs no call to the base version, as StopServer removes the variable too.
    void TearDown() override { StopServer(); }

    // May run twice or without a server: a cleared m_pid skips the kill. Waiting for the process
    // to end means the next test starts with no server left over.
    void StopServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        unsetenv("PULSE_SERVER");
    }

    mediatest::RunResult Pactl(std::vector<std::string> args) {
        // Puts the program and the server address in front, so callers pass just the command.
        args.insert(args.begin(), {"pactl", "--server=" + m_server});
        return mediatest::Run(args, m_env);
    }

    // Whether the server lists a client of this process.
    bool HasOwnClient() {
        // The closing quote is part of the text searched for, so process 12 does not match 123.
        // The client pactl makes for itself has a different process number.
        const std::string mine = "application.process.id = \"" + std::to_string(getpid()) + "\"";
        return Pactl({"list", "clients"}).out.find(mine) != std::string::npos;
    }

    // The peak level of what a sink played while `play` ran, from its monitor; < 0 without parec.
    double RecordPeak(const std::string& sink, const std::function<void()>& play) {
        if (!mediatest::HaveProgram("parec")) return -1;
        const std::string raw = m_dir + "/capture.raw";
        const pid_t rec = mediatest::Spawn({"parec", "--server=" + m_server, "--device=" + sink + ".monitor", "--raw",
                                            "--format=s16le", "--channels=1", "--rate=44100", "--latency-msec=20"},
                                           m_env, raw, m_dir + "/parec.log");
        if (rec <= 0) return -1;
        // Gives parec time to connect, so the start of the sound is recorded; the pause after
        // playing catches the tail.
        std::this_thread::sleep_for(500ms);
        play();
        std::this_thread::sleep_for(300ms);
        kill(rec, SIGTERM);
        int status = 0;
        // The file is read only after parec has ended and its output is complete.
        waitpid(rec, &status, 0);
        const std::vector<uint8_t> data = mediatest::ReadFile(raw);
        double peak = 0;
        // The bound leaves out an odd last byte, should the recording be cut in the middle of a
        // sample. Levels are fractions of full scale: a sample of 4096 gives 4096 / 32768 = 0.125.
        for (size_t i = 0; i + 2 <= data.size(); i += 2) {
            int16_t v;
            std::memcpy(&v, &data[i], 2);
            peak = std::max(peak, std::abs(v) / 32768.0);
        }
        return peak;
    }

    std::string m_dir, m_server;
    std::vector<std::string> m_env;
    // Positive only while there is a child to stop and collect.
    pid_t m_pid = -1;
};

// The renderer links to the server once its input is connected, while the
// graph is still stopped: the pause that starts playback does not wait for
// the server's handshake. The graph then plays on that link.
TEST_F(PulseServer, TheLinkIsMadeWhenTheRendererIsConnected) {
    PlayingGraph play(mediatest::Sample("sine"));
    ASSERT_EQ(play.render, S_OK);
    ASSERT_TRUE(play.renderer);
    EXPECT_TRUE(WaitFor([&] { return HasOwnClient(); }, 5s));
    // Starts as running, so the stopped state checked below must come from the call.
    OAFilterState state = State_Running;
    ASSERT_TRUE(SUCCEEDED(play.control->GetState(0, &state)));
    EXPECT_EQ(state, State_Stopped);
    ASSERT_TRUE(SUCCEEDED(play.control->Run()));
    EXPECT_TRUE(WaitFor([&] { return Pactl({"list", "sink-inputs"}).out.find("Playback") != std::string::npos; }, 5s));
    play.control->Stop();
}

TEST_F(PulseServer, AudioReachesTheSinkAndTheClockFollowsIt) {
    // The tone's amplitude is 1/8 of full scale; it lasts 2 s.
    PlayingGraph play(mediatest::Sample("sine"));
    ASSERT_EQ(play.render, S_OK);
    ASSERT_TRUE(play.renderer);
    ComPtr<IReferenceClock> clock;
    play.renderer->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(clock.ReleaseAndGetAddressOf()));
    ASSERT_TRUE(clock);
    // Filled inside the callback and checked after it, so that recording is over before a check is
    // made.
    double pausedClock = 0, pausedWall = 0, playedClock = 0, playedWall = 0;
    const double peak = RecordPeak("vektest", [&] {
        play.control->Pause();
        OAFilterState state;
        play.control->GetState(5000, &state);
        // The stream shows up on the sink once the renderer is paused.
        EXPECT_NE(Pactl({"list", "sink-inputs"}).out.find("vek"), std::string::npos);
        // Paused, the clock runs on the system's time.
        REFERENCE_TIME a = 0, b = 0;
        // The wall time starts before the first clock reading and ends after the second, so a
        // clock on system time cannot show more than it.
        const auto pauseBegin = std::chrono::steady_clock::now();
        clock->GetTime(&a);
        std::this_thread::sleep_for(200ms);
        clock->GetTime(&b);
        pausedWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - pauseBegin).count();
        pausedClock = static_cast<double>(b - a) / kSecond;
        // Running, it follows the audio played: the end comes when the tone has been played.
        clock->GetTime(&a);
        // Here the clock is read just before the wall time starts and again just after it ends.
        // Its span is therefore slightly the longer one, which the 0.05 s allowance below has to
        // cover.
        const auto begin = std::chrono::steady_clock::now();
        play.control->Run();
        EXPECT_TRUE(WaitForGraphEvent(play.graph.Get(), EC_COMPLETE, 10000));
        playedWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        clock->GetTime(&b);
        playedClock = static_cast<double>(b - a) / kSecond;
    });
    EXPECT_GE(pausedClock, 0.19);
    EXPECT_LE(pausedClock, pausedWall + 0.01);
    // The clock has counted the tone's 2 s, and never ran ahead of the wall clock.
    EXPECT_GE(playedClock, 1.9);
    EXPECT_LE(playedClock, playedWall + 0.05);
    EXPECT_GE(playedWall, 1.9);
    EXPECT_LT(playedWall, 4.0);
    // Only the level needs parec; the clock checks above count without it.
    if (peak < 0) GTEST_SKIP() << "parec is not available";
    EXPECT_NEAR(peak, 0.125, 0.02);
}

TEST_F(PulseServer, VolumeAppliesToWhatIsPlayed) {
    PlayingGraph play(mediatest::Sample("sine"));
    ASSERT_EQ(play.render, S_OK);
    ComPtr<IBasicAudio> audio;
    play.graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(audio.ReleaseAndGetAddressOf()));
    ASSERT_TRUE(audio);
    // Set through the graph's own IBasicAudio before playback starts, so the whole tone is
    // affected.
    ASSERT_EQ(audio->put_Volume(-600), S_OK); // half the amplitude
    const double peak = RecordPeak("vektest", [&] {
        play.control->Run();
        EXPECT_TRUE(WaitForGraphEvent(play.graph.Get(), EC_COMPLETE, 10000));
    });
    if (peak < 0) GTEST_SKIP() << "parec is not available";
    // -6 dB is a factor of about 0.501, and 0.125 * 0.501 is close to 0.0625. The tolerance is
    // narrow enough that the unchanged level of 0.125 fails.
    EXPECT_NEAR(peak, 0.0625, 0.015);
}

TEST_F(PulseServer, EverySinkIsADeviceThatPlaysToIt) {
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               reinterpret_cast<void**>(devices.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IEnumMoniker> list;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_AudioRendererCategory, list.ReleaseAndGetAddressOf(), 0), S_OK);
    std::map<std::wstring, std::wstring> paths; // friendly name -> DevicePath ("" when none)
    std::map<std::wstring, ComPtr<IMoniker>> monikers;
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        if (list->Next(1, moniker.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        ComPtr<IPropertyBag> bag;
        ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.ReleaseAndGetAddressOf())),
                  S_OK);
        VARIANT name, path;
        VariantInit(&name);
        VariantInit(&path);
        // Setting the type beforehand says that a string is wanted.
        name.vt = VT_BSTR;
        path.vt = VT_BSTR;
        ASSERT_EQ(bag->Read(L"FriendlyName", &name, nullptr), S_OK);
        // A missing path is a valid answer, so it is recorded as an empty string and not treated
        // as a failure.
        const bool hasPath = SUCCEEDED(bag->Read(L"DevicePath", &path, nullptr));
        paths[name.bstrVal] = hasPath ? path.bstrVal : L"";
        monikers[name.bstrVal] = moniker;
        // The maps hold their own copies of the strings by now, so the originals can go.
        VariantClear(&name);
        VariantClear(&path);
    }
    // Checked with count, because indexing a map with a missing name would add an empty entry.
    ASSERT_TRUE(paths.count(L"Default DirectSound Device"));
    ASSERT_TRUE(paths.count(L"Default WaveOut Device"));
    ASSERT_TRUE(paths.count(L"DirectSound: VekTest"));
    ASSERT_TRUE(paths.count(L"DirectSound: VekOther"));
    // The path is the server's sink name, not the description shown to the user.
    EXPECT_EQ(paths[L"DirectSound: VekOther"], L"vekother");

    // The device's display name, parsed back and bound, plays to its sink.
    LPOLESTR display = nullptr;
    // Goes from the moniker to text and back to a new moniker, the way a stored device choice
    // would be used, and binds that one.
    ASSERT_EQ(monikers[L"DirectSound: VekOther"]->GetDisplayName(nullptr, nullptr, &display), S_OK);
    ComPtr<IBindCtx> context;
    CreateBindCtx(0, context.ReleaseAndGetAddressOf());
    ComPtr<IMoniker> parsed;
    ULONG eaten = 0;
    ASSERT_EQ(MkParseDisplayName(context.Get(), display, &eaten, parsed.ReleaseAndGetAddressOf()), S_OK);
    CoTaskMemFree(display);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(parsed->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(renderer.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IGraphBuilder> graph = NewGraph();
    // Added before RenderFile, so that the graph finds a renderer to use for the sound.
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"DirectSound: VekOther"), S_OK);
    // Rendering uses the renderer already in the graph.
    ASSERT_EQ(graph->RenderFile(Wide(mediatest::Sample("sine")).c_str(), nullptr), S_OK);
    // A second renderer brought in by the graph would raise the count above three.
    EXPECT_EQ(GraphFilters(graph.Get()).size(), 3u);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    // Recorded from this sink's own monitor: sound sent to the other sink would leave the peak
    // near zero.
    const double other = RecordPeak("vekother", [&] {
        control->Run();
        EXPECT_TRUE(WaitForGraphEvent(graph.Get(), EC_COMPLETE, 10000));
        control->Stop();
    });
    if (other < 0) GTEST_SKIP() << "parec is not available";
    EXPECT_NEAR(other, 0.125, 0.02);
}

} // namespace
