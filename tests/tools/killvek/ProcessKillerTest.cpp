// The terminator against real processes: copies of a sleeping program under
// names made for this test run, so that nothing else of the user is touched.

#include "tools/killvek/ProcessKiller.h"
#include "tests/tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "platform/core/Files.h"

using tooltest::TempFolder;

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Started as a copy of this test program under a name of its own (see
// NeverEndsItself), the program ends the processes of its own name in
// process and leaves with 42, which it reaches only when it did not end
// itself.
const bool kSelfTestChild = [] {
    if (!std::getenv("VEK_KILLVEK_SELF_CHILD")) return false;
    char link[4096];
    const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0) std::_Exit(3);
    const std::string path(link, static_cast<size_t>(n));
    killvek::KillProcessesByName(vek::PathFromNative(Upper(path.substr(path.rfind('/') + 1))));
    std::_Exit(42);
}();

// A sleeping child under a given executable name.
class Sleeper {
public:
    Sleeper(const std::string& program, uid_t asUser = static_cast<uid_t>(-1)) {
        if (asUser == static_cast<uid_t>(-1)) {
            char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("300"), nullptr};
            if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, args, environ) != 0) pid_ = -1;
        } else {
            pid_ = fork();
            if (pid_ == 0) {
                // Only async-signal-safe calls between fork and exec.
                if (setgroups(0, nullptr) == 0 && setgid(asUser) == 0 && setuid(asUser) == 0) {
                    char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("300"), nullptr};
                    execv(program.c_str(), args);
                }
                _exit(127);
            }
        }
    }
    ~Sleeper() {
        if (Running()) kill(pid_, SIGKILL);
        Reap(std::chrono::seconds(10));
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    bool Started() const { return pid_ > 0; }
    bool Running() {
        if (pid_ <= 0 || reaped_) return false;
        const pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) reaped_ = true;
        return r == 0;
    }
    // Waits (bounded) for the child to end; true when it was killed by SIGKILL.
    bool EndedByKill(std::chrono::seconds bound = std::chrono::seconds(10)) {
        Reap(bound);
        return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
    }
    // Whether it has started running its program (its executable is the copy).
    bool WaitUntilExecuted(const std::string& program) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            char link[4096];
            const ssize_t n =
                readlink(("/proc/" + std::to_string(pid_) + "/exe").c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, static_cast<size_t>(n)) == program) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    void Reap(std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (pid_ > 0 && !reaped_ && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                reaped_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

class KillVekTest : public ::testing::Test {
protected:
    void SetUp() override {
        sleepProgram = tooltest::FindInPath("sleep");
        ASSERT_FALSE(sleepProgram.empty());
        // A name no other process of this user has.
        name = "vekkilltest" + std::to_string(getpid());
    }
    // A copy of the sleeping program, by file name, in its own folder.
    std::string Copy(const std::string& fileName) {
        const std::string path = work / (std::to_string(copies++) + "/" + fileName);
        tooltest::CopyProgram(sleepProgram, path);
        chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
        return path;
    }
    tooltest::RunResult RunKillVek(const std::vector<std::string>& arguments, std::string program = {}) {
        if (program.empty()) program = tooltest::BinDir() + "/killvek";
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return tooltest::Run(argv, tooltest::EnvironmentWith({{"LD_LIBRARY_PATH", tooltest::BinDir()}}));
    }

    TempFolder work;
    std::string sleepProgram, name;
    int copies = 0;
};

} // namespace

// Every process whose executable name is the text without regard to case
// ends; one whose name differs by a character, or only shares a prefix, stays.
TEST_F(KillVekTest, EndsEveryProcessOfTheNameInAnyCase) {
    for (const std::string& query : {Upper(name), name}) {
        SCOPED_TRACE(query);
        const std::string mixed = "VekKillTest" + std::to_string(getpid());
        const std::string matching[] = {Copy(name), Copy(Upper(name)), Copy(mixed)};
        const std::string other[] = {Copy(name + "x"), Copy(name + ".exe"), Copy("x" + name)};
        std::vector<std::unique_ptr<Sleeper>> targets, bystanders;
        for (const std::string& p : matching)
            targets.push_back(std::make_unique<Sleeper>(p));
        for (const std::string& p : other)
            bystanders.push_back(std::make_unique<Sleeper>(p));
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(targets[i]->WaitUntilExecuted(matching[i]));
            ASSERT_TRUE(bystanders[i]->WaitUntilExecuted(other[i]));
        }

        const auto run = RunKillVek({query});
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        for (auto& t : targets)
            EXPECT_TRUE(t->EndedByKill());
        for (auto& b : bystanders)
            EXPECT_TRUE(b->Running());
    }
}

