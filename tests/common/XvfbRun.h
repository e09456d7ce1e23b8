#pragma once
// Tests that need a real X server: run on one when the program has one, else
// run the one test again on a private Xvfb.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vektest {

// Whether this program runs on an X server (the xcb platform): stacking,
// screens and pictures put on X windows are only real there.
inline bool OnXServer() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return std::getenv("DISPLAY") && platform && std::string(platform) == "xcb";
}

// Runs one test of this program on a private Xvfb with the xcb platform and
// a screen of `screen` (width x height x depth): its exit status, or nothing
// when no Xvfb could be started.
inline std::optional<int> RunUnderXvfb(const std::string& test, const std::string& screen = "640x480x24") {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return std::nullopt;
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> xArgs{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> xArgv;
    for (auto& a : xArgs)
        xArgv.push_back(a.data());
    xArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = -1;
    const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, xArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string display;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (spawned == 0 && poll(&wait, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    std::optional<int> status;
    if (spawned == 0 && !display.empty()) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            // The X keyboard library copies names with strndup past their
            // end, which strict string checks take for an overflow.
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":strict_string_checks=0";
            // The one test runs whole in the child, whatever shard this is.
            bool drop = false;
            for (const char* name : {"DISPLAY=", "QT_QPA_PLATFORM=", "GTEST_SHARD_INDEX=",
                                     "GTEST_TOTAL_SHARDS=", "GTEST_SHARD_STATUS_FILE=", "GTEST_OUTPUT="})
                drop = drop || entry.rfind(name, 0) == 0;
            if (!drop) env.push_back(entry);
        }
        env.push_back("DISPLAY=:" + display);
        env.push_back("QT_QPA_PLATFORM=xcb");
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=" + test;
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t child = -1;
        if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) == 0) {
            int raw = 0;
            if (waitpid(child, &raw, 0) == child)
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
    }
    if (spawned == 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}

} // namespace vektest
