// Runs of the player's benchmark in its quick mode leave no process and no
// folder of theirs behind: a run to its end, and runs interrupted or killed
// while their X and sound servers are up.
//
// Each run gets a temporary folder of its own (TMPDIR), which every process
// it starts inherits: a process whose environment names that folder is one
// of the run's, and the folder is where the run makes its own.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Bounds that only keep a broken run from hanging the suite.
constexpr int kPollUs = 20000;
constexpr int kWaitPolls = 30000; // ten minutes
constexpr int kGonePolls = 3000;  // one minute

// What can be read of `path`: a process that ends while its files under /proc
// are read gives an error part way, and then only what came before it.
std::string ReadAll(const fs::path& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buffer, size_t(got));
    }
    ::close(fd);
    return out;
}

// Live processes (not zombies) whose environment holds `entry`, with their command.
std::vector<std::string> ProcessesWith(const std::string& entry) {
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end || pid == ::getpid()) continue;
        const std::string base = "/proc/" + std::string(e->d_name);
        const std::string stat = ReadAll(base + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
        const std::string env = ReadAll(base + "/environ");
        bool has = false;
        for (size_t from = 0; from < env.size();) {
            size_t nul = env.find('\0', from);
            if (nul == std::string::npos) nul = env.size();
            has = has || env.compare(from, nul - from, entry) == 0;
            from = nul + 1;
        }
        if (!has) continue;
        std::string command = ReadAll(base + "/cmdline");
        for (char& c : command)
            if (c == '\0') c = ' ';
        found.push_back(std::string(e->d_name) + ": " + command);
    }
    ::closedir(proc);
    return found;
}

class BenchLeftovers : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir();
        if (pattern.empty() || pattern.back() != '/') pattern += '/';
        pattern += "vekbenchleft-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        tmp_ = root_ / "tmp";
        fs::create_directories(tmp_);
        log_ = root_ / "bench.log";
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void Start(const std::vector<std::string>& args) {
        const char* bin = std::getenv("VEK_BIN_DIR");
        std::vector<std::string> argv{std::string(bin ? bin : ".") + "/bench_vek"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0 && std::string(*e).rfind("VEK_BENCH_QUICK=", 0) != 0)
                env.emplace_back(*e);
        env.push_back(TmpEntry());
        env.push_back("VEK_BENCH_QUICK=1");
        std::vector<char*> argp, envp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_GT(pid_, 0);
    }
    // The bench's status once it ended (bounded), -1 when it did not.
    int Wait() {
        int status = 0;
        for (int i = 0; i < kWaitPolls; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            ::usleep(kPollUs);
        }
        return -1;
    }
    std::string TmpEntry() const { return "TMPDIR=" + tmp_.string(); }
    // The run's own folders in its temporary folder.
    std::vector<std::string> BenchFolders() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(tmp_))
            if (e.path().filename().string().rfind("vek-bench-", 0) == 0) found.push_back(e.path().string());
        return found;
    }
    bool SoundServerUp() const {
        for (const std::string& p : ProcessesWith(TmpEntry()))
            // The daemon itself, not the shell that looks for it first.
            if (p.find(": pulseaudio ") != std::string::npos) return true;
        return false;
    }

    fs::path root_, tmp_, log_;
    pid_t pid_ = -1;
};

TEST_F(BenchLeftovers, AQuickRunLeavesNoProcessAndNoFolder) {
    if (::system("command -v pulseaudio >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sound server to leave behind";
    ASSERT_NO_FATAL_FAILURE(Start({}));
    const int status = Wait();
    ASSERT_NE(status, -1) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(log_);
    const std::vector<std::string> processes = ProcessesWith(TmpEntry());
    EXPECT_TRUE(processes.empty()) << processes.front();
    const std::vector<std::string> folders = BenchFolders();
    EXPECT_TRUE(folders.empty()) << folders.front();
}

TEST_F(BenchLeftovers, AnInterruptedOrKilledRunLeavesNoProcessAndNoFolder) {
    if (::system("command -v pulseaudio >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sound server to leave behind";
    for (int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        ASSERT_NO_FATAL_FAILURE(Start({"--subtitles-quick"}));
        // Seen once is enough: a daemon that cannot take its socket at once
        // ends and is started again, and the kill may meet either.
        bool up = false;
        for (int i = 0; i < kWaitPolls && !(up = SoundServerUp()); ++i) ::usleep(kPollUs);
        ASSERT_TRUE(up) << ReadAll(log_);
        ASSERT_FALSE(BenchFolders().empty());
        ASSERT_EQ(::kill(pid_, signal), 0);
        ASSERT_NE(Wait(), -1);
        // What the run left is ended and removed once it is gone.
        std::vector<std::string> processes, folders;
        for (int i = 0; i < kGonePolls; ++i) {
            processes = ProcessesWith(TmpEntry());
            folders = BenchFolders();
            if (processes.empty() && folders.empty()) break;
            ::usleep(kPollUs);
        }
        EXPECT_TRUE(processes.empty()) << processes.front();
        EXPECT_TRUE(folders.empty()) << folders.front();
    }
}

} // namespace
