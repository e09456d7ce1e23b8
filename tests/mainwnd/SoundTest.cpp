// The window's media is heard: a private sound server with a silent sink as
// its default, the window plays bars and a tone, and the sink's monitor
// records what reached it. Built when the playback engine is in the tree;
// skipped without pulseaudio and its recorder.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "common/SpeakerMixer.h"
#include "dialogs/AudioEndpointVolumeCallback.h"
#include "engine/SuiteFilters.h"
#include "lang/ResourceIds.h"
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
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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
    // The player's window on the headless backend, with nothing that would
    // ask or show anything besides the media.
    static void PlainPlayerSettings() {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bUseRecentFilePosition = 0;
    }
    // Records what reaches the sink into `name` in the server's folder: 16-bit
    // mono at 44,100 Hz.
    pid_t StartRecording(const std::string& name) {
        return mediatest::Spawn({"parec", "--server=" + server_, "--device=mainwndtest.monitor", "--raw",
                                 "--format=s16le", "--channels=1", "--rate=44100", "--latency-msec=20"},
                                env_, dir_ + "/" + name, dir_ + "/parec-" + name + ".log");
    }
    std::vector<uint8_t> StopRecording(pid_t recorder, const std::string& name) {
        kill(recorder, SIGTERM);
        int status = 0;
        waitpid(recorder, &status, 0);
        return mediatest::ReadFile(dir_ + "/" + name);
    }
    // A player window with its video window.
    static std::unique_ptr<mainwndtest::PlayerMainWnd> MakePlayerWindow() {
        auto wnd = std::make_unique<mainwndtest::PlayerMainWnd>();
        if (!wnd->CreateMainWindow()) return nullptr;
        if (!wnd->GetVideoWnd()->m_hWnd &&
            !wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 320, 240}))
            return nullptr;
        return wnd;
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
    PlainPlayerSettings();
    g_setting.bRepeat = 1;
    // Key frames every second: a pass that went on from the last one before
    // the end would be heard from there.
    const std::string path = mainwndtest::MakeTimedMedia("sound-repeat.mp4", 3, 25);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";

    const pid_t recorder = StartRecording("repeat.raw");
    ASSERT_GT(recorder, 0);
    auto wnd = MakePlayerWindow();
    ASSERT_TRUE(wnd);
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

    const std::vector<int> pieces = TonePieces(StopRecording(recorder, "repeat.raw"));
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

// Media with two sound tracks that tell each other apart: the picture of
// MakeTimedMedia, a 400 Hz tone in the first track and a 1200 Hz tone in the
// second; H.264 and two AAC tracks in Matroska, dated a while back.
std::string MakeTwoTrackMedia(const std::string& name, int seconds) {
    const std::string length = std::to_string(seconds);
    const std::string path = mediatest::MakeMedia(
        name, {"-f", "lavfi", "-i",
               "color=c=black:size=160x120:rate=25:duration=" + length +
                   ",geq=lum='if(lt(X,W/2),40+7*floor(T),40+8*mod(N,25))':cb=128:cr=128",
               "-f", "lavfi", "-i", "aevalsrc='0.3*sin(2*PI*400*t)':s=44100:d=" + length, "-f", "lavfi", "-i",
               "aevalsrc='0.3*sin(2*PI*1200*t)':s=44100:d=" + length, "-map", "0:v", "-map", "1:a", "-map",
               "2:a", "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
               "-shortest"});
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    return path;
}

