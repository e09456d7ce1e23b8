// The player as a user meets it, under a private X server (Xvfb) and, when
// PulseAudio is installed, a private sound server with a null output:
//   vek.first_frame.ratio_to_ffmpeg   start of `vek FILE` to the first video
//       frame presented in its window, over the wall time of `ffmpeg` decoding
//       the first frame of the same file (same run, alternating, medians);
//   vek.first_frame_ms / vek.ffmpeg_first_frame_ms  the two times;
//   vek.peak_rss_mib                  peak resident memory after 10 s of playing;
//   vek.playback_cpu_per_realtime     CPU seconds per second of playback;
//   vek.handoff_ms                    a second start until the running window
//       has its command line.
// The times come from the program's timing marks (VEK_TRACE_MARKS), read on the
// same monotonic clock. The file is a generated 1080p H.264 and AAC clip.
//   bench_vek [FILE] [ROUNDS]
#include "bench/vek/VekSubtitleBench.h"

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

namespace fs = std::filesystem;

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Starts argv with the environment changed by `env` (NAME=value), output to `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& log, const std::string& cwd = {}) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!env.count(name)) envText.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Run(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = Spawn(argv, {}, log);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a process: SIGTERM, then SIGKILL after `grace` seconds.
void Stop(pid_t pid, double grace = 3) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const double until = Now() + grace;
    int status = 0;
    while (Now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        Sleep(0.05);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

bool Exited(pid_t pid, double timeout) {
    const double until = Now() + timeout;
    int status = 0;
    while (Now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        Sleep(0.02);
    }
    return false;
}

// The time of a mark in the trace file, waiting up to `timeout` seconds.
std::optional<double> WaitMark(const fs::path& trace, const std::string& name, double timeout) {
    const double until = Now() + timeout;
    while (Now() < until) {
        std::ifstream in(trace);
        std::string mark;
        double when = 0;
        while (in >> mark >> when)
            if (mark == name) return when;
        Sleep(0.005);
    }
    return std::nullopt;
}

// Resident peak (KiB) and CPU time (s) of a running process.
bool ProcessUse(pid_t pid, double& peakMib, double& cpuSeconds) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    peakMib = 0;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) peakMib = std::atof(line.c_str() + 6) / 1024.0;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return peakMib > 0;
}

// A private X server on a free display; empty when Xvfb cannot start.
struct XServer {
    pid_t pid = -1;
    std::string display;
    explicit XServer(const fs::path& dir) {
        for (int n = 91; n < 140 && display.empty(); ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(lock) || fs::exists(socket)) continue;
            pid = Spawn({"Xvfb", ":" + std::to_string(n), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {},
                        (dir / "xvfb.log").string());
            if (pid <= 0) return;
            // up when its socket appears; another server may have taken the number first
            const double until = Now() + 10;
            while (Now() < until && !fs::exists(socket) && !Exited(pid, 0.05)) {
            }
            if (fs::exists(socket) && kill(pid, 0) == 0) display = ":" + std::to_string(n);
            else pid = -1;
        }
    }
    ~XServer() { Stop(pid); }
};

// A private PulseAudio with a null sink, in its own runtime folder.
struct SoundServer {
    std::map<std::string, std::string> env;
    bool running = false;
    explicit SoundServer(const fs::path& dir) {
        if (Run({"sh", "-c", "command -v pulseaudio"}, "/dev/null") != 0) return;
        const fs::path runtime = dir / "pulse-runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        env = {{"XDG_RUNTIME_DIR", runtime.string()}, {"HOME", (dir / "pulse-home").string()}};
        fs::create_directories(dir / "pulse-home");
        const pid_t pid = Spawn({"pulseaudio", "--daemonize=yes", "-n", "--load=module-null-sink",
                                 "--load=module-native-protocol-unix", "--exit-idle-time=-1"},
                                env, (dir / "pulse.log").string());
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
        running = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~SoundServer() {
        if (!running) return;
        const pid_t pid = Spawn({"pulseaudio", "--kill"}, env, "/dev/null");
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
    }
};

} // namespace

int main(int argc, char** argv) {
    const int subtitles = vek_subtitle_bench::RunSubtitleBench(argc, argv);
    if (subtitles != 0 || vek_subtitle_bench::SubtitleBenchOnly(argc, argv)) return subtitles;
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path binDir = self.parent_path();
    const fs::path program = binDir / "vek";
    if (!fs::exists(program)) {
        std::fprintf(stderr, "no player beside the benchmark (%s)\n", program.c_str());
        return 1;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path dir = fs::temp_directory_path() / ("vek-bench-vek-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // each file alone in its folder: files side by side make the player ask
    // whether to add the similar ones to the playlist
    fs::create_directories(dir / "first");
    fs::create_directories(dir / "second");
    fs::path file = argc > 1 && *argv[1] ? fs::path(argv[1]) : dir / "first" / "clip.mp4";
    if (argc <= 1 || !*argv[1]) {
        if (Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f",
                 "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "14", "-c:v", "libx264",
                 "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file.string()},
                (dir / "ffmpeg.log").string()) != 0) {
            std::fprintf(stderr, "cannot make the clip with ffmpeg\n");
            return 1;
        }
    }
    fs::path second = dir / "second" / "clip.mp4";
    fs::copy_file(file, second, fs::copy_options::overwrite_existing);

    XServer x(dir);
    if (x.display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    SoundServer sound(dir);

    std::vector<double> ours, theirs, handoffs, peaks, cpus;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        // ffmpeg to its first decoded frame
        double t0 = Now();
        if (Run({"ffmpeg", "-v", "error", "-threads", "0", "-i", file.string(), "-frames:v", "1", "-f", "null",
                 "-"},
                (dir / "ffmpeg.log").string()) != 0) {
            std::fprintf(stderr, "ffmpeg cannot decode %s\n", file.c_str());
            return 1;
        }
        theirs.push_back((Now() - t0) * 1000);

        // the player, each round in a fresh home
        const fs::path home = dir / ("home" + std::to_string(round));
        fs::create_directories(home);
        const fs::path trace = dir / ("trace" + std::to_string(round));
        std::map<std::string, std::string> env = {{"HOME", home.string()},
                                                  {"DISPLAY", x.display},
                                                  {"QT_QPA_PLATFORM", "xcb"},
                                                  {"VEK_TRACE_MARKS", trace.string()}};
        if (sound.running) env["XDG_RUNTIME_DIR"] = sound.env["XDG_RUNTIME_DIR"];
        else env["XDG_RUNTIME_DIR"] = (home / "run").string();
        fs::create_directories(env["XDG_RUNTIME_DIR"]);
        const std::string log = (dir / ("vek" + std::to_string(round) + ".log")).string();
        t0 = Now();
        const pid_t pid = Spawn({program.string(), file.string()}, env, log, binDir.string());
        const std::optional<double> frame = WaitMark(trace, "video_frame_presented", 60);
        if (!frame) {
            std::fprintf(stderr, "round %d: no frame was presented within 60 s (log %s)\n", round, log.c_str());
            ++failures;
            Stop(pid);
            continue;
        }
        ours.push_back((*frame - t0) * 1000);

        // a second start hands its file to this window and leaves
        const double h0 = Now();
        const pid_t next = Spawn({program.string(), second.string()}, env, log, binDir.string());
        const std::optional<double> handed = WaitMark(trace, "command_line_received", 30);
        if (handed) handoffs.push_back((*handed - h0) * 1000);
        else {
            std::fprintf(stderr, "round %d: the running window never got the second command line\n", round);
            ++failures;
        }
        if (!Exited(next, 15)) {
            std::fprintf(stderr, "round %d: the second start did not leave\n", round);
            ++failures;
            Stop(next);
        }

        if (round == 0) {
            // memory and CPU over 10 s of playing the second file
            double peak = 0, cpuStart = 0, cpuEnd = 0;
            ProcessUse(pid, peak, cpuStart);
            const double w0 = Now();
            Sleep(10);
            if (ProcessUse(pid, peak, cpuEnd)) {
                peaks.push_back(peak);
                cpus.push_back((cpuEnd - cpuStart) / (Now() - w0));
            }
        }
        Stop(pid);
    }

    if (ours.empty()) return 1;
    std::printf("BENCH vek.first_frame_ms %.1f ms\n", Median(ours));
    std::printf("BENCH vek.ffmpeg_first_frame_ms %.1f ms\n", Median(theirs));
    std::printf("BENCH vek.first_frame.ratio_to_ffmpeg %.2f x\n", Median(ours) / Median(theirs));
    if (!handoffs.empty()) std::printf("BENCH vek.handoff_ms %.1f ms\n", Median(handoffs));
    if (!peaks.empty()) std::printf("BENCH vek.peak_rss_mib %.1f MiB\n", Median(peaks));
    if (!cpus.empty()) std::printf("BENCH vek.playback_cpu_per_realtime %.3f s/s\n", Median(cpus));
    std::printf("BENCH vek.sound_server %d\n", sound.running ? 1 : 0);
    std::error_code ec;
    if (!failures) fs::remove_all(dir, ec);
    return failures ? 1 : 0;
}
