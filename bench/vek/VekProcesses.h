#pragma once
// What both parts of bench_vek start and stop: the players and tools (each a
// child of the benchmark, in its leftover group), a private X server and a
// private PulseAudio with a null output.

#include "bench/BenchLeftovers.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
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

namespace vek_bench {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

inline double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

inline void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Starts argv with the environment changed by `env` (NAME=value), output to `log`.
inline pid_t Spawn(const std::vector<std::string>& argv, const Env& env, const std::string& log,
                   const std::string& cwd = {}) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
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
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    bench::Leftovers::Get().Join(attr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs argv to its end; its exit code, -1 when it could not start or did not exit by itself.
inline int Run(const std::vector<std::string>& argv, const std::string& log, const Env& env = {}) {
    const pid_t pid = Spawn(argv, env, log);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool Exited(pid_t pid, double timeout) {
    const double until = Now() + timeout;
    int status = 0;
    while (Now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        Sleep(0.02);
    }
    return false;
}

// Ends a process: SIGTERM, then SIGKILL after `grace` seconds.
inline void Stop(pid_t pid, double grace = 5) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (Exited(pid, grace)) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A private X server on a free display numbered from `first` (49 tried);
// empty display when Xvfb cannot start.
struct XServer {
    pid_t pid = -1;
    std::string display;
    XServer(const fs::path& dir, int first, const std::vector<std::string>& screenArgs) {
        for (int n = first; n < first + 49 && display.empty(); ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists(socket)) continue;
            std::vector<std::string> argv{"Xvfb", ":" + std::to_string(n)};
            argv.insert(argv.end(), screenArgs.begin(), screenArgs.end());
            argv.insert(argv.end(), {"-nolisten", "tcp"});
            pid = Spawn(argv, {}, (dir / "xvfb.log").string());
            if (pid <= 0) return;
            // up when its socket appears; another server may have taken the number first
            const double until = Now() + 10;
            while (Now() < until && !fs::exists(socket) && !Exited(pid, 0.05)) {
            }
            if (fs::exists(socket) && kill(pid, 0) == 0)
                display = ":" + std::to_string(n);
            else
                pid = -1;
        }
    }
    ~XServer() { Stop(pid); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
};

// A private PulseAudio with a null sink, in its own runtime folder. It runs
// in the foreground, a child of the benchmark that ends with it (a daemon
// would leave the benchmark's process group and outlive a failed run).
struct SoundServer {
    Env env;
    pid_t pid = -1;
    bool running = false;
    explicit SoundServer(const fs::path& dir) {
        if (Run({"sh", "-c", "command -v pulseaudio"}, "/dev/null") != 0) return;
        const fs::path runtime = dir / "pulse-runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(dir / "pulse-home");
        env = {{"XDG_RUNTIME_DIR", runtime.string()}, {"HOME", (dir / "pulse-home").string()}};
        pid = Spawn({"pulseaudio", "--daemonize=no", "-n", "--load=module-null-sink",
                     "--load=module-native-protocol-unix", "--exit-idle-time=-1"},
                    env, (dir / "pulse.log").string());
        if (pid <= 0) return;
        // up when its socket appears
        const double until = Now() + 10;
        bool gone = false;
        while (Now() < until && !running && !gone) {
            running = fs::exists(runtime / "pulse" / "native");
            gone = !running && Exited(pid, 0.05);
        }
        if (!running) {
            if (!gone) Stop(pid);
            pid = -1;
        }
    }
    ~SoundServer() { Stop(pid); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
};

} // namespace vek_bench
