#pragma once
// Child processes for the benchmark programs: the peer tools (ffmpeg,
// ffprobe) and the benchmark's own measuring children, with their output
// collected, and the figures read back from that output.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

struct ChildResult {
    int exitCode = -1;  // -1 also when the program could not start or did not exit by itself
    double seconds = 0; // spawn to exit
    std::string out;
    std::string err;
};

// Starts a program (looked up in PATH) with its input from /dev/null and its
// output and error to the given descriptors (-1: to /dev/null); its process
// id, or -1 when it cannot start.
inline pid_t SpawnChild(std::vector<std::string> args, int outFd, int errFd) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit code of a started child once it has ended; -1 when it did not exit by itself.
inline int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program with its input from /dev/null, collecting its standard
// output and error.
inline ChildResult RunChild(std::vector<std::string> args) {
    ChildResult result;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = SpawnChild(std::move(args), outPipe[1], errPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid >= 0) {
        // Both pipes are read together so that neither fills up.
        std::thread errReader([&] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0)
                result.err.append(buffer, static_cast<size_t>(n));
        });
        char buffer[4096];
        ssize_t n;
        while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, static_cast<size_t>(n));
        errReader.join();
        result.exitCode = WaitChild(pid);
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
}

// Runs a program with its output thrown away; its exit code, -1 when it cannot start.
inline int RunQuiet(std::vector<std::string> args) {
    const pid_t pid = SpawnChild(std::move(args), -1, -1);
    return pid < 0 ? -1 : WaitChild(pid);
}

// The number after `key` in text; negative when absent.
inline double ValueAfter(const std::string& text, const char* key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + std::strlen(key));
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The real time ffmpeg's -benchmark reports for its run (its start-up left
// out), given the arguments after "ffmpeg"; negative when ffmpeg fails.
inline double FfmpegBenchmarkSeconds(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-benchmark"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const ChildResult r = RunChild(std::move(args));
    return r.exitCode == 0 ? ValueAfter(r.err, "rtime=") : -1;
}

// The video frames ffprobe counts by decoding the first video stream, or -1.
inline long ProbeVideoFrames(const std::string& path) {
    const ChildResult r = RunChild({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    return r.exitCode == 0 ? std::atol(r.out.c_str()) : -1;
}

} // namespace bench
