// The player with subtitles on screen, under a private X server and sound
// server, as a user meets it: a 1080p H.264 and AAC clip in MKV, played with
// and without a busy ASS track (two styles with outlines and shadows, a line
// that changes every half second, a caption above and a rotated sign), made at
// bench time. The two files alternate round by round; each round starts the
// player afresh, lets it settle and measures it while the subtitles change:
//   vek.subtitle_cpu.ratio_to_plain   CPU per second of playing with the track
//       over the same without it (medians);
//   vek.subtitle_cpu_per_s / vek.plain_cpu_per_s   the two;
//   vek.subtitle_av_lag_ms            the largest lag of a presented picture
//       behind the clock in a round (median over the rounds), from the
//       renderer's frame trace (VEK_TRACE_FRAMES); vek.subtitle_av_lag_worst_ms
//       the worst round; vek.plain_av_lag_ms the same without the track;
//   vek.subtitle_cpu.mpv_ratio_to_plain  mpv's own ratio on the same two files
//       (when mpv is installed), played the same way.
// A round fails when the player shows too few frames, or (with the track)
// never draws a subtitle picture.
//   bench_vek --subtitles [ROUNDS]    this part alone
//   bench_vek --subtitles-quick       a small clip, one round of each (a smoke
//       test that the figures come out); VEK_BENCH_QUICK=1 in the environment
//       asks for the same when the part runs with the rest of bench_vek
// Without either the part runs before the rest of bench_vek.
#include "bench/vek/VekSubtitleBench.h"

#include "bench/BenchLeftovers.h"
#include "bench/vek/VekProcesses.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace vek_subtitle_bench {

namespace fs = std::filesystem;

namespace {

using namespace vek_bench;

// Whether a child has ended, without reaping it (Stop still does).
bool Ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// The time of a mark, waiting for it while the process writing it runs.
std::optional<double> WaitMark(const fs::path& trace, const std::string& name, double timeout, pid_t pid) {
    const double until = Now() + timeout;
    while (Now() < until && !Ended(pid)) {
        std::ifstream in(trace);
        std::string mark;
        double when = 0;
        while (in >> mark >> when)
            if (mark == name) return when;
        Sleep(0.01);
    }
    return std::nullopt;
}

bool HasMark(const fs::path& trace, const std::string& name) {
    std::ifstream in(trace);
    std::string mark;
    double when = 0;
    while (in >> mark >> when)
        if (mark == name) return true;
    return false;
}

// User plus system CPU seconds of a process; negative when it is gone.
double CpuSeconds(pid_t pid) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string AssTime(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d.%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000 / 10);
    return text;
}

// A line at the bottom that changes every half second, a two-line caption at
// the top every second and a rotated, blurred sign that comes and goes.
std::string BusyScript(int seconds) {
    std::string s = "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
                    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                    "Style: Default,DejaVu Sans,64,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,"
                    "100,100,0,0,1,3,2,2,40,40,40,1\n"
                    "Style: Top,DejaVu Serif,56,&H0000FFFF,&H000000FF,&H00400000,&H80000000,1,1,0,0,100,"
                    "100,0,0,1,4,3,8,40,40,40,1\n\n[Events]\n"
                    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 0; i * 500 < seconds * 1000; ++i) {
        const int a = i * 500;
        s += "Dialogue: 0," + AssTime(a) + "," + AssTime(a + 500) + ",Default,,0,0,0,,Line " +
             std::to_string(i) + " of the busy track: {\\b1}bold{\\b0} and {\\i1}italic{\\i0} words\n";
        if (i % 2 == 0)
            s += "Dialogue: 0," + AssTime(a) + "," + AssTime(a + 1000) + ",Top,,0,0,0,,Top caption " +
                 std::to_string(i) + "\\Nsecond line\n";
        if (i % 4 == 1)
            s += "Dialogue: 1," + AssTime(a) + "," + AssTime(a + 1000) +
                 ",Default,,0,0,0,,{\\pos(400,500)\\frz12\\blur2\\c&H40C0FF&}Sign " + std::to_string(i) +
                 "\n";
    }
    return s;
}

struct Clip {
    int width = 1920, height = 1080, seconds = 24;
};

bool MakeMedia(const fs::path& dir, const Clip& clip, fs::path& plain, fs::path& subbed) {
    // each file alone in its folder: files side by side make the player offer the others
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "subbed");
    plain = dir / "plain" / "clip.mkv";
    subbed = dir / "subbed" / "clip.mkv";
    const std::string log = (dir / "ffmpeg.log").string();
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    if (Run({"ffmpeg",    "-v",
             "error",     "-y",
             "-f",        "lavfi",
             "-i",        "testsrc2=size=" + size + ":rate=30",
             "-f",        "lavfi",
             "-i",        "sine=frequency=440:sample_rate=48000",
             "-t",        std::to_string(clip.seconds),
             "-c:v",      "libx264",
             "-preset",   "veryfast",
             "-pix_fmt",  "yuv420p",
             "-c:a",      "aac",
             "-shortest", plain.string()},
            log) != 0)
        return false;
    const fs::path script = dir / "busy.ass";
    std::ofstream(script) << BusyScript(clip.seconds);
    return Run({"ffmpeg", "-v", "error", "-y", "-i", plain.string(), "-i", script.string(), "-map", "0",
                "-map", "1", "-c", "copy", "-c:s", "ass", subbed.string()},
               log) == 0;
}

