#pragma once
// What a benchmark starts and makes is ended and removed however the
// benchmark ends: by itself, by a failure, interrupted or killed.
//
// Every process the benchmark starts goes into one process group, led by a
// watcher process forked at the start; the benchmark tells the watcher the
// folders it makes. The benchmark's own end (Finish) ends the group's
// processes and removes the folders; when the benchmark is gone without
// that (a signal, a kill), the watcher sees its end of a pipe close and does
// the same. Processes that leave the group by themselves (a daemon that
// starts a session of its own) are out of its reach: start servers in the
// foreground.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

class Leftovers {
public:
    // Starts the watcher on first use: call it at the start of main, before
    // any thread is started.
    static Leftovers& Get() {
        static Leftovers* leftovers = new Leftovers; // used until the very end
        return *leftovers;
    }

    // The group every started process joins (0: none, the watcher did not start).
    pid_t Group() const { return group_; }
    // Puts a process started with these attributes into the group.
    void Join(posix_spawnattr_t& attr) const {
        if (group_ <= 0) return;
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, group_);
    }
    // A folder to remove at the end, with all it holds.
    void Folder(const std::filesystem::path& folder) {
        folders_.push_back(folder);
        if (pipe_ >= 0) {
            const std::string line = folder.string() + "\n";
            [[maybe_unused]] const ssize_t n = ::write(pipe_, line.data(), line.size());
        }
    }
    // Ends every process of the group, removes the folders and lets the
    // watcher go. The benchmark's last step.
    void Finish() {
        EndGroup(group_, group_);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        RemoveFolders(folders_);
        folders_.clear();
        if (pipe_ >= 0) ::close(pipe_);
        pipe_ = -1;
        if (group_ > 0) ::waitpid(group_, nullptr, 0);
        group_ = 0;
    }

private:
    Leftovers() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t watcher = ::fork();
        if (watcher < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (watcher == 0) {
            ::close(fds[1]);
            Watch(fds[0]);
        }
        ::close(fds[0]);
        ::setpgid(watcher, watcher); // also done by the watcher: whichever runs first
        group_ = watcher;
        pipe_ = fds[1];
    }

    // The members of a process group but one.
    static std::vector<pid_t> Members(pid_t group, pid_t except) {
        std::vector<pid_t> members;
        DIR* proc = ::opendir("/proc");
        if (!proc) return members;
        while (const dirent* e = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end || pid == except) continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string text;
            std::getline(stat, text);
            // pid (name) state ppid pgrp ...: the name may hold anything but ends at the last ')'.
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            long ppid = 0, pgrp = 0;
            if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
            if (pgrp == group && state != 'Z') members.push_back(static_cast<pid_t>(pid));
        }
        ::closedir(proc);
        return members;
    }

    // SIGTERM to every member, SIGKILL to those still there after a grace.
    static void EndGroup(pid_t group, pid_t except) {
        if (group <= 0) return;
        std::vector<pid_t> members = Members(group, except);
        for (pid_t pid : members) ::kill(pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!members.empty() && std::chrono::steady_clock::now() < until) {
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            members = Members(group, except);
        }
        for (pid_t pid : members) ::kill(pid, SIGKILL);
    }

    static void RemoveFolders(const std::vector<std::filesystem::path>& folders) {
        for (const std::filesystem::path& folder : folders) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }

    // The watcher: reads the folders until the benchmark's end of the pipe
    // closes, then ends the group (but itself) and removes them.
    [[noreturn]] static void Watch(int fd) {
        ::setpgid(0, 0);
        // An interrupt from the terminal reaches the benchmark's group, not
        // this one; a signal meant for the benchmark must not end its cleaner.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(sig, SIG_IGN);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            // Holding the benchmark's output would keep its reader waiting.
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<std::filesystem::path> folders;
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
                folders.emplace_back(pending.substr(0, nl));
        }
        EndGroup(::getpid(), ::getpid());
        RemoveFolders(folders);
        ::_exit(0);
    }

    pid_t group_ = 0;
    int pipe_ = -1;
    std::vector<std::filesystem::path> folders_;
};

} // namespace bench
