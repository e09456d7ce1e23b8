/*
 * Supports tests that run programs as separate processes. A test creates a TempFolder, puts files
 * and program copies in it, builds a full environment with EnvironmentWith and passes it to Run,
 * which blocks until the child has ended and returns its output and exit state. The folder is
 * deleted with its object, so that object must outlive the programs using it.
 */
#pragma once
// Helpers for the helper-program tests: private folders, copies of programs,
// and running a program with an argument vector and an environment of our
// choosing, its output captured.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tooltest {

// Owns one uniquely named folder. Copying is disabled because two owners would both delete the
// same tree.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vek-tool-test-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer,
        // which then holds the real name.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload taking an error code reports failures without throwing, which a destructor
        // must not do.
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// A copy of an executable file (mode 0755), its folders made.
inline void CopyProgram(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
}

// The first executable of that name in PATH, or empty.
inline std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        // Empty PATH elements are skipped here, not taken as the current folder.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

inline std::string BinDir() {
    const char* bin = std::getenv("VEK_BIN_DIR");
    return bin ? bin : ".";
}

// This process's environment with some variables replaced or added.
inline std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Dropping the old entry before adding the new one leaves a single value per changed name.
        // An empty value keeps the variable set but empty; nothing here can remove one.
        if (!changes.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        env.push_back(name + "=" + value);
    return env;
}

// The defaults describe a program that never started. The exit code also stays −1 when a signal
// ended the program, so check started and exited first.
struct RunResult {
    bool started = false;
    bool exited = false; // ended by exit, not by a signal
    int exitCode = -1;
    int signal = 0;
    std::string out, err;
};

// Runs `argv` (argv[0] a path, or a name looked up in this process's PATH)
// with `env`, standard input closed to /dev/null, and waits for it.
inline RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    RunResult result;
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copies that dup2 makes at 1
    // and 2 do not carry the flag and stay open there.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // These arrays only point into argv and env, which outlive the spawn call, and both need a
    // closing null pointer.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    // argv must not be empty. A bare name is looked up in this process's PATH, even if env holds
    // another one.
    const std::string program = argv[0].find('/') == std::string::npos ? FindInPath(argv[0]) : argv[0];
    const int spawned = program.empty()
                            ? ENOENT
                            : posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write ends, or the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    if (spawned == 0) {
        result.started = true;
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int open = 2;
        // Both pipes are drained together. Reading one to its end first could block for good once
        // the child fills the other.
        while (open > 0) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[8192];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // poll ignores negative descriptors, so a finished pipe drops out while the
                    // other is still read.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        // Collects the child only after both pipes have ended, and tries again when a signal
        // interrupts the wait.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exited = WIFEXITED(status);
        result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    close(out[0]);
    close(err[0]);
    return result;
}

} // namespace tooltest