// The text is one whole file name: a folder, quotes, extra blanks or a second
// word match nothing.
TEST_F(KillVekTest, TheTextMustBeTheBareFileName) {
    const std::string program = Copy(name);
    Sleeper target(program);
    ASSERT_TRUE(target.WaitUntilExecuted(program));
    const std::vector<std::vector<std::string>> commandLines = {
        {program}, {"\"" + name + "\""}, {name + " "}, {" " + name}, {name, "other"}, {name.substr(0, 5)}};
    for (const auto& arguments : commandLines) {
        const auto run = RunKillVek(arguments);
        EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_TRUE(target.Running());
}

// This process's environment without a display: the program cannot show a box.
std::vector<std::string> WithoutDisplay(std::vector<std::string> env) {
    std::erase_if(env, [](const std::string& entry) {
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="})
            if (entry.rfind(name, 0) == 0) return true;
        return false;
    });
    return env;
}

// A private X server for the message box, or none without Xvfb and xdotool.
struct XServer {
    pid_t pid = -1;
    std::string display;
    XServer() {
        if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd", fd,          "-screen",
                                      "0",    "640x480x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number once it takes connections.
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && poll(&wait, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(fds[0]);
    }
    ~XServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Runs xdotool on this server: its exit code.
    int XdoTool(const std::string& arguments) const {
        return std::system(
            ("DISPLAY=:" + display + " timeout 120 xdotool " + arguments + " >/dev/null 2>&1").c_str());
    }
};

TEST_F(KillVekTest, WithoutACommandLineItShowsTheUsageAndTouchesNothing) {
    const std::string program = Copy(name);
    Sleeper target(program);
    ASSERT_TRUE(target.WaitUntilExecuted(program));
    const std::string usage = "kILLvEK v1.0 \n\n\nUsage : kILLvEK.exe [PROCESS NAME TO KILL]\n\n"
                              "     eg) kILLvEK.exe VEK.EXE \n";
    // Without a desktop the usage goes to the standard error stream.
    {
        const auto run = tooltest::Run(
            {tooltest::BinDir() + "/killvek"},
            WithoutDisplay(tooltest::EnvironmentWith({{"LD_LIBRARY_PATH", tooltest::BinDir()}})));
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(target.Running());
    }
    // On a desktop it is a message box named "kILLvEK", which OK closes.
    XServer x;
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb or xdotool";
    TempFolder runtime; // the desktop session's own folder, as Qt wants it
    chmod(runtime.Path().c_str(), 0700);
    tooltest::RunResult run;
    std::thread box([&] {
        std::string asan = "detect_leaks=1:abort_on_error=1";
        // The X keyboard library copies names with strndup past their end,
        // which strict string checks take for an overflow.
        if (const char* given = std::getenv("ASAN_OPTIONS"))
            asan = std::string(given) + ":strict_string_checks=0";
        run = tooltest::Run({tooltest::BinDir() + "/killvek"},
                            tooltest::EnvironmentWith({{"LD_LIBRARY_PATH", tooltest::BinDir()},
                                                       {"DISPLAY", ":" + x.display},
                                                       {"QT_QPA_PLATFORM", "xcb"},
                                                       {"XDG_RUNTIME_DIR", runtime.Path()},
                                                       {"ASAN_OPTIONS", asan}}));
    });
    const int found = x.XdoTool("search --sync --onlyvisible --name '^kILLvEK$'");
    EXPECT_EQ(found, 0) << "the usage box comes up";
    // OK is the box's default button: Return with the pointer over the box.
    x.XdoTool("search --onlyvisible --name '^kILLvEK$' mousemove --window %1 20 20 key Return");
    box.join();
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "") << "the box, not the error stream";
    EXPECT_TRUE(target.Running());
}

// Named after itself it ends the other processes of its name, never itself.
TEST_F(KillVekTest, NeverEndsItself) {
    const std::string self = work / ("own/" + name);
    tooltest::CopyProgram(tooltest::BinDir() + "/killvek", self);
    const std::string program = Copy(name);
    Sleeper other(program);
    ASSERT_TRUE(other.WaitUntilExecuted(program));
    const auto run = RunKillVek({Upper(name)}, self);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(other.EndedByKill());

    // Ending itself would look like a normal end from outside: the copy of
    // this program tells by its exit code.
    const std::string child = work / ("child/" + name + "c");
    tooltest::CopyProgram("/proc/self/exe", child);
    const std::string sibling = Copy(name + "c");
    Sleeper brother(sibling);
    ASSERT_TRUE(brother.WaitUntilExecuted(sibling));
    const auto inProcess =
        tooltest::Run({child}, tooltest::EnvironmentWith({{"VEK_KILLVEK_SELF_CHILD", "1"},
                                                          {"LD_LIBRARY_PATH", tooltest::BinDir()}}));
    EXPECT_EQ(inProcess.exitCode, 42) << inProcess.err;
    EXPECT_TRUE(brother.EndedByKill());
}

// Another user's process of the name stays, the user's own still end. Needs
// the right to start a process as another user.
TEST_F(KillVekTest, LeavesOtherUsersProcessesAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
    chmod(work.Path().c_str(), 0755);
    const uid_t nobody = 65534;
    const std::string theirs = Copy(name), ours = Copy(Upper(name));
    Sleeper foreign(theirs, nobody);
    Sleeper own(ours);
    ASSERT_TRUE(foreign.WaitUntilExecuted(theirs));
    ASSERT_TRUE(own.WaitUntilExecuted(ours));
    EXPECT_EQ(RunKillVek({name}).exitCode, 0);
    EXPECT_TRUE(own.EndedByKill());
    EXPECT_TRUE(foreign.Running());
}

TEST(KillVekCommandLine, JoinsTheArgumentsAsTyped) {
    const char* none[] = {"killvek"};
    const char* one[] = {"killvek", "VEK.EXE"};
    const char* spaced[] = {"killvek", "my player", "x"};
    EXPECT_EQ(killvek::CommandLineText(1, none), "");
    EXPECT_EQ(killvek::CommandLineText(2, one), "VEK.EXE");
    EXPECT_EQ(killvek::CommandLineText(3, spaced), "my player x");
}