// The audio-stream menu switches the sound to the other track while the
// media plays, and back while it is paused: each time the chosen track is
// heard soon after (playing) or once play goes on (paused), and the position
// goes on from where it was, without a jump.
TEST_F(SoundServer, TheChosenSoundTrackIsHeardAfterASwitch) {
    PlainPlayerSettings();
    const std::string path = MakeTwoTrackMedia("sound-tracks.mp4", 30);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";

    const pid_t recorder = StartRecording("tracks.raw");
    ASSERT_GT(recorder, 0);
    auto wnd = MakePlayerWindow();
    ASSERT_TRUE(wnd);
    wnd->AddFileToPlaylist({vek::text::Utf8ToWide(path)});
    ASSERT_TRUE(wnd->PlayPlaylistItemAt(0));
    constexpr LONGLONG kSecond = 10000000;
    auto position = [&] { return wnd->Graph() ? wnd->Graph()->GetCurrentPosition() : 0; };
    auto state = [&] { return wnd->Graph() ? wnd->Graph()->GetPlaybackState() : PlaybackClosed; };
    // Plays on until `until`, watching that the position neither goes back
    // nor leaps.
    int jumps = 0;
    auto playOn = [&](LONGLONG until) {
        LONGLONG last = position();
        return mainwndtest::PumpUntilTrue(
            [&] {
                const LONGLONG now = position();
                if (now < last - kSecond / 25 || now > last + kSecond / 2) ++jumps;
                last = now;
                return now >= until;
            },
            30000);
    };
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return state() == PlaybackPlaying; }, 60000));
    ASSERT_TRUE(playOn(2 * kSecond));

    // The second track, chosen while playing.
    const LONGLONG switchedAt = position();
    wnd->SendMessage(WM_COMMAND, 50201, 0);
    EXPECT_TRUE(playOn(switchedAt + 3 * kSecond));

    // The first track, chosen while paused; play goes on from the same spot.
    wnd->SendMessage(WM_COMMAND, ID_PLAYPAUSE, 0);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return state() == PlaybackPaused; }, 10000));
    mainwndtest::PumpUntilTrue([] { return false; }, 300);
    const LONGLONG pausedAt = position();
    wnd->SendMessage(WM_COMMAND, 50200, 0);
    mainwndtest::PumpUntilTrue([] { return false; }, 300);
    EXPECT_EQ(state(), PlaybackPaused);
    wnd->SendMessage(WM_COMMAND, ID_PLAYPAUSE, 0);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return state() == PlaybackPlaying; }, 10000));
    const LONGLONG resumedAt = position();
    EXPECT_GE(resumedAt, pausedAt - kSecond / 25);
    EXPECT_LT(resumedAt, pausedAt + kSecond / 2);
    EXPECT_TRUE(playOn(pausedAt + 3 * kSecond));
    EXPECT_EQ(jumps, 0) << "the position jumped";
    // What the sound server still holds reaches the sink.
    mainwndtest::PumpUntilTrue([] { return false; }, 1000);
    wnd->DestroyWindow();
    wnd.reset();
    FreeFilterModules();

    const std::vector<int> pieces = TonePieces(StopRecording(recorder, "tracks.raw"));
    std::string heard;
    for (int run : ToneRuns(pieces))
        heard += std::to_string(run) + " ";
    // The tones in turn with how long each sounded: 1 is the first track's
    // 400 Hz, 3 the second's 1200 Hz.
    std::vector<std::pair<int, int>> tones; // tone, milliseconds
    for (int piece : pieces) {
        if (piece == 0) continue;
        if (tones.empty() || tones.back().first != piece) tones.push_back({piece, 0});
        tones.back().second += kPieceMs;
    }
    // Edges between tones and the decoders' first frames are short pieces of
    // other pitches: only what lasted a while counts.
    tones.erase(std::remove_if(tones.begin(), tones.end(), [](const auto& t) { return t.second < 200; }),
                tones.end());
    for (size_t i = 1; i < tones.size();) {
        if (tones[i].first == tones[i - 1].first) {
            tones[i - 1].second += tones[i].second;
            tones.erase(tones.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    ASSERT_EQ(tones.size(), 3u) << heard;
    EXPECT_EQ(tones[0].first, 1) << heard;
    EXPECT_EQ(tones[1].first, 3) << heard;
    EXPECT_EQ(tones[2].first, 1) << heard;
    // Three seconds played after each switch: most of them in the new track.
    EXPECT_GE(tones[1].second, 1500) << heard;
    EXPECT_GE(tones[2].second, 1500) << heard;
    // No silence on the way from one track to the other while playing.
    size_t lastFirst = 0, firstSecond = 0;
    for (size_t i = 0; i < pieces.size() && !firstSecond; ++i) {
        if (pieces[i] == 1) lastFirst = i;
        if (pieces[i] == 3 && lastFirst && i + 10 < pieces.size() &&
            std::count(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                       pieces.begin() + static_cast<std::ptrdiff_t>(i + 10), 3) == 10)
            firstSecond = i;
    }
    ASSERT_GT(firstSecond, 0u) << heard;
    const auto silent = std::count(pieces.begin() + static_cast<std::ptrdiff_t>(lastFirst),
                                   pieces.begin() + static_cast<std::ptrdiff_t>(firstSecond), 0);
    EXPECT_LT(silent * kPieceMs, 500) << heard;
}

} // namespace sound_test

#endif // VEK_MAINWND_TEST_ENGINE
