/*
 * Checks the Windows process layer on Linux: splitting and quoting command lines, starting
 * programs in several ways, waiting, exit codes, termination, process snapshots and the thread
 * that watches for processes ending. Most tests start a small shell command or sleep, wait for it
 * through its handle and compare the exit code or a file it wrote. The fixture gives each test a
 * temporary folder and the Finish helper, which also closes the handle. The watcher tests look for
 * threads blocked in epoll_wait, so they rely on no watched process being left over from an
 * earlier test.
 */
#include "platform/core/Memory.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Widens byte by byte without decoding, so it suits ASCII text such as the temporary paths,
// scripts and numbers used here.
std::wstring W(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Reads the whole file unchanged. A file that can't be opened gives an empty string, so the
// comparison in the test fails rather than this helper.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Processes : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "vek-process-XXXXXX";
        // mkdtemp replaces the X characters inside the string, so afterwards pattern holds the
        // name of the folder it made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A shell script that is executable.
    fs::path Script(const fs::path& path, const std::string& body) {
        fs::create_directories(path.parent_path());
        // The temporary stream is destroyed at the end of the statement, which writes and closes
        // the file. That has to happen before the script is run: Linux refuses to execute a file
        // that is open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    // Waits up to ten seconds, then returns the exit code. It closes the handle, so the caller
    // must not use it afterwards.
    static DWORD Finish(HANDLE process) {
        EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
        // Stays in place if the exit code can't be read, and so fails the comparison in the
        // caller.
        DWORD code = 0xDEAD;
        EXPECT_TRUE(GetExitCodeProcess(process, &code));
        CloseHandle(process);
        return code;
    }

    fs::path dir_;
};

TEST(CommandLines, SplitLikeWindows) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> argv;
    };
    // Backslashes count only in front of a quote. An even number is halved and the quote opens or
    // closes a quoted part; an odd number is halved and the quote becomes a character. In the
    // sixth row two backslashes become one, the quote opens, and the blank in "b c" stays inside
    // the argument. With three, one backslash and a real quote are left. Two quotes inside a
    // quoted part give one quote. A line starting with a blank has an empty program word.
    const Case cases[] = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"\"/opt/my app/prog\" a", {L"/opt/my app/prog", L"a"}},
        {L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
        {L"prog \t a \t ", {L"prog", L"a"}},
        {LR"(prog a\"b)", {L"prog", L"a\"b"}},
        {LR"(prog a\\"b c")", {L"prog", LR"(a\b c)"}},
        {LR"(prog a\\\"b)", {L"prog", LR"(a\"b)"}},
        {LR"(prog a\b\\c\\)", {L"prog", LR"(a\b\\c\\)"}},
        {LR"(prog "a""b")", {L"prog", L"a\"b"}},
        {LR"(prog """")", {L"prog", L"\""}},
        {LR"(prog "" x)", {L"prog", L"", L"x"}},
        {LR"(prog a"b c"d e)", {L"prog", L"ab cd", L"e"}},
        {LR"("prog name"x y)", {L"prog name", L"x", L"y"}},
        {LR"(C:\dir\prog.exe "C:\dir\")", {LR"(C:\dir\prog.exe)", LR"(C:\dir")"}},
        {LR"("a\"b c)", {LR"(a\)", L"b", L"c"}}, // the program word has no escapes
        {L" leading", {L"", L"leading"}},
        {L"prog", {L"prog"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vek::SplitCommandLine(c.line), c.argv) << testing::PrintToString(std::wstring(c.line));
    }
    // SplitArguments takes a line without a program word, so leading blanks are skipped here
    // instead of giving an empty first entry.
    EXPECT_EQ(vek::SplitArguments(L"  \"a b\" c "), (std::vector<std::wstring>{L"a b", L"c"}));
    EXPECT_TRUE(vek::SplitArguments(L"   ").empty());
}

TEST(CommandLines, QuotingRoundTrips) {
    // The first entry becomes the program word, which knows no escapes, so it holds a blank but no
    // quote. The awkward cases follow as ordinary arguments.
    const std::vector<std::wstring> argv = {
        L"/usr/bin/my prog",
        L"plain",
        L"",
        L"with space",
        L"quote\"inside",
        LR"(trailing\)",
        LR"(two\\ "x" \\)",
        LR"(back\"slash)",
        L"tab\there",
        L"\"",
        L"한글 이름",
    };
    const std::wstring line = vek::BuildCommandLine(argv);
    EXPECT_EQ(vek::SplitCommandLine(line), argv) << testing::PrintToString(line);
    EXPECT_EQ(vek::QuoteArgument(L"plain"), L"plain");
    EXPECT_EQ(vek::QuoteArgument(L""), L"\"\"");
    // The backslash at the end has to be doubled inside the quotes. A single one would turn the
    // closing quote into a character of the argument.
    EXPECT_EQ(vek::QuoteArgument(LR"(a b\)"), LR"("a b\\")");
}

TEST(CommandLines, CommandLineToArgvW) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(L"prog \"a b\" c", &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(argv[0], L"prog");
    EXPECT_STREQ(argv[1], L"a b");
    EXPECT_STREQ(argv[2], L"c");
    // The array ends with a null pointer that isn't part of the count.
    EXPECT_EQ(argv[3], nullptr);
    // One LocalFree releases the result, strings included, so the caller must not free them one by
    // one.
    EXPECT_EQ(LocalFree(argv), nullptr);

    argv = CommandLineToArgvW(L"", &count); // the program's own path
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 1);
    char self[PATH_MAX];
    // readlink doesn't terminate the text, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::wstring(argv[0]), W(std::string(self, static_cast<size_t>(n))));
    LocalFree(argv);

    EXPECT_EQ(CommandLineToArgvW(L"x", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CommandLines, OwnCommandLine) {
    const auto& args = vek::ProgramArguments();
    ASSERT_FALSE(args.empty());
    // Splitting the reported command line must give back the same arguments, so quoting and
    // splitting have to agree for the test program as well.
    EXPECT_EQ(vek::SplitCommandLine(GetCommandLineW()), args);
    EXPECT_NE(args[0].find(L"test_platform_core"), std::wstring::npos);
}

TEST_F(Processes, ExitCodes) {
    struct Case {
        const wchar_t* script;
        DWORD code;
    } cases[] = {{L"exit 3", 3}, {L"exit 0", 0}, {L"exit 255", 255}, {L"kill -9 $$", 128 + 9}};
    // The last row ends by a signal instead of an exit, and is reported the way a shell does it:
    // 128 + 9 = 137.
    for (const auto& c : cases) {
        HANDLE p = vek::SpawnProcess(L"/bin/sh", {L"-c", c.script});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Finish(p), c.code) << testing::PrintToString(std::wstring(c.script));
    }
}

TEST_F(Processes, ArgumentsArriveExactly) {
    const fs::path out = dir_ / "args.txt";
    const std::vector<std::wstring> args = {
        L"with space", L"quote\"inside", LR"(back\slash\)", L"", L"$HOME", L"`id`; rm -rf x", L"한글", L"*",
        L"raw\xDCFF",  // a byte that is not UTF-8 goes out as itself
    };
    // After -c come the script, then "sh" as its $0, then the output path as $1. The script shifts
    // that path away and prints the remaining arguments between angle brackets, so that empty ones
    // and blanks can be seen.
    std::vector<std::wstring> all = {
        L"-c", L"out=$1; shift; for a in \"$@\"; do printf '<%s>' \"$a\"; done > \"$out\"", L"sh",
        W(out.string())};
    all.insert(all.end(), args.begin(), args.end());
    HANDLE p = vek::SpawnProcess(L"/bin/sh", all);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Finish(p), 0u);
    const std::string expected =
        "<with space><quote\"inside><back\\slash\\><><$HOME><`id`; rm -rf x><한글><*><raw\xFF>";
    // The dollar sign, the backquotes and the star arrive as plain text because no shell reads the
    // arguments on their way. The lone surrogate 0xDCFF has gone out as the single byte 0xFF.
    EXPECT_EQ(ReadFile(out), expected);

    // The same through a Windows command line.
    fs::remove(out);
    // The output file was removed first, so a match below can't come from the first run. A command
    // line starts with the program, hence the extra entry in front.
    std::vector<std::wstring> argv = {L"/bin/sh"};
    argv.insert(argv.end(), all.begin(), all.end());
    std::wstring line = vek::BuildCommandLine(argv);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW takes a buffer it may write to, which is why the line is a string of its own
    // and not a constant.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(pi.dwProcessId, GetProcessId(pi.hProcess));
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 10000), WAIT_OBJECT_0); // the main thread ends with it
    CloseHandle(pi.hThread);
    EXPECT_EQ(Finish(pi.hProcess), 0u);
    EXPECT_EQ(ReadFile(out), expected);
}

TEST_F(Processes, WaitTimeOutThenTerminate) {
    DWORD pid = 0;
    // Asks for the process id too, because the second handle below is opened by it.
    HANDLE p = vek::SpawnProcess(L"/bin/sleep", {L"30"}, {}, &pid);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(WaitForSingleObject(p, 50), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(p, &code));
    // While the process runs, the exit code call succeeds and gives STILL_ACTIVE, so its return
    // value alone doesn't say that the process has ended.
    EXPECT_EQ(code, STILL_ACTIVE);

    // Another handle by process id reaches the same process.
    HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(TerminateProcess(opened, 77));
    EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
    // The process was ended through one handle and waited for through the other. Both must report
    // 77, the code given to TerminateProcess.
    EXPECT_TRUE(GetExitCodeProcess(opened, &code));
    EXPECT_EQ(code, 77u);
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(p, 1)); // already ended
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(opened);
    EXPECT_EQ(Finish(p), 77u);
}

TEST_F(Processes, OpenAndTerminateAProcessThatIsNotOurs) {
    // The shell starts a sleeper in the background and ends: the sleeper is not our child.
    const fs::path pidFile = dir_ / "pid";
    HANDLE sh =
        vek::SpawnProcess(L"/bin/sh", {L"-c", L"sleep 30 & echo $! > \"$1\"", L"sh", W(pidFile.string())});
    ASSERT_NE(sh, nullptr);
    // The shell has written the sleeper's id before it ends, so the file is complete once this
    // wait is over.
    EXPECT_EQ(Finish(sh), 0u);
    const DWORD pid = static_cast<DWORD>(std::stoul(ReadFile(pidFile)));

    HANDLE p = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetProcessId(p), pid);
    EXPECT_EQ(WaitForSingleObject(p, 0), WAIT_TIMEOUT);
    // The sleeper isn't a child of this process, so its status can't be collected with waitpid.
    // Finish must still see it end and get the code given here.
    EXPECT_TRUE(TerminateProcess(p, 0));
    EXPECT_EQ(Finish(p), 0u);

    SetLastError(0);
    // Id 0 and an id far above those Linux hands out name no process. Both must fail with the same
    // error as a bad parameter.
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Opening, ending and closing processes one after another, as a process
// killer does over a list: the descriptor a closed handle gave back is
// reused for the next process while the end of the one before may still be
// on its way to the watcher, which must not take it for the end of the next.
TEST_F(Processes, EachOpenedProcessEndsByItsOwnTerminate) {
    std::vector<pid_t> sleepers;
    for (int i = 0; i < 30; ++i) {
        char* args[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("600"), nullptr};
        pid_t pid = -1;
        // Started directly and not through the process layer, so the layer learns of the sleeper
        // only from OpenProcess, and collecting its status is left to this test.
        ASSERT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, args, environ), 0);
        sleepers.push_back(pid);
    }
    int refused = 0;
    for (pid_t pid : sleepers) {
        HANDLE p = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(pid));
        if (!p) {
            ++refused;
            continue;
        }
        // A look at the process list between opening and ending, as the
        // killer does, gives the watcher time to deliver what it has.
        CloseHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        // A sleeper wrongly taken as ended would be refused here, as ending a finished process is.
        if (!TerminateProcess(p, 0)) ++refused;
        CloseHandle(p);
    }
    EXPECT_EQ(refused, 0);
    int survivors = 0;
    for (pid_t pid : sleepers) {
        int status = 0;
        pid_t r = 0;
        // Polls up to 1000 times, 10 ms apart, so about ten seconds. waitpid gives 0 while the
        // sleeper still runs. It gives -1 if the status was already collected elsewhere, and that
        // counts as a survivor below too.
        for (int wait = 0; wait < 1000 && (r = waitpid(pid, &status, WNOHANG)) == 0; ++wait)
            usleep(10000);
        if (r != pid) { // never leave one behind
            ++survivors;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else {
            // The signal shows that the sleeper was killed and didn't end by itself.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
    }
    EXPECT_EQ(survivors, 0);
}

TEST_F(Processes, StartFailures) {
    const fs::path plain = dir_ / "plain.txt";
    // Created without execute permission. That and the folder must give access denied, while the
    // missing names must give file not found.
    std::ofstream(plain) << "not a program";
    struct Case {
        std::wstring program;
        DWORD error;
    } cases[] = {
        {W((dir_ / "missing").string()), ERROR_FILE_NOT_FOUND},
        {W((dir_ / "nodir" / "missing").string()), ERROR_FILE_NOT_FOUND},
        {W(plain.string()), ERROR_ACCESS_DENIED},
        {W(dir_.string()), ERROR_ACCESS_DENIED},
        {L"vek-no-such-program-anywhere", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Cleared before each start, so an error left by the row before can't pass for this one's.
        SetLastError(0);
        EXPECT_EQ(vek::SpawnProcess(c.program, {}), nullptr) << testing::PrintToString(c.program);
        EXPECT_EQ(GetLastError(), c.error) << testing::PrintToString(c.program);
    }
    vek::SpawnOptions options;
    options.workingDirectory = W((dir_ / "no such folder").string());
    // The program exists, so the error has to point at the working folder, with a code of its own.
    EXPECT_EQ(vek::SpawnProcess(L"/bin/true", {}, options), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"/bin/true";
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                nullptr, &si, &pi));
    // Starting suspended is refused outright instead of starting the process running.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // WinExec has no separate failure value: a result up to 31 is the error code itself.
    EXPECT_EQ(WinExec((dir_ / "missing").c_str(), SW_SHOWNORMAL), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Processes, WorkingFolderEnvironmentAndNoInheritedFiles) {
    const int fd = open((dir_ / "open.txt").c_str(), O_CREAT | O_WRONLY, 0600); // without close-on-exec
    // Descriptors 0 to 2 are the standard streams, which a child does get, so the check needs a
    // higher one.
    ASSERT_GE(fd, 3);
    vek::SpawnOptions options;
    options.workingDirectory = W(dir_.string());
    options.environment = std::vector<std::wstring>{L"VEK_TEST_VALUE=a b"};
    // The script writes its folder and the variable to a file, then tests that the descriptor
    // doesn't exist in the shell. That test is the last command, so its result becomes the exit
    // code, 0 when the descriptor is absent.
    const std::wstring script =
        L"pwd > out.txt; printf '%s' \"$VEK_TEST_VALUE\" >> out.txt; [ ! -e /proc/self/fd/" +
        std::to_wstring(fd) + L" ]";
    HANDLE p = vek::SpawnProcess(L"/bin/sh", {L"-c", script}, options);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Finish(p), 0u); // the open file was not inherited
    close(fd);
    // pwd ends its output with a line break, which printf doesn't. The folder is made canonical
    // because the temporary path may run through a symbolic link.
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), fs::canonical(dir_).string() + "\na b");
}

TEST_F(Processes, CommandLinesWithBlanksInThePath) {
    // The script leaves its arguments in a file beside itself, each followed by a bar, and exits
    // with 5. That unusual code shows that this script ran and not some other program.
    const fs::path tool =
        Script(dir_ / "my tools" / "tool", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/out\"; exit 5");
    const std::wstring path = W(tool.string());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // In the unquoted row the program name could end at any blank. The search first tries the path
    // up to "my", which doesn't exist, and then the one up to "my tools/tool". In the last row
    // Tool.exe has to be mapped to the file named tool.
    struct Case {
        std::wstring line;
        std::string args;
    } cases[] = {
        {path + L" one \"two three\"", "one|two three|"}, // unquoted: the Windows search
        {L"\"" + path + L"\" one", "one|"},               // quoted
        {L"\"" + W((dir_ / "my tools" / "Tool.exe").string()) + L"\" x", "x|"}, // a Windows program name
    };
    for (auto& c : cases) {
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, c.line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << testing::PrintToString(c.line);
        CloseHandle(pi.hThread);
        EXPECT_EQ(Finish(pi.hProcess), 5u);
        EXPECT_EQ(ReadFile(dir_ / "my tools" / "out"), c.args);
    }
    // With an application name the command line only gives the arguments.
    std::wstring line = L"ignored-name a";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    EXPECT_EQ(Finish(pi.hProcess), 5u);
    // The first word of the line stands for the program and is dropped, so only "a" reaches the
    // script.
    EXPECT_EQ(ReadFile(dir_ / "my tools" / "out"), "a|");

    // WinExec signals success with a value above 31.
    EXPECT_GT(WinExec((tool.string() + " w").c_str(), SW_SHOWNORMAL), 31u);
}

TEST_F(Processes, ShellExecuteStartsPrograms) {
    const fs::path tool = Script(dir_ / "conv", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/out\"; exit 0");
    const std::wstring folder = W(dir_.string());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // SEE_MASK_NOCLOSEPROCESS asks for the process handle in hProcess. The caller then owns it,
    // and Finish closes it below.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    const std::wstring file = W(tool.string());
    info.lpFile = file.c_str();
    info.lpParameters = L"\"in put.srt\" \"out.smi\" 949";
    info.nShow = SW_HIDE;
    ASSERT_TRUE(ShellExecuteExW(&info));
    // ShellExecute results above 32 mean success, and lower ones are error codes in the shape of a
    // handle.
    EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(Finish(info.hProcess), 0u);
    EXPECT_EQ(ReadFile(dir_ / "out"), "in put.srt|out.smi|949|");

    // A bare name is found in the given folder.
    HINSTANCE r = ShellExecuteW(nullptr, nullptr, L"conv", L"a", folder.c_str(), SW_SHOWNORMAL);
    EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);

    info.lpFile = L"/no/such/program";
    // A made-up value, so that the nullptr expected below has to be written by the failing call. A
    // caller that closes whatever is in hProcess would otherwise close a stale handle.
    info.hProcess = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(reinterpret_cast<intptr_t>(info.hInstApp), SE_ERR_FNF);
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    info.lpFile = file.c_str();
    // The file exists, so what fails is the verb: nothing is set up to print it.
    info.lpVerb = L"print";
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(reinterpret_cast<intptr_t>(info.hInstApp), SE_ERR_NOASSOC);
}

// Threads of this process waiting in epoll_wait: in these tests only the
// process layer's reaper does.
int EpollWaiters() {
#if defined(__x86_64__)
    // System call numbers differ between processor architectures, so each one has its own set.
    const std::set<long> waits = {232 /* epoll_wait */, 281 /* epoll_pwait */, 441 /* epoll_pwait2 */};
#elif defined(__aarch64__)
    const std::set<long> waits = {22 /* epoll_pwait */, 441 /* epoll_pwait2 */};
#else
    const std::set<long> waits;
    // On another architecture the test fails with a clear message instead of counting no threads
    // and seeming to pass.
    ADD_FAILURE() << "no syscall numbers for this machine";
#endif
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        // The first field of the syscall file is the number of the call a thread is blocked in. A
        // thread that is running shows a word there, the read fails, and the thread isn't counted.
        // One reading can therefore miss a waiter that is briefly awake, so callers poll.
        if (in >> number && waits.count(number)) ++count;
    }
    return count;
}

// Tries the condition every 2 ms for up to ten seconds and returns whether it came true. It is
// tested before the clock is looked at, so one that already holds passes at once.
template <class Pred> bool EventuallyPr(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The thread that notices children ending runs while one is watched: it stays
// for a child still running, ends with the last one, and a new one notices the
// next child's end.
TEST_F(Processes, TheReaperThreadEndsWithTheLastChildAndComesBackForTheNext) {
    // The first child loops until this file appears, so the test decides when it ends and needs no
    // guess at timing.
    const fs::path gate = dir_ / "gate";
    HANDLE waiting = vek::SpawnProcess(
        L"/bin/sh", {L"-c", W("while [ ! -e '" + gate.string() + "' ]; do sleep 0.02; done; exit 7")});
    ASSERT_NE(waiting, nullptr);
    HANDLE quick = vek::SpawnProcess(L"/bin/sh", {L"-c", L"exit 3"});
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(Finish(quick), 3u);
    // The quick child has ended and been collected by now, so the one waiting thread is there for
    // the child behind the gate.
    EXPECT_TRUE(EventuallyPr([] { return EpollWaiters() == 1; })) << "no thread watches the child still running";
    EXPECT_EQ(WaitForSingleObject(waiting, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Creating the file opens the gate. The temporary stream closes it at the end of the
    // statement.
    std::ofstream(gate).put('x');
    EXPECT_EQ(Finish(waiting), 7u);
    EXPECT_TRUE(EventuallyPr([] { return EpollWaiters() == 0; })) << "the reaper thread stayed";

    // Two rounds, so the thread has to start again and end again more than once. The short sleep
    // keeps the child alive while the watching begins.
    for (const DWORD code : {5u, 9u}) {
        HANDLE next = vek::SpawnProcess(L"/bin/sh", {L"-c", W("sleep 0.05; exit " + std::to_string(code))});
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(Finish(next), code);
        EXPECT_TRUE(EventuallyPr([] { return EpollWaiters() == 0; })) << "the reaper thread stayed";
    }
}

// A process the player only looked at (not its child) is dropped unreaped
// when its last handle closes: when it was the last one watched, the thread
// ends then too, and the next child gets a thread of its own.
TEST_F(Processes, TheReaperThreadEndsWhenTheLastWatchedProcessIsDroppedUnreaped) {
    // The counts below are absolute, so the test must begin with no thread waiting.
    ASSERT_TRUE(EventuallyPr([] { return EpollWaiters() == 0; }))
        << "a reaper thread of an earlier test stayed";
    char* args[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("600"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, args, environ), 0);
    HANDLE looked = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(pid));
    ASSERT_NE(looked, nullptr);
    EXPECT_TRUE(EventuallyPr([] { return EpollWaiters() == 1; })) << "no thread watches the process";
    // The sleeper is still running, so the thread has to end because nothing is left to watch, not
    // because a process ended.
    CloseHandle(looked);
    EXPECT_TRUE(EventuallyPr([] { return EpollWaiters() == 0; }))
        << "the reaper thread waits for a later process";
    HANDLE next = vek::SpawnProcess(L"/bin/sh", {L"-c", L"sleep 0.05; exit 4"});
    ASSERT_NE(next, nullptr);
    // The exit code arrives only if watching has started again after the thread was gone.
    EXPECT_EQ(Finish(next), 4u);
    EXPECT_TRUE(EventuallyPr([] { return EpollWaiters() == 0; })) << "the reaper thread stayed";
    // The layer let go of the sleeper without ending it or collecting its status, so the test does
    // both itself.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST_F(Processes, SnapshotListsProcesses) {
    HANDLE child = vek::SpawnProcess(L"/bin/sleep", {L"30"});
    ASSERT_NE(child, nullptr);
    const DWORD childPid = GetProcessId(child);

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // The size must be set before the first call. The wrong size further down shows that it is
    // checked.
    entry.dwSize = sizeof entry;
    bool sawSelf = false, sawChild = false;
    int count = 0;
    // Running off the end of the list also returns FALSE, so the error checked after the loop is
    // what tells a complete walk from a failed one.
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        ++count;
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            sawSelf = true;
            EXPECT_STREQ(entry.szExeFile, L"test_platform_core");
            EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getppid()));
            EXPECT_GE(entry.cntThreads, 1u);
        }
        if (entry.th32ProcessID == childPid) {
            sawChild = true;
            EXPECT_STREQ(entry.szExeFile, L"sleep");
            // SpawnProcess starts the child directly, with no process in between, so its parent is
            // this one.
            EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
        }
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(sawSelf);
    EXPECT_TRUE(sawChild);

    // The narrow entries walk the same list again from the start.
    PROCESSENTRY32 narrow{};
    narrow.dwSize = sizeof narrow;
    int narrowCount = 0;
    for (BOOL ok = Process32First(snapshot, &narrow); ok; ok = Process32Next(snapshot, &narrow))
        ++narrowCount;
    // The list was fixed when the snapshot was taken, so a second walk gives the same number even
    // if processes have come or gone since.
    EXPECT_EQ(narrowCount, count);

    // 8 bytes is too small for an entry, so the call must refuse it instead of writing past what
    // the caller declared.
    entry.dwSize = 8;
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    EXPECT_TRUE(CloseHandle(snapshot));

    // Without this the child would sleep on for the rest of its 30 seconds and still be watched
    // when the next test starts.
    TerminateProcess(child, 0);
    Finish(child);
}

} // namespace