struct Timing {
    double settle = 4.0;  // after the first frame, before measuring: the start is not what is measured
    double measure = 8.0; // seconds of play measured
    // share of the clip's 30 frames a second that must be shown while measured
    // (a player that cannot keep up drops below it); the quick run is a smoke
    // test, often under the sanitizers, and asks only for frames to come out
    double shownShare = 0.8;
};

struct Sample {
    bool ok = false;
    double cpuPerSecond = 0;
    double maxLagMs = 0;
};

// Plays a file in the player and measures it.
Sample PlayOnce(const fs::path& program, const fs::path& file, const fs::path& dir, const std::string& tag,
                const XServer& x, SoundServer& sound, const Timing& timing, bool expectSubtitles) {
    Sample sample;
    const fs::path home = dir / ("home-" + tag);
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path marks = dir / ("marks-" + tag), frames = dir / ("frames-" + tag);
    fs::remove(marks);
    fs::remove(frames);
    std::map<std::string, std::string> env = {{"HOME", home.string()},
                                              {"DISPLAY", x.display},
                                              {"QT_QPA_PLATFORM", "xcb"},
                                              {"VEK_TRACE_MARKS", marks.string()},
                                              {"VEK_TRACE_FRAMES", frames.string()}};
    env["XDG_RUNTIME_DIR"] = sound.running ? sound.env["XDG_RUNTIME_DIR"] : (home / "run").string();
    fs::create_directories(env["XDG_RUNTIME_DIR"]);
    // Under the sanitizers (the quick run in the test suite): the X keyboard
    // library hands strndup counted names without a terminating zero, which
    // strict string checks take for an overflow before the window opens.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan && *asan)
        env["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
    const std::string log = (dir / ("vek-" + tag + ".log")).string();
    const pid_t pid = Spawn({program.string(), file.string()}, env, log, program.parent_path().string());
    if (!WaitMark(marks, "video_frame_presented", 120, pid)) {
        std::fprintf(stderr, "%s: no frame was presented (the player ended, or 120 s went by; log %s)\n",
                     tag.c_str(), log.c_str());
        Stop(pid);
        return sample;
    }
    Sleep(timing.settle);
    const double c0 = CpuSeconds(pid), w0 = Now();
    Sleep(timing.measure);
    const double c1 = CpuSeconds(pid), w1 = Now();
    Stop(pid);
    if (c0 < 0 || c1 < 0) {
        std::fprintf(stderr, "%s: the player ended while measured (log %s)\n", tag.c_str(), log.c_str());
        return sample;
    }
    sample.cpuPerSecond = (c1 - c0) / (w1 - w0);

    // The frames shown while measured: their stream time lies in the window.
    std::ifstream in(frames);
    long long start = 0, stream = 0;
    std::vector<std::pair<long long, long long>> shown;
    while (in >> start >> stream)
        shown.emplace_back(start, stream);
    if (shown.empty()) {
        std::fprintf(stderr, "%s: no frame in the trace\n", tag.c_str());
        return sample;
    }
    const long long last = shown.back().second;
    const long long from = last - static_cast<long long>(timing.measure * 1e7);
    int counted = 0;
    for (const auto& [frameStart, at] : shown) {
        if (at < from) continue;
        ++counted;
        sample.maxLagMs = std::max(sample.maxLagMs, (at - frameStart) / 1e4);
    }
    if (counted < timing.measure * 30 * timing.shownShare) {
        std::fprintf(stderr, "%s: %d frames shown in %.1f s\n", tag.c_str(), counted, timing.measure);
        return sample;
    }
    if (expectSubtitles && !HasMark(marks, "subtitle_picture_drawn")) {
        std::fprintf(stderr, "%s: no subtitle picture was drawn\n", tag.c_str());
        return sample;
    }
    sample.ok = true;
    return sample;
}

// mpv's CPU per second on the same file, the same way (no frame trace).
std::optional<double> MpvOnce(const fs::path& file, const fs::path& dir, const XServer& x, SoundServer& sound,
                              const Timing& timing) {
    std::map<std::string, std::string> env = {{"DISPLAY", x.display}, {"HOME", (dir / "mpv-home").string()}};
    fs::create_directories(dir / "mpv-home");
    if (sound.running) env["XDG_RUNTIME_DIR"] = sound.env["XDG_RUNTIME_DIR"];
    const pid_t pid = Spawn({"mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=pulse", file.string()},
                            env, (dir / "mpv.log").string());
    if (pid <= 0) return std::nullopt;
    Sleep(timing.settle + 0.5);
    const double c0 = CpuSeconds(pid), w0 = Now();
    Sleep(timing.measure);
    const double c1 = CpuSeconds(pid), w1 = Now();
    Stop(pid);
    if (c0 < 0 || c1 < 0) return std::nullopt;
    return (c1 - c0) / (w1 - w0);
}

} // namespace

