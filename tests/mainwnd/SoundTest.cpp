// The window's media is heard: a private sound server with a silent sink as
// its default, the window plays bars and a tone, and the sink's monitor
// records what reached it. Built when the playback engine is in the tree;
// skipped without pulseaudio and its recorder.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "common/SpeakerMixer.h"
#include "dialogs/AudioEndpointVolumeCallback.h"
#include "engine/SuiteFilters.h"
#include "mainwnd/OpenMediaSrc.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace sound_test {

class SoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediatest::HaveProgram("pulseaudio") || !mediatest::HaveProgram("parec"))
            GTEST_SKIP() << "pulseaudio or parec is not installed";
        dir_ = mediatest::TempDir() + "/mainwnd-pulse";
        for (const std::string sub : {"", "/run", "/home", "/home/config"}) mkdir((dir_ + sub).c_str(), 0700);
        env_ = {"XDG_RUNTIME_DIR=" + dir_ + "/run", "PULSE_RUNTIME_PATH=" + dir_ + "/run/pulse",
                "HOME=" + dir_ + "/home", "XDG_CONFIG_HOME=" + dir_ + "/home/config",
                "PULSE_STATE_PATH=" + dir_ + "/state"};
        server_ = "unix:" + dir_ + "/native";
        pid_ = mediatest::Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                                 "--disallow-exit", "--log-target=stderr",
                                 "--load=module-null-sink sink_name=mainwndtest sink_properties=device.description=Main",
                                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir_ + "/native"},
                                env_, dir_ + "/server.log");
        if (pid_ <= 0) GTEST_SKIP() << "pulseaudio did not start";
        bool exited = false;
        const bool answered = mainwndtest::PumpUntilTrue(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    exited = true;
                }
                return exited ||
                       mediatest::Run({"pactl", "--server=" + server_, "info"}, env_).exitCode == 0;
            },
            15000);
        if (!answered || exited) {
            StopServer();
            GTEST_SKIP() << "pulseaudio did not answer";
        }
        setenv("PULSE_SERVER", server_.c_str(), 1);
    }
    void TearDown() override { StopServer(); }
    void StopServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        unsetenv("PULSE_SERVER");
    }

    std::string dir_, server_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
};

TEST_F(SoundServer, TheWindowOpensItsMixersAndFollowsTheSystemVolume) {
    mainwndtest::UseEnglishTexts();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    auto wnd = std::make_unique<mainwndtest::EngineMainWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    // The mixers and the volume watch are open once the window is created.
    ASSERT_TRUE(wnd->m_speakerMixer->m_bOpen);
    ASSERT_TRUE(wnd->m_waveMixer->m_bOpen);
    EXPECT_EQ(std::wstring(wnd->m_waveMixer->Caps().szPname), L"Main"); // the default sink's description
    EXPECT_EQ(wnd->m_waveMixer->Caps().cDestinations, 1u);
    EXPECT_NE(wnd->m_pEndpointVolume, nullptr);
    // Both mixers answer for the same sink.
    EXPECT_EQ(wnd->m_speakerMixer->ControlId(), wnd->m_waveMixer->ControlId());
    EXPECT_TRUE(wnd->SetWaveMixerVolume(30));
    EXPECT_EQ(wnd->GetMasterVolume(), 30);
    wnd->DestroyWindow();
    wnd.reset();
}

TEST_F(SoundServer, TheWindowsMediaReachesTheSoundOutput) {
    mainwndtest::UseEnglishTexts();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bSeekbarThumbnailImg = 0;
    const std::string path = mainwndtest::MakeBarsAndTone("mainwnd-sound.mp4", 20);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";

    const std::string raw = dir_ + "/heard.raw";
    const pid_t recorder =
        mediatest::Spawn({"parec", "--server=" + server_, "--device=mainwndtest.monitor", "--raw", "--format=s16le",
                          "--channels=1", "--rate=44100", "--latency-msec=20"},
                         env_, raw, dir_ + "/parec.log");
    ASSERT_GT(recorder, 0);

    auto wnd = std::make_unique<mainwndtest::EngineMainWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    // The skin makes the video window when it loads; without a skin the test does.
    if (!wnd->GetVideoWnd()->m_hWnd) {
        ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 320, 240}));
    }
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    ASSERT_TRUE(wnd->PostOpenToGraphThread(request));
    ASSERT_TRUE(mainwndtest::PumpUntil(wnd->openDone, 60000));
    ASSERT_EQ(wnd->openResult.load(), 0);
    CGraphMain* graph = wnd->GetGraph();
    // A second and a half of the tone played.
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return graph->GetCurrentPosition() > 15000000; }, 30000));
    wnd->DestroyWindow();
    wnd.reset();
    FreeFilterModules();

    kill(recorder, SIGTERM);
    int status = 0;
    waitpid(recorder, &status, 0);
    const std::vector<uint8_t> data = mediatest::ReadFile(raw);
    int peak = 0;
    for (size_t i = 0; i + 2 <= data.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &data[i], 2);
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    // The generated tone peaks at an eighth of full scale.
    EXPECT_GT(peak, 32768 / 32) << "nothing audible reached the sink (" << data.size() << " bytes recorded)";
}

