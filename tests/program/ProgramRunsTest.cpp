// Runs of the built player as separate processes, headless: the first player
// takes hand-offs, later starts hand their command line over and end, a
// crashed first player leaves nothing stale, a first player that stopped
// answering is ended (and no other player), switches that end the run open
// no window, and playing a file loads no library of a feature it leaves unused.
//
// Each test gives its players a runtime folder of their own, so that their
// instance record is theirs alone; the settings (HOME) are the test program's.

#include "app/GlobalSetting.h"
#include "app/InstanceRecord.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ftw.h>
#include <memory>
#include <spawn.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Bounds that only keep a broken run from hanging the suite.
constexpr int kProgramRunsPollUs = 20000;
constexpr int kProgramRunsWaitPolls = 6000; // two minutes

std::string ProgramPath() {
    const char* bin = std::getenv("VEK_BIN_DIR");
    return std::string(bin ? bin : ".") + "/vek";
}

class Player {
public:
    Player(const std::string& runtimeFolder, const std::vector<std::string>& args) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + runtimeFolder);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv{ProgramPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        if (posix_spawn(&pid_, argp[0], nullptr, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Player() {
        if (Running()) {
            ::kill(pid_, SIGCONT);
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || ended_) return false;
        const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) ended_ = true;
        return !ended_;
    }
    // Waits for the end (bounded); false when it still runs.
    bool Wait() {
        for (int i = 0; i < kProgramRunsWaitPolls && Running(); ++i) ::usleep(kProgramRunsPollUs);
        return !Running();
    }
    bool EndedBySignal(int signal) const { return ended_ && WIFSIGNALED(status_) && WTERMSIG(status_) == signal; }
    bool EndedNormally() const { return ended_ && WIFEXITED(status_); }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// Whether the process has the signal ignored (the SigIgn mask of its status).
bool IgnoresSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

class ProgramRunsTest : public ::testing::Test {
protected:
    std::string root;
    int mediaFiles = 0;

    static void SetUpTestSuite() {
        // Headless there is no sound server; the notice about it would hold
        // the start-up in a modal box. The settings go out as the player saves
        // them (with their digest), else it would take them for tampered.
        g_setting.Reset(true);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.Save();
    }
    void SetUp() override {
        if (TinyMedia().empty()) GTEST_SKIP() << "the ffmpeg tool could not make a media file";
        std::string pattern = ::testing::TempDir();
        if (pattern.empty() || pattern.back() != '/') pattern += '/';
        pattern += "vekruns-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        ::nftw(
            root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    // A runtime folder of its own for one group of players.
    std::string RuntimeFolder(const std::string& name) {
        const std::string folder = root + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }
    // The player whose window takes hand-offs in that folder, once there is one.
    static DWORD WindowOwner(const std::string& runtime, Player* mustRun = nullptr) {
        for (int i = 0; i < kProgramRunsWaitPolls; ++i) {
            // Opened afresh each time: the player makes the folder as it starts.
            vek::app::InstanceRecord record(runtime + "/vek");
            const vek::app::InstanceWindow w = record.Window();
            if (w.window) return w.processId;
            if (mustRun && !mustRun->Running()) return 0;
            ::usleep(kProgramRunsPollUs);
        }
        return 0;
    }
    // A playable file under the name, alone in a folder of its own: the player
    // opens what it is given, and an unplayable file (the error box) or others
    // beside it (the question to add them) would hold its start-up in a box.
    std::string MediaFile(const std::string& name) {
        const std::string folder = root + "/media" + std::to_string(mediaFiles++);
        ::mkdir(folder.c_str(), 0700);
        const std::string path = folder + "/" + name;
        std::ifstream in(TinyMedia(), std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        return path;
    }
    // One second of a small picture, made once with the ffmpeg tool.
    static const std::string& TinyMedia() {
        static const std::string path = [] {
            std::string made = ::testing::TempDir();
            if (made.empty() || made.back() != '/') made += '/';
            made += "vekruns-tiny-" + std::to_string(::getpid()) + ".mkv";
            const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 "
                                        "-c:v mpeg4 '" + made + "'";
            return std::system(command.c_str()) == 0 ? made : std::string();
        }();
        return path;
    }
};

TEST_F(ProgramRunsTest, LaterStartsHandOverAndEnd) {
    const std::string run = RuntimeFolder("run");
    Player first(run, {});
    ASSERT_EQ(WindowOwner(run, &first), static_cast<DWORD>(first.Pid()));
    EXPECT_TRUE(IgnoresSignal(first.Pid(), SIGPIPE)) << "a closed peer would end the player";

    // A file, a start from the tray and a bare start: each ends, the first
    // player keeps its window.
    const std::vector<std::vector<std::string>> starts = {
        {MediaFile("a film.mkv")}, {"/fromvektray"}, {}, {MediaFile("b.mkv"), MediaFile("c /open.mkv")}};
    for (const std::vector<std::string>& args : starts) {
        Player later(run, args);
        ASSERT_TRUE(later.Wait()) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(later.EndedNormally());
        EXPECT_TRUE(first.Running());
        EXPECT_EQ(WindowOwner(run), static_cast<DWORD>(first.Pid()));
    }
}

// Which start stays is the first one, unless the machine is so slow that a
// later start found the first player silent past the hand-off's wait and ended
// it (the rule for a player that stopped answering): either way exactly one
// player stays, and it owns the window the others hand over to.
TEST_F(ProgramRunsTest, ConcurrentStartsLeaveOnePlayer) {
    const std::string run = RuntimeFolder("run");
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 8; ++i)
        players.push_back(std::make_unique<Player>(run, std::vector<std::string>{MediaFile(std::to_string(i) + ".mkv")}));
    ASSERT_NE(WindowOwner(run), 0u);
    auto running = [&] {
        int n = 0;
        for (auto& p : players) n += p->Running() ? 1 : 0;
        return n;
    };
    for (int i = 0; i < kProgramRunsWaitPolls && running() > 1; ++i) ::usleep(kProgramRunsPollUs);
    ASSERT_EQ(running(), 1) << "later starts kept running";
    for (auto& p : players) {
        if (!p->Running()) continue;
        // a survivor that ended a silent first player publishes its window afresh
        const DWORD survivor = static_cast<DWORD>(p->Pid());
        for (int i = 0; i < kProgramRunsWaitPolls && WindowOwner(run) != survivor; ++i) ::usleep(kProgramRunsPollUs);
        EXPECT_EQ(WindowOwner(run), survivor);
    }
}

TEST_F(ProgramRunsTest, AKilledFirstPlayerLeavesNothingStale) {
    const std::string run = RuntimeFolder("run");
    {
        Player first(run, {});
        ASSERT_NE(WindowOwner(run, &first), 0u);
        ::kill(first.Pid(), SIGKILL);
        ASSERT_TRUE(first.Wait());
    }
    Player next(run, {MediaFile("a.mkv")});
    EXPECT_EQ(WindowOwner(run, &next), static_cast<DWORD>(next.Pid())) << "the next start is the first";
}

TEST_F(ProgramRunsTest, OnlyTheSilentFirstPlayerIsEnded) {
    const std::string run = RuntimeFolder("run");
    const std::string beside = RuntimeFolder("beside");
    Player other(beside, {});
    ASSERT_NE(WindowOwner(beside, &other), 0u);
    Player first(run, {});
    ASSERT_NE(WindowOwner(run, &first), 0u);
    ::kill(first.Pid(), SIGSTOP);

    Player next(run, {MediaFile("a.mkv")});
    ASSERT_TRUE(first.Wait()) << "the player that stopped answering was not ended";
    EXPECT_TRUE(first.EndedBySignal(SIGKILL) || first.EndedBySignal(SIGTERM));
    EXPECT_TRUE(other.Running()) << "another player of the same program was ended";
    EXPECT_TRUE(next.Running()) << "the start that found a silent window plays on its own";
}

// The files mapped into the process that contain the text in their path.
std::vector<std::string> MappedFilesNaming(pid_t pid, const std::string& text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos || line.find(text, slash) == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (found.empty() || found.back() != path) found.push_back(path);
    }
    return found;
}

// Libraries that serve one feature are loaded when it is first used: a player
// that plays a file has mapped neither the streaming-service helper nor SQLite.
// (The very first start of a profile seeds the pages' bookmarks into their
// database, so an earlier start has made it.)
TEST_F(ProgramRunsTest, PlayingAFileMapsNoLibraryOfAFeatureItDoesNotUse) {
    const std::string run = RuntimeFolder("run");
    {
        Player earlier(run, {});
        ASSERT_NE(WindowOwner(run, &earlier), 0u);
        ::kill(earlier.Pid(), SIGKILL);
        ASSERT_TRUE(earlier.Wait());
    }
    Player first(run, {MediaFile("a.mkv")});
    ASSERT_EQ(WindowOwner(run, &first), static_cast<DWORD>(first.Pid()));
    // The file's video filter is loaded by its open.
    for (int i = 0; i < kProgramRunsWaitPolls && first.Running() && MappedFilesNaming(first.Pid(), "yvf.so").empty();
         ++i)
        ::usleep(kProgramRunsPollUs);
    ASSERT_FALSE(MappedFilesNaming(first.Pid(), "yvf.so").empty()) << "the file was not opened";
    for (const char* library : {"vektvstrm.so", "libsqlite3.so"}) {
        const std::vector<std::string> mapped = MappedFilesNaming(first.Pid(), library);
        EXPECT_TRUE(mapped.empty()) << mapped.front();
    }
}

TEST_F(ProgramRunsTest, SwitchesThatEndTheRunOpenNoWindow) {
    const std::string run = RuntimeFolder("run");
    for (const char* sw : {"/regassoc", "/unregassoc", "-UnregServer"}) {
        Player p(run, {sw});
        EXPECT_TRUE(p.Wait()) << sw;
        EXPECT_TRUE(p.EndedNormally()) << sw;
        EXPECT_EQ(WindowOwner(run, &p), 0u) << sw;
    }
    // With a blank the argument is a file name, not the switch.
    Player notASwitch(run, {"/regassoc "});
    EXPECT_EQ(WindowOwner(run, &notASwitch), static_cast<DWORD>(notASwitch.Pid()));
}

} // namespace