bool SubtitleBenchOnly(int argc, char** argv) {
    return argc > 1 &&
           (std::strcmp(argv[1], "--subtitles") == 0 || std::strcmp(argv[1], "--subtitles-quick") == 0);
}

int RunSubtitleBench(int argc, char** argv) {
    const char* quickEnv = std::getenv("VEK_BENCH_QUICK");
    const bool quick = (argc > 1 && std::strcmp(argv[1], "--subtitles-quick") == 0) ||
                       (quickEnv && std::strcmp(quickEnv, "0") != 0 && *quickEnv);
    const bool only = SubtitleBenchOnly(argc, argv);
    int rounds = quick ? 1 : 5;
    if (only && !quick && argc > 2) rounds = std::max(1, std::atoi(argv[2]));
    const fs::path program = fs::canonical("/proc/self/exe").parent_path() / "vek";
    if (!fs::exists(program)) {
        std::fprintf(stderr, "no player beside the benchmark (%s)\n", program.c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("vek-bench-subtitles-" + std::to_string(getpid()));
    fs::create_directories(dir);
    bench::Leftovers::Get().Folder(dir);
    // Removed after the X and sound servers below have stopped, whatever the outcome.
    struct Scratch {
        fs::path dir;
        ~Scratch() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } scratch{dir};
    Clip clip;
    Timing timing;
    if (quick) {
        clip = Clip{640, 360, 8};
        timing = Timing{1.5, 3.0, 0.1};
    }
    fs::path plain, subbed;
    if (!MakeMedia(dir, clip, plain, subbed)) {
        std::fprintf(stderr, "cannot make the clips with ffmpeg (%s)\n", (dir / "ffmpeg.log").c_str());
        return 1;
    }
    XServer x(dir, 141, {"-screen", "0", "1920x1080x24"});
    if (x.display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    SoundServer sound(dir);
    const bool mpv = !quick && Run({"sh", "-c", "command -v mpv"}, "/dev/null") == 0;

    std::vector<double> plainCpu, subCpu, plainLag, subLag, mpvPlain, mpvSub;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string n = std::to_string(round);
        const Sample p = PlayOnce(program, plain, dir, "plain" + n, x, sound, timing, false);
        const Sample s = PlayOnce(program, subbed, dir, "subbed" + n, x, sound, timing, true);
        if (!p.ok || !s.ok) {
            ++failures;
            continue;
        }
        plainCpu.push_back(p.cpuPerSecond);
        subCpu.push_back(s.cpuPerSecond);
        plainLag.push_back(p.maxLagMs);
        subLag.push_back(s.maxLagMs);
        if (mpv) {
            const auto mp = MpvOnce(plain, dir, x, sound, timing);
            const auto ms = MpvOnce(subbed, dir, x, sound, timing);
            if (mp && ms && *mp > 0) {
                mpvPlain.push_back(*mp);
                mpvSub.push_back(*ms);
            }
        }
    }
    if (subCpu.empty()) {
        std::fprintf(stderr, "no round measured\n");
        return 1;
    }
    const char* prefix = quick ? "vek.quick." : "vek.";
    std::printf("BENCH %ssubtitle_cpu.ratio_to_plain %.3f x\n", prefix, Median(subCpu) / Median(plainCpu));
    std::printf("BENCH %ssubtitle_cpu_per_s %.3f s/s\n", prefix, Median(subCpu));
    std::printf("BENCH %splain_cpu_per_s %.3f s/s\n", prefix, Median(plainCpu));
    std::printf("BENCH %ssubtitle_av_lag_ms %.1f ms\n", prefix, Median(subLag));
    std::printf("BENCH %ssubtitle_av_lag_worst_ms %.1f ms\n", prefix,
                *std::max_element(subLag.begin(), subLag.end()));
    std::printf("BENCH %splain_av_lag_ms %.1f ms\n", prefix, Median(plainLag));
    if (!mpvSub.empty())
        std::printf("BENCH %ssubtitle_cpu.mpv_ratio_to_plain %.3f x\n", prefix,
                    Median(mpvSub) / Median(mpvPlain));
    std::printf("BENCH %ssubtitle_rounds %zu\n", prefix, subCpu.size());
    return failures ? 1 : 0;
}

} // namespace vek_subtitle_bench