// The tone of each piece of a recording, 20 ms each: 0 for silence, else its
// pitch in multiples of 400 Hz (the tones of MakeTimedMedia).
constexpr int kPieceMs = 20;
std::vector<int> TonePieces(const std::vector<uint8_t>& raw) {
    constexpr size_t kPiece = 882; // samples: 20 ms at 44,100 Hz
    std::vector<int> pieces;
    const size_t count = raw.size() / 2;
    for (size_t at = 0; at + kPiece <= count; at += kPiece) {
        double energy = 0;
        int crossings = 0;
        int16_t previous = 0;
        for (size_t i = 0; i < kPiece; ++i) {
            int16_t v;
            std::memcpy(&v, &raw[(at + i) * 2], 2);
            energy += static_cast<double>(v) * v;
            if (i > 0 && ((v >= 0) != (previous >= 0))) ++crossings;
            previous = v;
        }
        const double rms = std::sqrt(energy / kPiece);
        const double pitch = crossings / 2.0 / 0.02;
        pieces.push_back(rms < 1000 ? 0 : static_cast<int>(std::lround(pitch / 400.0)));
    }
    return pieces;
}

// The tones heard in turn; runs shorter than 60 ms (the edges between tones)
// are left out.
std::vector<int> ToneRuns(const std::vector<int>& pieces) {
    std::vector<int> runs;
    for (size_t i = 0; i < pieces.size();) {
        size_t j = i;
        while (j < pieces.size() && pieces[j] == pieces[i])
            ++j;
        if (j - i >= 3 && (runs.empty() || runs.back() != pieces[i])) runs.push_back(pieces[i]);
        i = j;
    }
    return runs;
}

// With Repeat Playlist on, a file played to its end is heard again from its
// start: after the tone of its last second comes that of its first second,
// then that of its second one, and the next pass follows the end at once
// (the silence between them is bounded generously for a loaded machine).
TEST_F(SoundServer, ARepeatedFileIsHeardAgainFromItsStart) {
    mainwndtest::UseEnglishTexts();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bSeekbarThumbnailImg = 0;
    g_setting.bUseRecentFilePosition = 0;
    g_setting.bRepeat = 1;
    // Key frames every second: a pass that went on from the last one before
    // the end would be heard from there.
    const std::string path = mainwndtest::MakeTimedMedia("sound-repeat.mp4", 3, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";

    const std::string raw = dir_ + "/repeat.raw";
    const pid_t recorder =
        mediatest::Spawn({"parec", "--server=" + server_, "--device=mainwndtest.monitor", "--raw",
                          "--format=s16le", "--channels=1", "--rate=44100", "--latency-msec=20"},
                         env_, raw, dir_ + "/parec-repeat.log");
    ASSERT_GT(recorder, 0);
    auto wnd = std::make_unique<mainwndtest::PlayerMainWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    if (!wnd->GetVideoWnd()->m_hWnd) {
        ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 320, 240}));
    }
    wnd->AddFileToPlaylist({vek::text::Utf8ToWide(path)});
    ASSERT_TRUE(wnd->PlayPlaylistItemAt(0));
    // Into the second pass and two seconds on.
    LONGLONG last = 0;
    bool wrapped = false;
    EXPECT_TRUE(mainwndtest::PumpUntilTrue(
        [&] {
            CGraphMain* graph = wnd->Graph();
            if (!graph || graph->GetPlaybackState() != PlaybackPlaying) return false;
            const LONGLONG now = graph->GetCurrentPosition();
            if (now + 5000000 < last) wrapped = true;
            last = now;
            return wrapped && now > 20000000;
        },
        90000))
        << "no second pass came";
    // What the sound server still holds reaches the sink.
    mainwndtest::PumpUntilTrue([] { return false; }, 2000);
    wnd->DestroyWindow();
    wnd.reset();
    FreeFilterModules();
    kill(recorder, SIGTERM);
    int status = 0;
    waitpid(recorder, &status, 0);

    const std::vector<int> pieces = TonePieces(mediatest::ReadFile(raw));
    const std::vector<int> runs = ToneRuns(pieces);
    std::vector<int> tones;
    for (int run : runs)
        if (run != 0) tones.push_back(run);
    std::string heard;
    for (int run : runs)
        heard += std::to_string(run) + " ";
    const auto end = std::find(tones.begin(), tones.end(), 3);
    ASSERT_NE(end, tones.end()) << "the end of the first pass was not heard: " << heard;
    ASSERT_GE(tones.end() - end, 3) << "the second pass was not heard: " << heard;
    EXPECT_EQ(*(end + 1), 1) << heard;
    EXPECT_EQ(*(end + 2), 2) << heard;
    // The silence from the last sound of the first pass to the first of the second.
    size_t lastOfEnd = 0;
    size_t firstOfNext = 0;
    bool seenEnd = false;
    for (size_t i = 0; i < pieces.size() && firstOfNext == 0; ++i) {
        if (pieces[i] == 3) {
            seenEnd = true;
            lastOfEnd = i;
        } else if (seenEnd && pieces[i] == 1) {
            firstOfNext = i;
        }
    }
    ASSERT_GT(firstOfNext, 0u) << heard;
    const size_t silenceMs =
        static_cast<size_t>(std::count(pieces.begin() + static_cast<std::ptrdiff_t>(lastOfEnd) + 1,
                                       pieces.begin() + static_cast<std::ptrdiff_t>(firstOfNext), 0) *
                            kPieceMs);
    EXPECT_LT(silenceMs, 1000u) << "silence between the passes: " << silenceMs << " ms; " << heard;
}

} // namespace sound_test

#endif // VEK_MAINWND_TEST_ENGINE
